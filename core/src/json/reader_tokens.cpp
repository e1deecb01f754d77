// The JSON reader's tokens: the literals, numbers read exactly or as a
// float in any locale, and strings with their escapes resolved.
#include "json/reader.h"

#include <locale.h>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "base/utf8.h"
#include "json/reader_messages.h"

namespace norvex::json {

namespace {

using reader_messages::EOF_STRING;
using reader_messages::EOF_VALUE;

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
    // from_chars ignores the locale and settles the common case. For a number out of range it
    // leaves value unchanged, so the answer has to come from strtod_l.
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    overflow = false;
    if (ec == std::errc() && ptr == end) return value;
    // Out of range: an overflow is refused; an underflow is the nearest
    // representable value, which strtod in the C locale gives.
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    const std::string digits(begin, end);
    value = strtod_l(digits.c_str(), nullptr, c_locale);
    // 1e400 comes back as infinity and is an overflow; 1e-400 comes back as 0 and is kept.
    if (std::isinf(value)) overflow = true;
    return value;
}

}  // namespace

// pos_ stops on the first byte that differs, so the error points there. What follows the word is
// not looked at: in nullx the x is left for the next step to refuse.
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

// Needs pos_ on a minus sign or a digit. It checks the grammar and adds up the whole part in one
// pass; the digits are read a second time only when the result must be a float. pos_ ends behind
// the number, and what stands there is left to the next step.
JsonResult<Number> Reader::scan_number() {
    const std::size_t start = pos_;
    const bool negative = text_[pos_] == '-';
    if (negative) ++pos_;
    if (pos_ >= text_.size()) return fail(error_here(EOF_VALUE));
    std::uint64_t magnitude = 0;
    bool too_wide = false;
    if (text_[pos_] == '0') {
        ++pos_;
        // A leading zero stands alone before the fraction: 0 and 0.5 pass, 01 does not.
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
        // After the loop above pos_ is already at end and this one does nothing. For
        // 18446744073709551616 the last digit overflows the addition; magnitude is then worthless,
        // but pos_ still moves to the end of the digits for the float read.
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
        // A point needs a digit behind it: 1.x is invalid, while 1. at the end of the text is an
        // EOF.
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
    // 5 becomes Unsigned and -5 Signed, while 5.0 and 5e0 become Float even though their values
    // are whole.
    if (!fraction_or_exponent && !too_wide) {
        constexpr std::uint64_t most_negative = std::uint64_t{1} << 63;
        if (!negative) {
            number.kind = NumberKind::Unsigned;
            number.unsigned_value = magnitude;
            return number;
        }
        if (magnitude != 0 && magnitude <= most_negative) {
            number.kind = NumberKind::Signed;
            // 2 to the 63rd does not fit in int64_t before the sign is applied, so
            // -9223372036854775808 is given directly.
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
    // Reached when no number starts here: peek fails at the end of the text or on an unknown byte,
    // and a value of another type gets the type error.
    auto type = peek();
    if (!type) return fail(std::move(type).error());
    if (*type != Type::Number) return fail(invalid_type("a number"));
    return scan_number();
}

// Skipping still does the full read, so a malformed or out of range number fails here as it does
// when read.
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
                // The first escape ends the view into the text: the plain part before it is
                // copied, replacing what scratch_ held, and later bytes are appended. A view into
                // scratch_ handed out earlier no longer holds.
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
                    // -2 means the text ends before four digits, -1 a byte that is no hex digit,
                    // so the two get different messages. pos_ moves only on success.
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
                // A trailing half may only come second, so here it has no partner.
                if (code >= 0xDC00 && code <= 0xDFFF) {
                    return fail(error_here("lone trailing surrogate in hex escape"));
                }
                if (code >= 0xD800 && code <= 0xDBFF) {
                    // A leading half stands for no character alone; the next six bytes must be the
                    // escape of its other half.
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
                    // Each half carries ten bits: for D83D and DE00 this is 0x10000 + 0xF400 +
                    // 0x200 = 0x1F600.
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
        // A character outside ASCII is checked and passed whole; passing only its first byte would
        // leave the scan on a continuation byte. Length 0 marks a sequence that is not valid.
        if (c >= 0x80) {
            length = utf8_sequence_length(text_.substr(pos_));
            if (length == 0) return fail(error_here("invalid unicode code point"));
        }
        if (escaped) scratch_.append(text_.data() + pos_, length);
        pos_ += length;
    }
}

// Skipped strings go through the same checks. One with escapes overwrites scratch_, so a view of
// an escaped string taken before must not be used after.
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

// Takes what take_plain_string_into left unread: leading whitespace, escapes, characters outside
// ASCII. out is changed only after the whole string was accepted, and it gets a copy, since the
// view may lie in scratch_, which the next escaped string reuses.
JsonResult<void> Reader::read_string_into_general(std::string& out) {
    skip_whitespace();
    auto text = pos_ < text_.size() && text_[pos_] == '"' ? scan_string() : read_string_view();
    if (!text) return fail(std::move(text).error());
    out.assign(text->data(), text->size());
    return {};
}

// On false the whitespace is consumed and pos_ stands on the first byte of the value, ready for
// its reader.
JsonResult<bool> Reader::take_null_general() {
    skip_whitespace();
    if (pos_ < text_.size()) {
        const char c = text_[pos_];
        // substr stops at the end of the text, so a cut-off nul does not match and goes on to the
        // failure below.
        if (c == 'n' && text_.substr(pos_, 4) == "null") {
            pos_ += 4;
            return true;
        }
        if (c == '"' || c == '[' || c == '{' || c == 't' || c == 'f' || c == '-' || is_digit(c)) return false;
    }
    // The end of the text, or a broken null or value: their failures.
    return Input::take_null();
}

}  // namespace norvex::json
