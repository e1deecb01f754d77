#pragma once
// The dashboard page: where the user stands today. Its state holds the
// runway and doomsday cards' inputs, the figures computed from the view's
// dashboard snapshot, the display currency and the two what-if scenarios,
// and the doomsday scenario with its automatic save: 0.75 s after the last
// valid edit, never two saves at once, and a "scenario saved" mark for 3 s,
// both timers guarded by the scenario's generation counter.

#include <cstdint>
#include <optional>
#include <string>

#include "api/jobs/account_data.h"
#include "main/input_set.h"
#include "main/norvex_view.h"
#include "planning/dashboard.h"
#include "planning/doomsday.h"
#include "planning/income_runway.h"
#include "ui.h"

namespace norvex {

// The runway card's what-if amounts; absent means the loaded figure.
using RunwayScenario = income::RunwayScenario;
// The doomsday scenario being edited, and its saved copy.
using DoomsdayDraft = doomsday::DoomsdayScenario;

struct DashboardPage {
    using Input = NorvexView::Input;
    Input runway_spending_input;
    Input runway_active_input;
    Input runway_passive_input;
    Input doomsday_spending_input;
    Input doomsday_active_input;
    Input doomsday_passive_input;
    Input doomsday_investment_passive_input;
    InputSet inputs;

    // Computed from the view's dashboard snapshot, the display currency and
    // the two scenarios whenever one of them changes; absent before the
    // first load.
    std::optional<dashboard::DashboardView> dashboard_view;
    // What the figures' dear part (dashboard::DashboardBase) is computed
    // for: the data, the language and the two currencies.
    struct BaseKey {
        std::uint64_t data = 0;
        Locale locale = Locale::En;
        format::Currency display = format::Currency::EUR;
        format::Currency scenario = format::Currency::EUR;
        bool operator==(const BaseKey&) const = default;
    };
    // The base the figures were last finished from, and the one being
    // computed on a worker, if any.
    std::optional<dashboard::DashboardBase> dashboard_base;
    std::optional<BaseKey> dashboard_base_key;
    std::optional<BaseKey> pending_base_key;
    // The user changed the figures (a currency) while the base for them is
    // computed: its result is written into the focused input too.
    bool refill_focused = false;
    // How many times the figures were computed: a frame only shows them.
    std::uint64_t figures_computed = 0;
    // The display currency of the figures shown: the one chosen, or the one
    // before it until the figures in the new one are ready.
    format::Currency figures_currency(const NorvexView& view) const {
        return dashboard_base ? dashboard_base->display : view.display_currency;
    }
    RunwayScenario runway_scenario;
    DoomsdayDraft doomsday_draft;
    std::optional<DoomsdayDraft> saved_doomsday;
    std::uint64_t doomsday_revision = 0;
    bool doomsday_edited = false;
    bool doomsday_saving = false;
    bool doomsday_saved_mark = false;
    // Raised by every edit that leaves the draft valid and unsaved; a timer
    // acts only while it still holds the value it was started with.
    std::uint64_t doomsday_generation = 0;
    std::string doomsday_save_error;
    // The doomsday card's message line: a saved scenario that could not be
    // read, or a failed change of its currency.
    std::string doomsday_currency_error;
    bool doomsday_assumptions_open = false;

    // The draft's currency is the display currency.
    static DashboardPage create(NorvexView& view, NorvexView::Cx& cx);
    ui::Element render(NorvexView& view, ui::Window& window, NorvexView::Cx& cx);
    // Takes the saved scenario, computes the figures and writes the inputs.
    void account_data_loaded(NorvexView& view, jobs::AccountData& data, NorvexView::Cx& cx);
    // The figures and the inputs' texts in the new language.
    void locale_changed(NorvexView& view, NorvexView::Cx& cx);
    // The loaded data were changed in place: the figures and inputs follow.
    void loaded_data_edited(NorvexView& view, NorvexView::Cx& cx) {
        recompute_dashboard_view(view, cx);
        sync_scenario_inputs(view, cx);
    }
    // Drops the runway overrides; an untouched default scenario follows the
    // new currency; the figures and inputs follow.
    void display_currency_changed(NorvexView& view, NorvexView::Cx& cx);

