/*
 * Prices crypto symbols from Binance order books and trades, and from CoinGecko reference prices.
 * The Binance branch groups its requests by symbol, tries to load the needed books with one
 * request, then serves each request from what it has cached, asking for a single book or trade
 * where that is missing. If the preferred kind of price fails it tries the other, but a rate limit
 * ends all asking and goes to the remaining requests as their error. The CoinGecko branch sends
 * one request for all coins and currencies and picks each request's pair out of the answer. The
 * quote functions do no I/O; they turn an answer into a dated quote or a refusal.
 */
#include "market/provider_crypto.h"

#include <algorithm>
#include <map>

#include "base/text.h"
#include "json/writer.h"

namespace norvex::price_feeds {

namespace {

using BookAnswer = Result<ProviderResponse, PriceFeedError>;
using TradeResult = Result<RawFeedQuote, PriceFeedError>;

// One usable side of a book record: its normalised price.
std::optional<std::string> usable_side(const json::Value& record, std::string_view price_key,
                                       std::string_view quantity_key) {
    // A record may lack the quantity, but one that is present must parse like a price; otherwise
    // the side is dropped even though it has a price.
    if (const json::Value* quantity = member(record, quantity_key)) {
        if (!normalize_raw_price(*quantity)) return std::nullopt;
    }
    const json::Value* price = member(record, price_key);
    if (price == nullptr) return std::nullopt;
    return normalize_raw_price(*price);
}

// What one Binance branch call keeps between its requests.
class BinanceCall {
public:
    explicit BinanceCall(const BranchCall& call) : call_(call) {}

    // Grouping must come first, since the joint book request is made up from the groups. The joint
    // request may already set stop_, in which case the loop only hands out that error.
    asio::awaitable<void> run() {
        group_requests();
        co_await fetch_books_together();
        for (const auto& [symbol, requests] : groups_) {
            for (const ProviderRequestItem* request : requests) {
                // Tested before stop_, so that a cancelled branch puts no further results, not
                // even errors.
                if (call_.cancel.is_cancelled()) co_return;
                if (stop_) {
                    call_.results.put(request->key, *stop_);
                    continue;
                }
                const bool go_on = co_await serve(symbol, *request);
                if (!go_on) co_return;
            }
        }
    }

private:
    // The upper-cased symbol is the key everywhere: it goes into the URLs and must equal the
    // symbol Binance reports for a joint book to be found again.
    void group_requests() {
        for (const ProviderRequestItem& request : call_.requests) {
            groups_[text::to_upper(request.symbol)].push_back(&request);
        }
    }

    // A symbol is included as soon as one of its requests prefers a book side. With "last_trade"
    // and "bid" both wanted for BTCEUR it is listed; with "last_trade" alone its book is fetched
    // only if the trade fails.
    std::vector<std::string> book_symbols() const {
        std::vector<std::string> symbols;
        for (const auto& [symbol, requests] : groups_) {
            const bool needs_book = std::any_of(requests.begin(), requests.end(), [](const ProviderRequestItem* r) {
                return r->preferred_price != "last_trade";
            });
            if (needs_book) symbols.push_back(symbol);
        }
        return symbols;
    }

    asio::awaitable<void> fetch_books_together() {
        const std::vector<std::string> symbols = book_symbols();
        // For a single symbol the joint request saves nothing, so book() asks for it when it is
        // needed.
        if (symbols.size() < 2 || call_.cancel.is_cancelled()) co_return;
        SecretString url = binance_book_tickers_url(call_.endpoints().binance_api, symbols);
        auto answer = co_await get_provider_url(call_.http, std::move(url));
        if (!answer) {
            // Other failures leave the symbols to be asked one by one.
            if (answer.error().kind == PriceFeedErrorKind::RateLimited) stop_ = answer.error();
            co_return;
        }
        const json::Array* records = answer->body.as_array();
        // Any other shape leaves books_ empty, and book() then asks for each symbol separately.
        if (records == nullptr) co_return;
        for (const json::Value& record : *records) {
            std::optional<std::string> symbol = response_text(record, "symbol");
            if (!symbol) continue;
            // Each record is stored as if it had been answered alone, with the joint fetch time,
            // so book() need not know where it came from. A symbol absent from the answer is not
            // stored and is asked for later.
            books_.insert_or_assign(*symbol, BookAnswer(ProviderResponse{record, answer->fetched_at}));
        }
    }

