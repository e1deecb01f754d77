#pragma once
// Alpha Vantage: daily quotes (GLOBAL_QUOTE), one request per symbol spaced
// by the caller's interval, the in-band error messages it answers with
// HTTP 200, and the symbol search offered on the market-data page with the
// grading of a match against the listing.

#include <asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "market/provider_quotes.h"
#include "portfolio/portfolio.h"

namespace norvex::price_feeds {

struct AlphaVantageSymbolMatch {
    std::string symbol;  // upper case
    std::string name;
    std::string type;  // empty when not reported
    std::string region;
    std::string currency;  // as reported ("GBX" included)

    bool operator==(const AlphaVantageSymbolMatch&) const = default;

    // 0: symbol and region confirm a European listing; 1: a United States
    // listing with the plain ticker; 2: another security or currency; 3: it
    // cannot be verified.
    std::uint8_t fit(const portfolio::Listing& listing) const;
};

// The error an answer carries in its "Information", "Note" or "Error
// Message" text, if any.
std::optional<PriceFeedError> alpha_vantage_response_error(const json::Value& answer);

Result<std::vector<AlphaVantageSymbolMatch>, PriceFeedError> parse_alpha_vantage_matches(const json::Value& answer);

// "/query?function=GLOBAL_QUOTE&symbol=...&apikey=..."
SecretString alpha_vantage_quote_url(std::string_view api_base, std::string_view symbol, std::string_view api_key);
// "/query?function=SYMBOL_SEARCH&keywords=...&apikey=..."
SecretString alpha_vantage_search_url(std::string_view api_base, std::string_view keywords, std::string_view api_key);

// The quote of one GLOBAL_QUOTE answer for the requested symbol, dated at
// the venue.
Result<RawFeedQuote, PriceFeedError> alpha_vantage_quote(const ProviderResponse& answer, std::string_view symbol,
                                                         std::string_view venue, std::string_view web_base);

asio::awaitable<void> fetch_alpha_vantage_quotes(const BranchCall& call);

// One SYMBOL_SEARCH request with a checked key and keywords (the job that
// calls it checks both and wipes its key).
asio::awaitable<Result<std::vector<AlphaVantageSymbolMatch>, PriceFeedError>> search_alpha_vantage_symbols(
    ExternalHttp http, SecretString api_key, std::string keywords);

}  // namespace norvex::price_feeds
