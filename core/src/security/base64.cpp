#include "security/base64.h"

#include <array>

namespace norvex::base64 {
namespace {

constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t NOT_BASE64 = 0xFF;

constexpr std::array<std::uint8_t, 256> make_reverse_table() {
    std::array<std::uint8_t, 256> table{};
    for (auto& entry : table) entry = NOT_BASE64;
    for (std::uint8_t value = 0; value < 64; ++value) {
        table[static_cast<unsigned char>(ALPHABET[value])] = value;
    }
    return table;
}
constexpr std::array<std::uint8_t, 256> REVERSE = make_reverse_table();

std::uint8_t digit(char c) { return REVERSE[static_cast<unsigned char>(c)]; }

}  // namespace

std::size_t encoded_size(std::size_t size) { return (size / 3 + (size % 3 != 0 ? 1 : 0)) * 4; }

void encode_append(std::span<const std::uint8_t> bytes, std::string& out) {
    std::size_t start = out.size();
    out.resize(start + encoded_size(bytes.size()));
    char* cursor = out.data() + start;
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        std::uint32_t group = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        *cursor++ = ALPHABET[(group >> 18) & 63];
        *cursor++ = ALPHABET[(group >> 12) & 63];
        *cursor++ = ALPHABET[(group >> 6) & 63];
        *cursor++ = ALPHABET[group & 63];
    }
    std::size_t rest = bytes.size() - i;
    if (rest == 0) return;
    std::uint32_t group = std::uint32_t{bytes[i]} << 16;
    if (rest == 2) group |= std::uint32_t{bytes[i + 1]} << 8;
    *cursor++ = ALPHABET[(group >> 18) & 63];
    *cursor++ = ALPHABET[(group >> 12) & 63];
    *cursor++ = rest == 2 ? ALPHABET[(group >> 6) & 63] : '=';
    *cursor++ = '=';
}

std::string encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    encode_append(bytes, out);
    return out;
}

std::optional<std::size_t> canonical_decoded_size(std::string_view text) {
    if (text.empty() || text.size() % 4 != 0) return std::nullopt;
    std::size_t fill = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
    std::size_t digits = text.size() - fill;
    for (std::size_t i = 0; i < digits; ++i) {
        if (digit(text[i]) == NOT_BASE64) return std::nullopt;
    }
    // The last digit's bits beyond the final byte must be zero; otherwise
    // several texts would decode to the same bytes.
    if (fill == 1 && (digit(text[digits - 1]) & 0x03) != 0) return std::nullopt;
    if (fill == 2 && (digit(text[digits - 1]) & 0x0F) != 0) return std::nullopt;
    return text.size() / 4 * 3 - fill;
}

void decode_checked(std::string_view text, std::uint8_t* out) {
    std::size_t fill = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
    std::size_t full_groups = text.size() / 4 - (fill != 0 ? 1 : 0);
    const char* in = text.data();
    for (std::size_t g = 0; g < full_groups; ++g, in += 4) {
        std::uint32_t group = (std::uint32_t{digit(in[0])} << 18) | (std::uint32_t{digit(in[1])} << 12) |
                              (std::uint32_t{digit(in[2])} << 6) | digit(in[3]);
        *out++ = static_cast<std::uint8_t>(group >> 16);
        *out++ = static_cast<std::uint8_t>(group >> 8);
        *out++ = static_cast<std::uint8_t>(group);
    }
    if (fill == 0) return;
    std::uint32_t group = (std::uint32_t{digit(in[0])} << 18) | (std::uint32_t{digit(in[1])} << 12);
    if (fill == 1) group |= std::uint32_t{digit(in[2])} << 6;
    *out++ = static_cast<std::uint8_t>(group >> 16);
    if (fill == 1) *out++ = static_cast<std::uint8_t>(group >> 8);
}

std::optional<std::vector<std::uint8_t>> decode_canonical(std::string_view text) {
    std::optional<std::size_t> size = canonical_decoded_size(text);
    if (!size) return std::nullopt;
    std::vector<std::uint8_t> bytes(*size);
    decode_checked(text, bytes.data());
    return bytes;
}

}  // namespace norvex::base64
