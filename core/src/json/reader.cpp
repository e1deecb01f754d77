#include "json/reader.h"

#include <openssl/crypto.h>

#include <locale.h>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "base/utf8.h"

namespace norvex::json {

namespace {

constexpr std::string_view EOF_VALUE = "EOF while parsing a value";
constexpr std::string_view EOF_STRING = "EOF while parsing a string";
constexpr std::string_view EOF_LIST = "EOF while parsing a list";
constexpr std::string_view EOF_OBJECT = "EOF while parsing an object";

bool is_whitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Parses the digits of a float independently of the process's locale (the
// UI toolkit may set a locale whose decimal mark is a comma).
double parse_float_c_locale(const char* begin, const char* end, bool& overflow) {
    double value = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    overflow = false;
    if (ec == std::errc() && ptr == end) return value;
    // Out of range: an overflow is refused; an underflow is the nearest
    // representable value, which strtod in the C locale gives.
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    const std::string digits(begin, end);
    value = strtod_l(digits.c_str(), nullptr, c_locale);
    if (std::isinf(value)) overflow = true;
    return value;
}

}  // namespace

std::string describe(const Number& number) {
    switch (number.kind) {
    case NumberKind::Unsigned: return found_unsigned(number.unsigned_value);
    case NumberKind::Signed: return found_signed(number.signed_value);
    case NumberKind::Float: return found_float(number.float_value);
    }
    return found_float(number.float_value);
}

Reader::Reader(std::string_view text) : text_(text) {}

Reader::~Reader() {
    if (scratch_.capacity() > 0) {
        scratch_.resize(scratch_.capacity());
        OPENSSL_cleanse(scratch_.data(), scratch_.size());
    }
}

std::uint64_t Reader::line() const {
    std::uint64_t lines = 1 + released_lines_;
    for (std::size_t i = released_; i < pos_ && i < text_.size(); ++i) {
        if (text_[i] == '\n') ++lines;
    }
    return lines;
}

std::uint64_t Reader::column() const {
    const std::size_t end = std::min(pos_, text_.size());
    const std::size_t kept = std::min(released_, end);
    const std::size_t newline = end == kept ? std::string_view::npos : text_.substr(kept, end - kept).rfind('\n');
    if (newline != std::string_view::npos) return end - (kept + newline) - 1;
    return end - released_line_start_;
}

void Reader::release_read_text() {
    const std::size_t upto = std::min(pos_, text_.size());
    // The lines are counted for the place of a later error; a long answer
    // has few of them, so they are looked for rather than every byte
    // looked at.
    const char* const begin = text_.data();
    const char* line = begin + released_;
    while (const void* found = std::memchr(line, '\n', static_cast<std::size_t>(begin + upto - line))) {
        line = static_cast<const char*>(found) + 1;
        ++released_lines_;
        released_line_start_ = static_cast<std::size_t>(line - begin);
    }
    released_ = upto;
    release_(release_context_, upto);
}

JsonError Reader::error_here(std::string_view what) const { return located(JsonError::syntax(what)); }

JsonError Reader::located(JsonError error) const {
    made_failure_ = true;
    if (!error.located()) error.locate(line(), std::max<std::uint64_t>(column(), 1));
    return error;
}

JsonError Reader::locate(JsonError error) const { return located(std::move(error)); }

void Reader::skip_whitespace() {
    while (pos_ < text_.size() && is_whitespace(text_[pos_])) ++pos_;
}

JsonResult<void> Reader::enter_level() {
    if (depth_ >= MAX_DEPTH) return fail(error_here("recursion limit exceeded"));
    ++depth_;
    return {};
}

JsonResult<Type> Reader::peek() {
    skip_whitespace();
    if (pos_ >= text_.size()) return fail(error_here(EOF_VALUE));
    switch (text_[pos_]) {
    case 'n': return Type::Null;
    case 't':
    case 'f': return Type::Bool;
    case '"': return Type::String;
    case '[': return Type::Array;
    case '{': return Type::Object;
    default:
        if (text_[pos_] == '-' || is_digit(text_[pos_])) return Type::Number;
        return fail(error_here("expected value"));
    }
}

JsonResult<void> Reader::scan_literal(std::string_view word) {
    for (const char expected : word) {
        if (pos_ >= text_.size()) return fail(error_here(EOF_VALUE));
        if (text_[pos_] != expected) return fail(error_here("expected ident"));
        ++pos_;
    }
    return {};
}

JsonResult<void> Reader::read_null() {
    auto type = peek();
    if (!type) return fail(std::move(type).error());
    if (*type != Type::Null) return fail(invalid_type("null"));
    return scan_literal("null");
}

JsonResult<bool> Reader::read_bool() {
    auto type = peek();
    if (!type) return fail(std::move(type).error());
    if (*type != Type::Bool) return fail(invalid_type("a boolean"));
    const bool value = text_[pos_] == 't';
    auto scanned = scan_literal(value ? "true" : "false");
    if (!scanned) return fail(std::move(scanned).error());
    return value;
}

JsonResult<Number> Reader::scan_number() {
    const std::size_t start = pos_;
    const bool negative = text_[pos_] == '-';
    if (negative) ++pos_;
    if (pos_ >= text_.size()) return fail(error_here(EOF_VALUE));
    std::uint64_t magnitude = 0;
    bool too_wide = false;
    if (text_[pos_] == '0') {
        ++pos_;
        if (pos_ < text_.size() && is_digit(text_[pos_])) return fail(error_here("invalid number"));
    } else if (is_digit(text_[pos_])) {
        std::size_t end = pos_;
        while (end < text_.size() && is_digit(text_[end])) ++end;
        // Nineteen digits always fit in 64 bits; only longer runs need the
        // overflow checks.
        constexpr std::size_t ALWAYS_FITS = 19;
        if (end - pos_ <= ALWAYS_FITS) {
            for (; pos_ < end; ++pos_) magnitude = magnitude * 10 + static_cast<std::uint64_t>(text_[pos_] - '0');
        }
        for (; pos_ < end; ++pos_) {
            const auto digit = static_cast<std::uint64_t>(text_[pos_] - '0');
            if (!too_wide && (__builtin_mul_overflow(magnitude, 10, &magnitude) ||
                              __builtin_add_overflow(magnitude, digit, &magnitude))) {
                too_wide = true;
            }
        }
    } else {
        return fail(error_here("invalid number"));
    }
    bool fraction_or_exponent = false;
    if (pos_ < text_.size() && text_[pos_] == '.') {
        ++pos_;
        if (pos_ >= text_.size()) return fail(error_here(EOF_VALUE));
        if (!is_digit(text_[pos_])) return fail(error_here("invalid number"));
        while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
        fraction_or_exponent = true;
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
        ++pos_;
        if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
        if (pos_ >= text_.size()) return fail(error_here(EOF_VALUE));
        if (!is_digit(text_[pos_])) return fail(error_here("invalid number"));
        while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
        fraction_or_exponent = true;
    }

    Number number;
    if (!fraction_or_exponent && !too_wide) {
        constexpr std::uint64_t most_negative = std::uint64_t{1} << 63;
        if (!negative) {
            number.kind = NumberKind::Unsigned;
            number.unsigned_value = magnitude;
            return number;
        }
        if (magnitude != 0 && magnitude <= most_negative) {
            number.kind = NumberKind::Signed;
            number.signed_value = magnitude == most_negative ? std::numeric_limits<std::int64_t>::min()
                                                             : -static_cast<std::int64_t>(magnitude);
            return number;
        }
        // -0 and whole numbers below the signed range are floats.
    }
    bool overflow = false;
    number.kind = NumberKind::Float;
    number.float_value = parse_float_c_locale(text_.data() + start, text_.data() + pos_, overflow);
    if (overflow) return fail(error_here("number out of range"));
    return number;
}

JsonResult<Number> Reader::read_number() {
    skip_whitespace();
    if (pos_ < text_.size() && (text_[pos_] == '-' || is_digit(text_[pos_]))) return scan_number();
    auto type = peek();
    if (!type) return fail(std::move(type).error());
    if (*type != Type::Number) return fail(invalid_type("a number"));
    return scan_number();
}

JsonResult<void> Reader::skip_number() {
    auto number = scan_number();
    if (!number) return fail(std::move(number).error());
    return {};
}

// Reads the string at pos_ (its opening quote). Without escapes the view is
// into the text; with escapes it is into scratch_.
JsonResult<std::string_view> Reader::scan_string() {
    ++pos_;
    const std::size_t start = pos_;
    bool escaped = false;
    const std::size_t size = text_.size();
    for (;;) {
        // Plain characters (no quote, backslash, control or non-ASCII byte)
        // are passed as many at a time as the machine compares at once.
        const char* run_end = scan_(text_.data() + pos_, text_.data() + size);
        const auto run = static_cast<std::size_t>(run_end - (text_.data() + pos_));
        if (escaped) scratch_.append(text_.data() + pos_, run);
        pos_ += run;
        if (pos_ >= size) return fail(error_here(EOF_STRING));
        const auto c = static_cast<unsigned char>(text_[pos_]);
        if (c == '"') {
            const std::size_t end = pos_++;
            if (!escaped) return text_.substr(start, end - start);
            return std::string_view(scratch_);
        }
        if (c == '\\') {
            if (!escaped) {
                scratch_.assign(text_.data() + start, pos_ - start);
                escaped = true;
            }
            ++pos_;
            if (pos_ >= size) return fail(error_here(EOF_STRING));
            const char kind = text_[pos_++];
            switch (kind) {
            case '"': scratch_ += '"'; break;
            case '\\': scratch_ += '\\'; break;
            case '/': scratch_ += '/'; break;
            case 'b': scratch_ += '\b'; break;
            case 'f': scratch_ += '\f'; break;
            case 'n': scratch_ += '\n'; break;
            case 'r': scratch_ += '\r'; break;
            case 't': scratch_ += '\t'; break;
            case 'u': {
                auto read_hex = [&]() -> int {
                    if (pos_ + 4 > size) return -2;
                    int code = 0;
                    for (int i = 0; i < 4; ++i) {
                        const int digit = hex_digit(text_[pos_ + static_cast<std::size_t>(i)]);
                        if (digit < 0) return -1;
                        code = code * 16 + digit;
                    }
                    pos_ += 4;
                    return code;
                };
                const int first = read_hex();
                if (first == -2) return fail(error_here(EOF_STRING));
                if (first < 0) return fail(error_here("invalid escape"));
                auto code = static_cast<std::uint32_t>(first);
                if (code >= 0xDC00 && code <= 0xDFFF) {
                    return fail(error_here("lone trailing surrogate in hex escape"));
                }
                if (code >= 0xD800 && code <= 0xDBFF) {
                    if (pos_ + 2 > size || text_[pos_] != '\\' || text_[pos_ + 1] != 'u') {
                        return fail(error_here("lone leading surrogate in hex escape"));
                    }
                    pos_ += 2;
                    const int second = read_hex();
                    if (second == -2) return fail(error_here(EOF_STRING));
                    if (second < 0) return fail(error_here("invalid escape"));
                    if (second < 0xDC00 || second > 0xDFFF) {
                        return fail(error_here("lone leading surrogate in hex escape"));
                    }
                    code = 0x10000 + ((code - 0xD800) << 10) + (static_cast<std::uint32_t>(second) - 0xDC00);
                }
                append_utf8(scratch_, code);
                break;
            }
            default: return fail(error_here("invalid escape"));
            }
            continue;
        }
        if (c < 0x20) return fail(error_here("control character (\\u0000-\\u001F) found while parsing a string"));
        std::size_t length = 1;
        if (c >= 0x80) {
            length = utf8_sequence_length(text_.substr(pos_));
            if (length == 0) return fail(error_here("invalid unicode code point"));
        }
        if (escaped) scratch_.append(text_.data() + pos_, length);
        pos_ += length;
    }
}

JsonResult<void> Reader::skip_string() {
    auto text = scan_string();
    if (!text) return fail(std::move(text).error());
    return {};
}

JsonResult<std::string_view> Reader::read_string_view() {
    skip_whitespace();
    if (pos_ >= text_.size()) return fail(error_here(EOF_VALUE));
    if (text_[pos_] != '"') return fail(invalid_type("a string"));
    return scan_string();
}

JsonResult<void> Reader::read_string_into_general(std::string& out) {
    skip_whitespace();
    auto text = pos_ < text_.size() && text_[pos_] == '"' ? scan_string() : read_string_view();
    if (!text) return fail(std::move(text).error());
    out.assign(text->data(), text->size());
    return {};
}

JsonResult<bool> Reader::take_null_general() {
    skip_whitespace();
    if (pos_ < text_.size()) {
        const char c = text_[pos_];
        if (c == 'n' && text_.substr(pos_, 4) == "null") {
            pos_ += 4;
            return true;
        }
        if (c == '"' || c == '[' || c == '{' || c == 't' || c == 'f' || c == '-' || is_digit(c)) return false;
    }
    // The end of the text, or a broken null or value: their failures.
    return Input::take_null();
}

JsonResult<void> Reader::begin_array() {
    skip_whitespace();
    if (pos_ >= text_.size()) return fail(error_here(EOF_VALUE));
    if (text_[pos_] != '[') return fail(invalid_type("a sequence"));
    auto entered = enter_level();
    if (!entered) return entered;
    ++pos_;
    first_ = true;
    return {};
}

JsonResult<bool> Reader::next_element_general() {
    skip_whitespace();
    if (pos_ >= text_.size()) return fail(error_here(EOF_LIST));
    const char c = text_[pos_];
    if (c == ']') {
        ++pos_;
        --depth_;
        first_ = false;
        return false;
    }
    if (first_) {
        first_ = false;
        return true;
    }
    if (c != ',') return fail(error_here("expected `,` or `]`"));
    ++pos_;
    skip_whitespace();
    if (pos_ < text_.size() && text_[pos_] == ']') return fail(error_here("trailing comma"));
    return true;
}

JsonResult<void> Reader::end_array_early() {
    skip_whitespace();
    if (pos_ >= text_.size()) return fail(error_here(EOF_LIST));
    const char c = text_[pos_];
    if (c == ']') {
        ++pos_;
        --depth_;
        first_ = false;
        return {};
    }
    if (c == ',' && !first_) {
        ++pos_;
        skip_whitespace();
        if (pos_ < text_.size() && text_[pos_] == ']') return fail(error_here("trailing comma"));
    }
    return fail(error_here("trailing characters"));
}

JsonResult<void> Reader::begin_object() {
    skip_whitespace();
    if (pos_ >= text_.size()) return fail(error_here(EOF_VALUE));
    if (text_[pos_] != '{') return fail(invalid_type("a map"));
    auto entered = enter_level();
    if (!entered) return entered;
    ++pos_;
    first_ = true;
    return {};
}

JsonResult<void> Reader::expect_colon() {
    skip_whitespace();
    if (pos_ >= text_.size()) return fail(error_here(EOF_OBJECT));
    if (text_[pos_] != ':') return fail(error_here("expected `:`"));
    ++pos_;
    return {};
}

// Steps over the "," before a key to the key's opening quote; false once
// the object closed.
JsonResult<bool> Reader::to_next_key() {
    skip_whitespace();
    if (pos_ >= text_.size()) return fail(error_here(EOF_OBJECT));
    if (text_[pos_] == '}') {
        ++pos_;
        --depth_;
        first_ = false;
        return false;
    }
    if (!first_) {
        if (text_[pos_] != ',') return fail(error_here("expected `,` or `}`"));
        ++pos_;
        skip_whitespace();
        if (pos_ >= text_.size()) return fail(error_here(EOF_OBJECT));
        if (text_[pos_] == '}') return fail(error_here("trailing comma"));
    }
    first_ = false;
    if (text_[pos_] != '"') return fail(error_here("key must be a string"));
    return true;
}

JsonResult<std::optional<std::string_view>> Reader::next_key() {
    auto more = to_next_key();
    if (!more) return fail(std::move(more).error());
    if (!*more) return std::optional<std::string_view>();
    auto key = scan_string();
    if (!key) return fail(std::move(key).error());
    auto colon = expect_colon();
    if (!colon) return fail(std::move(colon).error());
    return std::optional<std::string_view>(*key);
}

// The expected key has no byte a string must escape, so when the text holds
// exactly its bytes between two quotes that string reads as the key and
// needs no scan.
JsonResult<std::optional<std::string_view>> Reader::next_key_expecting(std::string_view expected, bool& matched) {
    skip_whitespace();
    const std::size_t size = text_.size();
    // The common case in one go: the "," (none before the first key), the
    // expected key's bytes between quotes, and the ":". Anything else takes
    // the general steps from where the reader stands.
    std::size_t quote = pos_;
    if (!first_ && quote < size && text_[quote] == ',') {
        ++quote;
        while (quote < size && is_whitespace(text_[quote])) ++quote;
    }
    const std::size_t length = expected.size();
    if ((first_ || quote != pos_) && quote + length + 2 <= size && text_[quote] == '"' &&
        text_[quote + 1 + length] == '"' && same_bytes(text_.data() + quote + 1, expected.data(), length)) {
        std::size_t colon = quote + length + 2;
        while (colon < size && is_whitespace(text_[colon])) ++colon;
        if (colon < size && text_[colon] == ':') {
            pos_ = colon + 1;
            first_ = false;
            matched = true;
            return std::optional<std::string_view>(text_.substr(quote + 1, length));
        }
    }
    auto key = next_key();
    matched = key && *key && **key == expected;
    return key;
}

// Walks the value with an explicit stack of open containers (true for an
// object), so any depth is skipped in constant stack space.
JsonResult<void> Reader::skip_value() {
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
            ++pos_;
            skip_whitespace();
            if (pos_ < text_.size() && text_[pos_] == ']') {
                ++pos_;
            } else {
                skip_stack_.push_back(false);
                opened = true;
            }
        } else if (c == '{') {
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
        if (opened) continue;

        // After a value: close containers until one continues with ",".
        for (;;) {
            if (skip_stack_.empty()) return {};
            const bool in_object = skip_stack_.back();
            skip_whitespace();
            if (pos_ >= text_.size()) return fail(error_here(in_object ? EOF_OBJECT : EOF_LIST));
            const char next = text_[pos_];
            if (next == (in_object ? '}' : ']')) {
                ++pos_;
                skip_stack_.pop_back();
                continue;
            }
            if (next != ',') return fail(error_here(in_object ? "expected `,` or `}`" : "expected `,` or `]`"));
            ++pos_;
            skip_whitespace();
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
            std::string name(**key);
            auto item = parse_value();
            if (!item) return item;
            members.insert(std::move(name), std::move(*item));
        }
    }
    }
    return Value();
}