    // Serves one request; false when the branch must end (cancelled).
    asio::awaitable<bool> serve(const std::string& symbol, const ProviderRequestItem& request) {
        const bool trade_first = request.preferred_price == "last_trade";
        std::optional<PriceFeedError> last_error;
        for (int attempt = 0; attempt < 2; ++attempt) {
            // Picks the preferred source on attempt 0 and the other on attempt 1. With trade_first
            // false, attempt 0 compares true with false and takes the book, then attempt 1
            // compares false with false and takes the trade.
            const bool trade = (attempt == 0) == trade_first;
            // Not a conditional expression: g++ 12 mishandles co_await in
            // one (the result's strings end up in a freed frame).
            TradeResult result = fail(missing_dated_quote());
            if (trade) {
                result = co_await last_trade(symbol);
            } else {
                result = co_await book(symbol, request);
            }
            if (result) {
                call_.results.put(request.key, std::move(*result));
                co_return true;
            }
            // The fallback would go to the same provider, so it is not tried. Returning true lets
            // run() go on and give stop_ to the remaining requests.
            if (result.error().kind == PriceFeedErrorKind::RateLimited) {
                stop_ = result.error();
                call_.results.put(request.key, result.error());
                co_return true;
            }
            // A quote that arrived is still recorded above; after a failure, a cancel leaves the
            // request without a result.
            if (call_.cancel.is_cancelled()) co_return false;
            last_error = std::move(result).error();
        }
        // Set by now, because both attempts failed. The error reported is the one from the
        // fallback, not from the preferred source.
        call_.results.put(request.key, std::move(*last_error));
        co_return true;
    }

    // The answer is cached rather than the quote, because a bid and an ask request for one symbol
    // read different sides of the same record. Failed answers are cached too and are not asked for
    // again.
    asio::awaitable<TradeResult> book(const std::string& symbol, const ProviderRequestItem& request) {
        auto found = books_.find(symbol);
        if (found == books_.end()) {
            SecretString url = binance_book_ticker_url(call_.endpoints().binance_api, symbol);
            BookAnswer answer = co_await get_provider_url(call_.http, std::move(url));
            // found was the end iterator until here; it must point at the new entry before it is
            // read below.
            found = books_.insert_or_assign(symbol, std::move(answer)).first;
        }
        if (!found->second) co_return fail(found->second.error());
        std::optional<RawFeedQuote> quote =
            binance_book_quote(found->second->body, symbol, request.preferred_price, found->second->fetched_at,
                               call_.endpoints().binance_web);
        if (!quote) co_return fail(missing_dated_quote());
        co_return std::move(*quote);
    }

    // The result does not depend on the request, so the finished quote or error itself can be
    // cached and shared.
    asio::awaitable<TradeResult> last_trade(const std::string& symbol) {
        auto found = trades_.find(symbol);
        if (found != trades_.end()) co_return found->second;
        SecretString url = binance_trades_url(call_.endpoints().binance_api, symbol);
        auto answer = co_await get_provider_url(call_.http, std::move(url));
        TradeResult result = answer ? binance_last_trade_quote(*answer, symbol, call_.endpoints().binance_web)
                                    : TradeResult(fail(std::move(answer).error()));
        trades_.insert_or_assign(symbol, result);
        co_return result;
    }

