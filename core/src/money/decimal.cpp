#include "money/decimal.h"

#include <algorithm>
#include <ostream>

namespace norvex::portfolio {
namespace {

constexpr i128 SATURATED = int128::MAX;  // the negative bound is -SATURATED, not MIN

bool bit_at(const Wide320& x, int bit) { return (x.limbs[bit / 64] >> (bit % 64)) & 1; }

int highest_set_bit(const Wide320& x) {
    for (int limb = 4; limb >= 0; --limb) {
        if (x.limbs[limb] != 0) return limb * 64 + 63 - __builtin_clzll(x.limbs[limb]);
    }
    return -1;
}

// "00" to "99": two digits per division.
constexpr char DIGIT_PAIRS[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes the decimal digits of `value` backwards, ending at `end`; at least
// `min_digits` digits (leading zeros). Returns the first digit.
char* write_digits(std::uint64_t value, char* end, int min_digits) {
    char* out = end;
    while (value >= 100) {
        const auto pair = static_cast<std::size_t>(value % 100) * 2;
        value /= 100;
        *--out = DIGIT_PAIRS[pair + 1];
        *--out = DIGIT_PAIRS[pair];
    }
    if (value >= 10) {
        const auto pair = static_cast<std::size_t>(value) * 2;
        *--out = DIGIT_PAIRS[pair + 1];
        *--out = DIGIT_PAIRS[pair];
    } else {
        *--out = static_cast<char>('0' + value);
    }
    while (end - out < min_digits) *--out = '0';
    return out;
}

}  // namespace

std::string decimal(i128 value) {
    std::string text;
    decimal_into(value, text);
    return text;
}

void decimal_into(i128 value, std::string& out) {
    // The magnitude is unsigned so that the most negative value has one too.
    const u128 magnitude = int128::unsigned_abs(value);
    constexpr std::uint64_t SMALL_SCALE = static_cast<std::uint64_t>(SCALE);
    // Below 2^64 (quantities up to about 10^11) plain 64-bit steps do.
    const bool small = magnitude <= UINT64_MAX;
    const u128 scale = static_cast<u128>(SCALE);
    const std::uint64_t fraction =
        small ? static_cast<std::uint64_t>(magnitude) % SMALL_SCALE : static_cast<std::uint64_t>(magnitude % scale);
    char text[48];
    char* const end = text + sizeof text;
    char* start = end;
    if (fraction != 0) {
        // Trailing zeros are dropped before the digits are written; a
        // non-zero fraction has at most seven of them, 4 + 2 + 1.
        std::uint64_t kept = fraction;
        int digits = static_cast<int>(detail::MAX_FRACTION_DIGITS);
        if (kept % 10000 == 0) {
            kept /= 10000;
            digits -= 4;
        }
        if (kept % 100 == 0) {
            kept /= 100;
            digits -= 2;
        }
        if (kept % 10 == 0) {
            kept /= 10;
            digits -= 1;
        }
        start = write_digits(kept, end, digits);
        *--start = '.';
    }
    if (small) {
        start = write_digits(static_cast<std::uint64_t>(magnitude) / SMALL_SCALE, start, 1);
    } else {
        const std::string whole = int128::to_string(magnitude / scale);
        start -= whole.size();
        std::copy(whole.begin(), whole.end(), start);
    }
    if (value < 0) *--start = '-';
    out.assign(start, end);
}

std::ostream& operator<<(std::ostream& out, const DecimalText& number) { return out << number.text(); }

i128 mul_div_round(i128 a, i128 b, i128 d) {
    if (a == 0 || b == 0) return 0;
    const bool negative = (a < 0) != (b < 0);
    const i128 saturated = negative ? -SATURATED : SATURATED;
    // Two 128-bit magnitudes need at most 256 bits: the product cannot fail.
    const auto product = wide_mul(Wide320::from_u128(int128::unsigned_abs(a)), int128::unsigned_abs(b));
    if (!product || d == 0 || d == int128::MIN) return saturated;
    const auto quotient = wide_div_round(*product, d < 0 ? -d : d);
    if (!quotient) return saturated;
    const auto magnitude = wide_to_i128(*quotient);
    if (!magnitude) return saturated;
    return negative ? -*magnitude : *magnitude;
}

namespace detail {

Failure<std::string> range_failure() { return fail(std::string(RANGE_MESSAGE)); }

Failure<std::string> decimal_input_failure() { return fail(std::string(DECIMAL_INPUT_MESSAGE)); }

// d < 2^127, so the remainder shifted left by one still fits in 128 bits.
u128 divide_bitwise(const Wide320& x, u128 d, Wide320& quotient) {
    u128 remainder = 0;
    for (int bit = highest_set_bit(x); bit >= 0; --bit) {
        remainder = (remainder << 1) | u128(bit_at(x, bit));
        if (remainder >= d) {
            remainder -= d;
            quotient.limbs[bit / 64] |= std::uint64_t(1) << (bit % 64);
        }
    }
    return remainder;
}

bool wide_cents_of_large(const Wide320& value_at_1e16, i128& cents) {
    Wide320 rounded;
    return wide_div_round_into(value_at_1e16, static_cast<i128>(CENT_AT_1E16), rounded) &&
           wide_to_i128_into(rounded, cents);
}

}  // namespace detail

}  // namespace norvex::portfolio
