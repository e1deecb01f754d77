// The inventory page's figures: every item valued in the display currency,
// the portfolio as one asset, the balances and the groups.

#include <algorithm>

#include "pages/inventory/inventory_page.h"
#include "tax/calculator.h"

namespace norvex {

namespace {

// The currency the portfolio's tax is computed in, when it is known: that of
// the residence in force, else RON for an account resident in Romania.
std::optional<format::Currency> residence_currency(const dashboard::DashboardSnapshot& data) {
    if (!data.portfolio) return std::nullopt;
    const tax::Residence* residence = tax::residence_on(data.portfolio->tax_settings.periods, data.today);
    if (residence != nullptr) return residence->currency;
    if (data.portfolio->profile_residence == "RO") return format::Currency::RON;
    return std::nullopt;
}

// Whether any amount the page shows went through an exchange rate.
bool conversion_involved(const dashboard::DashboardSnapshot& data, format::Currency display) {
    auto foreign = [display](const inventory::Item& item) { return item.currency != display; };
    if (std::any_of(data.assets.begin(), data.assets.end(), foreign) ||
        std::any_of(data.debts.begin(), data.debts.end(), foreign)) {
        return true;
    }
    if (!data.portfolio) return false;
    const std::optional<format::Currency> residence = residence_currency(data);
    const std::vector<portfolio::Instrument>& instruments = data.portfolio->portfolio.instruments;
    return std::any_of(instruments.begin(), instruments.end(), [&](const portfolio::Instrument& instrument) {
        const format::Currency listed = instrument.listing.currency;
        return listed != display || (residence && listed != *residence);
    });
}

}  // namespace

InventoryFigures compute_inventory_figures(const dashboard::DashboardSnapshot& data, Locale locale,
                                           format::Currency display) {
    std::optional<exchange_rates::DatedRates> rates;
    if (data.exchange_rates) rates = data.exchange_rates->as_dated();
    const exchange_rates::DatedRates* rates_at_hand = rates ? &*rates : nullptr;
    InventoryFigures figures;
    figures.assets = inventory::value_items(data.assets, display, rates_at_hand);
    figures.portfolio =
        portfolio::summarize_portfolio_asset(locale, data.portfolio ? &*data.portfolio : nullptr,
                                             data.portfolio_unavailable, display, rates_at_hand, data.today);
    const std::vector<inventory::ValuedItem> debts = inventory::value_items(data.debts, display, rates_at_hand);
    figures.balances = inventory::inventory_balances(figures.assets, debts, figures.portfolio);
    figures.groups = inventory::group_valued_assets(figures.assets, figures.portfolio);
    figures.debts = inventory::sort_valued_debts(debts);
    figures.conversion_involved = conversion_involved(data, display);
    return figures;
}

const InventoryFigures& InventoryPage::figures(const NorvexView& view) {
    const FiguresKey key{view.dashboard.version(), view.preferences.locale, view.display_currency};
    if (figures_key_ != key) {
        figures_ = compute_inventory_figures(*view.dashboard, key.locale, key.display);
        figures_key_ = key;
    }
    return figures_;
}

void InventoryPage::account_data_loaded(NorvexView&, jobs::AccountData&, NorvexView::Cx&) { figures_key_.reset(); }

}  // namespace norvex
