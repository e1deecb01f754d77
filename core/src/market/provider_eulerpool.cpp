/*
 * Fetches Eulerpool prices for one branch call and puts a quote or an error into the call's
 * results under the request keys. Requests that resolve to the same id, venue and listing symbol
 * form a group, and a group costs at most two HTTP requests. The profile request comes first,
 * because it establishes the venue, ISIN and currency that the end-of-day answer is then checked
 * against. The profile's own price and the latest close are compared by day, and one of them
 * serves the whole group. The parsing functions work on answers already received and send nothing
 * themselves.
 */
#include "market/provider_eulerpool.h"

#include <map>
#include <tuple>

#include "base/text.h"
#include "market/feed_venues.h"

namespace norvex::price_feeds {

namespace {

using text::is_ascii_alnum;

using namespace std::chrono;

// Accepts 1 to 64 characters, starting with a letter or digit. It lets ':' and '/' through, so
// code that builds a URL path from an id must exclude them itself, as eulerpool_listing_symbol
// does.
bool valid_id(std::string_view id) {
    if (id.empty() || id.size() > 64 || !is_ascii_alnum(id.front())) return false;
    for (char c : id) {
        if (!is_ascii_alnum(c) && c != '-' && c != '.' && c != '/' && c != ':' && c != '_') return false;
    }
    return true;
}

struct EulerpoolSuffix {
    std::string_view mic;
    std::string_view suffix;
};

// A venue without an entry here is not refused; its symbol is simply used without a suffix.
constexpr std::array<EulerpoolSuffix, 7> EULERPOOL_SUFFIXES = {{
    {"XETR", ".DE"},
    {"XLON", ".L"},
    {"XBUD", ".BD"},
    {"XAMS", ".AS"},
    {"XBSE", ".RO"},
    {"XPAR", ".PA"},
    {"XMIL", ".MI"},
}};

// The kind matters as well as the sentence: SymbolNotFound does not stop the branch, so the groups
// after this one are still served.
PriceFeedError no_dated_symbol() {
    return PriceFeedError::make(PriceFeedErrorKind::SymbolNotFound, NO_DATED_PRICE_MESSAGE);
}

// The symbol goes into the path without encoding. Symbols from eulerpool_listing_symbol hold only
// letters, digits, '-', '.' and '_', which need none; another source would have to keep to the
// same set.
SecretString dataset_url(std::string_view api_base, std::string_view dataset, std::string_view symbol) {
    SecretString url = url_of(api_base, "/api/1/datasets/");
    url.append(dataset);
    url.push_back('/');
    url.append(symbol);
    return url;
}

http::Header bearer(std::string_view api_key) {
    http::Header header{"Authorization", {}};
    // 7 is the length of "Bearer ", so the value gets its full size before the key is copied in.
    header.value.reserve(7 + api_key.size());
    header.value.append("Bearer ").append(api_key);
    return header;
}

// Folds a missing text into the empty string, so that callers have a single case to test.
std::string row_text_or_empty(const json::Value& row, std::string_view key) {
    return trimmed_text(member(row, key)).value_or("");
}

// What one group of items ends with.
using GroupResult = Result<RawFeedQuote, PriceFeedError>;

// Serves one branch call, group by group and one request at a time. It keeps a reference to the
// call and pointers to its requests, so both must outlive run().
class EulerpoolCall {
public:
    explicit EulerpoolCall(const BranchCall& call) : call_(call) {}

    asio::awaitable<void> run() {
        // Without a key nothing is sent, and the key error is reported for all requests, even
        // those whose symbol is malformed.
        if (call_.api_key.empty()) {
            for (const ProviderRequestItem& request : call_.requests)
                call_.results.put(request.key, PriceFeedError::api_key());
            co_return;
        }
        group_requests();
        // The map orders groups by id, venue and symbol, so they are not served in the order of
        // the requests.
        for (const auto& [key, items] : groups_) {
            // On cancellation the remaining requests are left without a result instead of being
            // given an error.
            if (call_.cancel.is_cancelled()) co_return;
            std::optional<GroupResult> result = co_await serve(std::get<0>(key), std::get<1>(key), std::get<2>(key));
            if (!result) co_return;  // cancelled between the two requests
            for (const ProviderRequestItem* item : items) {
                if (*result) {
                    call_.results.put(item->key, **result);
                } else {
                    call_.results.put(item->key, result->error());
                }
            }
            // A key or rate-limit error ends the work, and the requests still open receive the
            // same error. The answered() test keeps quotes and errors stored earlier, including
            // those for malformed symbols.
            if (!*result && result->error().stops_branch()) {
                for (const ProviderRequestItem& request : call_.requests) {
                    if (!call_.results.answered(request.key)) call_.results.put(request.key, result->error());
                }
                co_return;
            }
        }
    }

private:
    using GroupKey = std::tuple<std::string, std::string, std::optional<std::string>>;

