/*
 * Exercises two value types against plain standard ones: a string that must behave like the
 * std::string it was made from, and a holder that creates its members on the first edit. The
 * string is taken through copies, moves and assignments for each pair of sample texts, then
 * compared, ordered, joined and hashed. The holder must read as empty before it allocates, and its
 * copies must be independent.
 */
#include "base/compact_string.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/rare_members.h"

namespace norvex {
namespace {

// Lengths around the inline limit, and one far past it.
std::vector<std::string> sample_texts() {
    // The length of 10 is given because a constructor without it would stop at the nul and keep
    // only "nul".
    return {"", "a", std::string(14, 'b'), std::string(15, 'c'), std::string(16, 'd'), std::string(300, 'e'),
            std::string("nul\0inside", 10)};
}

TEST(CompactString, KeepsEveryTextThroughCopiesMovesAndAssignments) {
    for (const std::string& text : sample_texts()) {
        SCOPED_TRACE(text.size());
        const CompactString made(text);
        EXPECT_EQ(made.view(), text);
        EXPECT_EQ(made.size(), text.size());
        EXPECT_EQ(made.empty(), text.empty());
        EXPECT_EQ(std::string(made), text);

        CompactString copy = made;
        CompactString moved = std::move(copy);
        EXPECT_EQ(moved, text);
        EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): a moved-from text is empty

        for (const std::string& other : sample_texts()) {
            CompactString target(other);
            target = made;
            EXPECT_EQ(target, text);
            target = other;
            EXPECT_EQ(target, other);
            target = std::move(moved);
            EXPECT_EQ(target, text);
            // The move two lines up gave the text away, so it is put back for the next round.
            moved = target;
        }
        CompactString self(text);
        self = self;
        EXPECT_EQ(self, text);
        // The view points into the string being assigned to, so its old text must not be lost
        // before the copy is made. With 15 characters, the last 8 remain.
        self = self.view().substr(self.size() / 2);  // a part of its own text
        EXPECT_EQ(self, text.substr(text.size() / 2));
    }
}

TEST(CompactString, ComparesAndOrdersLikeItsText) {
    const CompactString ticker("AAPL");
    EXPECT_EQ(ticker, "AAPL");
    EXPECT_EQ(ticker, std::string("AAPL"));
    EXPECT_EQ(std::string("AAPL"), ticker);
    EXPECT_NE(ticker, std::string_view("AAP"));
    EXPECT_LT(ticker, CompactString("AAPM"));
    EXPECT_LT(std::string("AAP"), ticker);
    EXPECT_GT(CompactString(std::string(40, 'z')), ticker);
    EXPECT_EQ(ticker + ".US", "AAPL.US");
    EXPECT_EQ("NASDAQ:" + ticker, "NASDAQ:AAPL");
    EXPECT_EQ(std::hash<CompactString>{}(ticker), std::hash<std::string_view>{}("AAPL"));
}

struct Sparse {
    std::optional<std::string> code;
    bool operator==(const Sparse&) const = default;
};

TEST(RareMembers, AllocatesOnlyWhenEditedAndComparesByValue) {
    RareMembers<Sparse> members;
    EXPECT_FALSE(members->code);
    EXPECT_FALSE(members.allocated());  // reading made nothing

    RareMembers<Sparse> edited;
    // Calling edit() allocates even when nothing is set afterwards.
    edited.edit();
    EXPECT_TRUE(edited.allocated());
    EXPECT_EQ(members, edited);  // an empty set equals an absent one

    edited.edit().code = "HU";
    EXPECT_NE(members, edited);
    RareMembers<Sparse> copy = edited;
    copy.edit().code = "RO";
    EXPECT_EQ(edited->code, "HU");  // the copy is its own
    members = copy;
    EXPECT_EQ(members->code, "RO");
}

}  // namespace
}  // namespace norvex
