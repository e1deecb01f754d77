#include "pages/imports/imports_page.h"

#include "settings/i18n.h"
#include "theme/theme.h"

namespace norvex {

ImportsPage ImportsPage::create(NorvexView&, NorvexView::Cx&) { return {}; }

ui::Element ImportsPage::render(NorvexView& view, ui::Window&, NorvexView::Cx&) {
    return theme::page_placeholder("page-title-11", i18n::tr(view.preferences.locale, "imports"));
}

}  // namespace norvex
