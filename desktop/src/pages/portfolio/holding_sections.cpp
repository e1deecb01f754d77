// The holding detail's middle sections: the tax estimate line, the
// source-country note, the dividends card and the open and closed positions
// of the holding's ledger. Rows have fixed heights and unfolded panels a
// known one, so that long cards build only the rows in view.

#include <algorithm>

#include "main/listeners.h"
#include "money/format.h"
#include "pages/portfolio/portfolio_dialog_links.h"
#include "pages/portfolio/portfolio_parts.h"
#include "settings/i18n.h"
#include "theme/theme.h"

namespace norvex::investments {

namespace {

namespace ts = theme::text_size;
using P = PortfolioPage;

// The row height in the layout and in the windowing sums. sections_table_row draws with it, and
// the three lists build their height vectors from it, so a row drawn at another height would put
// the rows below it out of step with the computed window.
constexpr float SECTION_ROW_HEIGHT = 44;

// Linear search over the page's list of unfolded row keys. Keys carry a prefix, "dividend-" or
// "trade-", before the record's id, so a dividend and a trade with equal ids still unfold
// separately. The key tested here must be spelled exactly like the one the row's click passes to
// toggle_expanded_row.
bool expanded(const PortfolioPage& page, const std::string& key) {
    return std::find(page.expanded_activity_rows.begin(), page.expanded_activity_rows.end(), key) !=
           page.expanded_activity_rows.end();
}

// min_w(0) lets the card become narrower than its content inside a flex parent; without it a long
// text could push the card past the column.
ui::Div card_column() { return theme::card().w_full().min_w(0).flex_col(); }

// Title on the left and, if given, one element pushed to the right edge by justify_between. With
// std::nullopt the title stands alone.
ui::Div card_header(std::string title, std::optional<ui::Element> right) {
    ui::Div row = ui::div()
                      .w_full()
                      .pb(12)
                      .border_b(1)
                      .border_color(theme::line())
                      .flex_row()
                      .items_center()
                      .justify_between()
                      .gap(12)
                      .child(ui::div()
                                 .text_size(ts::heading)
                                 .font_weight(500)
                                 .text_color(theme::ink())
                                 .child(ui::text(std::move(title))));
    if (right) row = std::move(row).child(std::move(*right));
    return row;
}

// Equal share of the row's free width. Header and rows both build their columns from this cell,
// which keeps the columns aligned without fixed widths; min_w(0) stops a long value from widening
// its own column.
ui::Div flex_cell() { return ui::div().flex_1().min_w(0); }
ui::Div sections_end_cell() { return flex_cell().flex_row().justify_end().text_right(); }

// Builds the label row above a list. `trailing` reserves an empty fixed-width column for the
// button cell at the end of each row, so it must equal that cell's width: 110 for dividends, 95
// for sales, and nothing for open positions, whose rows have no button.
ui::Div column_header(const std::vector<std::string>& labels, std::optional<float> trailing) {
    ui::Div row = ui::div()
                      .w_full()
                      .py(10)
                      .border_b(1)
                      .border_color(theme::line())
                      .flex_row()
                      .gap(10)
                      .text_size(ts::tiny)
                      .text_color(theme::muted());
    for (std::size_t i = 0; i < labels.size(); ++i) {
        // The first label is left-aligned like the date cell below it; the later ones are
        // right-aligned like the amounts.
        row = std::move(row).child((i == 0 ? flex_cell() : sections_end_cell()).child(ui::text(labels[i])));
    }
    if (trailing) row = std::move(row).child(ui::div().w(*trailing).flex_shrink_0());
    return row;
}

// Shared shell of the table rows. The height is fixed and flex_shrink_0 keeps the parent from
// squeezing it, since the windowing relies on the row being exactly SECTION_ROW_HEIGHT high.
// Callers pass an id that is distinct within the page and append the cells in the order of their
// column header.
ui::Div sections_table_row(std::string id) {
    return ui::div()
        .id(std::move(id))
        .w_full()
        .h(SECTION_ROW_HEIGHT)
        .flex_shrink_0()
        .px(6)
        .border_b(1)
        .border_color(theme::line())
        .hover(ui::HoverStyle().bg(theme::sand()))
        .flex_row()
        .items_center()
        .gap(10)
        .text_size(ts::label);
}

ui::Svg chevron(bool open) {
    return theme::icon(open ? "norvex/chevron-down.svg" : "norvex/chevron-right.svg", theme::muted(), 10, 10);
}

// Click handler for the cell around a row's edit link. The row itself toggles its panel on click,
// so without this a click on the link would also fold or unfold the row.
void stop_click(const ui::ClickEvent&, ui::Window& window, ui::App&) { window.stop_propagation(); }

std::string sections_statement_money(Locale locale, const std::string& text, Currency currency) {
    // The text is checked before format::cents parses it. Empty or invalid text shows the absent
    // mark instead of an amount, so a missing fee is not displayed as zero.
    if (text.empty() || !format::valid_amount_str(text, 12)) return std::string(format::ABSENT);
    return cash(locale, format::cents(text), currency);
}

// ---- tax estimate and source country ---------------------------------------------------

ui::Div tax_estimate(const NorvexView& view, const Position& p, ui::Window& window, Weak weak) {
    const Locale l = view.preferences.locale;
    // The date shown is the dashboard's `today`, not a date of the holding. view.dashboard is
    // dereferenced without a check, so the dashboard must be loaded before these sections are
    // rendered.
    ui::Div line = ui::div()
                       .id("hold-tax-estimate")
                       .w_full()
                       .min_w(0)
                       .flex_col()
                       .items_start()
                       .gap(4)
                       .text_size(ts::note)
                       .text_color(theme::muted())
                       .child(ui::div().w_full().min_w(0).child(ui::text(
                           i18n::tr_params(l, "Estimated tax and broker fees on {date}. Net value deducts both.",
                                           {{"date", date_text(l, view.dashboard->today)}}))));
    // The popover appears only when there is no sale tax figure and at least one cause to list.
    // With a figure present, or with no causes, the sentence above stands alone.
    if (!p.sale_tax && !p.review_causes.empty()) {
        line = std::move(line).child(render_net_value_popover("holding-detail-tax-review", l, p.review_causes, false,
                                                              weak, window, window.app()));
    }
    return line;
}

// Gives open_holding_dialog the signature on_view needs for a click handler. The holding arrives
// by value, so it can be moved on into the dialog.
void edit_holding(NorvexView& view, portfolio::PortfolioHolding holding, NorvexView::Cx& cx) {
    open_holding_dialog(view, std::move(holding), cx);
}

// Amber notice with a link that opens the holding dialog on p.holding. It tests nothing itself:
// render_holding_positions decides whether the note is shown.
ui::Div source_country_note(Locale l, const Position& p, Weak weak) {
    return ui::div()
        .id("hold-source-country-note")
        .w_full()
        .min_w(0)
        .p(16)
        .rounded(theme::radius::lg)
        .border(1)
        .border_color(theme::amber_border())
        .bg(theme::amber_fill())
        .flex_col()
        .items_start()
        .gap(4)
        .text_size(ts::label)
        .text_color(theme::amber_text())
        .child(ui::div().font_weight(500).child(ui::text(tr(l, "source country missing"))))
        .child(ui::div().w_full().min_w(0).child(ui::text(
            tr(l,
               "When annual loss offsetting applies, holdings without a source country are estimated separately. "
               "Tax may be overstated."))))
        .child(theme::link_button(theme::link_label_tooltip({.id = "hold-complete-src-country-btn",
                                                             .label = tr(l, "complete source country"),
                                                             .font_size = ts::note}),
                                  on_view(weak, edit_holding, p.holding)));
}

// ---- dividends ----------------------------------------------------------------------------------

void record_dividend(NorvexView& view, std::string holding_id, NorvexView::Cx& cx) {
    // std::nullopt in place of a dividend is what sets recording a new one apart from editing;
    // sections_edit_dividend calls the same dialog with the existing record.
    open_dividend(view, std::move(holding_id), std::nullopt, cx);
}
void sections_edit_dividend(NorvexView& view, std::string holding_id, portfolio::Dividend dividend,
                            NorvexView::Cx& cx) {
    open_dividend(view, std::move(holding_id), std::move(dividend), cx);
}

}  // namespace

// The height of a detail panel of `lines` lines (its lines are 20 high).
float panel_height(std::size_t lines) { return 25 + 20.0f * lines + (lines > 0 ? 5.0f * (lines - 1) : 0.0f); }

// Builds the text of an unfolded dividend panel. dividends_card calls this before layout because
// the number of lines determines the panel's height, so each entry has to stay one line high when
// drawn.
Lines dividend_lines(Locale l, const portfolio::Dividend& d, Currency position_currency) {
    Lines lines;
    lines.emplace_back(tr(l, "fees"), sections_statement_money(l, d.fees, d.currency));
    // The snapshot is optional and render_tax_details takes a pointer, so a dividend without one
    // passes nullptr. The lines that come back are appended as they are and count towards the
    // panel's height.
    Lines tax = render_tax_details(l, d.tax_snapshot ? &*d.tax_snapshot : nullptr);
    lines.insert(lines.end(), tax.begin(), tax.end());
    // The converted amount is added only when it would tell the reader something new. A USD
    // dividend on a EUR position gets this extra line in EUR; a EUR dividend on the same position
    // does not, as its row already shows the amount in that currency.
    if (d.currency != position_currency) {
        lines.emplace_back(i18n::tr_params(l, "Dividend after tax in {currency}",
                                           {{"currency", std::string(format::currency_sign(position_currency))}}),
                           cash(l, d.listing_income_cents, position_currency));
    }
    return lines;
}

namespace {

// Works in two passes: the first finds the height of each entry, the second builds elements for
// the rows that rows_in_view selects. Panel lines are prepared in the first pass and reused in the
// second, so the measured and the drawn panel cannot differ in line count.
ui::Div dividends_card(const NorvexView& view, const PortfolioPage& page, const Position& p, ui::Window& window,
                       Weak weak) {
    const Locale l = view.preferences.locale;
    ui::Div card =
        card_column()
            .id("hold-dividends")
            .child(card_header(tr(l, "dividends"),
                               theme::link_button(theme::link_label_tooltip({.id = "hold-record-dividend-btn",
                                                                             .label = tr(l, "record dividend")}),
                                                  on_view(weak, record_dividend, p.holding.id))));
    const std::vector<portfolio::Dividend>& dividends = p.holding.dividends;
    // The header is already in the card here, so the link for recording a first dividend stays
    // available when the list is empty.
    if (dividends.empty()) {
        return std::move(card).child(ui::div()
                                         .pt(14)
                                         .text_size(ts::label)
                                         .text_color(theme::muted())
                                         .child(ui::text(tr(l, "No dividends recorded for this holding."))));
    }
    card = std::move(card).child(column_header({tr(l, "paid on"), tr(l, "gross dividend"), tr(l, "tax withheld"),
                                                tr(l, "credited by broker"), tr(l, "dividend after tax")},
                                               110));
    // `heights` and `panels` run parallel to `dividends`: each pass of the loop pushes exactly one
    // entry to both, and the row builder indexes all of them with the same i.
    std::vector<float> heights;
    std::vector<std::optional<Lines>> panels;
    for (const portfolio::Dividend& d : dividends) {
        if (expanded(page, "dividend-" + d.id)) {
            panels.push_back(dividend_lines(l, d, p.currency));
            // An unfolded entry is the row plus its panel. With three lines the panel is 25 + 60 +
            // 10 = 95 high, so the entry counts as 44 + 95 = 139; a folded one counts as 44.
            heights.push_back(SECTION_ROW_HEIGHT + panel_height(panels.back()->size()));
        } else {
            // An empty optional marks a folded row and keeps the indexes in step. It differs from
            // an unfolded panel that happens to have no lines.
            panels.emplace_back();
            heights.push_back(SECTION_ROW_HEIGHT);
        }
    }
    // The list id given here and to windowed_list below must be the same string, since it ties the
    // computed window to the list that is drawn.
    const RowWindow rows = rows_in_view(page, window, page_scroll_id(page), "hold-div-rows", heights);
    // The builder captures locals such as `panels` and `dividends` by reference, so it must not be
    // called after this function has returned.
    return std::move(card).child(windowed_list("hold-div-rows", rows, [&](std::size_t i) -> ui::Element {
        const portfolio::Dividend& d = dividends[i];
        const bool open = panels[i].has_value();
        // Gross and withheld are stored as text and go through the checked conversion, while the
        // credited amount is already in cents. All are shown in the dividend's own currency, not
        // the position's. When income_cents tests false, the last amount reads "Pending".
        ui::Div row =
            sections_table_row("hold-div-row-" + d.id)
                .cursor_pointer()
                .on_click(on_view(weak, &P::toggle_expanded_row, "dividend-" + d.id))
                .child(flex_cell()
                           .flex_row()
                           .items_center()
                           .gap(6)
                           .text_color(theme::muted())
                           .child(chevron(open))
                           .child(ui::text(date_text(l, d.received_on))))
                .child(sections_end_cell()
                           .text_color(theme::ink())
                           .child(ui::text(sections_statement_money(l, d.gross, d.currency))))
                .child(sections_end_cell()
                           .text_color(theme::ink())
                           .child(ui::text(sections_statement_money(l, d.withheld, d.currency))))
                .child(
                    sections_end_cell().text_color(theme::ink()).child(ui::text(cash(l, d.amount_cents, d.currency))))
                .child(sections_end_cell()
                           .font_weight(500)
                           .text_color(theme::ink())
                           .child(ui::text(d.income_cents ? cash(l, d.income_cents, d.currency) : tr(l, "Pending"))))
                .child(ui::div()
                           .id("hold-edit-div-wrap-" + d.id)
                           .w(110)
                           .flex_shrink_0()
                           .flex_row()
                           .justify_end()
                           // Only keeps the row's click from its link.
                           .role(ui::Role::Transparent)
                           .on_click(stop_click)
                           .child(theme::link_button(theme::link_label_tooltip({.id = "hold-edit-div-" + d.id,
                                                                                .label = tr(l, "edit dividend"),
                                                                                .font_size = ts::note}),
                                                     on_view(weak, sections_edit_dividend, p.holding.id, d))));
        // A folded entry is the bare row. An unfolded one stacks row and panel in one column, so
        // the list still receives a single element per index, with the height computed for it
        // above.
        if (!open) return row;
        return ui::div().w_full().flex_col().child(std::move(row)).child(render_detail_panel(*panels[i]));
    }));
}

// ---- open and closed positions --------------------------------------------------------------------

ui::Div open_positions(const NorvexView& view, const PortfolioPage& page, const Position& p, ui::Window& window) {
    const Locale l = view.preferences.locale;
    // A reference into the ledger, not a copy. p.ledger is dereferenced unchecked here and in
    // closed_positions, so a position must have its ledger before it reaches these cards.
    const std::vector<portfolio::OpenLot>& lots = p.ledger->open_lots;
    ui::Div card = card_column()
                       .id("hold-open-positions")
                       .child(card_header(tr(l, "open positions"),
                                          ui::div()
                                              .text_size(ts::small)
                                              .text_color(theme::muted())
                                              .child(ui::text(tr_count(l, "{count} open positions", lots.size())))));
    if (lots.empty()) {
        return std::move(card).child(ui::div()
                                         .py(20)
                                         .text_size(ts::label)
                                         .text_color(theme::muted())
                                         .child(ui::text(tr(l, "No open positions."))));
    }
    // Six labels for the six cells below. No trailing column is reserved because open lots have no
    // edit link.
    card = std::move(card).child(
        column_header({tr(l, "date"), tr(l, "units"), tr(l, "avg. purchase price"), tr(l, "investment"),
                       tr(l, "total current value"), tr(l, "gross unrealized profit")},
                      std::nullopt));
    // These rows do not unfold, so every height is the same and no first pass is needed: ten lots
    // give ten entries of 44, 440 in total.
    const std::vector<float> heights(lots.size(), SECTION_ROW_HEIGHT);
    const RowWindow rows = rows_in_view(page, window, page_scroll_id(page), "hold-open-rows", heights);
    return std::move(card).child(windowed_list("hold-open-rows", rows, [&](std::size_t i) -> ui::Element {
        const portfolio::OpenLot& lot = lots[i];
        // The summary is computed inside the builder, so only for rows that are built, and once
        // per row, as three of the cells and the average price read from it.
        const portfolio::PositionSummary s = lot.summary();
        // Converts the optional average cost to optional text for price_text. A lot without an
        // average cost passes nullopt on, rather than an invented price of zero.
        const std::optional<std::string> average =
            s.average_cost ? std::optional<std::string>(s.average_cost->text()) : std::nullopt;
        // The row id comes from the index in open_lots. It therefore names a place in the list,
        // not a lot, and shifts when an earlier lot disappears.
        return sections_table_row("hold-open-row-" + std::to_string(i))
            .child(flex_cell().text_color(theme::muted()).child(ui::text(date_text(l, lot.acquired_on))))
            .child(sections_end_cell()
                       .text_color(theme::ink())
                       .child(ui::text(format::format_units(l, lot.units().text(), p.instrument.asset_type))))
            .child(sections_end_cell().text_color(theme::ink()).child(ui::text(price_text(l, p.currency, average))))
            .child(sections_end_cell().text_color(theme::ink()).child(ui::text(cash(l, s.basis_cents, p.currency))))
            .child(
                sections_end_cell().text_color(theme::ink()).child(ui::text(cash(l, s.market_value_cents, p.currency))))
            .child(sections_end_cell()
                       .text_color(sign_colour(s.unrealized_cents))
                       .child(ui::text(cash(l, s.unrealized_cents, p.currency))));
    }));
}

// Click adapter for the edit link of a sale. It hands the trade behind the sale record to the
// trade dialog, together with the id of the holding it belongs to.
void sections_edit_trade(NorvexView& view, std::string holding_id, portfolio::Trade trade, NorvexView::Cx& cx) {
    open_trade(view, std::move(holding_id), std::move(trade), cx);
}

}  // namespace

// Builds the text of an unfolded sale panel: net amount, tax details, the lots the sale consumed,
// then the optional settlement date and reference. As with dividend_lines, the count feeds the
// height calculation. sale.trade is dereferenced unchecked and must point to a live trade.
Lines sale_lines(Locale l, const portfolio::SaleRecord& sale, const Position& p) {
    Lines lines;
    lines.emplace_back(tr(l, "after recorded withholding"), cash(l, sale.net_cents, p.currency));
    Lines tax = render_tax_details(l, sale.trade->tax_snapshot ? &*sale.trade->tax_snapshot : nullptr);
    lines.insert(lines.end(), tax.begin(), tax.end());
    // One line per acquisition, so a sale that drew on two lots adds two. With no tax lines,
    // settlement date or reference, that makes three lines in all and a panel height of 95.
    for (const tax::Acquisition& lot : sale.acquisitions) {
        // Two values go into the translation: the formatted units are the text shown for {count},
        // and plural_count supplies the number that selects singular or plural.
        lines.emplace_back(
            "FIFO · " + date_text(l, lot.date),
            i18n::tr_count(l, "{count} units", format::format_units(l, lot.units, p.instrument.asset_type),
                           format::plural_count(lot.units)));
    }
    // Empty strings mean the detail was not recorded. The line is then left out altogether, which
    // also makes the panel shorter.
    if (!sale.trade->settled_on.empty()) lines.emplace_back(tr(l, "settled on"), date_text(l, sale.trade->settled_on));
    if (!sale.trade->reference.empty()) lines.emplace_back(tr(l, "broker reference"), sale.trade->reference);
    return lines;
}

namespace {

// Same two-pass scheme as dividends_card, but over a reversed view of the sales. There is no text
// for an empty list, because render_holding_positions adds this card only when the ledger has
// sales.
ui::Div closed_positions(const NorvexView& view, const PortfolioPage& page, const Position& p, ui::Window& window,
                         Weak weak) {
    const Locale l = view.preferences.locale;
    const std::vector<portfolio::SaleRecord>& sales = p.ledger->sales;
    ui::Div card =
        card_column().id("hold-closed-positions").child(card_header(tr(l, "closed positions"), std::nullopt));
    card = std::move(card).child(
        column_header({tr(l, "date"), tr(l, "units"), tr(l, "weighted cost basis"), tr(l, "sale proceeds"),
                       tr(l, "selling fees"), tr(l, "realized before tax"), tr(l, "tax withheld")},
                      95));
    // Newest sale first.
    std::vector<const portfolio::SaleRecord*> order;
    // Stores pointers into the ledger's vector instead of copying records, so the ledger must stay
    // unchanged while the card is built. Sales stored as A, B, C come out as C, B, A; this is
    // newest first only because the ledger keeps them oldest first.
    for (auto it = sales.rbegin(); it != sales.rend(); ++it) order.push_back(&*it);
    std::vector<float> heights;
    std::vector<std::optional<Lines>> panels;
    for (const portfolio::SaleRecord* sale : order) {
        // The key uses the trade's id, since that is what the row's click toggles; the sale record
        // is reached only through its trade.
        if (expanded(page, "trade-" + sale->trade->id)) {
            panels.push_back(sale_lines(l, *sale, p));
            heights.push_back(SECTION_ROW_HEIGHT + panel_height(panels.back()->size()));
        } else {
            panels.emplace_back();
            heights.push_back(SECTION_ROW_HEIGHT);
        }
    }
    const RowWindow rows = rows_in_view(page, window, page_scroll_id(page), "hold-sale-rows", heights);
    return std::move(card).child(windowed_list("hold-sale-rows", rows, [&](std::size_t i) -> ui::Element {
        // The index counts in display order, so it must go through `order`; `panels` and `heights`
        // were filled in that order too. Indexing `sales` directly would pair a row with another
        // sale's panel.
        const portfolio::SaleRecord& sale = *order[i];
        const portfolio::Trade& trade = *sale.trade;
        const bool open = panels[i].has_value();
        // Shorthand for the five amount cells, all in the position's currency. A trade dialog edit
        // concerns `trade`, but these totals come from the sale record.
        const auto m = [&](i128 cents) { return ui::text(cash(l, cents, p.currency)); };
        ui::Div row =
            sections_table_row("hold-sale-row-" + trade.id)
                .cursor_pointer()
                .on_click(on_view(weak, &P::toggle_expanded_row, "trade-" + trade.id))
                .child(flex_cell()
                           .flex_row()
                           .items_center()
                           .gap(6)
                           .text_color(theme::muted())
                           .child(chevron(open))
                           .child(ui::text(date_text(l, trade.traded_on))))
                .child(sections_end_cell()
                           .text_color(theme::ink())
                           .child(ui::text(format::format_units(l, trade.units, p.instrument.asset_type))))
                .child(sections_end_cell().text_color(theme::ink()).child(m(sale.sold_basis_cents)))
                .child(sections_end_cell().text_color(theme::ink()).child(m(sale.proceeds_cents)))
                .child(sections_end_cell().text_color(theme::ink()).child(m(sale.fee_cents)))
                .child(sections_end_cell().text_color(sign_colour(sale.realized_cents)).child(m(sale.realized_cents)))
                .child(sections_end_cell().text_color(theme::ink()).child(m(sale.withheld_cents)))
                .child(ui::div()
                           .id("hold-edit-sale-wrap-" + trade.id)
                           .w(95)
                           .flex_shrink_0()
                           .flex_row()
                           .justify_end()
                           // Only keeps the row's click from its link.
                           .role(ui::Role::Transparent)
                           .on_click(stop_click)
                           .child(theme::link_button(theme::link_label_tooltip({.id = "hold-edit-sale-" + trade.id,
                                                                                .label = tr(l, "edit sale"),
                                                                                .font_size = ts::note}),
                                                     on_view(weak, sections_edit_trade, p.holding.id, trade))));
        if (!open) return row;
        return ui::div().w_full().flex_col().child(std::move(row)).child(render_detail_panel(*panels[i]));
    }));
}

}  // namespace

// Stacks the sections in a fixed order with a gap of 16. The tax line, the dividends card and the
// open positions card are always present, the latter two with a text of their own when empty; the
// country note and the closed positions appear only when they apply.
ui::Div render_holding_positions(NorvexView& view, PortfolioPage& page, const Position& position, ui::Window& window,
                                 Weak weak) {
    const Locale l = view.preferences.locale;
    ui::Div sections = ui::div().w_full().min_w(0).flex_col().gap(16).child(tax_estimate(view, position, window, weak));
    if (position.needs_source_country) sections = std::move(sections).child(source_country_note(l, position, weak));
    sections = std::move(sections)
                   .child(dividends_card(view, page, position, window, weak))
                   .child(open_positions(view, page, position, window));
    // A holding that never sold anything gets no closed positions card at all, so closed_positions
    // can assume at least one sale.
    if (!position.ledger->sales.empty()) {
        sections = std::move(sections).child(closed_positions(view, page, position, window, weak));
    }
    return sections;
}

}  // namespace norvex::investments
