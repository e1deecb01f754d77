/*
 * Pins the fixed-point arithmetic behind money values: decimal text becomes an i128 in units of
 * 10^-8 and turns back into text, and products too large for i128 pass through an unsigned 320-bit
 * type of five 64-bit limbs. Small tables fix grammar, rounding and range limits by hand. Two
 * loops compare random values against a round trip or native 128-bit division, with constant seeds
 * so that a failure can be repeated.
 */
#include "money/decimal.h"

#include <random>

#include <gtest/gtest.h>

namespace norvex::portfolio {
namespace {

// 10^16 whole units times the 10^8 scale, so one less than this is the largest value scaled
// accepts: sixteen whole digits and eight decimals. It is a product because a plain integer
// literal of that size does not fit 64 bits.
constexpr i128 TEN_POW_24 = i128(1'000'000'000'000) * 1'000'000'000'000;
constexpr i128 MAX = int128::MAX;
constexpr i128 MIN = int128::MIN;

// Folds success and failure into one string, so a single comparison covers both and an unexpected
// error shows its message in the test output.
std::string text_of(const Result<i128, std::string>& result) {
    return result ? int128::to_string(*result) : "error: " + result.error();
}

TEST(PortfolioScaled, AcceptedGrammar) {
    struct Case {
        const char* text;
        i128 value;
    };
    // The fraction is padded to eight digits before it counts: "1.5" gives 1 * 10^8 + 50,000,000.
    // Leading zeros are accepted, and sixteen whole digits is the longest form listed.
    const Case cases[] = {
        {"0", 0},
        {"0.0", 0},
        {"1", 100'000'000},
        {"1.5", 150'000'000},
        {"1.12345678", 112'345'678},
        {"0.00000001", 1},
        {"007.50", 750'000'000},
        {"9999999999999999.99999999", TEN_POW_24 - 1},
        {"0000000000000000.00000000", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(text_of(scaled(c.text)), int128::to_string(c.value)) << c.text;
}

TEST(PortfolioScaled, EveryRejectionHasTheOneMessage) {
    // Signs, spaces, separators, exponents and a bare point on either side are refused, as are
    // nine decimals and seventeen whole digits. The last entry is a full-width digit one in UTF-8,
    // so only ASCII digits count.
    for (const char* text : {"", " 1", "1 ", "+1", "-1", "1,5", "1,000", "5.", ".5", "1.2.3", "1e3", "1.123456789",
                             "12345678901234567", "12345678901234567.5", "0x10", "1.-5", "\xEF\xBC\x91"}) {
        const auto result = scaled(text);
        // Stops the test if the text was accepted, because the next line reads the error.
        ASSERT_FALSE(result) << text;
        EXPECT_EQ(result.error(), "Enter a decimal number with up to 8 decimal places.") << text;
    }
}

TEST(PortfolioDecimal, TextOfScaledValues) {
    struct Case {
        i128 value;
        const char* text;
    };
    // Trailing zeros of the fraction are dropped, and the point goes with them when nothing is
    // left: 150,000,000 prints as "1.5" and 100,000,000 as "1". MIN needs its own row because its
    // magnitude, 2^127, has no positive i128 counterpart.
    const Case cases[] = {
        {0, "0"},
        {100'000'000, "1"},
        {150'000'000, "1.5"},
        {123'456'789, "1.23456789"},
        {-5'000, "-0.00005"},
        {1, "0.00000001"},
        {-150'000'000, "-1.5"},
        {1'000'000'000'000, "10000"},
        {TEN_POW_24 - 1, "9999999999999999.99999999"},
        {MAX, "1701411834604692317316873037158.84105727"},
        {MIN, "-1701411834604692317316873037158.84105728"},
    };
    for (const auto& c : cases) EXPECT_EQ(decimal(c.value), c.text) << int128::to_string(c.value);
}

TEST(PortfolioDecimal, ReadsBackEveryValueScaledCanProduce) {
    std::mt19937_64 random(20240305);
    std::uniform_int_distribution<std::uint64_t> limb;
    const u128 bound = static_cast<u128>(TEN_POW_24);
    for (int i = 0; i < 20000; ++i) {
        // Mix magnitudes so short texts and trailing-zero fractions appear too.
        u128 v = ((u128(limb(random)) << 64) | limb(random)) % bound;
        // Divides by 10^0 up to 10^23 in turn. With i % 24 = 3 the divisor is 1000, which leaves
        // at most 21 digits.
        v /= static_cast<u128>(int128::parse("1" + std::string(i % 24, '0')).value());
        const i128 value = static_cast<i128>(v);
        const auto back = scaled(decimal(value));
        ASSERT_TRUE(back) << decimal(value);
        ASSERT_EQ(*back, value) << decimal(value);
    }
}

TEST(PortfolioMulDivRound, RoundsHalfAwayFromZeroAndSaturates) {
    struct Case {
        i128 a, b, d, result;
    };
    // Halves move away from zero, so 7 / 2 gives 4 and -7 / 2 gives -4, while 5 / 4 stays at 1.
    // Rows with 0 or MIN as divisor expect 0 for a zero product and otherwise a bound of 2^127 - 1
    // with the product's sign. MAX * 3 / 6 shows that the product may pass 128 bits as long as the
    // quotient fits; MAX is odd, so the half adds one.
    const Case cases[] = {
        {1, 1, 2, 1},
        {-1, 1, 2, -1},
        {3, 1, 2, 2},
        {5, 1, 4, 1},
        {7, 1, 2, 4},
        {-7, 1, 2, -4},
        {7, -1, 2, -4},
        {-7, -1, 2, 4},
        {5, 5, -2, 13},  // the divisor's sign is not applied
        {0, 5, 0, 0},
        {5, 0, MIN, 0},
        {5, 5, 0, MAX},
        {-5, 5, 0, -MAX},
        {-5, -5, 0, MAX},
        {5, 5, MIN, MAX},
        {MAX, 2, 1, MAX},  // past 2^127 - 1 with divisor 1: saturates
        {MAX, -2, 1, -MAX},
        {MIN, 1, 1, -MAX},  // |MIN| does not fit: the negative bound is -(2^127 - 1)
        {MIN, -1, 1, MAX},
        {MIN, MIN, MIN, MAX},
        {MAX, MAX, MAX, MAX},
        {MAX, MAX - 1, MAX, MAX - 1},
        {MIN, MAX, MAX, -MAX},
        {MAX, 3, 6, MAX / 2 + 1},
        {123'456'789, 150'000'000, 100'000'000, 185'185'184},  // 185185183.5 rounds up
    };
    for (const auto& c : cases) {
        EXPECT_EQ(int128::to_string(mul_div_round(c.a, c.b, c.d)), int128::to_string(c.result))
            << int128::to_string(c.a) << " * " << int128::to_string(c.b) << " / " << int128::to_string(c.d);
    }
}

Wide320 wide(u128 value) { return Wide320::from_u128(value); }

TEST(PortfolioWide, DivisionMatchesNativeWhereItFits) {
    std::mt19937_64 random(7);
    std::uniform_int_distribution<std::uint64_t> limb;
    // Returns a random value of at most the given number of bits. Width 128 is handled apart
    // because shifting a 128-bit integer by 128 is undefined.
    const auto draw = [&](int bits) {
        const u128 v = (u128(limb(random)) << 64) | limb(random);
        return bits >= 128 ? v : v & ((u128(1) << bits) - 1);
    };
    for (int i = 0; i < 20000; ++i) {
        const u128 x = draw(1 + i % 128);
        // The width of x changes on each pass and the divisor's width every 128 passes, so 20,000
        // passes reach every pairing. The divisor stops at 127 bits to stay non-negative as an
        // i128.
        i128 d = static_cast<i128>(draw(1 + (i / 128) % 127));
        if (d == 0) d = 1;
        const u128 ud = static_cast<u128>(d);
        // Adds one when the remainder reaches half the divisor, rounded up. For a divisor of 5 the
        // threshold is 3, for 4 it is 2, and for 1 it is 1, which a remainder of 0 cannot reach.
        const u128 expected = x / ud + (x % ud >= ud - ud / 2 ? 1 : 0);
        const auto got = wide_div_round(wide(x), d);
        ASSERT_TRUE(got);
        ASSERT_EQ(*got, wide(expected)) << int128::to_string(x) << " / " << int128::to_string(d);

        // Beyond 128 bits: dividing a wide product by one factor gives the other back.
        const auto product = wide_mul(wide(x), ud);
        ASSERT_TRUE(product);
        ASSERT_EQ(*wide_div_round(*product, d), wide(x));
    }
}

TEST(PortfolioWide, DivisionRoundingAndFailures) {
    EXPECT_EQ(*wide_div_round(wide(5), 2), wide(3));  // half up
    EXPECT_EQ(*wide_div_round(wide(7), 3), wide(2));  // 2.33
    EXPECT_EQ(*wide_div_round(wide(8), 3), wide(3));  // 2.67
    EXPECT_EQ(*wide_div_round(wide(0), MAX), wide(0));
    // The divisor has to be positive. Zero and negative values come back as the range error
    // instead of a quotient.
    for (i128 d : {i128(0), i128(-1), MIN}) {
        const auto result = wide_div_round(wide(5), d);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), "Amount exceeds the supported range.");
    }
    Wide320 top;
    top.limbs.fill(~std::uint64_t(0));
    // The largest 320-bit value over 1 leaves no remainder, so rounding must add nothing; one more
    // would not fit.
    EXPECT_EQ(*wide_div_round(top, 1), top);
    // (2^320 - 1) / 2 = 2^319 - 0.5 rounds up to 2^319.
    EXPECT_EQ(*wide_div_round(top, 2), (Wide320{{0, 0, 0, 0, std::uint64_t(1) << 63}}));
}

TEST(PortfolioWide, MultiplyAddAndNarrow) {
    const u128 all_ones = ~u128(0);
    // (2^128 - 1)^2 = 2^256 - 2^129 + 1
    const auto square = wide_mul(wide(all_ones), all_ones);
    ASSERT_TRUE(square);
    // Limbs run from least to most significant. The low two hold 1 and the next two hold 2^128 -
    // 2, since 2^256 - 2^129 is 2^128 * (2^128 - 2).
    EXPECT_EQ(square->limbs, (std::array<std::uint64_t, 5>{1, 0, ~std::uint64_t(0) - 1, ~std::uint64_t(0), 0}));
    // Times 100 still fits in 320 bits; times 2^64 again does not.
    EXPECT_TRUE(wide_mul(*square, 100));
    const auto shifted = wide_mul(*square, u128(1) << 64);
    ASSERT_TRUE(shifted);
    EXPECT_FALSE(wide_mul(*shifted, u128(1) << 64));
    EXPECT_EQ(wide_mul(*shifted, u128(1) << 64).error(), "Amount exceeds the supported range.");
    // Failure depends on the result, not on the size of the operands, so a nearly full value times
    // 0 is still 0.
    EXPECT_EQ(*wide_mul(*shifted, 0), wide(0));
    // Two limbs by one: (2^128 - 1)(2^64 - 1) = 2^192 - 2^128 - 2^64 + 1.
    const std::uint64_t ones = ~std::uint64_t(0);
    EXPECT_EQ(wide_mul(wide(all_ones), ones)->limbs, (std::array<std::uint64_t, 5>{1, ones, ones - 1, 0, 0}));

    Wide320 top;
    top.limbs.fill(~std::uint64_t(0));
    EXPECT_FALSE(wide_add(top, wide(1)));
    // The carry has to travel through two full limbs into the third.
    EXPECT_EQ(*wide_add(wide(all_ones), wide(1)), (Wide320{{0, 0, 1, 0, 0}}));

    EXPECT_EQ(*wide_to_i128(wide(static_cast<u128>(MAX))), MAX);
    EXPECT_FALSE(wide_to_i128(wide(static_cast<u128>(MAX) + 1)));
    // The low 128 bits are zero here and in the next case, so a conversion that ignored the upper
    // limbs would return 0 instead of failing.
    EXPECT_FALSE(wide_to_i128(Wide320{{0, 0, 1, 0, 0}}));
    EXPECT_FALSE(wide_to_i128(Wide320{{0, 0, 0, 0, 1}}));
}

TEST(PortfolioWide, SubtractCompareAndTruncatedDivision) {
    const Wide320 carry{{0, 0, 1, 0, 0}};  // 2^128
    EXPECT_EQ(*wide_sub(carry, wide(1)), wide(~u128(0)));
    EXPECT_EQ(*wide_sub(wide(5), wide(5)), wide(0));
    // The type is unsigned, so a difference below zero is a failure and does not wrap.
    EXPECT_FALSE(wide_sub(wide(4), wide(5)));
    EXPECT_LT(wide(~u128(0)), carry);
    // Only the top limb is set, so the comparison must start from the most significant end.
    EXPECT_GT(Wide320({{0, 0, 0, 0, 1}}), carry);

    const auto division = wide_divmod(*wide_mul(carry, 7), 7);
    ASSERT_TRUE(division);
    EXPECT_EQ(division->quotient, carry);
    EXPECT_EQ(division->remainder, 0u);
    const auto with_rest = wide_divmod(wide(29), 10);
    ASSERT_TRUE(with_rest);
    EXPECT_EQ(with_rest->quotient, wide(2)) << "truncated, not rounded";
    EXPECT_EQ(with_rest->remainder, 9u);
    // 2^128 - 1 equals 2 * (2^127 - 1) + 1, which gives quotient 2 and remainder 1 with the
    // largest i128 divisor.
    const auto big_divisor = wide_divmod(wide(~u128(0)), MAX);
    ASSERT_TRUE(big_divisor);
    EXPECT_EQ(big_divisor->quotient, wide(2));
    EXPECT_EQ(big_divisor->remainder, 1u);
    EXPECT_FALSE(wide_divmod(wide(1), 0));
}

TEST(PortfolioWide, CentsOfAProductOfScaledValues) {
    // 3 units at 12.345 = 37.035 rounds half up to 3704 cents.
    const auto product = wide_mul(wide(*scaled("3")), static_cast<u128>(*scaled("12.345")));
    ASSERT_TRUE(product);
    EXPECT_EQ(text_of(wide_cents(*product)), "3704");
    // 0.00000001 units at 0.00000001: far below half a cent.
    EXPECT_EQ(text_of(wide_cents(*wide_mul(wide(1), 1))), "0");
    // The largest product of two scaled values, about 10^48 at 10^16, is
    // about 10^34 cents.
    const u128 largest = static_cast<u128>(TEN_POW_24 - 1);
    // Both factors carry a scale of 10^8, so a cent is 10^14 in the product. (10^24 - 1)^2 divided
    // by that is 10^34 - 2 * 10^10 after rounding.
    const auto big = wide_cents(*wide_mul(wide(largest), largest));
    ASSERT_TRUE(big);
    EXPECT_EQ(int128::to_string(*big), "9999999999999999999999980000000000");
    // Past 2^127 - 1 cents the conversion fails with the range message.
    Wide320 huge;
    // This is 2^192, about 6 * 10^57, and still about 6 * 10^43 after the division by 10^14.
    huge.limbs = {0, 0, 0, 1, 0};
    EXPECT_EQ(text_of(wide_cents(huge)), "error: Amount exceeds the supported range.");
}

}  // namespace
}  // namespace norvex::portfolio
