/*
 * Draws the inventory page from figures that are made elsewhere and kept in an InventoryScreen.
 * render() puts the header first, then either a loading or error card or, once the data is there,
 * the tiles, the assets card, the debts card and the footer. It asks screen() for the figures on
 * each draw, and that call may start a worker and hand back the previous figures in the meantime.
 * WindowedRows lets a long list build only the rows near the view: place() learns the heights of
 * the last frame and picks the range, then built() notes each row for the next frame. That order,
 * and element ids that match between the two, are what the scrolling depends on.
 */
#include "pages/inventory/inventory_page.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "main/listeners.h"
#include "main/view_inputs.h"
#include "money/format.h"
#include "money/format_dates.h"
#include "page_kit/currency_menu.h"
#include "page_kit/exchange_rate_note.h"
#include "page_kit/load_cancel.h"
#include "page_kit/navigation.h"
#include "settings/i18n.h"
#include "theme/theme.h"

namespace norvex {

namespace {

using P = InventoryPage;
using Weak = ui::WeakEntity<NorvexView>;
namespace ts = theme::text_size;

// Each entry joins an input's member with its options, its change handler and, where it has one,
// its submit handler. The four single-line inputs submit the form; all five share one change
// handler.
const InputRow<InventoryPage> INPUTS[] = {
    {&P::inventory_name_input, {}, &P::on_item_input_changed, &P::submit_inventory_item},
    {&P::inventory_amount_input,
     {.placeholder = "0.00", .translated = true},
     &P::on_item_input_changed,
     &P::submit_inventory_item},
    {&P::inventory_quantity_input, {}, &P::on_item_input_changed, &P::submit_inventory_item},
    {&P::inventory_payments_input, {}, &P::on_item_input_changed, &P::submit_inventory_item},
    // Enter in the description starts a new line.
    {&P::inventory_description_input, {.multi_line = true}, &P::on_item_input_changed},
};

// The keys are the English phrases themselves, so a changed wording here is also a changed key.
std::string tr(const NorvexView& view, std::string_view key) { return i18n::tr(view.preferences.locale, key); }

// Amounts in the currency the shown figures were made in: until a worker
// made them in a newly chosen one, the last figures keep their own.
std::string money(const NorvexView& view, const InventoryScreen& screen, std::optional<int128::i128> cents) {
    return format::money(view.preferences.locale, cents, screen.key.display);
}

constexpr std::string_view DEBT_ROWS_ID = "inv-debt-rows";
// Until a debt row of its kind is drawn, it is expected to be this high.
constexpr float EXPECTED_DEBT_HEIGHT = 46;

// The count goes in twice: as text to fill {count}, and as a number to choose the plural form of
// the language.
std::string item_count(const NorvexView& view, std::size_t count) {
    return i18n::tr_count(view.preferences.locale, "{count} items", std::to_string(count), static_cast<double>(count));
}

// True while the account loads and after a load that failed. It disables both add buttons in the
// header; the currency menu beside them is not tied to it.
bool adding_blocked(const NorvexView& view) { return view.account_loading || !view.account_error.empty(); }

// The tiles' figures step down together (by `fit`, their widest one's width
// per pixel of size), so that the four read in one size.
ui::Div summary_tile(std::string id, std::string label, std::string value, std::string note, float fit) {
    // Built before the id is moved into the tile below; after that move the id could no longer be
    // read.
    std::string value_id = id + "-value";
    // Growing equally from a basis of 0 gives the two tiles of a pair the same width, whatever
    // their texts.
    return ui::div()
        .id(std::move(id))
        .flex_col()
        .flex_grow(1)
        .flex_shrink(1)
        .flex_basis(0)
        .p(20)
        .rounded(theme::radius::card)
        .border(1)
        .border_color(theme::line())
        .bg(theme::paper())
        .child(ui::div().text_size(ts::small).text_color(theme::muted()).child(ui::text(std::move(label))))
        .child(ui::div()
                   .id(std::move(value_id))
                   .mt(6)
                   .text_size(ts::tile_figure)
                   .line_height(31)
                   .text_fit(ts::least_figure)
                   .text_fit_together(fit)
                   .font_weight(400)
                   .text_color(theme::ink())
                   .child(ui::text(std::move(value))))
        .child(ui::div().text_size(ts::small).text_color(theme::muted()).child(ui::text(std::move(note))));
}

std::string subtitle(const NorvexView& view) {
    std::string text = tr(view, "everything you own and everything you owe, at the value you set");
    const std::optional<std::string>& updated = view.dashboard_details.inventory_updated_at;
    // The time is left out when the last load failed or nothing is loaded, so the line doesn't
    // present a time beside an error.
    if (view.account_error.empty() && view.dashboard && updated) {
        text += " " + tr(view, "· manual inventory updated") + " " +
                format::format_timestamp(view.preferences.locale, *updated, "%H:%M");
    }
    return text;
}

ui::Div header(const NorvexView& view, Weak weak) {
    const bool blocked = adding_blocked(view);
    ui::Div controls =
        ui::div()
            .flex_row()
            .items_center()
            .gap(8)
            .child(ui::div()
                       .flex_row()
                       .items_center()
                       .gap(6)
                       .child(ui::div().text_size(ts::label).font_weight(500).child(ui::text(tr(view, "show in"))))
                       .child(page_kit::display_currency_menu("inv-currency-select", view, weak)))
            .child(theme::secondary_button(
                {.id = "inv-add-debt-btn", .label = tr(view, "add debt"), .compact = true, .disabled = blocked},
                on_view(weak, &P::add_debt)))
            .child(theme::primary_button(
                {.id = "inv-add-asset-btn", .label = tr(view, "add asset"), .compact = true, .disabled = blocked},
                on_view(weak, &P::add_asset)));
    return ui::div()
        .w_full()
        .flex_row()
        .flex_wrap()
        .items_center()
        .justify_between()
        .gap(16)
        // The subtitle wraps beside the controls, down to a readable width;
        // in a narrower window the controls go under it.
        .child(theme::page_title_block("page-title-1", tr(view, "inventory"), subtitle(view))
                   .flex_grow(1)
                   .flex_shrink(1)
                   .flex_basis(theme::page_layout::title_least)
                   .min_w(0))
        .child(std::move(controls).flex_shrink(0));
}

// How the tiles' figures fit: the widest one's width at the figures' size,
// and per pixel of size (the larger of that at their own and their least
// size, so that a size found from it fits between the two as well).
struct TileFit {
    // In pixels, with the extra pixel for rounding already added; the tiles' wrapping is worked
    // out from it.
    float widest = 0;
    // Handed to each tile as `fit`, so that one number decides the size of all four figures.
    float per_px = 0;
};
// Measures each figure at both ends of the size range and keeps the widest at each end, which need
// not be the same figure.
TileFit tile_fit(const NorvexView& view, ui::TextMeasurer& measurer, const std::vector<std::string>& figures) {
    TileFit fit;
    float least = 0;
    for (const std::string& figure : figures) {
        fit.widest =
            std::max(fit.widest, measurer.width(ui::FontRef{view.ui_font_family, ts::tile_figure, 400}, figure));
        least = std::max(least, measurer.width(ui::FontRef{view.ui_font_family, ts::least_figure, 400}, figure));
    }
    // A pixel more than measured, as the layout rounds widths.
    fit.widest += 1;
    // Width does not shrink exactly in step with the font size, so both ratios are compared. If
    // the sizes were 20 and 14 and the widths 99 and 71, they would be 100 / 20 = 5 and 72 / 14 =
    // 5.14, and 5.14 is kept: a size found from 5 would be slightly too large near the small end.
    fit.per_px = std::max(fit.widest / ts::tile_figure, (least + 1) / ts::least_figure);
    return fit;
}

// A tile's padding and border on both sides.
constexpr float TILE_FRAME = 2 * (20 + 1);
// Used between the two tiles of a pair and between the pairs, so a pair's own width counts it
// once.
constexpr float TILE_GAP = 16;

// Needs a loaded dashboard, which render() checks before it calls this. The amounts come from the
// screen, the item counts from the dashboard.
ui::Div tiles(const NorvexView& view, const InventoryScreen& screen, ui::TextMeasurer& measurer) {
    const InventoryFigures& figures = screen.figures;
    // The portfolio counts as one asset however many instruments it holds: three assets and a
    // portfolio read as 4 items.
    const std::size_t asset_count = view.dashboard->assets.size() + (figures.portfolio ? 1 : 0);
    // There are three cases: no portfolio at all, a portfolio with a net total that went into the
    // sum, and a portfolio without one, whose own text then takes the note's place.
    std::string net_note = !figures.portfolio ? tr(view, "assets − debts")
                           : figures.portfolio->net_total
                               ? tr(view, "includes portfolio after estimated sale tax and fees")
                               : figures.portfolio->text;
    const inventory::InventoryBalances& b = figures.balances;
    // The places are fixed: assets, debts, net worth, liquid. The tiles below pick their figure by
    // index.
    std::vector<std::string> shown = {money(view, screen, b.assets_total), money(view, screen, b.debts_total),
                                      money(view, screen, b.net_worth), money(view, screen, b.liquid_total)};
    // Must come before the strings are moved into the tiles, as they are empty or unspecified
    // afterwards.
    const TileFit tiles_fit = tile_fit(view, measurer, shown);
    const float fit = tiles_fit.per_px;
    // Two pairs side by side where the four figures fit at their own size;
    // else two and two (never three and one), each pair a line of its own
    // where its figures step down if they must, rather than the tiles run
    // into each other.
    const float pair_at_full_size = 2 * (tiles_fit.widest + TILE_FRAME) + TILE_GAP;
    // With a widest figure of 150 a pair asks for 2 * (150 + 42) + 16 = 400, so both pairs share a
    // line from 400 + 16 + 400 = 816 up. Only the outer row wraps; a pair itself doesn't, which
    // keeps its two tiles side by side at any width.
    const auto pair = [&] {
        return ui::div().flex_row().gap(TILE_GAP).flex_grow(1).flex_shrink(1).flex_basis(pair_at_full_size);
    };
    return ui::div()
        .w_full()
        .flex_row()
        .flex_wrap()
        .gap(TILE_GAP)
        .child(pair()
                   .child(summary_tile("inv-tile-assets", tr(view, "assets"), std::move(shown[0]),
                                       item_count(view, asset_count), fit))
                   .child(summary_tile("inv-tile-debts", tr(view, "debts"), std::move(shown[1]),
                                       item_count(view, view.dashboard->debts.size()), fit)))
        .child(pair()
                   .child(summary_tile("inv-tile-net", tr(view, "net worth"), std::move(shown[2]), std::move(net_note),
                                       fit))
                   .child(summary_tile("inv-tile-liquid", tr(view, "liquid"), std::move(shown[3]),
                                       tr(view, "cash + easy to sell"), fit)));
}

// The basis of 0 makes the width follow the share alone, and the least width of 0 lets a long text
// wrap or be cut rather than widen its column. Without both, the columns of different rows would
// not line up.
ui::Div debt_cell(float share) { return ui::div().flex_grow(share).flex_basis(0).min_w(0); }

// Name, details, value, and value in the display currency. With 840 pixels left after padding and
// gaps, the shares of 8.4 in total give 240, 320, 140 and 140. The header and the rows both read
// them from here.
constexpr float DEBT_SHARES[] = {2.4f, 3.2f, 1.4f, 1.4f};

// "payments left" agrees with the number before it ("1 payment left",
// Romanian "20 de plăți rămase"); a number that does not read takes the
// plural.
std::string payments_left(const NorvexView& view, const std::string& payments) {
    double count = 2;
    // On text that is no number from_chars leaves count at 2, hence the plural. It reads only the
    // leading number, so "12 or so" counts as 12, while the text is shown as it was entered.
    std::from_chars(payments.data(), payments.data() + payments.size(), count);
    return payments + " " + i18n::tr_count(view.preferences.locale, "payments left", payments, count);
}

// Shows the debt twice: its amount in its own currency, then its value in the currency of the
// shown figures. A click on the name opens the dialog for this item.
ui::Div debt_row(const NorvexView& view, const InventoryScreen& screen, const inventory::ValuedItem& debt, Weak weak) {
    const inventory::Item& item = debt.item;
    std::string details = tr(view, item.type);
    if (!item.payments_remaining.empty()) details += " · " + payments_left(view, item.payments_remaining);
    ui::Div details_cell =
        debt_cell(DEBT_SHARES[1]).flex_col().text_color(theme::muted()).child(ui::text(std::move(details)));
    // The extra line makes the row taller. The same test sets debt_kinds in
    // compute_inventory_screen, so another optional line here would need a kind of its own there
    // for the height estimates to hold.
    if (!item.description.empty()) {
        details_cell = std::move(details_cell).child(ui::div().text_size(ts::small).child(ui::text(item.description)));
    }
    // This id must equal the one debts_card gives to built(): the row's height is looked up by it
    // in the next frame.
    return ui::div()
        .id("inv-debt-row-" + item.id)
        .w_full()
        .flex_row()
        .items_center()
        .gap(12)
        .p(12)
        .border_b(1)
        .border_color(theme::line())
        .text_size(ts::label)
        .child(debt_cell(DEBT_SHARES[0])
                   .child(ui::div()
                              .id("edit-debt-" + item.id)
                              .font_weight(500)
                              .text_color(theme::ink())
                              .cursor_pointer()
                              .on_click(on_view(weak, &P::open_debt_item, item))
                              .child(ui::text(item.name))))
        .child(std::move(details_cell))
        .child(debt_cell(DEBT_SHARES[2])
                   .flex_row()
                   .justify_end()
                   .text_color(theme::ink())
                   .child(ui::text(format::money(view.preferences.locale, format::cents(item.amount), item.currency))))
        .child(debt_cell(DEBT_SHARES[3])
                   .flex_row()
                   .justify_end()
                   .text_color(theme::ink())
                   .child(ui::text(money(view, screen, debt.value))));
}

// Draws the heading with the total, then either the "no debts" line or the column titles and the
// rows near the view.
ui::Div debts_card(const NorvexView& view, const InventoryScreen& screen, WindowedRows& rows, ui::Window& window,
                   Weak weak) {
    const InventoryFigures& figures = screen.figures;
    ui::Div card =
        ui::div()
            .id("inv-debts")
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
                       .flex_row()
                       .items_center()
                       .justify_between()
                       .child(ui::div().text_size(ts::heading).font_weight(500).child(ui::text(tr(view, "debts"))))
                       .child(ui::div()
                                  .id("inv-debts-total")
                                  .text_size(ts::base)
                                  .font_weight(600)
                                  .text_color(theme::ink())
                                  .child(ui::text(money(view, screen, figures.balances.debts_total)))));
    // Leaves before the rows are placed, so an empty list shows no column titles and does not
    // touch the remembered heights.
    if (figures.debts.empty()) {
        return std::move(card).child(
            ui::div().p(16).text_size(ts::label).text_color(theme::muted()).child(ui::text(tr(view, "no debts"))));
    }
    // The last title takes its sign from the screen's key, not from the currency just chosen, so
    // that it agrees with the amounts below while new figures are being made.
    const std::string headers[] = {tr(view, "name"), tr(view, "details"), tr(view, "value"),
                                   tr(view, "in") + " " + std::string(format::currency_sign(screen.key.display))};
    // The gap and the side padding of 12 repeat those of debt_row; a change to one alone would
    // push the titles off their columns.
    ui::Div header_row = ui::div()
                             .w_full()
                             .flex_row()
                             .items_center()
                             .gap(12)
                             .py(10)
                             .px(12)
                             .border_b(1)
                             .border_color(theme::line())
                             .text_size(ts::tiny)
                             .text_color(theme::muted());
    // Walks the shares and the titles by the same index, so both arrays must keep the same length.
    for (std::size_t i = 0; i < std::size(DEBT_SHARES); ++i) {
        ui::Div cell = debt_cell(DEBT_SHARES[i]).flex_row();
        // The two amount columns are aligned to the right, as in debt_row.
        if (i >= 2) cell = std::move(cell).justify_end();
        header_row = std::move(header_row).child(std::move(cell).child(ui::text(headers[i])));
    }
    // Must run before any row is built, since place() first reads the list of rows built last time
    // and then empties it. The revision tells it whether the remembered heights still belong to
    // these debts.
    const ui::RowRange range = rows.place(window, page_kit::scroll_area_id(view), DEBT_ROWS_ID, screen.revision,
                                          screen.debt_kinds, EXPECTED_DEBT_HEIGHT);
    return std::move(card)
        .child(std::move(header_row))
        .child(ui::rows_list(std::string(DEBT_ROWS_ID), range, [&](std::size_t place) -> ui::Element {
            // A place is an index into the whole sorted list, not into the range being drawn.
            const inventory::ValuedItem& debt = figures.debts[place];
            // A row not noted here would never have its height learned, and the list would go on
            // estimating it.
            rows.built(place, "inv-debt-row-" + debt.item.id);
            return debt_row(view, screen, debt, weak);
        }));
}

ui::Div footer(const NorvexView& view) {
    return ui::div()
        .w_full()
        .mt(16)
        .pt(16)
        .border_t(1)
        .border_color(theme::line())
        .flex_row()
        .flex_wrap()
        .items_center()
        .gap(24)
        .child(theme::legal_footer("inv", view.preferences.server_url, view.preferences.locale))
        .child(theme::credit_link("inv-zbr-credit", tr(view, "A Zebrant product")));
}

// A running load is shown ahead of an error, so a retry replaces the old message with the loading
// card and its cancel control.
ui::Div state_card(const NorvexView& view, Weak weak) {
    if (view.account_loading) {
        return page_kit::with_load_cancel(theme::card()
                                              .id("inv-loading")
                                              .w_full()
                                              .child(ui::div()
                                                         .text_size(ts::base)
                                                         .text_color(theme::muted())
                                                         .child(ui::text(tr(view, "unlocking your inventory…")))),
                                          view, weak);
    }
    // Reached only with an error to show, because render() calls this when a load is running or
    // has failed. The error is itself a translation key.
    return theme::card()
        .id("inv-load-error")
        .w_full()
        .flex_col()
        .gap(10)
        .child(ui::div()
                   .text_size(ts::label)
                   .text_color(theme::error_text())
                   .child(ui::text(tr(view, view.account_error))))
        .child(theme::link_button({.id = "inv-retry-load", .label = tr(view, "try again")},
                                  on_view(weak, &P::retry_account_load)));
}

// Stands in only until the first figures arrive; later waits keep the previous figures on the
// page.
ui::Div figures_loading(const NorvexView& view) {
    return theme::card()
        .id("inv-figures-loading")
        .w_full()
        .child(ui::div().text_size(ts::base).text_color(theme::muted()).child(ui::text(tr(view, "loading data…"))));
}

}  // namespace

