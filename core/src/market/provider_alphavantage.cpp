/*
 * Prices symbols from Alpha Vantage's daily quotes and looks up candidate symbols by keyword. A
 * branch call groups its requests by upper-cased symbol, asks for one group after another and puts
 * the resulting quote or error under the key of each request in the group. Both answer parsers run
 * alpha_vantage_response_error before they look for data, since a refusal arrives as ordinary
 * JSON. An error that stops the branch is handed to the remaining groups without asking again,
 * while a cancel leaves the remaining keys without a result.
 */
#include "market/provider_alphavantage.h"

#include <array>
#include <map>
#include <set>

#include "base/text.h"
#include "market/feed_venues.h"

namespace norvex::price_feeds {

namespace {

using text::contains;
using text::contains_any;
using text::is_ascii_alnum;

using namespace std::chrono;

// Length is counted in bytes, and the first character must be a letter or digit: "BRK-B" passes,
// ".LON" does not.
bool acceptable_match_symbol(std::string_view symbol) {
    if (symbol.empty() || symbol.size() > 64 || !is_ascii_alnum(symbol.front())) return false;
    for (char c : symbol) {
        if (!is_ascii_alnum(c) && c != '-' && c != '.' && c != '/' && c != '_') return false;
    }
    return true;
}

struct EuropeanVenue {
    std::string_view mic;
    std::string_view suffix;
    std::array<std::string_view, 6> regions;
};

// Region names are compared with an upper-cased region, so new entries must be in upper case.
constexpr std::array<EuropeanVenue, 3> EUROPEAN_VENUES = {{
    {"XLON", ".LON", {"UK", "LSE", "XLON", "LONDON", "UNITED KINGDOM", "LONDON STOCK EXCHANGE"}},
    {"XETR", ".DEX", {"XETR", "XETRA", "GERMANY", "", "", ""}},
    {"XAMS", ".AMS", {"XAMS", "AMSTERDAM", "NETHERLANDS", "EURONEXT AMSTERDAM", "", ""}},
}};

constexpr std::array<std::string_view, 6> US_VENUES = {"XNYS", "XNAS", "XNGS", "XNMS", "XNCM", "ARCX"};

// Only name goes into the URL unencoded, so it must be a plain parameter name. The result carries
// the key, hence the SecretString.
SecretString query_url(std::string_view api_base, std::string_view function, std::string_view name,
                       std::string_view value, std::string_view api_key) {
    SecretString url = url_of(api_base, "/query?function=");
    append_query_encoded(url, function);
    url.push_back('&');
    url.append(name);
    url.push_back('=');
    append_query_encoded(url, value);
    url.append(std::string_view("&apikey="));
    append_query_encoded(url, api_key);
    return url;
}

}  // namespace

// The grades are not a plain scale: 2 means something contradicts the listing, 3 that the evidence
// runs out. The currency is tested first, then the venue, the symbol and the region. For a GBP
// listing on XLON, a "GBX" match with the expected symbol gets 0 in region "United Kingdom", 3 in
// an unlisted region, and 2 if its currency is USD.
std::uint8_t AlphaVantageSymbolMatch::fit(const portfolio::Listing& listing) const {
    if (currency.size() != 3) return 2;
    // Pence count as pounds for this comparison only; the currency field keeps what was reported.
    const std::string_view seen = currency == "GBp" || currency == "GBX" ? std::string_view("GBP") : currency;
    if (seen != format::currency_code(listing.currency)) return 2;
    const std::string venue = canonical_venue(listing.exchange);
    // Both venue tables are keyed by four-character codes, so any other venue cannot be checked.
    if (venue.size() != 4) return 3;
    const std::string upper_region = text::ascii_upper(text::trim(region));
    for (const EuropeanVenue& european : EUROPEAN_VENUES) {
        if (european.mic != venue) continue;
        if (symbol != with_symbol_suffix(listing.ticker, european.suffix)) return 2;
        for (std::string_view name : european.regions) {
            // Empty entries are skipped, otherwise a blank region would confirm the listing.
            if (!name.empty() && name == upper_region) return 0;
        }
        return 3;
    }
    // The one region name is shared by all these venues and cannot tell them apart, so the best
    // grade here is 1, not 0.
    for (std::string_view us : US_VENUES) {
        if (us != venue) continue;
        const bool plain_ticker = text::ascii_iequals(symbol, text::trim(listing.ticker));
        return plain_ticker && upper_region == "UNITED STATES" ? 1 : 2;
    }
    return 3;
}

// The first text present is classified, in the order Information, Note, Error Message. The tests
// below overlap, so their order matters: a text with both "rate limit" and "premium" is a rate
// limit, not a plan error.
std::optional<PriceFeedError> alpha_vantage_response_error(const json::Value& answer) {
    if (!answer.is_object()) return std::nullopt;
    std::optional<std::string> message = response_text(answer, "Information");
    if (!message) message = response_text(answer, "Note");
    const std::optional<std::string> error_message = response_text(answer, "Error Message");
    if (!message) message = error_message;
    if (!message) return std::nullopt;
    const std::string lower = text::ascii_lower(*message);
    constexpr std::array<std::string_view, 4> rate_limits = {"rate limit", "frequency", "requests per",
                                                             "higher api call"};
    if (contains_any(lower, rate_limits)) return PriceFeedError::rate_limited();
    constexpr std::array<std::string_view, 4> key_faults = {"invalid", "missing", "demo", "claim your free api key"};
    // Mentioning the key is not enough; a word for what is wrong with it must appear too.
    if ((contains(lower, "api key") || contains(lower, "apikey")) && contains_any(lower, key_faults)) {
        return PriceFeedError::api_key();
    }
    constexpr std::array<std::string_view, 3> plans = {"premium", "subscription", "entitlement"};
    if (contains_any(lower, plans)) return PriceFeedError::plan();
    // An error message that matched nothing above is put down to the symbol, whereas an unmatched
    // Information or Note on its own stays unexpected.
    if (error_message) return PriceFeedError::symbol_not_found();
    return PriceFeedError::unexpected();
}

// Elements without symbol, name, region or currency are skipped; only the type may be absent.
// Duplicates are found after upper-casing, so "ibm" following "IBM" is dropped and the first one
// stays.
Result<std::vector<AlphaVantageSymbolMatch>, PriceFeedError> parse_alpha_vantage_matches(const json::Value& answer) {
    if (std::optional<PriceFeedError> error = alpha_vantage_response_error(answer)) return fail(std::move(*error));
    const json::Value* best = member(answer, "bestMatches");
    if (best == nullptr || !best->is_array()) return fail(PriceFeedError::unexpected());
    std::vector<AlphaVantageSymbolMatch> matches;
    std::set<std::string> seen;
    for (const json::Value& element : *best->as_array()) {
        if (!element.is_object()) continue;
        std::optional<std::string> symbol = trimmed_text(member(element, "1. symbol"));
        std::optional<std::string> name = trimmed_text(member(element, "2. name"));
        std::optional<std::string> region = trimmed_text(member(element, "4. region"));
        std::optional<std::string> currency = trimmed_text(member(element, "8. currency"));
        if (!symbol || !name || !region || !currency) continue;
        std::string upper = text::ascii_upper(*symbol);
        if (!acceptable_match_symbol(upper) || !seen.insert(upper).second) continue;
        matches.push_back({std::move(upper), std::move(*name), trimmed_text(member(element, "3. type")).value_or(""),
                           std::move(*region), std::move(*currency)});
    }
    // An empty list is a valid search without matches. A filled list from which nothing was usable
    // means the format was not understood, which must not look like "no matches".
    if (matches.empty() && !best->as_array()->empty()) return fail(PriceFeedError::unexpected());
    return matches;
}

SecretString alpha_vantage_quote_url(std::string_view api_base, std::string_view symbol, std::string_view api_key) {
    return query_url(api_base, "GLOBAL_QUOTE", "symbol", symbol, api_key);
}

SecretString alpha_vantage_search_url(std::string_view api_base, std::string_view keywords, std::string_view api_key) {
    return query_url(api_base, "SYMBOL_SEARCH", "keywords", keywords, api_key);
}

// The order of the checks decides which error is reported. A missing or empty quote record has no
// price and so becomes symbol_not_found before its symbol is compared.
Result<RawFeedQuote, PriceFeedError> alpha_vantage_quote(const ProviderResponse& answer, std::string_view symbol,
                                                         std::string_view venue, std::string_view web_base) {
    if (std::optional<PriceFeedError> error = alpha_vantage_response_error(answer.body)) return fail(std::move(*error));
    // Static because quote_record may refer to it until the function ends.
    static const json::Value empty_quote = json::Value(json::Object());
    const json::Value* global = member(answer.body, "Global Quote");
    const json::Value& quote_record = global != nullptr ? *global : empty_quote;
    const json::Value* price_value = member(quote_record, "05. price");
    std::optional<std::string> price = price_value ? normalize_raw_price(*price_value) : std::nullopt;
    if (!price) return fail(PriceFeedError::symbol_not_found());
    std::optional<std::string> reported_text = response_text(quote_record, "01. symbol");
    std::optional<std::string_view> reported;
    // A view into reported_text, which must stay alive until verified_symbol has run.
    if (reported_text) reported = *reported_text;
    auto verified = verified_symbol(reported, symbol);
    if (!verified) return fail(std::move(verified).error());
    const json::Value* day_value = member(quote_record, "07. latest trading day");
    std::optional<std::string_view> day_text;
    if (day_value != nullptr && day_value->is_string()) day_text = *day_value->as_string();
    std::optional<std::string> day = quote_date(day_text, answer.fetched_at, venue);
    if (!day) return fail(missing_dated_quote());
    RawFeedQuote quote;
    quote.symbol = std::move(*verified);
    quote.price = std::move(*price);
    quote.quoted_on = std::move(*day);
    quote.fetched_at = answer.fetched_at;
    quote.source_url = std::string(web_base);
    quote.price_type = "close";
    return quote;
}

// The call is held by reference across every wait, so the caller must keep it alive until this
// coroutine finishes.
asio::awaitable<void> fetch_alpha_vantage_quotes(const BranchCall& call) {
    if (call.api_key.empty()) {
        for (const ProviderRequestItem& request : call.requests)
            call.results.put(request.key, PriceFeedError::api_key());
        co_return;
    }
    // The pointers refer to elements of call.requests, which must not be altered while the branch
    // runs.
    std::map<std::string, std::vector<const ProviderRequestItem*>> groups;
    for (const ProviderRequestItem& request : call.requests)
        groups[text::ascii_upper(request.symbol)].push_back(&request);
    std::optional<PriceFeedError> stop;
    std::optional<steady_clock::time_point> previous_answer;
    for (const auto& [symbol, items] : groups) {
        if (stop) {
            for (const ProviderRequestItem* item : items) call.results.put(item->key, *stop);
            continue;
        }
        if (previous_answer && call.spacing.count() > 0) {
            const bool waited = co_await wait_spaced(*previous_answer, call.spacing, call.cancel);
            if (!waited) co_return;
        }
        // Also covers the first group, which never waits, and a call without spacing.
        if (call.cancel.is_cancelled()) co_return;
        ProviderRequest request;
        request.url = alpha_vantage_quote_url(call.endpoints().alphavantage_api, symbol, call.api_key);
        auto answer = co_await send_provider_request(call.http, std::move(request), OnForbidden::ApiKey);
        // Taken once the answer is in, failed ones included, so spacing counts from the answer and
        // not from the send: an answer after 2 s with a spacing of 13 s puts the sends about 15 s
        // apart.
        previous_answer = steady_clock::now();
        Result<RawFeedQuote, PriceFeedError> result =
            answer ? alpha_vantage_quote(*answer, symbol, items.front()->venue, call.endpoints().alphavantage_web)
                   : Result<RawFeedQuote, PriceFeedError>(fail(std::move(answer).error()));
        // Affects later groups only; the current one receives the same error in the loop below.
        if (!result && result.error().stops_branch()) stop = result.error();
        for (const ProviderRequestItem* item : items) {
            if (result) {
                // Copied, not moved, because several requests may share this result.
                call.results.put(item->key, *result);
            } else {
                call.results.put(item->key, result.error());
            }
        }
    }
}

// The parameters are taken by value so that they live in the coroutine's frame during the wait.
asio::awaitable<Result<std::vector<AlphaVantageSymbolMatch>, PriceFeedError>> search_alpha_vantage_symbols(
    ExternalHttp http, SecretString api_key, std::string keywords) {
    ProviderRequest request;
    // Must be built before http is moved into the request below.
    request.url = alpha_vantage_search_url(http.environment->endpoints.alphavantage_api, keywords, api_key.view());
    // The URL now holds the key, so this copy is cleared before the wait for the network.
    api_key.clear();
    auto answer = co_await send_provider_request(std::move(http), std::move(request), OnForbidden::ApiKey);
    if (!answer) co_return fail(std::move(answer).error());
    co_return parse_alpha_vantage_matches(answer->body);
}

}  // namespace norvex::price_feeds
