/*
 * Runs the market data jobs (provider tests, symbol search, saving provider settings, the quote
 * preview and the dialog's quote) against one fake server that plays both the Norvex API and the
 * price providers. A test sets an answer for a path, runs a job with the fixture's client and
 * environment, then checks the result and often the last request logged. Answers stay in place
 * until replaced, so the order of answer calls and jobs matters within a test.
 */
#include "api/jobs/market_data.h"

#include <gtest/gtest.h>

#include <string>

#include "support/provider_fakes.h"

namespace norvex {
namespace {

using price_feeds::PriceFeedError;
using price_feeds::PriceFeedErrorKind;
using price_feeds::ProviderId;

using norvex::testing::BSE_SNAPSHOT_PATH;
using norvex::testing::BVB_SNAPSHOT_PATH;
constexpr std::string_view RATES_PATH = "/api/v1/market-data/exchange-rates";

// The rows must be the text of a whole JSON array, since they are pasted in as the main segment.
std::string bse_body(std::string_view rows) {
    return R"({"source":"s","source_url":"u","fetched_at":"2025-03-07T14:00:00Z","segments":{"main":)" +
           std::string(rows) + "}}";
}

// Passes the fake environment to the jobs, which sends provider calls to the same server as the
// signed-in client's.
class MarketDataJobs : public testing::ServerProviderFake {
protected:
    api::NorvexClient client() { return signed_in_client(); }

    template <class T>
    T run(asio::awaitable<T> job) {
        return testing::job_result(std::move(job));
    }

