// The income page: its header with the display currency and "add income",
// the loading and failure states before any data arrived, the monthly
// spending beside the chosen year's summary, the year's lines, the last
// save's line and the footer; and the choice and load of another year.

#include "pages/income/income_page.h"

#include <string>
#include <string_view>
#include <utility>

#include "main/listeners.h"
#include "main/view_inputs.h"
#include "main/view_tasks.h"
#include "money/format.h"
#include "page_kit/currency_menu.h"
#include "page_kit/exchange_rate_note.h"
#include "page_kit/load_cancel.h"
#include "page_kit/navigation.h"
#include "pages/income/income_parts.h"
#include "runtime_job.h"
#include "settings/i18n.h"
#include "theme/theme.h"

namespace norvex {

namespace {

using P = IncomePage;
using Weak = ui::WeakEntity<NorvexView>;
namespace ts = theme::text_size;

// The maker's expense-tracking product, where the user finds what they spend.
constexpr std::string_view EXPENSE_TRACKER_URL = "https://tallyvane.example";

// Binds each input member to its placeholder and its two handlers. All three inputs share these,
// so a change in any one updates the same form and submitting from any one saves the whole entry.
// The date's placeholder is a format pattern and is not marked for translation.
const InputRow<IncomePage> INPUTS[] = {
    {&P::income_source_input,
     {.placeholder = "e.g. employer or client", .translated = true},
     &P::on_income_input_changed,
     &P::submit_income_form},
    {&P::income_amount_input,
     {.placeholder = "0.00", .translated = true},
     &P::on_income_input_changed,
     &P::submit_income_form},
    {&P::income_date_input, {.placeholder = "YYYY-MM-DD"}, &P::on_income_input_changed, &P::submit_income_form},
};

// The parameters are taken by value because the coroutine outlives the call that started it. The
// view is held weakly, so a running load does not keep it alive.
ui::Task load_income_year_task(WeakView view, ui::App* app, api::NorvexClient client, std::uint64_t account_id,
                               crypto::PersonalKey key, std::int32_t year, std::uint64_t generation) {
    asio::awaitable<jobs::ApiResult<jobs::IncomeYearData>> job =
        jobs::load_income_year(std::move(client), std::move(key), account_id, year);
    TaskOutcome<jobs::IncomeYearData> outcome = co_await ui::await_runtime(std::move(job));
    // The generation and year are those of the request, captured here because the page may have
    // moved on to another year by the time the answer arrives. The page is reached through the
    // view handed to the callback, not through a stored pointer.
    auto callback = [generation, year](NorvexView& v, TaskOutcome<jobs::IncomeYearData> o, ui::Window& w,
                                       NorvexView::Cx& cx) {
        v.income_page->on_load_income_year_done(v, std::move(o), generation, year, w, cx);
    };
    reenter_with_window(view, *app, std::move(outcome), callback);
}

std::string tr(const NorvexView& view, std::string_view key) { return i18n::tr(view.preferences.locale, key); }

// Without a URL service the click does nothing.
void open_expense_tracker(const ui::ClickEvent&, ui::Window&, ui::App& app) {
    // Nothing comes back: a browser that does not open is not reported.
    if (auto& urls = app.services().urls) (void)urls->open(EXPENSE_TRACKER_URL);
}

// A failed load of another year does not block adding: that error is kept in income_error, which
// is not looked at here. Only the account's own load or error, or a year load still running,
// disables the button.
bool adding_blocked(const NorvexView& view, const IncomePage& page) {
    return view.account_loading || page.income_year_loading || !view.account_error.empty();
}

// Drawn in every state of the page, also before any data arrived, which is why the add button is
// disabled while blocked and not left out.
ui::Div header(const NorvexView& view, const IncomePage& page, Weak weak) {
    ui::Div actions = ui::div()
                          .flex_row()
                          .flex_wrap()
                          .items_center()
                          .gap(8)
                          .child(ui::div()
                                     .flex_row()
                                     .items_center()
                                     .gap(6)
                                     .child(ui::div()
                                                .text_size(ts::label)
                                                .font_weight(500)
                                                .text_color(theme::ink())
                                                .child(ui::text(tr(view, "show in"))))
                                     .child(page_kit::display_currency_menu("inc-currency-select", view, weak)))
                          .child(theme::primary_button({.id = "inc-add-entry-btn",
                                                        .label = tr(view, "add income"),
                                                        .compact = true,
                                                        .disabled = adding_blocked(view, page)},
                                                       on_view(weak, &P::add_income_entry)));
    return ui::div()
        .w_full()
        .flex_row()
        .flex_wrap()
        .items_center()
        .justify_between()
        .gap(16)
        .mb(8)
        .child(theme::page_title_block("page-title-5", tr(view, "income"),
                                       tr(view, "what comes in, and what your lifestyle costs"))
                   .flex_shrink(1))
        .child(std::move(actions));
}

// Loading is tested first, so a load in progress shows its cancel control even if an error text is
// set. Otherwise the card is the error with its retry; render() comes here only when one of the
// two holds. The error text is itself the translation key.
ui::Div state_card(const NorvexView& view, Weak weak) {
    if (view.account_loading) {
        return page_kit::with_load_cancel(theme::card()
                                              .id("inc-loading")
                                              .w_full()
                                              .py(32)
                                              .text_size(ts::base)
                                              .text_color(theme::muted())
                                              .child(ui::text(tr(view, "loading income…"))),
                                          view, weak);
    }
    return theme::card()
        .id("inc-load-error")
        .w_full()
        .py(28)
        .flex_row()
        .items_center()
        .gap(12)
        .child(ui::div()
                   .text_size(ts::label)
                   .text_color(theme::error_text())
                   .child(ui::text(tr(view, view.account_error))))
        .child(theme::link_button({.id = "inc-retry-load", .label = tr(view, "try again")},
                                  on_view(weak, &P::retry_account_load)));
}

// The automatic top margin pushes the hint to the bottom of the spending card, which is a column
// and can be taller than its content because it stretches beside the summary.
ui::Div tracker_hint(const NorvexView& view) {
    return ui::div()
        .id("inc-tracker-hint")
        .mt_auto()
        .p(16)
        .rounded(theme::radius::lg)
        .bg(theme::sand())
        .flex_col()
        .gap(6)
        .text_size(ts::label)
        .child(
            ui::div().font_weight(500).text_color(theme::ink()).child(ui::text(tr(view, "not sure what you spend?"))))
        .child(ui::div()
                   .line_height(20)
                   .text_color(theme::muted())
                   .child(ui::text(tr(view, "Track your expenses with Tallyvane, then bring the monthly total here."))))
        .child(ui::div()
                   .id("open-tallyvane-link")
                   .flex_row()
                   .items_center()
                   .gap(5)
                   .cursor_pointer()
                   .text_color(theme::ink())
                   .on_click(open_expense_tracker)
                   .child(ui::div().underline().child(ui::text(tr(view, "open Tallyvane"))))
                   .child(theme::icon("norvex/arrow-right.svg", theme::ink(), 13, 13)));
}

// Needs view.dashboard. The card works from two values: the spending as saved, in its own
// currency, which also goes to the dialog for editing, and the converted figure shown as the
// headline.
ui::Div spending_card(const NorvexView& view, const IncomeFigures& figures, Weak weak) {
    const Locale locale = view.preferences.locale;
    const std::optional<income::MonthlySpending>& saved = view.dashboard->spending;
    std::string note;
    // The headline is in the display currency, so the note names the saved amount when that
    // differs. For 2000 saved in USD and shown in EUR, the headline is the EUR value and the note
    // starts with the USD amount.
    if (saved && saved->currency != view.display_currency) {
        note = i18n::tr_params(locale, "Monthly spending saved: {amount}.",
                               {{"amount", format::money(locale, format::cents(saved->amount), saved->currency)}}) +
               " ";
    }
    note += tr(view, "Your monthly spending sets the baseline for your dashboard runway and level.");
    ui::Div card =
        theme::card()
            .id("inc-spending-card")
            .w_full()
            .min_w(0)
            .flex_grow(1)
            .flex_shrink(1)
            .flex_basis(0)
            .flex_col()
            .gap(16)
            .child(ui::div()
                       .text_size(ts::label)
                       .text_color(theme::muted())
                       .child(ui::text(tr(view, "monthly cash burning rate"))))
            .child(
                ui::div()
                    .flex_row()
                    .flex_wrap()
                    .items_center()
                    .justify_between()
                    .gap(12)
                    .child(ui::div()
                               .id("inc-spending-amount")
                               .text_size(ts::page_title)
                               .line_height(33)
                               .text_fit(ts::least_figure)
                               .font_weight(400)
                               .text_color(theme::ink())
                               .child(ui::text(format::money(locale, figures.monthly_spending, view.display_currency))))
                    .child(theme::secondary_button({.id = "inc-edit-spending-btn",
                                                    .label = tr(view, saved ? "edit" : "set amount"),
                                                    .compact = true},
                                                   on_view(weak, &P::open_spending_modal, saved))))
            .child(ui::div()
                       .id("inc-spending-note")
                       .w_full()
                       .min_w(0)
                       .text_size(ts::label)
                       .line_height(21)
                       .text_color(theme::muted())
                       .child(ui::text(std::move(note))));
    // The rate note belongs to the conversion, so it is left out when the spending is saved in the
    // display currency and the headline is the saved amount itself.
    if (figures.spending_converted) {
        card = std::move(card).child(
            page_kit::exchange_rate_note(locale, "", *view.dashboard, "inc-spending-fx-retry", weak));
    }
    // The hint is for a user with no spending saved or one of exactly zero cents. An amount that
    // cannot be read gives an empty optional, which does not equal zero, so it brings up no hint.
    const std::optional<int128::i128> saved_cents = saved ? format::cents(saved->amount) : std::nullopt;
    if (!saved || saved_cents == int128::i128(0)) card = std::move(card).child(tracker_hint(view));
    return card;
}

// Closes the page only once dashboard data are there; the loading and error states return before
// it is added.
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
        .justify_between()
        .gap(24)
        .child(theme::legal_footer("inc", view.preferences.server_url, view.preferences.locale))
        .child(theme::credit_link("inc-zbr-credit", tr(view, "A Zebrant product")));
}

// The notice is a translation key, looked up at each drawing, so it follows a change of language.
// render() adds this box only when the notice is not empty.
ui::Div key_warning(const NorvexView& view) {
    return ui::div()
        .id("inc-key-warning")
        .w_full()
        .py(12)
        .px(16)
        .rounded(theme::radius::lg)
        .border(1)
        .border_color(theme::warning_border())
        .bg(theme::warning_fill())
        .text_size(ts::label)
        .text_color(theme::ink())
        .child(ui::text(tr(view, view.key_storage_notice)));
}

}  // namespace

