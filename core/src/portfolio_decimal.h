#pragma once
// Exact fixed-point numbers of the portfolio: quantities, prices, exchange
// rates and fee rates are signed 128-bit counts of hundred-millionths (10^8).
// Their one text form, the rounded product-quotient that converts between
// scales, and the unsigned 320-bit arithmetic the ledger's cent conversions
// are built on.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "int128.h"
#include "result.h"

namespace norvex::portfolio {

using int128::i128;
using int128::u128;

// 1 as a scaled value.
inline constexpr i128 SCALE = 100'000'000;

// The one failure text of portfolio::scaled.
inline constexpr std::string_view DECIMAL_INPUT_MESSAGE = "Enter a decimal number with up to 8 decimal places.";
// The failure text of every wide step and of the cent conversions on them.
inline constexpr std::string_view RANGE_MESSAGE = "Amount exceeds the supported range.";

// A scaled value from 1-16 ASCII digits, optionally "." and 1-8 digits; no
// sign, spaces, grouping or exponent. Never negative, at most 10^24 - 1.
Result<i128, std::string> scaled(std::string_view text);

// The text of a scaled value without trailing fraction zeros: 150000000 is
// "1.5", -5000 is "-0.00005". Reads back through scaled() for every value it
// can produce.
std::string decimal(i128 value);

// a * b / d exact, rounded half away from zero. The divisor's sign is not
// applied. A zero or most negative divisor, or a quotient beyond 2^127 - 1,
// saturates at +-(2^127 - 1) with the sign of a * b. 0 when a or b is 0.
i128 mul_div_round(i128 a, i128 b, i128 d);

// Unsigned 320-bit integer, five 64-bit limbs, least significant first.
struct Wide320 {
    std::array<std::uint64_t, 5> limbs{};

    static constexpr Wide320 from_u128(u128 value) {
        return Wide320{{static_cast<std::uint64_t>(value), static_cast<std::uint64_t>(value >> 64), 0, 0, 0}};
    }
    friend bool operator==(const Wide320&, const Wide320&) = default;
};

// x * m; fails when the product needs more than 320 bits.
Result<Wide320, std::string> wide_mul(const Wide320& x, u128 m);

// x + y; fails on a carry out of 320 bits.
Result<Wide320, std::string> wide_add(const Wide320& x, const Wide320& y);

// x / d rounded half up, for d > 0; fails for any other d or when the
// rounding carries out of 320 bits.
Result<Wide320, std::string> wide_div_round(const Wide320& x, i128 d);

// x as a signed 128-bit value; fails when it is above 2^127 - 1.
Result<i128, std::string> wide_to_i128(const Wide320& x);

// Cents of a value at scale 10^16 (such as units x unit price), rounded half
// up to the cent.
Result<i128, std::string> wide_cents(const Wide320& value_at_1e16);

}  // namespace norvex::portfolio
