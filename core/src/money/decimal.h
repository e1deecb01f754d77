#pragma once
// Exact fixed-point numbers of the portfolio: quantities, prices, exchange
// rates and fee rates are signed 128-bit counts of hundred-millionths (10^8).
// Their one text form, the rounded product-quotient that converts between
// scales, and the unsigned 320-bit arithmetic the ledger's cent conversions
// are built on.

#include <algorithm>
#include <array>
#include <compare>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

#include "base/int128.h"
#include "base/result.h"

#if defined(__x86_64__)
// Only the add-with-carry intrinsics: <immintrin.h> would bring every vector
// intrinsic into each file that includes this one (most of them), tens of
// thousands of lines to parse.
#if defined(__GNUC__) && !defined(__clang__)
#include <x86gprintrin.h>
#else
#include <immintrin.h>
#endif
#endif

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
// Inline: the ledger reads every amount of every trade with it.
inline Result<i128, std::string> scaled(std::string_view text);

// The text of a scaled value without trailing fraction zeros: 150000000 is
// "1.5", -5000 is "-0.00005". Reads back through scaled() for every value it
// can produce.
std::string decimal(i128 value);
// The same text written into `out`, reusing its buffer.
void decimal_into(i128 value, std::string& out);

// A scaled value that is shown as its decimal text. It keeps the number and
// writes the text only when asked: the ledger's records hold several each
// and most of them are never shown. Compares with a text as that text.
class DecimalText {
public:
    constexpr DecimalText() = default;
    constexpr explicit DecimalText(i128 value) : value_(value) {}

    constexpr i128 value() const { return value_; }
    std::string text() const { return decimal(value_); }

    friend constexpr bool operator==(const DecimalText&, const DecimalText&) = default;
    friend bool operator==(const DecimalText& number, std::string_view text) { return number.text() == text; }
    friend std::ostream& operator<<(std::ostream& out, const DecimalText& number);

private:
    i128 value_ = 0;
};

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
    // By value: the most significant limb first.
    friend constexpr std::strong_ordering operator<=>(const Wide320& a, const Wide320& b) {
        for (int limb = 4; limb >= 0; --limb) {
            if (a.limbs[limb] != b.limbs[limb]) return a.limbs[limb] <=> b.limbs[limb];
        }
        return std::strong_ordering::equal;
    }
};

// The steps below run in the ledger's inner loop, several times per trade:
// they are defined here and always inlined, so that a step costs a few
// instructions and only a failure leaves the line.
#define NORVEX_WIDE_STEP [[gnu::always_inline]] inline