    // The edited scenario differs from the saved one (never before an edit).
    bool doomsday_draft_changed() const;
    // With dashboard data loaded, computes the figures again: at once when
    // only the scenarios' amounts changed (from the kept base), else the
    // base goes to a worker, and the figures shown meanwhile stay (before
    // the first, the page shows its loading card).
    void recompute_dashboard_view(NorvexView& view, NorvexView::Cx& cx);
    // The base a worker computed: taken only while it is still the one the
    // page asked for last, and for the data and choices as they are now.
    void on_dashboard_base_computed(NorvexView& view, BaseKey key, ui::JobOutcome<dashboard::DashboardBase> outcome,
                                    NorvexView::Cx& cx);
    // Writes the runway and doomsday amounts into their inputs, except into
    // the one the user is typing in, unless `focused_too`: after the user
    // reset the figures or changed their currency, the focused input shows
    // what the figures now hold, not what no longer counts.
    void sync_scenario_inputs(NorvexView& view, NorvexView::Cx& cx, bool focused_too = false);
    // sync_scenario_inputs with the focused input too, now or, while the
    // figures are computed anew, when they arrive.
    void refill_scenario_inputs(NorvexView& view, NorvexView::Cx& cx);
    // The loaded scenario replaces the saved copy, and the draft, as far as
    // a newer save or unsaved edits allow.
    void take_saved_scenario(const NorvexView& view, const jobs::SavedDoomsdayScenario& loaded);

    // ---- actions of the cards --------------------------------------------
    void reset_runway_scenario(NorvexView& view, NorvexView::Cx& cx);
    // After any edit of the draft: recomputes, and starts the 0.75 s wait
    // when the draft is valid and unsaved.
    void on_doomsday_changed(NorvexView& view, NorvexView::Cx& cx);
    // Saves the draft unless a save runs, nothing changed, the session or
    // key is missing or the draft is invalid.
    void save_doomsday_scenario(NorvexView& view, NorvexView::Cx& cx);
    // "save scenario": counts as an edit, so a default scenario never saved
    // is saved as it stands.
    void save_doomsday_now(NorvexView& view, NorvexView::Cx& cx);
    void convert_doomsday_currency(NorvexView& view, format::Currency currency, NorvexView::Cx& cx);
    // `amount` is a plain decimal text ("1234.56", "-0.05").
    void use_current_spending(NorvexView& view, std::string amount, NorvexView::Cx& cx);
    void use_all_passive_income(NorvexView& view, NorvexView::Cx& cx);
    void toggle_doomsday_assumptions(NorvexView& view, NorvexView::Cx& cx);

    // ---- the save's tasks come back here -----------------------------------
    void on_doomsday_autosave_timer(NorvexView& view, std::uint64_t generation, NorvexView::Cx& cx);
    void on_save_doomsday_scenario_done(NorvexView& view, TaskOutcome<std::uint64_t> outcome, DoomsdayDraft sent,
                                        std::uint64_t generation, NorvexView::Cx& cx);
    void on_doomsday_saved_timer(NorvexView& view, std::uint64_t generation, NorvexView::Cx& cx);

    // Input handlers: the typed amount, in the stored form, becomes the
    // override or the draft's figure.
    void on_runway_spending_changed(NorvexView& view, NorvexView::Cx& cx);
    void on_runway_active_changed(NorvexView& view, NorvexView::Cx& cx);
    void on_runway_passive_changed(NorvexView& view, NorvexView::Cx& cx);
    void on_doomsday_spending_changed(NorvexView& view, NorvexView::Cx& cx);
    void on_doomsday_active_changed(NorvexView& view, NorvexView::Cx& cx);
    void on_doomsday_passive_changed(NorvexView& view, NorvexView::Cx& cx);
    void on_doomsday_investment_passive_changed(NorvexView& view, NorvexView::Cx& cx);
};

// A row of the scenario-currency menu: closes it, then converts the draft.
void select_doomsday_currency(NorvexView& view, format::Currency currency, NorvexView::Cx& cx);

}  // namespace norvex
