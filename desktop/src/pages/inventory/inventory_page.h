#pragma once
// The inventory page: what the user owns and owes at the values they set, in
// the display currency, with the investment portfolio as one asset; and the
// asset and debt dialog that adds, edits and deletes them.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/jobs/account_data.h"
#include "main/input_set.h"
#include "main/norvex_view.h"
#include "pages/inventory/inventory_dialog.h"
#include "planning/inventory_allocation.h"
#include "ui.h"

namespace norvex {

// The page's figures, from the loaded data, the display currency and the
// language; computed again only when one of those changes.
struct InventoryFigures {
    std::vector<inventory::ValuedItem> assets;
    std::vector<inventory::ValuedItem> debts;  // in name order
    inventory::PortfolioSummary portfolio;
    inventory::InventoryBalances balances;
    std::vector<inventory::InventoryGroup> groups;
    bool conversion_involved = false;

    bool operator==(const InventoryFigures&) const = default;
};
InventoryFigures compute_inventory_figures(const dashboard::DashboardSnapshot& data, Locale locale,
                                           format::Currency display);

// One row of the assets card, in the card's order: a group's, the
// portfolio's (in the investments group) or an asset's.
struct AssetListRow {
    enum class Kind : std::uint8_t { Group, Portfolio, Asset, DescribedAsset };
    Kind kind = Kind::Group;
    std::size_t group = 0;
    std::size_t item = 0;  // in the group's items
    bool operator==(const AssetListRow&) const = default;
};
std::vector<AssetListRow> asset_list_rows(const InventoryFigures& figures);

// The figures the page shows with what its lists need of every row, built or
// not: made together on a worker for the data, language and display
// currency in `key`.
struct InventoryScreen {
    struct Key {
        std::uint64_t data = 0;  // the loaded data's version
        Locale locale = Locale::En;
        format::Currency display = format::Currency::EUR;
        bool operator==(const Key&) const = default;
    };
    Key key;
    InventoryFigures figures;
    std::vector<AssetListRow> asset_rows;
    // Each row's kind, which tells its height until it is drawn: the assets
    // card's (AssetListRow::Kind) and the debts' (with a description or not).
    std::vector<std::uint8_t> asset_kinds;
    std::vector<std::uint8_t> debt_kinds;
    // The assets card's columns' least widths over all of its rows.
    std::vector<float> asset_needs;
    // Counts up with every set taken: the rows' drawn heights are kept for one.
    std::uint64_t revision = 0;
};
InventoryScreen compute_inventory_screen(const dashboard::DashboardSnapshot& data, InventoryScreen::Key key,
                                         ui::TextMeasurer& measurer, const std::string& family);
// What the assets card's columns need for every row of `figures`.
// `portfolio_retry`: the portfolio's row offers to load it again.
std::vector<float> measure_inventory_assets(ui::TextMeasurer& measurer, const std::string& family, Locale locale,
                                            const InventoryFigures& figures, format::Currency display,
                                            bool portfolio_retry);

// A list of the page whose rows are built only near the view: the heights
// its rows were drawn at (the tallest drawn of each kind standing for the
// rows not drawn yet) and which rows the last frame built.
class WindowedRows {
public:
    // The rows to build this frame of a list of rows of `kinds` (each below
    // kinds_count) for the set of rows `revision` names, after learning the
    // heights the last frame drew its rows at.
    ui::RowRange place(ui::Window& window, std::string_view area_id, std::string_view list_id,
                       std::uint64_t revision, std::span<const std::uint8_t> kinds, float expected_height);
    // A row this frame builds, by its place and its element's id.
    void built(std::size_t place, std::string id) { drawn_.emplace_back(place, std::move(id)); }

private:
    void learn_heights(ui::Window& window, std::span<const std::uint8_t> kinds);

