#pragma once
// The plaintext forms of encrypted fields: amounts filled with spaces to a
// fixed width before encryption (so the ciphertext does not tell their
// length), the fill removed after decryption, and length limits counted in
// Unicode characters.
//
// Pure functions; any thread.

#include <cstddef>
#include <string>
#include <string_view>

#include "base/secret.h"

namespace norvex::field_text {

// Width of the filled plaintext of an amount, quantity or count.
inline constexpr std::size_t AMOUNT_WIDTH = 40;

// The text followed by spaces up to `width` bytes; a longer text unchanged.
std::string padded(std::string_view text, std::size_t width);

// A decrypted plaintext without its trailing white space (the fill).
std::string without_fill(const SecretString& plaintext);

// Unicode scalar values; each byte that starts no well-formed sequence
// counts as one.
std::size_t char_count(std::string_view text);

}  // namespace norvex::field_text
