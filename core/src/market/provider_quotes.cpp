/*
 * Takes one batch of requests to one provider and gathers the outcome for each key in a single
 * `ProviderQuotes` that is passed down by reference. `fetch_provider_quote` is the way in: the two
 * exchanges are served from a server snapshot through the `NorvexClient`, while the other
 * providers get an external HTTP client and a `BranchCall`. The JSON, URL and waiting helpers that
 * the provider branches share are here as well.
 */
#include "market/provider_quotes.h"

#include <algorithm>

#include "base/text.h"
#include "market/bse.h"
#include "market/bvb.h"
#include "market/market_data_requests.h"
#include "market/provider_alphavantage.h"
#include "market/provider_crypto.h"
#include "market/provider_eulerpool.h"
#include "market/provider_finnhub.h"
#include "market/provider_twelvedata.h"
#include "money/market_time.h"
#include "net/runtime.h"

namespace norvex::price_feeds {

namespace {

using namespace std::chrono;

void answer_all(const std::vector<ProviderRequestItem>& requests, const PriceFeedError& error, ProviderQuotes& out) {
    for (const ProviderRequestItem& request : requests) out.put(request.key, error);
}

// The answer's fetch time when it is RFC 3339, else now.
std::string snapshot_fetch_time(std::string_view fetched_at, const ProviderEnvironment& environment) {
    // Parsing only tests the text; a valid time is passed on exactly as it came.
    if (parse_rfc3339(fetched_at)) return std::string(fetched_at);
    return format_rfc3339_millis(environment.now());
}

// One share snapshot from the server serves every request of the call; the
// cancel flag is read once, when it has arrived.
asio::awaitable<void> bse_branch(const std::vector<ProviderRequestItem>& requests, api::NorvexClient client,
                                 const SyncCancelToken& cancel, const ProviderEnvironment& environment,
                                 ProviderQuotes& out) {
    auto answer = co_await jobs::requests::bse_shares(std::move(client));
    if (!answer) {
        // This comes before the cancel check, so a failed request is reported for the whole batch
        // even when the fetch was cancelled meanwhile.
        answer_all(requests, bse::map_api_error(std::move(answer).error()), out);
        co_return;
    }
    if (cancel.is_cancelled()) co_return;
    const std::string fetched_at = snapshot_fetch_time(answer->fetched_at, environment);
    const bse::BseParsedSnapshot snapshot = bse::parse_bse_shares_snapshot(*answer, fetched_at);
    // A snapshot without shares is an error of the answer itself, so the batch does not report
    // each symbol as not found.
    if (snapshot.empty()) {
        answer_all(requests, PriceFeedError::make(PriceFeedErrorKind::UnexpectedResponse, bse::NO_SHARES_MESSAGE), out);
        co_return;
    }
    for (const ProviderRequestItem& request : requests) {
        const bse::BseParsedShare* share = snapshot.find(request.symbol);
        // There is no quote either when the share is not in the snapshot or when
        // `select_bse_quote` finds none for the preferred price; both end as Symbol not found.
        auto quote =
            share == nullptr ? std::nullopt : bse::select_bse_quote(*share, request.preferred_price, fetched_at);
        if (quote) {
            out.put(request.key, std::move(*quote));
        } else {
            out.put(request.key, PriceFeedError::symbol_not_found());
        }
    }
}

// Takes the same steps as `bse_branch`, in the same order, but `preferred_price` plays no part: a
// share that is found always yields its quote.
asio::awaitable<void> bvb_branch(const std::vector<ProviderRequestItem>& requests, api::NorvexClient client,
                                 const SyncCancelToken& cancel, const ProviderEnvironment& environment,
                                 ProviderQuotes& out) {
    auto answer = co_await jobs::requests::bvb_shares(std::move(client));
    if (!answer) {
        answer_all(requests, bvb::map_api_error(std::move(answer).error()), out);
        co_return;
    }
    if (cancel.is_cancelled()) co_return;
    const std::string fetched_at = snapshot_fetch_time(answer->fetched_at, environment);
    const bvb::BvbParsedSnapshot snapshot = bvb::parse_bvb_shares_snapshot(*answer, fetched_at);
    if (snapshot.empty()) {
        answer_all(requests, PriceFeedError::make(PriceFeedErrorKind::UnexpectedResponse, bvb::NO_SHARES_MESSAGE), out);
        co_return;
    }
    for (const ProviderRequestItem& request : requests) {
        if (const bvb::BvbParsedShare* share = snapshot.find(request.symbol)) {
            out.put(request.key, bvb::to_raw_feed_quote(*share, fetched_at));
        } else {
            out.put(request.key, PriceFeedError::symbol_not_found());
        }
    }
}

// Expects Bse or Bvb, since anything other than Bse is handled as Bvb. Without a client no request
// is made and the whole batch is told to sign in.
asio::awaitable<void> exchange_branch(ProviderId provider, const std::vector<ProviderRequestItem>& requests,
                                      const std::optional<api::NorvexClient>& client, const SyncCancelToken& cancel,
                                      const ProviderEnvironment& environment, ProviderQuotes& out) {
    if (!client) {
        const std::string_view message = provider == ProviderId::Bse ? BSE_SIGN_IN_MESSAGE : BVB_SIGN_IN_MESSAGE;
        answer_all(requests, PriceFeedError::make(PriceFeedErrorKind::AccessDenied, message), out);
        co_return;
    }
    if (provider == ProviderId::Bse) {
        co_await bse_branch(requests, *client, cancel, environment, out);
    } else {
        co_await bvb_branch(requests, *client, cancel, environment, out);
    }
}

// The exchanges do nothing here because `fetch_provider_quote` has already sent them to
// `exchange_branch`. A new provider needs its own case, or its requests would end with neither
// quote nor error.
asio::awaitable<void> run_branch(ProviderId provider, const BranchCall& call) {
    switch (provider) {
    case ProviderId::Binance: co_await fetch_binance_quotes(call); break;
    case ProviderId::CoinGecko: co_await fetch_coingecko_quotes(call); break;
    case ProviderId::TwelveData: co_await fetch_twelve_data_quotes(call); break;
    case ProviderId::AlphaVantage: co_await fetch_alpha_vantage_quotes(call); break;
    case ProviderId::Finnhub: co_await fetch_finnhub_quotes(call); break;
    case ProviderId::Eulerpool: co_await fetch_eulerpool_quotes(call); break;
    case ProviderId::Bse:
    case ProviderId::Bvb: break;
    }
}

}  // namespace

// The result points into `value`, so it must not outlive it.
const json::Value* member(const json::Value& value, std::string_view key) {
    const json::Object* object = value.as_object();
    return object == nullptr ? nullptr : object->find(key);
}

std::optional<std::int64_t> signed_integer(const json::Value* value) {
    if (value == nullptr) return std::nullopt;
    if (const std::int64_t* negative = value->as_signed()) return *negative;
    if (const std::uint64_t* whole = value->as_unsigned()) {
        // 9223372036854775807 still fits; one more gives none instead of wrapping to a negative
        // number.
        if (*whole > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<std::int64_t>(*whole);
    }
    return std::nullopt;
}

std::optional<std::string> trimmed_text(const json::Value* value) {
    if (value == nullptr || !value->is_string()) return std::nullopt;
    // The trimmed view still looks into the JSON value; the copy returned below frees the caller
    // from its lifetime. " EUR " gives "EUR", and blanks alone give none.
    std::string_view trimmed = text::trim(*value->as_string());
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

SecretString url_of(std::string_view base, std::string_view path) {
    SecretString url;
    // Leaves 64 spare bytes for the query the caller appends, so a short symbol and key need no
    // regrowth: 18 bytes of base and 21 of path reserve 103.
    url.reserve(base.size() + path.size() + 64);
    url.append(base);
    url.append(path);
    return url;
}

// Time already spent since `since` counts: with a spacing of 1200 ms and 500 ms gone, about 700 ms
// are slept. The flag is read before the clock, so a cancelled fetch gets false even when the wait
// is already over. The steady clock keeps wall clock changes from altering the wait.
asio::awaitable<bool> wait_spaced(steady_clock::time_point since, milliseconds spacing, SyncCancelToken cancel) {
    const steady_clock::time_point until = since + spacing;
    for (;;) {
        if (cancel.is_cancelled()) co_return false;
        const steady_clock::time_point now = steady_clock::now();
        if (now >= until) co_return true;
        // The last slice is cut to what remains, so 20 ms left sleeps 20 and not 50.
        co_await runtime::sleep_for(std::min<steady_clock::duration>(until - now, milliseconds(50)));
    }
}

// The arguments are taken by value so that the coroutine owns them across its suspensions; the
// branches work on references to them.
asio::awaitable<ProviderQuotes> fetch_provider_quote(std::vector<ProviderRequestItem> requests, ProviderId provider,
                                                     SecretString api_key, std::optional<api::NorvexClient> client,
                                                     std::uint64_t spacing_ms, SyncCancelToken cancel,
                                                     ProviderEnvironment environment) {
    ProviderQuotes results;
    // An empty or already cancelled batch returns no entries, before any client is built.
    if (requests.empty() || cancel.is_cancelled()) co_return results;
    if (provider == ProviderId::Bse || provider == ProviderId::Bvb) {
        co_await exchange_branch(provider, requests, client, cancel, environment, results);
        co_return results;
    }
    // Built only after the exchanges have been dealt with, as they do not use it. If it fails,
    // every request gets that error.
    auto http = build_external_http(environment);
    if (!http) {
        answer_all(requests, http.error(), results);
        co_return results;
    }
    // Milliseconds past what a duration holds are waits nobody sees end.
    const std::uint64_t capped = std::min<std::uint64_t>(spacing_ms, 1'000'000'000'000ull);
    // The call holds references and a key view into this coroutine's own variables, so the branch
    // must finish before they go, which awaiting it below ensures. A key of blanks only becomes
    // empty here, and the Finnhub branch then reports a key error.
    const BranchCall call{
        requests, text::trim(api_key.view()), *http, cancel, milliseconds(static_cast<milliseconds::rep>(capped)),
        results};
    co_await run_branch(provider, call);
    co_return results;
}

}  // namespace norvex::price_feeds
