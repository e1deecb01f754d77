#pragma once
// The JSON text writers. Compact: no whitespace at all. Pretty: two spaces
// per level, one member or element per line, "{}" and "[]" when empty, no
// line feed after the last bracket. Texts are escaped the same way in both.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/secret.h"
#include "json/value.h"

namespace norvex::json {

enum class Style : std::uint8_t { Compact, Pretty };

// Builds JSON text by calls in document order. Inside an object call key()
// before each member's value; separators and indentation are the writer's.
// Misuse (a value without a key inside an object) is a programming error.
class Writer {
public:
    explicit Writer(Style style = Style::Compact);

    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    // A member's key, with ":" (compact) or ": " (pretty) after it.
    void key(std::string_view name);

    void null();
    void boolean(bool value);
    void number(std::uint64_t value);
    void number(std::int64_t value);
    void number(double value);  // non-finite numbers are written as null
    template <class I>
    requires(std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, std::uint64_t> &&
             !std::is_same_v<I, std::int64_t>) void number(I value) {
        if constexpr (std::is_signed_v<I>) {
            number(static_cast<std::int64_t>(value));
        } else {
            number(static_cast<std::uint64_t>(value));
        }
    }
    void string(std::string_view text);
    void value(const Value& value);

    // Room for this many bytes of text, so that writing up to it never
    // moves the text (and leaves no copy of it behind in freed memory).
    void reserve(std::size_t capacity) { out_.reserve(capacity); }

    Style style() const { return style_; }
    const std::string& text() const { return out_; }
    std::string take() { return std::move(out_); }

private:
    struct Level {
        bool object = false;
        std::size_t count = 0;
    };
    void before_value();
    void end_object_or_array(char bracket);
    void newline_indent(std::size_t depth);

    Style style_;
    std::string out_;
    std::vector<Level> levels_;
    bool after_key_ = false;
};

// Appends text as a JSON string: \" \\ \b \t \n \f \r, \u00xx (lowercase
// hex) for the other characters below U+0020, everything else as it is.
void append_escaped(std::string& out, std::string_view text);
// The same into secret memory (which wipes whatever it leaves behind).
void append_escaped(SecretString& out, std::string_view text);

std::string to_compact(const Value& value);
std::string to_pretty(const Value& value);

}  // namespace norvex::json
