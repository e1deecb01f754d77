// Whole JSON values read at once: skipped at any depth, parsed into a
// Value, a variant told by its name, and what a value of the wrong type is
// described as.
#include "json/reader.h"

#include "json/reader_messages.h"

namespace norvex::json {

namespace {

using reader_messages::EOF_LIST;
using reader_messages::EOF_OBJECT;
using reader_messages::EOF_VALUE;

}  // namespace

// The kind picks which of the three fields is read, so a whole number scanned as a float is still
// described as a float. Reader::invalid_type uses this for the found part of its message.
std::string describe(const Number& number) {
    switch (number.kind) {
    case NumberKind::Unsigned: return found_unsigned(number.unsigned_value);
    case NumberKind::Signed: return found_signed(number.signed_value);
    case NumberKind::Float: return found_float(number.float_value);
    }
    // Reached only if kind holds none of the enumerators; it gives the function a return on each
    // path.
    return found_float(number.float_value);
}

// Walks the value with an explicit stack of open containers (true for an
// object), so any depth is skipped in constant stack space.
JsonResult<void> Reader::skip_value() {
    // The stack is a member, so a call that failed midway leaves its open containers behind.
    // Without the clear, this call would go on to wait for closing brackets that belong to the
    // earlier one.
    skip_stack_.clear();
    for (;;) {
        skip_whitespace();
        if (pos_ >= text_.size()) return fail(error_here(EOF_VALUE));
        const char c = text_[pos_];
        bool opened = false;
        if (c == '"') {
            auto skipped = skip_string();
            if (!skipped) return skipped;
        } else if (c == '-' || is_digit(c)) {
            auto skipped = skip_number();
            if (!skipped) return skipped;
        } else if (c == 'n') {
            auto skipped = scan_literal("null");
            if (!skipped) return skipped;
        } else if (c == 't') {
            auto skipped = scan_literal("true");
            if (!skipped) return skipped;
        } else if (c == 'f') {
            auto skipped = scan_literal("false");
            if (!skipped) return skipped;
        } else if (c == '[') {
            // An empty array is a complete value and never reaches the stack. It has to be caught
            // here, because the top of the loop expects a value and would reject the closing
            // bracket.
            ++pos_;
            skip_whitespace();
            if (pos_ < text_.size() && text_[pos_] == ']') {
                ++pos_;
            } else {
                skip_stack_.push_back(false);
                opened = true;
            }
        } else if (c == '{') {
            // An object's first key and colon are consumed before the push, so the top of the loop
            // stands before a value in both kinds of container.
            ++pos_;
            skip_whitespace();
            if (pos_ < text_.size() && text_[pos_] == '}') {
                ++pos_;
            } else {
                if (pos_ >= text_.size()) return fail(error_here(EOF_OBJECT));
                if (text_[pos_] != '"') return fail(error_here("key must be a string"));
                auto key = skip_string();
                if (!key) return key;
                auto colon = expect_colon();
                if (!colon) return colon;
                skip_stack_.push_back(true);
                opened = true;
            }
        } else {
            return fail(error_here("expected value"));
        }
        // A container that was just opened still needs its first value, so the closing loop below
        // must not run yet.
        if (opened) continue;

        // After a value: close containers until one continues with ",".
        for (;;) {
            // With no container open, the outermost value is complete. The position stays right
            // behind it, and whatever follows is left to the caller. For `[1,{"a":2}]` the stack
            // goes false, then false and true, then back to false at `}` and to empty at `]`,
            // which ends the call here.
            if (skip_stack_.empty()) return {};
            const bool in_object = skip_stack_.back();
            skip_whitespace();
            if (pos_ >= text_.size()) return fail(error_here(in_object ? EOF_OBJECT : EOF_LIST));
            const char next = text_[pos_];
            if (next == (in_object ? '}' : ']')) {
                ++pos_;
                skip_stack_.pop_back();
                // The closed container was itself a value of its parent, so the same checks now
                // run for the parent.
                continue;
            }
            if (next != ',') return fail(error_here(in_object ? "expected `,` or `}`" : "expected `,` or `]`"));
            ++pos_;
            skip_whitespace();
            // Looked for before the next value so that `[1,]` is reported as a trailing comma; the
            // top of the loop would only say that it expected a value.
            if (pos_ < text_.size() && text_[pos_] == (in_object ? '}' : ']')) {
                return fail(error_here("trailing comma"));
            }
            if (in_object) {
                if (pos_ >= text_.size()) return fail(error_here(EOF_OBJECT));
                if (text_[pos_] != '"') return fail(error_here("key must be a string"));
                auto key = skip_string();
                if (!key) return key;
                auto colon = expect_colon();
                if (!colon) return colon;
            }
            break;
        }
    }
}

// Looks at the type first and then consumes the value, calling itself for each array item and
// object member, so nesting uses the call stack, unlike skip_value. Errors from helpers with
// another result type are wrapped again with fail, while a failed nested item already has the
// right type and is returned as it is. Items gathered before a failure are dropped.
JsonResult<Value> Reader::parse_value() {
    auto type = peek();
    if (!type) return fail(std::move(type).error());
    switch (*type) {
    case Type::Null: {
        auto null = read_null();
        if (!null) return fail(std::move(null).error());
        return Value();
    }
    case Type::Bool: {
        auto value = read_bool();
        if (!value) return fail(std::move(value).error());
        return Value(*value);
    }
    case Type::Number: {
        auto number = scan_number();
        if (!number) return fail(std::move(number).error());
        switch (number->kind) {
        case NumberKind::Unsigned: return Value(number->unsigned_value);
        case NumberKind::Signed: return Value(number->signed_value);
        case NumberKind::Float: return Value(number->float_value);
        }
        return Value(number->float_value);
    }
    case Type::String: {
        auto text = scan_string();
        if (!text) return fail(std::move(text).error());
        return Value(std::string(*text));
    }
    case Type::Array: {
        auto begun = begin_array();
        if (!begun) return fail(std::move(begun).error());
        Array items;
        for (;;) {
            auto more = next_element();
            if (!more) return fail(std::move(more).error());
            if (!*more) return Value(std::move(items));
            auto item = parse_value();
            if (!item) return item;
            items.push_back(std::move(*item));
        }
    }
    case Type::Object: {
        auto begun = begin_object();
        if (!begun) return fail(std::move(begun).error());
        Object members;
        for (;;) {
            auto key = next_key();
            if (!key) return fail(std::move(key).error());
            if (!*key) return Value(std::move(members));
            // The name is put into a string of its own before the nested parse_value moves the
            // reader on, and is then moved into the object.
            std::string name(**key);
            auto item = parse_value();
            if (!item) return item;
            // insert replaces on a repeated key, so `{"a":1,"b":2,"a":3}` gives a = 3 and b = 2,
            // with a still first.
            members.insert(std::move(name), std::move(*item));
        }
    }
    }
    return Value();
}

JsonResult<Value> Reader::read_value() { return parse_value(); }

// Matches a quoted name in place and returns its index, or names.size() when there is no match.
// The position moves only on a match, so after a miss the caller can read the same name another
// way. Whitespace is not skipped: the position must already be on the opening quote.
std::size_t Reader::take_plain_name(std::span<const std::string_view> names) {
    if (pos_ >= text_.size() || text_[pos_] != '"') return names.size();
    const char* start = text_.data() + pos_ + 1;
    const char* text_end = text_.data() + text_.size();
    const char* end = scan_(start, text_end);
    // A scan that ends on something other than a quote means the name is unterminated or not
    // plain, and the comparison is not attempted.
    if (end == text_end || *end != '"') return names.size();
    const std::string_view name(start, static_cast<std::size_t>(end - start));
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) {
            // Steps past the closing quote. With the position at 0 in `"id":1`, end is at offset 3
            // and the position becomes 4, on the colon.
            pos_ = static_cast<std::size_t>(end - text_.data()) + 1;
            return i;
        }
    }
    return names.size();
}

