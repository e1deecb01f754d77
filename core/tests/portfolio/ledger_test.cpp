/*
 * Replays small hand-computed trade lists and checks the results to the exact cent. Most tests
 * build trades with the helpers, pass them to holding_ledger with an optional market price, and
 * read the sales, purchases, open lots and totals of the returned ledger. The KeptLedger tests
 * first call keep_ledger on a TradeList and then compare what holding_ledger returns with a replay
 * from scratch, so a kept result that outlived a change would show up. The last tests cover the
 * valuation of one buy and the selection of a year's taxable sales, which follow the same rules on
 * costs and errors.
 */
#include "portfolio/ledger.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace norvex::portfolio {
namespace {

// Amounts are passed as decimal text, so a test can feed in exact fractions as well as unreadable
// input. Sequence, execution rate, extra fee, withholding and tax snapshot keep their defaults; a
// test that needs one sets it on the returned trade.
Trade trade(std::string id, TradeType type, std::string date, std::string units, std::string price,
            std::string commission = "0") {
    Trade t;
    t.id = std::move(id);
    t.type = type;
    t.traded_on = std::move(date);
    t.units = std::move(units);
    t.unit_price = std::move(price);
    t.commission = std::move(commission);
    return t;
}

Trade buy(std::string id, std::string date, std::string units, std::string price, std::string commission = "0") {
    return trade(std::move(id), TradeType::Buy, std::move(date), std::move(units), std::move(price),
                 std::move(commission));
}

Trade sell(std::string id, std::string date, std::string units, std::string price, std::string commission = "0") {
    return trade(std::move(id), TradeType::Sell, std::move(date), std::move(units), std::move(price),
                 std::move(commission));
}

// Sets just the two values that the staleness check is tested on: the gain in cents as text, and
// the lots sold. Either can be absent, which is a case of its own. Income is left unset and is
// filled in by the income test.
tax::TaxSnapshot snapshot_with(std::optional<std::string> base, std::optional<std::vector<tax::Acquisition>> matches) {
    tax::TaxSnapshot snapshot;
    snapshot.event.kind = tax::TaxEventKind::Sale;
    snapshot.event.base = std::move(base);
    snapshot.event.matches = std::move(matches);
    return snapshot;
}

// The buy costs 10 x 100 + 1 = 1001.00, so a unit costs 100.1 with the commission included.
// Selling 4 takes 400.40 out of the pool and leaves 600.60. The gain is 600.00 - 1.00 - 400.40 =
// 198.60.
TEST(HoldingLedger, PooledCostOfOneSaleInExactCents) {
    auto ledger = holding_ledger({buy("b", "2024-01-10", "10", "100", "1"), sell("s", "2024-03-01", "4", "150", "1")},
                                 std::string("120"));
    ASSERT_TRUE(ledger) << ledger.error();
    ASSERT_EQ(ledger->sales.size(), 1u);
    const SaleRecord& sale = ledger->sales[0];
    EXPECT_EQ(sale.proceeds_cents, 60000);
    EXPECT_EQ(sale.fee_cents, 100);
    EXPECT_EQ(sale.remaining_basis_cents, 60060);
    EXPECT_EQ(sale.sold_basis_cents, 40040);
    EXPECT_EQ(sale.realized_cents, 19860);
    // Net equals realized here because nothing was withheld from this sale.
    EXPECT_EQ(sale.net_cents, 19860);
    EXPECT_EQ(sale.average_cost, "100.1");
    EXPECT_EQ(sale.units_after, "6");
    // Quantities in acquisitions are text too, so the expected value has to be spelled "4"; "4.0"
    // would not compare equal.
    EXPECT_EQ(sale.acquisitions, (std::vector<tax::Acquisition>{{"2024-01-10", "4"}}));

    ASSERT_EQ(ledger->open_lots.size(), 1u);
    EXPECT_EQ(ledger->open_lots[0].summary().basis_cents, 60060);
    EXPECT_EQ(ledger->open_lots[0].units(), "6");
    EXPECT_EQ(ledger->open_lots[0].summary().average_cost, "100.1");
    // 6 units left at the market price of 120. The price passed to holding_ledger affects only
    // such valuations, not the basis or the realized gain.
    EXPECT_EQ(ledger->open_lots[0].summary().market_value_cents, 72000);
    EXPECT_EQ(ledger->open_lots[0].acquired_on, "2024-01-10");

    EXPECT_EQ(ledger->summary.units, "6");
    EXPECT_EQ(ledger->summary.basis_cents, 60060);
    EXPECT_EQ(ledger->summary.market_value_cents, 72000);
    EXPECT_EQ(ledger->summary.unrealized_cents, 72000 - 60060);
    EXPECT_EQ(ledger->realized_cents, 19860);
    // Commissions of the buy and the sale together, although the buy's 1.00 is also part of the
    // basis.
    EXPECT_EQ(ledger->fees_paid_cents, 200);

    ASSERT_EQ(ledger->purchases.size(), 1u);
    // A purchase record describes the position around that buy: nothing was held before it, and
    // its basis of 1001.00 is the cost of 1000.00 plus the fee of 1.00. The later sale does not
    // alter it.
    EXPECT_EQ(ledger->purchases[0].units_before, "0");
    EXPECT_EQ(ledger->purchases[0].summary().basis_cents, 100100);
    EXPECT_EQ(ledger->purchases[0].summary().cost_cents, 100000);
    EXPECT_EQ(ledger->purchases[0].summary().fee_cents, 100);
}

// Two rules work side by side. Which lots a sale uses up is decided first in, first out, so 7
// units take all 5 of January and 2 of February. What those units cost comes from the pool: (50 +
// 100) / 10 = 15 each.
TEST(HoldingLedger, FifoAcquisitionsAndPooledOpenLot) {
    auto ledger = holding_ledger(
        {buy("b1", "2024-01-01", "5", "10"), buy("b2", "2024-02-01", "5", "20"), sell("s", "2024-03-01", "7", "30")},
        std::nullopt);
    ASSERT_TRUE(ledger) << ledger.error();
    EXPECT_EQ(ledger->sales[0].acquisitions, (std::vector<tax::Acquisition>{{"2024-01-01", "5"}, {"2024-02-01", "2"}}));
    ASSERT_EQ(ledger->open_lots.size(), 1u);
    EXPECT_EQ(ledger->open_lots[0].acquired_on, "2024-02-01");
    EXPECT_EQ(ledger->open_lots[0].units(), "3");
    // Pooled average 15 per unit, not the lot's own 20.
    EXPECT_EQ(ledger->open_lots[0].summary().basis_cents, 4500);
    // Without a market price the value of an open position is absent rather than zero, and so is
    // the unrealized gain that depends on it.
    EXPECT_FALSE(ledger->open_lots[0].summary().market_value_cents);
    EXPECT_FALSE(ledger->summary.market_value_cents);
    EXPECT_FALSE(ledger->summary.unrealized_cents);
}

// A sale averages only what was bought before it. The first two buys pool to 60 / 4 = 15 a unit,
// while b3 comes after the sale and stays at its own 100. The total is 15 + 30 + 100 = 145.00.
TEST(HoldingLedger, LotsBoughtAfterTheLastSaleKeepTheirOwnCost) {
    auto ledger = holding_ledger({buy("b1", "2024-01-01", "2", "10"), buy("b2", "2024-01-02", "2", "20"),
                                  sell("s", "2024-01-03", "1", "30"), buy("b3", "2024-01-04", "1", "100")},
                                 std::nullopt);
    ASSERT_TRUE(ledger) << ledger.error();
    ASSERT_EQ(ledger->open_lots.size(), 3u);
    EXPECT_EQ(ledger->open_lots[0].summary().basis_cents, 1500);  // 1 unit at the pooled 15
    EXPECT_EQ(ledger->open_lots[1].summary().basis_cents, 3000);  // 2 units at 15
    EXPECT_EQ(ledger->open_lots[2].summary().basis_cents, 10000);
    EXPECT_EQ(ledger->summary.basis_cents, 14500);
}

// The pool is 1 + 1 + 2.02 = 4.02 for 4 units, or 1.005 each, and the sale removes one unit.
TEST(HoldingLedger, OpenLotsShareThePoolLeftAfterTheLastSale) {
    // 3.015 left for 3 units: the first lot gets a third (1.005), the last
    // one exactly the rest (2.01), whatever their own prices were.
    auto ledger = holding_ledger({buy("b1", "2024-01-01", "1", "1"), buy("b2", "2024-01-02", "1", "1"),
                                  buy("b3", "2024-01-03", "2", "1.01"), sell("s", "2024-01-04", "1", "2")},
                                 std::nullopt);
    ASSERT_TRUE(ledger) << ledger.error();
    ASSERT_EQ(ledger->open_lots.size(), 2u);
    // 1.005 is half a cent over 1.00 and rounds up to 101. The total of 3.015 likewise rounds to
    // 302, which here equals the sum of the rounded lots, 101 + 201.
    EXPECT_EQ(ledger->open_lots[0].summary().basis_cents, 101);
    EXPECT_EQ(ledger->open_lots[0].summary().average_cost, "1.005");
    EXPECT_EQ(ledger->open_lots[1].summary().basis_cents, 201);
    EXPECT_EQ(ledger->open_lots[1].summary().average_cost, "1.005");
    EXPECT_EQ(ledger->summary.basis_cents, 302);
}

// Neither trade has a sequence. The sale is listed first and also has the smaller id, so only a
// rule that puts buys before sales on one date lets this succeed, with a gain of 10 - 5 = 5.00.
TEST(HoldingLedger, SameDayBuyIsAppliedBeforeTheSale) {
    auto ledger = holding_ledger({sell("a", "2024-05-05", "1", "10"), buy("z", "2024-05-05", "1", "5")}, std::nullopt);
    ASSERT_TRUE(ledger) << ledger.error();
    EXPECT_EQ(ledger->sales[0].realized_cents, 500);
}

// An explicit sequence outranks the rule that buys go first on a date. The sale has 2 and the buy
// 3, so the sale finds no units, even though the list passes the buy first.
TEST(HoldingLedger, SequenceOrdersTradesOfOneDate) {
    Trade first = sell("s", "2024-05-05", "1", "10");
    first.sequence = 2;
    Trade second = buy("b", "2024-05-05", "1", "5");
    second.sequence = 3;
    auto ledger = holding_ledger({second, first}, std::nullopt);
    ASSERT_FALSE(ledger);
    EXPECT_EQ(ledger.error(), "Insufficient units for sale.");
}

// The sale's price and commission are both multiplied by the rate: 10 x 2 = 20.00 and 1 x 2 =
// 2.00.
TEST(HoldingLedger, ExecutionRateConvertsProceedsAndCommission) {
    Trade sale = sell("s", "2024-02-01", "1", "10", "1");
    sale.execution_rate = "2";
    auto ledger = holding_ledger({buy("b", "2024-01-01", "3", "10"), sale}, std::nullopt);
    ASSERT_TRUE(ledger) << ledger.error();
    EXPECT_EQ(ledger->sales[0].proceeds_cents, 2000);
    EXPECT_EQ(ledger->sales[0].fee_cents, 200);
}

// The extra fee has its own rate and the withholding uses the execution rate: 3 x 0.5 = 1.50, but
// 2 x 1.5 = 3.00. Applying the execution rate to the fee as well would give 2.25. Withholding
// lowers the net amount and leaves the realized gain alone.
TEST(HoldingLedger, ExtraFeeAndWithholdingOfASale) {
    Trade sale = sell("s", "2024-02-01", "1", "10");
    sale.extra_fee = "3";
    sale.extra_fee_rate = "0.5";
    sale.withheld = "2";
    sale.execution_rate = "1.5";
    auto ledger = holding_ledger({buy("b", "2024-01-01", "1", "10")}, std::nullopt);
    ASSERT_TRUE(ledger);
    ledger = holding_ledger({buy("b", "2024-01-01", "1", "10"), sale}, std::nullopt);
    ASSERT_TRUE(ledger) << ledger.error();
    const SaleRecord& record = ledger->sales[0];
    EXPECT_EQ(record.proceeds_cents, 1500);
    EXPECT_EQ(record.fee_cents, 150);
    EXPECT_EQ(record.withheld_cents, 300);
    EXPECT_EQ(record.realized_cents, 1500 - 150 - 1000);
    EXPECT_EQ(record.net_cents, 1500 - 150 - 1000 - 300);
    EXPECT_EQ(ledger->withheld_cents, 300);
}

// A closed position is worth exactly 0 even though no price is given, since there are no units to
// value. The average cost is absent because it would divide by zero units.
TEST(HoldingLedger, SellingEverythingClosesThePosition) {
    auto ledger =
        holding_ledger({buy("b", "2024-01-01", "2", "10", "1"), sell("s", "2024-02-01", "2", "10")}, std::nullopt);
    ASSERT_TRUE(ledger) << ledger.error();
    EXPECT_EQ(ledger->summary.units, "0");
    EXPECT_EQ(ledger->summary.basis_cents, 0);
    EXPECT_EQ(ledger->summary.market_value_cents, 0);
    EXPECT_FALSE(ledger->summary.average_cost);
    EXPECT_TRUE(ledger->open_lots.empty());
}

TEST(HoldingLedger, NoTradesGiveAnEmptyPosition) {
    auto ledger = holding_ledger({}, std::nullopt);
    ASSERT_TRUE(ledger);
    EXPECT_EQ(ledger->summary.units, "0");
    EXPECT_EQ(ledger->summary.market_value_cents, 0);
    EXPECT_EQ(ledger->summary.basis_cents, 0);
}

// Each case expects one exact message, so the table also fixes which check comes first when a
// trade has several faults. The first case shows that a later buy cannot cover an earlier sale.
TEST(HoldingLedger, RejectedTrades) {
    struct Case {
        const char* name;
        std::vector<Trade> trades;
        std::optional<std::string> price;
        std::string message;
    };
    Trade zero_rate = sell("s", "2024-02-01", "1", "10");
    // An explicit rate of zero is refused, which differs from leaving the rate unset as the plain
    // sales do.
    zero_rate.execution_rate = "0";
    Trade bad_withheld = sell("s", "2024-02-01", "1", "10");
    bad_withheld.withheld = "1,5";
    const std::vector<Case> cases = {
        {"more units sold than open",
         {buy("b", "2024-01-01", "1", "10"), sell("s", "2024-02-01", "2", "10"), buy("c", "2024-03-01", "5", "1")},
         std::nullopt,
         "Insufficient units for sale."},
        {"zero units before a bad price",
         {buy("b", "2024-01-01", "0", "x")},
         std::nullopt,
         "Enter a quantity greater than zero."},
        {"sale at price zero",
         {buy("b", "2024-01-01", "1", "10"), sell("s", "2024-02-01", "1", "0")},
         std::nullopt,
         "Enter a price greater than zero."},
        {"zero execution rate",
         {buy("b", "2024-01-01", "1", "10"), zero_rate},
         std::nullopt,
         "Enter a positive execution exchange rate."},
        {"unreadable withholding",
         {buy("b", "2024-01-01", "1", "10"), bad_withheld},
         std::nullopt,
         "Enter a decimal number with up to 8 decimal places."},
        {"unreadable commission",
         {buy("b", "2024-01-01", "1", "10", "-1")},
         std::nullopt,
         "Enter a decimal number with up to 8 decimal places."},
        {"unreadable price",
         {buy("b", "2024-01-01", "1", "10")},
         std::string("12,5"),
         "Enter a decimal number with up to 8 decimal places."},
    };
    for (const Case& c : cases) {
        auto ledger = holding_ledger(c.trades, c.price);
        // A fatal assertion leaves the whole test, so later cases do not run after a failure here;
        // the name tells which case it was.
        ASSERT_FALSE(ledger) << c.name;
        EXPECT_EQ(ledger.error(), c.message) << c.name;
    }
    EXPECT_TRUE(holding_ledger({buy("b", "2024-01-01", "1", "0")}, std::nullopt)) << "a buy at price 0 is accepted";
}

// The constant is just under 10^16. Units x price x rate come to about 10^48, beyond what 128 bits
// can hold, while units x price for a single buy is about 10^32, or 10^34 in cents, and fits.
TEST(HoldingLedger, HugeAmountsFailInsteadOfWrapping) {
    const std::string big = "9999999999999999.99999999";
    Trade sale = sell("s", "2024-02-01", big, big);
    sale.execution_rate = big;
    auto ledger = holding_ledger({buy("b", "2024-01-01", big, "1"), sale}, std::nullopt);
    ASSERT_FALSE(ledger);
    EXPECT_EQ(ledger.error(), "Amount exceeds the supported range.");
    // The largest single purchase still fits.
    EXPECT_TRUE(holding_ledger({buy("b", "2024-01-01", big, big, big)}, big));
}

TEST(HoldingLedger, APurchaseWorthMoreThanTheRangeFailsTheLedgerAlthoughTheEndFits) {
    // 20,000 free buys of the largest quantity are worth, at the largest
    // price, more cents than 128 bits hold; selling them all again leaves a
    // closed position, which needs no market value. The purchase records
    // still fail the ledger, as their own summaries cannot be formed.
    const std::string big = "9999999999999999.99999999";
    std::vector<Trade> trades;
    // One such buy is worth about 10^34 cents, so 20,000 of them reach about 2 x 10^38, past the
    // signed 128-bit limit of roughly 1.7 x 10^38. A much smaller count would stay in range and
    // the test would no longer exercise the failure.
    for (int i = 0; i < 20000; ++i) trades.push_back(buy("b" + std::to_string(i), "2024-01-01", big, "0"));
    for (int i = 0; i < 20000; ++i) trades.push_back(sell("s" + std::to_string(i), "2024-02-01", big, "1"));
    auto ledger = holding_ledger(trades, big);
    ASSERT_FALSE(ledger);
    EXPECT_EQ(ledger.error(), "Amount exceeds the supported range.");
    EXPECT_TRUE(holding_ledger(trades, std::nullopt)) << "without a price nothing leaves the range";
}

// A saved calculation is current only if its base and its lots both match the replayed sale. The
// comparison is on text: "+19860" and "4.0" mean the same numbers as "19860" and "4", yet count as
// stale. A sale without a snapshot has nothing that could be stale.
TEST(HoldingLedger, StalenessOfSavedSaleTax) {
    const std::vector<tax::Acquisition> lots = {{"2024-01-10", "4"}};
    struct Case {
        const char* name;
        std::optional<tax::TaxSnapshot> snapshot;
        bool stale;
    };
    const std::vector<Case> cases = {
        {"no snapshot", std::nullopt, false},
        {"same gain and lots", snapshot_with("19860", lots), false},
        {"no base", snapshot_with(std::nullopt, lots), true},
        {"other gain", snapshot_with("19861", lots), true},
        {"base with a plus sign", snapshot_with("+19860", lots), true},
        {"other lots", snapshot_with("19860", std::vector<tax::Acquisition>{{"2024-01-10", "4.0"}}), true},
        {"no lots", snapshot_with("19860", std::nullopt), true},
    };
    for (const Case& c : cases) {
        Trade sale = sell("s", "2024-03-01", "4", "150", "1");
        sale.tax_snapshot = c.snapshot;
        auto ledger = holding_ledger({buy("b", "2024-01-10", "10", "100", "1"), sale}, std::nullopt);
        ASSERT_TRUE(ledger) << c.name;
        EXPECT_EQ(ledger->sales[0].tax_is_stale(), c.stale) << c.name;
    }
    // Editing the buy changes the gain the saved calculation was made for.
    Trade sale = sell("s", "2024-03-01", "4", "150", "1");
    sale.tax_snapshot = snapshot_with("19860", lots);
    // At a price of 99 a unit costs 991 / 10 = 99.1, so the gain becomes 600.00 - 1.00 - 396.40 =
    // 202.60 instead of the saved 198.60. The lots still match, so the gain alone makes it stale.
    auto edited = holding_ledger({buy("b", "2024-01-10", "10", "99", "1"), sale}, std::nullopt);
    ASSERT_TRUE(edited);
    EXPECT_TRUE(edited->sales[0].tax_is_stale());
}

TEST(HoldingLedger, RecordsShareTheHoldingsTrades) {
    // Held by pointer so that the list can be destroyed before the ledger at the end of the test.
    auto trades = std::make_unique<TradeList>(
        TradeList{buy("b", "2024-01-10", "10", "100"), sell("s", "2024-03-01", "4", "150")});
    auto ledger = holding_ledger(*trades, std::nullopt);
    ASSERT_TRUE(ledger);
    EXPECT_EQ(&*ledger->purchases[0].trade, &(*trades)[0]) << "shared, not copied";

    // Copying a list shares its trades until one side is edited. The ledger's records rely on
    // this: they point at trades in the shared storage, which an edit made in place would change
    // under them.
    TradeList edited = *trades;
    edited.edit(1).unit_price = "160";
    EXPECT_EQ((*trades)[1].unit_price, "150") << "an edit copies a shared list first";
    EXPECT_EQ(edited[1].unit_price, "160");

    trades.reset();
    EXPECT_EQ(ledger->sales[0].trade->unit_price, "150") << "the records keep their trades alive";
}

// The ledger of the same trades replayed from scratch, by a list that never
// kept one.
Result<HoldingLedger, std::string> fresh_replay(const TradeList& trades, const std::optional<std::string>& price) {
    // Building a new TradeList from the plain vector leaves behind any ledger kept with the
    // original list, so the result is an independent reference to compare with.
    return holding_ledger(TradeList(trades.vector()), price);
}

// Each case keeps a ledger, makes one change, and asks again. The edits go through the reference
// returned by edit, so the write happens after that call has returned. The last two cases leave
// the trades alone and ask with a different price, for which the kept ledger must not be reused.
TEST(KeptLedger, EveryChangeToTheTradesReplaysAfresh) {
    const std::optional<std::string> price = "120";
    const TradeList original{buy("b1", "2024-01-10", "10", "100", "1"), buy("b2", "2024-02-10", "5", "110"),
                             sell("s", "2024-03-01", "4", "150", "1")};
    struct Case {
        const char* name;
        std::function<void(TradeList&)> change;
        std::optional<std::string> asked_price;
    };
    const Case cases[] = {
        {"an edited trade", [](TradeList& t) { t.edit(1).units = "7"; }, price},
        {"an edited date, changing the replay order", [](TradeList& t) { t.edit(1).traded_on = "2024-01-01"; }, price},
        {"an appended trade", [](TradeList& t) { t.push_back(sell("s2", "2024-04-01", "2", "130")); }, price},
        {"trades assigned anew", [](TradeList& t) { t = std::vector<Trade>{buy("b9", "2024-01-05", "3", "90")}; },
         price},
        {"another holding's list assigned", [](TradeList& t) { t = TradeList{buy("x", "2024-01-05", "1", "50")}; },
         price},
        {"another price", [](TradeList&) {}, std::string("130")},
        {"no price", [](TradeList&) {}, std::nullopt},
    };
    for (const Case& c : cases) {
        TradeList trades = original;
        ASSERT_TRUE(keep_ledger(trades, price)) << c.name;
        const auto kept = holding_ledger(trades, price);
        ASSERT_TRUE(kept) << c.name;
        ASSERT_EQ(*kept, *fresh_replay(trades, price)) << c.name;

        c.change(trades);
        const auto after = holding_ledger(trades, c.asked_price);
        const auto expected = fresh_replay(trades, c.asked_price);
        ASSERT_TRUE(after && expected) << c.name;
        EXPECT_EQ(*after, *expected) << c.name;
        // Guards the test itself: if a change had no effect on the ledger, a stale kept result
        // would pass the comparison above unnoticed.
        EXPECT_NE(*after, *kept) << c.name << ": the change shows in the ledger";
    }
}

// After the copy is edited, each list must answer for its own trades: the copy with 5 units sold,
// the original still with 4.
TEST(KeptLedger, CopiesShareItUntilOneChanges) {
    TradeList kept{buy("b", "2024-01-10", "10", "100"), sell("s", "2024-03-01", "4", "150")};
    ASSERT_TRUE(keep_ledger(kept, std::nullopt));
    TradeList copy = kept;
    EXPECT_EQ(*holding_ledger(copy, std::nullopt), *fresh_replay(kept, std::nullopt));

    copy.edit(1).units = "5";
    EXPECT_EQ(*holding_ledger(copy, std::nullopt), *fresh_replay(copy, std::nullopt));
    EXPECT_EQ(*holding_ledger(kept, std::nullopt), *fresh_replay(kept, std::nullopt)) << "the original is unchanged";
    EXPECT_EQ(kept[1].units, "4");
}

// Selling 2 of 1 unit fails, and the error must not stick to the list: once the sale is cut to 1
// unit, the same list has to give a normal ledger.
TEST(KeptLedger, AFailedReplayKeepsNothing) {
    TradeList trades{buy("b", "2024-01-10", "1", "100"), sell("s", "2024-03-01", "2", "150")};
    auto kept = keep_ledger(trades, std::nullopt);
    ASSERT_FALSE(kept);
    EXPECT_EQ(kept.error(), INSUFFICIENT_UNITS_MESSAGE);
    trades.edit(1).units = "1";
    EXPECT_EQ(*holding_ledger(trades, std::nullopt), *fresh_replay(trades, std::nullopt));
}

// 10 x 12.5 = 125.00 plus the 1.99 fee gives a basis of 126.99, or 12.699 a unit. No market price
// is passed in, so the market value is absent.
TEST(SingleBuy, ValuedAsAOneLotPosition) {
    auto summary = value_single_buy("10", "12.5", "1.99");
    ASSERT_TRUE(summary) << summary.error();
    EXPECT_EQ(summary->basis_cents, 12699);
    EXPECT_EQ(summary->cost_cents, 12500);
    EXPECT_EQ(summary->fee_cents, 199);
    EXPECT_EQ(summary->average_cost, "12.699");
    EXPECT_FALSE(summary->market_value_cents);
    // Zero is recognised by value, however many decimals it is written with. A minus sign is
    // refused earlier, as unreadable input, and so gives the other message below.
    for (const char* zero : {"0", "0.0", "0.00000000"}) {
        auto rejected = value_single_buy(zero, "1", "0");
        ASSERT_FALSE(rejected);
        EXPECT_EQ(rejected.error(), "Enter a quantity greater than zero.");
    }
    auto negative = value_single_buy("-1", "1", "0");
    ASSERT_FALSE(negative);
    EXPECT_EQ(negative.error(), "Enter a decimal number with up to 8 decimal places.");
}

// One unit costs 10 throughout, so a sale at 20 gains 1000 cents. The sale of 2023 is outside the
// year, s2 loses 5.00, s3 has a saved income of zero, and s4 is stale and only counted. That
// leaves s1 and s5.
TEST(IncomeSales, PositiveSalesOfTheYear) {
    tax::TaxSnapshot zero_income = snapshot_with("1000", std::vector<tax::Acquisition>{{"2023-01-01", "1"}});
    zero_income.income = "0";
    tax::TaxSnapshot saved_income = snapshot_with("1000", std::vector<tax::Acquisition>{{"2023-01-01", "1"}});
    // A current snapshot's income replaces the gain, so s1 counts with 750 and not 1000. Here a
    // leading plus sign is read as a number, unlike in the base, where it makes the snapshot
    // stale.
    saved_income.income = "+750";

    Trade before_year = sell("s0", "2023-12-31", "1", "20");
    Trade first = sell("s1", "2024-01-01", "1", "20");
    first.tax_snapshot = saved_income;
    Trade loss = sell("s2", "2024-02-01", "1", "5");
    Trade no_income = sell("s3", "2024-03-01", "1", "20");
    no_income.tax_snapshot = zero_income;
    Trade stale = sell("s4", "2024-04-01", "1", "20");
    // The base of "1" differs from the real gain of 1000 and the lots are absent; either would be
    // enough to make this sale stale.
    stale.tax_snapshot = snapshot_with("1", std::nullopt);
    Trade plain = sell("s5", "2024-05-01", "1", "30");

    auto sales =
        income_sales({buy("b", "2023-01-01", "10", "10"), plain, stale, no_income, loss, first, before_year}, 2024);
    ASSERT_TRUE(sales) << sales.error();
    ASSERT_EQ(sales->sales.size(), 2u);
    EXPECT_EQ(sales->sales[0].trade.id, "s1");
    EXPECT_EQ(sales->sales[0].amount_cents, 750);
    EXPECT_EQ(sales->sales[1].trade.id, "s5");
    EXPECT_EQ(sales->sales[1].amount_cents, 2000);
    EXPECT_EQ(sales->stale_sales, 1u);

    // The whole history is replayed to find the gains, so a replay error comes back as the error
    // of income_sales.
    auto failing = income_sales({sell("s", "2024-01-01", "1", "1")}, 2024);
    ASSERT_FALSE(failing);
    EXPECT_EQ(failing.error(), "Insufficient units for sale.");
}

}  // namespace
}  // namespace norvex::portfolio
