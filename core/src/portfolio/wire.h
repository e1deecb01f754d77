#pragma once
// The server's portfolio and broker records as they arrive: identifiers,
// dates, revisions and currency codes readable, every personal field still
// encrypted field text. The portfolio decoder turns them into the records of
// portfolio.h. The readers check only the JSON shape and the value types.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/secret.h"
#include "json/body.h"
#include "json/fields.h"
#include "money/format.h"
#include "portfolio/price_feeds.h"
#include "tax/tax.h"

namespace norvex::portfolio {

using format::Currency;

// The side of a trade. The order is fixed: buy first.
enum class TradeType : std::uint8_t {
    Buy = 0,
    Sell = 1,
};

inline constexpr std::array<std::string_view, 2> TRADE_TYPE_NAMES = {"buy", "sell"};

std::string_view trade_type_name(TradeType type);
// TradeType::from_json_value: the single key of the object form takes only
// null (an empty object there is refused, unlike among kept entries).
json::JsonResult<TradeType> trade_type_from_json_value(json::Value value);

// Where an instrument trades; the currency is the one it is priced in.
struct Listing {
    std::string ticker;
    std::string exchange;
    Currency currency = Currency::EUR;

    bool operator==(const Listing&) const = default;

    static json::JsonResult<Listing> from_json_value(json::Value value);
    // {"ticker", "exchange", "currency"} in this order, the currency as its code.
    json::Value to_json_value() const;
};

struct WireInstrument {
    std::string id;
    Listing listing;
    std::string asset_type;
    std::optional<std::string> isin;
    std::string preferred_price;
    std::uint64_t details_revision = 0;
    std::optional<std::string> issuer_country;
    std::optional<std::string> income_country;
    std::optional<std::string> name_encrypted;
    std::optional<std::string> price_feed_encrypted;
    std::optional<price_feeds::ProviderId> price_feed_provider;
    std::uint64_t price_feed_revision = 0;
    std::uint64_t holdings_count = 0;
    std::optional<std::string> public_name;
    std::optional<std::uint64_t> current_price_history_id;
    std::optional<std::string> current_price;
    std::optional<std::string> current_price_quoted_on;
    std::optional<std::string> current_price_quoted_at;
    std::optional<std::string> current_price_type;
    std::optional<std::string> current_price_provider;
    std::optional<std::string> current_price_source;
    std::optional<std::string> current_price_updated_at;
    std::optional<std::string> current_price_fetched_at;
    std::optional<std::string> current_price_source_url;

    bool operator==(const WireInstrument&) const = default;

    static json::JsonResult<WireInstrument> from_json_value(json::Value value);
};

struct WireTrade {
    std::string id;
    TradeType type = TradeType::Buy;
    std::uint64_t revision = 0;
    std::string traded_on;
    std::optional<std::int64_t> sequence;
    std::optional<std::string> settled_on;
    std::string units_encrypted;
    std::string unit_price_encrypted;
    std::string commission_encrypted;
    std::optional<std::string> reference_encrypted;
    std::optional<std::string> tax_snapshot_encrypted;
    std::optional<std::string> withheld_encrypted;
    std::optional<Currency> execution_currency;
    std::optional<std::string> execution_rate_encrypted;
    std::optional<Currency> extra_fee_currency;
    std::optional<std::string> extra_fee_encrypted;
    std::optional<std::string> extra_fee_rate_encrypted;

    bool operator==(const WireTrade&) const = default;

    // The trade from the entries a context record set aside for it; entries
    // with other keys are left alone.
    static json::JsonResult<WireTrade> from_kept_entries(std::vector<json::Member> entries);
};

struct WireDividend {
    std::string id;
    std::uint64_t revision = 0;
    std::string received_on;
    Currency currency = Currency::EUR;
    std::string amount_encrypted;
    std::string dividend_details_encrypted;

    bool operator==(const WireDividend&) const = default;

    static json::JsonResult<WireDividend> from_kept_entries(std::vector<json::Member> entries);
};

// The plaintext of a dividend's dividend_details_encrypted: the statement
// figures as decimal texts and the saved tax calculation.
struct DividendDetailsJson {
    std::string gross;
    std::string withheld;
    std::string fees;
    std::string rate;
    std::optional<std::string> credited;
    std::optional<tax::TaxSnapshot> tax;

    bool operator==(const DividendDetailsJson&) const = default;

    // The whole decrypted text, in the object or the array form.
    static json::JsonResult<DividendDetailsJson> read_json(std::string_view text);
    // All six keys in declaration order; credited and tax null when absent.
    std::string write_json() const;
};

struct WirePortfolioGroup {
    std::string id;
    std::string name_encrypted;
    std::uint64_t revision = 0;
    std::optional<std::int64_t> sort_order;

