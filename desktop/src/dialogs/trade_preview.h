#pragma once
// The trade dialog's view model: the trade exactly as it would be saved,
// run through the holding's whole ledger, with what a purchase adds, what a
// sale realizes and consumes, the withholding to suggest and the sale's
// tax. The dialog draws it, and the save sends the trade it built, so what
// is saved is what was shown. Read-only on its arguments.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/int128.h"
#include "base/locale.h"
#include "dialogs/trade_dialog.h"
#include "portfolio/ledger.h"
#include "portfolio/valuation.h"
#include "tax/tax.h"

namespace norvex::portfolio_modals {

// A sequence text that is no 32-bit number is kept as this, which the
// sequence check refuses.
inline constexpr std::int64_t INVALID_SEQUENCE = std::int64_t{1} << 32;

struct TradePreview {
    std::optional<int128::i128> cost_added;
    portfolio::PortfolioHolding holding;
    portfolio::Trade trade;
    std::optional<portfolio::SaleRecord> sale;
    std::optional<tax::TaxSnapshot> tax;
    portfolio::Instrument instrument;
    std::string label;
    std::string withheld_suggestion;
    std::string error;
    tax::TaxInputs tax_inputs;
    std::string tax_error;
    std::optional<std::string> units_before;
    std::optional<std::string> units_after;
    std::optional<std::string> average_cost;
};

// The holding's name in the dialogs: ticker, exchange, name, broker name and
// account name that are not blank, joined by " · ".
std::string holding_label(const portfolio::ValuationInputs& data, const portfolio::PortfolioHolding& holding);
// The same of an instrument and a broker already found (either may be none),
// and the parts it joins.
std::string holding_label(const portfolio::Instrument* instrument, const portfolio::Broker* broker);
std::vector<std::string_view> holding_label_parts(const portfolio::Instrument* instrument,
                                                 const portfolio::Broker* broker);
inline constexpr std::string_view HOLDING_LABEL_SEPARATOR = " · ";

// None when the form's holding or its instrument is not in the portfolio.
std::optional<TradePreview> trade_preview(const portfolio::ValuationInputs& data, const TradeForm& form, Locale locale);

}  // namespace norvex::portfolio_modals
