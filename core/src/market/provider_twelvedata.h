#pragma once
// Twelve Data stock and fund quotes: requests grouped by venue and ticker,
// up to 8 tickers per request, and the reading of one answer record with
// its in-band error classification.

#include <asio/awaitable.hpp>

#include <string>
#include <string_view>
#include <vector>

#include "market/provider_quotes.h"

namespace norvex::price_feeds {

inline constexpr std::size_t TWELVE_DATA_BATCH = 8;

// "/quote?symbol={tickers joined by ","}&apikey={key}" and then "mic_code"
// for a MIC-shaped venue or "exchange" for any other non-empty venue.
SecretString twelve_data_quote_url(std::string_view api_base, const std::vector<std::string>& tickers,
                                   std::string_view venue, std::string_view api_key);

// One ticker's record as a quote, or its classified error.
Result<RawFeedQuote, PriceFeedError> parse_twelve_data_entry(const json::Value& record, std::string_view fetched_at,
                                                             std::string_view web_base);

asio::awaitable<void> fetch_twelve_data_quotes(const BranchCall& call);

}  // namespace norvex::price_feeds
