#pragma once
// An instrument's price feed as the user configures it: its checks and
// normalisation, and its encrypted stored form, which the portfolio's decode
// opens with the instrument.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "portfolio/price_feeds.h"
#include "security/crypto.h"

namespace norvex::price_feeds {

inline constexpr std::string_view INVALID_SAVED_FEED_MESSAGE = "Invalid saved price feed configuration.";
inline constexpr std::string_view INVALID_SYMBOL_MESSAGE = "Enter a valid provider symbol.";
inline constexpr std::string_view EULERPOOL_SYMBOL_MESSAGE = "Use a ticker or ISIN followed by a four-character MIC.";
inline constexpr std::string_view SERIALIZATION_MESSAGE = "Serialization failed.";

// The width the stored feed text is padded to.
inline constexpr std::size_t FEED_FIELD_WIDTH = 256;

// "portfolio/instruments/{id}/price_feed"
std::string feed_field_path(std::string_view instrument_id);

// Version 1, a symbol of 1-64 letters, digits and "-./:_" starting with a
// letter or digit (lower-cased for CoinGecko, upper-cased for the others),
// and for Eulerpool the form identifier ":" MIC.
Result<InstrumentPriceFeed, std::string> validate_instrument_price_feed(const InstrumentPriceFeed& feed);

// The validated feed's compact JSON, padded to 256 characters, encrypted.
Result<std::string, std::string> encode_instrument_price_feed(const crypto::PersonalKey& key, std::uint64_t account_id,
                                                              std::string_view instrument_id,
                                                              const InstrumentPriceFeed& feed);

// No feed for an absent or empty text.
Result<std::optional<InstrumentPriceFeed>, std::string> decode_instrument_price_feed(
    const crypto::PersonalKey& key, std::uint64_t account_id, std::string_view instrument_id,
    std::optional<std::string_view> price_feed_encrypted);

}  // namespace norvex::price_feeds
