#pragma once
// Which instruments take part in a price fetch and the request item a fetch
// is given. (The feed's checks and stored form are in
// portfolio/instrument_feed.h; the rows of the mapping save are written by
// the jobs module's price_feed_row.)

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "market/providers.h"
#include "portfolio/instrument_feed.h"
#include "portfolio/portfolio.h"
#include "portfolio/price_feeds.h"

namespace norvex::price_feeds {

// One quote request of a price fetch.
struct ProviderRequestItem {
    std::string venue;  // the canonical venue of the listing's exchange
    std::string key;  // the caller's key for the result
    std::string symbol;
    std::string preferred_price;
    std::optional<std::string> listing_ticker;  // Eulerpool only
    Currency quote_currency = Currency::EUR;

    bool operator==(const ProviderRequestItem&) const = default;

    static ProviderRequestItem for_listing(std::string_view key, const InstrumentPriceFeed& feed,
                                           const portfolio::Listing& listing, std::string_view preferred_price);
};

// The instruments whose feed can be fetched with these settings, in order.
std::vector<const portfolio::Instrument*> filter_enabled_listings(const std::vector<portfolio::Instrument>& instruments,
                                                                  const PriceProviderSettings& settings);

}  // namespace norvex::price_feeds
