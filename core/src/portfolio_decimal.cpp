#include "portfolio_decimal.h"

#include <algorithm>

namespace norvex::portfolio {
namespace {

constexpr std::size_t MAX_WHOLE_DIGITS = 16;
constexpr std::size_t MAX_FRACTION_DIGITS = 8;
constexpr i128 SATURATED = int128::MAX;  // the negative bound is -SATURATED, not MIN

bool all_digits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

Failure<std::string> range_failure() { return fail(std::string(RANGE_MESSAGE)); }

bool bit_at(const Wide320& x, int bit) { return (x.limbs[bit / 64] >> (bit % 64)) & 1; }

int highest_set_bit(const Wide320& x) {
    for (int limb = 4; limb >= 0; --limb) {
        if (x.limbs[limb] != 0) return limb * 64 + 63 - __builtin_clzll(x.limbs[limb]);
    }
    return -1;
}

// Adds one; false on a carry out of the top limb.
bool increment(Wide320& x) {
    for (auto& limb : x.limbs) {
        if (++limb != 0) return true;
    }
    return false;
}

// Quotient and remainder of x / d for a divisor below 2^64: one limb at a
// time, the remainder always below d.
u128 divide_by_small(const Wide320& x, std::uint64_t d, Wide320& quotient) {
    u128 remainder = 0;
    for (int limb = 4; limb >= 0; --limb) {
        const u128 current = (remainder << 64) | x.limbs[limb];
        quotient.limbs[limb] = static_cast<std::uint64_t>(current / d);
        remainder = current % d;
    }
    return remainder;
}

// Long division one bit at a time. d < 2^127, so the remainder shifted left
// by one still fits in 128 bits.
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

}  // namespace

Result<i128, std::string> scaled(std::string_view text) {
    const auto reject = [] { return fail(std::string(DECIMAL_INPUT_MESSAGE)); };
    const auto dot = text.find('.');
    const std::string_view whole = text.substr(0, dot);
    const std::string_view fraction = dot == std::string_view::npos ? "" : text.substr(dot + 1);
    if (whole.empty() || whole.size() > MAX_WHOLE_DIGITS || !all_digits(whole)) return reject();
    if (dot != std::string_view::npos &&
        (fraction.empty() || fraction.size() > MAX_FRACTION_DIGITS || !all_digits(fraction))) {
        return reject();
    }
    std::string padded(fraction);
    padded.resize(MAX_FRACTION_DIGITS, '0');
    // At most 16 whole digits: the result stays below 10^24.
    const auto whole_value = int128::parse(whole);
    const auto fraction_value = int128::parse(padded);
    return *whole_value * SCALE + *fraction_value;
}

std::string decimal(i128 value) {
    // The magnitude is unsigned so that the most negative value has one too.
    const u128 magnitude = int128::unsigned_abs(value);
    std::string out = value < 0 ? "-" : "";
    out += int128::to_string(magnitude / static_cast<u128>(SCALE));
    std::string fraction = int128::to_string(magnitude % static_cast<u128>(SCALE));
    fraction.insert(0, MAX_FRACTION_DIGITS - fraction.size(), '0');
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    if (!fraction.empty()) out += "." + fraction;
    return out;
}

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

Result<Wide320, std::string> wide_mul(const Wide320& x, u128 m) {
    const std::uint64_t factor[2] = {static_cast<std::uint64_t>(m), static_cast<std::uint64_t>(m >> 64)};
    std::uint64_t product[7] = {};
    for (int i = 0; i < 5; ++i) {
        std::uint64_t carry = 0;
        for (int j = 0; j < 2; ++j) {
            // At most (2^64 - 1)^2 + 2 (2^64 - 1) = 2^128 - 1: never overflows.
            const u128 t = u128(x.limbs[i]) * factor[j] + product[i + j] + carry;
            product[i + j] = static_cast<std::uint64_t>(t);
            carry = static_cast<std::uint64_t>(t >> 64);
        }
        product[i + 2] = carry;
    }
    if (product[5] != 0 || product[6] != 0) return range_failure();
    Wide320 out;
    std::copy(product, product + 5, out.limbs.begin());
    return out;
}

Result<Wide320, std::string> wide_add(const Wide320& x, const Wide320& y) {
    Wide320 out;
    bool carry = false;
    for (int i = 0; i < 5; ++i) {
        const u128 sum = u128(x.limbs[i]) + y.limbs[i] + (carry ? 1 : 0);
        out.limbs[i] = static_cast<std::uint64_t>(sum);
        carry = (sum >> 64) != 0;
    }
    if (carry) return range_failure();
    return out;
}

Result<Wide320, std::string> wide_div_round(const Wide320& x, i128 d) {
    if (d <= 0) return range_failure();
    const u128 divisor = static_cast<u128>(d);
    Wide320 quotient;
    const u128 remainder = divisor <= UINT64_MAX ? divide_by_small(x, static_cast<std::uint64_t>(divisor), quotient)
                                                 : divide_bitwise(x, divisor, quotient);
    // Half up: r + floor(d / 2) >= d, written so that nothing can overflow.
    if (remainder >= divisor - divisor / 2 && !increment(quotient)) return range_failure();
    return quotient;
}

Result<i128, std::string> wide_to_i128(const Wide320& x) {
    if (x.limbs[2] != 0 || x.limbs[3] != 0 || x.limbs[4] != 0 || (x.limbs[1] >> 63) != 0) {
        return range_failure();
    }
    return static_cast<i128>((u128(x.limbs[1]) << 64) | x.limbs[0]);
}

Result<i128, std::string> wide_cents(const Wide320& value_at_1e16) {
    constexpr i128 SCALE_SQUARED = SCALE * SCALE;
    auto times_hundred = wide_mul(value_at_1e16, 100);
    if (!times_hundred) return fail(std::move(times_hundred).error());
    auto rounded = wide_div_round(*times_hundred, SCALE_SQUARED);
    if (!rounded) return fail(std::move(rounded).error());
    return wide_to_i128(*rounded);
}

}  // namespace norvex::portfolio