// The inputs are created into a local page that is then returned by value. INPUTS holds pointers
// to members, not addresses inside this object, so the table serves any page.
IncomePage IncomePage::create(NorvexView& view, NorvexView::Cx& cx) {
    IncomePage page;
    create_inputs(page, page.inputs, INPUTS, view, cx);
    return page;
}

// Builds the page from top to bottom, with the header and key warning first because they are shown
// in every state. Without a dashboard it stops after them or after the state card; the cards,
// lines and footer all need the loaded data.
ui::Element IncomePage::render(NorvexView& view, ui::Window& window, NorvexView::Cx& cx) {
    const Weak weak = cx.weak_entity();
    ui::Div page =
        ui::div().id("income-page").w_full().pt(32).pb(36).px(40).flex_col().gap(16).child(header(view, *this, weak));
    if (!view.key_storage_notice.empty()) page = std::move(page).child(key_warning(view));
    if (!view.dashboard) {
        // No data, no load running and no error: there is nothing to report yet, so the header
        // stands alone.
        if (!view.account_loading && view.account_error.empty()) return page;
        return std::move(page).child(state_card(view, weak));
    }
    // Must stay below the dashboard check, since computing the figures dereferences it. The result
    // is a reference into the page's cache, shared by the cards and the list so that all show the
    // same figures.
    const IncomeFigures& shown = figures(view);
    // Both columns start from a zero basis and share the width 1 to 1.9. Of 1176 pixels, 16 go to
    // the gap and the remaining 1160 split into 400 and 760, whatever the cards contain. The zero
    // minimum width lets a column shrink below its content.
    ui::Div columns =
        ui::div()
            .w_full()
            .min_w(0)
            .flex_row()
            .items_stretch()
            .gap(16)
            .child(ui::div().flex_grow(1).flex_basis(0).min_w(0).flex_col().child(spending_card(view, shown, weak)))
            .child(ui::div().flex_grow(1.9f).flex_basis(0).min_w(0).flex_col().child(
                income_parts::render_income_summary(view, *this, shown, weak)));
    page = std::move(page)
               .child(std::move(columns))
               .child(income_parts::render_income_entries(view, *this, shown, window, weak));
    if (!income_notice.empty()) {
        page = std::move(page).child(ui::div()
                                         .id("inc-status")
                                         .mt(4)
                                         .text_size(ts::label)
                                         .text_color(theme::muted())
                                         .child(ui::text(tr(view, income_notice))));
    }
    return std::move(page).child(footer(view));
}

