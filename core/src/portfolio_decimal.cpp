#include "portfolio_decimal.h"

#include <algorithm>

namespace norvex::portfolio {
namespace {

constexpr std::size_t MAX_WHOLE_DIGITS = 16;
constexpr std::size_t MAX_FRACTION_DIGITS = 8;
constexpr i128 SATURATED = int128::MAX;  // the negative bound is -SATURATED, not MIN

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
    // One pass: 1-16 whole digits, then optionally "." and 1-8 digits. Each
    // part fits 64 bits and the result stays below 10^24.
    std::size_t i = 0;
    std::uint64_t whole = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') whole = whole * 10 + static_cast<std::uint64_t>(text[i++] - '0');
    const std::size_t whole_digits = i;
    if (whole_digits == 0 || whole_digits > MAX_WHOLE_DIGITS) return fail(std::string(DECIMAL_INPUT_MESSAGE));
    std::uint64_t fraction = 0;
    std::size_t fraction_digits = 0;
    if (i < text.size()) {
        if (text[i++] != '.') return fail(std::string(DECIMAL_INPUT_MESSAGE));
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && fraction_digits < MAX_FRACTION_DIGITS + 1) {
            fraction = fraction * 10 + static_cast<std::uint64_t>(text[i++] - '0');
            ++fraction_digits;
        }
        if (fraction_digits == 0 || fraction_digits > MAX_FRACTION_DIGITS || i != text.size()) {
            return fail(std::string(DECIMAL_INPUT_MESSAGE));
        }
    }
    for (std::size_t pad = fraction_digits; pad < MAX_FRACTION_DIGITS; ++pad) fraction *= 10;
    return static_cast<i128>(whole) * SCALE + static_cast<i128>(fraction);
}

namespace {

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
    // The magnitude is unsigned so that the most negative value has one too.
    const u128 magnitude = int128::unsigned_abs(value);
    constexpr std::uint64_t SMALL_SCALE = static_cast<std::uint64_t>(SCALE);
    // Below 2^64 (quantities up to about 10^11) plain 64-bit steps do.
    const bool small = magnitude <= UINT64_MAX;
    const u128 scale = static_cast<u128>(SCALE);
    const std::uint64_t fraction = small ? static_cast<std::uint64_t>(magnitude) % SMALL_SCALE
                                         : static_cast<std::uint64_t>(magnitude % scale);
    char text[48];
    char* const end = text + sizeof text;
    char* start = end;
    if (fraction != 0) {
        char* fraction_end = end;
        start = write_digits(fraction, end, static_cast<int>(MAX_FRACTION_DIGITS));
        while (fraction_end[-1] == '0') --fraction_end;
        // Move the kept digits to the end so the text stays contiguous.
        const std::ptrdiff_t dropped = end - fraction_end;
        if (dropped > 0) start = std::copy_backward(start, fraction_end, end);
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
    constexpr std::uint64_t CENT_AT_1E16 = static_cast<std::uint64_t>(SCALE * SCALE / 100);
    const auto& limbs = value_at_1e16.limbs;
    if (limbs[2] == 0 && limbs[3] == 0 && limbs[4] == 0) {
        // The common case: two limbs, two hardware divisions.
        std::uint64_t remainder = 0;
        const std::uint64_t high = divide_two_limbs(0, limbs[1], CENT_AT_1E16, remainder);
        const std::uint64_t low = divide_two_limbs(remainder, limbs[0], CENT_AT_1E16, remainder);
        u128 quotient = (u128(high) << 64) | low;
        if (remainder >= CENT_AT_1E16 - CENT_AT_1E16 / 2) ++quotient;  // never wraps: x < 2^128
        if (quotient > static_cast<u128>(int128::MAX)) return range_failure();
        return static_cast<i128>(quotient);
    }
    auto rounded = wide_div_round(value_at_1e16, static_cast<i128>(CENT_AT_1E16));
    if (!rounded) return fail(std::move(rounded).error());
    return wide_to_i128(*rounded);
}

}  // namespace norvex::portfolio
