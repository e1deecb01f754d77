// The dashboard's two what-if scenarios as the root view keeps them: whether
// the doomsday draft has unsaved edits, the figures computed from the loaded
// data, and the cards' inputs written from the state.

#include "main/input_updates.h"
#include "main/norvex_view.h"
#include "money/format.h"
#include "settings/i18n.h"

namespace norvex {

namespace {

// The runway's placeholder for an income the account does not have.
constexpr std::string_view NO_AMOUNT = "—";

// Text that does not parse as an amount counts as not zero, so it keeps the ordinary placeholder.
bool is_zero_amount(std::string_view text) {
    const std::optional<int128::i128> cents = format::cents(text);
    return cents && *cents == 0;
}

}  // namespace

// Needs both an edit and a difference: typing a value and then restoring the saved one counts as
// unchanged. With nothing saved, any edit counts as a change.
bool NorvexView::doomsday_draft_changed() const {
    if (!doomsday_edited) return false;
    return !saved_doomsday || *saved_doomsday != doomsday_draft;
}

// Without loaded data the previous view is left as it is. Call this before `sync_scenario_inputs`,
// which writes the runway inputs from the view computed here.
void NorvexView::recompute_dashboard_view() {
    if (!dashboard) return;
    dashboard_view = dashboard->compute_view(preferences.locale, display_currency, runway_scenario, doomsday_draft);
}

void NorvexView::sync_scenario_inputs(Cx& cx) {
    ui::App& app = cx.app();
    // When no window shows this view the pointer is null, no input counts as focused, and all of
    // them are written.
    const ui::Window* window = app.window_showing(cx.entity_id());
    const auto focused = [window](const Input& input) {
        return window != nullptr && window->is_focused(input.read().focus_handle());
    };
    const Locale locale = preferences.locale;
    const auto write = [&](const Input& input, std::string_view stored) {
        // The focused input is skipped so that its text is not replaced while the user types.
        if (!focused(input)) input_entity_update::set_decimal(input, stored, locale, app);
    };
    namespace update = input_entity_update;

    // Stays set through all the writes below, so that they are not taken for user edits. An early
    // return added before the reset would leave input events suppressed.
    suppress_input_events = true;
    const std::string amount_placeholder = i18n::tr(locale, "0.00");
    // With no view there are no runway figures, so only placeholders are set and the runway texts
    // stay.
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
    // The doomsday inputs come from the draft, not from the computed view, so they are written in
    // both cases.
    write(doomsday_spending_input, doomsday_draft.spending);
    write(doomsday_active_input, doomsday_draft.active);
    write(doomsday_passive_input, doomsday_draft.passive);
    write(doomsday_investment_passive_input, doomsday_draft.investment_passive);
    suppress_input_events = false;
}

}  // namespace norvex