// Nothing is reloaded while another page is open. During the reload the earlier data of that year
// stay in place, so its lines remain visible until the new ones replace them.
void IncomePage::data_refreshed(NorvexView& view, NorvexView::Cx& cx) {
    if (view.page == Page::Income && income_year && view.dashboard && *income_year != view.dashboard->year) {
        load_income_year(view, *income_year, cx);
    }
}

void IncomePage::reload_shown_year(NorvexView& view, NorvexView::Cx& cx) {
    const std::int32_t year = shown_year(view);
    // With no dashboard there is no own year to compare with, so this case also goes through
    // load_income_year, which clears the error itself.
    if (!view.dashboard || view.dashboard->year != year) {
        load_income_year(view, year, cx);
        return;
    }
    income_error.clear();
    // An account load already running will bring the year's data, so a second one is not started.
    if (!view.account_loading) view.load_account_data(false, cx);
}

// Records the choice first, then either finishes at once or starts a request whose answer comes to
// on_load_income_year_done. Data stored for an earlier year are not cleared; figures() passes them
// over as long as their year is not the one shown.
void IncomePage::load_income_year(NorvexView& view, std::int32_t year, NorvexView::Cx& cx) {
    income_year = year;
    income_error.clear();
    // The dashboard already holds this year, so no request is needed. One still running for
    // another year keeps its generation: its answer is stored under its own year and used if that
    // year is chosen again.
    if (view.dashboard && view.dashboard->year == year) {
        income_year_loading = false;
        cx.notify();
        return;
    }
    // Both are dereferenced for the request below, so it cannot start without them.
    if (!view.account || !view.personal_key) return;
    Result<api::NorvexClient, api::ApiError> client = view.make_client();
    if (!client) return;
    // Makes the answers of earlier requests stale. If 2022 was asked for as generation 4 and 2021
    // follows as 5, the answer carrying 4 is dropped even when it arrives last.
    ++income_generation;
    income_year_loading = true;
    cx.notify();
    // The client is moved into the task, but the key is passed as a copy, so the view keeps its
    // own for later requests.
    view.track_task(
        cx.spawn(load_income_year_task(cx.weak_entity(), &cx.app(), std::move(*client), view.account->user.id,
                                       *view.personal_key, year, income_generation)));
}

