/*
 * Checks 128-bit integer arithmetic and its decimal text at the ends of the range, where a result
 * that does not fit must come back empty instead of wrapping round.
 */
#include "base/int128.h"

#include <gtest/gtest.h>

namespace norvex::int128 {
namespace {

TEST(Int128, CheckedArithmeticReportsOverflow) {
    EXPECT_EQ(checked_add(MAX, 0), MAX);
    EXPECT_FALSE(checked_add(MAX, 1));
    EXPECT_FALSE(checked_sub(MIN, 1));
    EXPECT_EQ(checked_sub(MIN + 1, 1), MIN);
    // MAX is 2^127 - 1, so MAX / 2 + 1 is 2^126, and doubling it gives 2^127, one more than fits.
    EXPECT_FALSE(checked_mul(MAX / 2 + 1, 2));
    EXPECT_EQ(checked_mul(-(MAX / 2), 2), -(MAX / 2) * 2);
    // The negative side reaches one further than the positive, so MIN has no counterpart.
    EXPECT_FALSE(checked_neg(MIN));
    EXPECT_EQ(checked_neg(MAX), -MAX);
}

TEST(Int128, DecimalTextBothWays) {
    struct Case {
        const char* text;
        std::optional<i128> value;
    };
    const Case cases[] = {
        {"0", 0},
        {"-0", 0},
        {"170141183460469231731687303715884105727", MAX},
        {"-170141183460469231731687303715884105728", MIN},
        {"170141183460469231731687303715884105728", std::nullopt},
        {"-170141183460469231731687303715884105729", std::nullopt},
        {"1234567890123456789012345678901234567890", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"+1", std::nullopt},
        {"1 ", std::nullopt},
        {"12a", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse(c.text), c.value) << c.text;
    }
    EXPECT_EQ(to_string(MIN), "-170141183460469231731687303715884105728");
    EXPECT_EQ(to_string(MAX), "170141183460469231731687303715884105727");
    EXPECT_EQ(to_string(i128(-42)), "-42");
    EXPECT_EQ(to_string(~u128(0)), "340282366920938463463374607431768211455");
    // One more than the largest unsigned value, printed just above.
    EXPECT_EQ(parse_unsigned("340282366920938463463374607431768211456"), std::nullopt);
}

}  // namespace
}  // namespace norvex::int128
