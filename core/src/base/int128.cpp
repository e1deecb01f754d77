/*
 * Turns 128-bit integers into decimal text and back. The signed versions handle the sign and leave
 * the digits to the unsigned ones, working on magnitudes so that MIN, whose magnitude is one more
 * than MAX, passes both ways.
 */
#include "base/int128.h"

#include <cstdint>

namespace norvex::int128 {

std::string to_string(u128 value) {
    // 64-bit steps: a 128-bit division by ten per digit is a library call.
    constexpr std::uint64_t TEN_POW_19 = 10'000'000'000'000'000'000u;
    // The largest value, 2^128 - 1, has 39 digits, so the blocks written backwards from the end
    // fit.
    char digits[40];
    char* end = digits + sizeof digits;
    char* start = end;
    const auto write_block = [&](std::uint64_t block, bool pad) {
        int written = 0;
        do {
            *--start = static_cast<char>('0' + block % 10);
            block /= 10;
            ++written;
        } while (block != 0);
        // A lower block keeps its leading zeros: 2 * 10^19 + 5 splits into 5 and 2, which would
        // read "25" without them.
        while (pad && written < 19) {
            *--start = '0';
            ++written;
        }
    };
    while (value > UINT64_MAX) {
        write_block(static_cast<std::uint64_t>(value % TEN_POW_19), true);
        value /= TEN_POW_19;
    }
    write_block(static_cast<std::uint64_t>(value), false);
    return std::string(start, end);
}

std::string to_string(i128 value) {
    std::string out = to_string(unsigned_abs(value));
    if (value < 0) out.insert(out.begin(), '-');
    return out;
}

std::optional<u128> parse_unsigned(std::string_view text) {
    if (text.empty()) return std::nullopt;
    u128 value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        if (__builtin_mul_overflow(value, u128(10), &value) ||
            __builtin_add_overflow(value, u128(static_cast<unsigned>(c - '0')), &value)) {
            return std::nullopt;
        }
    }
    return value;
}

std::optional<i128> parse(std::string_view text) {
    const bool negative = !text.empty() && text.front() == '-';
    if (negative) text.remove_prefix(1);
    const auto magnitude = parse_unsigned(text);
    if (!magnitude) return std::nullopt;
    const u128 max_magnitude = negative ? unsigned_abs(MIN) : static_cast<u128>(MAX);
    if (*magnitude > max_magnitude) return std::nullopt;
    // Negating in the unsigned type cannot overflow: for MIN, 2^127 wraps to itself and converts
    // to MIN.
    return negative ? static_cast<i128>(u128(0) - *magnitude) : static_cast<i128>(*magnitude);
}

}  // namespace norvex::int128
