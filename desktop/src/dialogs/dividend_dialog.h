#pragma once
// The dividend dialog, which several pages open: its record (the dialog is open exactly
// while the view's portfolio dialogs hold it) and its render. It shows its
// title until its content is written.

#include "main/norvex_view.h"
#include "ui.h"

namespace norvex {

struct DividendForm {};

ui::Element render_dividend_dialog(NorvexView& view, const DividendForm& form, NorvexView::Cx& cx);

}  // namespace norvex
