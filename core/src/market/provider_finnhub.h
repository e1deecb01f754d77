#pragma once
// Finnhub quotes: one request per distinct symbol, its compact quote answer
// ("c" price, "t" time) and its error messages.

#include <asio/awaitable.hpp>

#include <string_view>

#include "market/provider_quotes.h"

namespace norvex::price_feeds {

// "/api/v1/quote?symbol=...&token=..."
SecretString finnhub_quote_url(std::string_view api_base, std::string_view symbol, std::string_view api_key);

// The quote of an answer for one item's venue; Symbol not found for an
// answer without a price or a trusted time.
Result<RawFeedQuote, PriceFeedError> finnhub_quote(const ProviderResponse& answer, std::string_view symbol,
                                                   std::string_view venue, std::string_view web_base);

asio::awaitable<void> fetch_finnhub_quotes(const BranchCall& call);

}  // namespace norvex::price_feeds
