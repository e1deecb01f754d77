// The assets card of the inventory page: the allocation groups with their
// totals, the investment portfolio as one row of its group, and one row per
// asset, on one column grid.

#include <string>
#include <string_view>
#include <utility>

#include "main/listeners.h"
#include "money/format.h"
#include "pages/inventory/inventory_page.h"
#include "settings/i18n.h"
#include "theme/theme.h"

namespace norvex {

namespace {

using P = InventoryPage;
using Weak = ui::WeakEntity<NorvexView>;
namespace ts = theme::text_size;

enum Column : std::size_t { NAME, DETAILS, VALUE, DISPLAY_VALUE, LIQUIDITY };
constexpr float ROW_GAP = 12;

// The columns every row of the card shares, each no narrower than its
// widest cell.
ui::TableColumns asset_columns() { return ui::TableColumns({2.2f, 2.8f, 1.35f, 1.35f, 1.0f}, ROW_GAP); }

std::string assets_tr(const NorvexView& view, std::string_view key) { return i18n::tr(view.preferences.locale, key); }

std::string assets_money(const NorvexView& view, std::optional<int128::i128> cents) {
    return format::money(view.preferences.locale, cents, view.display_currency);
}

std::string_view liquidity_label(inventory::Liquidity liquidity) {
    switch (liquidity) {
    case inventory::Liquidity::Liquid: return "liquid";
    case inventory::Liquidity::Illiquid: return "illiquid";
    case inventory::Liquidity::Locked: return "locked";
    }
    return "liquid";
}

ui::Div cell(const ui::TableColumns& columns, Column column) { return ui::div().in_columns(columns, column); }
// An amount stays on one line: its column widens for it instead.
ui::Div end_cell(const ui::TableColumns& columns, Column column) {
    return cell(columns, column).flex_row().justify_end().whitespace_nowrap();
}
ui::Div liquidity_cell(const ui::TableColumns& columns) { return cell(columns, LIQUIDITY).pl(8); }

ui::Div grid_row() {
    return ui::div().w_full().flex_row().items_center().gap(ROW_GAP).border_b(1).border_color(theme::line());
}

ui::Div column_header(const ui::TableColumns& columns, const NorvexView& view) {
    return grid_row()
        .py(10)
        .px(12)
        .text_size(ts::tiny)
        .text_color(theme::muted())
        .child(cell(columns, NAME).child(ui::text(assets_tr(view, "name"))))
        .child(cell(columns, DETAILS).child(ui::text(assets_tr(view, "details"))))
        .child(end_cell(columns, VALUE).child(ui::text(assets_tr(view, "value"))))
        .child(end_cell(columns, DISPLAY_VALUE)
                   .child(ui::text(assets_tr(view, "in") + " " +
                                   std::string(format::currency_sign(view.display_currency)))))
        .child(liquidity_cell(columns).child(ui::text(assets_tr(view, "liquidity"))));
}

ui::Div group_row(const ui::TableColumns& columns, const NorvexView& view, const inventory::InventoryGroup& group) {
    return grid_row()
        .id("inv-grp-row-" + group.label)
        .py(10)
        .px(12)
        .bg(theme::group_row_fill())
        .hover(ui::HoverStyle().bg(theme::group_row_hover()))
        .text_size(ts::label)
        .font_weight(500)
        .text_color(theme::ink())
        .child(ui::div().in_columns(columns, NAME, 3).child(ui::text(assets_tr(view, group.label))))
        .child(end_cell(columns, DISPLAY_VALUE).child(ui::text(assets_money(view, group.total))))
        .child(liquidity_cell(columns));
}

ui::Div item_row(std::string id) {
    return grid_row().id(std::move(id)).p(12).text_size(ts::label).hover(ui::HoverStyle().bg(theme::sand()));
}

ui::Div portfolio_row(const ui::TableColumns& columns, const NorvexView& view,
                      const portfolio::PortfolioAssetSummary& portfolio, Weak weak) {
    ui::Div details = cell(columns, DETAILS)
                          .flex_col()
                          .items_start()
                          .gap(4)
                          .text_color(theme::muted())
                          .child(ui::div().w_full().child(ui::text(portfolio.text)));
    if (view.dashboard->portfolio_unavailable) {
        details = std::move(details).child(
            theme::link_button({.id = "inv-portfolio-retry", .label = assets_tr(view, "retry"), .font_size = ts::note},
                               on_view(weak, &P::retry_account_load)));
    }
    return item_row("inv-portfolio-row")
        // A row of its own, so the link is as wide as its label.
        .child(cell(columns, NAME)
                   .flex_row()
                   .items_center()
                   .child(theme::link_button(
                       {.id = "inv-open-portfolio", .label = assets_tr(view, "investment portfolio")},
                       on_view(weak, &P::open_portfolio))))
        .child(std::move(details))
        .child(end_cell(columns, VALUE).text_color(theme::ink()).child(ui::text(std::string(format::ABSENT))))
        .child(end_cell(columns, DISPLAY_VALUE)
                   .text_color(theme::ink())
                   .child(ui::text(assets_money(view, portfolio.net_total))))
        .child(liquidity_cell(columns).text_color(theme::muted()).child(ui::text(assets_tr(view, "liquid"))));
}

ui::Div asset_row(const ui::TableColumns& columns, const NorvexView& view, const inventory::ValuedItem& asset,
                  Weak weak) {
    const inventory::Item& item = asset.item;
    const Locale locale = view.preferences.locale;
    std::string first_line = assets_tr(view, item.type);
    if (!item.quantity.empty())
        first_line += " · " + i18n::tr_count(locale, "{count} units", format::format_decimal(locale, item.quantity),
                                             format::plural_count(item.quantity));
    ui::Div details =
        cell(columns, DETAILS).flex_col().gap(2).text_color(theme::muted()).child(ui::text(std::move(first_line)));
    if (!item.description.empty()) {
        details = std::move(details).child(ui::div().text_size(ts::small).child(ui::text(item.description)));
    }
    ui::Div name = ui::div()
                       .id("edit-asset-" + item.id)
                       .font_weight(500)
                       .text_color(theme::ink())
                       .border_b(1)
                       .border_color(ui::transparent())
                       .hover(ui::HoverStyle().border_color(theme::ink()))
                       .cursor_pointer()
                       .on_click(on_view(weak, &P::open_asset_item, item))
                       .child(ui::text(item.name));
    return item_row("inv-asset-row-" + item.id)
        .child(cell(columns, NAME).flex_row().child(std::move(name)))
        .child(std::move(details))
        .child(end_cell(columns, VALUE)
                   .text_color(theme::ink())
                   .child(ui::text(format::money(locale, format::cents(item.amount), item.currency))))
        .child(
            end_cell(columns, DISPLAY_VALUE).text_color(theme::ink()).child(ui::text(assets_money(view, asset.value))))
        .child(liquidity_cell(columns)
                   .text_color(theme::muted())
                   .child(ui::text(assets_tr(view, liquidity_label(item.liquidity)))));
}

}  // namespace

ui::Div render_inventory_assets(const NorvexView& view, const InventoryFigures& figures, Weak weak) {
    ui::Div card = ui::div()
                       .id("inv-assets")
                       .w_full()
                       .py(16)
                       .px(24)
                       .rounded(theme::radius::xl)
                       .border(1)
                       .border_color(theme::line())
                       .bg(theme::paper())
                       .flex_col()
                       .child(ui::div()
                                  .w_full()
                                  .pt(4)
                                  .pb(12)
                                  .border_b(1)
                                  .border_color(theme::line())
                                  .flex_row()
                                  .items_center()
                                  .justify_between()
                                  .child(ui::div()
                                             .text_size(ts::heading)
                                             .font_weight(500)
                                             .text_color(theme::ink())
                                             .child(ui::text(assets_tr(view, "assets"))))
                                  .child(ui::div()
                                             .id("inv-assets-total")
                                             .text_size(ts::base)
                                             .font_weight(600)
                                             .text_color(theme::ink())
                                             .child(ui::text(assets_money(view, figures.balances.assets_total)))));
    if (figures.groups.empty()) {
        return std::move(card).child(ui::div()
                                         .id("inv-no-assets")
                                         .py(32)
                                         .text_size(ts::brand)
                                         .font_weight(500)
                                         .text_color(theme::ink())
                                         .child(ui::text(assets_tr(view, "no assets yet"))));
    }
    const ui::TableColumns columns = asset_columns();
    card = std::move(card).child(column_header(columns, view));
    for (const inventory::InventoryGroup& group : figures.groups) {
        card = std::move(card).child(group_row(columns, view, group));
        if (group.label == "investments" && figures.portfolio) {
            card = std::move(card).child(portfolio_row(columns, view, *figures.portfolio, weak));
        }
        for (const inventory::ValuedItem& asset : group.items)
            card = std::move(card).child(asset_row(columns, view, asset, weak));
    }
    return card;
}

}  // namespace norvex
