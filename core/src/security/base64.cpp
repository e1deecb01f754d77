#include "security/base64.h"

#include <array>

namespace norvex::base64 {
namespace {

constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Any value with this bit set marks a character outside the alphabet, so one
// OR over a run of digits tells whether all of them were valid.
constexpr std::uint8_t NOT_BASE64 = 0xFF;
constexpr std::uint8_t INVALID_BIT = 0x80;

constexpr std::array<std::uint8_t, 256> make_reverse_table() {
    std::array<std::uint8_t, 256> table{};
    for (auto& entry : table) entry = NOT_BASE64;
    for (std::uint8_t value = 0; value < 64; ++value) {
        table[static_cast<unsigned char>(ALPHABET[value])] = value;
    }
    return table;
}
constexpr std::array<std::uint8_t, 256> REVERSE = make_reverse_table();

// The two characters of every 12-bit value: half the lookups per group.
constexpr std::array<char, 2 * 4096> make_pair_table() {
    std::array<char, 2 * 4096> table{};
    for (std::size_t value = 0; value < 4096; ++value) {
        table[2 * value] = ALPHABET[value >> 6];
        table[2 * value + 1] = ALPHABET[value & 63];
    }
    return table;
}
constexpr std::array<char, 2 * 4096> PAIRS = make_pair_table();

std::uint8_t digit(char c) { return REVERSE[static_cast<unsigned char>(c)]; }

std::size_t fill_of(std::string_view text) { return text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0; }

// Decodes the groups of four digits before the last; ORs every digit value
// into `seen`, so an invalid one shows as INVALID_BIT.
const char* decode_full_groups(const char* in, std::size_t groups, std::uint8_t*& out, std::uint8_t& seen) {
    for (std::size_t g = 0; g < groups; ++g, in += 4) {
        const std::uint8_t a = digit(in[0]);
        const std::uint8_t b = digit(in[1]);
        const std::uint8_t c = digit(in[2]);
        const std::uint8_t d = digit(in[3]);
        seen |= a | b | c | d;
        const std::uint32_t group = (std::uint32_t{a} << 18) | (std::uint32_t{b} << 12) | (std::uint32_t{c} << 6) | d;
        out[0] = static_cast<std::uint8_t>(group >> 16);
        out[1] = static_cast<std::uint8_t>(group >> 8);
        out[2] = static_cast<std::uint8_t>(group);
        out += 3;
    }
    return in;
}

}  // namespace

std::size_t encoded_size(std::size_t size) { return (size / 3 + (size % 3 != 0 ? 1 : 0)) * 4; }

void encode_append(std::span<const std::uint8_t> bytes, std::string& out) {
    std::size_t start = out.size();
    out.resize(start + encoded_size(bytes.size()));
    char* cursor = out.data() + start;
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        std::uint32_t group = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        const char* high = &PAIRS[2 * (group >> 12)];
        const char* low = &PAIRS[2 * (group & 4095)];
        cursor[0] = high[0];
        cursor[1] = high[1];
        cursor[2] = low[0];
        cursor[3] = low[1];
        cursor += 4;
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
    std::size_t fill = fill_of(text);
    std::size_t digits = text.size() - fill;
    std::uint8_t seen = 0;
    for (std::size_t i = 0; i < digits; ++i) seen |= digit(text[i]);
    if ((seen & INVALID_BIT) != 0) return std::nullopt;
    // The last digit's bits beyond the final byte must be zero; otherwise
    // several texts would decode to the same bytes.
    if (fill == 1 && (digit(text[digits - 1]) & 0x03) != 0) return std::nullopt;
    if (fill == 2 && (digit(text[digits - 1]) & 0x0F) != 0) return std::nullopt;
    return text.size() / 4 * 3 - fill;
}

void decode_checked(std::string_view text, std::uint8_t* out) {
    std::size_t fill = fill_of(text);
    std::size_t full_groups = text.size() / 4 - (fill != 0 ? 1 : 0);
    std::uint8_t seen = 0;
    const char* in = decode_full_groups(text.data(), full_groups, out, seen);
    if (fill == 0) return;
    std::uint32_t group = (std::uint32_t{digit(in[0])} << 18) | (std::uint32_t{digit(in[1])} << 12);
    if (fill == 1) group |= std::uint32_t{digit(in[2])} << 6;
    *out++ = static_cast<std::uint8_t>(group >> 16);
    if (fill == 1) *out++ = static_cast<std::uint8_t>(group >> 8);
}

std::optional<std::size_t> decode_canonical_into(std::string_view text, std::uint8_t* out) {
    if (text.empty() || text.size() % 4 != 0) return std::nullopt;
    const std::size_t fill = fill_of(text);
    std::uint8_t seen = 0;
    const char* in = decode_full_groups(text.data(), text.size() / 4 - (fill != 0 ? 1 : 0), out, seen);
    if (fill != 0) {
        const std::uint8_t a = digit(in[0]);
        const std::uint8_t b = digit(in[1]);
        const std::uint8_t c = fill == 1 ? digit(in[2]) : 0;
        seen |= a | b | c;
        if ((seen & INVALID_BIT) != 0) return std::nullopt;
        // The bits past the final byte must be zero (see canonical_decoded_size).
        if (fill == 1 ? (c & 0x03) != 0 : (b & 0x0F) != 0) return std::nullopt;
        const std::uint32_t group = (std::uint32_t{a} << 18) | (std::uint32_t{b} << 12) | (std::uint32_t{c} << 6);
        *out++ = static_cast<std::uint8_t>(group >> 16);
        if (fill == 1) *out++ = static_cast<std::uint8_t>(group >> 8);
    }
    if ((seen & INVALID_BIT) != 0) return std::nullopt;
    return text.size() / 4 * 3 - fill;
}

std::optional<std::vector<std::uint8_t>> decode_canonical(std::string_view text) {
    std::vector<std::uint8_t> bytes(text.size() / 4 * 3);
    std::optional<std::size_t> size = decode_canonical_into(text, bytes.data());
    if (!size) return std::nullopt;
    bytes.resize(*size);
    return bytes;
}

}  // namespace norvex::base64
