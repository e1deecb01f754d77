#pragma once
// The dividend dialog, which several pages open: its record (the dialog is
// open exactly while the view's portfolio dialogs hold it), its render and
// its actions.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "main/norvex_view.h"
#include "portfolio/portfolio.h"
#include "tax/tax.h"
#include "ui.h"

namespace norvex {

struct DividendForm {
    std::string holding_id;
    std::optional<portfolio::Dividend> editing;
    std::string error;
    bool saving = false;
    std::uint64_t instance = 0;
};

ui::Element render_dividend_dialog(NorvexView& view, const DividendForm& form, NorvexView::Cx& cx);

// Opens the dialog for a new dividend of the holding, or to edit `dividend`.
void open_dividend_modal(NorvexView& view, std::string holding_id, std::optional<portfolio::Dividend> dividend,
                         NorvexView::Cx& cx);
void refresh_dividend_form(NorvexView& view, NorvexView::Cx& cx);
void edit_dividend_tax(NorvexView& view, const std::function<void(tax::TaxInputs&)>& change, NorvexView::Cx& cx);
void reload_dividend_tax_rule(NorvexView& view, NorvexView::Cx& cx);

}  // namespace norvex
