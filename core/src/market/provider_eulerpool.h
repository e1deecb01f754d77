#pragma once
// Eulerpool: a listing named by ISIN or ticker with its MIC costs two dataset
// requests, "profile-bulk" (who the security is, its latest price) and "eod"
// (closing prices). The profile must prove the security is the listing's;
// the newer of the two prices wins. Also the connection test's reading.

#include <asio/awaitable.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "market/provider_quotes.h"

namespace norvex::price_feeds {

// What the profile says about the security.
struct EulerpoolListingProfile {
    std::optional<std::string> name;
    std::string exchange;  // empty when not reported
    std::string mic_code;  // canonical venue of `exchange`
    std::string currency;

    bool operator==(const EulerpoolListingProfile&) const = default;
};

struct EulerpoolMapping {
    std::string id;  // ISIN or ticker
    std::string mic;

    bool operator==(const EulerpoolMapping&) const = default;
};

// "profile-bulk" or "eod" of the symbol, with the bearer key; none for
// HTTP 404 (a symbol Eulerpool does not know), 403 read as the plan's.
asio::awaitable<Result<std::optional<ProviderResponse>, PriceFeedError>> eulerpool_request(ExternalHttp http,
                                                                                           std::string dataset,
                                                                                           std::string symbol,
                                                                                           SecretString api_key);

// The health check of the connection test (its 404 is left to the caller).
asio::awaitable<Result<ProviderResponse, PriceFeedError>> eulerpool_health_request(ExternalHttp http,
                                                                                   SecretString api_key);

// "{id}:{MIC}" split, when both parts have their shapes.
std::optional<EulerpoolMapping> eulerpool_mapping(std::string_view feed_symbol);

// The symbol Eulerpool lists the security under at the MIC (the ticker
// stands in for an ISIN), with the venue's suffix.
std::optional<std::string> eulerpool_listing_symbol(std::string_view id, std::string_view mic,
                                                    std::optional<std::string_view> listing_ticker);

// The "data" rows of an answer whose ticker and rows are the requested
// symbol's.
Result<const json::Array*, PriceFeedError> eulerpool_rows(const json::Value& answer, std::string_view symbol);

Result<EulerpoolListingProfile, PriceFeedError> eulerpool_listing_profile(const json::Value& answer,
                                                                          std::string_view symbol, std::string_view id,
                                                                          std::string_view mic);

std::optional<RawFeedQuote> eulerpool_profile_quote(const json::Value& answer, std::string_view symbol,
                                                    const EulerpoolListingProfile& profile, std::string_view fetched_at,
                                                    std::string_view api_base);

Result<RawFeedQuote, PriceFeedError> eulerpool_closing_quote(const json::Value& answer, std::string_view symbol,
                                                             const EulerpoolListingProfile& profile,
                                                             std::string_view fetched_at, std::string_view web_base);

Result<RawFeedQuote, PriceFeedError> latest_eulerpool_quote(const std::optional<RawFeedQuote>& profile_quote,
                                                            const Result<RawFeedQuote, PriceFeedError>& closing);

// Passes when the health answer has a non-blank "status" text.
std::optional<PriceFeedError> eulerpool_connection(const json::Value& answer);

asio::awaitable<void> fetch_eulerpool_quotes(const BranchCall& call);

}  // namespace norvex::price_feeds
