#pragma once
// The asset-or-debt dialog: its record (the dialog is open exactly while the
// inventory page holds it) and its render. It shows its title until its
// content is written.

#include "main/norvex_view.h"
#include "ui.h"

namespace norvex {

struct InventoryItemForm {};

ui::Element render_inventory_dialog(NorvexView& view, const InventoryItemForm& form, NorvexView::Cx& cx);

}  // namespace norvex
