/*
 * Converts feed providers, price scales and whole InstrumentPriceFeed records to and from JSON.
 * Enum names come from tables indexed by the enumerator's number, and parsing an enum goes through
 * its default codec. One shared field table serves both reading and writing a record, so the two
 * directions use the same keys.
 */
#include "price_feeds.h"

#include "json/currency.h"

namespace norvex::price_feeds {

namespace {

const json::Record<InstrumentPriceFeed>& price_feed_record() {
    // Built on the first call, which the language makes thread-safe for a local static, and reused
    // afterwards.
    static const json::Record<InstrumentPriceFeed> record("InstrumentPriceFeed", {
        json::required("schema_version", &InstrumentPriceFeed::schema_version),
        json::required("provider", &InstrumentPriceFeed::provider),
        json::required("symbol", &InstrumentPriceFeed::symbol),
        json::required("quoteCurrency", &InstrumentPriceFeed::quote_currency),
        json::required("scale", &InstrumentPriceFeed::scale),
    });
    return record;
}

}  // namespace

// The table must stay in enumerator order, and the argument must be a declared enumerator, since
// its number is used directly as the index.
std::string_view provider_code(ProviderId provider) { return PROVIDER_CODES[static_cast<std::size_t>(provider)]; }

std::string_view price_scale_name(PriceScale scale) { return PRICE_SCALE_NAMES[static_cast<std::size_t>(scale)]; }

json::JsonResult<ProviderId> provider_id_from_json_value(json::Value value) {
    return json::from_json_value(std::move(value), json::default_codec<ProviderId>());
}

json::JsonResult<PriceScale> price_scale_from_json_value(json::Value value) {
    return json::from_json_value(std::move(value), json::default_codec<PriceScale>());
}

// Writes the value alone; inside an object the key must already be written, as
// write_field_provider does.
void write_provider_json(json::Writer& out, ProviderId provider) { out.string(provider_code(provider)); }

json::JsonResult<InstrumentPriceFeed> InstrumentPriceFeed::from_json_value(json::Value value) {
    return price_feed_record().from_json_value(std::move(value));
}

std::string InstrumentPriceFeed::write_json() const { return price_feed_record().write_json(*this); }

}  // namespace norvex::price_feeds

namespace norvex::json {

void write_field_provider(Writer& out, std::string_view key, price_feeds::ProviderId provider) {
    out.key(key);
    price_feeds::write_provider_json(out, provider);
}

// The key is fixed here and must stay equal to the one in price_feed_record.
void write_scale_field(Writer& out, price_feeds::PriceScale scale) {
    out.key("scale");
    out.string(price_feeds::price_scale_name(scale));
}

}  // namespace norvex::json
