#include "dialogs/price_dialog.h"

#include "settings/i18n.h"
#include "theme/theme.h"

namespace norvex {

ui::Element render_price_dialog(NorvexView& view, const PriceForm&, NorvexView::Cx& cx) {
    return theme::dialog_placeholder("price-modal", i18n::tr(view.preferences.locale, "update price"), cx.app());
}

ui::Element render_price_history_dialog(NorvexView& view, NorvexView::Cx& cx) {
    return theme::dialog_placeholder("price-history-modal", i18n::tr(view.preferences.locale, "price history"),
                                     cx.app());
}

}  // namespace norvex
