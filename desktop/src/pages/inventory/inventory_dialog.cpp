#include "pages/inventory/inventory_dialog.h"

#include "settings/i18n.h"
#include "theme/theme.h"

namespace norvex {

ui::Element render_inventory_dialog(NorvexView& view, const InventoryItemForm&, NorvexView::Cx& cx) {
    return theme::dialog_placeholder("inventory-modal", i18n::tr(view.preferences.locale, "asset or debt"), cx.app());
}

}  // namespace norvex
