/*
 * Runs the market-data jobs as coroutines that take their arguments by value, so those stay alive
 * in the frame across each co_await, and keep no state between calls. A provider test takes one of
 * three paths: a health check for Eulerpool, a share list read through the app's own client for
 * BSE and BVB, and one well-known symbol sent through the ordinary quote fetch for the rest. The
 * price sync and the single-listing quote both begin by loading the saved provider settings and
 * stop there when that fails. Failures travel back as values, in a Result or inside a preview.
 */
#include "api/jobs/market_data.h"

#include <array>

#include "base/text.h"
#include "market/bse.h"
#include "market/bvb.h"
#include "market/feed_settings.h"
#include "market/provider_eulerpool.h"
#include "market/provider_quotes.h"
#include "market/providers.h"
#include "money/market_time.h"

namespace norvex::jobs {

namespace {

using api::NorvexClient;
using price_feeds::PriceFeedError;
using price_feeds::PriceFeedErrorKind;
using price_feeds::ProviderId;
using price_feeds::RawFeedQuote;
using ProbeResult = Result<std::optional<RawFeedQuote>, PriceFeedError>;

// A symbol and the currency its quote is asked in. The view points at string literals from
// probe_for, so it stays valid across the awaits of a test.
struct Probe {
    std::string_view symbol;
    format::Currency currency;
};

// The symbol has to be in the provider's own notation: Binance takes a pair with the currency in
// it (BTCEUR), CoinGecko a coin id (bitcoin). A provider without a case of its own is asked for
// AAPL in USD. Eulerpool, BSE and BVB never get here, because test_price_provider sends them
// elsewhere first.
Probe probe_for(ProviderId provider) {
    switch (provider) {
    case ProviderId::Binance: return {"BTCEUR", format::Currency::EUR};
    case ProviderId::CoinGecko: return {"bitcoin", format::Currency::EUR};
    case ProviderId::AlphaVantage: return {"IBM", format::Currency::USD};
    default: return {"AAPL", format::Currency::USD};
    }
}

// Trimmed, 1-256 bytes, each a visible ASCII character.
bool has_key_shape(std::string_view key) {
    if (key.empty() || key.size() > price_feeds::API_KEY_FIELD_WIDTH) return false;
    for (char c : key) {
        // Bytes of 0x80 and above are refused whether char is signed or not: as negative values
        // they fall below 0x21, as positive ones they exceed 0x7E. A space (0x20) inside the key
        // is refused too, so "ab cd" fails even after trimming.
        if (c < 0x21 || c > 0x7E) return false;
    }
    return true;
}

// Keeps the server's own text when it parses as RFC 3339, without reformatting it; anything else,
// an empty string included, is replaced by the environment's current time.
std::string fetch_time(std::string_view fetched_at, const price_feeds::ProviderEnvironment& environment) {
    if (price_feeds::parse_rfc3339(fetched_at)) return std::string(fetched_at);
    return price_feeds::format_rfc3339_millis(environment.now());
}

PriceFeedError no_shares(std::string_view message) {
    return PriceFeedError::make(PriceFeedErrorKind::UnexpectedResponse, message);
}

// Tries the symbols in the order given and falls back to the snapshot's first share, so a list
// lacking all of them can still prove the connection. Null means the snapshot is empty. The
// pointer leads into the snapshot, which must outlive its use.
template <class Snapshot, std::size_t N>
auto test_share(const Snapshot& snapshot, const std::array<std::string_view, N>& symbols) {
    for (std::string_view symbol : symbols) {
        if (auto* share = snapshot.find(symbol)) return share;
    }
    return snapshot.empty() ? nullptr : &snapshot.shares().front();
}

asio::awaitable<ProbeResult> test_bse(NorvexClient client, price_feeds::ProviderEnvironment environment) {
    auto answer = co_await requests::bse_shares(std::move(client));
    if (!answer) co_return fail(bse::map_api_error(std::move(answer).error()));
    const std::string fetched_at = fetch_time(answer->fetched_at, environment);
    // The same fetched_at goes into the parse and into the quote below, so both carry one time.
    const bse::BseParsedSnapshot snapshot = bse::parse_bse_shares_snapshot(*answer, fetched_at);
    static constexpr std::array<std::string_view, 4> SYMBOLS = {"OTP", "MOL", "RICHTER", "4IG"};
    const bse::BseParsedShare* share = test_share(snapshot, SYMBOLS);
    if (share == nullptr) co_return fail(no_shares(bse::NO_SHARES_MESSAGE));
    // A share may have no trade to show, so the order is last trade, then bid, then ask. With no
    // trade, a bid of 100 and an ask of 101, the test gives the bid. All three are tried on the
    // one chosen share.
    auto quote = bse::last_trade_quote(*share, fetched_at);
    if (!quote) quote = bse::book_side_quote(*share, "bid", fetched_at);
    if (!quote) quote = bse::book_side_quote(*share, "ask", fetched_at);
    if (!quote) co_return fail(no_shares(bse::NO_SHARES_MESSAGE));
    co_return std::optional<RawFeedQuote>(std::move(*quote));
}

asio::awaitable<ProbeResult> test_bvb(NorvexClient client, price_feeds::ProviderEnvironment environment) {
    auto answer = co_await requests::bvb_shares(std::move(client));
    if (!answer) co_return fail(bvb::map_api_error(std::move(answer).error()));
    const std::string fetched_at = fetch_time(answer->fetched_at, environment);
    const bvb::BvbParsedSnapshot snapshot = bvb::parse_bvb_shares_snapshot(*answer, fetched_at);
    static constexpr std::array<std::string_view, 3> SYMBOLS = {"TLV", "SNP", "SNG"};
    const bvb::BvbParsedShare* share = test_share(snapshot, SYMBOLS);
    if (share == nullptr) co_return fail(no_shares(bvb::NO_SHARES_MESSAGE));
    co_return std::optional<RawFeedQuote>(bvb::to_raw_feed_quote(*share, fetched_at));
}

asio::awaitable<ProbeResult> test_eulerpool(SecretString api_key, price_feeds::ProviderEnvironment environment) {
    // The trimmed copy takes over and the original is cleared before the first await, so only one
    // copy is held while the request runs.
    SecretString key(text::trim(api_key.view()));
    api_key.clear();
    // Checked before the HTTP client is built, so a malformed key costs no request.
    if (!has_key_shape(key.view())) co_return fail(PriceFeedError::api_key());
    auto http = price_feeds::build_external_http(environment);
    if (!http) co_return fail(std::move(http).error());
    auto answer = co_await price_feeds::eulerpool_health_request(std::move(*http), std::move(key));
    if (!answer) {
        // The health path always exists: a 404 is no unknown symbol.
        if (answer.error().kind == PriceFeedErrorKind::SymbolNotFound) co_return fail(PriceFeedError::unexpected());
        co_return fail(std::move(answer).error());
    }
    // An answer that arrived can still carry a refusal in its body, so the body is examined before
    // the test counts as passed.
    if (auto refused = price_feeds::eulerpool_connection(answer->body)) co_return fail(std::move(*refused));
    // An empty optional is a success here: the connection works, but a health check has no price
    // to show.
    co_return std::optional<RawFeedQuote>();
}

asio::awaitable<ProbeResult> test_quote_provider(ProviderId provider, SecretString api_key,
                                                 std::optional<NorvexClient> client,
                                                 price_feeds::ProviderEnvironment environment) {
    const Probe probe = probe_for(provider);
    price_feeds::ProviderRequestItem request;
    // This key is not sent as a credential: it labels the request, and the quote or the error is
    // looked up under the same label below.
    request.key = std::string(PROBE_KEY);
    request.symbol = std::string(probe.symbol);
    request.preferred_price = "last_trade";
    request.quote_currency = probe.currency;
    std::vector<price_feeds::ProviderRequestItem> requests = {std::move(request)};
    // Nothing cancels this token; the fetch requires one, and it lives in this frame until the
    // fetch is done.
    const price_feeds::SyncCancelToken never;
    price_feeds::ProviderQuotes fetched = co_await price_feeds::fetch_provider_quote(
        std::move(requests), provider, std::move(api_key), std::move(client), 0, never, std::move(environment));
    const std::string key(PROBE_KEY);
    if (auto quote = fetched.quotes.find(key); quote != fetched.quotes.end()) {
        // For Twelve Data the quote must also name the symbol asked for. Case is ignored, so
        // "aapl" passes for AAPL, while another ticker turns the test into a mismatch error.
        if (provider == ProviderId::TwelveData && !text::ascii_iequals(quote->second.symbol, probe.symbol)) {
            co_return fail(PriceFeedError::make(PriceFeedErrorKind::UnexpectedResponse, price_feeds::MISMATCH_MESSAGE));
        }
        co_return std::optional<RawFeedQuote>(std::move(quote->second));
    }
    if (auto error = fetched.errors.find(key); error != fetched.errors.end()) co_return fail(std::move(error->second));
    // Neither a quote nor an error came back under the label, which is reported as the provider
    // being unreachable, so that silence never passes for success.
    co_return fail(PriceFeedError::unreachable());
}

// Present, enabled, and with a key when the provider needs one.
bool usable(const price_feeds::PriceProviderSettings& settings, ProviderId provider) {
    const price_feeds::ProviderSetting* entry = settings.find(provider);
    if (entry == nullptr || !entry->enabled) return false;
    // A key made only of whitespace counts as missing; a provider that needs no key passes
    // whatever the field holds.
    return !price_feeds::provider_needs_key(provider) || !text::trim(entry->api_key.view()).empty();
}

}  // namespace

asio::awaitable<ApiResult<SyncedPrices>> sync_prices(NorvexClient client,
                                                     std::vector<portfolio::Instrument> instruments,
                                                     std::optional<exchange_rates::DatedRates> rates,
                                                     price_feeds::SyncCancelToken cancel, crypto::PersonalKey key,
                                                     std::uint64_t account_id,
                                                     price_feeds::ProviderEnvironment environment) {
    auto settings = co_await price_feeds::load_price_provider_rows(client, key, account_id);
    if (!settings) co_return fail(std::move(settings).error());
    auto outcome = co_await price_feeds::sync_portfolio_price_feeds(client, account_id, instruments, *settings,
                                                                    std::move(rates), cancel, std::move(environment));
    if (!outcome) co_return fail(std::move(outcome).error());
    SyncedPrices result;
    // The report reads the outcome, so it has to be built before the next line moves the outcome
    // away.
    result.report = price_feeds::refresh_report(instruments, *settings, *outcome);
    result.outcome = std::move(*outcome);
    co_return result;
}

// The provider alone picks the path. Only the general path passes both the key and the optional
// client on; the health check uses no client and the two exchanges use no key.
asio::awaitable<Result<std::optional<RawFeedQuote>, PriceFeedError>> test_price_provider(
    ProviderId provider, SecretString api_key, std::optional<NorvexClient> client,
    price_feeds::ProviderEnvironment environment) {
    if (provider == ProviderId::Eulerpool)
        co_return co_await test_eulerpool(std::move(api_key), std::move(environment));
    if (provider == ProviderId::Bse || provider == ProviderId::Bvb) {
        // The exchange tests have no use for a key, so it is cleared at once instead of being held
        // through the request.
        api_key.clear();
        // Both share lists come through this client, so without one the test ends as AccessDenied
        // with the exchange's own sign-in message, before anything is sent.
        if (!client) {
            const std::string_view message =
                provider == ProviderId::Bse ? price_feeds::BSE_SIGN_IN_MESSAGE : price_feeds::BVB_SIGN_IN_MESSAGE;
            co_return fail(PriceFeedError::make(PriceFeedErrorKind::AccessDenied, message));
        }
        if (provider == ProviderId::Bse) co_return co_await test_bse(std::move(*client), std::move(environment));
        co_return co_await test_bvb(std::move(*client), std::move(environment));
    }
    co_return co_await test_quote_provider(provider, std::move(api_key), std::move(client), std::move(environment));
}

// There is no Result around the preview because it can hold a provider failure itself;
// fetch_feed_quote below unpacks that case. Note that the arguments are passed on in a different
// order.
asio::awaitable<price_feeds::ListingQuotePreview> test_price_feed(portfolio::Listing listing,
                                                                  price_feeds::InstrumentPriceFeed feed,
                                                                  std::string preferred_price, SecretString api_key,
                                                                  std::optional<exchange_rates::DatedRates> rates,
                                                                  std::optional<NorvexClient> client,
                                                                  price_feeds::ProviderEnvironment environment) {
    co_return co_await price_feeds::preview_listing_quote(std::move(rates), std::move(client), std::move(feed),
                                                          std::move(listing), std::move(preferred_price),
                                                          std::move(api_key), std::move(environment));
}

// The rows are sent in the order given, and an empty list goes out as an empty providers array,
// not as a missing field. The revision is passed on unchanged.
asio::awaitable<ApiResult<price_feeds::WirePriceProviders>> save_price_providers(
    NorvexClient client, std::uint64_t account_id, std::vector<price_feeds::ProviderRow> rows, std::uint64_t revision) {
    json::Array providers;
    providers.reserve(rows.size());
    for (const price_feeds::ProviderRow& row : rows) providers.push_back(row.to_json_value());
    json::Object body;
    body.insert("account_id", account_id);
    body.insert("providers", std::move(providers));
    body.insert("revision", revision);
    std::optional<json::Value> sent = json::Value(std::move(body));
    ApiResult<SecretString> answer =
        co_await client.send(api::Method::Put, "/api/v1/account/price-providers", std::move(sent));
    co_return read_answer<price_feeds::WirePriceProviders>(answer);
}

asio::awaitable<Result<std::vector<price_feeds::AlphaVantageSymbolMatch>, PriceFeedError>> search_symbols(
    SecretString api_key, std::string keywords, price_feeds::ProviderEnvironment environment) {
    SecretString key(text::trim(api_key.view()));
    api_key.clear();
    // The key is judged before the keywords, so when both are bad the caller hears about the key.
    if (!has_key_shape(key.view())) {
        co_return fail(PriceFeedError::make(PriceFeedErrorKind::ApiKey, price_feeds::KEY_NEEDED_MESSAGE));
    }
    // Only the ends are trimmed: "  world fund " is searched as "world fund", and blank text is
    // refused without a request.
    std::string trimmed(text::trim(keywords));
    if (trimmed.empty()) {
        co_return fail(PriceFeedError::make(PriceFeedErrorKind::UnexpectedResponse, ENTER_KEYWORDS_MESSAGE));
    }
    auto http = price_feeds::build_external_http(environment);
    if (!http) co_return fail(std::move(http).error());
    co_return co_await price_feeds::search_alpha_vantage_symbols(std::move(*http), std::move(key), std::move(trimmed));
}

asio::awaitable<Result<price_feeds::ListingQuotePreview, std::string>> fetch_feed_quote(
    NorvexClient client, crypto::PersonalKey key, std::uint64_t account_id, portfolio::Instrument instrument,
    std::optional<exchange_rates::DatedRates> rates, price_feeds::ProviderEnvironment environment) {
    auto settings = co_await price_feeds::load_price_provider_rows(client, key, account_id);
    if (!settings) co_return fail(std::move(settings).error().message);
    // This check must stay ahead of the key copy below: usable() is true only when the settings
    // have an entry for the provider, which is what allows the result of find() to be dereferenced
    // there.
    if (!instrument.extras->price_feed || !usable(*settings, instrument.extras->price_feed->provider)) {
        co_return fail(std::string(ENABLE_PROVIDER_MESSAGE));
    }
    // The one key needed is copied out first and the keys in the settings are wiped after it; the
    // other way round the copy would be taken from wiped memory. Wiping before the await keeps the
    // other providers' keys from lingering while the quote is fetched.
    SecretString api_key(settings->find(instrument.extras->price_feed->provider)->api_key.view());
    settings->zeroize_keys();
    price_feeds::ListingQuotePreview preview = co_await price_feeds::preview_listing_quote(
        std::move(rates), std::move(client), *instrument.extras->price_feed, std::move(instrument.listing),
        std::move(instrument.preferred_price), std::move(api_key), std::move(environment));
    if (auto* failure = std::get_if<price_feeds::ProviderFailure>(&preview))
        co_return fail(std::move(failure->error.message));
    co_return preview;
}

}  // namespace norvex::jobs
