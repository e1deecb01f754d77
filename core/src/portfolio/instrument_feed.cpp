/*
 * Checks and normalises a price feed, seals its JSON into an encrypted field, and opens such a
 * field again. Both directions go through validate_instrument_price_feed, so an opened feed has
 * met the same rules as a newly entered one. Both also build the field path with feed_field_path,
 * since decryption is given the same key, account and path as encryption.
 */
#include "portfolio/instrument_feed.h"

#include "base/text.h"
#include "json/reader.h"

namespace norvex::price_feeds {

namespace {

using text::is_ascii_alnum;

bool is_symbol_char(char c) { return is_ascii_alnum(c) || c == '-' || c == '.' || c == '/' || c == ':' || c == '_'; }

// 1 to 64 symbol characters, the first a letter or digit.
bool valid_symbol_text(std::string_view symbol) {
    if (symbol.empty() || symbol.size() > 64 || !is_ascii_alnum(symbol.front())) return false;
    for (char c : symbol) {
        if (!is_symbol_char(c)) return false;
    }
    return true;
}

// Splits at the first colon, so "ABC:WXYZ" gives the identifier "ABC" and the MIC "WXYZ"; a second
// colon would fall into the MIC part.
bool valid_eulerpool_symbol(std::string_view symbol) {
    const std::size_t colon = symbol.find(':');
    if (colon == std::string_view::npos) return false;
    return valid_symbol_text(symbol.substr(0, colon)) && is_mic_shaped(symbol.substr(colon + 1));
}

}  // namespace

std::string feed_field_path(std::string_view instrument_id) {
    return "portfolio/instruments/" + std::string(instrument_id) + "/price_feed";
}

Result<InstrumentPriceFeed, std::string> validate_instrument_price_feed(const InstrumentPriceFeed& feed) {
    if (feed.schema_version != 1) return fail(std::string(INVALID_SAVED_FEED_MESSAGE));
    std::string_view trimmed = text::trim(feed.symbol);
    if (!valid_symbol_text(trimmed)) return fail(std::string(INVALID_SYMBOL_MESSAGE));
    InstrumentPriceFeed normal = feed;
    // Case is settled before the Eulerpool check below, so a MIC typed in lower case is judged in
    // the upper-case form that is stored.
    normal.symbol = feed.provider == ProviderId::CoinGecko ? text::ascii_lower(trimmed) : text::ascii_upper(trimmed);
    if (feed.provider == ProviderId::Eulerpool && !valid_eulerpool_symbol(normal.symbol)) {
        return fail(std::string(EULERPOOL_SYMBOL_MESSAGE));
    }
    return normal;
}

Result<std::string, std::string> encode_instrument_price_feed(const crypto::PersonalKey& key, std::uint64_t account_id,
                                                              std::string_view instrument_id,
                                                              const InstrumentPriceFeed& feed) {
    auto valid = validate_instrument_price_feed(feed);
    if (!valid) return fail(std::move(valid).error());
    std::string plain = valid->write_json();
    if (plain.empty()) return fail(std::string(SERIALIZATION_MESSAGE));
    // Shorter texts are all sealed at one length: 90 characters of JSON get 166 spaces. Longer
    // text is left whole, as resize would cut it.
    if (plain.size() < FEED_FIELD_WIDTH) plain.resize(FEED_FIELD_WIDTH, ' ');
    auto sealed = crypto::encrypt_field(key, account_id, feed_field_path(instrument_id), plain);
    if (!sealed) return fail(std::string(crypto::error_message(sealed.error())));
    return std::move(*sealed);
}

Result<std::optional<InstrumentPriceFeed>, std::string> decode_instrument_price_feed(
    const crypto::PersonalKey& key, std::uint64_t account_id, std::string_view instrument_id,
    std::optional<std::string_view> price_feed_encrypted) {
    // Nothing saved is a success without a feed; a text that is there but cannot be opened is a
    // failure.
    if (!price_feed_encrypted || price_feed_encrypted->empty()) return std::optional<InstrumentPriceFeed>();
    auto plain = crypto::decrypt_field(key, account_id, feed_field_path(instrument_id), *price_feed_encrypted);
    if (!plain) return fail(std::string(INVALID_SAVED_FEED_MESSAGE));
    // The JSON reader allows exactly the white space the padding is made of
    // after the value.
    auto value = json::parse(plain->view());
    // Exactly five members, so an object with an extra one is refused before from_json_value sees
    // it.
    if (!value || !value->is_object() || value->as_object()->size() != 5) {
        return fail(std::string(INVALID_SAVED_FEED_MESSAGE));
    }
    auto feed = InstrumentPriceFeed::from_json_value(std::move(*value));
    if (!feed) return fail(std::string(INVALID_SAVED_FEED_MESSAGE));
    auto valid = validate_instrument_price_feed(*feed);
    if (!valid) return fail(std::move(valid).error());
    return std::optional<InstrumentPriceFeed>(std::move(*valid));
}

}  // namespace norvex::price_feeds