    bool operator==(const WirePortfolioGroup&) const = default;
};

struct WirePortfolioHolding {
    std::string id;
    std::string broker_id;
    std::optional<std::string> group_id;
    std::string instrument_id;
    std::vector<WireTrade> transactions;
    std::vector<WireDividend> dividends;
    std::uint64_t ledger_revision = 0;
    std::uint64_t details_revision = 0;

    bool operator==(const WirePortfolioHolding&) const = default;
};

class WireHoldingSink;

// The whole answer of the portfolio request.
struct WirePortfolio {
    std::vector<WirePortfolioGroup> groups;
    std::vector<WireInstrument> instruments;
    std::vector<WirePortfolioHolding> holdings;

    bool operator==(const WirePortfolio&) const = default;

    // The answer body of the portfolio request.
    static json::JsonResult<WirePortfolio> read_body(std::string_view body);
    // The same, letting the body's text go as it is read (the answer of a
    // large account is as long as its records) and handing each holding to
    // `sink` as soon as it is read: the holdings it takes are not in the
    // result, so the answer never stands whole as wire records either.
    static json::JsonResult<WirePortfolio> read_body_into(SecretString& body, WireHoldingSink& sink,
                                                          json::BodyText text = json::BodyText::Unchecked);
    // How many instruments the answer lists, read ahead so that their
    // decoded list is made its size once; 0 when the text does not read
    // that far.
    static std::size_t count_instruments(std::string_view body);
};

// Takes the holdings of a portfolio answer one by one while it is read.
class WireHoldingSink {
public:
    virtual ~WireHoldingSink() = default;
    // A reading of the answer starts, or starts again (a body that is not
    // UTF-8 is read a second time): what an earlier one gave is forgotten.
    virtual void begin() = 0;
    // Takes each instrument as soon as it is read (true), which the reading
    // then drops, or leaves it in the list read (false).
    virtual bool take_instrument(WireInstrument& instrument) = 0;
    // The answer's instruments that were not taken, once the list is read;
    // called before the holdings when they come first in the text.
    virtual void instruments_read(const std::vector<WireInstrument>& instruments) = 0;
    // Takes the holding (true), which the reading then drops, or leaves it
    // in the record read (false).
    virtual bool take(WirePortfolioHolding& holding) = 0;
};

// One withholding answer of a broker account for one tax residence.
struct WireBrokerTreatment {
    std::uint64_t revision = 0;
    std::string residence_encrypted;
    std::string withholding;
    std::optional<std::string> effective_from;
    std::optional<std::string> note_encrypted;
    std::string recorded_on;

    bool operator==(const WireBrokerTreatment&) const = default;

    static json::JsonResult<WireBrokerTreatment> from_json_value(json::Value value);
    // A JSON array of treatments, each in either form.
    static json::JsonResult<std::vector<WireBrokerTreatment>> list_from_json_value(json::Value value);
};

struct WireBroker {
    std::string id;
    std::uint64_t revision = 0;
    std::string display_name_encrypted;
    std::optional<std::string> account_name_encrypted;
    std::optional<std::string> account_label_encrypted;
    std::optional<std::string> sale_fee_rate_encrypted;
    std::optional<std::string> legal_entity;
    std::optional<std::string> entity_country;
    std::string base_currency;  // any text; the decoder maps unknown codes to EUR
    std::vector<WireBrokerTreatment> treatments;

    bool operator==(const WireBroker&) const = default;

    static json::JsonResult<WireBroker> from_json_value(json::Value value);
    // The answer body of the brokers request: a JSON array of brokers.
    static json::JsonResult<std::vector<WireBroker>> read_list_body(std::string_view body);
};

// The record descriptions, for the records of other modules that hold these
// and for readers of other answers.
const json::Record<Listing>& listing_record();
const json::Record<WireInstrument>& wire_instrument_record();
const json::Record<WireTrade>& wire_trade_record();
const json::Record<WireDividend>& wire_dividend_record();
const json::Record<DividendDetailsJson>& dividend_details_record();
const json::Record<WirePortfolioGroup>& wire_portfolio_group_record();
const json::Record<WirePortfolioHolding>& wire_portfolio_holding_record();
const json::Record<WirePortfolio>& wire_portfolio_record();
const json::Record<WireBrokerTreatment>& wire_broker_treatment_record();
const json::Record<WireBroker>& wire_broker_record();

}  // namespace norvex::portfolio

namespace norvex::json {

template <>
struct DefaultCodec<portfolio::TradeType> {
    static EnumCodec<portfolio::TradeType> get() {
        return enumeration<portfolio::TradeType>(portfolio::TRADE_TYPE_NAMES);
    }
};

// One member of the object being written: `key` and "buy" or "sell".
void write_field_trade_type(Writer& out, std::string_view key, portfolio::TradeType type);
void value_field_trade_type(Object& object, std::string_view key, portfolio::TradeType type);

}  // namespace norvex::json
