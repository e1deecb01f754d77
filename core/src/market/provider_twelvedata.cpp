/*
 * Fetches quotes for a list of provider requests and stores a price or an error under each
 * request's key. Requests are first grouped by venue and upper-cased ticker, then sent venue by
 * venue in small batches, each awaited before the next one starts. Every record that comes back is
 * parsed and handed to all requests that share its ticker. An error that stops the branch is kept
 * in shared state, ends the run after the current batch and becomes the answer of the requests
 * still waiting. Cancellation is looked at between batches and leaves the remaining requests
 * without an answer.
 */
#include "market/provider_twelvedata.h"

#include <map>

#include "base/text.h"
#include "market/feed_venues.h"

namespace norvex::price_feeds {

namespace {

using text::contains;

using TickerGroups = std::map<std::string, std::vector<const ProviderRequestItem*>>;

// The numeric code decides first and the message text only when the code is none of 401, 429 or
// 403. A record with code 404 and a message holding both "available" and "plan" is therefore a
// plan error, while one with no telling words ends as symbol not found.
PriceFeedError classify_error_record(const json::Value& record) {
    const json::Value* code_value = member(record, "code");
    std::int64_t code = 0;
    if (std::optional<std::int64_t> whole = signed_integer(code_value)) code = *whole;
    const json::Value* message_value = member(record, "message");
    const std::string message =
        message_value != nullptr && message_value->is_string() ? text::ascii_lower(*message_value->as_string()) : "";
    if (code == 401) return PriceFeedError::api_key();
    if (code == 429) return PriceFeedError::rate_limited();
    if (code == 403) return PriceFeedError::plan();
    // The order of the text tests matters: a message that mentions both "credits" and "upgrade"
    // counts as rate limited, because this test runs before the plan words.
    if (contains(message, "limit") || contains(message, "credits")) return PriceFeedError::rate_limited();
    if (contains(message, "upgrade") || contains(message, "subscription") ||
        (contains(message, "available") && contains(message, "plan"))) {
        return PriceFeedError::plan();
    }
    if (contains(message, "apikey") || contains(message, "api key")) return PriceFeedError::api_key();
    return PriceFeedError::symbol_not_found();
}

// A whole-number "code" marks an error even when "status" is absent, so a quote record must carry
// neither sign.
bool is_error_record(const json::Value& record) {
    const json::Value* status = member(record, "status");
    if (status != nullptr && status->is_string() && *status->as_string() == "error") return true;
    return signed_integer(member(record, "code")).has_value();
}

// The answer record of one ticker in a batch answer, or null.
const json::Value* record_of(const json::Value& answer, const std::string& ticker, std::size_t batch_size) {
    // A request for one ticker is answered with the bare record, not with an object keyed by
    // ticker.
    if (batch_size == 1) return &answer;
    // A top-level "code" or an error status speaks for the whole batch, so the same record is
    // returned for each ticker and each one gets that error.
    if (member(answer, "code") != nullptr) return &answer;
    const json::Value* status = member(answer, "status");
    if (status != nullptr && status->is_string() && *status->as_string() == "error") return &answer;
    if (const json::Value* record = member(answer, ticker)) return record;
    return member(answer, text::to_lower(ticker));
}

// Handles one branch call. It keeps a reference to the call and pointers to its requests, so both
// must stay alive and the request list unchanged until run() has finished.
class TwelveDataCall {
public:
    explicit TwelveDataCall(const BranchCall& call) : call_(call) {}