    // The listing symbol is part of the key because an ISIN id takes its symbol from the request's
    // listing ticker. Two requests with the same feed symbol but different tickers may therefore
    // need different data, while two identical ones share a single fetch.
    void group_requests() {
        for (const ProviderRequestItem& request : call_.requests) {
            std::optional<EulerpoolMapping> mapping = eulerpool_mapping(request.symbol);
            if (!mapping) {
                call_.results.put(request.key, PriceFeedError::make(PriceFeedErrorKind::UnexpectedResponse,
                                                                    EULERPOOL_SYMBOL_MESSAGE));
                continue;
            }
            std::optional<std::string_view> ticker;
            if (request.listing_ticker) ticker = *request.listing_ticker;
            std::optional<std::string> listing = eulerpool_listing_symbol(mapping->id, mapping->mic, ticker);
            // The listing may be none here. Such a group is still kept, and serve() answers it
            // without sending a request.
            groups_[GroupKey{mapping->id, mapping->mic, listing}].push_back(&request);
        }
    }

    // None when the fetch was cancelled before the group ended.
    asio::awaitable<std::optional<GroupResult>> serve(const std::string& id, const std::string& mic,
                                                      const std::optional<std::string>& symbol) {
        if (!symbol) co_return GroupResult(fail(no_dated_symbol()));
        auto profile_answer =
            co_await eulerpool_request(call_.http, "profile-bulk", *symbol, SecretString(call_.api_key));
        if (!profile_answer) co_return GroupResult(fail(std::move(profile_answer).error()));
        // An empty optional inside a successful result means that the provider does not know the
        // symbol.
        if (!*profile_answer) co_return GroupResult(fail(no_dated_symbol()));
        const ProviderResponse& profile_response = **profile_answer;
        // Checking identity before the second request means that a wrong listing costs one request
        // and that no closing price is accepted for it.
        auto profile = eulerpool_listing_profile(profile_response.body, *symbol, id, mic);
        if (!profile) co_return GroupResult(fail(std::move(profile).error()));
        if (call_.cancel.is_cancelled()) co_return std::nullopt;
        // None here is no failure: the group can still be answered from the closing prices alone.
        std::optional<RawFeedQuote> profile_quote = eulerpool_profile_quote(
            profile_response.body, *symbol, *profile, profile_response.fetched_at, call_.endpoints().eulerpool_api);
        auto eod_answer = co_await eulerpool_request(call_.http, "eod", *symbol, SecretString(call_.api_key));
        // This error stands when the end-of-day dataset does not know the symbol; both other
        // outcomes replace it.
        GroupResult closing = fail(no_dated_symbol());
        if (!eod_answer) {
            closing = fail(std::move(eod_answer).error());
        } else if (*eod_answer) {
            closing = eulerpool_closing_quote((*eod_answer)->body, *symbol, *profile, (*eod_answer)->fetched_at,
                                              call_.endpoints().eulerpool_web);
        }
        co_return latest_eulerpool_quote(profile_quote, closing);
    }

