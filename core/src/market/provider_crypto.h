#pragma once
// Binance spot pairs (book ticker and last trade, with a fallback between
// them and one several-symbol request when two or more symbols need the
// book) and CoinGecko coin prices (one request for the whole batch). Both
// are public and keyless; CoinGecko takes an optional demo key.

#include <asio/awaitable.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "market/provider_quotes.h"

namespace norvex::price_feeds {

// "/api/v3/ticker/bookTicker?symbols=" and the compact JSON array of the
// symbols, percent-encoded.
SecretString binance_book_tickers_url(std::string_view api_base, const std::vector<std::string>& symbols);
SecretString binance_book_ticker_url(std::string_view api_base, std::string_view symbol);
SecretString binance_trades_url(std::string_view api_base, std::string_view symbol);
// The pair's trade page on the web site.
std::string binance_trade_page(std::string_view web_base, std::string_view symbol);

// The quote of one book-ticker record for the side asked for ("ask", else
// the bid), falling back to the other side; none when the record is not the
// symbol's or neither side is usable.
std::optional<RawFeedQuote> binance_book_quote(const json::Value& record, std::string_view symbol,
                                               std::string_view side, std::string_view fetched_at,
                                               std::string_view web_base);

// The last trade of a trades answer, or "No dated price ...".
Result<RawFeedQuote, PriceFeedError> binance_last_trade_quote(const ProviderResponse& answer, std::string_view symbol,
                                                              std::string_view web_base);

// "/api/v3/simple/price?ids=...&vs_currencies=...&include_last_updated_at=true"
// and the demo key when there is one.
SecretString coingecko_price_url(std::string_view api_base, const std::vector<std::string>& coin_ids,
                                 const std::vector<std::string>& currencies, std::string_view api_key);

// The price of one coin in one currency from a simple-price answer.
Result<RawFeedQuote, PriceFeedError> coingecko_quote(const ProviderResponse& answer, std::string_view coin_id,
                                                     Currency currency, std::string_view web_base);

asio::awaitable<void> fetch_binance_quotes(const BranchCall& call);
asio::awaitable<void> fetch_coingecko_quotes(const BranchCall& call);

}  // namespace norvex::price_feeds
