#include "pages/income/income_dialog.h"

#include "settings/i18n.h"
#include "theme/theme.h"

namespace norvex {

ui::Element render_income_dialog(NorvexView& view, const IncomeEntryForm&, NorvexView::Cx& cx) {
    return theme::dialog_placeholder("income-modal", i18n::tr(view.preferences.locale, "income"), cx.app());
}

}  // namespace norvex
