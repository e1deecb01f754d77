#pragma once
// One listing's quote fetched through its feed's provider, checked against
// the listing and converted into the listing's currency, without saving
// anything: the feed test of the market-data page and the price dialog's
// quote.

#include <asio/awaitable.hpp>

#include <optional>
#include <string>
#include <variant>

#include "base/secret.h"
#include "market/provider_errors.h"
#include "market/provider_transport.h"
#include "market/quote_normalise.h"
#include "money/exchange_rates.h"
#include "net/client.h"
#include "portfolio/portfolio.h"
#include "portfolio/price_feeds.h"

namespace norvex::price_feeds {

// The provider gave no quote.
struct ProviderFailure {
    PriceFeedError error;

    bool operator==(const ProviderFailure&) const = default;
};

// A quote that does not fit the listing, or that cannot be converted.
struct RejectedQuote {
    RawFeedQuote quote;
    PriceFeedError error;

    bool operator==(const RejectedQuote&) const = default;
};

struct PricedQuote {
    RawFeedQuote quote;
    std::string raw_currency;  // as raw_quote_currency tells it
    std::string raw_price;  // the provider's price, normalised
    std::string price;  // in the listing's currency
    std::string quoted_on;
    std::string fetched_at;
    std::string source_url;
    std::optional<std::string> quoted_at;
    std::optional<std::string> provider_updated_at;
    std::string price_type;
    PriceScale raw_scale = PriceScale::One;
    Currency quote_currency = Currency::EUR;  // the feed's
    Currency currency = Currency::EUR;  // the listing's
    ProviderId provider = ProviderId::Binance;

    bool operator==(const PricedQuote&) const = default;
};

using ListingQuotePreview = std::variant<ProviderFailure, RejectedQuote, PricedQuote>;

// Rates the caller holds are used as they are; without them the server's
// current rates are asked once, and only when the feed's currency differs
// from the listing's (a failure there is silent: the conversion then fails).
asio::awaitable<ListingQuotePreview> preview_listing_quote(std::optional<exchange_rates::DatedRates> rates,
                                                           std::optional<api::NorvexClient> client,
                                                           InstrumentPriceFeed feed, portfolio::Listing listing,
                                                           std::string preferred_price, SecretString api_key,
                                                           ProviderEnvironment environment = {});

}  // namespace norvex::price_feeds
