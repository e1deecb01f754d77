#pragma once
// One provider asked for the quotes of a batch of listings: every request
// the fetch reaches ends with exactly one quote or one error under its key;
// requests left unreached because the fetch was cancelled have neither.
// Requests go out one after another, as few as each provider allows.

#include <asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/secret.h"
#include "market/feed_settings.h"
#include "market/provider_errors.h"
#include "market/provider_transport.h"
#include "market/quote_normalise.h"
#include "net/client.h"
#include "portfolio/price_feeds.h"

namespace norvex::price_feeds {

// The cancel flag of a price synchronisation, shared with the UI thread.
// Copies share one flag.
class SyncCancelToken {
public:
    SyncCancelToken() : flag_(std::make_shared<std::atomic<bool>>(false)) {}
    void cancel() const { flag_->store(true, std::memory_order_release); }
    bool is_cancelled() const { return flag_->load(std::memory_order_acquire); }

private:
    std::shared_ptr<std::atomic<bool>> flag_;
};

// Quotes and errors by the requests' keys.
struct ProviderQuotes {
    std::map<std::string, RawFeedQuote> quotes;
    std::map<std::string, PriceFeedError> errors;

    void put(const std::string& key, RawFeedQuote quote) { quotes.insert_or_assign(key, std::move(quote)); }
    void put(const std::string& key, PriceFeedError error) { errors.insert_or_assign(key, std::move(error)); }
    bool answered(const std::string& key) const { return quotes.contains(key) || errors.contains(key); }
};

// What a provider branch works with. Held by the dispatch while the branch
// runs.
struct BranchCall {
    const std::vector<ProviderRequestItem>& requests;
    // Trimmed; empty when there is none.
    std::string_view api_key;
    const ExternalHttp& http;
    const SyncCancelToken& cancel;
    std::chrono::milliseconds spacing;
    ProviderQuotes& results;

    const ProviderEndpoints& endpoints() const { return http.environment->endpoints; }
};

// Waits `spacing` from `since` in slices of at most 50 ms, checking the
// flag before each; false when the flag ended the wait.
asio::awaitable<bool> wait_spaced(std::chrono::steady_clock::time_point since, std::chrono::milliseconds spacing,
                                  SyncCancelToken cancel);

// Small readers the provider branches share.
// The member of an object, or null (also for a value that is no object).
const json::Value* member(const json::Value& value, std::string_view key);
// A JSON integer that fits a signed 64-bit number; none for fractions and
// larger numbers.
std::optional<std::int64_t> signed_integer(const json::Value* value);
// The trimmed text of a string member, none when missing, not a string or
// blank (response_text of a possibly absent value).
std::optional<std::string> trimmed_text(const json::Value* value);
// base + path, in secret memory since a query may carry a key.
SecretString url_of(std::string_view base, std::string_view path);

// `client` serves only the two exchanges; `spacing_ms` only Alpha Vantage.
asio::awaitable<ProviderQuotes> fetch_provider_quote(std::vector<ProviderRequestItem> requests, ProviderId provider,
                                                     SecretString api_key, std::optional<api::NorvexClient> client,
                                                     std::uint64_t spacing_ms, SyncCancelToken cancel,
                                                     ProviderEnvironment environment = {});

}  // namespace norvex::price_feeds
