#include "base/secret.h"

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
    EXPECT_TRUE(all_zero(text.data() + 7, text.capacity() + 1 - 7));
    const char* buffer = text.data();
    std::size_t capacity = text.capacity();
    text.clear();
    EXPECT_TRUE(text.empty());
    // clear keeps the buffer for reuse, so it can be inspected.
    ASSERT_EQ(text.data(), buffer);
    EXPECT_TRUE(all_zero(buffer, capacity + 1));
}

// How many of the memory pages wholly inside [data, data + size) are resident.
std::size_t resident_pages(const char* data, std::size_t size) {
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(page - 1);
    if (end <= begin) return 0;
    std::vector<unsigned char> pages((end - begin) / page);
    if (mincore(reinterpret_cast<void*>(begin), end - begin, pages.data()) != 0) return pages.size();
    std::size_t resident = 0;
    for (unsigned char flags : pages) resident += flags & 1;
    return resident;
}

TEST(SecretString, AFrontGivenBackIsWipedAndLeavesMemoryWhileTheRestStays) {
    constexpr std::size_t SIZE = 3u << 20;
    std::string content(SIZE, 'x');
    for (std::size_t i = 0; i < SIZE; i += 4096) content[i] = static_cast<char>('a' + i / 4096 % 26);
    SecretString text(content);
    const std::size_t front = (2u << 20) + 123;  // not on a page boundary
    text.give_back_front(front);
    // Looked at before anything reads them: a read maps the zero page, which
    // counts as resident.
    EXPECT_EQ(resident_pages(text.data(), front - 4096), 0u) << "the pages read are handed back";
    EXPECT_EQ(text.size(), SIZE);
    EXPECT_TRUE(all_zero(text.data(), front));
    EXPECT_EQ(text.view().substr(front), std::string_view(content).substr(front));
    // A shorter front changes nothing; a longer one goes on from there.
    text.give_back_front(10);
    EXPECT_EQ(text.view().substr(front), std::string_view(content).substr(front));
    text.give_back_front(SIZE + 1);
    EXPECT_TRUE(all_zero(text.data(), SIZE));

    // Moved, grown and cut, a secret with a front given back keeps the rest.
    SecretString other(content);
    other.give_back_front(front);
    SecretString moved(std::move(other));
    moved.append(std::string_view("tail"));
    EXPECT_TRUE(all_zero(moved.data(), front));
    EXPECT_EQ(moved.view().substr(front), content.substr(front) + "tail");
    moved.resize(front - 1);
    EXPECT_TRUE(all_zero(moved.data(), moved.capacity() + 1));
    moved.clear();
    moved.append(std::string_view("reused"));
    EXPECT_EQ(moved.view(), "reused");
}

// Grown while it holds 2 MiB, as a long answer's buffer grows, a secret
// fills by huge pages and gives its front back by whole ones: the text after
// the front stays, the front reads as zeros, the pages before the last huge
// page's boundary in it are handed back, and the next part given back takes
// the rest of that huge page.
TEST(SecretString, ABufferGrownPastAHugePageGivesItsFrontBackByWholeHugePages) {
    constexpr std::size_t HUGE_PAGE = 2u << 20;
    constexpr std::size_t PIECE = 64u << 10;
    std::string content(9u << 20, 'x');
    for (std::size_t i = 0; i < content.size(); i += 4096) content[i] = static_cast<char>('a' + i / 4096 % 26);
    SecretString text;
    for (std::size_t at = 0; at < content.size(); at += PIECE) text.append(std::string_view(content).substr(at, PIECE));
    ASSERT_EQ(text.view(), content);
    const auto start = reinterpret_cast<std::uintptr_t>(text.data());
    const auto boundary_before = [start](std::size_t offset) {
        return static_cast<std::size_t>(((start + offset) & ~(HUGE_PAGE - 1)) - start);
    };

    const std::size_t front = (5u << 20) + 123;
    text.give_back_front(front);
    const std::size_t boundary = boundary_before(front);
    // Looked at before anything reads them: a read maps the zero page.
    EXPECT_EQ(resident_pages(text.data(), boundary), 0u);
    // The huge page the front ends in is kept whole, not split.
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    EXPECT_EQ(resident_pages(text.data() + boundary, front - boundary), (front - boundary) / page);
    EXPECT_TRUE(all_zero(text.data(), front));
    EXPECT_EQ(text.view().substr(front), std::string_view(content).substr(front));

    const std::size_t next = front + HUGE_PAGE;
    text.give_back_front(next);
    const std::size_t next_boundary = boundary_before(next);
    ASSERT_GT(next_boundary, front);
    EXPECT_EQ(resident_pages(text.data() + boundary, next_boundary - boundary), 0u);
    EXPECT_TRUE(all_zero(text.data(), next));
    EXPECT_EQ(text.view().substr(next), std::string_view(content).substr(next));
}

// Room reserved for an answer that may come takes memory only as it fills,
// and grows without losing what it holds.
TEST(SecretString, ReservedRoomTakesMemoryOnlyAsItIsWritten) {
    constexpr std::size_t RESERVED = 64u << 20;
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    SecretString text;
    text.reserve(RESERVED);
    const std::string written(1u << 20, 'k');
    text.append(written);
    EXPECT_LE(resident_pages(text.data(), RESERVED), written.size() / page + 2);
    text.reserve(2 * RESERVED);
    EXPECT_LE(resident_pages(text.data(), 2 * RESERVED), written.size() / page + 2);
    EXPECT_EQ(text.view(), written);
    EXPECT_EQ(text.c_str()[text.size()], '\0');
    text.append(std::string_view("end"));
    EXPECT_EQ(text.view().substr(written.size()), "end");
    text.clear();
    EXPECT_TRUE(all_zero(text.data(), written.size() + 3));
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
    bytes.resize(5);
    EXPECT_EQ(bytes[3], 0);
}

}  // namespace
}  // namespace norvex
