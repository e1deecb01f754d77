// The holding's activity: every trade and dividend, newest first, with its
// edit link and its unfolding calculation; the first three unless the user
// asked for all of them.

#include <algorithm>

#include "main/listeners.h"
#include "money/format.h"
#include "pages/portfolio/portfolio_dialog_links.h"
#include "pages/portfolio/portfolio_parts.h"
#include "portfolio/ledger.h"
#include "settings/i18n.h"
#include "theme/theme.h"

namespace norvex::investments {

namespace {

namespace ts = theme::text_size;
using P = PortfolioPage;

// Sets both the drawn height of a row and the starting value in the height list given to
// rows_in_view. The two have to agree, or the rows in view are worked out from wrong positions.
constexpr float ROW_HEIGHT = 44;
constexpr std::size_t FOLDED_COUNT = 3;

// One line of the list. Either trade or dividend is set, never both, and later code picks its
// branch by testing one of them. The pointers and the date refer into the Position, which must
// outlive the entries unchanged.
struct Entry {
    const portfolio::Trade* trade = nullptr;
    const portfolio::Dividend* dividend = nullptr;
    const tax::TaxSnapshot* snapshot = nullptr;
    // Doubles as the translation key of the event column and as the test that tells a purchase
    // from a sale.
    std::string_view kind;
    // The prefix keeps a trade and a dividend with the same id apart. The key names the row in the
    // expanded list and starts the ids of its links, so it must stay the same between renders.
    std::string key;
    std::string_view date;
};

// Collects trades and dividends into one list, then sorts. The entries borrow from p and copy only
// the key.
std::vector<Entry> entries_of(const Position& p) {
    std::vector<Entry> entries;
    for (const portfolio::Trade& trade : p.holding.trades) {
        // The address is taken inside the optional, so a trade without a saved calculation gets a
        // null snapshot instead of an empty one.
        entries.push_back({&trade, nullptr, trade.tax_snapshot ? &*trade.tax_snapshot : nullptr,
                           trade.type == portfolio::TradeType::Buy ? "buy" : "sell", "act-trade-" + trade.id,
                           trade.traded_on});
    }
    for (const portfolio::Dividend& dividend : p.holding.dividends) {
        entries.push_back({nullptr, &dividend, dividend.tax_snapshot ? &*dividend.tax_snapshot : nullptr, "dividend",
                           "act-div-" + dividend.id, dividend.received_on});
    }
    // Dates are compared as text, which puts the newest first when they are written year, month,
    // day: "2024-03-05" comes before "2024-02-28". Entries of one day follow their keys, so
    // dividends ("act-div-") stand before trades ("act-trade-"), and id 10 stands before id 9
    // because keys are text too.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.date != b.date) return a.date > b.date;
        return a.key < b.key;
    });
    return entries;
}

// Finds the ledger's record of a trade by its id. Null means the ledger holds no sale for it, as
// with a purchase, and trade_shown uses that to choose its branch. The pointer refers into the
// ledger.
const portfolio::SaleRecord* sale_of(const Position& p, const std::string& trade_id) {
    for (const portfolio::SaleRecord& sale : p.ledger->sales) {
        if (sale.trade->id == trade_id) return &sale;
    }
    return nullptr;
}

// For dividend amounts that are kept as text. The text is checked before it is converted to cents,
// so an empty or malformed amount shows the absent mark and not a figure.
std::string statement_money(Locale l, const std::string& text, Currency currency) {
    if (text.empty() || !format::valid_amount_str(text, 12)) return std::string(format::ABSENT);
    return cash(l, format::cents(text), currency);
}

// What one entry displays: two cells of its row, and the lines of the panel below it. The number
// of lines also decides the panel's height.
struct Shown {
    std::string details;
    std::string amount;
    Lines lines;
};

