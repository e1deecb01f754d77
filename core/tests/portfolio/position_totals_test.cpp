// The order of valued positions and their display-currency sums with the
// number of positions behind each.

#include <gtest/gtest.h>

#include "portfolio/position_totals.h"

namespace norvex::portfolio {
namespace {

// The display amounts are left unset here, so a test has to supply each one it wants counted.
ValuedPosition position(std::string id, std::string ticker, std::string broker) {
    ValuedPosition p;
    p.holding.id = std::move(id);
    p.instrument.listing.ticker = std::move(ticker);
    p.broker_label = std::move(broker);
    return p;
}

std::vector<std::string> ids(const std::vector<ValuedPosition>& positions) {
    std::vector<std::string> out;
    for (const ValuedPosition& p : positions) out.push_back(p.holding.id);
    return out;
}

TEST(PortfolioRows, ByTickerThenBrokerByteByByteKeepingEqualKeysInOrder) {
    // Byte order puts capitals before small letters: "Beta" sorts ahead of "beta", and "aapl"
    // comes after "VWCE". An empty broker comes first within its ticker. Positions a and d have
    // equal keys and must keep their input order, which needs a stable sort.
    std::vector<ValuedPosition> positions = {position("a", "VWCE", "beta"), position("b", "VWCE", "Beta"),
                                             position("c", "AAPL", "x"),    position("d", "VWCE", "beta"),
                                             position("e", "AAPL", ""),     position("f", "aapl", "x")};
    portfolio_rows(positions);
    EXPECT_EQ(ids(positions), (std::vector<std::string>{"e", "c", "b", "a", "d", "f"}));
}

TEST(PositionTotals, EachSumCountsThePositionsThatSuppliedIt) {
    ValuedPosition full = position("a", "A", "");
    // The amounts agree with each other: 1500 - 5 - 100 = 1395 net value, and 1395 - 1000 = 395
    // net profit.
    full.display_basis = 1000;
    full.display_market_value = 1500;
    full.display_sale_fee = 5;
    full.display_sale_tax = 100;
    full.display_net_value = 1395;
    full.display_net_profit = 395;
    ValuedPosition no_price = position("b", "B", "");
    no_price.display_basis = 700;
    // The copy still carries its net value and net profit; only the tax is missing.
    ValuedPosition no_tax = full;
    no_tax.display_sale_tax.reset();

    const PositionTotals totals = position_totals(std::vector<ValuedPosition>{full, no_price, no_tax});
    // 1000 + 700 + 1000, as all three positions have a basis.
    EXPECT_EQ(totals.investment, (CentSum{2700, 3}));
    EXPECT_EQ(totals.market_value, (CentSum{3000, 2}));
    // Only the basis of positions with a market value goes in, so the 700 of no_price is left out
    // and the sum can be compared with the 3000 above.
    EXPECT_EQ(totals.market_investment, (CentSum{2000, 2}));
    EXPECT_EQ(totals.sale_fee, (CentSum{10, 2}));
    EXPECT_EQ(totals.sale_tax, (CentSum{100, 1}));
    // A net value without a known tax is not summed, so no_tax adds nothing although its own field
    // holds 1395.
    EXPECT_EQ(totals.net_value, (CentSum{1395, 1}));
    EXPECT_EQ(totals.net_profit, (CentSum{395, 1}));
    EXPECT_EQ(totals.net_count(), 1u);

    // No positions give a present sum of zero, unlike the absent sum after an overflow.
    EXPECT_EQ(position_totals(std::vector<ValuedPosition>{}).investment, (CentSum{0, 0}));
}

TEST(PositionTotals, ASumBeyondTheRangeIsAbsentButStillCounted) {
    ValuedPosition huge = position("a", "A", "");
    // One such basis still fits; adding the second exceeds the 128-bit range.
    huge.display_basis = std::numeric_limits<i128>::max();
    const PositionTotals totals = position_totals(std::vector<ValuedPosition>{huge, huge});
    EXPECT_FALSE(totals.investment.cents);
    EXPECT_EQ(totals.investment.count, 2u);
}

}  // namespace
}  // namespace norvex::portfolio
