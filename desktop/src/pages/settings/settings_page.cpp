#include "pages/settings/settings_page.h"

#include "settings/i18n.h"
#include "theme/theme.h"

namespace norvex {

SettingsPage SettingsPage::create(NorvexView&, NorvexView::Cx&) { return {}; }

ui::Element SettingsPage::render(NorvexView& view, ui::Window&, NorvexView::Cx&) {
    return theme::page_placeholder("page-title-6", i18n::tr(view.preferences.locale, "settings"));
}

}  // namespace norvex
