#pragma once
// The inventory page: what the user owns and owes at the values they set, in
// the display currency, with the investment portfolio as one asset; and the
// asset and debt dialog that adds, edits and deletes them.

#include <cstdint>
#include <optional>
#include <string>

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

// The assets card: the groups with their totals, the portfolio as one row of
// the investments group, one row per asset.
ui::Div render_inventory_assets(const NorvexView& view, const InventoryFigures& figures,
                                ui::WeakEntity<NorvexView> weak);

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
    // New data: the figures are computed afresh at the next frame.
    void account_data_loaded(NorvexView& view, jobs::AccountData& data, NorvexView::Cx& cx);

    // The figures the page shows now.
    const InventoryFigures& figures(const NorvexView& view);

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
                                     std::uint64_t instance, NorvexView::Cx& cx);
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

private:
    struct FiguresKey {
        std::uint64_t data = 0;  // the loaded data's version
        Locale locale = Locale::En;
        format::Currency display = format::Currency::EUR;
        bool operator==(const FiguresKey&) const = default;
    };
    std::optional<FiguresKey> figures_key_;
    InventoryFigures figures_;
};

}  // namespace norvex