    asio::awaitable<void> run() {
        if (call_.cancel.is_cancelled()) co_return;
        // Without a key nothing is sent; each request is answered with the key error at once.
        if (call_.api_key.empty()) {
            for (const ProviderRequestItem& request : call_.requests)
                call_.results.put(request.key, PriceFeedError::api_key());
            co_return;
        }
        group_requests();
        for (const auto& [venue, tickers] : venues_) {
            std::vector<std::string> names;
            // The map keys are unique and sorted, so a ticker wanted by several requests is sent
            // once and the batches come out in a stable order.
            for (const auto& entry : tickers) names.push_back(entry.first);
            // With 19 tickers the batches cover positions 0 to 7, 8 to 15 and 16 to 18; the
            // minimum below keeps the last one inside the list.
            for (std::size_t start = 0; start < names.size(); start += TWELVE_DATA_BATCH) {
                if (call_.cancel.is_cancelled()) co_return;
                const std::size_t end = std::min(names.size(), start + TWELVE_DATA_BATCH);
                std::vector<std::string> batch(names.begin() + static_cast<std::ptrdiff_t>(start),
                                               names.begin() + static_cast<std::ptrdiff_t>(end));
                co_await send_batch(venue, tickers, batch);
                if (stop_) {
                    for (const ProviderRequestItem& request : call_.requests) {
                        // Requests answered earlier, including those of the batch that failed,
                        // keep their own result.
                        if (!call_.results.answered(request.key)) call_.results.put(request.key, *stop_);
                    }
                    co_return;
                }
            }
        }
    }

private:
    // Splits "TICKER:VENUE" at its colon; a symbol without a colon has an empty venue. Malformed
    // symbols are answered here and never reach a batch.
    void group_requests() {
        for (const ProviderRequestItem& request : call_.requests) {
            const std::string& symbol = request.symbol;
            const std::size_t colon = symbol.find(':');
            std::string_view ticker = symbol;
            std::string_view venue_text;
            if (colon != std::string::npos) {
                ticker = std::string_view(symbol).substr(0, colon);
                venue_text = std::string_view(symbol).substr(colon + 1);
                // Clearing the ticker marks the symbol as malformed. ":XLON", "VOD:" and "A:B:C"
                // all end this way.
                if (ticker.empty() || venue_text.empty() || venue_text.find(':') != std::string_view::npos) ticker = {};
            }
            if (ticker.empty()) {
                call_.results.put(request.key, PriceFeedError::symbol_not_found());
                continue;
            }
            // Upper-casing puts "vod" and "VOD" under one ticker, and the stored pointers let one
            // answer reach both requests.
            venues_[canonical_venue(venue_text)][text::to_upper(ticker)].push_back(&request);
        }
    }

    // The ticker must be a key of the given group, since at() throws otherwise; batches are built
    // from the same map, which guarantees it.
    void answer_ticker(const TickerGroups& tickers, const std::string& ticker,
                       const Result<RawFeedQuote, PriceFeedError>& result) {
        // Only remembered here. The loop in send_batch still answers the other tickers of the
        // batch before run() acts on it.
        if (!result && result.error().stops_branch()) stop_ = result.error();
        for (const ProviderRequestItem* request : tickers.at(ticker)) {
            if (result) {
                call_.results.put(request->key, *result);
            } else {
                call_.results.put(request->key, result.error());
            }
        }
    }

    asio::awaitable<void> send_batch(const std::string& venue, const TickerGroups& tickers,
                                     const std::vector<std::string>& batch) {
        ProviderRequest request;
        request.url = twelve_data_quote_url(call_.endpoints().twelvedata_api, batch, venue, call_.api_key);
        auto answer = co_await send_provider_request(call_.http, std::move(request), OnForbidden::Plan);
        for (const std::string& ticker : batch) {
            // A failed request has no records, so its one error goes to each ticker of the batch.
            if (!answer) {
                answer_ticker(tickers, ticker, fail(answer.error()));
                continue;
            }
            // The record points into the answer body, which stays alive in this coroutine until
            // the loop ends.
            const json::Value* record = record_of(answer->body, ticker, batch.size());
            if (record == nullptr) {
                answer_ticker(tickers, ticker, fail(PriceFeedError::symbol_not_found()));
                continue;
            }
            answer_ticker(tickers, ticker,
                          parse_twelve_data_entry(*record, answer->fetched_at, call_.endpoints().twelvedata_web));
        }
    }