    const BranchCall& call_;
    // The pointers refer to elements of call_.requests, which must not be resized or reordered
    // while groups are being served.
    std::map<GroupKey, std::vector<const ProviderRequestItem*>> groups_;
};

}  // namespace

// Has three outcomes: an answer, an empty optional for an unknown symbol, or an error. The
// arguments are taken by value so that the coroutine frame owns them while it is suspended.
asio::awaitable<Result<std::optional<ProviderResponse>, PriceFeedError>> eulerpool_request(ExternalHttp http,
                                                                                           std::string dataset,
                                                                                           std::string symbol,
                                                                                           SecretString api_key) {
    ProviderRequest request;
    request.url = dataset_url(http.environment->endpoints.eulerpool_api, dataset, symbol);
    request.headers.push_back(bearer(api_key.view()));
    // The header already has its own copy of the key, so this one need not stay in the frame while
    // the request waits. Clearing must come after the header is built.
    api_key.clear();
    auto answer = co_await send_provider_request(std::move(http), std::move(request), OnForbidden::Plan);
    if (answer) co_return std::optional<ProviderResponse>(std::move(*answer));
    if (answer.error().kind == PriceFeedErrorKind::SymbolNotFound) co_return std::optional<ProviderResponse>();
    co_return fail(std::move(answer).error());
}

// Uses the same authorization as the dataset requests, but hands errors back unchanged, with no
// special case for an unknown symbol.
asio::awaitable<Result<ProviderResponse, PriceFeedError>> eulerpool_health_request(ExternalHttp http,
                                                                                   SecretString api_key) {
    ProviderRequest request;
    request.url = url_of(http.environment->endpoints.eulerpool_api, "/api/1/data/health");
    request.headers.push_back(bearer(api_key.view()));
    api_key.clear();
    co_return co_await send_provider_request(std::move(http), std::move(request), OnForbidden::Plan);
}

std::optional<EulerpoolMapping> eulerpool_mapping(std::string_view feed_symbol) {
    // The first colon separates the parts: "ABC:XETR" gives the id "ABC" and the venue "XETR". An
    // id can therefore never contain a colon, although valid_id would allow one.
    const std::size_t colon = feed_symbol.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string_view id = feed_symbol.substr(0, colon);
    std::string_view mic = feed_symbol.substr(colon + 1);
    if (!valid_id(id) || !is_mic_shaped(mic)) return std::nullopt;
    return EulerpoolMapping{std::string(id), std::string(mic)};
}

std::optional<std::string> eulerpool_listing_symbol(std::string_view id, std::string_view mic,
                                                    std::optional<std::string_view> listing_ticker) {
    std::string_view base = id;
    // An ISIN names a security and not a listing, so the symbol has to come from the listing's
    // ticker; without one there is nothing to ask for.
    if (looks_like_isin(id)) {
        if (!listing_ticker) return std::nullopt;
        base = *listing_ticker;
    }
    std::string symbol = text::ascii_upper(text::trim(base));
    // The symbol becomes a single path segment, so the ':' and '/' that valid_id accepts are
    // refused here.
    if (!valid_id(symbol) || symbol.find(':') != std::string::npos || symbol.find('/') != std::string::npos) {
        return std::nullopt;
    }
    // The venues in the table are distinct, so at most one suffix is added. "abc" at XETR becomes
    // "ABC.DE", and "ABC.DE" stays as it is.
    for (const EulerpoolSuffix& entry : EULERPOOL_SUFFIXES) {
        if (entry.mic == mic && !symbol.ends_with(entry.suffix)) symbol.append(entry.suffix);
    }
    return symbol;
}

// Checks the answer's own ticker and then the symbol of its rows; one row that fails rejects the
// whole answer instead of being skipped. The returned pointer refers into the answer, which must
// outlive it.
Result<const json::Array*, PriceFeedError> eulerpool_rows(const json::Value& answer, std::string_view symbol) {
    const json::Value* data = member(answer, "data");
    if (data == nullptr || !data->is_array()) return fail(PriceFeedError::unexpected());
    const std::string ticker = trimmed_text(member(answer, "ticker")).value_or("");
    if (auto checked = verified_symbol(ticker, symbol); !checked) return fail(std::move(checked).error());
    for (const json::Value& row : *data->as_array()) {
        std::optional<std::string> row_symbol = trimmed_text(member(row, "symbol"));
        std::optional<std::string_view> reported;
        if (row_symbol) reported = *row_symbol;
        if (auto checked = verified_symbol(reported, symbol); !checked) return fail(std::move(checked).error());
    }
    return data->as_array();
}

Result<EulerpoolListingProfile, PriceFeedError> eulerpool_listing_profile(const json::Value& answer,
                                                                          std::string_view symbol, std::string_view id,
                                                                          std::string_view mic) {
    auto rows = eulerpool_rows(answer, symbol);
    if (!rows) return fail(std::move(rows).error());
    // No row and several rows are treated alike, since neither identifies one listing.
    if ((*rows)->size() != 1) return fail(PriceFeedError::not_identified());
    const json::Value& row = (**rows)[0];
    const std::string isin = row_text_or_empty(row, "isin");
    const std::string currency = row_text_or_empty(row, "currency");
    if (!row.is_object() || !looks_like_isin(isin) || currency.empty()) return fail(PriceFeedError::not_identified());
    EulerpoolListingProfile profile;
    profile.name = trimmed_text(member(row, "companyName"));
    profile.exchange = row_text_or_empty(row, "exchange");
    profile.mic_code = canonical_venue(profile.exchange);
    profile.currency = currency;
    // Differences are collected before failing, so that one error can report both a wrong venue
    // and a wrong ISIN.
    std::vector<QuoteDifference> differences;
    if (!venue_matches(profile.exchange, profile.mic_code, mic)) {
        differences.push_back(QuoteDifference::make("exchange", mic, profile.exchange));
    }
    // Only an id that is itself an ISIN can contradict the reported one; for a ticker id there is
    // nothing to compare.
    if (looks_like_isin(id) && !text::ascii_iequals(id, isin)) {
        differences.push_back(QuoteDifference::make("ISIN", id, isin));
    }
    if (!differences.empty()) return fail(quote_mismatch_error(std::move(differences)));
    return profile;
}

std::optional<RawFeedQuote> eulerpool_profile_quote(const json::Value& answer, std::string_view symbol,
                                                    const EulerpoolListingProfile& profile, std::string_view fetched_at,
                                                    std::string_view api_base) {
    const json::Value* as_of_value = member(answer, "as_of");
    if (as_of_value == nullptr || !as_of_value->is_string()) return std::nullopt;
    std::string_view as_of = text::trim(*as_of_value->as_string());
    // Ten characters is the length of a plain date such as "2024-05-03". A full timestamp such as
    // "2024-05-03T10:00:00Z" has twenty and is refused.
    if (as_of.size() != 10) return std::nullopt;
    std::optional<std::string> day = quote_date(as_of, fetched_at, profile.mic_code);
    if (!day) return std::nullopt;
    const json::Value* data = member(answer, "data");
    // The emptiness test must precede front(), which is undefined on an empty array.
    if (data == nullptr || !data->is_array() || data->as_array()->empty()) return std::nullopt;
    const json::Value* price_value = member(data->as_array()->front(), "price");
    std::optional<std::string> price = price_value ? normalize_raw_price(*price_value) : std::nullopt;
    if (!price) return std::nullopt;
    RawFeedQuote quote;
    // The update time is an extra: when it is missing, malformed or later than the fetch, the
    // quote is still returned, just without it.
    const json::Value* updated = member(answer, "updated_at");
    if (updated != nullptr && updated->is_string() && updated->as_string()->ends_with('Z')) {
        std::optional<ZonedTime> updated_at = parse_rfc3339(*updated->as_string());
        std::optional<ZonedTime> fetched = parse_rfc3339(fetched_at);
        if (updated_at && fetched) {
            // Rounds down, so 10:00:00.1239 becomes 10:00:00.123 and never a moment after the
            // reported one.
            const UtcTime millis = floor<milliseconds>(updated_at->instant);
            if (millis > UtcTime() && millis <= fetched->instant)
                quote.provider_updated_at = format_rfc3339_millis(millis);
        }
    }
    quote.symbol = std::string(symbol);
    quote.price = std::move(*price);
    quote.quoted_on = std::move(*day);
    quote.fetched_at = std::string(fetched_at);
    // The key travels in the Authorization header, so this address does not contain it.
    quote.source_url = dataset_url(api_base, "profile-bulk", symbol).view();
    quote.name = profile.name;
    if (!profile.exchange.empty()) quote.exchange = profile.exchange;
    if (!profile.mic_code.empty()) quote.mic_code = profile.mic_code;
    quote.currency = profile.currency;
    quote.price_type = "provider_price";
    return quote;
}

// Scans all rows and assumes no order among them, keeping the price of the latest day that is not
// after the exchange's reference day.
Result<RawFeedQuote, PriceFeedError> eulerpool_closing_quote(const json::Value& answer, std::string_view symbol,
                                                             const EulerpoolListingProfile& profile,
                                                             std::string_view fetched_at, std::string_view web_base) {
    std::optional<sys_days> today = reference_exchange_day(fetched_at, profile.mic_code);
    if (!today) return fail(PriceFeedError::unexpected());
    auto rows = eulerpool_rows(answer, symbol);
    if (!rows) return fail(std::move(rows).error());
    std::optional<sys_days> best_day;
    std::string best_price;
    bool ambiguous = false;
    for (const json::Value& row : **rows) {
        if (!row.is_object()) continue;
        const std::string date_text = row_text_or_empty(row, "date");
        std::optional<sys_days> day = parse_canonical_date(date_text);
        if (!day || *day > *today) continue;
        const json::Value* close = member(row, "close");
        std::optional<std::string> price = close ? normalize_raw_price(*close) : std::nullopt;
        // Rows without a usable date or price are dropped before the currency check, so their
        // currency cannot fail the answer.
        if (!price) continue;
        const json::Value* currency = member(row, "currency");
        // A missing or null currency is accepted and the profile's is used. A reported one must
        // match exactly, including case, because "GBp" (pence) and "GBP" (pounds) differ by a
        // factor of 100.
        if (currency != nullptr && !currency->is_null()) {
            const std::string reported = currency->is_string() ? *currency->as_string() : "";
            if (reported.empty() || reported != profile.currency) {
                return fail(quote_mismatch_error({QuoteDifference::make("currency", profile.currency, reported)}));
            }
        }
        // A later day clears the ambiguity, so only a conflict on the final day counts. With 10
        // and 11 on 2 May and 12 on 3 May the result is 12; without the last row the answer is
        // refused. A repeated row with the same price does no harm.
        if (!best_day || *day > *best_day) {
            best_day = day;
            best_price = std::move(*price);
            ambiguous = false;
        } else if (*day == *best_day && *price != best_price) {
            ambiguous = true;
        }
    }
    if (!best_day) return fail(no_dated_symbol());
    if (ambiguous) return fail(PriceFeedError::unexpected());
    RawFeedQuote quote;
    quote.symbol = std::string(symbol);
    quote.price = std::move(best_price);
    quote.quoted_on = format_date(*best_day);
    quote.fetched_at = std::string(fetched_at);
    quote.source_url = std::string(web_base) + "/developers/api/datasets/eod";
    quote.name = profile.name;
    if (!profile.exchange.empty()) quote.exchange = profile.exchange;
    if (!profile.mic_code.empty()) quote.mic_code = profile.mic_code;
    quote.currency = profile.currency;
    quote.price_type = "close";
    return quote;
}

Result<RawFeedQuote, PriceFeedError> latest_eulerpool_quote(const std::optional<RawFeedQuote>& profile_quote,
                                                            const Result<RawFeedQuote, PriceFeedError>& closing) {
    if (!profile_quote) return closing;
    // The profile price wins only when its day is strictly later; on the same day the close is
    // preferred. The days are compared as text, which gives date order for the year-month-day
    // form.
    if (closing) return profile_quote->quoted_on > closing->quoted_on ? *profile_quote : *closing;
    const PriceFeedError& error = closing.error();
    // A closing error normally gives way to the profile price. It is kept when it must stop the
    // branch, or when the provider reported a value that contradicts the listing, since the
    // profile price would then hide the conflict. A difference with an empty actual value does not
    // count as such a report.
    bool reported_difference = false;
    for (const QuoteDifference& difference : error.differences) reported_difference |= !difference.actual.empty();
    if (error.stops_branch() || reported_difference) return closing;
    return *profile_quote;
}

// None means success here; the presence of a status text is what counts, whatever its wording.
std::optional<PriceFeedError> eulerpool_connection(const json::Value& answer) {
    if (trimmed_text(member(answer, "status"))) return std::nullopt;
    return PriceFeedError::unexpected();
}

asio::awaitable<void> fetch_eulerpool_quotes(const BranchCall& call) {
    // The object lives in this coroutine's frame until run() ends. The call itself is only
    // referenced, so the caller must keep it alive until this coroutine has finished.
    EulerpoolCall eulerpool(call);
    co_await eulerpool.run();
}

}  // namespace norvex::price_feeds