// Takes a sale's figures from the ledger record, since basis and realized gain depend on earlier
// purchases, while a purchase is valued from its own units, price and commission. The amount
// column therefore shows proceeds for a sale and the total cost for a purchase.
Shown trade_shown(Locale l, const Position& p, const portfolio::Trade& trade, const tax::TaxSnapshot* snapshot) {
    Shown shown;
    // Used for the unit price alone; the calculated amounts below are shown in the position's
    // currency.
    const Currency currency = trade.execution_currency.value_or(p.currency);
    shown.details = format::format_units(l, trade.units, p.instrument.asset_type) + " × " +
                    std::string(format::currency_sign(currency)) + " " +
                    format::format_decimal(l, format::display_decimal_raw(trade.unit_price));
    const auto m = [&](std::optional<i128> cents) { return cash(l, cents, p.currency); };
    if (const portfolio::SaleRecord* sale = sale_of(p, trade.id)) {
        // A saved calculation without a recorded withholding leaves both
        // unknown: the ledger's 0 is no figure of the statement.
        const bool unknown = snapshot != nullptr && !trade.withheld;
        // With a saved calculation and a recorded withholding the ledger's figure is shown; with a
        // calculation but no withholding, the absent mark; with no calculation at all, the
        // ledger's figure again.
        const auto recorded = [&](i128 cents) { return unknown ? std::string(format::ABSENT) : m(cents); };
        shown.lines = {{tr(l, "sale proceeds"), m(sale->proceeds_cents)},
                       {tr(l, "selling fees"), m(sale->fee_cents)},
                       {tr(l, "weighted cost basis"), m(sale->sold_basis_cents)},
                       {tr(l, "realized before tax"), m(sale->realized_cents)},
                       {tr(l, "tax withheld"), recorded(sale->withheld_cents)},
                       {tr(l, "after recorded withholding"), recorded(sale->net_cents)}};
        Lines tax = render_tax_details(l, snapshot);
        shown.lines.insert(shown.lines.end(), tax.begin(), tax.end());
        // Adds one line for each purchase lot the sale used up, after the tax lines, with the
        // lot's own date and units.
        for (const tax::Acquisition& lot : sale->acquisitions) {
            shown.lines.emplace_back(
                "FIFO · " + date_text(l, lot.date),
                i18n::tr_count(l, "{count} units", format::format_units(l, lot.units, p.instrument.asset_type),
                               format::plural_count(lot.units)));
        }
        shown.amount = m(sale->proceeds_cents);
    } else if (auto buy = portfolio::value_single_buy(trade.units, trade.unit_price, trade.commission)) {
        shown.lines = {{tr(l, "purchase principal"), m(buy->cost_cents)},
                       {tr(l, "commission"), m(buy->fee_cents)},
                       {tr(l, "total purchase cost"), m(buy->basis_cents)}};
        shown.amount = m(buy->basis_cents);
    } else {
        // The purchase could not be valued, so the row keeps its place with an absent amount and
        // the panel gets no cost lines.
        shown.amount = std::string(format::ABSENT);
    }
    // Settlement date and reference follow either kind of trade, and are left out when empty so
    // that the panel has no blank lines.
    if (!trade.settled_on.empty()) shown.lines.emplace_back(tr(l, "settled on"), date_text(l, trade.settled_on));
    if (!trade.reference.empty()) shown.lines.emplace_back(tr(l, "broker reference"), trade.reference);
    return shown;
}

// Gross, withheld tax and fees are stored as text and go through statement_money; the credited and
// after-tax amounts are already in cents and go straight to cash.
Shown dividend_shown(Locale l, const Position& p, const portfolio::Dividend& d, const tax::TaxSnapshot* snapshot) {
    Shown shown;
    shown.details = tr(l, "dividend after tax");
    shown.lines = {{tr(l, "gross dividend"), statement_money(l, d.gross, d.currency)},
                   {tr(l, "tax withheld"), statement_money(l, d.withheld, d.currency)},
                   {tr(l, "fees"), statement_money(l, d.fees, d.currency)},
                   {tr(l, "credited by broker"), cash(l, d.amount_cents, d.currency)}};
    Lines tax = render_tax_details(l, snapshot);
    shown.lines.insert(shown.lines.end(), tax.begin(), tax.end());
    // The amounts above are in the dividend's own currency. Only when the position uses another
    // one is the converted income added as a further line.
    if (d.currency != p.currency) {
        shown.lines.emplace_back(i18n::tr_params(l, "Dividend after tax in {currency}",
                                                 {{"currency", std::string(format::currency_sign(p.currency))}}),
                                 cash(l, d.listing_income_cents, p.currency));
    }
    // Missing income reads as pending, not as zero, so an unfinished dividend is not mistaken for
    // one that paid nothing.
    shown.amount = d.income_cents ? cash(l, d.income_cents, d.currency) : tr(l, "Pending");
    return shown;
}

