#pragma once
// What each position would bring if it were sold today, after the broker's
// sale fee and the estimated tax of the sale, in the instrument currency and
// in the display currency. A missing or unusable input leaves the figures
// that depend on it absent and names itself as a review cause; nothing is
// invented. Holdings taxed once a year are valued together in annual groups
// whose tax is spread over the members to the cent.
//
// Pure functions, run on every render of the portfolio pages; any thread.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/int128.h"
#include "base/locale.h"
#include "money/exchange_rates.h"
#include "money/format.h"
#include "portfolio/ledger.h"
#include "portfolio/portfolio.h"
#include "tax/tax.h"

namespace norvex::portfolio {

using exchange_rates::DatedRates;
using int128::i128;

// The loaded account, as the pages keep it.
struct ValuationInputs {
    Portfolio portfolio;
    std::vector<Broker> brokers;
    std::string profile_residence;  // used when the tax settings hold no residence period
    tax::TaxSettings tax_settings;
};

// One reason why a position's net value cannot be trusted. The reason is a
// fixed key the investments page turns into a sentence.
struct LiquidationReviewCause {
    std::string holding_id;
    std::string ticker;
    std::string reason;

    bool operator==(const LiquidationReviewCause&) const = default;
};

// A list of causes that the members of an annual group can share without
// copying; adding to a shared list first gives the holder its own copy.
class ReviewCauses {
public:
    const std::vector<LiquidationReviewCause>& list() const;
    bool empty() const { return list().empty(); }
    std::size_t size() const { return list().size(); }
    auto begin() const { return list().begin(); }
    auto end() const { return list().end(); }
    bool contains_reason(std::string_view reason) const;
    void add(LiquidationReviewCause cause);
    // The same list object, not only equal contents.
    bool shares_with(const ReviewCauses& other) const { return causes_ != nullptr && causes_ == other.causes_; }

    static ReviewCauses shared(std::vector<LiquidationReviewCause> causes);

private:
    std::shared_ptr<std::vector<LiquidationReviewCause>> causes_;
};

struct ValuedPosition {
    // At the current price, instrument currency: shared with the ledger the
    // loaded holding keeps and with every other set of figures of it.
    SharedLedger ledger;
    std::optional<i128> sale_fee;
    std::optional<i128> sale_tax;
    std::optional<i128> net_value;
    std::optional<i128> net_profit;
    std::optional<i128> display_basis;
    std::optional<i128> display_market_value;
    std::optional<i128> display_sale_fee;
    std::optional<i128> display_sale_tax;
    std::optional<i128> display_net_value;
    std::optional<i128> display_net_profit;
    PortfolioHolding holding;
    Instrument instrument;
    std::string broker_label;  // empty when the broker is not found
    DecimalText units;  // open units
    std::optional<std::string> current_price;  // only together with its quote date
    std::optional<std::string> current_price_quoted_on;
    std::optional<std::string> price_source;
    std::optional<std::string> price_source_url;
    ReviewCauses review_causes;
    bool needs_source_country = false;
    Currency currency = Currency::EUR;
};

// One position per holding, in the holdings' order; a holding whose
// instrument is unknown or whose ledger fails is left out. Never fails.
std::vector<ValuedPosition> value_portfolio_positions(const ValuationInputs& inputs, Currency display_currency,
                                                      const DatedRates* rates, std::string_view valuation_date);

// exchange_rates::convert_cents, but a conversion between two currencies
// needs both rates to read as non-zero decimals.
std::optional<i128> convert_with_rates(i128 amount, Currency from, Currency to, const DatedRates* rates);

using CentShares = std::map<std::string, i128, std::less<>>;

// Splits a total over keyed weights so that the shares add up exactly
// (largest remainder; equal remainders go to the byte-wise smaller key).
// Absent for a negative total or weight, or weights beyond the range.
std::optional<CentShares> allocate_cents(i128 total, const std::vector<std::pair<std::string, i128>>& weights);

// Appends {holding id, ticker, reason} unless the list holds that reason.
void add_review_cause(ValuedPosition& position, std::string_view reason);

// The portfolio's line among the account's assets.
struct PortfolioAssetSummary {
    std::optional<i128> net_total;  // only when every open position has a net value
    std::string text;

    bool operator==(const PortfolioAssetSummary&) const = default;
};

// None when there is nothing to summarise (no inputs, or no holdings).
std::optional<PortfolioAssetSummary> summarize_portfolio_asset(Locale locale, const ValuationInputs* inputs,
                                                               bool unavailable, Currency display_currency,
                                                               const DatedRates* rates,
                                                               std::string_view valuation_date);

}  // namespace norvex::portfolio
