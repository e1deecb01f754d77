#pragma once
// Checked arithmetic and decimal text for the 128-bit integers that hold money
// (cents) and scaled quantities. Overflow is reported, never undefined.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace norvex::int128 {

using i128 = __int128;
using u128 = unsigned __int128;

inline constexpr i128 MAX = std::numeric_limits<i128>::max();
inline constexpr i128 MIN = std::numeric_limits<i128>::min();

inline std::optional<i128> checked_add(i128 a, i128 b) {
    i128 out;
    if (__builtin_add_overflow(a, b, &out)) return std::nullopt;
    return out;
}

inline std::optional<i128> checked_sub(i128 a, i128 b) {
    i128 out;
    if (__builtin_sub_overflow(a, b, &out)) return std::nullopt;
    return out;
}

inline std::optional<i128> checked_mul(i128 a, i128 b) {
    i128 out;
    if (__builtin_mul_overflow(a, b, &out)) return std::nullopt;
    return out;
}

inline std::optional<i128> checked_neg(i128 a) {
    if (a == MIN) return std::nullopt;
    return -a;
}

// Magnitude without overflow: |MIN| fits in the unsigned type.
inline u128 unsigned_abs(i128 a) { return a < 0 ? u128(0) - static_cast<u128>(a) : static_cast<u128>(a); }

// Decimal digits, with a leading "-" for negative values ("-170141183460469231731687303715884105728").
std::string to_string(i128 value);
std::string to_string(u128 value);

// Parses an optional "-" followed by one or more ASCII digits and nothing
// else. Absent on any other text or when the value does not fit.
std::optional<i128> parse(std::string_view text);
std::optional<u128> parse_unsigned(std::string_view text);

}  // namespace norvex::int128
