// The assets card of the inventory page: the allocation groups with their
// totals, the investment portfolio as one row of its group, and one row per
// asset, on one column grid whose widths come from every row, built or not.

#include <string>
#include <string_view>
#include <utility>

#include "main/listeners.h"
#include "money/format.h"
#include "page_kit/navigation.h"
#include "pages/inventory/inventory_page.h"
#include "settings/i18n.h"
#include "theme/theme.h"

namespace norvex {

namespace {

using P = InventoryPage;
using Weak = ui::WeakEntity<NorvexView>;
namespace ts = theme::text_size;

// The values index SHARES, the measured widths and the cells of each row, so their order is the
// left to right order on screen. A new column needs its entry here and in SHARES at the same
// position, and shifts the spans written as NAME, 3 and VALUE + 1.
enum Column : std::size_t { NAME, DETAILS, VALUE, DISPLAY_VALUE, LIQUIDITY };
// One share per Column, in the same order. Shares only have meaning relative to each other: the
// first three add up to 6.35, so NAME takes 2.2 / 6.35 of whatever is spread over those three
// columns.
constexpr float SHARES[] = {2.2f, 2.8f, 1.35f, 1.35f, 1.0f};
// The drawn rows, the TableColumns and spread_over all use this one gap. If one of them differed,
// measured widths would no longer fit what is drawn.
constexpr float ROW_GAP = 12;
// Sets the left-aligned liquidity text off from the right-aligned amount before it. The measure
// adds the same padding to the text's width, or the longest word would run short of room by 8.
constexpr float LIQUIDITY_PADDING = 8;
constexpr std::string_view ASSET_ROWS_ID = "inv-asset-rows";
// Until a row of its kind is drawn, a row is expected to be this high.
constexpr float EXPECTED_ROW_HEIGHT = 46;

std::string assets_tr(const NorvexView& view, std::string_view key) { return i18n::tr(view.preferences.locale, key); }

// Returns an untranslated key, which callers pass through i18n. The return after the switch covers
// a value outside the enumerators, which then reads as liquid.
std::string_view liquidity_label(inventory::Liquidity liquidity) {
    switch (liquidity) {
    case inventory::Liquidity::Liquid: return "liquid";
    case inventory::Liquidity::Illiquid: return "illiquid";
    case inventory::Liquidity::Locked: return "locked";
    }
    return "liquid";
}

// The texts of an asset's cells, as its row and the columns' measure take them.
std::string details_line(Locale locale, const inventory::Item& item) {
    // The type always comes first. With a quantity of 3 the line continues with a dot and the
    // translated count of units; an empty quantity leaves the type alone. The plural form is
    // chosen from the raw quantity, while the shown number is formatted for the locale.
    std::string line = i18n::tr(locale, item.type);
    if (!item.quantity.empty())
        line += " · " + i18n::tr_count(locale, "{count} units", format::format_decimal(locale, item.quantity),
                                       format::plural_count(item.quantity));
    return line;
}
// The amount in the item's own currency, for the VALUE column. AssetCard::money formats the
// DISPLAY_VALUE column instead, in the currency shared by the whole card.
std::string own_amount(Locale locale, const inventory::Item& item) {
    return format::money(locale, format::cents(item.amount), item.currency);
}

// The row set the card shows, with its rows' places, kinds and columns.
struct AssetCard {
    // The view and the screen are borrowed, so an AssetCard must not outlive the render call that
    // makes it. Event handlers take the weak entity instead, because they run later.
    const NorvexView& view;
    const InventoryScreen& screen;
    ui::TableColumns columns;
    Weak weak;

