#pragma once
// The tax section of a sale (in the trade dialog) and of a dividend (in the
// dividend dialog): one renderer in two forms. It shows the tax inputs in
// effect (the form's record with the typed texts read back) and the
// preview's calculation; every choice goes back to the dialog's edit action.

#include <functional>
#include <optional>
#include <string>

#include "dialogs/tax_inputs.h"
#include "main/norvex_view.h"
#include "money/format.h"
#include "tax/tax.h"
#include "ui.h"

namespace norvex::portfolio_modals {

struct TaxSectionArgs {
    bool disabled = false;  // the dialog is saving
    format::Currency currency = format::Currency::EUR;  // the event's
    bool editing = false;  // a recorded trade or dividend
    const TaxSectionForm* form = nullptr;
    tax::TaxInputs inputs;  // in effect
    std::optional<tax::TaxSnapshot> calculation;
    std::string error;  // the preview's tax error
};

ui::Div render_sale_tax_section(const NorvexView& view, const TaxSectionArgs& args, ui::Window& window,
                                NorvexView::Cx& cx);
ui::Div render_dividend_tax_section(const NorvexView& view, const TaxSectionArgs& args, ui::Window& window,
                                    NorvexView::Cx& cx);

}  // namespace norvex::portfolio_modals