void IncomePage::on_load_income_year_done(NorvexView& view, TaskOutcome<jobs::IncomeYearData> outcome,
                                          std::uint64_t generation, std::int32_t year, ui::Window&,
                                          NorvexView::Cx& cx) {
    // Must come before the loading flag is cleared: a stale answer means a newer request was
    // started, and the flag now belongs to that one.
    if (generation != income_generation) return;
    income_year_loading = false;
    // Checked before the general failure, so that a session ended for lack of authorization does
    // not also leave an error on the page. The flag is already cleared by then.
    if (view.end_session_if_unauthorized(outcome, cx)) return;
    // Two things can fail: the task itself, or the call inside a task that ran through. The stored
    // data are left alone either way, so a failed reload of the same year keeps its old lines,
    // while a year without data becomes not ready and counts as failed.
    if (!outcome.succeeded() || !outcome.value()) {
        income_error = failure_message(outcome);
        cx.notify();
        return;
    }
    // The data, their year and the revision change together. When the same year is loaded again,
    // the revision may be the only part of the figures' key that differs; without it the page
    // would keep showing the old lines.
    income_year_data = std::move(*outcome.value());
    income_data_year = year;
    ++data_revision_;
    cx.notify();
}

// The year menu is an open popup of the view, so it is closed here before the load, which may
// return early.
void IncomePage::choose_income_year(NorvexView& view, std::int32_t year, NorvexView::Cx& cx) {
    view.open_popup.reset();
    load_income_year(view, year, cx);
}

// No load and no new valuation follow: listed_rows() sees that the filter differs from its key and
// picks the lines again from the figures it already has.
void IncomePage::set_income_filter(NorvexView&, IncomeEntryFilter filter, NorvexView::Cx& cx) {
    income_filter = filter;
    cx.notify();
}

// The chosen year and filter are not reset here.
void IncomePage::open_portfolio_from_income(NorvexView& view, NorvexView::Cx& cx) {
    page_kit::show_page(view, Page::Portfolio, cx);
}

// Passes the year shown, not income_year, which is empty until a year has been chosen. With none
// chosen and a dashboard of 2024, the tax page opens on 2024.
void IncomePage::open_tax_from_income(NorvexView& view, NorvexView::Cx& cx) {
    page_kit::show_tax_year(view, shown_year(view), cx);
}

}  // namespace norvex
