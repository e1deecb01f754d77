#pragma once
// The failure of every JSON reader and writer: one of seven kinds with a
// description for diagnosis. Callers map failures to messages of their own;
// the description is never shown to a user.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace norvex::json {

enum class ErrorKind : std::uint8_t {
    Syntax,  // malformed JSON text, trailing characters, nesting too deep
    InvalidType,  // a JSON value of the wrong type for the field
    InvalidValue,  // the right type but outside what the field accepts
    InvalidLength,  // an array form with too few or too many elements
    MissingField,  // a required key left out
    DuplicateField,  // a record key given twice in one object of JSON text
    UnknownVariant,  // an enumeration name that names no value
};

struct JsonError {
    ErrorKind kind = ErrorKind::Syntax;
    // The description, with " at line {line} column {column}" appended when
    // the failure was met while reading JSON text.
    std::string description;
    // Where the text reader stood (1-based); 0 when not read from text.
    std::uint64_t line = 0;
    std::uint64_t column = 0;

    static JsonError syntax(std::string_view what);
    // "invalid type: {found}, expected {expectation}"
    static JsonError invalid_type(std::string_view found, std::string_view expectation);
    // "invalid value: {found}, expected {expectation}"
    static JsonError invalid_value(std::string_view found, std::string_view expectation);
    // "invalid length {count}, expected {expectation}"
    static JsonError invalid_length(std::uint64_t count, std::string_view expectation);
    // "missing field `{key}`"
    static JsonError missing_field(std::string_view key);
    // "duplicate field `{key}`"
    static JsonError duplicate_field(std::string_view key);
    // "unknown variant `{text}`, expected {names}"
    static JsonError unknown_variant(std::string_view text, std::span<const std::string_view> names);

    bool located() const { return line != 0; }
    // Appends " at line {line} column {column}" once.
    JsonError& locate(std::uint64_t at_line, std::uint64_t at_column);

    bool operator==(const JsonError&) const = default;
};

template <class T>
using JsonResult = Result<T, JsonError>;

// The {found} texts of the descriptions.
std::string found_bool(bool value);  // "boolean `true`"
std::string found_unsigned(std::uint64_t value);  // "integer `5`"
std::string found_signed(std::int64_t value);  // "integer `-1`"
std::string found_float(double value);  // "floating point `1.0`"
std::string found_string(std::string_view value);  // "string \"x\""
inline constexpr std::string_view FOUND_NULL = "null";
inline constexpr std::string_view FOUND_SEQUENCE = "sequence";
inline constexpr std::string_view FOUND_MAP = "map";

// "struct {record}"
std::string struct_expectation(std::string_view record);
// "struct {record} with {n} elements" ("with 1 element" for one field)
std::string struct_length_expectation(std::string_view record, std::size_t fields);
// The accepted names of an enumeration: "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string expected_names(std::span<const std::string_view> names);

// Writes a float the way the writers and the descriptions show it: shortest
// round-trip digits, always with a fraction or exponent ("1.0", "1e300").
std::string float_text(double value);

}  // namespace norvex::json
