#pragma once
// UTF-8 checks for the JSON reader, the lossy decoding of outside bodies and
// the encoding of single code points.

#include <cstddef>
#include <string>
#include <string_view>

namespace norvex::json {

// The length (1 to 4) of the well-formed UTF-8 sequence at the start of
// `bytes`, or 0 when it starts with none (overlong forms, surrogates and
// values past U+10FFFF are not well formed).
std::size_t utf8_sequence_length(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);
// The length of the longest prefix of `bytes` made of whole well-formed
// sequences.
std::size_t valid_utf8_prefix(std::string_view bytes);

// Whether a text is UTF-8, checked piece by piece as it arrives, each byte
// once: a sequence split between two pieces is checked when the second has
// come.
class Utf8Check {
public:
    // `text`: all of the text so far, the part given before included.
    void take(std::string_view text);
    // Whether `text`, all of it now, is UTF-8 throughout.
    bool valid(std::string_view text) const { return valid_ && checked_ == text.size(); }

private:
    std::size_t checked_ = 0;
    bool valid_ = true;
};

// Appends the UTF-8 form of `code`, a Unicode scalar value.
void append_utf8(std::string& out, char32_t code);

// The bytes as UTF-8 text, each maximal ill-formed part (the longest prefix
// of a valid sequence, else a single byte) replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);
// The size of lossy_utf8(bytes).
std::size_t lossy_utf8_size(std::string_view bytes);
// Writes lossy_utf8(bytes) from `out` on and gives its end. `out` may lie
// inside the bytes' own buffer, as long as the text written up to any point
// ends no later than the bytes not yet read (so in place when the bytes
// stand at the end of a buffer of the lossy size).
char* write_lossy_utf8(std::string_view bytes, char* out);

}  // namespace norvex::json
