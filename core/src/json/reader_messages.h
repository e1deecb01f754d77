#pragma once
// What the JSON reader says when the text ends inside a value: the same
// words wherever the reader finds it, from a token to a whole value.

#include <string_view>

namespace norvex::json::reader_messages {

inline constexpr std::string_view EOF_VALUE = "EOF while parsing a value";
inline constexpr std::string_view EOF_STRING = "EOF while parsing a string";
inline constexpr std::string_view EOF_LIST = "EOF while parsing a list";
inline constexpr std::string_view EOF_OBJECT = "EOF while parsing an object";

}  // namespace norvex::json::reader_messages
