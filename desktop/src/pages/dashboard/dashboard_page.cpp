#include "pages/dashboard/dashboard_page.h"

#include "main/view_inputs.h"
#include "settings/i18n.h"
#include "theme/theme.h"

namespace norvex {

namespace {

using P = DashboardPage;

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

}  // namespace

DashboardPage DashboardPage::create(NorvexView& view, NorvexView::Cx& cx) {
    DashboardPage page;
    create_inputs(page, page.inputs, INPUTS, view, cx);
    page.doomsday_draft.currency = view.display_currency;
    return page;
}

ui::Element DashboardPage::render(NorvexView& view, ui::Window&, NorvexView::Cx&) {
    return theme::page_placeholder("page-title-0", i18n::tr(view.preferences.locale, "dashboard"));
}

void DashboardPage::account_data_loaded(NorvexView& view, jobs::AccountData& data, NorvexView::Cx& cx) {
    take_saved_scenario(view, data.doomsday_scenario);
    recompute_dashboard_view(view);
    sync_scenario_inputs(view, cx);
}

void DashboardPage::locale_changed(NorvexView& view, NorvexView::Cx& cx) {
    recompute_dashboard_view(view);
    sync_scenario_inputs(view, cx);
}

}  // namespace norvex