// Accepts a variant as a plain string or as an object with that name as its single key and null as
// its value, and returns the index in names. So with "A" in names, `"A"` and `{"A":null}` give the
// same result, while `{"A":null,"B":null}` fails at the comma.
JsonResult<std::size_t> Reader::read_variant(std::span<const std::string_view> names, std::string_view expectation,
                                             OtherVariantJson other) {
    auto type = peek();
    if (!type) return fail(std::move(type).error());
    auto match = [&](std::string_view name) -> JsonResult<std::size_t> {
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (names[i] == name) return i;
        }
        return fail(located(JsonError::unknown_variant(name, names)));
    };
    if (*type == Type::String) {
        auto name = scan_string();
        if (!name) return fail(std::move(name).error());
        return match(*name);
    }
    if (*type != Type::Object) {
        // The caller chooses how a value that is neither string nor object is reported: with its
        // type and the expectation, or as a bare syntax error.
        if (other == OtherVariantJson::InvalidType) return fail(invalid_type(expectation));
        return fail(error_here("expected value"));
    }
    auto begun = begin_object();
    if (!begun) return fail(std::move(begun).error());
    auto key = next_key();
    if (!key) return fail(std::move(key).error());
    if (!*key) return fail(error_here("expected a variant name"));
    // The name is looked up before its value is examined, so an unknown name is the error reported
    // even when the value is wrong as well.
    auto index = match(**key);
    if (!index) return index;
    auto value_type = peek();
    if (!value_type) return fail(std::move(value_type).error());
    if (*value_type != Type::Null) return fail(invalid_type("unit"));
    auto null = scan_literal("null");
    if (!null) return fail(std::move(null).error());
    skip_whitespace();
    if (pos_ >= text_.size()) return fail(error_here(EOF_OBJECT));
    if (text_[pos_] != '}') return fail(error_here("expected `}`"));
    // The object is closed by hand here instead of through next_key, so the depth and the
    // first-member flag have to be updated along with the position.
    ++pos_;
    --depth_;
    first_ = false;
    return index;
}

