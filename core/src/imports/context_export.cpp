/*
 * Writes a decrypted context as one indented JSON document. Small builders turn each kind of
 * record into an object, with missing optional values as null, and holdings carry their own trades
 * and dividends. For a context with full detail and complete history a summary is added: each
 * holding is run through the ledger, valued in its instrument's currency and converted to the
 * display currency, and the converted amounts are totalled. In the summary an unknown amount makes
 * the sums that need it null and does not count as zero, while a sum out of range or a missing
 * instrument fails the export.
 */
#include "imports/context_export.h"

#include <initializer_list>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/int128.h"
#include "json/currency.h"
#include "json/writer.h"
#include "money/decimal.h"
#include "portfolio/ledger.h"

namespace norvex::imports {
namespace {

using int128::i128;
using portfolio::Instrument;
using portfolio::PortfolioHolding;

// The texts that a position's review list can hold. They go into the exported JSON word for word,
// so a change here changes what its readers see.
constexpr std::string_view MISSING_PRICE = "missing market price";
constexpr std::string_view SALE_TAX_REVIEW = "sale tax requires review";
constexpr std::string_view STALE_SALE_TAX = "saved sale calculation no longer matches the transaction history";
constexpr std::string_view DIVIDEND_TAX_REVIEW = "dividend tax requires review";

Failure<std::string> export_fault(std::string_view message) { return fail(std::string(message)); }

// Amounts never become JSON numbers: cents travel as decimal text.
json::Value cents(i128 value) { return json::Value(int128::to_string(value)); }
// An unknown amount becomes null, which keeps it apart from a known zero, written as the text 0.
json::Value cents(const std::optional<i128>& value) { return value ? cents(*value) : json::Value(); }
json::Value currency_json(format::Currency currency) { return json::currency_to_json_value(currency); }
// Null means that no tax snapshot is saved, which is not the same as a tax of zero.
json::Value snapshot_or_null(const BoxedOptional<tax::TaxSnapshot>& snapshot) {
    return snapshot ? snapshot->to_json_value() : json::Value();
}
json::Value code_or_null(const std::optional<format::Currency>& currency) {
    return currency ? currency_json(*currency) : json::Value();
}

template <class Records, class Make>
json::Value array_of(const Records& records, Make make) {
    // Keeps the order of the records, and gives an empty array for an empty collection.
    json::Array array;
    array.reserve(records.size());
    for (const auto& record : records) array.push_back(make(record));
    return array;
}

// Shared by the document and its summary, so both describe the scope in the same form.
json::Value scope_object(const ContextScope& scope) {
    json::Object object;
    object.insert("broker_id", json::or_null(scope.broker_id));
    object.insert("holding_id", json::or_null(scope.holding_id));
    return object;
}

// The keys are what readers of the document look for, and they mix two spellings:
// currentWithholding is camel case beside snake case ones, as are some dividend and document keys.
// Making them uniform would change the format.
json::Value broker_object(const portfolio::Broker& broker) {
    json::Object object;
    object.insert("id", broker.id);
    object.insert("revision", broker.revision);
    object.insert("display_name", broker.display_name);
    object.insert("account_name", broker.account_name);
    object.insert("account_label", broker.account_label);
    object.insert("sale_fee_rate", broker.sale_fee_rate);
    object.insert("legal_entity", broker.legal_entity);
    object.insert("entity_country", broker.entity_country);
    object.insert("base_currency", currency_json(broker.base_currency));
    object.insert("currentWithholding", broker.withholding);
    return object;
}

json::Value group_object(const portfolio::PortfolioGroup& group) {
    json::Object object;
    object.insert("id", group.id);
    object.insert("name", group.name);
    object.insert("revision", group.revision);
    object.insert("sort_order", json::or_null(group.sort_order));
    return object;
}

// Exports a selection of the extras. The encrypted name, the price feed, the price history id and
// the times at which the price was updated or fetched are left out.
json::Value instrument_object(const Instrument& instrument) {
    json::Object object;
    object.insert("id", instrument.id);
    // A copy of the listing is converted, so the const context keeps its own.
    object.insert("listing", portfolio::Listing(instrument.listing).to_json_value());
    object.insert("name", instrument.name);
    object.insert("asset_type", instrument.asset_type);
    object.insert("isin", json::or_null(instrument.extras->isin));
    object.insert("preferred_price", instrument.preferred_price);
    object.insert("details_revision", instrument.details_revision);
    object.insert("issuer_country", json::or_null(instrument.extras->issuer_country));
    object.insert("income_country", json::or_null(instrument.extras->income_country));
    object.insert("current_price", json::or_null(instrument.extras->current_price));
    object.insert("current_price_type", json::or_null(instrument.extras->current_price_type));
    object.insert("current_price_provider", json::or_null(instrument.extras->current_price_provider));
    object.insert("current_price_quoted_at", json::or_null(instrument.extras->current_price_quoted_at));
    object.insert("current_price_quoted_on", json::or_null(instrument.extras->current_price_quoted_on));
    object.insert("current_price_source", json::or_null(instrument.extras->current_price_source));
    object.insert("current_price_source_url", json::or_null(instrument.extras->current_price_source_url));
    return object;
}

// Units, prices and fees go out as the trade holds them, with no conversion between currencies;
// the rates stand beside them. Any type other than Buy is written as sell, so a further trade type
// would need its own case here.
json::Value trade_object(const portfolio::Trade& trade) {
    json::Object object;
    object.insert("id", trade.id);
    object.insert("type", trade.type == portfolio::TradeType::Buy ? "buy" : "sell");
    object.insert("revision", trade.revision);
    object.insert("traded_on", trade.traded_on);
    object.insert("settled_on", trade.settled_on);
    object.insert("sequence", trade.sequence);
    object.insert("units", trade.units);
    object.insert("unit_price", trade.unit_price);
    object.insert("commission", trade.commission);
    object.insert("reference", trade.reference);
    // Read through withheld_or_zero, so this key holds text and is not null for a trade without
    // withholding.
    object.insert("withheld", std::string(trade.withheld_or_zero()));
    object.insert("execution_currency", code_or_null(trade.execution_currency));
    object.insert("execution_rate", trade.execution_rate);
    object.insert("extra_fee_currency", code_or_null(trade.extra_fee_currency));
    object.insert("extra_fee", trade.extra_fee);
    object.insert("extra_fee_rate", trade.extra_fee_rate);
    object.insert("tax", snapshot_or_null(trade.tax_snapshot));
    return object;
}

// Gives the dividend's amounts as the record holds them and again in cents.
json::Value dividend_object(const portfolio::Dividend& dividend) {
    json::Object object;
    object.insert("id", dividend.id);
    object.insert("type", "dividend");
    object.insert("revision", dividend.revision);
    object.insert("received_on", dividend.received_on);
    object.insert("currency", currency_json(dividend.currency));
    object.insert("credited", dividend.amount);
    object.insert("gross", dividend.gross);
    object.insert("withheld", dividend.withheld);
    object.insert("fees", dividend.fees);
    object.insert("rate", dividend.rate);
    object.insert("tax", snapshot_or_null(dividend.tax_snapshot));
    object.insert("creditedCents", cents(dividend.amount_cents));
    object.insert("incomeCents", cents(dividend.income_cents));
    // The native keys carry the amounts in the listing's currency, and value_holding adds up the
    // income one. That income is null when it is unknown, the same condition that puts the
    // dividend tax text on the review list.
    object.insert("nativeCreditedCents", cents(dividend.listing_amount_cents));
    object.insert("nativeIncomeCents", cents(dividend.listing_income_cents));
    return object;
}

// The broker, group and instrument are given by id only; a reader finds them in the document's own
// arrays.
json::Value holding_object(const PortfolioHolding& holding) {
    json::Object object;
    object.insert("id", holding.id);
    object.insert("broker_id", holding.broker_id);
    object.insert("group_id", json::or_null(holding.group_id));
    object.insert("instrument_id", holding.instrument_id);
    object.insert("ledger_revision", holding.ledger_revision);
    object.insert("details_revision", holding.details_revision);
    object.insert("transactions", array_of(holding.trades, trade_object));
    object.insert("dividends", array_of(holding.dividends, dividend_object));
    return object;
}

// ---- the summary -------------------------------------------------------------

// A total that stays known only while every part is.
class Total {
public:
    // Adding 100, then an unknown part, then 50 leaves the total unknown and not 150, because a
    // sum that skipped a part would pass for the whole. Overflow is a failure and not an unknown.
    Result<void, std::string> add(const std::optional<i128>& part) {
        if (!sum_) return {};
        if (!part) {
            sum_.reset();
            return {};
        }
        sum_ = int128::checked_add(*sum_, *part);
        if (!sum_) return export_fault(portfolio::RANGE_MESSAGE);
        return {};
    }
    const std::optional<i128>& value() const { return sum_; }

private:
    // Starts as a known zero, so a context without holdings has totals of 0 and not null.
    std::optional<i128> sum_ = i128(0);
};

// Returns nothing as soon as one step leaves the range, even if a later part would bring the sum
// back into it.
std::optional<i128> checked_sum(std::initializer_list<i128> parts) {
    i128 sum = 0;
    for (i128 part : parts) {
        auto next = int128::checked_add(sum, part);
        if (!next) return std::nullopt;
        sum = *next;
    }
    return sum;
}

// One holding's entry in the summary. The converted amounts are kept beside the JSON as numbers,
// since inside it they are already text and could not be added up.
struct Valuation {
    json::Value position;
    std::optional<i128> display_cost;
    // Unset when the holding has no market value, which makes the summary's total value unknown as
    // well.
    std::optional<i128> display_value;
};

// The flags are gathered over all sales and dividends first, so each text appears at most once and
// in a fixed order, however many records raise it.
json::Value review_texts(const PortfolioHolding& holding, const portfolio::HoldingLedger& ledger, bool priced) {
    bool sale_review = false;
    bool stale = false;
    for (const portfolio::SaleRecord& sale : ledger.sales) {
        const auto& snapshot = sale.trade->tax_snapshot;
        // A sale needs review when it has no tax snapshot, when the snapshot has no due amount, or
        // when it carries review notes. Staleness is judged apart from this, so one sale can raise
        // both texts.
        sale_review = sale_review || !snapshot || !snapshot->due || !snapshot->review.empty();
        stale = stale || sale.tax_is_stale();
    }
    bool dividend_review = false;
    for (const auto& dividend : holding.dividends) dividend_review = dividend_review || !dividend.listing_income_cents;

    json::Array review;
    // A position with zero units has nothing to value, so a missing price is reported only while
    // units remain.
    if (!priced && ledger.summary.units.value() != 0) review.push_back(json::Value(MISSING_PRICE));
    if (sale_review) review.push_back(json::Value(SALE_TAX_REVIEW));
    if (stale) review.push_back(json::Value(STALE_SALE_TAX));
    if (dividend_review) review.push_back(json::Value(DIVIDEND_TAX_REVIEW));
    return review;
}

// `instrument` is null when the caller found none for the holding's id. `rates` is null when the
// context has no exchange rates, and is handed to convert_cents as it is.
Result<Valuation, std::string> value_holding(const PortfolioHolding& holding, const Instrument* instrument,
                                             format::Currency display, const exchange_rates::DatedRates* rates) {
    if (instrument == nullptr) return export_fault(MISSING_CONTEXT_INSTRUMENT);
    std::optional<std::string> price;
    // A price counts only together with the day it was quoted on. Without that day it is treated
    // as missing, both for the ledger and for the review list.
    if (instrument->extras->current_price && instrument->extras->current_price_quoted_on) price = instrument->extras->current_price;
    auto ledger = portfolio::holding_ledger(holding.trades, price);
    if (!ledger) return fail(std::move(ledger).error());
    const portfolio::PositionSummary& summary = ledger->summary;
    const format::Currency currency = instrument->listing.currency;

    std::optional<i128> result;
    bool dividends_known = true;
    i128 dividend_income = 0;
    for (const auto& dividend : holding.dividends) {
        // One unknown income makes the sum of dividends unknown, so the loop stops and the partial
        // amount is not used.
        if (!dividend.listing_income_cents) {
            dividends_known = false;
            break;
        }
        auto next = int128::checked_add(dividend_income, *dividend.listing_income_cents);
        if (!next) return export_fault(portfolio::RANGE_MESSAGE);
        dividend_income = *next;
    }
    // In cents of the listing currency, the unrealized gain, realized gain and dividend income are
    // added and the recorded withholding is taken off: 12000 + 3000 + 500 is 15500, and 450
    // withheld leaves 15050. When the unrealized gain or a dividend's income is unknown, the
    // result stays null.
    if (summary.unrealized_cents && dividends_known) {
        result = checked_sum({*summary.unrealized_cents, ledger->realized_cents, dividend_income});
        // A sum out of range also yields nothing here, so the one test below catches overflow in
        // the addition and in the subtraction.
        const auto after_withholding = result ? int128::checked_sub(*result, ledger->withheld_cents) : std::nullopt;
        if (!after_withholding) return export_fault(portfolio::RANGE_MESSAGE);
        result = after_withholding;
    }

    Valuation valuation;
    // Only cost and value are converted. The gains and the result stay in the position's own
    // currency, the one written under `currency`.
    valuation.display_cost = exchange_rates::convert_cents(summary.basis_cents, currency, display, rates);
    if (summary.market_value_cents) {
        valuation.display_value = exchange_rates::convert_cents(*summary.market_value_cents, currency, display, rates);
    }

    json::Object position;
    position.insert("holding_id", holding.id);
    position.insert("instrument_id", holding.instrument_id);
    position.insert("broker_id", holding.broker_id);
    position.insert("currency", currency_json(currency));
    position.insert("units", summary.units.text());
    position.insert("cost_cents", cents(summary.basis_cents));
    position.insert("value_cents", cents(summary.market_value_cents));
    position.insert("unrealized_gain_cents", cents(summary.unrealized_cents));
    position.insert("realized_gain_cents", cents(ledger->realized_cents));
    position.insert("result_after_recorded_withholding_cents", cents(result));
    position.insert("display_cost_cents", cents(valuation.display_cost));
    position.insert("display_value_cents", cents(valuation.display_value));
    position.insert("review", review_texts(holding, *ledger, price.has_value()));
    valuation.position = std::move(position);
    return valuation;
}

// Fails on the first holding that cannot be valued, since totals without it would cover only part
// of the portfolio.
Result<json::Value, std::string> summary_object(const DecryptedContext& context, format::Currency display) {
    // The keys and the pointers both refer into `context.instruments`, so the map must not outlive
    // the context.
    std::unordered_map<std::string_view, const Instrument*> instruments;
    for (const Instrument& instrument : context.instruments) instruments.emplace(instrument.id, &instrument);
    // Held in a local for the whole loop, because value_holding takes a pointer to it for each
    // holding.
    std::optional<exchange_rates::DatedRates> rates;
    if (context.exchange_rates) rates = context.exchange_rates->as_dated();

    Total cost;
    Total value;
    json::Array positions;
    positions.reserve(context.holdings.size());
    for (const PortfolioHolding& holding : context.holdings) {
        const auto found = instruments.find(holding.instrument_id);
        auto valued = value_holding(holding, found == instruments.end() ? nullptr : found->second, display,
                                    rates ? &*rates : nullptr);
        if (!valued) return fail(std::move(valued).error());
        // Cost and value are totalled apart, so a holding without a price makes the total value
        // null while the total cost can still be known.
        if (auto added = cost.add(valued->display_cost); !added) return fail(std::move(added).error());
        if (auto added = value.add(valued->display_value); !added) return fail(std::move(added).error());
        positions.push_back(std::move(valued->position));
    }

    json::Object summary;
    summary.insert("schema_version", 2);
    summary.insert("snapshot_revision", context.snapshot_revision);
    summary.insert("currency", currency_json(display));
    summary.insert("scope", scope_object(context.scope));
    summary.insert("history_complete", context.history_complete);
    // Tells the reader which day's rates the display amounts rest on; null when the context has no
    // rates.
    summary.insert("exchange_rate_date",
                   context.exchange_rates ? json::Value(context.exchange_rates->date) : json::Value());
    summary.insert("cost_cents", cents(cost.value()));
    summary.insert("value_cents", cents(value.value()));
    summary.insert("positions", std::move(positions));
    return json::Value(std::move(summary));
}

}  // namespace

// The result holds the opened names and amounts as plain text, so it needs the same care as the
// data behind the personal key.
Result<std::string, std::string> export_context_json(const DecryptedContext& context,
                                                     format::Currency display_currency) {
    json::Object document;
    // The constants here and under `area` and `complete` match what decrypt_context returns: it
    // accepts only schema 2 and the portfolio area, and refuses a partial context.
    document.insert("schema_version", 2);
    document.insert("area", "portfolio");
    document.insert("detail", context.detail);
    document.insert("scope", scope_object(context.scope));
    document.insert("history_complete", context.history_complete);
    document.insert("account_id", context.account_id);
    document.insert("snapshot_revision", context.snapshot_revision);
    document.insert("financial_revision", context.financial_revision);
    document.insert("complete", true);
    document.insert("brokers", array_of(context.brokers, broker_object));
    document.insert("groups", array_of(context.groups, group_object));
    document.insert("instruments", array_of(context.instruments, instrument_object));
    document.insert("holdings", array_of(context.holdings, holding_object));
    document.insert("country", context.tax_residence);
    document.insert("taxSettings", context.tax_settings.to_json_value());
    // Cost and gains are worked out from the trades, so partial history would give wrong figures.
    // When either condition fails, the `summary` key is left out and not set to null, and the rest
    // of the document is still written.
    if (context.detail == "full" && context.history_complete) {
        auto summary = summary_object(context, display_currency);
        if (!summary) return fail(std::move(summary).error());
        document.insert("summary", std::move(*summary));
    }
    return json::to_pretty(json::Value(std::move(document)));
}

}  // namespace norvex::imports
