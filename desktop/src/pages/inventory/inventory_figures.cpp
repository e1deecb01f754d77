// The inventory page's figures: every item valued in the display currency,
// the portfolio as one asset, the balances and the groups.

#include <algorithm>
#include <memory>
#include <utility>

#include "main/view_tasks.h"
#include "measurer_twin.h"
#include "pages/inventory/inventory_page.h"
#include "runtime_job.h"
#include "tax/calculator.h"

namespace norvex {

namespace {

// The currency the portfolio's tax is computed in, when it is known: that of
// the residence in force, else RON for an account resident in Romania.
std::optional<format::Currency> residence_currency(const dashboard::DashboardSnapshot& data) {
    // Without a loaded portfolio there are no tax settings to read, so the currency counts as
    // unknown.
    if (!data.portfolio) return std::nullopt;
    // A residence period covering today wins over the profile; the profile's country is looked at
    // only when no period does, and only "RO" gives a currency there.
    const tax::Residence* residence = tax::residence_on(data.portfolio->tax_settings.periods, data.today);
    if (residence != nullptr) return residence->currency;
    if (data.portfolio->profile_residence == "RO") return format::Currency::RON;
    return std::nullopt;
}

// Whether any amount the page shows went through an exchange rate.
bool conversion_involved(const dashboard::DashboardSnapshot& data, format::Currency display) {
    // The currencies are compared, not the amounts, so an item worth 0 in a foreign currency
    // counts as well.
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
        // A listing in the display currency can still need a rate: shown in EUR and listed in EUR,
        // but with a residence in RON, the answer is true because the tax is computed in RON. With
        // no known residence only the display currency is compared.
        return listed != display || (residence && listed != *residence);
    });
}

}  // namespace

