// The income page's annual summary: the year menu, the year's totals by
// group, notes on pending dividends and excluded sales, the state of the
// receipt-date rates, and how far passive income covers the spending.

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "main/listeners.h"
#include "money/format.h"
#include "money/format_dates.h"
#include "pages/income/income_parts.h"
#include "settings/i18n.h"
#include "theme/theme.h"

namespace norvex::income_parts {

namespace {

using P = IncomePage;
using Weak = ui::WeakEntity<NorvexView>;
namespace ts = theme::text_size;

// Holds what the builders below share during one render. The view, page and figures are
// references, so a Summary must not outlive render_income_summary. Click handlers run later and
// therefore get the weak handle, not this struct.
struct Summary {
    const NorvexView& view;
    const IncomePage& page;
    const IncomeFigures& figures;
    Weak weak;

    Locale locale() const { return view.preferences.locale; }
    std::string tr(std::string_view key) const { return i18n::tr(locale(), key); }
    // An amount that isn't known stays an empty optional all the way to the formatter, so nothing
    // here turns it into a zero.
    std::string money(std::optional<int128::i128> cents) const {
        return format::money(locale(), cents, view.display_currency);
    }
    // The view has one slot for its open popup, so the slot must be filled and also name this
    // menu.
    bool menu_open() const { return view.open_popup && *view.open_popup == OpenPopup::of(OpenPopup::IncomeYear); }
};

// A press on a row stays on the menu and reaches nothing behind it.
void keep_press(const ui::MouseDownEvent&, ui::Window& window, ui::App&) { window.stop_propagation(); }

// Closes the menu on a press anywhere but on it and on its trigger, whose
// own click toggles it.
ui::MouseDownHandler close_on_press_outside(Weak weak) {
    auto close = on_view(weak, &NorvexView::close_popup, OpenPopup::IncomeYear);
    return [close](const ui::MouseDownEvent& event, ui::Window& window, ui::App& app) {
        // The trigger is looked up by the id that year_selector gives it, so the two strings must
        // stay equal. Without this exception the press would close the menu and the click that
        // follows would toggle it open again. When no bounds are found for the trigger, the press
        // closes the menu.
        if (auto trigger = window.bounds_of("inc-year-trigger"); trigger && trigger->contains(event.position)) return;
        close(event, window, app);
    };
}

ui::Div year_row(const Summary& s, std::int32_t year) {
    // The mark compares with the same chosen_year that labels the trigger, so the row and the
    // trigger agree even if the page has since been asked for another year.
    const bool chosen = year == s.figures.chosen_year;
    ui::Div row = theme::menu_row()
                      .id("inc-year-opt-" + std::to_string(year))
                      .py(6)
                      .px(10)
                      .rounded(theme::radius::sm)
                      .text_size(ts::note)
                      .text_color(theme::ink())
                      .flex_row()
                      .items_center()
                      .justify_between()
                      .gap(10)
                      .on_mouse_down(ui::MouseButton::Left, keep_press)
                      .on_click(on_view(s.weak, &P::choose_income_year, year))
                      .child(ui::text(std::to_string(year)));
    return theme::choice_entry(std::move(row), chosen);
}

ui::Div year_selector(const Summary& s) {
    // Read once, so that the trigger's open look and the presence of the menu can't differ within
    // a render.
    const bool open = s.menu_open();
    ui::Div popup = ui::div()
                        .id("inc-year-popup")
                        .relative()
                        .child(theme::select_trigger(
                            {.id = "inc-year-trigger",
                             .label = std::to_string(s.figures.chosen_year),
                             .compact = true,
                             .open = open,
                             .accessible_label = s.tr("annual income")},
                            on_view(s.weak, &NorvexView::toggle_popup, OpenPopup::of(OpenPopup::IncomeYear))));
    // A closed menu adds no rows and no handler for presses outside it: the trigger alone is
    // returned.
    if (!open) return popup;
    ui::Div menu = theme::popup_menu({.id = "inc-year-menu",
                                      .corner = ui::Corner::BottomLeft,
                                      .offset = {0, 4},
                                      .min_width = 96,
                                      .padding = 4,
                                      .corner_radius = theme::radius::lg,
                                      .gap = 2},
                                     close_on_press_outside(s.weak))
                       .max_h(320)
                       .overflow_y_scroll();
    // Rows follow the order of menu_years, with no sorting here. The builder is moved through each
    // child call and must be assigned back, or the row would be lost. Past the height limit of 320
    // the list scrolls.
    for (std::int32_t year : s.figures.menu_years) menu = std::move(menu).child(year_row(s, year));
    return std::move(popup).child(std::move(menu));
}

// Names the part of the year that the totals cover, counted from January. With months = 7 the
// label joins January and month_long_name(7) with a dash. Both 0 and 1 give January alone, so the
// label is never a range from January to itself, and 0 never reaches month_long_name.
std::string period_label(const Summary& s) {
    const std::uint32_t months = s.figures.summary.months;
    if (months < 2) return s.tr("january");
    return s.tr("january") + " – " +
           std::string(format::month_long_name(s.locale(), static_cast<std::int32_t>(months)));
}

// The title with its year menu and the period label sit at opposite ends, and the label drops to a
// second line when the card is too narrow for both.
ui::Div header_row(const Summary& s) {
    return ui::div()
        .flex_row()
        .flex_wrap()
        .items_center()
        .justify_between()
        .gap(8)
        .child(
            ui::div()
                .flex_row()
                .items_center()
                .gap(8)
                .child(ui::div().text_size(ts::label).text_color(theme::muted()).child(ui::text(s.tr("annual income"))))
                .child(year_selector(s)))
        .child(ui::div()
                   .id("inc-period")
                   .text_size(ts::label)
                   .text_color(theme::muted())
                   .child(ui::text(period_label(s))));
}

}  // namespace

namespace {

// The row's columns stretch to the tallest: a label that wraps takes the
// room above its own, so that the four amounts stand on one line.
ui::Div summary_row(const Summary& s, std::string id, std::string_view label, std::optional<int128::i128> amount,
                    std::string caption) {
    // The label is a key translated here, while the caption arrives already translated because it
    // may contain an amount. A basis of 0 with equal growth gives columns on the same line equal
    // widths whatever their text. The id also serves as prefix for the label's and amount's own
    // ids, so it must be unique in the card.
    return ui::div()
        .id(id)
        .flex_grow(1)
        .flex_shrink(1)
        .flex_basis(0)
        .flex_col()
        .child(ui::div()
                   .id(id + "-label")
                   .flex_grow(1)
                   .flex_col()
                   .justify_end()
                   .text_size(ts::small)
                   .text_color(theme::muted())
                   .child(ui::text(s.tr(label))))
        .child(ui::div()
                   .id(id + "-amount")
                   .my(4)
                   .text_size(ts::summary_figure)
                   .line_height(29)
                   .text_fit(ts::least_figure)
                   .font_weight(400)
                   .text_color(theme::ink())
                   .child(ui::text(s.money(amount))))
        .child(ui::div().text_size(ts::small).text_color(theme::muted()).child(ui::text(std::move(caption))));
}

// Each group has its own optional amount, so one that is missing shows as such without hiding the
// others. The monthly figure under the total comes ready from the summary; it isn't divided here.
ui::Div totals_row(const Summary& s) {
    const income::ValuedIncomeSummary& sum = s.figures.summary;
    return ui::div()
        .flex_row()
        .flex_wrap()
        .gap(16)
        .child(summary_row(s, "inc-sum-total", "total", sum.total,
                           i18n::tr_params(s.locale(), "{amount} per month", {{"amount", s.money(sum.monthly_total)}})))
        .child(summary_row(s, "inc-sum-active", "salary and work", sum.active_total, s.tr("active")))
        .child(
            summary_row(s, "inc-sum-passive", "interest and other passive income", sum.passive_total, s.tr("passive")))
        .child(summary_row(s, "inc-sum-realized", "realized gains", sum.realized_total, s.tr("closed positions")));
}

// The common frame of the error, the notes and the rate status. Callers add colour and content.
// The zero minimum width lets a long sentence wrap instead of pushing the card wider.
ui::Div note_block(std::string id) {
    return ui::div().id(std::move(id)).w_full().min_w(0).flex_col().items_start().gap(4).text_size(ts::note);
}

// Said once, here beside the totals it leaves at "—": the entries card and
// the coverage keep quiet about it.
ui::Div error_block(const Summary& s) {
    return note_block("inc-year-error")
        .text_color(theme::error_text())
        .child(ui::div().w_full().min_w(0).child(ui::text(i18n::tr_params(
            s.locale(), "Income for {year} could not be loaded.", {{"year", std::to_string(s.figures.chosen_year)}}))))
        .child(theme::link_button({.id = "inc-retry-year", .label = s.tr("try again"), .font_size = ts::note},
                                  on_view(s.weak, &P::reload_shown_year)));
}

// Expects at least one of the two counts to be positive, which render_income_summary checks before
// calling. With both at zero the block would hold an empty line above the tax link.
ui::Div notes_block(const Summary& s) {
    const Locale locale = s.locale();
    std::string text;
    if (s.figures.pending_dividends > 0) {
        text = i18n::tr_params(locale, "Pending dividend payments: {count}. Totals include confirmed net income.",
                               {{"count", std::to_string(s.figures.pending_dividends)}});
    }
    if (s.figures.stale_sales > 0) {
        // The space only separates two sentences. With 2 pending dividends and 1 stale sale both
        // are joined in one paragraph; with 0 and 1 the text starts directly with the sales
        // sentence.
        if (!text.empty()) text += " ";
        text += i18n::tr_params(
            locale, "Sales excluded because their calculation no longer matches the trade history: {count}.",
            {{"count", std::to_string(s.figures.stale_sales)}});
    }
    return note_block("inc-notes")
        .line_height(20)
        .text_color(theme::muted())
        .child(ui::div().w_full().min_w(0).child(ui::text(std::move(text))))
        .child(ui::div()
                   .id("inc-review-tax-link")
                   .flex_row()
                   .items_center()
                   .gap(5)
                   .cursor_pointer()
                   .text_color(theme::ink())
                   .on_click(on_view(s.weak, &P::open_tax_from_income))
                   .child(ui::div().underline().child(ui::text(s.tr("review annual tax"))))
                   .child(theme::icon("norvex/arrow-right.svg", theme::ink(), 13, 13)));
}

// The receipt-date rates' state, when there is something to say.
std::optional<ui::Div> rate_status_block(const Summary& s) {
    const IncomeFigures& f = s.figures;
    ui::Div block = note_block("inc-rate-status").line_height(20).text_color(theme::muted());
    // Loading is tested first, since the other flags may still describe the figures from before
    // the load. This branch has no link, so the block offers no second reload while one is
    // running.
    if (s.page.income_year_loading) {
        return std::move(block).child(ui::text(s.tr("Loading receipt-date rates…")));
    }
    // Without a receipt in a foreign currency no receipt-date rate matters, so the block stays
    // away even when a total is missing for another reason.
    if (!f.foreign_receipt) return std::nullopt;
    const bool previous = f.summary.provisional_rate;
    // Silence needs all four conditions at once: no rate missing, a known total, no provisional
    // rate and no fallback to saved history. One of them failing is enough to show the block.
    if (!f.rates_missing && f.summary.total && !previous && !f.history_fallback) return std::nullopt;
    // The most serious state wins. A missing total is reported even if a provisional rate is also
    // in use. With a total present and no provisional rate, what remains is a missing rate or the
    // history fallback, and both get the sentence on saved rates.
    std::string_view text = !f.summary.total ? "A receipt-date rate is unavailable. Affected totals are shown as —."
                            : previous
                                ? "Today's receipts use the previous ECB publication until today's rate is available."
                                : "Using saved historical rates.";
    // The link's label depends only on the provisional flag, not on the sentence chosen above.
    // Both labels start the same reload of the shown year.
    return std::move(block)
        .child(ui::div().w_full().min_w(0).child(ui::text(s.tr(text))))
        .child(theme::link_button({.id = "inc-refresh-hist-rates",
                                   .label = s.tr(previous ? "Refresh rates" : "Retry"),
                                   .font_size = ts::note},
                                  on_view(s.weak, &P::reload_shown_year)));
}

// Returns the first reason that applies, so the order of the tests matters. An empty string means
// no caption, and coverage_block then leaves the line out.
std::string coverage_caption(const Summary& s) {
    const IncomeFigures& f = s.figures;
    if (f.coverage) return s.tr("at 100% you reach level 4 · independence");
    // Loading explains the gap only while no year is ready. When a ready year is being loaded
    // again, the reasons below still apply.
    if (!f.year_ready && s.page.income_year_loading) return s.tr("loading income…");
    if (s.page.year_failed(f)) return {};
    // A year whose lines failed to load has no passive total: it takes the
    // reason of a missing figure, once there is a spending to compare with.
    if (!f.report_has_spending) return s.tr("Set positive monthly spending to calculate coverage.");
    // The report does have a spending at this point, so a spending or passive total that is still
    // missing is put down to the exchange rates.
    if (!f.monthly_spending || !f.summary.passive_total) return s.tr("Exchange rates are needed for this calculation.");
    // Both amounts are known here, yet the figures came without a coverage, so the caption asks
    // for a positive spending.
    return s.tr("Set positive monthly spending to calculate coverage.");
}

// Works with or without a coverage: the heading falls back to a plain title and the bar to an
// empty track, so the card keeps its shape while figures are missing.
ui::Div coverage_block(const Summary& s) {
    const IncomeFigures& f = s.figures;
    const Locale locale = s.locale();
    ui::Div heading = ui::div().w_full().min_w(0).flex_col().gap(3).child(
        ui::div()
            .id("inc-coverage-title")
            .w_full()
            .min_w(0)
            .text_size(ts::label)
            .font_weight(500)
            .text_color(theme::ink())
            .child(ui::text(f.coverage ? i18n::tr_params(locale,
                                                         "Passive income covers {share} of your monthly "
                                                         "spending.",
                                                         {{"share", f.coverage->text}})
                                       : s.tr("passive income coverage"))));
    // The detail line quotes the spending, so it needs that amount as well as the coverage. It
    // uses monthly passive income, not the year's total, to compare month with month.
    if (f.coverage && f.monthly_spending) {
        heading = std::move(heading).child(
            ui::div()
                .id("inc-coverage-detail")
                .w_full()
                .min_w(0)
                .text_size(ts::small)
                .line_height(19)
                .text_color(theme::muted())
                .child(ui::text(i18n::tr_params(
                    locale, "{income} of {spending} in monthly spending · income converted at receipt-date rates.",
                    {{"income", s.money(f.summary.monthly_passive)}, {"spending", s.money(f.monthly_spending)}}))));
    }
    // The bar value is a percentage. 45 gives 0.45 and a fill 45% wide, 130 is held at 1 so the
    // fill can't pass the track, and no coverage gives 0. The share in the heading is a separate
    // text and isn't limited by this.
    const float fraction = f.coverage ? std::clamp(f.coverage->bar / 100.0f, 0.0f, 1.0f) : 0.0f;
    ui::Div bar =
        ui::div().id("inc-coverage-bar").w_full().h(6).rounded(theme::radius::xs).overflow_hidden().bg(theme::line());
    // At zero no fill element is added, and only the track is drawn.
    if (fraction > 0) {
        bar = std::move(bar).child(ui::div()
                                       .id("inc-coverage-fill")
                                       .w(ui::pct(fraction * 100))
                                       .h_full()
                                       .rounded(theme::radius::xs)
                                       .bg(theme::coverage_bar()));
    }
    // The automatic top margin takes up the free height of the card's column, which keeps this
    // block at the bottom when the card is stretched.
    ui::Div block = ui::div()
                        .mt_auto()
                        .pt(16)
                        .border_t(1)
                        .border_color(theme::line())
                        .flex_col()
                        .gap(8)
                        .child(std::move(heading))
                        .child(std::move(bar));
    std::string caption = coverage_caption(s);
    if (caption.empty()) return block;
    return std::move(block).child(ui::div()
                                      .id("inc-coverage-caption")
                                      .text_size(ts::small)
                                      .text_color(theme::muted())
                                      .child(ui::text(std::move(caption))));
}

}  // namespace

// Builds the card from top to bottom. The header, totals and coverage are there in every state;
// the error, notes and rate status come between them only when they apply.
ui::Div render_income_summary(const NorvexView& view, const IncomePage& page, const IncomeFigures& figures, Weak weak) {
    const Summary s{view, page, figures, weak};
    ui::Div card = theme::card()
                       .id("inc-summary")
                       .w_full()
                       .min_w(0)
                       .flex_grow(1)
                       .flex_shrink(1)
                       .flex_basis(0)
                       .flex_col()
                       .gap(20)
                       .child(header_row(s))
                       .child(totals_row(s));
    // A non-empty message serves as the flag for a failed load. Its text isn't shown: error_block
    // writes its own sentence with the year.
    if (!page.income_error.empty()) card = std::move(card).child(error_block(s));
    if (figures.pending_dividends > 0 || figures.stale_sales > 0) card = std::move(card).child(notes_block(s));
    // An empty optional adds no child, so the card has no stray gap where the status would stand.
    if (std::optional<ui::Div> status = rate_status_block(s)) card = std::move(card).child(std::move(*status));
    return std::move(card).child(coverage_block(s));
}

}  // namespace norvex::income_parts
