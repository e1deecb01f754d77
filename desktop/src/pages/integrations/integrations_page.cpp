/*
 * Builds the integrations page with its one text input, renders a titled placeholder, and clears
 * the form's error when the name changes.
 */
#include "pages/integrations/integrations_page.h"

#include "main/view_inputs.h"
#include "settings/i18n.h"
#include "theme/theme.h"

namespace norvex {

namespace {

// Ties the input to its placeholder, a key to translate, and to its change handler; create_inputs
// reads these rows.
const InputRow<IntegrationsPage> INPUTS[] = {
    {&IntegrationsPage::integration_name_input,
     {.placeholder = "My price assistant", .translated = true},
     &IntegrationsPage::on_name_changed},
};

}  // namespace

IntegrationsPage IntegrationsPage::create(NorvexView& view, NorvexView::Cx& cx) {
    IntegrationsPage page;
    create_inputs(page, page.inputs, INPUTS, view, cx);
    return page;
}

ui::Element IntegrationsPage::render(NorvexView& view, ui::Window&, NorvexView::Cx&) {
    return theme::page_placeholder("page-title-10", i18n::tr(view.preferences.locale, "integrations"));
}

// An error from an earlier attempt no longer fits an edited name.
void IntegrationsPage::on_name_changed(NorvexView&, NorvexView::Cx&) { integrations.error.clear(); }

}  // namespace norvex