// Values the assets, the portfolio and the debts first, because the balances and the groups are
// worked out from those results. It reads nothing but its arguments, which lets it run on a worker
// as well as on the window's thread.
InventoryFigures compute_inventory_figures(const dashboard::DashboardSnapshot& data, Locale locale,
                                           format::Currency display) {
    std::optional<exchange_rates::DatedRates> rates;
    // The dated rates live in this local for the whole function, since the pointer taken from them
    // goes to every valuation below. With no rates loaded the pointer is null.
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

// Flattens the groups into one list of indexes. A group "investments" at index 1 with two plain
// assets and a portfolio gives Group(1,0), Portfolio(1,0), Asset(1,0), Asset(1,1). The indexes
// point into these very figures, so the rows must stay together with them.
std::vector<AssetListRow> asset_list_rows(const InventoryFigures& figures) {
    std::vector<AssetListRow> rows;
    for (std::size_t g = 0; g < figures.groups.size(); ++g) {
        const inventory::InventoryGroup& group = figures.groups[g];
        rows.push_back({AssetListRow::Kind::Group, g, 0});
        // The portfolio has no place among the group's items, so its row carries item 0 only as a
        // filler; its kind must be checked before the item index is used.
        if (group.label == "investments" && figures.portfolio) rows.push_back({AssetListRow::Kind::Portfolio, g, 0});
        for (std::size_t i = 0; i < group.items.size(); ++i) {
            const bool described = !group.items[i].item.description.empty();
            rows.push_back({described ? AssetListRow::Kind::DescribedAsset : AssetListRow::Kind::Asset, g, i});
        }
    }
    return rows;
}

InventoryScreen compute_inventory_screen(const dashboard::DashboardSnapshot& data, InventoryScreen::Key key,
                                         ui::TextMeasurer& measurer, const std::string& family) {
    InventoryScreen made;
    made.figures = compute_inventory_figures(data, key.locale, key.display);
    made.asset_rows = asset_list_rows(made.figures);
    // Runs parallel to asset_rows: the kind at place n belongs to row n.
    for (const AssetListRow& row : made.asset_rows) made.asset_kinds.push_back(static_cast<std::uint8_t>(row.kind));
    for (const inventory::ValuedItem& debt : made.figures.debts) {
        // Follows the sorted debts, the order the card draws them in, so that a place means the
        // same debt in both lists.
        made.debt_kinds.push_back(debt.item.description.empty() ? 0 : 1);
    }
    // Every row is measured here, drawn or not, so the column widths don't shift as scrolling
    // brings other rows into view.
    made.asset_needs = measure_inventory_assets(measurer, family, key.locale, made.figures, key.display,
                                                data.portfolio_unavailable);
    made.key = key;
    return made;
}

namespace {

// Takes shared ownership of the snapshot and the measurer, and its own copy of the family name,
// because the coroutine may outlast the call that started it.
asio::awaitable<InventoryScreen> inventory_screen_job(std::shared_ptr<const dashboard::DashboardSnapshot> data,
                                                      InventoryScreen::Key key,
                                                      std::shared_ptr<ui::TextMeasurer> measurer,
                                                      std::string family) {
    co_return compute_inventory_screen(*data, key, *measurer, family);
}

ui::Task inventory_screen_task(WeakView view, ui::App* app, std::shared_ptr<const dashboard::DashboardSnapshot> data,
                               InventoryScreen::Key key, std::shared_ptr<ui::TextMeasurer> measurer,
                               std::string family) {
    // A failure is handed on too, since on_screen_made must hear of it to clear the pending key.
    ui::JobOutcome<InventoryScreen> outcome =
        co_await ui::await_runtime(inventory_screen_job(std::move(data), key, std::move(measurer), std::move(family)));
    view.update(*app, [&](NorvexView& v, NorvexView::Cx& cx) {
        v.inventory_page->on_screen_made(key, std::move(outcome), cx);
    });
}

}  // namespace

// Gives the stored screen when its key matches; otherwise starts one job per key and meanwhile
// gives the last screen, or null before the first. Since render() calls this on each draw, both
// checks on the key keep it from computing the same figures again and again.
const InventoryScreen* InventoryPage::screen(NorvexView& view, ui::Window& window, NorvexView::Cx& cx) {
    const InventoryScreen::Key key{view.dashboard.version(), view.preferences.locale, view.display_currency};
    if (screen_ && screen_->key == key) return &*screen_;
    if (pending_screen_ != key) {
        ui::TextMeasurer& measurer = window.app().text_measurer();
        std::shared_ptr<ui::TextMeasurer> twin = ui::twin_of(measurer);
        if (!twin) {
            // A measurer bound to this thread: measured here, at once.
            take_screen(compute_inventory_screen(*view.dashboard, key, measurer, view.ui_font_family));
            return &*screen_;
        }
        // Remembered before the task starts, because on_screen_made drops a result whose key is
        // not the pending one.
        pending_screen_ = key;
        view.track_task(cx.spawn(inventory_screen_task(cx.weak_entity(), &cx.app(), view.dashboard.share(), key,
                                                       std::move(twin), view.ui_font_family)));
    }
    return screen_ ? &*screen_ : nullptr;
}

void InventoryPage::on_screen_made(InventoryScreen::Key key, ui::JobOutcome<InventoryScreen> outcome,
                                   NorvexView::Cx& cx) {
    // A later request is on its way, and only its result counts.
    if (pending_screen_ != key) return;
    // Cleared before the outcome is looked at: after a failure the next draw can then ask for the
    // same key again. The failure itself calls for no redraw, which would start the job over at
    // once.
    pending_screen_.reset();
    if (!outcome.succeeded()) return;
    take_screen(std::move(outcome).value());
    cx.notify();
}

// The first screen taken gets revision 1, which differs from the 0 a WindowedRows starts with, so
// its rows are always set up as new ones.
void InventoryPage::take_screen(InventoryScreen made) {
    made.revision = ++screen_revision_;
    screen_ = std::move(made);
}

}  // namespace norvex
