#pragma once
// Which provider prices an instrument, under which symbol, in which currency
// and at which scale: the setting kept encrypted in the instrument, with the
// JSON form of the provider and scale names.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/fields.h"
#include "money/format.h"

namespace norvex::price_feeds {

using format::Currency;

// The order is fixed: it is the order of the settings and of the saved rows.
enum class ProviderId : std::uint8_t {
    Binance = 0,
    Bse = 1,
    Bvb = 2,
    CoinGecko = 3,
    Finnhub = 4,
    TwelveData = 5,
    AlphaVantage = 6,
    Eulerpool = 7,
};

// The factor applied to a provider's price: units, or hundredths (pence).
enum class PriceScale : std::uint8_t {
    One = 0,
    Hundredth = 1,
};

inline constexpr std::array<std::string_view, 8> PROVIDER_CODES = {
    "binance", "bse", "bvb", "coingecko", "finnhub", "twelvedata", "alphavantage", "eulerpool"};
inline constexpr std::array<std::string_view, 2> PRICE_SCALE_NAMES = {"1", "0.01"};

// Exactly four ASCII letters or digits: the shape of a MIC.
bool is_mic_shaped(std::string_view text);

std::string_view provider_code(ProviderId provider);
std::string_view price_scale_name(PriceScale scale);

// The enumeration readers from a JSON value (ProviderId::from_json_value,
// PriceScale::from_json_value).
json::JsonResult<ProviderId> provider_id_from_json_value(json::Value value);
json::JsonResult<PriceScale> price_scale_from_json_value(json::Value value);
// The quoted code into compact text (ProviderId::write_json).
void write_provider_json(json::Writer& out, ProviderId provider);

struct InstrumentPriceFeed {
    std::uint8_t schema_version = 1;
    ProviderId provider = ProviderId::Binance;
    std::string symbol;
    Currency quote_currency = Currency::EUR;
    PriceScale scale = PriceScale::One;

    bool operator==(const InstrumentPriceFeed&) const = default;

    // Object or array form; the version is the caller's to check.
    static json::JsonResult<InstrumentPriceFeed> from_json_value(json::Value value);
    // The compact text that is encrypted (before its padding).
    std::string write_json() const;
};

// One provider's saved setting, as the server keeps it and as it is sent
// back: the key stays encrypted field text.
struct ProviderRow {
    ProviderId provider = ProviderId::Binance;
    bool enabled = false;
    std::optional<std::string> api_key_encrypted;  // none for a provider without a key

    bool operator==(const ProviderRow&) const = default;

    // {"provider":code,"enabled":bool,"api_key_encrypted":text or null}.
    json::Value to_json_value() const;
};

// The answer of GET and PUT /api/v1/account/price-providers. Two rows of one
// provider are read here and refused by the settings decoding.
struct WirePriceProviders {
    std::vector<ProviderRow> providers;
    std::uint64_t revision = 0;  // sent back with the next save

    bool operator==(const WirePriceProviders&) const = default;

    static json::JsonResult<WirePriceProviders> read_body(std::string_view body);
};

// The answer of PUT /api/v1/portfolio/price-feeds; its content is not used.
struct SavedFeedsEnvelope {
    std::map<std::string, std::uint64_t> revisions;

    bool operator==(const SavedFeedsEnvelope&) const = default;

    static json::JsonResult<SavedFeedsEnvelope> read_body(std::string_view body);
};

const json::Record<ProviderRow>& provider_row_record();
const json::Record<WirePriceProviders>& wire_price_providers_record();
const json::Record<SavedFeedsEnvelope>& saved_feeds_envelope_record();

}  // namespace norvex::price_feeds

namespace norvex::json {

template <>
struct DefaultCodec<price_feeds::ProviderId> {
    static EnumCodec<price_feeds::ProviderId> get() {
        return enumeration<price_feeds::ProviderId>(price_feeds::PROVIDER_CODES);
    }
};
template <>
struct DefaultCodec<price_feeds::PriceScale> {
    static EnumCodec<price_feeds::PriceScale> get() {
        return enumeration<price_feeds::PriceScale>(price_feeds::PRICE_SCALE_NAMES);
    }
};

// `key` and the quoted provider code.
void write_field_provider(Writer& out, std::string_view key, price_feeds::ProviderId provider);
// The member "scale" and the quoted scale name.
void write_scale_field(Writer& out, price_feeds::PriceScale scale);

}  // namespace norvex::json
