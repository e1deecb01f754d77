/*
 * Ties the price-feed settings to their JSON forms. Each struct has a record, a table pairing
 * member names with field pointers, and the struct's own reading and writing methods only hand
 * over to it. Provider and scale names come from the two header arrays in both directions: writing
 * indexes the array by the enumerator's number, and reading goes through the codec built on the
 * same array.
 */
#include "portfolio/price_feeds.h"

#include "base/text.h"
#include "json/body.h"
#include "json/currency.h"

namespace norvex::price_feeds {

namespace {

const json::Record<InstrumentPriceFeed>& price_feed_record() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // good; C++ makes that first initialization safe across threads.
    static const json::Record<InstrumentPriceFeed> record(
        "InstrumentPriceFeed", {
                                   json::required("schema_version", &InstrumentPriceFeed::schema_version),
                                   json::required("provider", &InstrumentPriceFeed::provider),
                                   json::required("symbol", &InstrumentPriceFeed::symbol),
                                   json::required("quoteCurrency", &InstrumentPriceFeed::quote_currency),
                                   json::required("scale", &InstrumentPriceFeed::scale),
                               });
    return record;
}

}  // namespace

// The enumerator's number is the index, so PROVIDER_CODES must keep the order of ProviderId:
// Finnhub is 4 and gives "finnhub". The index isn't checked, so the value must be a declared
// enumerator.
std::string_view provider_code(ProviderId provider) { return PROVIDER_CODES[static_cast<std::size_t>(provider)]; }

std::string_view price_scale_name(PriceScale scale) { return PRICE_SCALE_NAMES[static_cast<std::size_t>(scale)]; }

json::JsonResult<ProviderId> provider_id_from_json_value(json::Value value) {
    return json::from_json_value(std::move(value), json::default_codec<ProviderId>());
}

json::JsonResult<PriceScale> price_scale_from_json_value(json::Value value) {
    return json::from_json_value(std::move(value), json::default_codec<PriceScale>());
}

void write_provider_json(json::Writer& out, ProviderId provider) { out.string(provider_code(provider)); }

json::JsonResult<InstrumentPriceFeed> InstrumentPriceFeed::from_json_value(json::Value value) {
    return price_feed_record().from_json_value(std::move(value));
}

std::string InstrumentPriceFeed::write_json() const { return price_feed_record().write_json(*this); }

const json::Record<ProviderRow>& provider_row_record() {
    static const json::Record<ProviderRow> record(
        "ProviderRow", {
                           json::required("provider", &ProviderRow::provider),
                           json::required("enabled", &ProviderRow::enabled),
                           json::optional("api_key_encrypted", &ProviderRow::api_key_encrypted),
                       });
    return record;
}

const json::Record<WirePriceProviders>& wire_price_providers_record() {
    // Rows are read through the same record that ProviderRow::to_json_value writes with, so a
    // member added there changes both directions.
    static const json::Record<WirePriceProviders> record(
        "WirePriceProviders",
        {
            json::required("providers", &WirePriceProviders::providers, json::list_of(provider_row_record())),
            json::required("revision", &WirePriceProviders::revision),
        });
    return record;
}

const json::Record<SavedFeedsEnvelope>& saved_feeds_envelope_record() {
    static const json::Record<SavedFeedsEnvelope> record(
        "SavedFeedsEnvelope", {
                                  json::defaulted("revisions", &SavedFeedsEnvelope::revisions),
                              });
    return record;
}

json::Value ProviderRow::to_json_value() const { return provider_row_record().to_value(*this); }

json::JsonResult<WirePriceProviders> WirePriceProviders::read_body(std::string_view body) {
    return json::read_body(body, wire_price_providers_record());
}

json::JsonResult<SavedFeedsEnvelope> SavedFeedsEnvelope::read_body(std::string_view body) {
    return json::read_body(body, saved_feeds_envelope_record());
}

// Tests the shape only, not whether such a market exists. The size counts bytes, so "XETR" and
// "xetr" pass while "XET" fails.
bool is_mic_shaped(std::string_view code) {
    if (code.size() != 4) return false;
    for (char c : code) {
        if (!text::is_ascii_alnum(c)) return false;
    }
    return true;
}

}  // namespace norvex::price_feeds

namespace norvex::json {

void write_field_provider(Writer& out, std::string_view key, price_feeds::ProviderId provider) {
    out.key(key);
    price_feeds::write_provider_json(out, provider);
}

// The scale goes out as quoted text, "0.01" and not the number 0.01, which is the form the scale's
// codec reads back.
void write_scale_field(Writer& out, price_feeds::PriceScale scale) {
    out.key("scale");
    out.string(price_feeds::price_scale_name(scale));
}

}  // namespace norvex::json
