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

std::string country_label(Locale locale, std::string_view code) {
    std::optional<std::string_view> name = format::country_name(locale, code);
    return std::string(name ? *name : code);
}

std::string position_symbol(const PreparedPosition& p) {
    return std::string(format::currency_sign(p.instrument ? p.instrument->listing.currency : format::Currency::EUR));
}

// The symbol of the execution currency when it is one of the six, else the
// position's.
std::string transaction_symbol(const PreparedPosition& p, const PreparedTransaction& t) {
    return currency_symbol(t.transaction.execution_currency.value_or(""), position_symbol(p));
}

bool present(const std::optional<std::string>& text) { return text && !text->empty(); }

std::string decimal_or(const Frame& f, const std::optional<std::string>& text, std::string_view fallback) {
    return present(text) ? format::format_decimal(f.locale, *text) : std::string(fallback);
}

bool counting(const PreparedPosition& p) {
    if (p.excluded || !p.issues.empty()) return false;
    for (const PreparedTransaction& t : p.transactions) {
        if (t.importable()) return true;
    }
    return false;
}

ui::Div cell(float width, std::string text) {
    return ui::div().w(width).flex_none().min_w(0).child(ui::text(std::move(text)));
}

ui::Div heading(const Frame& f, const PreparedPosition& p, std::size_t i) {
    const std::string title = p.instrument ? p.instrument->listing.ticker : p.ref;
    const std::string subtitle =
        (p.broker ? p.broker->display_name : std::string()) + " · " + (p.group ? p.group->name : f.tr("no group"));
    std::string country = f.tr("unspecified");
    if (p.instrument) {
        if (present(p.instrument->income_country)) {
            country = country_label(f.locale, *p.instrument->income_country);
        } else if (present(p.instrument->issuer_country)) {
            country = country_label(f.locale, *p.instrument->issuer_country);
        }
    }
    const bool ready = counting(p);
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

ui::Div notes(const Frame& f, const PreparedPosition& p) {
    ui::Div block = ui::div().w_full().min_w(0).py(14).px(24).border_b(1).border_color(theme::line()).flex_col().gap(6);
    for (const std::string& problem : p.issues)
        block = std::move(block).child(line(f.tr(problem), ts::label, theme::problem_text()));
    for (const std::string& note : p.tax_notes)
        block = std::move(block).child(line(f.tr(note), ts::label, theme::muted()));
    return block;
}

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
        .child(cell(105, f.tr("date")))
        .child(cell(68, f.tr("type")))
        .child(cell(90, f.tr("quantity")))
        .child(cell(120, f.tr("unit price")))
        .child(cell(110, f.tr("commission")))
        .child(cell(150, f.tr("source row")))
        .child(ui::div().flex_grow(1).flex_shrink(1).flex_basis(0).min_w(200).child(ui::text(f.tr("review"))));
}

ui::Div detail_row_of(std::string label, std::string value) {
    return ui::div()
        .w_full()
        .min_w(0)
        .flex_row()
        .flex_wrap()
        .gap(6)
        .child(ui::div().text_color(theme::muted()).child(ui::text(std::move(label) + ":")))
        .child(ui::div().min_w(0).text_color(theme::ink()).child(ui::text(std::move(value))));
}

