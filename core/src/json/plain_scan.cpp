#include "json/plain_scan.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace norvex::json::detail {

namespace {

bool ends_plain_run(unsigned char c) { return c == '"' || c == '\\' || c < 0x20 || c >= 0x80; }

const char* plain_end_bytes(const char* p, const char* end) {
    while (p < end && !ends_plain_run(static_cast<unsigned char>(*p))) ++p;
    return p;
}

// Eight bytes at a time in a general register: a byte equal to a quote or a
// backslash becomes zero after the xor, and the zero-byte test flags it;
// controls are caught as bytes below 0x20, non-ASCII bytes by their top bit.
const char* plain_end_words(const char* p, const char* end) {
    constexpr std::uint64_t ONES = 0x0101010101010101ull;
    constexpr std::uint64_t HIGH = 0x8080808080808080ull;
    auto has_zero_byte = [](std::uint64_t v) { return (v - ONES) & ~v & HIGH; };
    while (end - p >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        const std::uint64_t special = has_zero_byte(word ^ (ONES * '"')) | has_zero_byte(word ^ (ONES * '\\')) |
                                      ((word - ONES * 0x20) & ~word & HIGH) | (word & HIGH);
        // The flags are exact up to the first special byte (borrows only run
        // upwards from it), so the lowest flag is the first such byte.
        if (special != 0) return p + __builtin_ctzll(special) / 8;
        p += 8;
    }
    return plain_end_bytes(p, end);
}

#if defined(__SSE2__)
// A signed compare below 0x20 catches the control characters and every byte
// outside ASCII at once.
const char* plain_end_sse2(const char* p, const char* end) {
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i space = _mm_set1_epi8(0x20);
    while (end - p >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i special = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)), _mm_cmplt_epi8(bytes, space));
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(special));
        if (mask != 0) return p + __builtin_ctz(mask);
        p += 16;
    }
    return plain_end_words(p, end);
}
#endif

#if defined(__x86_64__)
__attribute__((target("avx2"))) const char* plain_end_avx2(const char* p, const char* end) {
    const __m256i quote = _mm256_set1_epi8('"');
    const __m256i backslash = _mm256_set1_epi8('\\');
    const __m256i space = _mm256_set1_epi8(0x20);
    while (end - p >= 32) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i special =
            _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(bytes, quote), _mm256_cmpeq_epi8(bytes, backslash)),
                            _mm256_cmpgt_epi8(space, bytes));
        const auto mask = static_cast<unsigned>(_mm256_movemask_epi8(special));
        if (mask != 0) return p + __builtin_ctz(mask);
        p += 32;
    }
    return plain_end_sse2(p, end);
}
#endif

}  // namespace

std::vector<NamedPlainScan> plain_scans() {
    std::vector<NamedPlainScan> scans = {{"bytes", plain_end_bytes}, {"words", plain_end_words}};
#if defined(__SSE2__)
    scans.push_back({"sse2", plain_end_sse2});
#endif
#if defined(__x86_64__)
    // The processor's features may be asked for before the runtime's own
    // start-up code has looked them up (from another file's static start).
    __builtin_cpu_init();
    // Sixty-four bytes at a time measured slower than thirty-two on the
    // answers, whose strings are mostly under two hundred bytes.
    if (__builtin_cpu_supports("avx2")) scans.push_back({"avx2", plain_end_avx2});
#endif
    return scans;
}

PlainScan widest_plain_scan() {
    static const PlainScan widest = plain_scans().back().scan;
    return widest;
}

const char* plain_end(const char* p, const char* end) { return widest_plain_scan()(p, end); }

}  // namespace norvex::json::detail
