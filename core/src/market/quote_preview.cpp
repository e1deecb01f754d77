/*
 * Fetches one quote as a batch of one, then takes it through the listing check and the currency
 * conversion in that order. Each stage can end the coroutine early: a missing quote gives a
 * ProviderFailure, a mismatch or failed conversion a RejectedQuote that still carries the quote.
 * What passes both is flattened into a PricedQuote.
 */
#include "market/quote_preview.h"

#include "market/market_data_requests.h"
#include "market/provider_quotes.h"
#include "portfolio/instrument_feed.h"

namespace norvex::price_feeds {

namespace {

// Ties the single request to its entry in the fetched quotes or errors, which are both looked up
// by this key.
constexpr std::string_view PREVIEW_KEY = "preview";

PricedQuote priced(RawFeedQuote quote, std::string price, const InstrumentPriceFeed& feed,
                   const portfolio::Listing& listing) {
    PricedQuote out;
    out.raw_currency = raw_quote_currency(quote, feed);
    out.raw_price = quote.price;
    out.price = std::move(price);
    out.quoted_on = quote.quoted_on;
    out.fetched_at = quote.fetched_at;
    out.source_url = quote.source_url;
    out.quoted_at = quote.quoted_at;
    out.provider_updated_at = quote.provider_updated_at;
    out.price_type = quote.price_type;
    out.raw_scale = feed.scale;
    out.quote_currency = feed.quote_currency;
    out.currency = listing.currency;
    out.provider = feed.provider;
    // The move has to come last: the assignments above still read the quote's members.
    out.quote = std::move(quote);
    return out;
}

}  // namespace

// Parameters are taken by value so that the coroutine frame owns them across each co_await, even
// when the caller's own objects are gone by then.
asio::awaitable<ListingQuotePreview> preview_listing_quote(std::optional<exchange_rates::DatedRates> rates,
                                                           std::optional<api::NorvexClient> client,
                                                           InstrumentPriceFeed feed, portfolio::Listing listing,
                                                           std::string preferred_price, SecretString api_key,
                                                           ProviderEnvironment environment) {
    std::vector<ProviderRequestItem> requests = {
        ProviderRequestItem::for_listing(PREVIEW_KEY, feed, listing, preferred_price)};
    // Nothing ever cancels a preview but dropping it.
    const SyncCancelToken never;
    // The client is not moved here because the exchange rate request below may still need it.
    ProviderQuotes fetched = co_await fetch_provider_quote(std::move(requests), feed.provider, std::move(api_key),
                                                           client, 0, never, std::move(environment));
    const std::string key(PREVIEW_KEY);
    auto quote = fetched.quotes.find(key);
    if (quote == fetched.quotes.end()) {
        auto error = fetched.errors.find(key);
        // With neither a quote nor an error under the key, the provider counts as unreachable, so
        // the caller still gets an error to show.
        if (error == fetched.errors.end()) co_return ProviderFailure{PriceFeedError::unreachable()};
        co_return ProviderFailure{std::move(error->second)};
    }
    // Checked before the rates are asked for, so a quote that does not fit costs no request to the
    // server.
    if (auto mismatch = listing_mismatch(quote->second, feed, listing)) {
        co_return RejectedQuote{std::move(quote->second), std::move(*mismatch)};
    }
    if (feed.quote_currency != listing.currency && !rates && client) {
        auto current = co_await jobs::requests::exchange_rates(*client);
        if (current) rates = current->as_dated();
    }
    // With equal currencies a null rates pointer is enough: 1250 in hundredths of GBP for a GBP
    // listing becomes 12.5 by the scale alone.
    auto price =
        convert_feed_price_to_listing_currency(quote->second.price, feed.scale == PriceScale::Hundredth,
                                               feed.quote_currency, listing.currency, rates ? &*rates : nullptr);
    if (!price) {
        co_return RejectedQuote{std::move(quote->second),
                                PriceFeedError::make(PriceFeedErrorKind::UnexpectedResponse, RATES_NEEDED_MESSAGE)};
    }
    co_return priced(std::move(quote->second), std::move(*price), feed, listing);
}

}  // namespace norvex::price_feeds