ui::Div details_block(const Frame& f, const PreparedPosition& p, const PreparedTransaction& t) {
    const norvex::imports::ImportTransaction& tx = t.transaction;
    const std::string symbol = transaction_symbol(p, t);
    std::string sequence = f.tr("unconfirmed");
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
            .child(detail_row(f.tr("settlement date"), present(tx.settled_on)
                                                           ? format::format_date(f.locale, *tx.settled_on)
                                                           : std::string(DASH)))
            .child(detail_row(f.tr("broker reference"), present(tx.reference) ? *tx.reference : std::string(DASH)))
            .child(detail_row(f.tr("same-day sequence"), sequence));
    if (tx.type != portfolio::TradeType::Sell) return block;
    const std::string unknown = f.tr("unknown");
    block = std::move(block).child(
        detail_row(f.tr("withheld tax"),
                   (present(tx.withheld) ? format::format_decimal(f.locale, *tx.withheld) : unknown) + " " + symbol));
    const std::optional<std::string> rate = t.trade ? std::optional(t.trade->execution_rate) : tx.execution_rate;
    block = std::move(block).child(detail_row(f.tr("execution exchange rate"), decimal_or(f, rate, unknown)));
    if (present(tx.extra_fee_currency)) {
        const std::optional<std::string> fee_rate =
            t.trade ? std::optional(t.trade->extra_fee_rate) : tx.extra_fee_rate;
        block = std::move(block).child(detail_row(
            f.tr("additional fee"), decimal_or(f, tx.extra_fee, unknown) + " " +
                                        currency_symbol(*tx.extra_fee_currency, *tx.extra_fee_currency) + " · " +
                                        f.tr("exchange rate") + " " + decimal_or(f, fee_rate, unknown)));
    }
    if (t.trade && t.trade->tax_snapshot) {
        block = std::move(block).child(detail_row(
            f.tr("tax calculation"), f.tr(t.trade->tax_snapshot->review.empty() ? "calculated" : "needs review")));
    }
    return block;
}

const std::vector<ChoiceOption>& duplicate_options(const Frame& f, std::vector<ChoiceOption>& holder) {
    if (holder.empty()) {
        holder = {{.id = "", .label = f.tr("choose an action")},
                  {.id = "skip", .label = f.tr("skip this transaction")},
                  {.id = "keep", .label = f.tr("keep as a separate transaction")}};
    }
    return holder;
}

ui::Div duplicate_select(const Frame& f, const std::vector<ChoiceOption>& options, const PreparedPosition& p,
                         const PreparedTransaction& t, std::size_t i, std::size_t k) {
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
    const OpenPopup popup =
        OpenPopup::of(OpenPopup::ImportTransactionRow, static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(k));
    const bool disabled = f.review.busy || p.excluded;
    const bool open = f.popup_open(popup);
    ui::Div trigger = theme::select_trigger(
        {.id = id, .label = std::move(label), .compact = true, .open = open, .disabled = disabled},
        on_view(f.weak, &NorvexView::toggle_popup, popup));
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
        review = std::move(review).child(ui::div()
                                             .id("imp-tx-state-" + suffix)
                                             .text_size(ts::note)
                                             .text_color(theme::muted())
                                             .child(ui::text(f.tr(passive ? "skipped" : "new transaction"))));
    }
    review = std::move(review).child(theme::link_button(
        {.id = "imp-tx-details-btn-" + suffix, .label = f.tr("transaction details"), .font_size = ts::small},
        on_view(f.weak, &P::toggle_import_details, t.ref)));
    if (f.review.expanded_transactions.contains(t.ref))
        review = std::move(review).child(details_block(f, p, t).id("imp-tx-details-" + suffix));
    return review;
}

ui::Div transaction_row(const Frame& f, const std::vector<ChoiceOption>& options, const PreparedPosition& p,
                        const PreparedTransaction& t, std::size_t i, std::size_t k) {
    const norvex::imports::ImportTransaction& tx = t.transaction;
    const bool passive = t.skipped || p.excluded || !p.issues.empty();
    const std::string symbol = transaction_symbol(p, t);
    auto amount = [&](const std::optional<std::string>& text) {
        return present(text) ? format::format_decimal(f.locale, *text) + " " + symbol : std::string(DASH);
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
    if (k > 0) row = std::move(row).border_t(1).border_color(theme::line());
    return std::move(row)
        .child(cell(105, format::format_date(f.locale, tx.traded_on)))
        .child(cell(68, f.tr(tx.type == portfolio::TradeType::Sell ? "sell" : "buy")))
        .child(cell(90, present(tx.units) ? format::format_decimal(f.locale, *tx.units) : std::string(DASH)))
        .child(cell(120, amount(tx.unit_price)))
        .child(cell(110, amount(tx.commission)))
        .child(cell(150, tx.source_row).text_size(ts::small).text_color(theme::muted()))
        .child(review_cell(f, options, p, t, i, k, passive));
}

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
    return ui::div().id(std::move(id)).w_full().h(height).flex_shrink_0();
}

