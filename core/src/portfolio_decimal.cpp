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

// (high * 2^64 + low) / d for high < d, so that the quotient fits 64 bits.
// One hardware division where there is one: the 128-bit division of the
// compiler's library costs several times more, on every cent conversion.
inline std::uint64_t divide_two_limbs(std::uint64_t high, std::uint64_t low, std::uint64_t d,
                                      std::uint64_t& remainder) {
    if (high == 0) {
        remainder = low % d;
        return low / d;
    }
#if defined(__x86_64__)
    std::uint64_t quotient;
    asm("divq %4" : "=a"(quotient), "=d"(remainder) : "a"(low), "d"(high), "rm"(d));
    return quotient;
#else
    const u128 dividend = (u128(high) << 64) | low;
    remainder = static_cast<std::uint64_t>(dividend % d);
    return static_cast<std::uint64_t>(dividend / d);
#endif
}

// Quotient and remainder of x / d for a divisor below 2^64: one limb at a
// time, the remainder always below d.
u128 divide_by_small(const Wide320& x, std::uint64_t d, Wide320& quotient) {
    std::uint64_t remainder = 0;
    int limb = 4;
    while (limb >= 0 && x.limbs[limb] == 0) quotient.limbs[limb--] = 0;
    for (; limb >= 0; --limb) quotient.limbs[limb] = divide_two_limbs(remainder, x.limbs[limb], d, remainder);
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
    // At most 16 whole and 8 fraction digits: each part fits 64 bits and the
    // result stays below 10^24.
    std::uint64_t whole_value = 0;
    for (char c : whole) whole_value = whole_value * 10 + static_cast<std::uint64_t>(c - '0');
    std::uint64_t fraction_value = 0;
    for (std::size_t i = 0; i < MAX_FRACTION_DIGITS; ++i) {
        fraction_value = fraction_value * 10 + (i < fraction.size() ? static_cast<std::uint64_t>(fraction[i] - '0') : 0);
    }
    return static_cast<i128>(whole_value) * SCALE + static_cast<i128>(fraction_value);
}

std::string decimal(i128 value) {
    // The magnitude is unsigned so that the most negative value has one too.
    const u128 magnitude = int128::unsigned_abs(value);
    const u128 scale = static_cast<u128>(SCALE);
    constexpr std::uint64_t SMALL_SCALE = static_cast<std::uint64_t>(SCALE);
    // Below 2^64 (quantities up to about 10^11) plain 64-bit steps do.
    const bool small = magnitude <= UINT64_MAX;
    auto fraction = small ? static_cast<std::uint64_t>(magnitude) % SMALL_SCALE
                          : static_cast<std::uint64_t>(magnitude % scale);
    char text[48];
    char* end = text + sizeof text;
    char* start = end;
    if (fraction != 0) {
        int digits = static_cast<int>(MAX_FRACTION_DIGITS);
        while (fraction % 10 == 0) {
            fraction /= 10;
            --digits;
        }
        for (; digits > 0; --digits) {
            *--start = static_cast<char>('0' + fraction % 10);
            fraction /= 10;
        }
        *--start = '.';
    }
    if (small) {
        std::uint64_t whole = static_cast<std::uint64_t>(magnitude) / SMALL_SCALE;
        do {
            *--start = static_cast<char>('0' + whole % 10);
            whole /= 10;
        } while (whole != 0);
    } else {
        const std::string whole = int128::to_string(magnitude / scale);
        start -= whole.size();
        std::copy(whole.begin(), whole.end(), start);
    }
    if (value < 0) *--start = '-';
    return std::string(start, end);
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
    const int factor_limbs = factor[1] != 0 ? 2 : 1;
    int x_limbs = 5;
    while (x_limbs > 0 && x.limbs[x_limbs - 1] == 0) --x_limbs;
    std::uint64_t product[7] = {};
    for (int i = 0; i < x_limbs; ++i) {
        std::uint64_t carry = 0;
        for (int j = 0; j < factor_limbs; ++j) {
            // At most (2^64 - 1)^2 + 2 (2^64 - 1) = 2^128 - 1: never overflows.
            const u128 t = u128(x.limbs[i]) * factor[j] + product[i + j] + carry;
            product[i + j] = static_cast<std::uint64_t>(t);
            carry = static_cast<std::uint64_t>(t >> 64);
        }
        product[i + factor_limbs] = carry;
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

Result<Wide320, std::string> wide_sub(const Wide320& x, const Wide320& y) {
    if (x < y) return range_failure();
    Wide320 out;
    bool borrow = false;
    for (int i = 0; i < 5; ++i) {
        const std::uint64_t subtrahend = y.limbs[i] + (borrow ? 1 : 0);
        const bool wraps = borrow && subtrahend == 0;  // y limb was 2^64 - 1
        borrow = wraps || x.limbs[i] < subtrahend;
        out.limbs[i] = x.limbs[i] - subtrahend;
    }
    return out;
}

Result<WideDivision, std::string> wide_divmod(const Wide320& x, i128 d) {
    if (d <= 0) return range_failure();
    const u128 divisor = static_cast<u128>(d);
    WideDivision division;
    division.remainder = divisor <= UINT64_MAX
                             ? divide_by_small(x, static_cast<std::uint64_t>(divisor), division.quotient)
                             : divide_bitwise(x, divisor, division.quotient);
    return division;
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
    // (x * 100) / 10^16 rounded is x / 10^14 rounded: the same quotient and
    // the same range failure, without the multiplication.
    constexpr i128 CENT_AT_1E16 = SCALE * SCALE / 100;
    auto rounded = wide_div_round(value_at_1e16, CENT_AT_1E16);
    if (!rounded) return fail(std::move(rounded).error());
    return wide_to_i128(*rounded);
}

}  // namespace norvex::portfolio
