#pragma once
// The dividend dialog's view model: the statement amounts as typed, the
// withholding and credited amount derived where the user typed none, the
// statement check and the dividend's tax. Read-only on its arguments.

#include <optional>
#include <string>

#include "base/locale.h"
#include "dialogs/dividend_dialog.h"
#include "portfolio/valuation.h"
#include "tax/tax.h"

namespace norvex::portfolio_modals {

inline constexpr std::string_view STATEMENT_MESSAGE = "Check the statement amounts.";
// A gross dividend alone gives no credited amount while the withholding is
// neither typed nor derived.
inline constexpr std::string_view WITHHELD_NEEDED_MESSAGE = "Enter the tax withheld (0 when nothing was withheld).";

struct DividendPreview {
    std::string title;
    std::string date;
    std::string gross;
    std::string withheld;
    std::string fees;
    std::string credited;
    std::string rate;
    tax::TaxInputs tax_inputs;
    std::string error;
    std::optional<tax::TaxSnapshot> calculation;
    format::Currency trading_currency = format::Currency::EUR;
};

// A statement amount: 1-12 digits, optionally "." and one or two digits.
bool valid_statement_amount(std::string_view text);

// None when the form's holding or its instrument is not loaded.
std::optional<DividendPreview> dividend_preview(const portfolio::ValuationInputs& data, const DividendForm& form,
                                                Locale locale);

}  // namespace norvex::portfolio_modals
