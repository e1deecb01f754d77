/*
 * Runs Finnhub fetches against a fake server and checks the requests it logs, the quotes built
 * from its answers and the error each item ends with. A test registers a route, calls the
 * fixture's fetch with a list of items and then reads the results by item key. The request log
 * grows over a whole test, so a later count includes the requests of earlier fetches.
 */
#include "market/provider_finnhub.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/provider_fakes.h"

namespace norvex {
namespace {

using namespace std::chrono;
using norvex::testing::CannedResponse;
using norvex::testing::LoggedRequest;
using price_feeds::PriceFeedError;
using price_feeds::ProviderId;

class FinnhubFake : public testing::ProviderFake {};

TEST_F(FinnhubFake, OneRequestPerSymbolDatedAtEachItemsVenue) {
    // A summer evening: 22:30 UTC is 18:30 in New York and 00:30 the next
    // day in Frankfurt.
    clock = [] { return system_clock::time_point(sys_days(year(2024) / July / 11) + hours(12)); };
    // Whole seconds since the epoch, 13.5 hours before the clock's noon, so the quote counts as
    // past at every venue asked for.
    const std::int64_t observed =
        duration_cast<seconds>((sys_days(year(2024) / July / 10) + hours(22) + minutes(30)).time_since_epoch()).count();
    server.route("GET", "/api/v1/quote", [observed](const LoggedRequest&) {
        return testing::json_response(200, R"({"c":189.25,"d":1.2,"t":)" + std::to_string(observed) + "}");
    });
    auto results =
        fetch({item("ny", "aapl", "", "XNYS"), item("de", "AAPL", "", "XETR"), item("none", "AAPL", "", "XWAR")},
              ProviderId::Finnhub, " fh key ");
    // Three items share one request: symbols are upper-cased before they are grouped, and the
    // venue only affects the date each item gets. The key loses its outer spaces, while the inner
    // one is sent as %20.
    EXPECT_EQ(targets(), (std::vector<std::string>{"/api/v1/quote?symbol=AAPL&token=fh%20key"}));
    ASSERT_EQ(results.quotes.size(), 3u);
    EXPECT_EQ(results.quotes["ny"].quoted_on, "2024-07-10");
    EXPECT_EQ(results.quotes["de"].quoted_on, "2024-07-11");
    // XWAR gets the UTC date here; in Warsaw it was already 00:30 on the 11th.
    EXPECT_EQ(results.quotes["none"].quoted_on, "2024-07-10");
    EXPECT_EQ(results.quotes["ny"].symbol, "AAPL");
    EXPECT_EQ(results.quotes["ny"].price, "189.25");
    EXPECT_EQ(results.quotes["ny"].quoted_at, "2024-07-10T22:30:00.000Z");
    EXPECT_EQ(results.quotes["ny"].price_type, "provider_price");
    EXPECT_EQ(results.quotes["ny"].fetched_at, "2024-07-11T12:00:00.000Z");
}

TEST_F(FinnhubFake, UnknownSymbolsAndErrorMessages) {
    // One second past the fake clock, so a quote that is only just in the future is already
    // refused.
    const std::string later = std::to_string(testing::FAKE_NOW_MILLIS / 1000 + 1);
    server.route("GET", "/api/v1/quote", [later](const LoggedRequest& request) {
        const std::string symbol = *testing::query_value(request.target, "symbol");
        std::string body = R"({"c":0,"t":0})";
        if (symbol == "LATE") body = R"({"c":5,"t":)" + later + "}";
        if (symbol == "FRACTION") body = R"({"c":5,"t":1700000000.5})";
        if (symbol == "PLAN") body = R"({"error":"You don't have access to this resource. Upgrade your plan."})";
        if (symbol == "WORD") body = R"({"error":"Something"})";
        if (symbol == "NOPE") return testing::json_response(403, R"({"error":"forbidden"})");
        if (symbol == "ZKEY") body = R"({"error":"Invalid API key"})";
        return testing::json_response(200, body);
    });
    auto results =
        fetch({item("zero", "ZERO"), item("late", "LATE"), item("fraction", "FRACTION"), item("plan", "PLAN"),
               item("word", "WORD"), item("nope", "NOPE"), item("key", "ZKEY"), item("after", "ZZZZ")},
              ProviderId::Finnhub);
    EXPECT_EQ(results.errors["zero"], PriceFeedError::symbol_not_found());
    EXPECT_EQ(results.errors["late"], PriceFeedError::symbol_not_found());
    EXPECT_EQ(results.errors["fraction"], PriceFeedError::symbol_not_found());
    EXPECT_EQ(results.errors["plan"], PriceFeedError::plan());
    EXPECT_EQ(results.errors["word"], PriceFeedError::unexpected());
    EXPECT_EQ(results.errors["nope"], PriceFeedError::denied());
    EXPECT_EQ(results.errors["key"], PriceFeedError::api_key());
    // The key error stops the branch.
    EXPECT_EQ(results.errors["after"], PriceFeedError::api_key());
    // Eight items but seven requests: ZZZZ follows ZKEY both in the list and alphabetically, so it
    // takes over the key error unsent. The plan and denied errors before it stop nothing.
    EXPECT_EQ(server.requests().size(), 7u);

    answer("/api/v1/quote", 429, "");
    auto limited = fetch({item("a", "A"), item("b", "B")}, ProviderId::Finnhub);
    EXPECT_EQ(limited.errors["a"], PriceFeedError::rate_limited());
    EXPECT_EQ(limited.errors["b"], PriceFeedError::rate_limited());
    // One request joins the seven: the second symbol takes over the first one's rate limit without
    // being asked for.
    EXPECT_EQ(server.requests().size(), 8u);

    // A key of whitespace alone trims to nothing and fails before a request is made, so the count
    // stays at eight.
    EXPECT_EQ(fetch({item("a", "A")}, ProviderId::Finnhub, "\t").errors["a"], PriceFeedError::api_key());
    EXPECT_EQ(server.requests().size(), 8u);
}

}  // namespace
}  // namespace norvex
