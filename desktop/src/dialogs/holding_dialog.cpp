#include "dialogs/holding_dialog.h"

#include "settings/i18n.h"
#include "theme/theme.h"

namespace norvex {

ui::Element render_holding_dialog(NorvexView& view, const HoldingForm&, NorvexView::Cx& cx) {
    return theme::dialog_placeholder("holding-modal", i18n::tr(view.preferences.locale, "holding"), cx.app());
}

}  // namespace norvex
