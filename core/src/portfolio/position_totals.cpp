/*
 * Orders valued positions for display and adds their cent amounts into totals. Both
 * position_totals() overloads feed add_position(), which skips amounts a position lacks, so the
 * sums in one result may cover different positions.
 */
#include "portfolio/position_totals.h"

#include <algorithm>

namespace norvex::portfolio {

void CentSum::add(i128 amount) {
    ++count;
    // After an overflow the sum stays empty for good, while the count goes on.
    if (cents) cents = int128::checked_add(*cents, amount);
}

void portfolio_rows(std::vector<ValuedPosition>& positions) {
    std::stable_sort(positions.begin(), positions.end(), [](const ValuedPosition& a, const ValuedPosition& b) {
        if (a.instrument.listing.ticker != b.instrument.listing.ticker) {
            return a.instrument.listing.ticker < b.instrument.listing.ticker;
        }
        return a.broker_label < b.broker_label;
    });
}

namespace {

void add_position(PositionTotals& totals, const ValuedPosition& position) {
    if (position.display_basis) totals.investment.add(*position.display_basis);
    // Pairs each market value with its own basis: with bases 100 and 50 and only the first valued,
    // at 120, investment is 150 but market_investment 100, so the gain reads 20, not -30.
    if (position.display_market_value && position.display_basis) {
        totals.market_value.add(*position.display_market_value);
        totals.market_investment.add(*position.display_basis);
    }
    if (position.display_sale_fee) totals.sale_fee.add(*position.display_sale_fee);
    if (position.display_sale_tax && position.display_net_value && position.display_net_profit) {
        totals.sale_tax.add(*position.display_sale_tax);
        totals.net_value.add(*position.display_net_value);
        totals.net_profit.add(*position.display_net_profit);
    }
}

}  // namespace

PositionTotals position_totals(const std::vector<const ValuedPosition*>& positions) {
    PositionTotals totals;
    for (const ValuedPosition* position : positions) add_position(totals, *position);
    return totals;
}

PositionTotals position_totals(const std::vector<ValuedPosition>& positions) {
    PositionTotals totals;
    for (const ValuedPosition& position : positions) add_position(totals, position);
    return totals;
}

}  // namespace norvex::portfolio
