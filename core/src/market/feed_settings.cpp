/*
 * Picks the instruments that can take part in a price fetch and turns a feed and its listing into
 * the request item a provider is given. The filter runs first and hands back pointers into the
 * caller's vector, so that vector must outlive them and must not be resized meanwhile.
 */
#include "market/feed_settings.h"

#include "base/text.h"
#include "market/feed_venues.h"

namespace norvex::price_feeds {

ProviderRequestItem ProviderRequestItem::for_listing(std::string_view key, const InstrumentPriceFeed& feed,
                                                     const portfolio::Listing& listing,
                                                     std::string_view preferred_price) {
    ProviderRequestItem item;
    item.venue = canonical_venue(listing.exchange);
    item.key = std::string(key);
    item.preferred_price = std::string(preferred_price);
    item.quote_currency = feed.quote_currency;
    item.symbol = feed.symbol;
    // Twelve Data symbols get the venue appended unless they already hold a colon: "AAPL" listed
    // on "NASDAQ" becomes "AAPL:XNAS", while "VOD:LSE" stays as stored.
    if (feed.provider == ProviderId::TwelveData && feed.symbol.find(':') == std::string::npos &&
        is_mic_shaped(item.venue)) {
        item.symbol = feed.symbol + ":" + item.venue;
    }
    if (feed.provider == ProviderId::Eulerpool) item.listing_ticker = listing.ticker;
    return item;
}

std::vector<const portfolio::Instrument*> filter_enabled_listings(const std::vector<portfolio::Instrument>& instruments,
                                                                  const PriceProviderSettings& settings) {
    std::vector<const portfolio::Instrument*> taking_part;
    for (const portfolio::Instrument& instrument : instruments) {
        if (!instrument.extras->price_feed) continue;
        const ProviderSetting* entry = settings.find(instrument.extras->price_feed->provider);
        if (entry == nullptr || !entry->enabled) continue;
        // A key of nothing but white space counts as missing, which matters just for providers
        // that need one.
        if (provider_needs_key(instrument.extras->price_feed->provider) && text::trim(entry->api_key.view()).empty())
            continue;
        taking_part.push_back(&instrument);
    }
    return taking_part;
}

}  // namespace norvex::price_feeds