    std::uint64_t revision_ = 0;
    std::vector<float> heights_;
    std::vector<float> kind_heights_;
    std::vector<std::pair<std::size_t, std::string>> drawn_;
    std::vector<float> tops_;
};

// The assets card: the groups with their totals, the portfolio as one row of
// the investments group, one row per asset; only the rows near the view
// are built.
ui::Div render_inventory_assets(const NorvexView& view, const InventoryScreen& screen, WindowedRows& rows,
                                ui::Window& window, ui::WeakEntity<NorvexView> weak);

struct InventoryPage {
    using Input = NorvexView::Input;
    // The asset-or-debt dialog's inputs.
    Input inventory_name_input;
    Input inventory_amount_input;
    Input inventory_quantity_input;
    Input inventory_payments_input;
    Input inventory_description_input;
    InputSet inputs;
    std::optional<InventoryItemForm> inventory_form;
    std::uint64_t inventory_form_instances = 0;
    // The last save's line under the debts ("Asset saved."), until the
    // dialog opens again.
    std::string inventory_message;

    static InventoryPage create(NorvexView& view, NorvexView::Cx& cx);
    ui::Element render(NorvexView& view, ui::Window& window, NorvexView::Cx& cx);
    bool has_open_dialog() const { return inventory_form.has_value(); }
    // What the page shows: the figures for the data and choices as they are
    // now once a worker made them, until then the last ones, in their own
    // currency (none before the first). Starts the worker when they are not
    // there and not on their way.
    const InventoryScreen* screen(NorvexView& view, ui::Window& window, NorvexView::Cx& cx);
    // The figures shown last; none before the first.
    const InventoryFigures* shown_figures() const { return screen_ ? &screen_->figures : nullptr; }
    // A worker's result: taken when it is the one asked for last.
    void on_screen_made(InventoryScreen::Key key, ui::JobOutcome<InventoryScreen> outcome, NorvexView::Cx& cx);

    void open_inventory_modal(NorvexView& view, inventory::ItemKind kind, std::optional<inventory::Item> item,
                              NorvexView::Cx& cx);
    void add_asset(NorvexView& view, NorvexView::Cx& cx) {
        open_inventory_modal(view, inventory::ItemKind::Asset, std::nullopt, cx);
    }
    void add_debt(NorvexView& view, NorvexView::Cx& cx) {
        open_inventory_modal(view, inventory::ItemKind::Debt, std::nullopt, cx);
    }
    void open_asset_item(NorvexView& view, inventory::Item item, NorvexView::Cx& cx) {
        open_inventory_modal(view, inventory::ItemKind::Asset, std::move(item), cx);
    }
    void open_debt_item(NorvexView& view, inventory::Item item, NorvexView::Cx& cx) {
        open_inventory_modal(view, inventory::ItemKind::Debt, std::move(item), cx);
    }
    void save_inventory_item(NorvexView& view, bool delete_item, NorvexView::Cx& cx);
    void submit_inventory_item(NorvexView& view, NorvexView::Cx& cx) { save_inventory_item(view, false, cx); }
    void confirm_delete_item(NorvexView& view, NorvexView::Cx& cx) { save_inventory_item(view, true, cx); }
    void on_save_inventory_item_done(NorvexView& view, TaskOutcome<void> outcome, bool is_asset, bool deleted,
                                     SaveOrigin origin, NorvexView::Cx& cx);
    // The cancel button: back from the confirmation, else closes; after a
    // conflict it also reloads the account data.
    void close_inventory_modal(NorvexView& view, NorvexView::Cx& cx);
    // The frame's close control: drops the form unless a request runs.
    void close_item_dialog(NorvexView& view, NorvexView::Cx& cx);
    void ask_delete_item(NorvexView& view, NorvexView::Cx& cx);
    void choose_item_type(NorvexView& view, std::string type, NorvexView::Cx& cx);
    void choose_item_currency(NorvexView& view, format::Currency currency, NorvexView::Cx& cx);
    void choose_item_liquidity(NorvexView& view, inventory::Liquidity liquidity, NorvexView::Cx& cx);
    void open_portfolio(NorvexView& view, NorvexView::Cx& cx);
    void retry_account_load(NorvexView& view, NorvexView::Cx& cx) { view.load_account_data(false, cx); }

    // The inputs' texts into the open form.
    void on_item_input_changed(NorvexView& view, NorvexView::Cx& cx);

    WindowedRows asset_rows;
    WindowedRows debt_rows;

private:
    std::optional<InventoryScreen> screen_;
    std::optional<InventoryScreen::Key> pending_screen_;
    std::uint64_t screen_revision_ = 0;
    void take_screen(InventoryScreen made);
};

}  // namespace norvex
