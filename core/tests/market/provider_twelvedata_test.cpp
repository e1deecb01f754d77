/*
 * Checks Twelve Data quotes on two levels: the parser that turns one JSON entry into a quote or an
 * error, and the fetch that groups items into batches and spreads the answers back over them. The
 * record function supplies a good entry to both. The fetch tests look at the exact request targets
 * and their number, because grouping, batch size and early stopping show there. An error can
 * belong to one ticker, to a whole batch or to all the batches still to come, and the last three
 * tests tell these apart.
 */
#include "market/provider_twelvedata.h"

#include <gtest/gtest.h>

#include <string>

#include "json/reader.h"
#include "support/json_test_support.h"
#include "support/provider_fakes.h"

namespace norvex {
namespace {

using norvex::testing::CannedResponse;
using norvex::testing::FAKE_FETCHED_AT;
using norvex::testing::LoggedRequest;
using price_feeds::PriceFeedError;
using price_feeds::ProviderId;

using norvex::testing::parsed;

// The close is inserted as raw JSON, so a text price has to bring its own quotes, as the default
// does. The name is padded to show that it gets trimmed.
std::string record(std::string_view symbol, std::string_view close = "\"10.5\"") {
    return "{\"symbol\":\"" + std::string(symbol) +
           "\",\"name\":\" Name \",\"exchange\":\"XETRA\",\"mic_code\":\"XETR\","
           "\"currency\":\"EUR\",\"datetime\":\"2025-03-06\",\"close\":" +
           std::string(close) + "}";
}

TEST(TwelveDataEntry, ReadsTheQuoteOrClassifiesTheError) {
    auto quote = price_feeds::parse_twelve_data_entry(parsed(record(" VWCE ")), FAKE_FETCHED_AT, "https://td");
    ASSERT_TRUE(quote.has_value());
    EXPECT_EQ(quote->symbol, "VWCE");
    EXPECT_EQ(quote->price, "10.5");
    EXPECT_EQ(quote->price_type, "close");
    EXPECT_EQ(quote->quoted_on, "2025-03-06");
    EXPECT_EQ(quote->name, "Name");
    EXPECT_EQ(quote->mic_code, "XETR");
    EXPECT_EQ(quote->currency, "EUR");
    EXPECT_EQ(quote->source_url, "https://td");
    // A close that is no number is not an error while "price" can stand in for it, but the price
    // type then changes from close to provider_price.
    auto fallback = price_feeds::parse_twelve_data_entry(
        parsed(R"({"symbol":"X","close":"n/a","price":"12.5","datetime":"2025-03-07"})"), FAKE_FETCHED_AT, "w");
    ASSERT_TRUE(fallback.has_value());
    EXPECT_EQ(fallback->price, "12.5");
    EXPECT_EQ(fallback->price_type, "provider_price");

    const PriceFeedError no_date = price_feeds::missing_dated_quote();
    struct Case {
        const char* json;
        PriceFeedError expected;
    };
    // A known code settles the error whatever the message says; with 400, -1 or no code the
    // message is classified instead. A zero close means the symbol is not found, while a missing
    // symbol is an unexpected answer. At 14:05 UTC on 2025-03-07 the furthest time zone, UTC+14,
    // has reached 2025-03-08, so the 9th is in the future everywhere.
    const Case cases[] = {
        {R"({"code":401,"message":"x"})", PriceFeedError::api_key()},
        {R"({"code":429,"message":"x"})", PriceFeedError::rate_limited()},
        {R"({"code":403,"message":"x"})", PriceFeedError::plan()},
        {R"({"code":400,"message":"You have run out of API credits"})", PriceFeedError::rate_limited()},
        {R"({"code":-1,"message":"Please upgrade"})", PriceFeedError::plan()},
        {R"({"status":"error","message":"Not available on your current plan"})", PriceFeedError::plan()},
        {R"({"status":"error","message":"Wrong apikey"})", PriceFeedError::api_key()},
        {R"({"code":404,"message":"symbol not found"})", PriceFeedError::symbol_not_found()},
        {R"([1])", PriceFeedError::symbol_not_found()},
        {R"({"symbol":"X","close":"0","datetime":"2025-03-07"})", PriceFeedError::symbol_not_found()},
        {R"({"close":"1","datetime":"2025-03-07"})", PriceFeedError::unexpected()},
        {R"({"symbol":"X","close":"1","datetime":"2025-03-09"})", no_date},
        {R"({"symbol":"X","close":"1"})", no_date},
        // At 14:05 UTC it is 23:05 on 2025-03-07 in Tokyo.
        {R"({"symbol":"X","close":"1","datetime":"2025-03-08","mic_code":"XTKS"})", no_date},
    };
    for (const Case& item : cases) {
        auto result = price_feeds::parse_twelve_data_entry(parsed(item.json), FAKE_FETCHED_AT, "w");
        ASSERT_FALSE(result.has_value()) << item.json;
        EXPECT_EQ(result.error(), item.expected) << item.json;
    }
    // An unknown venue takes the latest date anywhere: already 2025-03-08.
    EXPECT_TRUE(
        price_feeds::parse_twelve_data_entry(
            parsed(R"({"symbol":"X","close":"1","datetime":"2025-03-08","exchange":"XWAR"})"), FAKE_FETCHED_AT, "w")
            .has_value());
    // A "mic_code" that is no text still hides the exchange from the date rule.
    EXPECT_TRUE(price_feeds::parse_twelve_data_entry(
                    parsed(R"({"symbol":"X","close":"1","datetime":"2025-03-08","mic_code":5,"exchange":"XTKS"})"),
                    FAKE_FETCHED_AT, "w")
                    .has_value());
}

class TwelveDataFake : public testing::ProviderFake {
protected:
    // Answers each batch with the records of its tickers, leaving out
    // "MISSING" and keying "LOWER" in lower case.
    void serve_records() {
        server.route("GET", "/quote", [](const LoggedRequest& request) {
            const std::string symbols = testing::query_value(request.target, "symbol").value_or("");
            // A single ticker is answered with the bare record and several with an object keyed by
            // ticker, so the fetch has to read both shapes.
            if (symbols.find(',') == std::string::npos) return testing::json_response(200, record(symbols));
            std::string body = "{";
            std::size_t start = 0;
            while (start <= symbols.size()) {
                // After the last comma find returns npos, which min cuts to the length. For
                // "LOWER,MISSING", 13 characters, start goes 0, 6, 14, and 14 ends the loop.
                const std::size_t comma = std::min(symbols.find(',', start), symbols.size());
                const std::string ticker = symbols.substr(start, comma - start);
                if (ticker != "MISSING") {
                    // Anything beyond the opening brace means an entry is already there, so a
                    // skipped first ticker leaves no stray comma.
                    if (body.size() > 1) body += ",";
                    body += "\"" + (ticker == "LOWER" ? std::string("lower") : ticker) + "\":" + record(ticker);
                }
                start = comma + 1;
            }
            return testing::json_response(200, body + "}");
        });
    }
};

TEST_F(TwelveDataFake, GroupsByVenueAndTickerInBatchesOfEight) {
    serve_records();
    std::vector<price_feeds::ProviderRequestItem> requests;
    // Nine tickers for one venue, one more than a batch holds, with T9 listed first to show that
    // batches are filled in sorted order.
    for (const char* ticker : {"T9", "T1", "T2", "T3", "T4", "T5", "T6", "T7", "T8"}) {
        requests.push_back(item(ticker, std::string(ticker) + ":xetra"));
    }
    requests.push_back(item("aapl-1", "AAPL"));
    requests.push_back(item("aapl-2", "aapl"));
    requests.push_back(item("lower", "LOWER:XLON"));
    requests.push_back(item("missing", "MISSING:XLON"));
    requests.push_back(item("otc", "X:OTC"));
    for (const char* bad : {":XETR", "VWCE:", "A:B:C", ""}) requests.push_back(item(std::string("bad") + bad, bad));
    auto results = fetch(requests, ProviderId::TwelveData, " td-key ");

    // The group with no venue goes first, then the one sent as an exchange, then those sent as a
    // MIC code, where "xetra" has become XETR. Both spellings of AAPL share a request, and the
    // malformed symbols are never sent.
    EXPECT_EQ(targets(), (std::vector<std::string>{
                             "/quote?symbol=AAPL&apikey=td-key", "/quote?symbol=X&apikey=td-key&exchange=OTC",
                             "/quote?symbol=T1%2CT2%2CT3%2CT4%2CT5%2CT6%2CT7%2CT8&apikey=td-key&mic_code=XETR",
                             "/quote?symbol=T9&apikey=td-key&mic_code=XETR",
                             "/quote?symbol=LOWER%2CMISSING&apikey=td-key&mic_code=XLON"}));
    for (const char* ticker : {"T1", "T5", "T8", "T9"}) EXPECT_EQ(results.quotes[ticker].symbol, ticker);
    EXPECT_EQ(results.quotes["aapl-1"], results.quotes["aapl-2"]);
    // The answer's key was "lower", so entries are matched to tickers without regard to case.
    EXPECT_EQ(results.quotes["lower"].symbol, "LOWER");
    EXPECT_EQ(results.errors["missing"], PriceFeedError::symbol_not_found());
    for (const char* bad : {":XETR", "VWCE:", "A:B:C", ""}) {
        EXPECT_EQ(results.errors[std::string("bad") + bad], PriceFeedError::symbol_not_found()) << bad;
    }
    // All 18 items end as either a quote or an error, including the two that share AAPL.
    EXPECT_EQ(results.quotes.size() + results.errors.size(), requests.size());
}

TEST_F(TwelveDataFake, AKeyOrRateLimitErrorEndsTheBranchAfterItsBatch) {
    server.route("GET", "/quote", [](const LoggedRequest& request) {
        const std::string symbols = *testing::query_value(request.target, "symbol");
        if (symbols == "BAD") return testing::json_response(200, R"({"code":401,"message":"Invalid API key"})");
        return testing::json_response(200, record(symbols));
    });
    // Three venues make three batches, sent in the order XETR, XLON, XNYS. The quote already read
    // from the first is kept, and the third takes over the key error without being sent.
    auto results = fetch({item("a", "AAA:XETR"), item("bad", "BAD:XLON"), item("c", "CCC:XNYS"), item("d", "DDD:XNYS")},
                         ProviderId::TwelveData);
    EXPECT_EQ(results.quotes["a"].symbol, "AAA");
    EXPECT_EQ(results.errors["bad"], PriceFeedError::api_key());
    EXPECT_EQ(results.errors["c"], PriceFeedError::api_key());
    EXPECT_EQ(results.errors["d"], PriceFeedError::api_key());
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(TwelveDataFake, ABatchWideErrorAndHttpStatusesReachEveryTicker) {
    answer("/quote", 200, R"({"code":429,"status":"error","message":"limit"})");
    auto limited = fetch({item("a", "AAA:XETR"), item("b", "BBB:XETR"), item("c", "CCC:XLON")}, ProviderId::TwelveData);
    for (const char* key : {"a", "b", "c"}) EXPECT_EQ(limited.errors[key], PriceFeedError::rate_limited()) << key;
    // One error object stands for the whole first batch, and as a rate limit it also covers the
    // XLON batch, which is never sent.
    EXPECT_EQ(server.requests().size(), 1u);

    answer("/quote", 403, "{}");
    auto denied = fetch({item("a", "AAA"), item("b", "BBB:XETR")}, ProviderId::TwelveData);
    EXPECT_EQ(denied.errors["a"], PriceFeedError::plan());
    EXPECT_EQ(denied.errors["b"], PriceFeedError::plan());

    auto keyless = fetch({item("a", "AAA")}, ProviderId::TwelveData, "  ");
    EXPECT_EQ(keyless.errors["a"], PriceFeedError::api_key());
    // One request from the first fetch and two from the second: unlike a rate limit, a plan error
    // does not stop the next batch. The blank key adds none.
    EXPECT_EQ(server.requests().size(), 3u);
}

}  // namespace
}  // namespace norvex
