// The dashboard's two what-if scenarios as the page keeps them: whether the
// doomsday draft has unsaved edits, the figures computed from the loaded
// data, the cards' inputs written from the state and read back, the saved
// scenario each load brings, and the cards' actions on them.

#include <utility>

#include "main/input_updates.h"
#include "main/view_tasks.h"
#include "money/format.h"
#include "pages/dashboard/dashboard_page.h"
#include "runtime_job.h"
#include "settings/i18n.h"

namespace norvex {

namespace {

// The runway's placeholder for an income the account does not have.
constexpr std::string_view NO_AMOUNT = "—";

// Text that doesn't parse counts as not zero, so sync_scenario_inputs gives such an income the
// ordinary amount placeholder. The dash needs a figure that was read and came to exactly 0 cents.
bool is_zero_amount(std::string_view text) {
    const std::optional<int128::i128> cents = format::cents(text);
    return cents && *cents == 0;
}

// The input's whole text in the stored decimal form.
std::string stored_amount(const NorvexView::Input& input, Locale locale) {
    // Handlers store this form instead of the typed text, so the draft and the runway scenario
    // stay independent of the locale's number format. set_decimal takes the same form, with the
    // locale, when an input is filled again.
    return format::canonical_decimal(std::string(input.read().text()), locale);
}

// Everything a cached base depends on: the data's version, the locale and both currencies. Typed
// amounts are left out on purpose, so a keystroke reuses the base and goes through finish_view
// alone. A new argument to compute_base has to be added to this key as well, or a stale base would
// be taken for a current one.
DashboardPage::BaseKey base_key_now(const NorvexView& view, const DoomsdayDraft& draft) {
    return {view.dashboard.version(), view.preferences.locale, view.display_currency, draft.currency};
}

// Both parameters are taken by value, so the coroutine owns a share of the snapshot and the data
// outlives the calculation even if the view loads a newer one meanwhile.
asio::awaitable<dashboard::DashboardBase> dashboard_base_job(std::shared_ptr<const dashboard::DashboardSnapshot> data,
                                                             DashboardPage::BaseKey key) {
    co_return data->compute_base(key.locale, key.display, key.scenario);
}

// The key goes back with the outcome, because on_dashboard_base_computed needs it to tell which
// request this result answers.
ui::Task dashboard_base_task(WeakView view, ui::App* app, std::shared_ptr<const dashboard::DashboardSnapshot> data,
                             DashboardPage::BaseKey key) {
    ui::JobOutcome<dashboard::DashboardBase> outcome =
        co_await ui::await_runtime(dashboard_base_job(std::move(data), key));
    view.update(*app, [&](NorvexView& v, NorvexView::Cx& cx) {
        v.dashboard_page->on_dashboard_base_computed(v, key, std::move(outcome), cx);
    });
}

}  // namespace

// An untouched draft is unchanged even with no saved copy, so a default scenario isn't autosaved.
// Once edited, it is compared with the saved copy: changing 500 to 600 and back to 500 leaves
// nothing to save. With no saved copy, an edited draft counts as changed.
bool DashboardPage::doomsday_draft_changed() const {
    if (!doomsday_edited) return false;
    return !saved_doomsday || *saved_doomsday != doomsday_draft;
}

// Works in two stages: a base for the current key, computed on the runtime, then finish_view here
// with the typed amounts. With a matching base the new figures are ready on return. Otherwise the
// previous dashboard_view stays until the job ends, so callers can't assume fresh figures;
// refill_scenario_inputs checks pending_base_key for this reason.
void DashboardPage::recompute_dashboard_view(NorvexView& view, NorvexView::Cx& cx) {
    if (!view.dashboard) return;
    const BaseKey key = base_key_now(view, doomsday_draft);
    if (dashboard_base && dashboard_base_key == key) {
        ++figures_computed;
        dashboard_view = view.dashboard->finish_view(*dashboard_base, runway_scenario, doomsday_draft);
        return;
    }
    // The same base is already being computed. Amounts typed in the meantime aren't lost, since
    // finish_view reads the scenarios when the result arrives.
    if (pending_base_key == key) return;
    pending_base_key = key;
    view.track_task(cx.spawn(dashboard_base_task(cx.weak_entity(), &cx.app(), view.dashboard.share(), key)));
}

void DashboardPage::on_dashboard_base_computed(NorvexView& view, BaseKey key,
                                               ui::JobOutcome<dashboard::DashboardBase> outcome, NorvexView::Cx& cx) {
    // A later request is on its way, and only its result counts.
    if (pending_base_key != key) return;
    // Cleared before any further recompute. Left set, it would make the next request for the same
    // key return early, and a failed calculation could not be tried again.
    pending_base_key.reset();
    // A failure keeps the last base and figures, and drops the postponed refill of the focused
    // input.
    if (!outcome.succeeded()) {
        refill_focused = false;
        return;
    }
    if (!view.dashboard || base_key_now(view, doomsday_draft) != key) {
        // The data or a choice changed with no one asking again.
        recompute_dashboard_view(view, cx);
        return;
    }
    // Base and key are stored first, so the recompute below finds them and builds dashboard_view
    // at once. The inputs are then written from those new figures, with the focused one included
    // if a refill was waiting for this result.
    dashboard_base = std::move(outcome).value();
    dashboard_base_key = key;
    recompute_dashboard_view(view, cx);
    sync_scenario_inputs(view, cx, std::exchange(refill_focused, false));
    cx.notify();
}

// Writes the state into the inputs. Unless focused_too is set, the focused input is skipped, so
// text being typed isn't replaced under the cursor. With no window showing the view, no input
// counts as focused and all are written.
void DashboardPage::sync_scenario_inputs(NorvexView& view, NorvexView::Cx& cx, bool focused_too) {
    ui::App& app = cx.app();
    const ui::Window* window = app.window_showing(cx.entity_id());
    const auto focused = [window](const Input& input) {
        return window != nullptr && window->is_focused(input.read().focus_handle());
    };
    const Locale locale = view.preferences.locale;
    const auto write = [&](const Input& input, std::string_view stored) {
        if (focused_too || !focused(input)) input_entity_update::set_decimal(input, stored, locale, app);
    };
    namespace update = input_entity_update;

    // Held over all the writes below, so filling an input isn't handled as typing, which would
    // reach on_doomsday_changed and mark the draft edited. A return added before the flag is
    // lowered would leave input events suppressed.
    view.suppress_input_events = true;
    const std::string amount_placeholder = i18n::tr(locale, "0.00");
    // Runway texts come from the computed figures, so until there are some these inputs get just a
    // placeholder. The doomsday inputs further down are filled from the draft and need no figures.
    if (!dashboard_view) {
        for (const Input* input : {&runway_spending_input, &runway_active_input, &runway_passive_input}) {
            update::set_placeholder(*input, amount_placeholder, app);
        }
    } else {
        const income::RunwayView& runway = dashboard_view->runway;
        const auto income_placeholder = [&](std::string_view figure) {
            return is_zero_amount(figure) ? std::string(NO_AMOUNT) : amount_placeholder;
        };
        update::set_placeholder(runway_spending_input, amount_placeholder, app);
        update::set_placeholder(runway_active_input, income_placeholder(runway.active_text), app);
        update::set_placeholder(runway_passive_input, income_placeholder(runway.passive_text), app);
        write(runway_spending_input, runway.spending_text);
        write(runway_active_input, runway.active_text);
        write(runway_passive_input, runway.passive_text);
    }
    write(doomsday_spending_input, doomsday_draft.spending);
    write(doomsday_active_input, doomsday_draft.active);
    write(doomsday_passive_input, doomsday_draft.passive);
    write(doomsday_investment_passive_input, doomsday_draft.investment_passive);
    view.suppress_input_events = false;
}

// For changes that must show even in the focused input. While a base is pending the runway figures
// are still the old ones, so the other inputs are written now and the focused one is left to
// on_dashboard_base_computed through refill_focused.
void DashboardPage::refill_scenario_inputs(NorvexView& view, NorvexView::Cx& cx) {
    if (pending_base_key) {
        refill_focused = true;
        sync_scenario_inputs(view, cx);
        return;
    }
    sync_scenario_inputs(view, cx, true);
}

// The loaded scenario replaces the saved copy unless a save finished after
// the load was asked for (a newer revision is held) or one is in flight;
// the draft follows unless the user has unsaved edits. The first load
// after unlocking always takes it: there are no figures yet.
void DashboardPage::take_saved_scenario(const NorvexView& view, const jobs::SavedDoomsdayScenario& loaded) {
    // An unreadable scenario leaves the draft, the saved copy and the revision as they were.
    if (!loaded.scenario) {
        doomsday_currency_error = loaded.scenario.error();
        return;
    }
    doomsday_currency_error.clear();
    // If a save raised the held revision to 5 while a load carrying 4 was under way, 4 < 5 and the
    // load is dropped. An equal revision is accepted.
    if (loaded.revision < doomsday_revision || doomsday_saving) return;
    // Must be worked out before saved_doomsday is replaced, because doomsday_draft_changed
    // compares the draft with it.
    const bool unsaved_edits = dashboard_view.has_value() && doomsday_draft_changed();
    doomsday_revision = loaded.revision;
    saved_doomsday = *loaded.scenario;
    if (unsaved_edits) return;
    // With nothing saved, the default is built from view.dashboard, so the data must be in place
    // before this is called.
    doomsday_draft =
        saved_doomsday ? *saved_doomsday : view.dashboard->default_doomsday_scenario(view.display_currency);
    doomsday_edited = false;
}

// The runway scenario is separate from the doomsday draft, so its three handlers recompute without
// starting an autosave.
void DashboardPage::on_runway_spending_changed(NorvexView& view, NorvexView::Cx& cx) {
    runway_scenario.spending = stored_amount(runway_spending_input, view.preferences.locale);
    recompute_dashboard_view(view, cx);
}

void DashboardPage::on_runway_active_changed(NorvexView& view, NorvexView::Cx& cx) {
    runway_scenario.active = stored_amount(runway_active_input, view.preferences.locale);
    recompute_dashboard_view(view, cx);
}

void DashboardPage::on_runway_passive_changed(NorvexView& view, NorvexView::Cx& cx) {
    runway_scenario.passive = stored_amount(runway_passive_input, view.preferences.locale);
    recompute_dashboard_view(view, cx);
}

// The draft is updated first, because on_doomsday_changed compares and validates it to decide
// whether to start the autosave timer. The other doomsday handlers keep the same order.
void DashboardPage::on_doomsday_spending_changed(NorvexView& view, NorvexView::Cx& cx) {
    doomsday_draft.spending = stored_amount(doomsday_spending_input, view.preferences.locale);
    on_doomsday_changed(view, cx);
}

void DashboardPage::on_doomsday_active_changed(NorvexView& view, NorvexView::Cx& cx) {
    doomsday_draft.active = stored_amount(doomsday_active_input, view.preferences.locale);
    on_doomsday_changed(view, cx);
}

void DashboardPage::on_doomsday_passive_changed(NorvexView& view, NorvexView::Cx& cx) {
    doomsday_draft.passive = stored_amount(doomsday_passive_input, view.preferences.locale);
    on_doomsday_changed(view, cx);
}

void DashboardPage::on_doomsday_investment_passive_changed(NorvexView& view, NorvexView::Cx& cx) {
    doomsday_draft.investment_passive = stored_amount(doomsday_investment_passive_input, view.preferences.locale);
    on_doomsday_changed(view, cx);
}

// The recompute comes before the refill, which writes the inputs from the new figures or sees that
// a base is pending.
void DashboardPage::reset_runway_scenario(NorvexView& view, NorvexView::Cx& cx) {
    runway_scenario = {};
    recompute_dashboard_view(view, cx);
    refill_scenario_inputs(view, cx);
    cx.notify();
}

// The what-if amounts were typed in the old currency; a default scenario
// nobody touched is filled again in the new one.
void DashboardPage::display_currency_changed(NorvexView& view, NorvexView::Cx& cx) {
    runway_scenario = {};
    if (!saved_doomsday && !doomsday_edited && view.dashboard) {
        doomsday_draft = view.dashboard->default_doomsday_scenario(view.display_currency);
    }
    recompute_dashboard_view(view, cx);
    refill_scenario_inputs(view, cx);
    cx.notify();
}

// Converts the draft's amounts to the chosen currency. On failure the draft keeps its old currency
// and amounts, and the card shows the message.
void DashboardPage::convert_doomsday_currency(NorvexView& view, format::Currency currency, NorvexView::Cx& cx) {
    doomsday_currency_error.clear();
    if (!view.dashboard) {
        cx.notify();
        return;
    }
    Result<DoomsdayDraft, std::string> converted = view.dashboard->convert_doomsday_draft(doomsday_draft, currency);
    if (!converted) {
        doomsday_currency_error = converted.error();
        cx.notify();
        return;
    }
    doomsday_draft = std::move(*converted);
    // The draft's currency is part of the base key, so this usually starts a job. The refill has
    // to come after it to see pending_base_key. The conversion then counts as an edit and is
    // autosaved like one.
    recompute_dashboard_view(view, cx);
    refill_scenario_inputs(view, cx);
    on_doomsday_changed(view, cx);
}

// The amount arrives in stored decimal form and is written even if the input has focus. Input
// events are suppressed during the write, so on_doomsday_changed is called directly, once.
void DashboardPage::use_current_spending(NorvexView& view, std::string amount, NorvexView::Cx& cx) {
    doomsday_draft.spending = std::move(amount);
    view.suppress_input_events = true;
    input_entity_update::set_decimal(doomsday_spending_input, doomsday_draft.spending, view.preferences.locale,
                                     cx.app());
    view.suppress_input_events = false;
    on_doomsday_changed(view, cx);
}

// Copies the text as it stands, without parsing it. The card disables the link while the passive
// income has no readable amount.
void DashboardPage::use_all_passive_income(NorvexView& view, NorvexView::Cx& cx) {
    doomsday_draft.investment_passive = doomsday_draft.passive;
    view.suppress_input_events = true;
    input_entity_update::set_decimal(doomsday_investment_passive_input, doomsday_draft.investment_passive,
                                     view.preferences.locale, cx.app());
    view.suppress_input_events = false;
    on_doomsday_changed(view, cx);
}

void DashboardPage::toggle_doomsday_assumptions(NorvexView&, NorvexView::Cx& cx) {
    doomsday_assumptions_open = !doomsday_assumptions_open;
    cx.notify();
}

// A free function, because the card's currency menu takes it as its callback. It closes the popup
// first, so the menu goes away even when the conversion fails.
void select_doomsday_currency(NorvexView& view, format::Currency currency, NorvexView::Cx& cx) {
    view.open_popup.reset();
    view.dashboard_page->convert_doomsday_currency(view, currency, cx);
}

}  // namespace norvex
