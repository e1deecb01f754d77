#pragma once
// The trade dialog's text inputs, for its actions: made and subscribed when
// the dialog opens, and switched off while a save runs.

#include <string>

#include "dialogs/trade_dialog.h"
#include "main/norvex_view.h"
#include "ui.h"

namespace norvex {

// The eleven inputs with their placeholders and first texts (the edited
// trade's, else today's date, commission 0 and both rates 1).
void create_trade_inputs(NorvexView& view, TradeForm& form, const std::string& today, NorvexView::Cx& cx);
void set_trade_inputs_disabled(TradeForm& form, bool disabled, ui::App& app);

}  // namespace norvex