    const BranchCall& call_;
    // Canonical venue to ticker to requests, with the empty string as the venue of symbols that
    // named none.
    std::map<std::string, TickerGroups> venues_;
    std::optional<PriceFeedError> stop_;
};

}  // namespace

// The URL contains the API key, which is why it is built and returned as a SecretString.
SecretString twelve_data_quote_url(std::string_view api_base, const std::vector<std::string>& tickers,
                                   std::string_view venue, std::string_view api_key) {
    std::string symbols;
    for (const std::string& ticker : tickers) {
        if (!symbols.empty()) symbols.push_back(',');
        symbols += ticker;
    }
    SecretString url = url_of(api_base, "/quote?symbol=");
    append_query_encoded(url, symbols);
    url.append(std::string_view("&apikey="));
    append_query_encoded(url, api_key);
    if (is_mic_shaped(venue)) {
        url.append(std::string_view("&mic_code="));
        append_query_encoded(url, venue);
    } else if (!venue.empty()) {
        url.append(std::string_view("&exchange="));
        append_query_encoded(url, venue);
    }
    return url;
}

Result<RawFeedQuote, PriceFeedError> parse_twelve_data_entry(const json::Value& record, std::string_view fetched_at,
                                                             std::string_view web_base) {
    if (!record.is_object()) return fail(PriceFeedError::symbol_not_found());
    // Errors arrive inside ordinary answers, so this test comes before any price is read.
    if (is_error_record(record)) return fail(classify_error_record(record));
    RawFeedQuote quote;
    const json::Value* close = member(record, "close");
    const json::Value* price = member(record, "price");
    // "price" is used when "close" is absent or does not normalise, for example when it is zero;
    // price_type records which one was taken.
    if (std::optional<std::string> value = close ? normalize_raw_price(*close) : std::nullopt) {
        quote.price = std::move(*value);
        quote.price_type = "close";
    } else if (std::optional<std::string> fallback = price ? normalize_raw_price(*price) : std::nullopt) {
        quote.price = std::move(*fallback);
        quote.price_type = "provider_price";
    } else {
        return fail(PriceFeedError::symbol_not_found());
    }
    const json::Value* datetime = member(record, "datetime");
    std::optional<std::string_view> datetime_text;
    if (datetime != nullptr && datetime->is_string()) datetime_text = *datetime->as_string();
    std::optional<std::string> symbol = trimmed_text(member(record, "symbol"));
    if (!symbol) return fail(PriceFeedError::unexpected());
    quote.symbol = std::move(*symbol);
    quote.name = trimmed_text(member(record, "name"));
    quote.exchange = trimmed_text(member(record, "exchange"));
    quote.mic_code = trimmed_text(member(record, "mic_code"));
    quote.currency = trimmed_text(member(record, "currency"));
    std::string venue_text;
    // The venue decides which calendar day counts as today in quote_date. "exchange" is consulted
    // only when the record has no "mic_code" member.
    if (const json::Value* mic = member(record, "mic_code")) {
        if (mic->is_string()) venue_text = *mic->as_string();
    } else if (const json::Value* exchange = member(record, "exchange"); exchange != nullptr && exchange->is_string()) {
        venue_text = *exchange->as_string();
    }
    // Refuses a quote whose date is missing, malformed or later than the venue's day at the time
    // of the fetch.
    std::optional<std::string> day = quote_date(datetime_text, fetched_at, venue_text);
    if (!day) return fail(missing_dated_quote());
    quote.quoted_on = std::move(*day);
    quote.fetched_at = std::string(fetched_at);
    quote.source_url = std::string(web_base);
    return quote;
}

// The object lives in this coroutine's frame while run() is awaited; the caller must keep the call
// itself alive just as long.
asio::awaitable<void> fetch_twelve_data_quotes(const BranchCall& call) {
    TwelveDataCall twelve_data(call);
    co_await twelve_data.run();
}

}  // namespace norvex::price_feeds
