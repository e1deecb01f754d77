#pragma once
// Small Unicode text helpers of the core: White_Space trimming and full
// lower-casing of UTF-8 text.

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace norvex::text {

// Unicode's White_Space property.
bool is_white_space(char32_t c);

// Without leading and/or trailing White_Space characters. Bytes that are not
// well-formed UTF-8 are kept.
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);

// Unicode's full lower-case mapping (language neutral). Ill-formed bytes
// become U+FFFD.
std::string to_lower(std::string_view text);
// Unicode's full upper-case mapping (language neutral; "ß" becomes "SS").
// Ill-formed bytes become U+FFFD.
std::string to_upper(std::string_view text);

// ASCII letters only; every other byte is kept.
std::string ascii_lower(std::string_view text);
std::string ascii_upper(std::string_view text);
bool ascii_iequals(std::string_view a, std::string_view b);
bool is_ascii_alnum(char c);

// Whether `text` holds `part` anywhere; whether it holds any of `parts`.
bool contains(std::string_view text, std::string_view part);
bool contains_any(std::string_view text, std::span<const std::string_view> parts);

// The parts that are not blank (White_Space only), in order, with
// `separator` between them: a detail line never shows an empty part
// between two separators.
std::string join_present(std::initializer_list<std::string_view> parts, std::string_view separator);

}  // namespace norvex::text