    // Held by reference, and groups_ points into its requests, so the call must outlive this
    // object.
    const BranchCall& call_;
    std::map<std::string, std::vector<const ProviderRequestItem*>> groups_;
    std::map<std::string, BookAnswer> books_;
    std::map<std::string, TradeResult> trades_;
    // Once set, no further request is sent and later requests receive this error.
    std::optional<PriceFeedError> stop_;
};

// std::unique removes only neighbouring duplicates, so the sort has to come first. It also makes
// the URL independent of the order of the requests.
std::vector<std::string> sorted_unique(std::vector<std::string> values) {
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    return values;
}

// Values must not contain a comma, or one would be read as two.
std::string joined(const std::vector<std::string>& values) {
    std::string out;
    for (const std::string& value : values) {
        if (!out.empty()) out.push_back(',');
        out += value;
    }
    return out;
}

}  // namespace

// The parameter is a JSON array such as ["BTCEUR","ETHEUR"], encoded as a whole so that its
// brackets and quotes survive in the URL.
SecretString binance_book_tickers_url(std::string_view api_base, const std::vector<std::string>& symbols) {
    json::Writer array;
    array.begin_array();
    for (const std::string& symbol : symbols) array.string(symbol);
    array.end_array();
    SecretString url = url_of(api_base, "/api/v3/ticker/bookTicker?symbols=");
    append_query_encoded(url, array.text());
    return url;
}

SecretString binance_book_ticker_url(std::string_view api_base, std::string_view symbol) {
    SecretString url = url_of(api_base, "/api/v3/ticker/bookTicker?symbol=");
    append_query_encoded(url, symbol);
    return url;
}

SecretString binance_trades_url(std::string_view api_base, std::string_view symbol) {
    SecretString url = url_of(api_base, "/api/v3/trades?symbol=");
    append_query_encoded(url, symbol);
    // One trade is enough, as binance_last_trade_quote reads only the last element.
    url.append(std::string_view("&limit=1"));
    return url;
}

std::string binance_trade_page(std::string_view web_base, std::string_view symbol) {
    return std::string(web_base) + "/en/trade/" + query_encode(text::to_upper(symbol));
}

// The symbol must match exactly, which keeps a record of another pair from pricing this one. Any
// side other than "ask" starts with the bid.
std::optional<RawFeedQuote> binance_book_quote(const json::Value& record, std::string_view symbol,
                                               std::string_view side, std::string_view fetched_at,
                                               std::string_view web_base) {
    const json::Value* reported = member(record, "symbol");
    if (reported == nullptr || !reported->is_string() || *reported->as_string() != symbol) return std::nullopt;
    std::optional<ZonedTime> fetched = parse_rfc3339(fetched_at);
    if (!fetched) return std::nullopt;
    const bool ask_first = side == "ask";
    std::string_view sides[2] = {ask_first ? "ask" : "bid", ask_first ? "bid" : "ask"};
    // An unusable first side falls back to the other side of the same record.
    for (std::string_view name : sides) {
        const std::string price_key = std::string(name) + "Price";
        const std::string quantity_key = std::string(name) + "Qty";
        std::optional<std::string> price = usable_side(record, price_key, quantity_key);
        if (!price) continue;
        RawFeedQuote quote;
        quote.symbol = std::string(symbol);
        quote.price = std::move(*price);
        // No time is read from the record, so the quote gets the calendar day of the fetch in that
        // timestamp's own offset. A fetch at 00:30 with offset +02:00 is 22:30 UTC on the day
        // before; adding the offset brings it back to the right day.
        quote.quoted_on = format_date(std::chrono::floor<std::chrono::days>(fetched->instant + fetched->offset));
        quote.fetched_at = std::string(fetched_at);
        quote.source_url = binance_trade_page(web_base, symbol);
        // Names the side actually used, so a request for "ask" can yield "bid".
        quote.price_type = std::string(name);
        return quote;
    }
    return std::nullopt;
}

// The quote takes its symbol from the caller, as none is read from the trade. Every refusal is the
// same missing-quote error, which lets serve() go on to the book.
Result<RawFeedQuote, PriceFeedError> binance_last_trade_quote(const ProviderResponse& answer, std::string_view symbol,
                                                              std::string_view web_base) {
    const json::Array* trades = answer.body.as_array();
    if (trades == nullptr || trades->empty() || !trades->back().is_object()) return fail(missing_dated_quote());
    const json::Value& trade = trades->back();
    std::optional<std::int64_t> millis = signed_integer(member(trade, "time"));
    if (!millis || *millis <= 0) return fail(missing_dated_quote());
    std::optional<UtcTime> traded_at = observation_time(*millis, answer.fetched_at);
    if (!traded_at) return fail(missing_dated_quote());
    const json::Value* price_value = member(trade, "price");
    std::optional<std::string> price = price_value ? normalize_raw_price(*price_value) : std::nullopt;
    if (!price) return fail(missing_dated_quote());
    RawFeedQuote quote;
    quote.symbol = text::to_upper(symbol);
    quote.price = std::move(*price);
    // The UTC day of the trade itself, unlike a book quote, which is dated by its fetch.
    quote.quoted_on = format_date(utc_day(*traded_at));
    quote.fetched_at = answer.fetched_at;
    quote.source_url = binance_trade_page(web_base, symbol);
    quote.quoted_at = format_rfc3339_millis(*traded_at);
    quote.price_type = "last_trade";
    return quote;
}

// The answer covers each coin in each currency, so one request can serve any mix of pairs.
SecretString coingecko_price_url(std::string_view api_base, const std::vector<std::string>& coin_ids,
                                 const std::vector<std::string>& currencies, std::string_view api_key) {
    SecretString url = url_of(api_base, "/api/v3/simple/price?ids=");
    append_query_encoded(url, joined(coin_ids));
    url.append(std::string_view("&vs_currencies="));
    append_query_encoded(url, joined(currencies));
    // coingecko_quote refuses a price without this time.
    url.append(std::string_view("&include_last_updated_at=true"));
    // Without a key the parameter is left out altogether and the request is still sent.
    if (!api_key.empty()) {
        url.append(std::string_view("&x_cg_demo_api_key="));
        append_query_encoded(url, api_key);
    }
    return url;
}

// An absent coin or currency means the symbol is unknown; a pair that is there with an unusable
// price or time is only a missing quote. The coin id must be spelled as in the answer, which is
// why the caller lower-cases it.
Result<RawFeedQuote, PriceFeedError> coingecko_quote(const ProviderResponse& answer, std::string_view coin_id,
                                                     Currency currency, std::string_view web_base) {
    const std::string currency_key = text::ascii_lower(format::currency_code(currency));
    const json::Value* coin = member(answer.body, coin_id);
    if (coin == nullptr || !coin->is_object() || member(*coin, currency_key) == nullptr) {
        return fail(PriceFeedError::symbol_not_found());
    }
    std::optional<std::string> price = normalize_raw_price(*member(*coin, currency_key));
    if (!price) return fail(missing_dated_quote());
    std::optional<std::int64_t> seconds = signed_integer(member(*coin, "last_updated_at"));
    std::int64_t millis = 0;
    // Seconds become milliseconds, 1700000000 turning into 1700000000000. The multiplication is
    // checked because signed overflow is undefined and the number comes from outside.
    if (!seconds || __builtin_mul_overflow(*seconds, std::int64_t{1000}, &millis)) return fail(missing_dated_quote());
    std::optional<UtcTime> updated_at = observation_time(millis, answer.fetched_at);
    if (!updated_at) return fail(missing_dated_quote());
    RawFeedQuote quote;
    quote.symbol = std::string(coin_id);
    quote.price = std::move(*price);
    quote.quoted_on = format_date(utc_day(*updated_at));
    quote.fetched_at = answer.fetched_at;
    quote.source_url = std::string(web_base) + "/en/coins/" + query_encode(coin_id);
    quote.currency = std::string(format::currency_code(currency));
    quote.quoted_at = format_rfc3339_millis(*updated_at);
    quote.price_type = "reference";
    return quote;
}

// The object lives in this coroutine's frame, so run() has to be awaited here; handing its
// awaitable to the caller would leave it working on a destroyed object.
asio::awaitable<void> fetch_binance_quotes(const BranchCall& call) {
    BinanceCall binance(call);
    co_await binance.run();
}

// Bitcoin in EUR and ethereum in USD become one request with two ids and two currencies; of the
// four prices asked for, each request reads its own.
asio::awaitable<void> fetch_coingecko_quotes(const BranchCall& call) {
    std::vector<std::string> ids;
    std::vector<std::string> currencies;
    for (const ProviderRequestItem& request : call.requests) {
        ids.push_back(text::to_lower(request.symbol));
        currencies.push_back(text::ascii_lower(format::currency_code(request.quote_currency)));
    }
    if (call.cancel.is_cancelled()) co_return;
    SecretString url = coingecko_price_url(call.endpoints().coingecko_api, sorted_unique(std::move(ids)),
                                           sorted_unique(std::move(currencies)), call.api_key);
    auto answer = co_await get_provider_url(call.http, std::move(url));
    for (const ProviderRequestItem& request : call.requests) {
        // With a single request for the whole branch, its failure is the result of every key.
        if (!answer) {
            call.results.put(request.key, answer.error());
            continue;
        }
        // Lower-cased exactly as for the URL, otherwise the coin would not be found in the answer.
        auto quote = coingecko_quote(*answer, text::to_lower(request.symbol), request.quote_currency,
                                     call.endpoints().coingecko_web);
        if (quote) {
            call.results.put(request.key, std::move(*quote));
        } else {
            call.results.put(request.key, std::move(quote).error());
        }
    }
}

}  // namespace norvex::price_feeds
