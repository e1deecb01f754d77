/*
 * Renders the page as a placeholder titled in the view's locale, without reading the form's
 * periods, rules or messages.
 */
#include "pages/tax_settings/tax_settings_page.h"

#include "settings/i18n.h"
#include "theme/theme.h"

namespace norvex {

TaxSettingsPage TaxSettingsPage::create(NorvexView&, NorvexView::Cx&) { return {}; }

ui::Element TaxSettingsPage::render(NorvexView& view, ui::Window&, NorvexView::Cx&) {
    return theme::page_placeholder("page-title-8", i18n::tr(view.preferences.locale, "tax settings"));
}

}  // namespace norvex
