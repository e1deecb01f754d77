#pragma once
// The editable tax part of a sale or dividend: the event's TaxInputs and the
// eight text inputs that hold its rates and amounts while the dialog is
// open. The choices live in the record; the typed texts stay in the inputs
// until they are read back (by the previews on every frame, by each tax
// choice before it applies, and by the save).

#include <optional>
#include <string>

#include "main/norvex_view.h"
#include "portfolio/portfolio.h"
#include "portfolio/valuation.h"
#include "tax/tax.h"
#include "ui.h"

namespace norvex::portfolio_modals {

struct TaxSectionForm {
    tax::TaxInputs inputs;
    NorvexView::Input rate_input;
    NorvexView::Input band_days_input;
    NorvexView::Input long_rate_input;
    NorvexView::Input withholding_rate_input;
    NorvexView::Input credit_rate_input;
    NorvexView::Input domestic_portion_input;
    NorvexView::Input credit_limit_input;
    NorvexView::Input fx_input;
};

// Creates the eight inputs filled from `inputs` and subscribes their change
// handler to the open dialog's subscriptions. The trade dialog asks for the
// per-sale hint ("enter rate" as the rate's placeholder).
TaxSectionForm build_trade_tax_inputs(NorvexView& view, tax::TaxInputs inputs, bool per_sale_hint, NorvexView::Cx& cx);
// Writes the record's eight texts into the inputs; the caller suppresses
// input events meanwhile.
void fill_tax_inputs(const TaxSectionForm& form, Locale locale, ui::App& app);
// The record with its eight texts replaced by what the inputs hold now.
tax::TaxInputs read_tax_inputs(const TaxSectionForm& form, Locale locale);
// Stores `inputs` and fills the inputs from them, guarded.
void replace_tax_inputs(NorvexView& view, TaxSectionForm& form, tax::TaxInputs inputs, ui::App& app);

// The rule in force for a sale or dividend of `holding` on `date`: the
// source is the override, else the instrument's income country, else its
// issuer domicile.
tax::TaxInputs holding_tax_inputs(const portfolio::ValuationInputs& data, tax::TaxEventKind kind,
                                  const portfolio::PortfolioHolding& holding, std::string_view date,
                                  format::Currency currency, const std::optional<std::string>& source_override);

}  // namespace norvex::portfolio_modals
