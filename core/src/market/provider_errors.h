#pragma once
// The error of every price-provider operation, with its six kinds and fixed
// English sentences, the classification of a provider's error message, and
// the two small helpers for building request URLs and reading answer texts.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/secret.h"
#include "json/value.h"

namespace norvex::price_feeds {

enum class PriceFeedErrorKind : std::uint8_t {
    ApiKey = 0,  // the key is missing, wrong, revoked or expired
    AccessDenied = 1,  // the plan does not cover the data, or access was refused
    RateLimited = 2,  // the provider's request limit was reached
    SymbolNotFound = 3,  // the provider does not know the symbol
    Unreachable = 4,  // transport failure or an unexpected HTTP status
    UnexpectedResponse = 5,  // the answer is unusable
};

inline constexpr std::string_view API_KEY_MESSAGE = "Check the API key for this price provider.";
inline constexpr std::string_view PLAN_MESSAGE = "This price provider plan does not include the requested market data.";
inline constexpr std::string_view DENIED_MESSAGE = "The price provider denied access to the requested market data.";
inline constexpr std::string_view RATE_LIMIT_MESSAGE = "This price provider reached its rate limit. Try again later.";
inline constexpr std::string_view SYMBOL_NOT_FOUND_MESSAGE = "Symbol not found at this price provider.";
inline constexpr std::string_view UNREACHABLE_MESSAGE = "Could not reach the price provider.";
inline constexpr std::string_view UNEXPECTED_MESSAGE = "Unexpected response from the price provider.";
inline constexpr std::string_view MISMATCH_MESSAGE =
    "The provider quote does not match the selected symbol, exchange, currency, or price scale.";
inline constexpr std::string_view NO_DATED_PRICE_MESSAGE = "No dated price was returned for the requested exchange.";
inline constexpr std::string_view BSE_SIGN_IN_MESSAGE = "Sign in to refresh BSE prices.";
inline constexpr std::string_view BVB_SIGN_IN_MESSAGE = "Sign in to refresh BVB prices.";
inline constexpr std::string_view NOT_IDENTIFIED_MESSAGE = "The provider did not identify this security.";

// One item of a listing-mismatch error.
struct QuoteDifference {
    // "ticker", "exchange", "currency", "price scale" or "ISIN".
    std::string field;
    // What the listing or the configured feed requires.
    std::string expected;
    // The other value; empty when there is none.
    std::string actual;
    // True: `actual` is a setting of the configured feed, which the user must
    // change. False: it is what the provider reported.
    bool configured = false;

    // A difference in what the provider reported.
    static QuoteDifference make(std::string_view field, std::string_view expected, std::string_view actual);

    bool operator==(const QuoteDifference&) const = default;
};

struct PriceFeedError {
    std::string message;
    std::vector<QuoteDifference> differences;
    PriceFeedErrorKind kind = PriceFeedErrorKind::UnexpectedResponse;

    static PriceFeedError make(PriceFeedErrorKind kind, std::string_view message);

    // The standard errors, each with its one sentence.
    static PriceFeedError api_key();
    static PriceFeedError plan();
    static PriceFeedError denied();
    static PriceFeedError rate_limited();
    static PriceFeedError symbol_not_found();
    static PriceFeedError unreachable();
    static PriceFeedError unexpected();
    static PriceFeedError not_identified();

    // Whether a provider branch stops on this error (ApiKey or RateLimited).
    bool stops_branch() const;

    bool operator==(const PriceFeedError&) const = default;
};

// The mismatch error around a non-empty list of differences.
PriceFeedError quote_mismatch_error(std::vector<QuoteDifference> differences);

// What a provider's error message says, from the "error" or else the
// "message" text of the answer; `denied` says that the provider refused the
// request (HTTP 403), which makes an unclassified message a refusal.
PriceFeedError finnhub_response_error(const json::Value& answer, bool denied);

// Percent-encodes every byte of the UTF-8 text but A-Z, a-z, 0-9 and "-._~",
// with upper-case hexadecimal digits: for query values and path pieces.
std::string query_encode(std::string_view text);
// The same encoding appended to a secret (a URL that carries an API key).
void append_query_encoded(SecretString& out, std::string_view text);

// The string under the key of an object, trimmed of White_Space, when it is
// not empty then.
std::optional<std::string> response_text(const json::Value& value, std::string_view key);

}  // namespace norvex::price_feeds
