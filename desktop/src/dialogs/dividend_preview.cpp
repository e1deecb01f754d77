/*
 * Turns the dividend form's fields into a preview holding the title, the amounts and either a tax
 * calculation or an error. The withheld amount is settled before the credited one, which is
 * derived as gross less withheld and fees. Tax is calculated only once the credited amount is
 * valid; until then the preview carries neither calculation nor error. Data and form are only
 * read, so the same function serves to fill the inputs and to save.
 */
#include "dialogs/dividend_preview.h"

#include <utility>

#include "base/text.h"
#include "money/format.h"
#include "tax/calculator.h"

namespace norvex::portfolio_modals {

namespace {

using int128::i128;

std::string dividend_canonical(const NorvexView::Input& input, Locale locale) {
    return format::canonical_decimal(text::trim(input.read().text()), locale);
}

// The tax event takes amounts as a count of cents in text, 85.00 becoming "8500". Text that does
// not parse turns into "0", so callers validate first.
std::string cents_text(std::string_view amount) { return int128::to_string(format::cents(amount).value_or(0)); }

// Joins the parts that are not blank: instrument "Fund A", broker "Bank" and account "Main" give
// "Fund A · Bank · Main". A blank name falls back to the ticker.
std::string dividend_title(const portfolio::ValuationInputs& data, const portfolio::PortfolioHolding& holding,
                           const portfolio::Instrument& instrument) {
    std::string broker;
    for (const portfolio::Broker& candidate : data.brokers) {
        if (candidate.id != holding.broker_id) continue;
        broker = candidate.display_name;
        if (!text::trim(candidate.account_name).empty()) broker += " · " + candidate.account_name;
        break;
    }
    std::string title = text::trim(instrument.name).empty() ? instrument.listing.ticker : instrument.name;
    if (!text::trim(broker).empty()) title += (text::trim(title).empty() ? "" : " · ") + broker;
    return title;
}

// "0" means that nothing is withheld, an empty string that the amount is not known;
// withholding_missing relies on the difference.
std::string derived_withholding(const DividendPreview& preview) {
    const tax::TaxPolicy& policy = preview.tax_inputs.policy;
    if (policy.withholding == "none") return "0";
    if (policy.withholding == "unknown") return "";
    if (!valid_statement_amount(preview.gross) || policy.withholding_rate.empty()) return "";
    Result<i128, std::string> tax = tax::tax_at_rate(*format::cents(preview.gross), policy.withholding_rate);
    return tax ? format::decimal_amount(*tax) : "";
}

std::string derived_credited(const DividendPreview& preview) {
    if (!valid_statement_amount(preview.gross) || !valid_statement_amount(preview.withheld)) return "";
    if (!preview.fees.empty() && !valid_statement_amount(preview.fees)) return "";
    const i128 fees = preview.fees.empty() ? 0 : *format::cents(preview.fees);
    const i128 credited = *format::cents(preview.gross) - *format::cents(preview.withheld) - fees;
    // Deductions above the gross give no amount: 10.00 less 8.00 and 3.00 would be -1.00, so the
    // result is empty.
    return credited >= 0 ? format::decimal_amount(credited) : "";
}

}  // namespace

// The cents dereferenced in this file and in credited_as_typed rely on this check having passed.
bool valid_statement_amount(std::string_view text) { return format::valid_amount_str(text, 12); }

std::optional<DividendPreview> dividend_preview(const portfolio::ValuationInputs& data, const DividendForm& form,
                                                Locale locale) {
    const portfolio::PortfolioHolding* holding = nullptr;
    for (const portfolio::PortfolioHolding& candidate : data.portfolio.holdings) {
        if (candidate.id == form.holding_id) {
            holding = &candidate;
            break;
        }
    }
    if (!holding) return std::nullopt;
    const portfolio::Instrument* instrument = nullptr;
    for (const portfolio::Instrument& candidate : data.portfolio.instruments) {
        if (candidate.id == holding->instrument_id) {
            instrument = &candidate;
            break;
        }
    }
    if (!instrument) return std::nullopt;

    DividendPreview preview;
    preview.title = dividend_title(data, *holding, *instrument);
    preview.trading_currency = instrument->listing.currency;
    preview.date = std::string(text::trim(form.date_input.read().text()));
    preview.gross = dividend_canonical(form.gross_input, locale);
    preview.fees = dividend_canonical(form.fees_input, locale);
    preview.rate = dividend_canonical(form.rate_input, locale);
    preview.tax_inputs = read_tax_inputs(form.tax, locale);
    preview.withheld = form.withheld_override ? *form.withheld_override : derived_withholding(preview);
    // An empty credited override counts as none, whereas a withheld override is taken as it is.
    preview.credited = form.credited_override && !form.credited_override->empty() ? *form.credited_override
                                                                                  : derived_credited(preview);
    // Not reported as an error, since the form may simply be incomplete.
    if (!valid_statement_amount(preview.credited)) return preview;
    if ((!preview.gross.empty() && !valid_statement_amount(preview.gross)) ||
        (!preview.withheld.empty() && !valid_statement_amount(preview.withheld))) {
        preview.error = std::string(STATEMENT_MESSAGE);
        return preview;
    }
    tax::TaxEvent event;
    event.kind = tax::TaxEventKind::Dividend;
    event.date = preview.date;
    event.currency = form.currency;
    event.cash = cents_text(preview.credited);
    // A missing gross or withheld amount is left unset in the event rather than passed as zero.
    if (!preview.gross.empty()) event.base = cents_text(preview.gross);
    if (!preview.withheld.empty()) event.withheld = cents_text(preview.withheld);
    Result<tax::TaxSnapshot, std::string> snapshot = tax::calculate_tax(event, preview.tax_inputs);
    if (snapshot) {
        preview.calculation = std::move(*snapshot);
    } else {
        preview.error = snapshot.error();
    }
    return preview;
}

}  // namespace norvex::portfolio_modals
