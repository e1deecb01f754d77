/*
 * Draws the dashboard from figures already computed and passes load results on to be computed.
 * Rendering does no arithmetic on amounts: it picks what to show from the page's dashboard_view
 * and the view's load state, then packs both into a CardContext that the cards read. The free
 * functions build one block of the page apiece, and with_content puts them in order once figures
 * exist. Data enters through account_data_loaded and locale_changed, which recompute the figures
 * before the inputs are filled from them. The retry buttons close the circle by asking the view
 * for a fresh load.
 */
#include "pages/dashboard/dashboard_page.h"

#include <string>
#include <utility>

#include "main/listeners.h"
#include "main/view_inputs.h"
#include "money/format_dates.h"
#include "page_kit/currency_menu.h"
#include "page_kit/exchange_rate_note.h"
#include "page_kit/load_cancel.h"
#include "page_kit/navigation.h"
#include "pages/dashboard/dashboard_cards.h"
#include "settings/i18n.h"
#include "theme/theme.h"

namespace norvex {

namespace {

using P = DashboardPage;
namespace ts = theme::text_size;

// Ties an input member to its options and its change handler, and create hands the whole table to
// create_inputs, so a further input needs a row here as well as a field. The rows hold pointers to
// members, not addresses in one page object, which keeps them usable after create returns its
// local page by value. The runway fields carry a translated placeholder; the doomsday fields set
// none.
const InputRow<DashboardPage> INPUTS[] = {
    {&P::runway_spending_input,
     {.placeholder = "0.00", .translated = true, .redraw_on_focus = true},
     &P::on_runway_spending_changed},
    {&P::runway_active_input,
     {.placeholder = "0.00", .translated = true, .redraw_on_focus = true},
     &P::on_runway_active_changed},
    {&P::runway_passive_input,
     {.placeholder = "0.00", .translated = true, .redraw_on_focus = true},
     &P::on_runway_passive_changed},
    {&P::doomsday_spending_input, {.redraw_on_focus = true}, &P::on_doomsday_spending_changed},
    {&P::doomsday_active_input, {.redraw_on_focus = true}, &P::on_doomsday_active_changed},
    {&P::doomsday_passive_input, {.redraw_on_focus = true}, &P::on_doomsday_passive_changed},
    {&P::doomsday_investment_passive_input, {.redraw_on_focus = true}, &P::on_doomsday_investment_passive_changed},
};

// Fixes the first argument of load_account_data so that the call has the plain view-and-context
// shape on_view is given. Both retry buttons below use it, so retrying the exchange rates reloads
// the account data as a whole, not the rates alone.
void reload_account_data(NorvexView& view, NorvexView::Cx& cx) { view.load_account_data(false, cx); }

// In the currency of the figures shown, which may still be the one before.
std::string subtitle(const NorvexView& view, Locale locale) {
    const format::Currency shown = view.dashboard_page->figures_currency(view);
    // The phrase is translated on its own and the sign appended, so a translation has to read well
    // with the currency at its end: in English, "inventory values in €".
    std::string text = i18n::tr(locale, "inventory values in") + " " + std::string(format::currency_sign(shown));
    // The date follows only when a snapshot is loaded and it has an update time; otherwise the
    // subtitle ends after the currency sign.
    if (view.dashboard && view.dashboard_details.inventory_updated_at) {
        text += " " + i18n::tr(locale, "· manual inventory updated") + " " +
                format::format_date(locale, *view.dashboard_details.inventory_updated_at);
    }
    return text;
}

// Built before render looks at the load state, so the title and the currency menu stay on the page
// while it loads, after a failed load and when there is nothing to show.
ui::Div header(const NorvexView& view, Locale locale, ui::WeakEntity<NorvexView> weak) {
    return ui::div()
        .id("dash-header")
        .mb(8)
        .flex_row()
        .flex_wrap()
        .items_center()
        .justify_between()
        .gap(16)
        .child(ui::div()
                   .flex_col()
                   .gap(6)
                   .child(ui::div()
                              .id("page-title-0")
                              .role(ui::Role::Heading)
                              .text_size(ts::dashboard_title)
                              .line_height(35)
                              .font_weight(400)
                              .text_color(theme::ink())
                              .child(ui::text(i18n::tr(locale, "dashboard"))))
                   .child(ui::div()
                              .id("dash-subtitle")
                              .text_size(ts::label)
                              .line_height(20)
                              .text_color(theme::muted())
                              .child(ui::text(subtitle(view, locale)))))
        .child(ui::div()
                   .flex_row()
                   .items_center()
                   .gap(6)
                   .child(ui::div()
                              .text_size(ts::label)
                              .font_weight(500)
                              .text_color(theme::ink())
                              .child(ui::text(i18n::tr(locale, "show in"))))
                   .child(page_kit::display_currency_menu("dash-currency-select", view, std::move(weak))));
}

// The notice is itself the translation key, looked up at drawing time, so it follows a change of
// language. The caller leaves the block out when the notice is empty.
ui::Div keychain_warning(const NorvexView& view, Locale locale) {
    return ui::div()
        .id("dash-keychain-warning")
        .px(16)
        .py(12)
        .rounded(theme::radius::lg)
        .border(1)
        .border_color(theme::warning_border())
        .bg(theme::warning_fill())
        .text_size(ts::label)
        .text_color(theme::ink())
        .child(ui::text(i18n::tr(locale, view.key_storage_notice)));
}

ui::Div loading_card(const NorvexView& view, Locale locale, ui::WeakEntity<NorvexView> weak) {
    return page_kit::with_load_cancel(theme::card()
                                          .id("dash-loading")
                                          .pt(32)
                                          .pb(32)
                                          .text_size(ts::base)
                                          .text_color(theme::muted())
                                          .child(ui::text(i18n::tr(locale, "unlocking your dashboard…"))),
                                      view, std::move(weak));
}

// Shown in place of the cards, so it needs no figures. The stored error is a translation key, like
// the keychain notice, and is put into words here.
ui::Div error_card(const NorvexView& view, Locale locale, ui::WeakEntity<NorvexView> weak) {
    return theme::card()
        .id("dash-load-error")
        .pt(28)
        .pb(28)
        .flex_row()
        .items_center()
        .gap(12)
        .child(ui::div()
                   .text_size(ts::menu)
                   .text_color(theme::error_text())
                   .child(ui::text(i18n::tr(locale, view.account_error))))
        .child(theme::link_button({.id = "retry-dash-load", .label = i18n::tr(locale, "try again")},
                                  on_view(weak, reload_account_data)));
}

// The common frame of the pending-dividend and historical-rate notes: a text with its action below
// it, aligned to the left. The minimum width of 0 lets a long translation wrap inside the page
// instead of widening it.
ui::Div small_note(std::string id) {
    return ui::div()
        .id(std::move(id))
        .w_full()
        .min_w(0)
        .flex_col()
        .items_start()
        .gap(4)
        .text_size(ts::note)
        .line_height(20)
        .text_color(theme::muted());
}

ui::Div pending_dividend_note(std::uint64_t count, Locale locale, ui::WeakEntity<NorvexView> weak) {
    // The number is filled in after the translation lookup, so one key serves every count. It is
    // written as bare digits, without the locale's grouping: 1200 appears as "1200".
    const std::string digits = std::to_string(count);
    return small_note("dash-pending-dividends")
        .child(ui::div().w_full().min_w(0).child(ui::text(i18n::tr_params(
            locale, "Pending dividend payments: {count}. Totals include confirmed net income.", {{"count", digits}}))))
        .child(ui::div()
                   .id("review-annual-tax-link")
                   .flex_row()
                   .items_center()
                   .gap(5)
                   .text_color(theme::ink())
                   .cursor_pointer()
                   .on_click(on_view(weak, page_kit::go_to_page, Page::Tax))
                   .child(ui::div().underline().child(ui::text(i18n::tr(locale, "review annual tax"))))
                   .child(theme::icon("norvex/arrow-right.svg", theme::ink(), 14, 14)));
}

// Income converted at receipt-date rates that are saved, fallen back on,
// not yet published for today, or missing. The year's history that could
// not be loaded leaves the saved rates in use, as the income page says of
// that year too.
bool historical_rates_note_shown(const dashboard::DashboardView& figures,
                                 const dashboard::DashboardSnapshot& snapshot) {
    // With no converted income, no receipt-date rate went into the figures, so the state of the
    // rates does not matter.
    if (!figures.income_converted) return false;
    const income::ValuedIncomeSummary& income = figures.income;
    const bool saved_rates = !snapshot.rate_history;
    // The history is tested before it is read, because it may be absent; that case is already
    // covered by saved_rates.
    const bool fallen_back = snapshot.rate_history && snapshot.rate_history->using_fallback;
    // One cause is enough. With a loaded history, no fallback and no provisional rate, a missing
    // passive total alone still brings up the note.
    return saved_rates || fallen_back || income.provisional_rate || !income.active_total || !income.passive_total;
}

ui::Div historical_rates_note(const dashboard::DashboardView& figures, Locale locale, ui::WeakEntity<NorvexView> weak) {
    const income::ValuedIncomeSummary& income = figures.income;
    // The text for saved or fallen-back rates is the default, and the tests below replace it by
    // urgency. A missing total comes first because it leaves gaps in the figures; a provisional
    // rate is named only when both totals exist.
    std::string_view text = "Using saved historical rates.";
    if (!income.active_total || !income.passive_total) {
        text = "A receipt-date rate is unavailable. Affected income figures are shown as —.";
    } else if (income.provisional_rate) {
        text = "Today's receipts use the previous ECB publication until today's rate is available.";
    }
    return small_note("dash-history-note")
        .child(ui::div().w_full().min_w(0).child(ui::text(i18n::tr(locale, text))))
        .child(theme::link_button({.id = "retry-history-rates",
                                   .label = i18n::tr(locale, income.provisional_rate ? "Refresh rates" : "Retry"),
                                   .font_size = ts::note},
                                  on_view(weak, reload_account_data)));
}

ui::Div footer(const NorvexView& view, Locale locale) {
    return ui::div()
        .id("dash-footer")
        .mt(16)
        .pt(16)
        .border_t(1)
        .border_color(theme::line())
        .flex_row()
        .flex_wrap()
        .items_center()
        .justify_between()
        .gap_x(24)
        .gap_y(12)
        .child(theme::legal_footer("workspace", view.preferences.server_url, locale))
        .child(theme::credit_link("workspace-zbr-credit", i18n::tr(locale, "A Zebrant product")));
}

// Both cards start from a basis of 0, so their widths follow the growth factors and not their
// contents. In a row 1000 wide, the gap takes 16 and the remaining 984 splits 2 to 1.06, about 643
// for net worth and 341 for the level.
ui::Div card_row(const dashboard_cards::CardContext& c) {
    return ui::div()
        .w_full()
        .flex_row()
        .items_start()
        .gap(16)
        .child(ui::div().flex_grow(2).flex_basis(0).min_w(0).child(dashboard_cards::net_worth_card(c)))
        .child(ui::div().flex_grow(1.06f).flex_basis(0).min_w(0).child(dashboard_cards::level_card(c)));
}

// Children 5 to 11 of the page: the notes, the cards and the footer.
ui::Div with_content(ui::Div page, const dashboard_cards::CardContext& c) {
    const NorvexView& view = c.view;
    // The order of the calls from here on is the order on screen. Each step moves the page into
    // child and assigns the result back, so page holds a whole element again before the next
    // condition is tested.
    if (c.figures.converted) {
        page = std::move(page).child(page_kit::exchange_rate_note(
            c.locale, i18n::tr(c.locale, "Current balances and monthly spending"), c.snapshot, "fx-retry-top", c.weak));
    }
    page = std::move(page).child(card_row(c));
    if (view.dashboard_details.pending_dividends > 0) {
        page = std::move(page).child(pending_dividend_note(view.dashboard_details.pending_dividends, c.locale, c.weak));
    }
    if (historical_rates_note_shown(c.figures, c.snapshot)) {
        page = std::move(page).child(historical_rates_note(c.figures, c.locale, c.weak));
    }
    return std::move(page)
        .child(dashboard_cards::runway_card(c))
        .child(dashboard_cards::doomsday_card(c))
        .child(footer(view, c.locale));
}

}  // namespace

// Setting the draft's currency here matters before the first figures: until a base exists, both
// the draft and the view's display currency stand in for the currencies a base would give.
DashboardPage DashboardPage::create(NorvexView& view, NorvexView::Cx& cx) {
    DashboardPage page;
    create_inputs(page, page.inputs, INPUTS, view, cx);
    page.doomsday_draft.currency = view.display_currency;
    return page;
}

// Adds the header, then the notice if any, then at most one of the loading card, the error card or
// the full content. Loading is tested before the error, so a retry shows the loading card even if
// the earlier error text is still set.
ui::Element DashboardPage::render(NorvexView& view, ui::Window& window, NorvexView::Cx& cx) {
    const Locale locale = view.preferences.locale;
    const ui::WeakEntity<NorvexView> weak = cx.weak_entity();
    ui::Div page = ui::div()
                       .id("dashboard-page")
                       .w_full()
                       .pt(32)
                       .px(40)
                       .pb(36)
                       .flex_col()
                       .gap(16)
                       .child(header(view, locale, weak));
    if (!view.key_storage_notice.empty()) page = std::move(page).child(keychain_warning(view, locale));
    // The first figures of a load are computed on a worker for a moment.
    if (!dashboard_view && (view.account_loading || pending_base_key)) {
        // Reached only without figures. A reload that starts while figures are on screen skips
        // this and the error card, and the old figures stay visible.
        return std::move(page).child(loading_card(view, locale, weak));
    }
    if (!dashboard_view && !view.account_error.empty()) return std::move(page).child(error_card(view, locale, weak));
    // With neither figures, a load nor an error, the page ends after its header and notice. This
    // test also guards the two dereferences in the context below.
    if (!dashboard_view || !view.dashboard) return page;
    const dashboard_cards::CardContext context{
        view,
        *this,
        *dashboard_view,
        *view.dashboard,
        locale,
        figures_currency(view),
        dashboard_base ? dashboard_base->scenario_currency : doomsday_draft.currency,
        window,
        cx.app(),
        weak};
    return with_content(std::move(page), context);
}

// The order matters: the figures depend on the scenario, so the saved one is taken first, and the
// inputs are written last. An input being typed in keeps its text, since focused_too is left
// false.
void DashboardPage::account_data_loaded(NorvexView& view, jobs::AccountData& data, NorvexView::Cx& cx) {
    take_saved_scenario(view, data.doomsday_scenario);
    recompute_dashboard_view(view, cx);
    sync_scenario_inputs(view, cx);
}

// The locale is part of BaseKey, so the kept base no longer matches and a new one has to be
// computed; amounts in the inputs are rewritten too, except in the focused one.
void DashboardPage::locale_changed(NorvexView& view, NorvexView::Cx& cx) {
    recompute_dashboard_view(view, cx);
    sync_scenario_inputs(view, cx);
}

}  // namespace norvex