JsonResult<Value> Reader::read_value() { return parse_value(); }

std::size_t Reader::take_plain_name(std::span<const std::string_view> names) {
    if (pos_ >= text_.size() || text_[pos_] != '"') return names.size();
    const char* start = text_.data() + pos_ + 1;
    const char* text_end = text_.data() + text_.size();
    const char* end = scan_(start, text_end);
    if (end == text_end || *end != '"') return names.size();
    const std::string_view name(start, static_cast<std::size_t>(end - start));
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) {
            pos_ = static_cast<std::size_t>(end - text_.data()) + 1;
            return i;
        }
    }
    return names.size();
}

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
        if (other == OtherVariantJson::InvalidType) return fail(invalid_type(expectation));
        return fail(error_here("expected value"));
    }
    auto begun = begin_object();
    if (!begun) return fail(std::move(begun).error());
    auto key = next_key();
    if (!key) return fail(std::move(key).error());
    if (!*key) return fail(error_here("expected a variant name"));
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
    ++pos_;
    --depth_;
    first_ = false;
    return index;
}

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

JsonResult<void> Reader::finish() {
    skip_whitespace();
    if (pos_ < text_.size()) return fail(error_here("trailing characters"));
    return {};
}

JsonResult<Value> parse(std::string_view text) {
    Reader reader(text);
    auto value = reader.read_value();
    if (!value) return value;
    auto finished = reader.finish();
    if (!finished) return fail(std::move(finished).error());
    return value;
}

}  // namespace norvex::json
