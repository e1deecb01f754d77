#pragma once
// The holding dialog, which several pages open: its record (the dialog is open exactly
// while the view's portfolio dialogs hold it) and its render. It shows its
// title until its content is written.

#include "main/norvex_view.h"
#include "ui.h"

namespace norvex {

struct HoldingForm {};

ui::Element render_holding_dialog(NorvexView& view, const HoldingForm& form, NorvexView::Cx& cx);

}  // namespace norvex