ui::Div position_card(const Frame& f, const std::vector<ChoiceOption>& options, const PreparedPosition& p,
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
    if (!p.issues.empty() || !p.tax_notes.empty()) card = std::move(card).child(notes(f, p));
    card = std::move(card).child(table_header(f));
    const std::string index = std::to_string(i);
    const RowRange built = heights.rows_in_view(i, f.window);
    ui::Div rows = ui::div().id("imp-tx-rows-" + index).w_full().min_w(0).flex_col();
    if (built.first > 0)
        rows = std::move(rows).child(stand_in("imp-tx-rows-above-" + index, heights.rows_height(i, 0, built.first)));
    for (std::size_t k = built.first; k < built.last; ++k)
        rows = std::move(rows).child(transaction_row(f, options, p, p.transactions[k], i, k));
    if (built.last < p.transactions.size()) {
        rows = std::move(rows).child(
            stand_in("imp-tx-rows-below-" + index, heights.rows_height(i, built.last, p.transactions.size())));
    }
    card = std::move(card).child(std::move(rows));
    if (counting(p) && p.ledger) card = std::move(card).child(result_line(f, p, i));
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
    constexpr float GAP = TransactionRowHeights::LINE_GAP;
    const RowRange built = heights.lines_in_view(f.window);
    ui::Div lines = ui::div().id("imp-unproc-rows").w_full().min_w(0).flex_col().gap(GAP);
    if (built.first > 0)
        lines = std::move(lines).child(stand_in("imp-unproc-above", heights.lines_height(0, built.first)));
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

ui::Div final_card(const Frame& f) {
    const ImportReview& review = f.review;
    const std::uint64_t trades = review.prepared->importable_transaction_count;
    std::size_t positions = 0;
    for (const PreparedPosition& p : review.prepared->positions) positions += counting(p) ? 1 : 0;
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

ui::Div detail_row(std::string label, std::string value) { return detail_row_of(std::move(label), std::move(value)); }

ui::Element render_transactions_step(const Frame& f) {
    std::vector<ChoiceOption> holder;
    const std::vector<ChoiceOption>& options = duplicate_options(f, holder);
    TransactionRowHeights& heights = f.view.imports_page->transaction_rows;
    heights.update(f.review, f.locale, f.window);
    constexpr float GAP = TransactionRowHeights::CARD_GAP;
    ui::Div step = ui::div().id("imports-transactions-step").w_full().min_w(0).flex_col().gap(GAP);
    const std::vector<PreparedPosition>& positions = f.review.prepared->positions;
    const RowRange built = heights.cards_in_view(f.window);
    ui::Div cards = ui::div().id("imp-tx-cards").w_full().min_w(0).flex_col().gap(GAP);
    if (built.first > 0)
        cards = std::move(cards).child(stand_in("imp-tx-cards-above", heights.card_top(built.first) - GAP));
    for (std::size_t i = built.first; i < built.last; ++i)
        cards = std::move(cards).child(position_card(f, options, positions[i], i, heights));
    if (built.last < positions.size()) {
        cards = std::move(cards).child(
            stand_in("imp-tx-cards-below", heights.list_height() - heights.card_top(built.last)));
    }
    if (!positions.empty()) step = std::move(step).child(std::move(cards));
    if (f.review.proposal && !f.review.proposal->unprocessed.empty())
        step = std::move(step).child(unprocessed_card(f.review.proposal->unprocessed, f, heights));
    return std::move(step).child(final_card(f));
}

}  // namespace norvex::views::imports
