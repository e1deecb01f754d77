#pragma once
// Base64 with the standard alphabet and "=" fill, no line breaks. The decoder
// accepts only the one canonical encoding of each byte string: the fill must
// be present, no other character may appear, and the bits past the last byte
// must be zero. Encrypted fields depend on it so that a stored text has
// exactly one spelling.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace norvex::base64 {

// 4 × ⌈size / 3⌉.
std::size_t encoded_size(std::size_t size);

// Appends the encoding of `bytes` to `out`.
void encode_append(std::span<const std::uint8_t> bytes, std::string& out);
std::string encode(std::span<const std::uint8_t> bytes);

// The number of bytes `text` decodes to when it is canonical base64 (the
// empty text is not), or none. Checks without writing anything.
std::optional<std::size_t> canonical_decoded_size(std::string_view text);

// Checks and decodes in one pass into `out`, which holds at least
// text.size() / 4 × 3 bytes; the decoded size, or none (then `out` holds
// nothing of use).
std::optional<std::size_t> decode_canonical_into(std::string_view text, std::uint8_t* out);

// Checks and decodes in one step.
std::optional<std::vector<std::uint8_t>> decode_canonical(std::string_view text);

namespace testing {

// decode_canonical_into one group at a time, as on a processor without the
// vector instructions; both must agree on every text.
std::optional<std::size_t> decode_canonical_into_portable(std::string_view text, std::uint8_t* out);

}  // namespace testing

}  // namespace norvex::base64
