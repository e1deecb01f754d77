#pragma once
// The price dialog and the price history dialog, which several pages open:
// their records (the price dialog is open exactly while the view's portfolio
// dialogs hold its form, the history while it names an instrument) and
// their renders. Each shows its title until its content is written.

#include <string>

#include "main/norvex_view.h"
#include "ui.h"

namespace norvex {

struct PriceForm {};

// The price history dialog is open while it names an instrument.
struct PriceHistoryPager {
    std::string instrument_id;
};

ui::Element render_price_dialog(NorvexView& view, const PriceForm& form, NorvexView::Cx& cx);
ui::Element render_price_history_dialog(NorvexView& view, NorvexView::Cx& cx);

}  // namespace norvex
