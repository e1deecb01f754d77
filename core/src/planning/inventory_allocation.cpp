/*
 * Adds up optional values into balances, group totals and allocation slices, and puts items in
 * name order. The sums run through add, so one unknown value or an overflow makes the result
 * absent instead of too small. The portfolio is folded in after the items: into the asset and
 * liquid totals, and into the investments group and slice. group_valued_assets and
 * compute_allocation both walk ASSET_GROUPS, which fixes the order of their results. Nothing is
 * kept between calls.
 */
#include "planning/inventory_allocation.h"

#include <algorithm>

#include "base/text.h"

namespace norvex::inventory {

namespace {

using OptCents = std::optional<i128>;

OptCents add(OptCents a, OptCents b) {
    if (!a || !b) return std::nullopt;
    return int128::checked_add(*a, *b);
}

// The sum of the values, absent as soon as one is unknown.
template <class Filter>
OptCents sum_values(const std::vector<ValuedItem>& items, Filter keep) {
    // Starts from a known 0, so a list in which nothing passes the filter sums to 0, not to
    // absent. The filter runs before the value is read: an unknown value outside it does not spoil
    // the sum.
    OptCents sum = i128(0);
    for (const ValuedItem& item : items) {
        if (keep(item)) sum = add(sum, item.value);
    }
    return sum;
}

// No portfolio adds nothing; a portfolio of unknown value makes the sum
// unknown.
OptCents with_portfolio(OptCents sum, const PortfolioSummary& portfolio) {
    if (!portfolio) return sum;
    return add(sum, portfolio->net_total);
}

// asset_group gives none for a text that is no asset type, and none equals no label. Such an item
// lands in no group and no slice, yet still counts in assets_total.
bool in_group(const ValuedItem& item, std::string_view label) { return asset_group(item.item.type) == label; }

// Names lower-cased first, then as they are; stable for identical names.
std::vector<ValuedItem> in_name_order(const std::vector<ValuedItem>& items) {
    // Each name is lower-cased once here rather than at every comparison, and the sort moves
    // pointers into the caller's list instead of whole items.
    std::vector<std::pair<std::string, const ValuedItem*>> keyed;
    keyed.reserve(items.size());
    for (const ValuedItem& item : items) keyed.emplace_back(text::to_lower(item.item.name), &item);
    // The names "bond", "Apple", "Bond" come out as "Apple", "Bond", "bond": the lower-cased keys
    // decide first, and the original spelling settles the tie.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first < b.first;
        return a.second->item.name < b.second->item.name;
    });
    std::vector<ValuedItem> sorted;
    sorted.reserve(items.size());
    for (const auto& entry : keyed) sorted.push_back(*entry.second);
    return sorted;
}

}  // namespace

std::string_view group_color(std::string_view label) {
    if (label == "cash") return "#0E1116";
    if (label == "investments") return "#4A4E55";
    if (label == "real estate") return "#8B8F96";
    if (label == "vehicles") return "#B8B7B1";
    return "#D0C9BA";
}

InventoryBalances inventory_balances(const std::vector<ValuedItem>& assets, const std::vector<ValuedItem>& debts,
                                     const PortfolioSummary& portfolio) {
    const auto every = [](const ValuedItem&) { return true; };
    InventoryBalances balances;
    balances.assets_total = with_portfolio(sum_values(assets, every), portfolio);
    balances.liquid_total = with_portfolio(
        sum_values(assets, [](const ValuedItem& item) { return item.item.liquidity == Liquidity::Liquid; }), portfolio);
    // Kept positive for the subtraction below, while debts_total shows it negated. Assets of
    // 100000 and debts of 30000 give debts_total -30000 and net_worth 70000. An unknown debt
    // removes both of these but leaves the asset totals standing.
    const OptCents debts_sum = sum_values(debts, every);
    balances.debts_total = debts_sum ? int128::checked_neg(*debts_sum) : std::nullopt;
    if (balances.assets_total && debts_sum) {
        balances.net_worth = int128::checked_sub(*balances.assets_total, *debts_sum);
    }
    return balances;
}

std::vector<InventoryGroup> group_valued_assets(const std::vector<ValuedItem>& assets,
                                                const PortfolioSummary& portfolio) {
    const std::vector<ValuedItem> sorted = in_name_order(assets);
    std::vector<InventoryGroup> groups;
    for (std::string_view label : ASSET_GROUPS) {
        InventoryGroup group;
        group.label = std::string(label);
        for (const ValuedItem& item : sorted) {
            if (in_group(item, label)) group.items.push_back(item);
        }
        const bool investments = label == "investments";
        // A portfolio of unknown value still brings up an investments group without items; its
        // total is then absent.
        if (group.items.empty() && !(investments && portfolio)) continue;
        group.total = sum_values(group.items, [](const ValuedItem&) { return true; });
        if (investments) group.total = with_portfolio(group.total, portfolio);
        groups.push_back(std::move(group));
    }
    return groups;
}

std::vector<AllocationGroup> compute_allocation(const std::vector<ValuedItem>& assets,
                                                const PortfolioSummary& portfolio, std::optional<i128> assets_total) {
    std::vector<AllocationGroup> slices;
    for (std::string_view label : ASSET_GROUPS) {
        OptCents sum = sum_values(assets, [&](const ValuedItem& item) { return in_group(item, label); });
        if (label == "investments") sum = with_portfolio(sum, portfolio);
        if (!sum || *sum <= 0) continue;

        AllocationGroup slice;
        slice.label = std::string(label);
        slice.amount = *sum;
        // Rounds half up by adding half the total before dividing: 2 of 3 gives (2000 + 1) / 3 =
        // 667, or 66.7%. Each share is rounded alone, so three equal thirds add up to 999. A
        // negative portfolio gets no slice but lowers the total, so another share can pass 1000.
        // Without a positive total, or on overflow, the slice keeps its amount and has no share.
        if (assets_total && *assets_total > 0) {
            const auto scaled = int128::checked_mul(*sum, 1000);
            const auto rounded = scaled ? int128::checked_add(*scaled, *assets_total / 2) : std::nullopt;
            if (rounded) slice.share = *rounded / *assets_total;
        }
        slice.color = std::string(group_color(label));
        slices.push_back(std::move(slice));
    }
    return slices;
}

std::vector<ValuedItem> sort_valued_debts(const std::vector<ValuedItem>& debts) { return in_name_order(debts); }

}  // namespace norvex::inventory
