/*
 * Builds one row of the transactions table: cells for the figures, then a review cell that stacks
 * the duplicate decision, the problems or status, and a foldable details block. transaction_row
 * decides whether the row is passive and hands that down with the position index i and transaction
 * index k, which form the element ids, the popup identity and the target of the duplicate
 * decision. Decisions, unfolded rows and the busy flag are read from the frame's review, the first
 * two by transaction ref. Input goes back to the view through weak handles.
 */
#include "pages/imports/transaction_row_view.h"

#include <string>
#include <utility>
#include <vector>

#include "main/listeners.h"
#include "money/format.h"
#include "money/format_dates.h"
#include "settings/i18n.h"

namespace norvex::views::imports {

namespace {

using P = ImportsPage;
using theme::ChoiceOption;
using Cx = NorvexView::Cx;
namespace ts = theme::text_size;
using norvex::imports::PreparedPosition;
using norvex::imports::PreparedTransaction;

constexpr std::string_view DASH = "—";

// A position without an instrument has no listing currency to show, so the euro sign is used.
std::string position_symbol(const PreparedPosition& p) {
    return std::string(format::currency_sign(p.instrument ? p.instrument->listing.currency : format::Currency::EUR));
}

// The symbol of the execution currency when it is one of the six, else the
// position's.
std::string transaction_symbol(const PreparedPosition& p, const PreparedTransaction& t) {
    return currency_symbol(t.transaction.execution_currency.value_or(""), position_symbol(p));
}

// Absent and empty text both give the fallback, which is not formatted as a number.
std::string decimal_or(const Frame& f, const std::optional<std::string>& text, std::string_view fallback) {
    return has_text(text) ? format::format_decimal(f.locale, *text) : std::string(fallback);
}

// Lists what the row has no room for. Values of the built trade are preferred to those read from
// the import, and the rows after the first three apply to sales only.
ui::Div details_block(const Frame& f, const PreparedPosition& p, const PreparedTransaction& t) {
    const norvex::imports::ImportTransaction& tx = t.transaction;
    const std::string symbol = transaction_symbol(p, t);
    std::string sequence = f.tr("unconfirmed");
    // A trade sequence of 0 counts as not set. With trade sequence 0 and an imported 3 the row
    // shows 3; with neither it stays "unconfirmed".
    if (t.trade && t.trade->sequence > 0) {
        sequence = std::to_string(t.trade->sequence);
    } else if (tx.sequence) {
        sequence = std::to_string(*tx.sequence);
    }
    ui::Div block =
        ui::div()
            .w_full()
            .min_w(0)
            .mt(4)
            .p(10)
            .rounded(theme::radius::md)
            .bg(theme::sand())
            .flex_col()
            .gap(5)
            .text_size(ts::hint)
            .child(detail_row(f.tr("settlement date"), has_text(tx.settled_on)
                                                           ? format::format_date(f.locale, *tx.settled_on)
                                                           : std::string(DASH)))
            .child(detail_row(f.tr("broker reference"), has_text(tx.reference) ? *tx.reference : std::string(DASH)))
            .child(detail_row(f.tr("same-day sequence"), sequence));
    if (tx.type != portfolio::TradeType::Sell) return block;
    const std::string unknown = f.tr("unknown");
    block = std::move(block).child(
        detail_row(f.tr("withheld tax"),
                   (has_text(tx.withheld) ? format::format_decimal(f.locale, *tx.withheld) : unknown) + " " + symbol));
    // Once a trade exists its rate is the one shown, with no return to the imported rate: an empty
    // trade rate reads "unknown" even if the import had one.
    const std::optional<std::string> rate = t.trade ? std::optional(t.trade->execution_rate) : tx.execution_rate;
    block = std::move(block).child(detail_row(f.tr("execution exchange rate"), decimal_or(f, rate, unknown)));
    // The fee currency decides whether there is a fee row. A fee with a currency but no amount
    // still appears, as "unknown".
    if (has_text(tx.extra_fee_currency)) {
        const std::optional<std::string> fee_rate =
            t.trade ? std::optional(t.trade->extra_fee_rate) : tx.extra_fee_rate;
        block = std::move(block).child(detail_row(
            f.tr("additional fee"), decimal_or(f, tx.extra_fee, unknown) + " " +
                                        currency_symbol(*tx.extra_fee_currency, *tx.extra_fee_currency) + " · " +
                                        f.tr("exchange rate") + " " + decimal_or(f, fee_rate, unknown)));
    }
    if (t.trade && t.trade->tax_snapshot) {
        // An empty review list on the snapshot means that nothing is left to check.
        block = std::move(block).child(detail_row(
            f.tr("tax calculation"), f.tr(t.trade->tax_snapshot->review.empty() ? "calculated" : "needs review")));
    }
    return block;
}

// Shows the recorded decision for this transaction and lets the user change it.
ui::Div duplicate_select(const Frame& f, const std::vector<ChoiceOption>& options, const PreparedPosition& p,
                         const PreparedTransaction& t, std::size_t i, std::size_t k) {
    // Stays empty until a decision is recorded, which matches the id of the "choose an action"
    // entry. Any decision other than Skip is shown as "keep".
    std::string value;
    if (auto found = f.review.choices.duplicates.find(t.ref); found != f.review.choices.duplicates.end())
        value = found->second == norvex::imports::DuplicateDecision::Skip ? "skip" : "keep";
    std::string label = f.tr("choose an action");
    for (const ChoiceOption& option : options) {
        if (option.id == value) {
            label = option.label;
            break;
        }
    }
    const std::string id = "imp-tx-dup-" + std::to_string(i) + "-" + std::to_string(k);
    // Both indexes are needed: k starts again at 0 for each position, so k alone would open the
    // menus of several rows at once.
    const OpenPopup popup =
        OpenPopup::of(OpenPopup::ImportTransactionRow, static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(k));
    const bool disabled = f.review.busy || p.excluded;
    const bool open = f.popup_open(popup);
    ui::Div trigger = theme::select_trigger(
        {.id = id, .label = std::move(label), .compact = true, .open = open, .disabled = disabled},
        on_view(f.weak, &NorvexView::toggle_popup, popup));
    // The options are copied only for the open menu; the other rows pass an empty list.
    return theme::choice_menu(
        {.id = id,
         .options = open ? options : std::vector<ChoiceOption>{},
         .chosen = value,
         .open = open,
         .disabled = disabled},
        std::move(trigger),
        [weak = f.weak, i, k](std::string choice, ui::Window&, ui::App& app) {
            weak.update(app, [&](NorvexView& v, Cx& cx) {
                v.imports_page->choose_import_duplicate(v, i, k, std::move(choice), cx);
            });
        },
        on_view(f.weak, &NorvexView::close_popup, OpenPopup::ImportTransactionRow));
}

// Stacks the duplicate decision above the problems. The plain status appears only when there is
// neither, so a row with a possible match is not also called new.
ui::Div review_cell(const Frame& f, const std::vector<ChoiceOption>& options, const PreparedPosition& p,
                    const PreparedTransaction& t, std::size_t i, std::size_t k, bool passive) {
    const std::string suffix = std::to_string(i) + "-" + std::to_string(k);
    ui::Div review = ui::div().flex_grow(1).flex_shrink(1).flex_basis(0).min_w(200).flex_col().items_start().gap(6);
    if (!t.matches.empty()) {
        review = std::move(review).child(ui::div()
                                             .flex_col()
                                             .gap(4)
                                             .child(ui::div()
                                                        .text_size(ts::tiny)
                                                        .font_weight(500)
                                                        .text_color(theme::problem_text())
                                                        .child(ui::text(f.tr("possible duplicate"))))
                                             .child(duplicate_select(f, options, p, t, i, k)));
    }
    for (const std::string& problem : t.issues)
        review = std::move(review).child(line(f.tr(problem), ts::note, theme::problem_text()));
    if (t.issues.empty() && t.matches.empty()) {
        // "skipped" covers each reason for a passive row, including an excluded position or one
        // with problems of its own, not just a skipped duplicate.
        review = std::move(review).child(ui::div()
                                             .id("imp-tx-state-" + suffix)
                                             .text_size(ts::note)
                                             .text_color(theme::muted())
                                             .child(ui::text(f.tr(passive ? "skipped" : "new transaction"))));
    }
    const bool unfolded = f.review.expanded_transactions.contains(t.ref);
    review = std::move(review).child(theme::link_button({.id = "imp-tx-details-btn-" + suffix,
                                                         .label = f.tr("transaction details"),
                                                         .font_size = ts::small,
                                                         .expanded = unfolded},
                                                        on_view(f.weak, &P::toggle_import_details, t.ref)));
    if (unfolded) review = std::move(review).child(details_block(f, p, t).id("imp-tx-details-" + suffix));
    return review;
}

}  // namespace

// Treats absent and empty alike, so callers may dereference the optional after a true result.
// Blanks count as text.
bool has_text(const std::optional<std::string>& text) { return text && !text->empty(); }

// A cell of the column's width that, where the card is too narrow for every
// column, gives up room down to its text on one line, so nothing runs into
// the next cell and no row grows taller.
ui::Div row_cell(float width, std::string text) {
    return ui::div().flex_basis(width).flex_shrink(1).whitespace_nowrap().child(ui::text(std::move(text)));
}

ui::Div detail_row(std::string label, std::string value) {
    return ui::div()
        .w_full()
        .min_w(0)
        .flex_row()
        .flex_wrap()
        .gap(6)
        .child(ui::div().text_color(theme::muted()).child(ui::text(std::move(label) + ":")))
        .child(ui::div().min_w(0).text_color(theme::ink()).child(ui::text(std::move(value))));
}

// Fills the caller's holder on the first call and returns that same vector, so the holder must
// outlive the rows drawn from it. A filled holder is not rebuilt, so one kept after a language
// change would show the old labels. The ids "skip" and "keep" must match those in
// duplicate_select.
const std::vector<ChoiceOption>& duplicate_options(const Frame& f, std::vector<ChoiceOption>& holder) {
    if (holder.empty()) {
        holder = {{.id = "", .label = f.tr("choose an action")},
                  {.id = "skip", .label = f.tr("skip this transaction")},
                  {.id = "keep", .label = f.tr("keep as a separate transaction")}};
    }
    return holder;
}

ui::Div transaction_row(const Frame& f, const std::vector<ChoiceOption>& options, const PreparedPosition& p,
                        const PreparedTransaction& t, std::size_t i, std::size_t k) {
    const norvex::imports::ImportTransaction& tx = t.transaction;
    // Problems of the position make all of its transactions passive, whereas the transaction's own
    // issues do not dim the row.
    const bool passive = t.skipped || p.excluded || !p.issues.empty();
    const std::string symbol = transaction_symbol(p, t);
    // The symbol is added only to a real value; a missing price shows a bare dash, not a dash with
    // a currency.
    auto amount = [&](const std::optional<std::string>& text) {
        return has_text(text) ? format::format_decimal(f.locale, *text) + " " + symbol : std::string(DASH);
    };
    ui::Div row = ui::div()
                      .id("imp-tx-row-" + std::to_string(i) + "-" + std::to_string(k))
                      .w_full()
                      .py(13)
                      .px(20)
                      .opacity(passive ? 0.6f : 1.0f)
                      .flex_row()
                      .items_start()
                      .gap(12)
                      .text_size(ts::label)
                      .text_color(theme::ink())
                      .hover(ui::HoverStyle().bg(theme::sand()));
    // The line is drawn above every row but the first of a position, so the rows are separated
    // without a stray line on top.
    if (k > 0) row = std::move(row).border_t(1).border_color(theme::line());
    // The fixed cells ask for 105 + 68 + 90 + 120 + 110 + 150 = 643 px. With at least 200 for the
    // review cell, six gaps of 12 and 20 of padding on each side, the row needs 955 px before the
    // cells start to shrink.
    return std::move(row)
        .child(row_cell(105, format::format_date(f.locale, tx.traded_on)))
        .child(row_cell(68, f.tr(tx.type == portfolio::TradeType::Sell ? "sell" : "buy")))
        .child(row_cell(90, has_text(tx.units) ? format::format_decimal(f.locale, *tx.units) : std::string(DASH)))
        .child(row_cell(120, amount(tx.unit_price)))
        .child(row_cell(110, amount(tx.commission)))
        .child(row_cell(150, tx.source_row).text_size(ts::small).text_color(theme::muted()))
        .child(review_cell(f, options, p, t, i, k, passive));
}

}  // namespace norvex::views::imports
