#pragma once
// The dashboard page: its state with the runway and doomsday cards' inputs,
// created and reset with the session; the figures computed from the loaded
// data and the two what-if scenarios; the saved doomsday scenario each
// account load brings; and its render. It shows its title until its
// content is written.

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
    RunwayScenario runway_scenario;
    DoomsdayDraft doomsday_draft;
    std::optional<DoomsdayDraft> saved_doomsday;
    std::uint64_t doomsday_revision = 0;
    bool doomsday_edited = false;
    bool doomsday_saving = false;
    bool doomsday_saved_mark = false;
    std::uint64_t doomsday_generation = 0;
    std::string doomsday_save_error;
    // The doomsday card's message line: a saved scenario that could not be
    // read, or a failed change of its currency.
    std::string doomsday_currency_error;

    // The draft's currency is the display currency.
    static DashboardPage create(NorvexView& view, NorvexView::Cx& cx);
    ui::Element render(NorvexView& view, ui::Window& window, NorvexView::Cx& cx);
    // Takes the saved scenario, computes the figures and writes the inputs.
    void account_data_loaded(NorvexView& view, jobs::AccountData& data, NorvexView::Cx& cx);
    // The figures and the inputs' texts in the new language.
    void locale_changed(NorvexView& view, NorvexView::Cx& cx);

    // The edited scenario differs from the saved one (never before an edit).
    bool doomsday_draft_changed() const;
    // With dashboard data loaded, computes the figures again.
    void recompute_dashboard_view(const NorvexView& view);
    // Writes the runway and doomsday amounts into their inputs, except into
    // the one the user is typing in.
    void sync_scenario_inputs(NorvexView& view, NorvexView::Cx& cx);
    // The loaded scenario replaces the saved copy, and the draft, as far as
    // a newer save or unsaved edits allow.
    void take_saved_scenario(const NorvexView& view, const jobs::SavedDoomsdayScenario& loaded);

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

}  // namespace norvex
