/*
 * Checks that a result holds either a value or an error, including when both have the same type or
 * there is no value at all.
 */
#include "base/result.h"

#include <gtest/gtest.h>

#include <string>

namespace norvex {
namespace {

Result<int, std::string> halve(int n) {
    if (n % 2 != 0) return fail(std::string("odd"));
    return n / 2;
}

TEST(Result, CarriesValueOrError) {
    const auto even = halve(8);
    ASSERT_TRUE(even);
    EXPECT_EQ(*even, 4);
    const auto odd = halve(3);
    ASSERT_FALSE(odd);
    EXPECT_EQ(odd.error(), "odd");
    // The fallback is given because halving 3 failed.
    EXPECT_EQ(odd.value_or(-1), -1);
}

TEST(Result, SameTypeForValueAndError) {
    Result<std::string, std::string> ok = std::string("value");
    // Both types are std::string here, so only fail() marks this text as the error.
    Result<std::string, std::string> bad = fail(std::string("error"));
    EXPECT_TRUE(ok.has_value());
    EXPECT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error(), "error");
}

TEST(Result, VoidResult) {
    Result<void, int> ok;
    Result<void, int> bad = fail(7);
    EXPECT_TRUE(ok);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), 7);
}

}  // namespace
}  // namespace norvex
