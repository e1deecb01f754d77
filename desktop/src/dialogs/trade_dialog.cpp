/*
 * Builds the trade dialog's element, with its title looked up in the view's locale on each render.
 */
#include "dialogs/trade_dialog.h"

#include "settings/i18n.h"
#include "theme/theme.h"

namespace norvex {

ui::Element render_trade_dialog(NorvexView& view, const TradeForm&, NorvexView::Cx& cx) {
    return theme::dialog_placeholder("trade-modal", i18n::tr(view.preferences.locale, "trade"), cx.app());
}

}  // namespace norvex
