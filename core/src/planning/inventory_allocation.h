#pragma once
// What the inventory page and the dashboard show of the valued assets and
// debts together with the investment portfolio: the balances, the asset
// groups with their items, the allocation slices and the debts in name
// order. A figure that needs an unknown value is absent, never partial.
//
// Pure functions over the caller's lists; any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "planning/inventory.h"
#include "portfolio/valuation.h"

namespace norvex::inventory {

// Absent, an unknown net total, or a known one: how the portfolio counts.
using PortfolioSummary = std::optional<portfolio::PortfolioAssetSummary>;

struct InventoryBalances {
    std::optional<i128> assets_total;
    std::optional<i128> liquid_total;  // liquid assets and the portfolio
    std::optional<i128> debts_total;  // negative
    std::optional<i128> net_worth;

    bool operator==(const InventoryBalances&) const = default;
};

struct InventoryGroup {
    std::string label;
    std::optional<i128> total;
    std::vector<ValuedItem> items;  // name order

    bool operator==(const InventoryGroup&) const = default;
};

struct AllocationGroup {
    std::string label;
    i128 amount = 0;
    std::optional<i128> share;  // tenths of a percent of the total assets
    std::string color;  // "#RRGGBB"

    bool operator==(const AllocationGroup&) const = default;
};

// The slice colour of a group label.
std::string_view group_color(std::string_view label);

InventoryBalances inventory_balances(const std::vector<ValuedItem>& assets, const std::vector<ValuedItem>& debts,
                                     const PortfolioSummary& portfolio);

// The non-empty groups in their fixed order; "investments" also when there
// is a portfolio.
std::vector<InventoryGroup> group_valued_assets(const std::vector<ValuedItem>& assets,
                                                const PortfolioSummary& portfolio);

// One slice per group with a known positive sum, in the fixed group order.
std::vector<AllocationGroup> compute_allocation(const std::vector<ValuedItem>& assets,
                                                const PortfolioSummary& portfolio, std::optional<i128> assets_total);

std::vector<ValuedItem> sort_valued_debts(const std::vector<ValuedItem>& debts);

}  // namespace norvex::inventory
