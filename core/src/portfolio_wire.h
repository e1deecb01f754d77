/*
 * Plain value structs whose only behaviour is a defaulted, member-by-member equality.
 * WirePortfolio is the root of one answer: its lists refer to each other by id strings, a holding
 * naming its instrument and optionally its group, while trades and dividends are nested inside the
 * holding. WireBroker stands outside that tree and carries its own treatments. The structs check
 * nothing themselves, so an id may match no entry and dates are still unparsed text.
 */
#pragma once
// The server's portfolio and broker records as they arrive: identifiers,
// dates, revisions and currency codes readable, every personal field still
// encrypted field text. The portfolio decoder turns them into the records of
// portfolio.h.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "format.h"
#include "price_feeds.h"

namespace norvex::portfolio {

using format::Currency;

// The side of a trade. The order is fixed: buy first.
enum class TradeType : std::uint8_t {
    // The numbers are explicit, and a value-initialised TradeType is Buy.
    Buy = 0,
    Sell = 1,
};

// Where an instrument trades; the currency is the one it is priced in.
struct Listing {
    std::string ticker;
    std::string exchange;
    // A starting value only: a listing whose currency was never assigned looks the same as one
    // priced in EUR.
    Currency currency = Currency::EUR;

    bool operator==(const Listing&) const = default;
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
    // Readable beside the encrypted feed, so the provider is known without decrypting; the type
    // lets either be present without the other.
    std::optional<price_feeds::ProviderId> price_feed_provider;
    std::uint64_t price_feed_revision = 0;
    std::uint64_t holdings_count = 0;
    std::optional<std::string> public_name;
    std::optional<std::uint64_t> current_price_history_id;
    // Kept as text, so equality goes by spelling: "1.5" and "1.50" make two instruments unequal.
    // Each current_price field is optional by itself, so a price may come without a date or
    // source.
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

    // Encrypted members compare as text, so unequal trades may still decrypt to the same amounts,
    // for instance after a value was sealed again under another nonce.
    bool operator==(const WireTrade&) const = default;
};

struct WireDividend {
    std::string id;
    std::uint64_t revision = 0;
    std::string received_on;
    // Held per dividend, so it need not match the currency of the instrument's listing.
    Currency currency = Currency::EUR;
    std::string amount_encrypted;
    std::string dividend_details_encrypted;

    bool operator==(const WireDividend&) const = default;
};

struct WirePortfolioGroup {
    std::string id;
    std::string name_encrypted;
    std::uint64_t revision = 0;
    // An empty optional compares less than every number, so a plain ascending sort on this member
    // puts groups without a value first.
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

    // The order of the nested lists counts: the same two trades swapped make two holdings unequal.
    bool operator==(const WirePortfolioHolding&) const = default;
};

// The whole answer of the portfolio request.
struct WirePortfolio {
    std::vector<WirePortfolioGroup> groups;
    std::vector<WireInstrument> instruments;
    std::vector<WirePortfolioHolding> holdings;

    bool operator==(const WirePortfolio&) const = default;
};

// One withholding answer of a broker account for one tax residence.
struct WireBrokerTreatment {
    std::uint64_t revision = 0;
    // Encrypted while the withholding answer beside it is readable, so matching an answer to a
    // residence needs the key.
    std::string residence_encrypted;
    std::string withholding;
    std::optional<std::string> effective_from;
    std::optional<std::string> note_encrypted;
    std::string recorded_on;

    bool operator==(const WireBrokerTreatment&) const = default;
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
};

}  // namespace norvex::portfolio