    // The inner optional is a real outcome: a provider test can succeed without a quote, as
    // Eulerpool's does. An error sits in the outer result.
    Result<std::optional<price_feeds::RawFeedQuote>, PriceFeedError> test_provider(ProviderId provider,
                                                                                   std::string_view key = "") {
        return run(jobs::test_price_provider(provider, SecretString(key), client(), environment()));
    }
};

// A provider test needs some share to quote. It prefers a symbol it knows over the order of the
// rows, and falls back to the first row.
TEST_F(MarketDataJobs, TheBseTestPicksAKnownShareElseTheFirst) {
    struct Case {
        std::string rows;
        // Holds either the expected quote or the expected error, and the loop branches on which
        // one is there.
        std::variant<std::pair<std::string, std::string>, PriceFeedError> expected;  // symbol and price type
    };
    // MOL is known and wins although it comes second; it has only an ask price, so the type is
    // ask. With ZZZ and YYY neither is known, so the first is taken with its bid. The last row has
    // no price at all, which is reported as an unreadable answer.
    const Case cases[] = {
        {R"([{"seccode":"ZZZ","currencyid":"HUF","bestbidprice":1},{"seccode":"MOL","currencyid":"HUF","bestaskprice":2}])",
         std::pair<std::string, std::string>{"MOL", "ask"}},
        {R"([{"seccode":"ZZZ","currencyid":"HUF","bestbidprice":1},{"seccode":"YYY","currencyid":"HUF","bestbidprice":1}])",
         std::pair<std::string, std::string>{"ZZZ", "bid"}},
        {R"([{"seccode":"OTP","currencyid":"HUF"}])",
         PriceFeedError::make(PriceFeedErrorKind::UnexpectedResponse, "Could not read share prices from BSE.")},
    };
    for (const Case& c : cases) {
        answer(std::string(BSE_SNAPSHOT_PATH), 200, bse_body(c.rows));
        auto tested = test_provider(ProviderId::Bse);
        if (const auto* error = std::get_if<PriceFeedError>(&c.expected)) {
            ASSERT_FALSE(tested.has_value());
            EXPECT_EQ(tested.error(), *error);
        } else {
            const auto& [symbol, type] = std::get<0>(c.expected);
            ASSERT_TRUE(tested.has_value() && tested->has_value()) << c.rows;
            EXPECT_EQ((*tested)->symbol, symbol);
            EXPECT_EQ((*tested)->price_type, type);
        }
    }

    // The snapshot comes through the Norvex server, so a 401 means the user's session and not a
    // provider key. Having no client at all, as in the BVB call below, ends in the same kind of
    // error.
    answer(std::string(BSE_SNAPSHOT_PATH), 401, "{}");
    EXPECT_EQ(test_provider(ProviderId::Bse).error(),
              PriceFeedError::make(PriceFeedErrorKind::AccessDenied, "Sign in to refresh BSE prices."));
    auto signed_out = run(jobs::test_price_provider(ProviderId::Bvb, SecretString(), std::nullopt, environment()));
    EXPECT_EQ(signed_out.error(),
              PriceFeedError::make(PriceFeedErrorKind::AccessDenied, "Sign in to refresh BVB prices."));
}

// The probe asks for AAPL whatever the server then answers, and compares the symbol in the answer
// with it.
TEST_F(MarketDataJobs, TheTwelveDataProbeMustQuoteItsOwnSymbol) {
    // A difference in case is accepted, so aapl passes. AAPL.US is another symbol, and its price
    // is refused even though it could be read.
    const std::pair<std::string, std::optional<PriceFeedError>> cases[] = {
        {"aapl", std::nullopt},
        {"AAPL.US", PriceFeedError::make(PriceFeedErrorKind::UnexpectedResponse,
                                         "The provider quote does not match the selected symbol, exchange, currency, "
                                         "or price scale.")},
    };
    for (const auto& [symbol, error] : cases) {
        answer("/quote", 200, R"({"symbol":")" + symbol + R"(","close":"190.5","datetime":"2025-03-07"})");
        auto tested = test_provider(ProviderId::TwelveData, "td-key");
        if (error) {
            EXPECT_EQ(tested.error(), *error) << symbol;
        } else {
            ASSERT_TRUE(tested.has_value() && tested->has_value()) << symbol;
            EXPECT_EQ((*tested)->price, "190.5");
        }
        EXPECT_EQ(testing::query_value(server.requests().back().target, "symbol"), "AAPL");
    }
}

// The fetch time "yesterday" cannot be read as a time. The test still succeeds and uses the
// environment's clock, which the fake fixes at FAKE_FETCHED_AT.
TEST_F(MarketDataJobs, TheBvbTestStampsAnUnreadableFetchTimeWithNow) {
    const std::string page =
        "<table id=\"gv\"><tr><td><b>SNG</b></td><td>Romgaz</td><td>50</td><td></td><td>06.03.2025</td></tr>"
        "<tr><td><b>SNP</b></td><td>Petrom</td><td>0,6</td><td></td><td>06.03.2025</td></tr></table>";
    answer(std::string(BVB_SNAPSHOT_PATH), 200, testing::bvb_snapshot_body(page, "yesterday"));
    auto tested = test_provider(ProviderId::Bvb);
    ASSERT_TRUE(tested.has_value() && tested->has_value());
    // SNG comes first on the page, so taking SNP shows that the order of the known symbols
    // decides, not the order of the rows.
    EXPECT_EQ((*tested)->symbol, "SNP");  // before SNG among the test symbols
    EXPECT_EQ((*tested)->fetched_at, testing::FAKE_FETCHED_AT);
}

// Checks the key locally first, then asks the health endpoint, which proves the key works but
// gives no price.
TEST_F(MarketDataJobs, TheEulerpoolTestChecksTheKeyAndTheHealthAnswer) {
    // Kept in a named string because the loop's views only point at their text. The keys cover one
    // of 257 characters, one with a space inside and one that is blank; all fail before a request
    // is made.
    const std::string too_long(257, 'k');
    for (std::string_view key : {std::string_view(too_long), std::string_view("ab cd"), std::string_view("  ")}) {
        EXPECT_EQ(test_provider(ProviderId::Eulerpool, key).error(), PriceFeedError::api_key());
    }
    EXPECT_TRUE(server.requests().empty());

    struct Case {
        int status;
        std::string body;
        std::optional<PriceFeedError> error;
    };
    // A 200 is not enough: status must be a string that is not blank, so "   ", the number 1 and a
    // missing field all fail. A 401 blames the key, while a 404 counts as an unexpected answer.
    const Case cases[] = {
        {200, R"({"status":"ok"})", std::nullopt},
        {200, R"({"status":"   "})", PriceFeedError::unexpected()},
        {200, R"({"status":1})", PriceFeedError::unexpected()},
        {200, R"({})", PriceFeedError::unexpected()},
        {404, "{}", PriceFeedError::unexpected()},
        {401, "{}", PriceFeedError::api_key()},
    };
    for (const Case& c : cases) {
        answer("/api/1/data/health", c.status, c.body);
        // The spaces around the key are trimmed, not refused; the header checked after the loop
        // holds just key-1.
        auto tested = test_provider(ProviderId::Eulerpool, "  key-1  ");
        if (c.error) {
            EXPECT_EQ(tested.error(), *c.error) << c.status << c.body;
        } else {
            ASSERT_TRUE(tested.has_value());
            // Success with an empty optional: the key is good and there is no quote to show.
            EXPECT_EQ(*tested, std::nullopt);
        }
    }
    EXPECT_EQ(server.requests().back().header("Authorization"), "Bearer key-1");
}

// With both inputs empty the key is reported, which fixes the order of the checks. Neither error
// costs a request.
TEST_F(MarketDataJobs, TheSymbolSearchChecksKeyThenText) {
    auto search = [this](std::string_view key, std::string text) {
        return run(jobs::search_symbols(SecretString(key), std::move(text), environment()));
    };
    EXPECT_EQ(search("", "").error(),
              PriceFeedError::make(PriceFeedErrorKind::ApiKey, "Enter an API key to enable this provider."));
    EXPECT_EQ(search("key", " \t").error(),
              PriceFeedError::make(PriceFeedErrorKind::UnexpectedResponse, "Enter a ticker or fund name."));
    EXPECT_TRUE(server.requests().empty());

    answer("/query", 200, R"({"bestMatches":[]})");
    // Both values reach the query trimmed. The pairs are compared as a list, so their order counts
    // as well.
    auto found = search(" key ", "  shell ");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(testing::query_pairs(server.requests().back().target),
              (std::vector<std::pair<std::string, std::string>>{
                  {"function", "SYMBOL_SEARCH"}, {"keywords", "shell"}, {"apikey", "key"}}));
}

// Sends every row together with the revision the edit is based on, 5, and returns the new one from
// the answer, 6.
TEST_F(MarketDataJobs, ProviderSettingsAreSavedInOneRequest) {
    server.route(
        "PUT", "/api/v1/account/price-providers",
        testing::json_response(
            200, R"({"providers":[{"provider":"bse","enabled":true,"api_key_encrypted":null}],"revision":6})"));
    // A row without a key is written as null, and an encrypted key is passed on unchanged. The
    // disabled row is sent too, so its key is kept in the settings.
    std::vector<price_feeds::ProviderRow> rows = {{ProviderId::Bse, true, std::nullopt},
                                                  {ProviderId::Finnhub, false, "v1.a.b"}};
    auto saved = run(jobs::save_price_providers(client(), 42, rows, 5));
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->revision, 6u);
    EXPECT_EQ(server.requests().back().body,
              R"({"account_id":42,"providers":[{"provider":"bse","enabled":true,"api_key_encrypted":null},)"
              R"({"provider":"finnhub","enabled":false,"api_key_encrypted":"v1.a.b"}],"revision":5})");
}

// ---- the quote preview and the price dialog's quote ------------------------------

portfolio::Listing forint_listing() { return {"OTP", "BSE", format::Currency::HUF}; }

// The quote currency is what the feed claims, which need not be what the exchange quotes. Passing
// EUR with the symbol OTP makes the mismatch that the preview test needs.
price_feeds::InstrumentPriceFeed bse_feed(format::Currency quote = format::Currency::HUF) {
    price_feeds::InstrumentPriceFeed feed;
    feed.provider = ProviderId::Bse;
    feed.symbol = "OTP";
    feed.quote_currency = quote;
    return feed;
}

// Previews four feeds for a listing in forint: same currency, a currency to convert, a wrong
// currency and an unknown symbol.
TEST_F(MarketDataJobs, ThePreviewConvertsOnlyWhenItMustAndAsksRatesOnce) {
    const std::string rows = R"([{"seccode":"OTP","currencyid":"HUF","bestbidprice":"19500"},)"
                             R"({"seccode":"EUO","currencyid":"EUR","bestbidprice":"50"}])";
    answer(std::string(BSE_SNAPSHOT_PATH), 200, bse_body(rows));
    auto preview = [this](price_feeds::InstrumentPriceFeed feed) {
        return run(jobs::test_price_feed(forint_listing(), std::move(feed), "bid", SecretString(), std::nullopt,
                                         client(), environment()));
    };

    // Both the quote and the listing are in forint, so this succeeds before the test has set an
    // answer for exchange rates.
    auto same = preview(bse_feed());
    const auto* priced = std::get_if<price_feeds::PricedQuote>(&same);
    ASSERT_NE(priced, nullptr);
    EXPECT_EQ(priced->price, "19500");
    EXPECT_EQ(priced->raw_currency, "HUF");
    EXPECT_EQ(priced->price_type, "bid");
    EXPECT_EQ(priced->provider, ProviderId::Bse);

    auto euro_feed = bse_feed(format::Currency::EUR);
    euro_feed.symbol = "EUO";
    // The euro quote itself is read, but converting it to forint needs rates and these fail. The
    // result is a rejected quote with its reason, not a provider failure.
    answer(std::string(RATES_PATH), 503, "{}");
    auto unconverted = preview(euro_feed);
    const auto* rejected = std::get_if<price_feeds::RejectedQuote>(&unconverted);
    ASSERT_NE(rejected, nullptr);
    EXPECT_EQ(rejected->error.message, "Exchange rates are needed to convert this quote to the listing currency.");
    std::size_t rate_requests = 0;
    // Each comparison adds 0 or 1. The total of 1 covers both previews so far: the forint one
    // asked for no rates, and the euro one did not ask again after the 503.
    for (const auto& request : server.requests()) rate_requests += request.path == RATES_PATH;
    EXPECT_EQ(rate_requests, 1u);

    auto mismatched = preview(bse_feed(format::Currency::EUR));  // OTP quotes in forint
    ASSERT_TRUE(std::holds_alternative<price_feeds::RejectedQuote>(mismatched));
    // The differences tell this rejection apart from the one for missing rates: here the quote
    // does not fit what the feed says about it.
    EXPECT_FALSE(std::get<price_feeds::RejectedQuote>(mismatched).error.differences.empty());

    auto missing = bse_feed();
    missing.symbol = "NONE";
    // No row has this symbol, so there is no quote to reject and the failure belongs to the
    // provider.
    EXPECT_EQ(preview(missing),
              price_feeds::ListingQuotePreview(price_feeds::ProviderFailure{PriceFeedError::symbol_not_found()}));
}

// Runs the dialog's quote with the provider missing from the settings, disabled and enabled, then
// with a symbol the exchange does not list.
TEST_F(MarketDataJobs, TheDialogQuoteNeedsTheAssignedProviderEnabled) {
    std::array<std::uint8_t, crypto::KEY_SIZE> bytes{};
    const crypto::PersonalKey key(bytes);
    portfolio::Instrument instrument;
    instrument.id = "i1";
    instrument.listing = forint_listing();
    // The instrument prefers the last trade, but the row below has only an ask price. The quote of
    // 19600 shows that the job falls back to what is there.
    instrument.preferred_price = "last_trade";
    instrument.extras.edit().price_feed = bse_feed();
    answer(std::string(BSE_SNAPSHOT_PATH), 200,
           bse_body(R"([{"seccode":"OTP","currencyid":"HUF","bestaskprice":"19600"}])"));
    // Sets the provider settings for one call and then fetches. It captures by reference, so the
    // symbol changed at the end of the test is seen by the last call.
    auto quote = [&](std::string providers) {
        answer("/api/v1/account/price-providers", 200, R"({"providers":)" + providers + R"(,"revision":1})");
        return run(jobs::fetch_feed_quote(client(), key, 42, instrument, std::nullopt, environment()));
    };

    const std::string refused = "Enable the assigned price provider in Market data settings first.";
    // A provider that is not in the settings is treated like one that is switched off, with the
    // same message.
    EXPECT_EQ(quote("[]").error(), refused);
    EXPECT_EQ(quote(R"([{"provider":"bse","enabled":false,"api_key_encrypted":null}])").error(), refused);
    auto fetched = quote(R"([{"provider":"bse","enabled":true,"api_key_encrypted":null}])");
    ASSERT_TRUE(fetched.has_value()) << fetched.error();
    ASSERT_TRUE(std::holds_alternative<price_feeds::PricedQuote>(*fetched));
    EXPECT_EQ(std::get<price_feeds::PricedQuote>(*fetched).price, "19600");

    // The provider is enabled here, so the call gets past the settings check and fails at the
    // lookup. This job reports errors as plain text, ready to show, and not as a PriceFeedError.
    instrument.extras.edit().price_feed->symbol = "NONE";
    EXPECT_EQ(quote(R"([{"provider":"bse","enabled":true,"api_key_encrypted":null}])").error(),
              "Symbol not found at this price provider.");
}

}  // namespace
}  // namespace norvex
