// The transactions step: per position its heading, notes and a table of its
// transactions, each with its duplicate decision, problems, status and
// details; then each position's result, the unprocessed source rows, the
// totals and the final approval. Only the cards and rows near the visible
// part are built (see transaction_rows.h).

#include <string>
#include <utility>
#include <vector>

#include "main/listeners.h"
#include "money/format.h"
#include "money/format_dates.h"
#include "pages/imports/imports_parts.h"
#include "pages/imports/transaction_row_view.h"
#include "settings/i18n.h"

namespace norvex::views::imports {

namespace {

using P = ImportsPage;
using theme::ChoiceOption;
using Cx = NorvexView::Cx;
namespace ts = theme::text_size;
using norvex::imports::PreparedPosition;
using norvex::imports::PreparedTransaction;

// Falls back to the code itself when the locale has no name for it, so the heading still shows
// something.
std::string step_country_label(Locale locale, std::string_view code) {
    std::optional<std::string_view> name = format::country_name(locale, code);
    return std::string(name ? *name : code);
}

// A position counts when it is not excluded, has no issues of its own and holds at least one
// importable transaction. counting() in transaction_rows.cpp repeats this rule to tell card
// heights apart, so a change here has to be made there too.
bool step_counting(const PreparedPosition& p) {
    if (p.excluded || !p.issues.empty()) return false;
    for (const PreparedTransaction& t : p.transactions) {
        if (t.importable()) return true;
    }
    return false;
}

ui::Div heading(const Frame& f, const PreparedPosition& p, std::size_t i) {
    // The import's own reference stands in for the ticker while the position has no instrument.
    const std::string title = p.instrument ? p.instrument->listing.ticker.str() : p.ref;
    const std::string subtitle =
        (p.broker ? p.broker->display_name : std::string()) + " · " + (p.group ? p.group->name : f.tr("no group"));
    std::string country = f.tr("unspecified");
    if (p.instrument) {
        // The income country wins over the issuer's; the issuer's is used when the first has no
        // text. Without an instrument, or with neither country, the label stays "unspecified".
        if (has_text(p.instrument->extras->income_country)) {
            country = step_country_label(f.locale, *p.instrument->extras->income_country);
        } else if (has_text(p.instrument->extras->issuer_country)) {
            country = step_country_label(f.locale, *p.instrument->extras->issuer_country);
        }
    }
    // Decides both the colour and the words of the status, so the two cannot disagree. Its id
    // carries the card's index within all positions, not within the built ones.
    const bool ready = step_counting(p);
    return ui::div()
        .w_full()
        .min_w(0)
        .py(18)
        .px(24)
        .border_b(1)
        .border_color(theme::line())
        .flex_row()
        .flex_wrap()
        .items_start()
        .justify_between()
        .gap(12)
        .child(ui::div()
                   .flex_grow(1)
                   .flex_shrink(1)
                   .flex_basis(0)
                   .min_w(220)
                   .flex_col()
                   .gap(4)
                   .child(ui::div()
                              .text_size(ts::card_title)
                              .font_weight(500)
                              .text_color(theme::ink())
                              .child(ui::text(title)))
                   .child(ui::div().text_size(ts::note).text_color(theme::muted()).child(ui::text(subtitle)))
                   .child(ui::div()
                              .text_size(ts::note)
                              .text_color(theme::muted())
                              .child(ui::text(f.tr("income source country") + ": " + country))))
        .child(ui::div()
                   .id("imp-tx-status-" + std::to_string(i))
                   .text_size(ts::label)
                   .font_weight(500)
                   .text_color(ready ? theme::success() : theme::problem_text())
                   .child(ui::text(f.tr(ready ? "ready to import" : "excluded from this import"))));
}

// Called only when there is an issue or a tax note, as an empty block would still draw its padding
// and border. Each text adds at least a line to the card's head, which is why card_shape() puts
// these texts into its key.
ui::Div notes(const Frame& f, const PreparedPosition& p) {
    ui::Div block = ui::div().w_full().min_w(0).py(14).px(24).border_b(1).border_color(theme::line()).flex_col().gap(6);
    for (const std::string& problem : p.issues)
        block = std::move(block).child(line(f.tr(problem), ts::label, theme::problem_text()));
    for (const std::string& note : p.tax_notes)
        block = std::move(block).child(line(f.tr(note), ts::label, theme::muted()));
    return block;
}

// The cells before the last have fixed widths, and the review cell takes what is left, though not
// less than 200. The header is drawn for a card without rows too and counts towards the head that
// measure() reads.
ui::Div table_header(const Frame& f) {
    return ui::div()
        .w_full()
        .py(10)
        .px(20)
        .border_b(1)
        .border_color(theme::line())
        .bg(theme::table_header_fill())
        .flex_row()
        .items_center()
        .gap(12)
        .text_size(ts::hint)
        .font_weight(500)
        .text_color(theme::muted())
        .child(row_cell(105, f.tr("date")))
        .child(row_cell(68, f.tr("type")))
        .child(row_cell(90, f.tr("quantity")))
        .child(row_cell(120, f.tr("unit price")))
        .child(row_cell(110, f.tr("commission")))
        .child(row_cell(150, f.tr("source row")))
        .child(ui::div().flex_grow(1).flex_shrink(1).flex_basis(0).min_w(200).child(ui::text(f.tr("review"))));
}

// Needs a ledger: it is dereferenced unchecked, so the caller tests it first. This line lies below
// the rows and so belongs to the card's tail in the height bookkeeping.
ui::Div result_line(const Frame& f, const PreparedPosition& p, std::size_t i) {
    auto group = [](std::string label, std::string value) {
        return ui::div()
            .flex_row()
            .items_center()
            .gap(8)
            .child(ui::div().text_color(theme::muted()).child(ui::text(std::move(label))))
            .child(ui::div().font_weight(500).text_color(theme::ink()).child(ui::text(std::move(value))));
    };
    const portfolio::PositionSummary& summary = p.ledger->summary;
    // A currency is needed to format the cost even without an instrument; EUR is the fallback.
    const format::Currency currency = p.instrument ? p.instrument->listing.currency : format::Currency::EUR;
    return ui::div()
        .id("imp-pos-result-" + std::to_string(i))
        .w_full()
        .py(14)
        .px(24)
        .border_t(1)
        .border_color(theme::line())
        .flex_row()
        .flex_wrap()
        .items_center()
        .gap_x(32)
        .gap_y(8)
        .text_size(ts::label)
        .child(group(f.tr("quantity after import"), format::format_decimal(f.locale, summary.units.text())))
        .child(group(f.tr("cost after import"), format::money(f.locale, summary.basis_cents, currency)));
}

// Empty space of the height of the cards or rows it stands in for.
ui::Div stand_in(std::string id, float height) {
    // Must keep its exact height: if the column could shrink it, what follows would move away from
    // the places the tops were computed for.
    return ui::div().id(std::move(id)).w_full().h(height).flex_shrink_0();
}

// Builds one card around the rows near the visible part. The order of its parts matters to the
// heights: what comes before the rows element is the head, what comes after it the tail.
ui::Div step_position_card(const Frame& f, const std::vector<ChoiceOption>& options, const PreparedPosition& p,
                           std::size_t i, const TransactionRowHeights& heights) {
    ui::Div card = ui::div()
                       .id("imp-tx-card-" + std::to_string(i))
                       .w_full()
                       .min_w(0)
                       .rounded(theme::radius::card)
                       .border(1)
                       .border_color(theme::line())
                       .bg(theme::paper())
                       .overflow_hidden()
                       .flex_col()
                       .child(heading(f, p, i));
    // The same test decides in reshape() whether the guessed head includes this block.
    if (!p.issues.empty() || !p.tax_notes.empty()) card = std::move(card).child(notes(f, p));
    card = std::move(card).child(table_header(f));
    const std::string index = std::to_string(i);
    // Reads the tops that update() rebuilt earlier in this frame. The range counts within this
    // card's transactions.
    const RowRange built = heights.rows_in_view(i, f.window);
    // Has no gap between its children, and rows_height() sums the rows without one. A gap added
    // here would have to be added there as well.
    ui::Div rows = ui::div().id("imp-tx-rows-" + index).w_full().min_w(0).flex_col();
    if (built.first > 0)
        rows = std::move(rows).child(stand_in("imp-tx-rows-above-" + index, heights.rows_height(i, 0, built.first)));
    // `k` is the transaction's place in the whole position and is handed on as such, so a row
    // means the same transaction however far the page is scrolled.
    for (std::size_t k = built.first; k < built.last; ++k)
        rows = std::move(rows).child(transaction_row(f, options, p, p.transactions[k], i, k));
    // With 100 transactions and rows 20 to 50 built, this takes the height of rows 50 to 99, as
    // `last` is one past the last built row.
    if (built.last < p.transactions.size()) {
        rows = std::move(rows).child(
            stand_in("imp-tx-rows-below-" + index, heights.rows_height(i, built.last, p.transactions.size())));
    }
    // Added even when none of its rows are built, because measure() skips a card in which it finds
    // no rows element.
    card = std::move(card).child(std::move(rows));
    // Has to stay the same test as in card_shape(), which marks these cards with "cr" so that they
    // do not share a height with cards that lack this line.
    if (step_counting(p) && p.ledger) card = std::move(card).child(result_line(f, p, i));
    return card;
}

ui::Div unprocessed_card(const std::vector<norvex::imports::ImportUnprocessed>& rows, const Frame& f,
                         const TransactionRowHeights& heights) {
    ui::Div card = theme::card()
                       .id("imp-unprocessed")
                       .w_full()
                       .flex_col()
                       .gap(10)
                       .child(ui::div()
                                  .text_size(ts::heading)
                                  .font_weight(500)
                                  .text_color(theme::ink())
                                  .child(ui::text(f.tr("unprocessed source rows"))));
    // Taken from the height class because line_tops_ has this gap worked in; another value here
    // would shift the lines against their computed places.
    constexpr float GAP = TransactionRowHeights::LINE_GAP;
    const RowRange built = heights.lines_in_view(f.window);
    ui::Div lines = ui::div().id("imp-unproc-rows").w_full().min_w(0).flex_col().gap(GAP);
    if (built.first > 0)
        lines = std::move(lines).child(stand_in("imp-unproc-above", heights.lines_height(0, built.first)));
    // The number in the id is the line's index in the full list, which measure_lines() reads back
    // to store the height. The line height of 20 set here is also the one the guess for unmeasured
    // lines uses.
    for (std::size_t k = built.first; k < built.last; ++k) {
        lines = std::move(lines).child(
            line(rows[k].source_row + " · " + rows[k].event_type + " — " + rows[k].reason, ts::label, theme::ink())
                .id("imp-unproc-" + std::to_string(k))
                .line_height(20));
    }
    if (built.last < rows.size())
        lines = std::move(lines).child(stand_in("imp-unproc-below", heights.lines_height(built.last, rows.size())));
    return std::move(card).child(std::move(lines));
}

// Needs a prepared import. The save button is off while there is nothing to save, while the
// consent is not given and while a save is running; the way back is off only during the save.
ui::Div final_card(const Frame& f) {
    const ImportReview& review = f.review;
    // The transaction count comes from the preparation, while the positions are counted here with
    // the rule that marks a card as ready. Of three positions with one excluded, at most two are
    // counted.
    const std::uint64_t trades = review.prepared->importable_transaction_count;
    std::size_t positions = 0;
    for (const PreparedPosition& p : review.prepared->positions) positions += step_counting(p) ? 1 : 0;
    const std::string trades_text = std::to_string(trades);
    const std::string positions_text = std::to_string(positions);
    return theme::card()
        .id("imports-final")
        .w_full()
        .flex_col()
        .items_start()
        .gap(16)
        .child(ui::div()
                   .text_size(ts::card_title)
                   .font_weight(500)
                   .text_color(theme::ink())
                   .child(ui::text(f.tr("final approval"))))
        .child(line(i18n::tr_params(f.locale, "Transactions to save: {trades} · positions: {positions}.",
                                    {{"trades", trades_text}, {"positions", positions_text}}),
                    ts::base, theme::ink())
                   .id("imports-totals"))
        .child(line(f.tr("Excluded positions and unsupported events will not be saved. Existing records will not be "
                         "overwritten."),
                    ts::label, theme::muted())
                   .line_height(20))
        .child(theme::checkbox({.id = "imports-final-consent",
                                .label = f.tr("I have reviewed the positions, transactions and exclusions, and "
                                              "approve this import."),
                                .checked = review.final_consent,
                                .font_size = ts::label},
                               on_view(f.weak, &P::toggle_final_consent)))
        .child(ui::div()
                   .flex_row()
                   .flex_wrap()
                   .items_center()
                   .gap(16)
                   .child(theme::primary_button({.id = "imports-commit-btn",
                                                 .label = f.tr(review.busy ? "saving…" : "approve and save import"),
                                                 .disabled = trades == 0 || !review.final_consent || review.busy},
                                                on_view(f.weak, &P::approve_import)))
                   .child(theme::link_button({.id = "imports-back-to-positions",
                                              .label = f.tr("back to positions"),
                                              .font_size = ts::menu,
                                              .disabled = review.busy},
                                             on_view(f.weak, &P::back_to_positions))));
}

}  // namespace

ui::Element render_transactions_step(const Frame& f) {
    // Declared here so that a list duplicate_options() puts into it lasts until the cards that use
    // `options` are built.
    std::vector<ChoiceOption> holder;
    const std::vector<ChoiceOption>& options = duplicate_options(f, holder);
    // Held by the page and not by this function, because the heights measured after one frame are
    // needed to build the next.
    TransactionRowHeights& heights = f.view.imports_page->transaction_rows;
    heights.update(f.review, f.locale, f.window);
    // The same gap is part of card_tops_, so the column and the computed places agree.
    constexpr float GAP = TransactionRowHeights::CARD_GAP;
    ui::Div step = ui::div().id("imports-transactions-step").w_full().min_w(0).flex_col().gap(GAP);
    const std::vector<PreparedPosition>& positions = f.review.prepared->positions;
    const RowRange built = heights.cards_in_view(f.window);
    ui::Div cards = ui::div().id("imp-tx-cards").w_full().min_w(0).flex_col().gap(GAP);
    if (built.first > 0)
        cards = std::move(cards).child(stand_in("imp-tx-cards-above", heights.card_top(built.first) - GAP));
    // The full index is passed on, as the card's id and its entries in the heights are looked up
    // by it.
    for (std::size_t i = built.first; i < built.last; ++i)
        cards = std::move(cards).child(step_position_card(f, options, positions[i], i, heights));
    // With the same tops and `last` at 1, this is 520 - 320 = 200, the height of the card left
    // out. The list keeps its full length, so the scroll range does not change with what is built.
    if (built.last < positions.size()) {
        cards = std::move(cards).child(
            stand_in("imp-tx-cards-below", heights.list_height() - heights.card_top(built.last)));
    }
    // An empty list is left out altogether, as it would still take up one of the step's gaps.
    if (!positions.empty()) step = std::move(step).child(std::move(cards));
    if (f.review.proposal && !f.review.proposal->unprocessed.empty())
        step = std::move(step).child(unprocessed_card(f.review.proposal->unprocessed, f, heights));
    // The final card is built in full, wherever the page is scrolled, and its height is not
    // tracked, since nothing in the step is placed below it.
    return std::move(step).child(final_card(f));
}

}  // namespace norvex::views::imports
