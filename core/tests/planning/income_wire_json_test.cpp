/*
 * Exercises the JSON reading of a year's income answer, before anything is decrypted. Two helper
 * texts, an entry and a trade, are put into a complete body by `income_body`, and the tests alter
 * one piece at a time to see whether the answer as a whole still reads. Encrypted fields are plain
 * strings at this level, so short dummy values suffice. Types can be read from an object or from
 * an array that lists the fields in order.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "planning/income_wire.h"
#include "support/json_error_matchers.h"

namespace norvex::income {
namespace {

using json::ErrorKind;
using norvex::testing::fails_with;
using norvex::testing::fails_with_kind;

constexpr std::string_view ENTRY =
    R"({"id":"inc-1","revision":3,"holding_id":"h-1","type":"dividend","classification":"passive",)"
    R"("currency":"USD","received_on":"2025-03-01","source_encrypted":"v1.s.s","amount_encrypted":"v1.a.a"})";
// The same entry as `ENTRY` in array form. Without names the position decides, so the order has to
// match the order of the fields in the struct.
constexpr std::string_view ENTRY_ARRAY =
    R"(["inc-1",3,"h-1","dividend","passive","USD","2025-03-01","v1.s.s","v1.a.a"])";
constexpr std::string_view TRADE =
    R"({"id":"t-1","type":"sell","revision":1,"traded_on":"2025-02-03","units_encrypted":"v1.u.u",)"
    R"("unit_price_encrypted":"v1.p.p","commission_encrypted":"v1.c.c"})";

// Inserts the two texts unchanged, so they may be broken on purpose. The instrument has no
// encrypted name and the broker no account name, which leaves both optional fields to their absent
// state.
std::string income_body(std::string_view entry, std::string_view trade, std::string_view tail = "") {
    return R"({"first_received_on":"2019-05-01","entries":[)" + std::string(entry) +
           R"(],"sale_holdings":[{"id":"h-1","instrument":{"id":"i-1","listing":{"ticker":"VWCE","exchange":"XETR",)"
           R"("currency":"EUR"}},"broker":{"id":"b-1","display_name_encrypted":"v1.d.d"},"transactions":[)" +
           std::string(trade) + R"(]}],"spending":[{"revision":2,"currency":"HUF","amount_encrypted":"v1.m.m"}])" +
           std::string(tail) + "}";
}

// The value that both the object and the array form must produce.
WireIncomeEntry sample_entry() {
    return WireIncomeEntry{"inc-1",      3,        "h-1",   "dividend", IncomeClassification::Passive, Currency::USD,
                           "2025-03-01", "v1.s.s", "v1.a.a"};
}

TEST(IncomeWireJson, GoldenYearAnswer) {
    const auto read = WireIncomeResponse::read_body(income_body(ENTRY, TRADE));
    ASSERT_TRUE(read) << read.error().description;
    EXPECT_EQ(read->first_received_on, "2019-05-01");
    ASSERT_EQ(read->entries.size(), 1u);
    EXPECT_EQ(read->entries[0], sample_entry());
    ASSERT_EQ(read->sale_holdings.size(), 1u);
    const WireSaleHolding& holding = read->sale_holdings[0];
    // Members left out of the object read as empty optionals, not as empty strings.
    EXPECT_EQ(holding.instrument, (WireSaleInstrument{"i-1", std::nullopt, {"VWCE", "XETR", Currency::EUR}}));
    EXPECT_EQ(holding.broker, (WireSaleBroker{"b-1", "v1.d.d", std::nullopt}));
    ASSERT_EQ(holding.transactions.size(), 1u);
    EXPECT_EQ(holding.transactions[0].type, portfolio::TradeType::Sell);
    EXPECT_EQ(read->spending, (std::vector<WireSpending>{{2, Currency::HUF, "v1.m.m"}}));

    const auto entry = WireIncomeEntry::read_body(ENTRY_ARRAY);
    ASSERT_TRUE(entry) << entry.error().description;
    EXPECT_EQ(*entry, sample_entry());
    EXPECT_EQ(WireSpending::read_body(R"([2,"HUF","v1.m.m"])").value(), (WireSpending{2, Currency::HUF, "v1.m.m"}));
}

TEST(IncomeWireJson, PresenceOfTheYearLists) {
    // The first date and the sale holdings may be missing and become an empty optional and an
    // empty list.
    const auto bare = WireIncomeResponse::read_body(R"({"entries":[],"spending":[]})");
    ASSERT_TRUE(bare) << bare.error().description;
    EXPECT_FALSE(bare->first_received_on);
    EXPECT_TRUE(bare->sale_holdings.empty());
    // Dates are texts here; the decoding checks them.
    EXPECT_EQ(WireIncomeResponse::read_body(R"({"first_received_on":"soon","entries":[],"spending":[]})")
                  .value()
                  .first_received_on,
              "soon");

    // Leaving out the list is allowed, but null is not a list and fails as a wrong type.
    EXPECT_TRUE(fails_with_kind(WireIncomeResponse::read_body(R"({"entries":[],"sale_holdings":null,"spending":[]})"),
                                ErrorKind::InvalidType));
    // Spending has no default, so an answer without it fails instead of passing for one with no
    // spending.
    EXPECT_TRUE(fails_with(WireIncomeResponse::read_body(R"({"entries":[]})"), ErrorKind::MissingField,
                           "missing field `spending`"));
    // The array form needs all four: the required spending follows the defaulted list.
    EXPECT_TRUE(WireIncomeResponse::read_body(R"([null,[],[],[]])"));
    // With three elements the last one lands on the sale holdings and the required spending is
    // missing, which is reported as a wrong length.
    EXPECT_TRUE(fails_with_kind(WireIncomeResponse::read_body(R"([null,[],[]])"), ErrorKind::InvalidLength));
}

TEST(IncomeWireJson, AnyFaultFailsTheWholeAnswer) {
    const std::string entry(ENTRY);
    // Replaces the first occurrence in a fresh copy, so the cases do not affect each other. The
    // text to replace must occur in the entry, otherwise `replace` throws.
    auto with = [&](std::string_view from, std::string_view to) {
        std::string changed = entry;
        changed.replace(changed.find(from), from.size(), to);
        return changed;
    };
    struct Case {
        std::string entry;
        std::string trade;
        bool reads;
    };
    const std::string trade(TRADE);
    // Cuts from the comma before the commission and closes the object again, so the trade remains
    // valid JSON and only the member is missing.
    const std::string trade_without_commission = trade.substr(0, trade.find(R"(,"commission_encrypted")")) + "}";
    // A null and a missing holding id both read. Names of classifications and currencies must
    // match in case, and "dividend" is a type but no classification. A revision has to be a whole
    // number that is not negative.
    const Case cases[] = {
        {with(R"("holding_id":"h-1")", R"("holding_id":null)"), trade, true},
        {with(R"("holding_id":"h-1",)", ""), trade, true},
        {with(R"("passive")", R"("realized")"), trade, true},
        {with(R"("passive")", R"("Active")"), trade, false},
        {with(R"("passive")", R"("dividend")"), trade, false},
        {with(R"("USD")", R"("usd")"), trade, false},
        {with(R"("revision":3)", R"("revision":-1)"), trade, false},
        {with(R"("revision":3)", R"("revision":1.5)"), trade, false},
        {entry, trade_without_commission, false},
    };
    // The last case has a sound entry and a trade with a missing member deep inside a holding, and
    // still the complete answer fails.
    for (const Case& c : cases) {
        EXPECT_EQ(WireIncomeResponse::read_body(income_body(c.entry, c.trade)).has_value(), c.reads) << c.entry;
    }

    const std::string body = income_body(ENTRY, TRADE);
    std::string named = body;
    // Replacing zero characters inserts the name in front of the listing, inside the instrument
    // object.
    named.replace(named.find(R"("listing")"), 0, R"("name_encrypted":"v1.n.n",)");
    EXPECT_EQ(WireIncomeResponse::read_body(named).value().sale_holdings[0].instrument.name_encrypted, "v1.n.n");
    std::string nameless_broker = body;
    // The leading comma is removed with the member so that the JSON stays well formed and the
    // error is the missing field, not a syntax error.
    nameless_broker.replace(nameless_broker.find(R"(,"display_name_encrypted":"v1.d.d")"),
                            std::string_view(R"(,"display_name_encrypted":"v1.d.d")").size(), "");
    EXPECT_TRUE(fails_with(WireIncomeResponse::read_body(nameless_broker), ErrorKind::MissingField,
                           "missing field `display_name_encrypted`"));
}

}  // namespace
}  // namespace norvex::income
