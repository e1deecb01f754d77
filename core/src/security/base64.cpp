#include "security/base64.h"

#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#define NORVEX_BASE64_SSSE3 1
#endif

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

// Decodes `groups` groups of four digits one at a time; ORs every digit
// value into `seen`, so an invalid one shows as INVALID_BIT.
const char* decode_groups_portable(const char* in, std::size_t groups, std::uint8_t*& out, std::uint8_t& seen) {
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

#ifdef NORVEX_BASE64_SSSE3

// The tables of the vector step, loaded once per text.
struct VectorTables {
    // Each byte's two nibbles index these two; their AND is non-zero exactly
    // for a character outside the alphabet.
    __m128i class_by_low;
    __m128i class_by_high;
    // The offset from character to digit value by high nibble, '/' one
    // place down: '/' +16, '+' +19, digits +4, upper case -65, lower -71.
    __m128i offset_by_high;
    __m128i nibble;
    __m128i slash;
    __m128i pair_weights;  // a × 64 + b, c × 64 + d
    __m128i quad_weights;  // ab × 4096 + cd
    __m128i byte_order;  // three bytes of each group, first byte first
};

[[gnu::target("ssse3")]] VectorTables vector_tables() {
    return VectorTables{
        _mm_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A),
        _mm_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10),
        _mm_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0),
        _mm_set1_epi8(0x0F),
        _mm_set1_epi8('/'),
        _mm_set1_epi32(0x01400140),
        _mm_set1_epi32(0x00011000),
        _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1),
    };
}

// Sixteen characters (four groups) to twelve bytes at `out`; ORs the
// invalid-character marks into `invalid`.
[[gnu::target("ssse3"), gnu::always_inline]] inline void decode_sixteen(const VectorTables& t, __m128i chars,
                                                                        std::uint8_t* out, __m128i& invalid) {
    const __m128i high = _mm_and_si128(_mm_srli_epi32(chars, 4), t.nibble);
    const __m128i low = _mm_and_si128(chars, t.nibble);
    invalid = _mm_or_si128(
        invalid, _mm_and_si128(_mm_shuffle_epi8(t.class_by_low, low), _mm_shuffle_epi8(t.class_by_high, high)));
    const __m128i offset = _mm_shuffle_epi8(t.offset_by_high, _mm_add_epi8(_mm_cmpeq_epi8(chars, t.slash), high));
    const __m128i values = _mm_add_epi8(chars, offset);
    const __m128i packed = _mm_madd_epi16(_mm_maddubs_epi16(values, t.pair_weights), t.quad_weights);
    const __m128i bytes = _mm_shuffle_epi8(packed, t.byte_order);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), bytes);
    const auto last_four = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(bytes, 8)));
    std::memcpy(out + 8, &last_four, 4);
}

[[gnu::target("ssse3")]] const char* decode_sixteens(const char* in, std::size_t blocks, std::uint8_t*& out,
                                                     std::uint8_t& seen) {
    const VectorTables tables = vector_tables();
    __m128i invalid = _mm_setzero_si128();
    for (std::size_t block = 0; block < blocks; ++block, in += 16, out += 12) {
        decode_sixteen(tables, _mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), out, invalid);
    }
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(invalid, _mm_setzero_si128())) != 0xFFFF) seen |= INVALID_BIT;
    return in;
}

// A whole text of sixteen or more characters (a multiple of four) in
// sixteens. The last sixteen end with the text, overlapping the one before
// where the size is not a multiple of sixteen, with the fill read as zero
// digits ('A'); the bits past the final byte are checked apart.
[[gnu::target("ssse3")]] std::optional<std::size_t> decode_whole_ssse3(std::string_view text, std::uint8_t* out) {
    const std::size_t size = text.size();
    const std::size_t fill = fill_of(text);
    const VectorTables tables = vector_tables();
    __m128i invalid = _mm_setzero_si128();
    const std::size_t leading = (size - 1) / 16;
    for (std::size_t block = 0; block < leading; ++block) {
        decode_sixteen(tables, _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + 16 * block)),
                       out + 12 * block, invalid);
    }
    const __m128i places = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m128i fill_places = _mm_cmpgt_epi8(places, _mm_set1_epi8(static_cast<char>(15 - fill)));
    __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + size - 16));
    last = _mm_or_si128(_mm_andnot_si128(fill_places, last), _mm_and_si128(fill_places, _mm_set1_epi8('A')));
    // Twelve bytes ending where the decoded text ends: `out` holds them all.
    decode_sixteen(tables, last, out + (size - 16) / 4 * 3, invalid);
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(invalid, _mm_setzero_si128())) != 0xFFFF) return std::nullopt;
    if (fill == 1 && (digit(text[size - 2]) & 0x03) != 0) return std::nullopt;
    if (fill == 2 && (digit(text[size - 3]) & 0x0F) != 0) return std::nullopt;
    return size / 4 * 3 - fill;
}

bool has_ssse3() {
    static const bool supported = __builtin_cpu_supports("ssse3");
    return supported;
}

#endif

// Decodes the groups of four digits before the last; ORs every digit value
// into `seen`, so an invalid one shows as INVALID_BIT.
const char* decode_full_groups(const char* in, std::size_t groups, std::uint8_t*& out, std::uint8_t& seen,
                               bool vectors = true) {
#ifdef NORVEX_BASE64_SSSE3
    if (vectors && groups >= 4 && has_ssse3()) {
        in = decode_sixteens(in, groups / 4, out, seen);
        groups %= 4;
    }
#endif
    return decode_groups_portable(in, groups, out, seen);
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

namespace {

std::optional<std::size_t> decode_canonical_with(std::string_view text, std::uint8_t* out, bool vectors) {
    if (text.empty() || text.size() % 4 != 0) return std::nullopt;
#ifdef NORVEX_BASE64_SSSE3
    if (vectors && text.size() >= 16 && has_ssse3()) return decode_whole_ssse3(text, out);
#endif
    const std::size_t fill = fill_of(text);
    std::uint8_t seen = 0;
    const char* in = decode_full_groups(text.data(), text.size() / 4 - (fill != 0 ? 1 : 0), out, seen, vectors);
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

}  // namespace

std::optional<std::size_t> decode_canonical_into(std::string_view text, std::uint8_t* out) {
    return decode_canonical_with(text, out, true);
}

std::optional<std::vector<std::uint8_t>> decode_canonical(std::string_view text) {
    std::vector<std::uint8_t> bytes(text.size() / 4 * 3);
    std::optional<std::size_t> size = decode_canonical_into(text, bytes.data());
    if (!size) return std::nullopt;
    bytes.resize(*size);
    return bytes;
}

namespace testing {

std::optional<std::size_t> decode_canonical_into_portable(std::string_view text, std::uint8_t* out) {
    return decode_canonical_with(text, out, false);
}

}  // namespace testing

}  // namespace norvex::base64

#undef NORVEX_BASE64_SSSE3