    Locale locale() const { return view.preferences.locale; }
    // Amounts in the currency the figures were made in: until a worker made
    // them in a newly chosen one, the last figures keep their own.
    std::string money(std::optional<int128::i128> cents) const {
        return format::money(locale(), cents, screen.key.display);
    }
};

// Each cell is placed by its column rather than by its own content, which is what keeps separately
// built rows aligned.
ui::Div cell(const ui::TableColumns& columns, Column column) { return ui::div().in_columns(columns, column); }
// An amount stays on one line: its column widens for it instead.
ui::Div end_cell(const ui::TableColumns& columns, Column column) {
    return cell(columns, column).flex_row().justify_end().whitespace_nowrap();
}
ui::Div liquidity_cell(const ui::TableColumns& columns) { return cell(columns, LIQUIDITY).pl(LIQUIDITY_PADDING); }

// The common base of header, group and item rows. Padding is left to each of them, but the
// horizontal padding has to be 12 in all three, or their columns would start at different places.
ui::Div grid_row() {
    return ui::div().w_full().flex_row().items_center().gap(ROW_GAP).border_b(1).border_color(theme::line());
}

ui::Div column_header(const AssetCard& card) {
    const ui::TableColumns& columns = card.columns;
    return grid_row()
        .id("inv-assets-header")
        .py(10)
        .px(12)
        .text_size(ts::tiny)
        .text_color(theme::muted())
        .child(cell(columns, NAME).child(ui::text(assets_tr(card.view, "name"))))
        .child(cell(columns, DETAILS).child(ui::text(assets_tr(card.view, "details"))))
        .child(end_cell(columns, VALUE).child(ui::text(assets_tr(card.view, "value"))))
        .child(end_cell(columns, DISPLAY_VALUE)
                   .child(ui::text(assets_tr(card.view, "in") + " " +
                                   std::string(format::currency_sign(card.screen.key.display)))))
        .child(liquidity_cell(columns).child(ui::text(assets_tr(card.view, "liquidity"))));
}

// The label spans three columns from NAME, so it covers DETAILS and VALUE too, and the total lands
// under the converted amounts. The liquidity cell is drawn empty. The measure widens the same
// three columns for the label, so a change to the span has to be made there as well.
ui::Div group_row(const AssetCard& card, const inventory::InventoryGroup& group) {
    const ui::TableColumns& columns = card.columns;
    return grid_row()
        .id("inv-grp-row-" + group.label)
        .py(10)
        .px(12)
        .bg(theme::group_row_fill())
        .hover(ui::HoverStyle().bg(theme::group_row_hover()))
        .text_size(ts::label)
        .font_weight(500)
        .text_color(theme::ink())
        .child(ui::div().in_columns(columns, NAME, 3).child(ui::text(assets_tr(card.view, group.label))))
        .child(end_cell(columns, DISPLAY_VALUE).child(ui::text(card.money(group.total))))
        .child(liquidity_cell(columns));
}

// The 12 on all sides includes the horizontal padding that the header and group rows set with px.
ui::Div item_row(std::string id) {
    return grid_row().id(std::move(id)).p(12).text_size(ts::label).hover(ui::HoverStyle().bg(theme::sand()));
}

// The portfolio has no amount in a currency of its own, so VALUE shows the absent mark and only
// DISPLAY_VALUE carries the net total. Its liquidity is the fixed word liquid rather than a stored
// field.
ui::Div portfolio_row(const AssetCard& card, const portfolio::PortfolioAssetSummary& portfolio) {
    const ui::TableColumns& columns = card.columns;
    ui::Div details = cell(columns, DETAILS)
                          .flex_col()
                          .items_start()
                          .gap(4)
                          .text_color(theme::muted())
                          .child(ui::div().w_full().child(ui::text(portfolio.text)));
    // The retry link goes under the summary text in the same cell. measure_inventory_assets counts
    // its width only when portfolio_retry is set, so the caller's argument has to agree with this
    // flag.
    if (card.view.dashboard->portfolio_unavailable) {
        details = std::move(details).child(theme::link_button(
            {.id = "inv-portfolio-retry", .label = assets_tr(card.view, "retry"), .font_size = ts::note},
            on_view(card.weak, &P::retry_account_load)));
    }
    return item_row("inv-portfolio-row")
        // A row of its own, so the link is as wide as its label.
        .child(cell(columns, NAME)
                   .flex_row()
                   .items_center()
                   .child(theme::link_button(
                       {.id = "inv-open-portfolio", .label = assets_tr(card.view, "investment portfolio")},
                       on_view(card.weak, &P::open_portfolio))))
        .child(std::move(details))
        .child(end_cell(columns, VALUE).text_color(theme::ink()).child(ui::text(std::string(format::ABSENT))))
        .child(end_cell(columns, DISPLAY_VALUE).text_color(theme::ink()).child(ui::text(card.money(portfolio.net_total))))
        .child(liquidity_cell(columns).text_color(theme::muted()).child(ui::text(assets_tr(card.view, "liquid"))));
}

// Draws assets with and without a description; the description's second line is what makes the two
// differ in height.
ui::Div asset_row(const AssetCard& card, const inventory::ValuedItem& asset) {
    const ui::TableColumns& columns = card.columns;
    const inventory::Item& item = asset.item;
    ui::Div details = cell(columns, DETAILS)
                          .flex_col()
                          .gap(2)
                          .text_color(theme::muted())
                          .child(ui::text(details_line(card.locale(), item)));
    // Skipping the child entirely, rather than adding an empty text, also avoids the gap of 2 that
    // a second child would bring.
    if (!item.description.empty()) {
        details = std::move(details).child(ui::div().text_size(ts::small).child(ui::text(item.description)));
    }
    // The border is there from the start but transparent, so hovering only recolours it into an
    // underline. Adding it on hover would make the row 1 taller and shift the rows below. Only the
    // name opens the item, not the whole row.
    ui::Div name = ui::div()
                       .id("edit-asset-" + item.id)
                       .font_weight(500)
                       .text_color(theme::ink())
                       .border_b(1)
                       .border_color(ui::transparent())
                       .hover(ui::HoverStyle().border_color(theme::ink()))
                       .cursor_pointer()
                       .on_click(on_view(card.weak, &P::open_asset_item, item))
                       .child(ui::text(item.name));
    // The id must stay equal to the one list_row builds for the same asset. The name sits in a
    // flex row so that its underline and click area are as wide as the text, not the column.
    return item_row("inv-asset-row-" + item.id)
        .child(cell(columns, NAME).flex_row().child(std::move(name)))
        .child(std::move(details))
        .child(end_cell(columns, VALUE).text_color(theme::ink()).child(ui::text(own_amount(card.locale(), item))))
        .child(end_cell(columns, DISPLAY_VALUE).text_color(theme::ink()).child(ui::text(card.money(asset.value))))
        .child(liquidity_cell(columns)
                   .text_color(theme::muted())
                   .child(ui::text(assets_tr(card.view, liquidity_label(item.liquidity)))));
}

// The row at `place` of the card, and its element's id.
std::pair<ui::Div, std::string> list_row(const AssetCard& card, const AssetListRow& row) {
    const InventoryFigures& figures = card.screen.figures;
    // The group is looked up before the kind is known, so every row needs a valid group index, the
    // portfolio's row included.
    const inventory::InventoryGroup& group = figures.groups[row.group];
    // Each returned id repeats the one the row sets on itself, because the caller reports it
    // separately to WindowedRows. Change both together. A Portfolio row may only be listed while
    // figures.portfolio is set, since it is dereferenced here.
    switch (row.kind) {
    case AssetListRow::Kind::Group: return {group_row(card, group), "inv-grp-row-" + group.label};
    case AssetListRow::Kind::Portfolio: return {portfolio_row(card, *figures.portfolio), "inv-portfolio-row"};
    case AssetListRow::Kind::Asset:
    case AssetListRow::Kind::DescribedAsset: break;
    }
    // Both asset kinds are drawn alike from here, and row.item is read for them alone. asset_row
    // decides on the second line from the description itself, not from the kind.
    const inventory::ValuedItem& asset = group.items[row.item];
    return {asset_row(card, asset), "inv-asset-row-" + asset.item.id};
}

ui::TextStyle cell_text(const std::string& family, float size, int weight, ui::WhiteSpace white_space) {
    ui::TextStyle style;
    style.family = family;
    style.size = size;
    style.weight = weight;
    style.white_space = white_space;
    return style;
}

// A cell over columns [first, end) widens them by their shares where their
// needs fall short of it, as the layout does.
void spread_over(std::vector<float>& needs, std::size_t first, std::size_t end, float need) {
    // Take widths of 100, 60 and 40 with two gaps of 12: have is 224. A label needing 287.5 is
    // 63.5 short, which over 6.35 shares is 10 per share, so the columns grow by 22, 28 and 13.5
    // to 122, 88 and 53.5.
    float have = ROW_GAP * static_cast<float>(end - first - 1), shares = 0;
    for (std::size_t i = first; i < end; ++i) {
        have += needs[i];
        shares += SHARES[i];
    }
    // Columns only ever grow here. A label that already fits changes nothing, so narrower labels
    // cannot undo what a wider one needed.
    if (need <= have) return;
    for (std::size_t i = first; i < end; ++i) needs[i] += (need - have) * SHARES[i] / shares;
}

}  // namespace

// Goes through every group and asset in the figures, not just the rows in sight, so the columns do
// not jump while scrolling. The result has one width per Column. Texts come from the same helpers
// as the drawn rows, and a text added to a row has to be added here too.
std::vector<float> measure_inventory_assets(ui::TextMeasurer& measurer, const std::string& family, Locale locale,
                                            const InventoryFigures& figures, format::Currency display,
                                            bool portfolio_retry) {
    // These styles have to follow the ones the rows draw with: size, weight and wrapping all
    // change the measured width. Amounts are measured without wrapping because end_cell never
    // wraps them.
    const ui::TextStyle text = cell_text(family, ts::label, 400, ui::WhiteSpace::Normal);
    const ui::TextStyle strong = cell_text(family, ts::label, 500, ui::WhiteSpace::Normal);
    const ui::TextStyle figure = cell_text(family, ts::label, 400, ui::WhiteSpace::NoWrap);
    const ui::TextStyle strong_figure = cell_text(family, ts::label, 500, ui::WhiteSpace::NoWrap);
    const ui::TextStyle description = cell_text(family, ts::small, 400, ui::WhiteSpace::Normal);
    const ui::TextStyle link = cell_text(family, ts::note, 400, ui::WhiteSpace::Normal);
    const auto money = [&](std::optional<int128::i128> cents) { return format::money(locale, cents, display); };
    ui::ColumnNeeds needs(measurer, std::size(SHARES));
    for (const inventory::InventoryGroup& group : figures.groups) {
        // The group's total is measured at weight 500, as group_row draws it, while the assets'
        // amounts below use 400.
        needs.text(DISPLAY_VALUE, strong_figure, money(group.total));
        for (const inventory::ValuedItem& asset : group.items) {
            const inventory::Item& item = asset.item;
            needs.text(NAME, strong, item.name);
            needs.text(DETAILS, text, details_line(locale, item));
            if (!item.description.empty()) needs.text(DETAILS, description, item.description);
            needs.text(VALUE, figure, own_amount(locale, item));
            needs.text(DISPLAY_VALUE, figure, money(asset.value));
            needs.text(LIQUIDITY, text, i18n::tr(locale, liquidity_label(item.liquidity)), LIQUIDITY_PADDING);
        }
    }
    // The texts of portfolio_row, cell by cell, with the absent mark in VALUE. Without a portfolio
    // the row does not exist and must not widen anything.
    if (figures.portfolio) {
        needs.text(NAME, text, i18n::tr(locale, "investment portfolio"));
        needs.text(DETAILS, text, figures.portfolio->text);
        if (portfolio_retry) needs.text(DETAILS, link, i18n::tr(locale, "retry"));
        needs.text(VALUE, figure, std::string(format::ABSENT));
        needs.text(DISPLAY_VALUE, figure, money(figures.portfolio->net_total));
        needs.text(LIQUIDITY, text, i18n::tr(locale, "liquid"), LIQUIDITY_PADDING);
    }
    // The single-column needs must be complete before the spanning labels are looked at, because
    // spread_over compares a label with the widths already reached.
    std::vector<float> widths = needs.take_widths();
    // A group's label spans the name, details and value columns.
    for (const inventory::InventoryGroup& group : figures.groups) {
        // The label is measured in a one-column set of its own. Put into the main needs, its whole
        // width would fall on one column instead of three.
        ui::ColumnNeeds label(measurer, 1);
        label.text(0, strong, i18n::tr(locale, group.label));
        // The end is exclusive, so VALUE + 1 covers columns 0 to 2, the span group_row draws. Each
        // later group starts from the widths the earlier ones left.
        spread_over(widths, NAME, VALUE + 1, label.widths()[0]);
    }
    return widths;
}

ui::Div render_inventory_assets(const NorvexView& view, const InventoryScreen& screen, WindowedRows& rows,
                                ui::Window& window, Weak weak) {
    // The columns are built from the needs stored on the screen; nothing is measured while
    // drawing. Header and rows share this one object and so the same grid.
    const AssetCard shown{view, screen, ui::TableColumns({std::begin(SHARES), std::end(SHARES)}, ROW_GAP,
                                                         screen.asset_needs),
                          weak};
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
                                             .child(ui::text(shown.money(screen.figures.balances.assets_total)))));
    // With no groups the card ends here, without a header and without asking WindowedRows for a
    // range. The title and the total above are still shown.
    if (screen.figures.groups.empty()) {
        return std::move(card).child(ui::div()
                                         .id("inv-no-assets")
                                         .py(32)
                                         .text_size(ts::brand)
                                         .font_weight(500)
                                         .text_color(theme::ink())
                                         .child(ui::text(assets_tr(view, "no assets yet"))));
    }
    // Works out which places to build now. The kinds let row heights be told apart by kind, with
    // the expected height standing in at first. asset_kinds and asset_rows must describe the same
    // rows in the same order, as the range made from one indexes the other.
    const ui::RowRange range = rows.place(window, page_kit::scroll_area_id(view), ASSET_ROWS_ID, screen.revision,
                                          screen.asset_kinds, EXPECTED_ROW_HEIGHT);
    // The callback borrows shown, screen and rows by reference, so it may only be called before
    // this function returns.
    return std::move(card)
        .child(column_header(shown))
        .child(ui::rows_list(std::string(ASSET_ROWS_ID), range, [&](std::size_t place) -> ui::Element {
            // The id is kept beside the row, since it still has to be reported once the element is
            // made.
            auto [row, id] = list_row(shown, screen.asset_rows[place]);
            rows.built(place, std::move(id));
            return row;
        }));
}

}  // namespace norvex