// Scalars are scanned so that the message can show their content; arrays and objects are named by
// kind only and not entered. If the scalar is itself malformed, such as `trux`, its syntax error
// is returned in place of the type error.
JsonError Reader::invalid_type(std::string_view expectation) {
    auto type = peek();
    if (!type) return std::move(type).error();
    std::string found;
    switch (*type) {
    case Type::Null: {
        auto null = scan_literal("null");
        if (!null) return std::move(null).error();
        found = FOUND_NULL;
        break;
    }
    case Type::Bool: {
        // Relies on peek leaving the position on the first letter of the literal.
        const bool value = text_[pos_] == 't';
        auto scanned = scan_literal(value ? "true" : "false");
        if (!scanned) return std::move(scanned).error();
        found = found_bool(value);
        break;
    }
    case Type::Number: {
        auto number = scan_number();
        if (!number) return std::move(number).error();
        found = describe(*number);
        break;
    }
    case Type::String: {
        auto text = scan_string();
        if (!text) return std::move(text).error();
        found = found_string(*text);
        break;
    }
    case Type::Array: found = FOUND_SEQUENCE; break;
    case Type::Object: found = FOUND_MAP; break;
    }
    return located(JsonError::invalid_type(found, expectation));
}

// read_value stops behind the first complete value, so finish has to run after it, and a failure
// there discards the value already parsed.
JsonResult<Value> parse(std::string_view text) {
    Reader reader(text);
    auto value = reader.read_value();
    if (!value) return value;
    auto finished = reader.finish();
    if (!finished) return fail(std::move(finished).error());
    return value;
}

}  // namespace norvex::json
