#include "pages/tax/tax_page.h"

#include "settings/i18n.h"
#include "theme/theme.h"

namespace norvex {

TaxPage TaxPage::create(NorvexView&, NorvexView::Cx&) { return {}; }

ui::Element TaxPage::render(NorvexView& view, ui::Window&, NorvexView::Cx&) {
    return theme::page_placeholder("page-title-4", i18n::tr(view.preferences.locale, "tax"));
}

}  // namespace norvex