// Reads the bounds of the rows the last frame built. `kinds` must describe the same set of rows as
// those notes, which is why place() calls this only when the revision and the count are unchanged.
void WindowedRows::learn_heights(ui::Window& window, std::span<const std::uint8_t> kinds) {
    for (const auto& [place, id] : drawn_) {
        const std::optional<ui::Bounds> bounds = window.bounds_of(id);
        // A row without bounds is passed over and keeps the height known so far.
        if (place >= heights_.size() || !bounds) continue;
        // The row's own height is replaced with each measurement, so a row that rewraps in a
        // narrower window is followed.
        heights_[place] = bounds->height;
        // The tallest drawn of its kind: rows of a kind that differ by a
        // pixel would else move the rows not drawn by turns, and with them
        // which rows a frame builds, frame after frame.
        float& kind = kind_heights_[kinds[place]];
        // Rows of one kind drawn at 46, 47 and 46 leave 47 for that kind. This value only rises,
        // even when the rows are replaced.
        kind = std::max(kind, bounds->height);
    }
}

// Turns the known and expected heights into the top of each row and asks which rows lie near the
// view. Call it once per frame and list, before the built() calls of that frame.
ui::RowRange WindowedRows::place(ui::Window& window, std::string_view area_id, std::string_view list_id,
                                 std::uint64_t revision, std::span<const std::uint8_t> kinds, float expected_height) {
    // A kind serves as an index, so the size needed is the largest kind plus one: kinds 0 and 3
    // need four places, not two.
    const std::uint8_t kinds_count = kinds.empty() ? 0 : *std::max_element(kinds.begin(), kinds.end()) + 1;
    // Grows but never shrinks, so a kind missing from the present rows keeps its height for when
    // it returns. A new kind starts at 0, which stands for not drawn yet.
    if (kind_heights_.size() < kinds_count) kind_heights_.resize(kinds_count, 0);
    // The size is compared as well, because the heights are indexed by place and must cover each
    // row.
    if (revision == revision_ && heights_.size() == kinds.size()) {
        learn_heights(window, kinds);
    } else {
        // Other rows: what the last frame drew was of the rows before.
        revision_ = revision;
        // Only the heights of single rows are forgotten. Those by kind stay, so the new rows start
        // from measured estimates and the scroll length changes little.
        heights_.assign(kinds.size(), 0);
    }
    // Emptied only after the heights were learned from it; the built() calls of this frame fill it
    // again.
    drawn_.clear();
    // Holds one entry more than there are rows: the last is the height of the whole list, and an
    // empty list leaves a single 0.
    tops_.assign(kinds.size() + 1, 0);
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        const float kind = kind_heights_[kinds[i]];
        // The row's own height comes first, then its kind's, then the expected one. With heights
        // 50, 0, 0 of kinds 0, 1, 0, where only kind 0 has been drawn (at 50) and 46 is expected,
        // the tops become 0, 50, 96 and 146.
        const float height = heights_[i] > 0 ? heights_[i] : kind > 0 ? kind : expected_height;
        tops_[i + 1] = tops_[i] + height;
    }
    return ui::rows_near_view(window, area_id, list_id, tops_);
}

