#pragma once
// Requests to the outside price providers: one HTTPS client configuration
// (10-second requests, at most three https: redirects, no default headers,
// 16 MiB bodies) on the process's shared transfer engine, and the send that
// turns an HTTP exchange into a parsed JSON body with its fetch time or into
// a PriceFeedError. Where the providers live, which certificates are
// trusted and what time it is are part of the environment, so tests can put
// every provider on a loopback server.

#include <asio/awaitable.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/secret.h"
#include "json/value.h"
#include "market/provider_errors.h"
#include "money/market_time.h"
#include "net/http.h"

namespace norvex::price_feeds {

// The providers' public API and web addresses (scheme and host, no "/" at
// the end).
struct ProviderEndpoints {
    std::string binance_api = "https://api.binance.com";
    std::string binance_web = "https://www.binance.com";
    std::string coingecko_api = "https://api.coingecko.com";
    std::string coingecko_web = "https://www.coingecko.com";
    std::string twelvedata_api = "https://api.twelvedata.com";
    std::string twelvedata_web = "https://twelvedata.com";
    std::string alphavantage_api = "https://www.alphavantage.co";
    std::string alphavantage_web = "https://www.alphavantage.co";
    std::string finnhub_api = "https://finnhub.io";
    std::string finnhub_web = "https://finnhub.io";
    std::string eulerpool_api = "https://api.eulerpool.com";
    std::string eulerpool_web = "https://eulerpool.com";

    // Every address set to one base (a test server impersonating them all).
    static ProviderEndpoints all_at(const std::string& base);
};

struct ProviderEnvironment {
    ProviderEndpoints endpoints;
    // How long connecting may take, and how long a request may wait for the
    // next bytes of its answer (see http::ClientOptions::stall_timeout); an
    // answer must also keep the least pace over each span of it
    // (api::LEAST_BYTES_PER_SECOND).
    std::chrono::milliseconds timeout{10'000};
    long max_redirects = 3;
    // None: the system's certificate roots.
    std::optional<std::string> trust_anchors_pem;
    // The wall clock behind every fetch time; the system's when empty.
    std::function<std::chrono::system_clock::time_point()> clock;

    UtcTime now() const;
};

// The client of one fetch, with the environment it was made for.
struct ExternalHttp {
    http::Client client;
    std::shared_ptr<const ProviderEnvironment> environment;
};

// What 403 means for a request: a bad key, a plan without the data, or ask
// the message in the body.
enum class OnForbidden : std::uint8_t { ApiKey = 0, Plan = 1, ClassifyBody = 2 };

// A prepared GET. The URL may carry an API key, and so may a header value:
// both are wiped once the request is handed to the transfer engine.
struct ProviderRequest {
    SecretString url;
    std::vector<http::Header> headers;
};

struct ProviderResponse {
    json::Value body;
    std::string fetched_at;  // RFC 3339 UTC with milliseconds

    bool operator==(const ProviderResponse&) const = default;
};

// Unreachable when no client can be made.
Result<ExternalHttp, PriceFeedError> build_external_http(const ProviderEnvironment& environment = {});

// Sends the request; statuses 401, 403, 404, 429 and any other failure become
// their errors before the body is read, a 2xx body must be one JSON value.
asio::awaitable<Result<ProviderResponse, PriceFeedError>> send_provider_request(ExternalHttp http,
                                                                                ProviderRequest request,
                                                                                OnForbidden on_forbidden);

// A plain GET of the URL, 403 read as a bad key.
asio::awaitable<Result<ProviderResponse, PriceFeedError>> get_provider_url(ExternalHttp http, SecretString url);

}  // namespace norvex::price_feeds