namespace detail {

// One cent at scale 10^16.
inline constexpr std::uint64_t CENT_AT_1E16 = static_cast<std::uint64_t>(SCALE * SCALE / 100);

[[gnu::cold]] Failure<std::string> range_failure();
[[gnu::cold]] Failure<std::string> decimal_input_failure();

inline constexpr std::size_t MAX_WHOLE_DIGITS = 16;
inline constexpr std::size_t MAX_FRACTION_DIGITS = 8;

// Adds one; false on a carry out of the top limb.
NORVEX_WIDE_STEP bool increment(Wide320& x) {
    for (auto& limb : x.limbs) {
        if (++limb != 0) return true;
    }
    return false;
}

// (high * 2^64 + low) / d for high < d, so that the quotient fits 64 bits.
// One hardware division where there is one: the 128-bit division of the
// compiler's library costs several times more, on every cent conversion.
NORVEX_WIDE_STEP std::uint64_t divide_two_limbs(std::uint64_t high, std::uint64_t low, std::uint64_t d,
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
// time, the remainder always below d. `quotient` may be `x`: each limb is
// read before it is written.
NORVEX_WIDE_STEP u128 divide_by_small(const Wide320& x, std::uint64_t d, Wide320& quotient) {
    std::uint64_t remainder = 0;
    int limb = 4;
    while (limb >= 0 && x.limbs[limb] == 0) quotient.limbs[limb--] = 0;
    for (; limb >= 0; --limb) quotient.limbs[limb] = divide_two_limbs(remainder, x.limbs[limb], d, remainder);
    return remainder;
}

// a + b + carry into `sum`; the carry out. The processor's add-with-carry
// where there is one: a limb then costs one instruction.
NORVEX_WIDE_STEP unsigned char add_with_carry(unsigned char carry, std::uint64_t a, std::uint64_t b,
                                              std::uint64_t& sum) {
#if defined(__x86_64__)
    unsigned long long out;
    carry = _addcarry_u64(carry, a, b, &out);
    sum = out;
    return carry;
#else
    std::uint64_t partial;
    const bool first = __builtin_add_overflow(a, b, &partial);
    const bool second = __builtin_add_overflow(partial, std::uint64_t(carry), &sum);
    return static_cast<unsigned char>(first || second);
#endif
}

// a - b - borrow into `difference`; the borrow out.
NORVEX_WIDE_STEP unsigned char sub_with_borrow(unsigned char borrow, std::uint64_t a, std::uint64_t b,
                                               std::uint64_t& difference) {
#if defined(__x86_64__)
    unsigned long long out;
    borrow = _subborrow_u64(borrow, a, b, &out);
    difference = out;
    return borrow;
#else
    std::uint64_t partial;
    const bool first = __builtin_sub_overflow(a, b, &partial);
    const bool second = __builtin_sub_overflow(partial, std::uint64_t(borrow), &difference);
    return static_cast<unsigned char>(first || second);
#endif
}

// Long division one bit at a time, for divisors of 2^64 and more.
u128 divide_bitwise(const Wide320& x, u128 d, Wide320& quotient);

// wide_cents_into for a value of more than 128 bits.
bool wide_cents_of_large(const Wide320& value_at_1e16, i128& cents);

}  // namespace detail

// Each step comes in two forms. The `_into` form writes its result into
// `out` and answers false where the other fails (`out` is then
// unspecified; every such failure is RANGE_MESSAGE): the ledger's inner
// loop uses it, as building and copying a Result of a Wide320 per step costs
// more than the step itself. The Result form is for everything else.

// x * m; fails when the product needs more than 320 bits. `out` may be `x`.
NORVEX_WIDE_STEP bool wide_mul_into(const Wide320& x, u128 m, Wide320& out) {
    if ((m >> 64) == 0 && (x.limbs[2] | x.limbs[3] | x.limbs[4]) == 0) {
        // The commonest case, two limbs by one (a quantity times a price):
        // three limbs, two multiplications.
        const auto factor = static_cast<std::uint64_t>(m);
        const u128 low = u128(x.limbs[0]) * factor;
        const u128 high = u128(x.limbs[1]) * factor + (low >> 64);
        out.limbs = {static_cast<std::uint64_t>(low), static_cast<std::uint64_t>(high),
                     static_cast<std::uint64_t>(high >> 64), 0, 0};
        return true;
    }
    if ((m >> 64) == 0) {
        // The usual factor, one limb: each limb of x is read before the same
        // limb of out is written, straight into place.
        const auto factor = static_cast<std::uint64_t>(m);
        std::uint64_t carry = 0;
        for (int i = 0; i < 5; ++i) {
            const u128 t = u128(x.limbs[i]) * factor + carry;
            out.limbs[i] = static_cast<std::uint64_t>(t);
            carry = static_cast<std::uint64_t>(t >> 64);
        }
        return carry == 0;
    }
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
    if (product[5] != 0 || product[6] != 0) return false;
    std::copy(product, product + 5, out.limbs.begin());
    return true;
}

// x + y; fails on a carry out of 320 bits. `out` may be `x` or `y`.
NORVEX_WIDE_STEP bool wide_add_into(const Wide320& x, const Wide320& y, Wide320& out) {
    // One add-with-carry per limb: each limb is read before it is written.
    unsigned char carry = 0;
    for (int i = 0; i < 5; ++i) carry = detail::add_with_carry(carry, x.limbs[i], y.limbs[i], out.limbs[i]);
    return carry == 0;
}

// x - y; fails when y is larger (`out` then holds the wrapped difference).
// `out` may be `x` or `y`.
NORVEX_WIDE_STEP bool wide_sub_into(const Wide320& x, const Wide320& y, Wide320& out) {
    unsigned char borrow = 0;
    for (int i = 0; i < 5; ++i) borrow = detail::sub_with_borrow(borrow, x.limbs[i], y.limbs[i], out.limbs[i]);
    return borrow == 0;
}

// x / d rounded half up, for d > 0; fails for any other d or when the
// rounding carries out of 320 bits. `out` may be `x`.
NORVEX_WIDE_STEP bool wide_div_round_into(const Wide320& x, i128 d, Wide320& out) {
    if (d <= 0) return false;
    const u128 divisor = static_cast<u128>(d);
    u128 remainder = 0;
    if (divisor <= UINT64_MAX) {
        remainder = detail::divide_by_small(x, static_cast<std::uint64_t>(divisor), out);
    } else {
        Wide320 quotient;
        remainder = detail::divide_bitwise(x, divisor, quotient);
        out = quotient;
    }
    // Half up: r + floor(d / 2) >= d, written so that nothing can overflow.
    return remainder < divisor - divisor / 2 || detail::increment(out);
}

// x as a signed 128-bit value; fails when it is above 2^127 - 1.
NORVEX_WIDE_STEP bool wide_to_i128_into(const Wide320& x, i128& out) {
    if (x.limbs[2] != 0 || x.limbs[3] != 0 || x.limbs[4] != 0 || (x.limbs[1] >> 63) != 0) return false;
    out = static_cast<i128>((u128(x.limbs[1]) << 64) | x.limbs[0]);
    return true;
}

// Cents of a value at scale 10^16 (such as units x unit price), rounded half
// up to the cent.
NORVEX_WIDE_STEP bool wide_cents_into(const Wide320& value_at_1e16, i128& out) {
    // (x * 100) / 10^16 rounded is x / 10^14 rounded: the same quotient and
    // the same range failure, without the multiplication.
    constexpr std::uint64_t CENT_AT_1E16 = detail::CENT_AT_1E16;
    const auto& limbs = value_at_1e16.limbs;
    if (limbs[2] == 0 && limbs[3] == 0 && limbs[4] == 0) {
        // The common case: two limbs, two hardware divisions.
        std::uint64_t remainder = 0;
        const std::uint64_t high = detail::divide_two_limbs(0, limbs[1], CENT_AT_1E16, remainder);
        const std::uint64_t low = detail::divide_two_limbs(remainder, limbs[0], CENT_AT_1E16, remainder);
        u128 quotient = (u128(high) << 64) | low;
        if (remainder >= CENT_AT_1E16 - CENT_AT_1E16 / 2) ++quotient;  // never wraps: x < 2^128
        if (quotient > static_cast<u128>(int128::MAX)) return false;
        out = static_cast<i128>(quotient);
        return true;
    }
    return detail::wide_cents_of_large(value_at_1e16, out);
}

inline Result<Wide320, std::string> wide_mul(const Wide320& x, u128 m) {
    Wide320 out;
    if (!wide_mul_into(x, m, out)) return detail::range_failure();
    return out;
}

inline Result<Wide320, std::string> wide_add(const Wide320& x, const Wide320& y) {
    Wide320 out;
    if (!wide_add_into(x, y, out)) return detail::range_failure();
    return out;
}

inline Result<Wide320, std::string> wide_sub(const Wide320& x, const Wide320& y) {
    Wide320 out;
    if (!wide_sub_into(x, y, out)) return detail::range_failure();
    return out;
}

// x / d truncated, with the remainder, for d > 0.
struct WideDivision {
    Wide320 quotient;
    u128 remainder = 0;
};
inline Result<WideDivision, std::string> wide_divmod(const Wide320& x, i128 d) {
    if (d <= 0) return detail::range_failure();
    const u128 divisor = static_cast<u128>(d);
    WideDivision division;
    division.remainder = divisor <= UINT64_MAX
                             ? detail::divide_by_small(x, static_cast<std::uint64_t>(divisor), division.quotient)
                             : detail::divide_bitwise(x, divisor, division.quotient);
    return division;
}

inline Result<Wide320, std::string> wide_div_round(const Wide320& x, i128 d) {
    Wide320 out;
    if (!wide_div_round_into(x, d, out)) return detail::range_failure();
    return out;
}

inline Result<i128, std::string> wide_to_i128(const Wide320& x) {
    i128 out = 0;
    if (!wide_to_i128_into(x, out)) return detail::range_failure();
    return out;
}

inline Result<i128, std::string> wide_cents(const Wide320& value_at_1e16) {
    i128 out = 0;
    if (!wide_cents_into(value_at_1e16, out)) return detail::range_failure();
    return out;
}

NORVEX_WIDE_STEP Result<i128, std::string> scaled(std::string_view text) {
    // One pass: 1-16 whole digits, then optionally "." and 1-8 digits. Each
    // part fits 64 bits and the result stays below 10^24. A character is a
    // digit when its distance from '0' is at most 9: one comparison.
    const char* const chars = text.data();
    const std::size_t size = text.size();
    const auto digit_at = [chars](std::size_t i) {
        return static_cast<unsigned>(static_cast<unsigned char>(chars[i])) - unsigned('0');
    };
    std::size_t i = 0;
    std::uint64_t whole = 0;
    for (; i < size && digit_at(i) <= 9; ++i) whole = whole * 10 + digit_at(i);
    if (i == 0 || i > detail::MAX_WHOLE_DIGITS) return detail::decimal_input_failure();
    std::uint64_t fraction = 0;
    std::size_t fraction_digits = 0;
    if (i < size) {
        if (chars[i++] != '.') return detail::decimal_input_failure();
        const std::size_t start = i;
        for (; i < size && i - start <= detail::MAX_FRACTION_DIGITS && digit_at(i) <= 9; ++i) {
            fraction = fraction * 10 + digit_at(i);
        }
        fraction_digits = i - start;
        if (fraction_digits == 0 || fraction_digits > detail::MAX_FRACTION_DIGITS || i != size) {
            return detail::decimal_input_failure();
        }
    }
    static constexpr std::uint64_t PADDING[detail::MAX_FRACTION_DIGITS + 1] = {
        100'000'000, 10'000'000, 1'000'000, 100'000, 10'000, 1'000, 100, 10, 1};
    return static_cast<i128>(whole) * SCALE + static_cast<i128>(fraction * PADDING[fraction_digits]);
}

#undef NORVEX_WIDE_STEP

}  // namespace norvex::portfolio
