/*
 * Produces JSON text, compact or indented, from a stream of calls or from a whole Value. A stack
 * of open containers counts the entries in each, and before_value uses that count to place commas
 * and line breaks ahead of each value. Inside an object, key must come before each value: it does
 * the separating itself and sets a flag that makes the next before_value do nothing. Each begin
 * call needs its matching end.
 */
#include "json/writer.h"

#include <cmath>

#include "json/error.h"

namespace norvex::json {

namespace {

// Copies unescaped stretches in one piece and breaks them only at a byte that needs an escape. For
// a, newline, b it appends a, then the escape, then b from the tail after the loop.
template <class Out>
void escape_into(Out& out, std::string_view text) {
    static constexpr char HEX[] = "0123456789abcdef";
    out.push_back('"');
    std::size_t run = 0;  // start of the characters not yet copied
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Without the unsigned type, bytes of 0x80 and above could be negative and be taken for
        // control characters; as it is, UTF-8 passes through unchanged.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text.data() + run, i - run);
        run = i + 1;
        switch (c) {
        case '"': out.append(std::string_view("\\\"")); break;
        case '\\': out.append(std::string_view("\\\\")); break;
        case '\b': out.append(std::string_view("\\b")); break;
        case '\t': out.append(std::string_view("\\t")); break;
        case '\n': out.append(std::string_view("\\n")); break;
        case '\f': out.append(std::string_view("\\f")); break;
        case '\r': out.append(std::string_view("\\r")); break;
        default:
            out.append(std::string_view("\\u00"));
            out.push_back(HEX[c >> 4]);
            out.push_back(HEX[c & 0xF]);
        }
    }
    out.append(text.data() + run, text.size() - run);
    out.push_back('"');
}

}  // namespace

void append_escaped(std::string& out, std::string_view text) { escape_into(out, text); }
void append_escaped(SecretString& out, std::string_view text) { escape_into(out, text); }

Writer::Writer(Style style) : style_(style) {}

void Writer::newline_indent(std::size_t depth) {
    out_ += '\n';
    out_.append(depth * 2, ' ');
}

// A value at the top level gets no separator. In pretty style the items of an outermost array
// start on a new line with two spaces, since one level is open.
void Writer::before_value() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (levels_.empty()) return;
    Level& level = levels_.back();
    if (level.count > 0) out_ += ',';
    if (style_ == Style::Pretty) newline_indent(levels_.size());
    ++level.count;
}

void Writer::key(std::string_view name) {
    // Requires an open object; with no level on the stack there is nothing to refer to.
    Level& level = levels_.back();
    if (level.count > 0) out_ += ',';
    if (style_ == Style::Pretty) newline_indent(levels_.size());
    ++level.count;
    append_escaped(out_, name);
    out_ += style_ == Style::Pretty ? ": " : ":";
    after_key_ = true;
}

void Writer::begin_object() {
    // Must run before the push, so that the comma and the count go to the parent and not to the
    // new object.
    before_value();
    out_ += '{';
    levels_.push_back(Level{true, 0});
}

void Writer::end_object() { end_object_or_array('}'); }

void Writer::begin_array() {
    before_value();
    out_ += '[';
    levels_.push_back(Level{false, 0});
}

void Writer::end_array() { end_object_or_array(']'); }

void Writer::end_object_or_array(char bracket) {
    // Copied because pop_back destroys the original. Popping first puts the bracket at the
    // parent's indent, and an empty container stays on one line as `{}` or `[]`.
    const Level level = levels_.back();
    levels_.pop_back();
    if (style_ == Style::Pretty && level.count > 0) newline_indent(levels_.size());
    out_ += bracket;
}

void Writer::null() {
    before_value();
    out_ += "null";
}

void Writer::boolean(bool value) {
    before_value();
    out_ += value ? "true" : "false";
}

void Writer::number(std::uint64_t value) {
    before_value();
    out_ += std::to_string(value);
}

void Writer::number(std::int64_t value) {
    before_value();
    out_ += std::to_string(value);
}

void Writer::number(double value) {
    before_value();
    // JSON has no notation for infinity or NaN, so these become null and do not read back as
    // numbers.
    out_ += std::isfinite(value) ? float_text(value) : "null";
}

void Writer::string(std::string_view text) {
    before_value();
    append_escaped(out_, text);
}

// Calls itself for each item and member, so nesting uses the call stack; commas and indents come
// from the methods it calls.
void Writer::value(const Value& value) {
    switch (value.type()) {
    case Type::Null: null(); return;
    case Type::Bool: boolean(*value.as_bool()); return;
    case Type::Number:
        if (const auto* u = value.as_unsigned()) {
            number(*u);
        } else if (const auto* i = value.as_signed()) {
            number(*i);
        } else {
            number(*value.as_float());
        }
        return;
    case Type::String: string(*value.as_string()); return;
    case Type::Array:
        begin_array();
        for (const auto& item : *value.as_array()) this->value(item);
        end_array();
        return;
    case Type::Object:
        begin_object();
        for (const auto& member : *value.as_object()) {
            key(member.key);
            this->value(member.value);
        }
        end_object();
        return;
    }
}

std::string to_compact(const Value& value) {
    Writer out(Style::Compact);
    out.value(value);
    return out.take();
}

std::string to_pretty(const Value& value) {
    Writer out(Style::Pretty);
    out.value(value);
    return out.take();
}

}  // namespace norvex::json
