/*
 * Fills text with spaces to a byte width, strips trailing white space again, and counts characters
 * by stepping through UTF-8 sequences.
 */
#include "base/field_text.h"

#include "base/text.h"
#include "base/utf8.h"

namespace norvex::field_text {

std::string padded(std::string_view text, std::size_t width) {
    std::string out(text);
    if (out.size() < width) out.append(width - out.size(), ' ');
    return out;
}

std::string without_fill(const SecretString& plaintext) { return std::string(text::trim_end(plaintext.view())); }

std::size_t char_count(std::string_view text) {
    std::size_t count = 0;
    while (!text.empty()) {
        const std::size_t length = json::utf8_sequence_length(text);
        // A malformed byte is stepped over singly, so the loop always moves forward.
        text.remove_prefix(length == 0 ? 1 : length);
        ++count;
    }
    return count;
}

}  // namespace norvex::field_text
