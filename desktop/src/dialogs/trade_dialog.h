#pragma once
// The trade dialog, which several pages open: its record (the dialog is open exactly
// while the view's portfolio dialogs hold it) and its render. It shows its
// title until its content is written.

#include "main/norvex_view.h"
#include "ui.h"

namespace norvex {

struct TradeForm {};

ui::Element render_trade_dialog(NorvexView& view, const TradeForm& form, NorvexView::Cx& cx);

}  // namespace norvex
