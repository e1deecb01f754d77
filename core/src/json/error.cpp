/*
 * Builds the descriptions carried by JSON failures. A reader words what it met with the found_
 * functions and what it wanted with the expectation functions, passes these to one of JsonError's
 * makers, and may then add the place with locate. The makers leave line and column at 0, which is
 * how an error counts as not yet located. float_text does its own layout on top of to_chars.
 */
#include "json/error.h"

#include <charconv>
#include <cmath>

namespace norvex::json {

namespace {

JsonError make(ErrorKind kind, std::string description) {
    JsonError error;
    error.kind = kind;
    error.description = std::move(description);
    return error;
}

std::string quoted_name(std::string_view name) {
    std::string out;
    out.reserve(name.size() + 2);
    out += '`';
    out += name;
    out += '`';
    return out;
}

}  // namespace

JsonError JsonError::syntax(std::string_view what) { return make(ErrorKind::Syntax, std::string(what)); }

JsonError JsonError::invalid_type(std::string_view found, std::string_view expectation) {
    std::string text = "invalid type: ";
    text += found;
    text += ", expected ";
    text += expectation;
    return make(ErrorKind::InvalidType, std::move(text));
}

JsonError JsonError::invalid_value(std::string_view found, std::string_view expectation) {
    std::string text = "invalid value: ";
    text += found;
    text += ", expected ";
    text += expectation;
    return make(ErrorKind::InvalidValue, std::move(text));
}

// The count is how many elements were there, not how many were wanted: an array form of five
// required fields that ends after two gives "invalid length 2".
JsonError JsonError::invalid_length(std::uint64_t count, std::string_view expectation) {
    std::string text = "invalid length ";
    text += std::to_string(count);
    text += ", expected ";
    text += expectation;
    return make(ErrorKind::InvalidLength, std::move(text));
}

JsonError JsonError::missing_field(std::string_view key) {
    return make(ErrorKind::MissingField, "missing field " + quoted_name(key));
}

JsonError JsonError::duplicate_field(std::string_view key) {
    return make(ErrorKind::DuplicateField, "duplicate field " + quoted_name(key));
}

JsonError JsonError::unknown_variant(std::string_view text, std::span<const std::string_view> names) {
    return make(ErrorKind::UnknownVariant,
                "unknown variant " + quoted_name(text) + ", expected " + expected_names(names));
}

JsonError& JsonError::locate(std::uint64_t at_line, std::uint64_t at_column) {
    // The first place wins. An error may pass through several readers on its way out, as when a
    // flattened record fails, and a second call must neither move the place nor append it again.
    // Lines therefore have to be 1-based, since 0 means no place.
    if (located()) return *this;
    line = at_line;
    column = at_column;
    description += " at line " + std::to_string(at_line) + " column " + std::to_string(at_column);
    return *this;
}

std::string found_bool(bool value) { return value ? "boolean `true`" : "boolean `false`"; }

std::string found_unsigned(std::uint64_t value) { return "integer `" + std::to_string(value) + "`"; }

std::string found_signed(std::int64_t value) { return "integer `" + std::to_string(value) + "`"; }

std::string found_float(double value) { return "floating point `" + float_text(value) + "`"; }

std::string found_string(std::string_view value) {
    std::string out = "string \"";
    for (const char c : value) {
        // Only the quote and the backslash are escaped, so the end of the value stays visible;
        // other bytes, control characters included, go out as they are.
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

std::string struct_expectation(std::string_view record) { return "struct " + std::string(record); }

std::string struct_length_expectation(std::string_view record, std::size_t fields) {
    return "struct " + std::string(record) + " with " + std::to_string(fields) +
           (fields == 1 ? " element" : " elements");
}

std::string expected_names(std::span<const std::string_view> names) {
    if (names.empty()) return "no variant";
    if (names.size() == 1) return quoted_name(names[0]);
    if (names.size() == 2) return quoted_name(names[0]) + " or " + quoted_name(names[1]);
    std::string out = "one of ";
    // From three names on the list is joined by commas alone, without a closing "or".
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += ", ";
        out += quoted_name(names[i]);
    }
    return out;
}

std::string float_text(double value) {
    // NaN and the infinities must leave first: to_chars spells them without an exponent, and the
    // parsing below relies on finding one.
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // The shortest round-trip digits and their decimal exponent, laid out
    // as plain digits for exponents -5 to 16 and in "e" notation beyond.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string_view scientific(buffer, static_cast<std::size_t>(result.ptr - buffer));
    const bool negative = scientific.front() == '-';
    const std::size_t e = scientific.find('e');
    std::string digits;
    for (const char c : scientific.substr(negative ? 1 : 0, e - (negative ? 1 : 0))) {
        if (c != '.') digits += c;
    }
    // The exponent text has a sign and at least two digits, such as "+03". stoi accepts the plus,
    // and to_string later drops it and the padding.
    const int exponent = std::stoi(std::string(scientific.substr(e + 1)));
    // The decimal point stands after `point` digits.
    const int point = exponent + 1;
    const int length = static_cast<int>(digits.size());
    std::string out = negative ? "-" : "";
    // 1500 arrives as "1.5e+03": digits "15", point 4, so two zeros and ".0" follow. 12.5 has
    // digits "125" and point 2 and is split. 1e15 is the last power of ten written in full; 1e16
    // keeps the exponent.
    if (point > 0 && point <= 16) {
        if (length <= point) {
            out += digits;
            out.append(static_cast<std::size_t>(point - length), '0');
            out += ".0";
        } else {
            out += digits.substr(0, static_cast<std::size_t>(point));
            out += '.';
            out += digits.substr(static_cast<std::size_t>(point));
        }
    } else if (point <= 0 && point > -5) {
        // 0.00012 has digits "12" and point -3, so three zeros come first. 0.00001 is still plain,
        // while 0.000001 becomes "1e-6".
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else {
        out += digits.substr(0, 1);
        // A lone digit gets no decimal point, as in "1e300"; the exponent already shows that it is
        // a float.
        if (length > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        out += std::to_string(exponent);
    }
    return out;
}

}  // namespace norvex::json