// This and the two functions below have the shape on_view calls: the view first, then the bound
// arguments, then the context. They own their arguments, because a click comes after the render
// that bound them.
void edit_trade(NorvexView& view, std::string holding_id, portfolio::Trade trade, NorvexView::Cx& cx) {
    open_trade(view, std::move(holding_id), std::move(trade), cx);
}
void edit_dividend(NorvexView& view, std::string holding_id, portfolio::Dividend dividend, NorvexView::Cx& cx) {
    open_dividend(view, std::move(holding_id), std::move(dividend), cx);
}
void use_as_default(NorvexView& view, std::string holding_id, tax::TaxSnapshot snapshot, NorvexView::Cx& cx) {
    copy_rule_from_transaction(view, std::move(holding_id), std::move(snapshot), cx);
}

// A column that keeps its width when space is short. The header and the rows both use 110, 90, 140
// and 230, so a width changed in one place has to be changed in the other.
ui::Div fixed(float width) { return ui::div().w(width).flex_shrink_0(); }

ui::Div activity_header_row(Locale l) {
    return ui::div()
        .w_full()
        .py(10)
        .border_b(1)
        .border_color(theme::line())
        .flex_row()
        .gap(10)
        .text_size(ts::tiny)
        .text_color(theme::muted())
        .child(fixed(110).child(ui::text(tr(l, "date"))))
        .child(fixed(90).child(ui::text(tr(l, "event"))))
        .child(ui::div().flex_1().min_w(0).child(ui::text(tr(l, "details"))))
        .child(fixed(140).flex_row().justify_end().child(ui::text(tr(l, "amount / quantity"))))
        .child(fixed(230).flex_row().justify_end().child(ui::text(tr(l, "actions"))));
}

}  // namespace

