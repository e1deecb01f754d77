/*
 * Checks new brokers, the numbering of trades within a date, the accepted sale fee texts and the
 * text helpers that trim, lowercase and join. The sequence tests put two functions together: one
 * proposes a number for a trade, the other accepts or refuses a number. A proposal is therefore
 * not yet an accepted number, and a caller still has to pass it through validation.
 */
#include "portfolio/portfolio.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.h"

namespace norvex::portfolio {
namespace {

Trade dated(std::string id, std::string date, std::int64_t sequence) {
    Trade trade;
    trade.id = std::move(id);
    trade.traded_on = std::move(date);
    trade.sequence = sequence;
    return trade;
}

TEST(Broker, NewEmptyIsUnsavedWithAFreshId) {
    auto first = Broker::new_empty(Currency::RON);
    auto second = Broker::new_empty(Currency::RON);
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_EQ(first->revision, 0u);
    EXPECT_EQ(first->withholding, "unknown");
    EXPECT_FALSE(first->treatment);
    EXPECT_TRUE(first->sale_periods.empty());
    EXPECT_TRUE(first->display_name.empty());
    EXPECT_EQ(first->base_currency, Currency::RON);
    // 36 characters is the text form of a UUID, 32 hex digits and 4 hyphens. Index 14 holds the
    // version digit, so '4' means a randomly generated id.
    EXPECT_EQ(first->id.size(), 36u);
    EXPECT_EQ(first->id[14], '4');
    EXPECT_NE(first->id, second->id);
}

TEST(TradeSequence, ProposedNumbers) {
    const std::vector<Trade> trades = {dated("a", "2024-01-01", 1), dated("b", "2024-01-01", 3),
                                       dated("c", "2024-01-02", 7)};
    // The highest number on that date is 3, so the proposal is 3 + 1; the gap at 2 is not filled.
    EXPECT_EQ(sequence_for_trade(trades, "new", "2024-01-01"), 4);
    // The 7 stored on 2024-01-02 has no effect on another date, which starts at 1.
    EXPECT_EQ(sequence_for_trade(trades, "new", "2024-01-05"), 1);
    EXPECT_EQ(sequence_for_trade({}, "new", "2024-01-01"), 1);
    EXPECT_EQ(sequence_for_trade(trades, "a", "2024-01-01"), 1) << "an edit that keeps its date keeps its place";
    // Moving trade a to 2024-01-02 puts it behind the 7 already there, giving 8.
    EXPECT_EQ(sequence_for_trade(trades, "a", "2024-01-02"), 8);
    // With the largest 64-bit value taken there is no higher number to propose. The test leaves
    // the proposal open and requires only that validation refuses it.
    const std::vector<Trade> full = {dated("a", "2024-01-01", INT64_MAX)};
    const std::int64_t next = sequence_for_trade(full, "new", "2024-01-01");
    EXPECT_FALSE(validate_trade_sequence(full, "new", "2024-01-01", static_cast<std::uint64_t>(next)));
}

TEST(TradeSequence, Validation) {
    // Trade z holds 0, a number that only a trade already stored with it may keep; the cases below
    // offer it both to z and to a new trade.
    const std::vector<Trade> trades = {dated("a", "2024-01-01", 2), dated("z", "2024-01-01", 0)};
    struct Case {
        const char* name;
        std::vector<Trade> trades;
        std::string id;
        std::uint64_t sequence;
        std::string message;  // empty: accepted
    };
    const std::vector<Case> cases = {
        {"2^32", trades, "new", 4294967296u, "Invalid transaction sequence."},
        {"2^32 - 1", trades, "new", 4294967295u, ""},
        {"0 for a new trade", trades, "new", 0, "Invalid transaction sequence."},
        {"0 without trades", {}, "new", 0, "Invalid transaction sequence."},
        {"0 kept by a stored trade", trades, "z", 0, ""},
        {"taken by another trade", trades, "new", 2,
         "Transaction sequence numbers must be distinct within a position and date."},
        {"its own number", trades, "a", 2, ""},
        {"no trades", {}, "new", 5, ""},
    };
    for (const Case& c : cases) {
        auto result = validate_trade_sequence(c.trades, c.id, "2024-01-01", c.sequence);
        if (c.message.empty()) {
            EXPECT_TRUE(result) << c.name;
        } else {
            ASSERT_FALSE(result) << c.name;
            EXPECT_EQ(result.error(), c.message) << c.name;
        }
    }
}

TEST(SaleFeeRate, AcceptedTexts) {
    // The whole part may be padded to two digits, as in "00.5", and up to eight decimals pass.
    for (const char* text : {"0", "5", "99.99999999", "100", "100.0", "00.5"}) {
        EXPECT_TRUE(valid_sale_fee_rate(text)) << text;
    }
    // 100 is the inclusive upper limit, so even 100.00000001 is refused. Padding beyond that, a
    // comma, a sign, a leading space or an empty text also fail.
    for (const char* text : {"100.5", "101", "000.5", "0100", "1,5", "100.00000001", "", " 5", "-1"}) {
        EXPECT_FALSE(valid_sale_fee_rate(text)) << text;
    }
}

TEST(Text, TrimAndLowerCase) {
    // U+3000 and U+00A0 take several bytes in UTF-8, so trimming has to recognise whole sequences;
    // the space between a and b stays.
    EXPECT_EQ(text::trim("\u3000 a b\u00A0\t"), "a b");
    EXPECT_EQ(text::trim_end("12.5    "), "12.5");
    // 0xC2 is the first byte of U+00A0 (C2 A0), but alone it is no white space.
    EXPECT_EQ(text::trim_end("x\xC2"), "x\xC2") << "an unfinished sequence is kept";
    EXPECT_EQ(text::trim_end("7 \u00A0\t\v\r\n \u3000 "), "7") << "ASCII and other white space mixed";
    EXPECT_EQ(text::trim_end("x\x85  "), "x\x85") << "a stray continuation byte stops the trim";
    // Padded amounts: runs of spaces longer than a word, with other white
    // space inside or before the run, and nothing but spaces.
    EXPECT_EQ(text::trim_end("1" + std::string(39, ' ')), "1");
    EXPECT_EQ(text::trim_end("2" + std::string(12, ' ') + "\t" + std::string(16, ' ')), "2");
    EXPECT_EQ(text::trim_end("3 \u00A0" + std::string(8, ' ')), "3");
    // The seven spaces between the digits must survive while the run of 24 after the 5 goes.
    EXPECT_EQ(text::trim_end("4" + std::string(7, ' ') + "5" + std::string(24, ' ')), "4       5");
    EXPECT_EQ(text::trim_end(std::string(32, ' ')), "");
    EXPECT_EQ(text::to_lower("Alpha"), "alpha");
    // Ÿ is U+0178 and ÿ is U+00FF, so this pair does not follow the fixed offset of 32 that É and
    // é share.
    EXPECT_EQ(text::to_lower("ÉCLAIR Ÿ"), "éclair ÿ");
}

TEST(Text, JoinsOnlyThePartsThatAreThere) {
    const std::string_view sep = " · ";
    EXPECT_EQ(text::join_present({"ETF", "", "XETR"}, sep), "ETF · XETR");
    EXPECT_EQ(text::join_present({"ETF", " \u00A0", "XETR"}, sep), "ETF · XETR") << "blank counts as absent";
    EXPECT_EQ(text::join_present({"", "Bamberg", ""}, sep), "Bamberg");
    EXPECT_EQ(text::join_present({"", ""}, sep), "");
    // A part that itself contains the separator is passed through whole, not split.
    EXPECT_EQ(text::join_present({"ETF", "Bamberg · TBSZ", "XETR"}, sep), "ETF · Bamberg · TBSZ · XETR");
}

}  // namespace
}  // namespace norvex::portfolio
