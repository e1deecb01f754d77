#pragma once
// The parts of the income page, each built from the page's figures: the
// annual summary card and the list of the year's lines. Only the income
// page's sources include this.

#include "main/norvex_view.h"
#include "pages/income/income_page.h"
#include "planning/income.h"
#include "ui.h"

namespace norvex::income_parts {

// Every list row has a fixed height, so the list can build only the rows
// in view and stand empty space in for the others.
inline constexpr float ROW_HEIGHT = 52;
inline constexpr float TALL_ROW_HEIGHT = 68;  // with a second line under the source or the amount
float row_height(const income::ValuedReportEntry& row, format::Currency display);

// The annual summary: the year menu, the totals, the notes and the coverage.
ui::Div render_income_summary(const NorvexView& view, const IncomePage& page, const IncomeFigures& figures,
                              ui::WeakEntity<NorvexView> weak);

// The year's lines: the filter, the rate note, and the rows kept by the
// filter, of which only those near the visible part of `window` are built.
ui::Div render_income_entries(const NorvexView& view, IncomePage& page, const IncomeFigures& figures,
                              ui::Window& window, ui::WeakEntity<NorvexView> weak);

}  // namespace norvex::income_parts
