#pragma once
// The income entry dialog: its record (the dialog is open exactly while the
// income page holds it) and its render. It shows its title until its
// content is written.

#include "main/norvex_view.h"
#include "ui.h"

namespace norvex {

struct IncomeEntryForm {};

ui::Element render_income_dialog(NorvexView& view, const IncomeEntryForm& form, NorvexView::Cx& cx);

}  // namespace norvex