// The table names the inputs by member pointer, so it can be applied to this local page before the
// view holds it.
InventoryPage InventoryPage::create(NorvexView& view, NorvexView::Cx& cx) {
    InventoryPage page;
    create_inputs(page, page.inputs, INPUTS, view, cx);
    return page;
}

// Builds the page from top to bottom and returns early where there is nothing further to show. It
// is not a pure draw: screen() may start a worker or store new figures, and placing the rows
// updates their remembered heights.
ui::Element InventoryPage::render(NorvexView& view, ui::Window& window, NorvexView::Cx& cx) {
    const Weak weak = cx.weak_entity();
    ui::Div page =
        ui::div().id("inventory-page").w_full().pt(32).pb(36).px(40).flex_col().gap(16).child(header(view, weak));
    // Comes before the checks on the data, so the warning is seen even while nothing is loaded or
    // the load has failed.
    if (!view.key_storage_notice.empty()) {
        page = std::move(page).child(ui::div()
                                         .id("inv-key-warning")
                                         .w_full()
                                         .py(12)
                                         .px(16)
                                         .rounded(theme::radius::lg)
                                         .border(1)
                                         .border_color(theme::warning_border())
                                         .bg(theme::warning_fill())
                                         .text_size(ts::label)
                                         .child(ui::text(tr(view, view.key_storage_notice))));
    }
    if (!view.dashboard) {
        // With no data, no load running and no error there is nothing to report, and the header
        // stands alone. When data is present this branch is skipped, so a failed reload leaves the
        // figures on the page.
        if (!view.account_loading && view.account_error.empty()) return page;
        return std::move(page).child(state_card(view, weak));
    }
    // The figures are made on a worker while the window draws.
    const InventoryScreen* shown = screen(view, window, cx);
    if (shown == nullptr) return std::move(page).child(figures_loading(view));
    page = std::move(page).child(tiles(view, *shown, window.app().text_measurer()));
    // The note on rates, with its own retry, appears only when some shown amount depended on one.
    if (shown->figures.conversion_involved) {
        page = std::move(page).child(
            page_kit::exchange_rate_note(view.preferences.locale, "", *view.dashboard, "inv-fx-retry", weak));
    }
    // The message stands close under the debts it may speak of.
    ui::Div debts =
        ui::div().w_full().flex_col().gap(4).child(debts_card(view, *shown, debt_rows, window, weak));
    // The message is stored as a translation key and translated at each draw, so it follows a
    // change of language.
    if (!inventory_message.empty()) {
        debts = std::move(debts).child(ui::div()
                                           .id("inv-message")
                                           .text_size(ts::label)
                                           .text_color(theme::muted())
                                           .child(ui::text(tr(view, inventory_message))));
    }
    // The debts were put together above but go under the assets card. The portfolio is a row of
    // that card, so it needs no part of its own here.
    return std::move(page)
        .child(render_inventory_assets(view, *shown, asset_rows, window, weak))
        .child(std::move(debts))
        .child(footer(view));
}

void InventoryPage::open_portfolio(NorvexView& view, NorvexView::Cx& cx) {
    page_kit::show_page(view, Page::Portfolio, cx);
}

}  // namespace norvex
