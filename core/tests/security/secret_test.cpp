/*
 * Checks that the two secret buffers, one for text and one for bytes, leave no old content behind
 * when they shrink, are cleared or grow again. The tests look at the raw memory past the current
 * size, which works only because shrinking and clearing keep the buffer in place. Copies must own
 * their memory, while a move hands the buffer over.
 */
#include "security/secret.h"

#include <gtest/gtest.h>

#include <string_view>
#include <utility>

namespace norvex {
namespace {

bool all_zero(const char* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] != 0) return false;
    }
    return true;
}

TEST(SecretString, GrowsKeepsContentAndStaysTerminated) {
    SecretString text;
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(text.c_str()[0], '\0');
    std::string expected;
    for (int i = 0; i < 100; ++i) {
        text.push_back(static_cast<char>('a' + i % 26));
        expected.push_back(static_cast<char>('a' + i % 26));
        ASSERT_EQ(text.view(), expected);
        ASSERT_EQ(text.c_str()[text.size()], '\0');
    }
}

TEST(SecretString, ClearWipesTheWholeBufferSpareCapacityIncluded) {
    SecretString text(std::string_view("correct horse battery staple"));
    text.resize(7);  // the cut-off part must be wiped at once
    // Seven characters, "correct", remain of 28. The range runs from index 7 through the
    // terminator's place at index capacity(), hence the added 1.
    EXPECT_TRUE(all_zero(text.data() + 7, text.capacity() + 1 - 7));
    const char* buffer = text.data();
    std::size_t capacity = text.capacity();
    text.clear();
    EXPECT_TRUE(text.empty());
    // clear keeps the buffer for reuse, so it can be inspected.
    ASSERT_EQ(text.data(), buffer);
    EXPECT_TRUE(all_zero(buffer, capacity + 1));
}

TEST(SecretString, CopiesAreIndependentAndMovesLeaveTheSourceEmpty) {
    SecretString original(std::string_view("token-123"));
    SecretString copy = original;
    copy[0] = 'T';
    EXPECT_EQ(original.view(), "token-123");
    EXPECT_EQ(copy.view(), "Token-123");

    const char* buffer = original.data();
    SecretString moved = std::move(original);
    EXPECT_EQ(moved.data(), buffer);  // no second copy was made
    EXPECT_TRUE(original.empty());  // NOLINT(bugprone-use-after-move): a moved-from secret is empty
    copy = moved;
    EXPECT_EQ(copy, moved);
    moved = SecretString(std::string_view("x"));
    EXPECT_EQ(moved.view(), "x");
}

TEST(Secret, ResizeFillsWithZeros) {
    Secret bytes;
    bytes.resize(32);
    ASSERT_EQ(bytes.size(), 32u);
    for (std::uint8_t byte : bytes.span()) EXPECT_EQ(byte, 0);
    bytes[3] = 7;
    bytes.resize(2);
    // Index 3 held 7 before the cut to two bytes; growing back to five must show 0 there.
    bytes.resize(5);
    EXPECT_EQ(bytes[3], 0);
}

}  // namespace
}  // namespace norvex
