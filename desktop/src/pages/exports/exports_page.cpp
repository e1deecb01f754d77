#include "pages/exports/exports_page.h"

#include "settings/i18n.h"
#include "theme/theme.h"

namespace norvex {

ExportsPage ExportsPage::create(NorvexView&, NorvexView::Cx&) { return {}; }

ui::Element ExportsPage::render(NorvexView& view, ui::Window&, NorvexView::Cx&) {
    return theme::page_placeholder("page-title-12", i18n::tr(view.preferences.locale, "exports"));
}

}  // namespace norvex
