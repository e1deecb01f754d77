#pragma once
// The annual tax page's breakdown card: one block per group of the year's
// calculations, which opens on its issues, totals and records.

#include <string>
#include <vector>

#include "pages/tax/tax_page.h"
#include "ui.h"

namespace norvex::tax_breakdown {

ui::Div breakdown_card(Locale locale, const AnnualTaxFigures& figures, const std::vector<std::string>& expanded,
                       ui::WeakEntity<NorvexView> weak);

}  // namespace norvex::tax_breakdown
