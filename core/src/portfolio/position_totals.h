#pragma once
// The order and the sums of valued positions as the investments pages show
// them: rows by ticker, then by broker account; sums of the display-currency
// figures, each with the number of positions that supplied it, so a page can
// tell a complete total from a partial one.
//
// Pure functions; any thread.

#include <cstddef>
#include <optional>
#include <vector>

#include "base/int128.h"
#include "portfolio/valuation.h"

namespace norvex::portfolio {

// One display-currency sum and how many positions added to it. The sum is
// absent only when it left the 128-bit range.
struct CentSum {
    std::optional<i128> cents = i128(0);
    std::size_t count = 0;

    bool operator==(const CentSum&) const = default;
    void add(i128 amount);
};

struct PositionTotals {
    CentSum investment;  // display_basis
    // display_market_value, and the display_basis of the same positions:
    // those that have both.
    CentSum market_value;
    CentSum market_investment;
    CentSum sale_fee;  // display_sale_fee
    // display_sale_tax, display_net_value and display_net_profit, over the
    // positions that have all three (one common count).
    CentSum sale_tax;
    CentSum net_value;
    CentSum net_profit;

    bool operator==(const PositionTotals&) const = default;
    std::size_t net_count() const { return net_value.count; }
};

// Sorts by the listing's ticker, ties by broker label, both byte by byte
// (a shorter text before a longer one it begins); equal keys keep their order.
void portfolio_rows(std::vector<ValuedPosition>& positions);

PositionTotals position_totals(const std::vector<const ValuedPosition*>& positions);
PositionTotals position_totals(const std::vector<ValuedPosition>& positions);

}  // namespace norvex::portfolio