// Sorts the entries, cuts the list to the folded count, works out each row's height, and lets
// windowed_list build the rows in view. entries, heights and opened share one index.
ui::Div render_holding_activity(NorvexView& view, PortfolioPage& page, const Position& p, ui::Window& window,
                                Weak weak) {
    const Locale l = view.preferences.locale;
    const std::vector<Entry> entries = entries_of(p);
    ui::Div card =
        theme::card()
            .id("hold-activity")
            .w_full()
            .min_w(0)
            .flex_col()
            .child(ui::div()
                       .w_full()
                       .pb(12)
                       .border_b(1)
                       .border_color(theme::line())
                       .flex_row()
                       .items_baseline()
                       .justify_between()
                       .gap(12)
                       .child(ui::div().text_size(ts::heading).font_weight(500).child(ui::text(tr(l, "all activity"))))
                       .child(ui::div()
                                  .text_size(ts::small)
                                  .text_color(theme::muted())
                                  .child(ui::text(p.instrument.listing.ticker + " · " + p.broker_label))));
    // Returns before the column header and the toggle, which would have nothing to act on.
    if (entries.empty()) {
        return std::move(card).child(ui::div()
                                         .py(16)
                                         .text_size(ts::label)
                                         .text_color(theme::muted())
                                         .child(ui::text(tr(l, "No activity recorded."))));
    }
    // Folding starts at four entries: with 3 all are shown, with 4 the first 3 are shown until the
    // user asks for the rest.
    const std::size_t count =
        entries.size() >= FOLDED_COUNT + 1 && !page.show_all_activity ? FOLDED_COUNT : entries.size();
    std::vector<float> heights(count, ROW_HEIGHT);
    std::vector<std::optional<Shown>> opened(count);
    for (std::size_t i = 0; i < count; ++i) {
        const Entry& e = entries[i];
        // Open rows are remembered by key and not by position, so a row stays open when a new
        // entry moves it down.
        if (std::find(page.expanded_activity_rows.begin(), page.expanded_activity_rows.end(), e.key) ==
            page.expanded_activity_rows.end()) {
            continue;
        }
        // An open row is computed here even when out of view, because its height depends on its
        // number of lines. The result is kept and used again when the row is drawn.
        opened[i] = e.trade ? trade_shown(l, p, *e.trade, e.snapshot) : dividend_shown(l, p, *e.dividend, e.snapshot);
        // The 37 makes room for the broker default link, margin included. An open purchase with
        // three lines and a snapshot takes 44 + panel_height(3) + 37.
        heights[i] += panel_height(opened[i]->lines.size()) + (e.snapshot ? 37 : 0);
    }
    const RowWindow rows = rows_in_view(page, window, page_scroll_id(page), "hold-act-rows", heights);
    card =
        std::move(card)
            .child(activity_header_row(l))
            .child(windowed_list("hold-act-rows", rows, [&](std::size_t i) -> ui::Element {
                // The callback reads entries and opened by reference, so it may only be called
                // while this function is running.
                const Entry& e = entries[i];
                // Only a row in view computes its figures.
                const Shown shown = opened[i] ? *opened[i]
                                    : e.trade ? trade_shown(l, p, *e.trade, e.snapshot)
                                              : dividend_shown(l, p, *e.dividend, e.snapshot);
                // The dividend is tested first, since its kind is not "buy" and it would otherwise
                // be labelled as a sale.
                std::string edit_label = e.dividend ? "edit dividend" : e.kind == "buy" ? "edit purchase" : "edit sale";
                // Both arms are converted to ui::ClickHandler to give the conditional a single
                // type.
                ui::ClickHandler on_edit =
                    e.trade ? ui::ClickHandler(on_view(weak, edit_trade, p.holding.id, *e.trade))
                            : ui::ClickHandler(on_view(weak, edit_dividend, p.holding.id, *e.dividend));
                // The height is fixed and the details are cut off when too long, so text cannot
                // make the row taller than the heights list says.
                ui::Div row =
                    ui::div()
                        .id("hold-act-row-" + e.key)
                        .w_full()
                        .h(ROW_HEIGHT)
                        .flex_shrink_0()
                        .px(6)
                        .border_b(1)
                        .border_color(theme::line())
                        .hover(ui::HoverStyle().bg(theme::sand()))
                        .flex_row()
                        .items_center()
                        .gap(10)
                        .text_size(ts::label)
                        .child(fixed(110).text_color(theme::muted()).child(ui::text(date_text(l, e.date))))
                        .child(fixed(90).child(ui::text(tr(l, e.kind))))
                        .child(ui::div().flex_1().min_w(0).truncate().child(ui::text(shown.details)))
                        .child(fixed(140).flex_row().justify_end().font_weight(500).child(ui::text(shown.amount)))
                        .child(fixed(230)
                                   .flex_row()
                                   .items_center()
                                   .justify_end()
                                   .gap(14)
                                   .child(theme::link_button(
                                       theme::link_label_tooltip(
                                           {.id = e.key + "-edit", .label = tr(l, edit_label), .font_size = ts::note}),
                                       std::move(on_edit)))
                                   .child(theme::link_button(theme::link_label_tooltip({.id = e.key + "-calc",
                                                                                        .label = tr(l, "calculation"),
                                                                                        .font_size = ts::note}),
                                                             on_view(weak, &P::toggle_expanded_row, e.key))));
                if (!opened[i]) return row;
                ui::Div panel = render_detail_panel(shown.lines);
                // The same condition as where the heights are summed; the link and its 37 have to
                // appear together.
                if (e.snapshot) {
                    panel = std::move(panel).child(ui::div().mt(10).flex().items_start().child(theme::link_button(
                        theme::link_label_tooltip({.id = e.key + "-use-default",
                                                   .label = tr(l, "use these values as a broker default"),
                                                   .font_size = ts::note}),
                        on_view(weak, use_as_default, p.holding.id, *e.snapshot))));
                }
                return ui::div().w_full().flex_col().child(std::move(row)).child(std::move(panel));
            }));
    // Tests the full number of entries and not the number shown, so the button remains after
    // unfolding and offers the way back.
    if (entries.size() >= FOLDED_COUNT + 1) {
        card = std::move(card).child(ui::div().mt(12).flex().items_start().child(theme::secondary_button(
            theme::label_tooltip({.id = "hold-toggle-all-activity",
                                  .label = tr(l, page.show_all_activity ? "show less" : "show all activity"),
                                  .compact = true}),
            on_view(weak, &P::toggle_all_activity))));
    }
    return card;
}

}  // namespace norvex::investments
