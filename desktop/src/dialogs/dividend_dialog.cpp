#include "dialogs/dividend_dialog.h"

#include "settings/i18n.h"
#include "theme/theme.h"

namespace norvex {

ui::Element render_dividend_dialog(NorvexView& view, const DividendForm&, NorvexView::Cx& cx) {
    return theme::dialog_placeholder("dividend-modal", i18n::tr(view.preferences.locale, "dividend"), cx.app());
}

}  // namespace norvex
