/*
 * Fetches a batch of quotes from Finnhub with one request per distinct symbol, sent one after
 * another. The fetch groups the requests by symbol, sends the URL built for each group, and reads
 * the shared answer once per item, because the item's venue decides the trading day. Results and
 * errors land in `call.results` under the request keys, and an error that stops the branch is also
 * given to the groups still to come.
 */
#include "market/provider_finnhub.h"

#include <map>

#include "base/text.h"

namespace norvex::price_feeds {

namespace {

// "t" as a whole number: values past the signed range and fractions count
// as 0, which no observation passes.
std::int64_t whole_seconds(const json::Value* value) {
    if (value == nullptr) return 0;
    if (const std::int64_t* negative = value->as_signed()) return *negative;
    if (const std::uint64_t* whole = value->as_unsigned()) {
        // The cast would turn 9223372036854775808 into a negative time, so it becomes 0 first.
        return *whole > static_cast<std::uint64_t>(INT64_MAX) ? 0 : static_cast<std::int64_t>(*whole);
    }
    return 0;
}

}  // namespace

SecretString finnhub_quote_url(std::string_view api_base, std::string_view symbol, std::string_view api_key) {
    SecretString url = url_of(api_base, "/api/v1/quote?symbol=");
    append_query_encoded(url, symbol);
    url.append(std::string_view("&token="));
    append_query_encoded(url, api_key);
    return url;
}

Result<RawFeedQuote, PriceFeedError> finnhub_quote(const ProviderResponse& answer, std::string_view symbol,
                                                   std::string_view venue, std::string_view web_base) {
    const json::Value* error = member(answer.body, "error");
    // An error text wins even when the answer also holds a price.
    if (error != nullptr && error->is_string()) return fail(finnhub_response_error(answer.body, false));
    const json::Value* price_value = member(answer.body, "c");
    std::optional<std::string> price = price_value ? normalize_raw_price(*price_value) : std::nullopt;
    std::int64_t millis = 0;
    std::optional<UtcTime> observed;
    // Seconds become milliseconds, 1700000000 giving 1700000000000; a product past 64 bits leaves
    // `observed` empty and ends as Symbol not found.
    if (!__builtin_mul_overflow(whole_seconds(member(answer.body, "t")), std::int64_t{1000}, &millis)) {
        observed = observation_time(millis, answer.fetched_at);
    }
    // Finnhub answers a symbol it does not carry with a zero price and time.
    if (!price || !observed) return fail(PriceFeedError::symbol_not_found());
    RawFeedQuote quote;
    quote.symbol = std::string(symbol);
    quote.price = std::move(*price);
    quote.quoted_on = format_date(exchange_day(*observed, venue).value_or(utc_day(*observed)));
    quote.fetched_at = answer.fetched_at;
    quote.source_url = std::string(web_base);
    quote.quoted_at = format_rfc3339_millis(*observed);
    quote.price_type = "provider_price";
    return quote;
}

asio::awaitable<void> fetch_finnhub_quotes(const BranchCall& call) {
    if (call.api_key.empty()) {
        for (const ProviderRequestItem& request : call.requests)
            call.results.put(request.key, PriceFeedError::api_key());
        co_return;
    }
    // "aapl" and "AAPL" share one request. The groups hold pointers into `call.requests`, which
    // must stay unchanged meanwhile.
    std::map<std::string, std::vector<const ProviderRequestItem*>> groups;
    for (const ProviderRequestItem& request : call.requests) groups[text::to_upper(request.symbol)].push_back(&request);
    std::optional<PriceFeedError> stop;
    for (const auto& [symbol, items] : groups) {
        // Checked before the cancel flag, so after a stopping error the remaining items still get
        // that error, even in a cancelled fetch.
        if (stop) {
            for (const ProviderRequestItem* item : items) call.results.put(item->key, *stop);
            continue;
        }
        if (call.cancel.is_cancelled()) co_return;
        ProviderRequest request;
        request.url = finnhub_quote_url(call.endpoints().finnhub_api, symbol, call.api_key);
        auto answer = co_await send_provider_request(call.http, std::move(request), OnForbidden::ClassifyBody);
        for (const ProviderRequestItem* item : items) {
            auto result = answer ? finnhub_quote(*answer, symbol, item->venue, call.endpoints().finnhub_web)
                                 : Result<RawFeedQuote, PriceFeedError>(fail(answer.error()));
            if (result) {
                call.results.put(item->key, std::move(*result));
                continue;
            }
            // The error is copied here before the next line moves it out; the group's other items
            // still get their own results.
            if (result.error().stops_branch()) stop = result.error();
            call.results.put(item->key, std::move(result).error());
        }
    }
}

}  // namespace norvex::price_feeds
