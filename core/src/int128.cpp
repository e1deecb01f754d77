/*
 * Converts 128-bit integers to and from decimal text; the signed forms handle the sign and leave
 * the digits to the unsigned ones.
 */
#include "int128.h"

#include <algorithm>

namespace norvex::int128 {

std::string to_string(u128 value) {
    // The largest value, 2^128 - 1, has 39 digits.
    char digits[40];
    int count = 0;
    // Runs at least once, so 0 gives "0".
    do {
        digits[count++] = static_cast<char>('0' + static_cast<int>(value % 10));
        value /= 10;
    } while (value != 0);
    std::string out(digits, digits + count);
    std::reverse(out.begin(), out.end());
    return out;
}

std::string to_string(i128 value) {
    std::string out = to_string(unsigned_abs(value));
    if (value < 0) out.insert(out.begin(), '-');
    return out;
}

std::optional<u128> parse_unsigned(std::string_view text) {
    if (text.empty()) return std::nullopt;
    constexpr u128 limit = ~u128(0);
    u128 value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const unsigned digit = static_cast<unsigned>(c - '0');
        // Tests before multiplying, since unsigned overflow would wrap unnoticed.
        if (value > (limit - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::optional<i128> parse(std::string_view text) {
    const bool negative = !text.empty() && text.front() == '-';
    if (negative) text.remove_prefix(1);
    const auto magnitude = parse_unsigned(text);
    if (!magnitude) return std::nullopt;
    // The negative side reaches one further: 2^127 is valid only with a minus.
    const u128 max_magnitude = negative ? unsigned_abs(MIN) : static_cast<u128>(MAX);
    if (*magnitude > max_magnitude) return std::nullopt;
    // Subtracting as unsigned also works for MIN, whose magnitude has no positive i128.
    return negative ? static_cast<i128>(u128(0) - *magnitude) : static_cast<i128>(*magnitude);
}

}  // namespace norvex::int128
