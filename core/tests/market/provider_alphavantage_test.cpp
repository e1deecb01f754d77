/*
 * These tests check how Alpha Vantage answers become quotes, symbol matches or errors, and how a
 * batch of requests is paced and stopped. The plain tests hand JSON literals to the parsing
 * functions. The fixture tests run whole batches through fetch against a fake server, then compare
 * the results with the requests the server logged. The expected request targets are exact strings
 * in order, so a change to symbol ordering, key trimming or escaping shows up here.
 */
#include "market/provider_alphavantage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>

#include "json/reader.h"
#include "support/json_test_support.h"
#include "support/provider_fakes.h"

namespace norvex {
namespace {

using namespace std::chrono_literals;
using format::Currency;
using norvex::testing::CannedResponse;
using norvex::testing::FAKE_FETCHED_AT;
using norvex::testing::LoggedRequest;
using price_feeds::AlphaVantageSymbolMatch;
using price_feeds::PriceFeedError;
using price_feeds::ProviderId;
using price_feeds::ProviderResponse;

using norvex::testing::parsed;

// The price is spliced in as raw JSON, so a caller supplies its own quotes, as in "\"0.0000\"",
// whereas symbol and day are quoted here. Passing a bare word as the price would make the body
// invalid JSON.
std::string global_quote(std::string_view symbol, std::string_view price = "\"101.5000\"",
                         std::string_view day = "2025-03-06") {
    return R"({"Global Quote":{"01. symbol":")" + std::string(symbol) + R"(","05. price":)" + std::string(price) +
           R"(,"07. latest trading day":")" + std::string(day) + R"("}})";
}

// The service reports failures as text inside an otherwise normal body, so the text has to be
// sorted into error kinds before any quote is looked for. The result is an optional error, and
// nullopt means the body may be read further.
TEST(AlphaVantageAnswers, ScreenInBandErrorsFirst) {
    struct Case {
        const char* json;
        std::optional<PriceFeedError> expected;
    };
    // Wording decides the kind, not the member name: a Note can mean a rate limit, a plan limit or
    // nothing known. Merely mentioning an API key is not enough for api_key, so "Your API key was
    // seen." stays unexpected. When an Error Message stands beside that unclear text,
    // symbol_not_found wins. Blank text is ignored, and an array is not screened even if an
    // element holds a Note.
    const Case cases[] = {
        {R"({"Information":"Thank you. Our standard API call frequency is 5 calls per minute."})",
         PriceFeedError::rate_limited()},
        {R"({"Note":"Please consider a higher API call volume."})", PriceFeedError::rate_limited()},
        {R"({"Error Message":"Invalid API call. Please retry."})", PriceFeedError::symbol_not_found()},
        {R"({"Note":"Something else entirely."})", PriceFeedError::unexpected()},
        {R"({"Note":"This is a premium endpoint."})", PriceFeedError::plan()},
        {R"({"Information":"The apikey is invalid or missing."})", PriceFeedError::api_key()},
        {R"({"Information":"the demo API key is for demo purposes only"})", PriceFeedError::api_key()},
        {R"({"Information":"Your API key was seen."})", PriceFeedError::unexpected()},
        {R"({"Information":"Your API key was seen.","Error Message":"x"})", PriceFeedError::symbol_not_found()},
        {R"({"Information":"   ","Global Quote":{}})", std::nullopt},
        {R"([{"Note":"rate limit"}])", std::nullopt},
    };
    for (const Case& item : cases) {
        EXPECT_EQ(price_feeds::alpha_vantage_response_error(parsed(item.json)), item.expected) << item.json;
    }
}

TEST(AlphaVantageAnswers, ReadTheGlobalQuoteOfTheRequestedSymbol) {
    // The requested symbol is fixed at IBM, so each case varies only the body and, through the
    // venue, whose calendar day the quote is checked against.
    auto quote_of = [](const std::string& body, std::string_view venue = "XNYS") {
        return price_feeds::alpha_vantage_quote(ProviderResponse{parsed(body), std::string(FAKE_FETCHED_AT)}, "IBM",
                                                venue, "https://av");
    };
    // The ticker is matched without regard to case, yet the quote keeps the spelling of the
    // answer. The price is normalised, so "101.5000" becomes "101.5". The currency stays unset
    // because this body carries none.
    auto good = quote_of(global_quote("ibm"));
    ASSERT_TRUE(good.has_value());
    EXPECT_EQ(good->symbol, "ibm");
    EXPECT_EQ(good->price, "101.5");
    EXPECT_EQ(good->quoted_on, "2025-03-06");
    EXPECT_EQ(good->price_type, "close");
    EXPECT_EQ(good->source_url, "https://av");
    EXPECT_EQ(good->currency, std::nullopt);

    // An empty quote object, a body without one and a price of zero all count as an unknown
    // symbol, so a zero never reaches a caller as a price.
    EXPECT_EQ(quote_of(R"({"Global Quote":{}})").error(), PriceFeedError::symbol_not_found());
    EXPECT_EQ(quote_of("{}").error(), PriceFeedError::symbol_not_found());
    EXPECT_EQ(quote_of(global_quote("IBM", "\"0.0000\"")).error(), PriceFeedError::symbol_not_found());
    // A different ticker is a mismatch, not an unknown symbol, and the error lists the field, the
    // value wanted and the value received, in that order.
    auto other = quote_of(global_quote("IBMX"));
    ASSERT_FALSE(other.has_value());
    EXPECT_EQ(other.error().differences,
              (std::vector<price_feeds::QuoteDifference>{price_feeds::QuoteDifference::make("ticker", "IBM", "IBMX")}));
    // 2025-03-08 has not begun in New York at 14:05 UTC; it has in Tokyo.
    EXPECT_EQ(quote_of(global_quote("IBM", "\"1\"", "2025-03-08")).error(), price_feeds::missing_dated_quote());
    EXPECT_EQ(quote_of(global_quote("IBM", "\"1\"", "2025-03-07"), "XTKS")->quoted_on, "2025-03-07");
    // The Note is screened before the quote is read. Without that order the empty quote object
    // would turn a rate limit into symbol_not_found.
    EXPECT_EQ(quote_of(R"({"Note":"API call frequency exceeded","Global Quote":{}})").error(),
              PriceFeedError::rate_limited());
}

// Of six entries two survive. " vod.lon " is trimmed and upper-cased, which makes the second entry
// a duplicate, and the first one's name and currency are kept. The symbol with a colon, the entry
// without a name and the bare string are dropped one by one without failing the answer. A missing
// type is tolerated.
TEST(AlphaVantageSearch, KeepsWellFormedFirstMatches) {
    auto matches = price_feeds::parse_alpha_vantage_matches(parsed(R"({"bestMatches":[
        {"1. symbol":" vod.lon ","2. name":"Vodafone","3. type":"Equity","4. region":"United Kingdom","8. currency":"GBX"},
        {"1. symbol":"VOD.LON","2. name":"Second","4. region":"UK","8. currency":"GBP"},
        {"1. symbol":"VOD","2. name":"Vodafone ADR","4. region":"United States","8. currency":"USD"},
        {"1. symbol":"A:B","2. name":"x","4. region":"x","8. currency":"USD"},
        {"1. symbol":"NONAME","4. region":"x","8. currency":"USD"},
        "not an object"]})"));
    ASSERT_TRUE(matches.has_value());
    EXPECT_EQ(*matches,
              (std::vector<AlphaVantageSymbolMatch>{{"VOD.LON", "Vodafone", "Equity", "United Kingdom", "GBX"},
                                                    {"VOD", "Vodafone ADR", "", "United States", "USD"}}));
    // An empty list is a valid answer with no matches, but a list whose entries are all unusable
    // is unexpected. The difference lets a caller tell "nothing found" from "not understood".
    EXPECT_TRUE(price_feeds::parse_alpha_vantage_matches(parsed(R"({"bestMatches":[]})"))->empty());
    EXPECT_EQ(price_feeds::parse_alpha_vantage_matches(
                  parsed(R"({"bestMatches":[{"1. symbol":"A:B","2. name":"x","4. region":"x","8. currency":"USD"}]})"))
                  .error(),
              PriceFeedError::unexpected());
    EXPECT_EQ(price_feeds::parse_alpha_vantage_matches(parsed(R"({"bestMatches":{}})")).error(),
              PriceFeedError::unexpected());
    EXPECT_EQ(price_feeds::parse_alpha_vantage_matches(parsed(R"({"Note":"5 requests per minute"})")).error(),
              PriceFeedError::rate_limited());
}

// A lower grade is a closer fit, and 0 needs symbol, region and currency to agree with the
// listing.
TEST(AlphaVantageSearch, GradesHowAMatchFitsTheListing) {
    const portfolio::Listing london{"VOD", "LSE", Currency::GBP};
    struct Case {
        AlphaVantageSymbolMatch match;
        portfolio::Listing listing;
        int grade;
    };
    // The first row shows the tolerance: the region is compared without case or outer spaces, and
    // GBX fits a listing in GBP. GBPX gets no such allowance and grades 2, just as USD does. A
    // bare AAPL in the right region reaches 1, even though the listing's ticker is lower case with
    // a trailing space. Paris grades 3 whether the listing names its exchange XPAR or Euronext.
    const Case cases[] = {
        {{"VOD.LON", "Vodafone", "", " united Kingdom ", "GBX"}, london, 0},
        {{"VOD.LON", "Vodafone", "", "Europe", "GBX"}, london, 3},
        {{"VOD.L", "Vodafone", "", "United Kingdom", "GBP"}, london, 2},
        {{"VOD.LON", "Vodafone", "", "United Kingdom", "USD"}, london, 2},
        {{"VOD.LON", "Vodafone", "", "United Kingdom", "GBPX"}, london, 2},
        {{"AAPL", "Apple", "", "United States", "USD"}, {"aapl ", "NASDAQ", Currency::USD}, 1},
        {{"AAPL", "Apple", "", "Canada", "USD"}, {"AAPL", "NASDAQ", Currency::USD}, 2},
        {{"SAP.DEX", "SAP", "", "XETRA", "EUR"}, {"SAP", "Xetra", Currency::EUR}, 0},
        {{"MC", "LVMH", "", "Paris", "EUR"}, {"MC", "XPAR", Currency::EUR}, 3},
        {{"MC", "LVMH", "", "Paris", "EUR"}, {"MC", "Euronext", Currency::EUR}, 3},
    };
    for (const Case& item : cases) {
        EXPECT_EQ(item.match.fit(item.listing), item.grade) << item.match.symbol << " " << item.match.region;
    }
}

class AlphaVantageFake : public testing::ProviderFake {
protected:
    // Answers GLOBAL_QUOTE for the symbol asked and records when each
    // request arrived.
    void serve_quotes() {
        // The arrival time is taken before the answer is built and under the mutex, which is
        // released again before the body is made. The handler captures this, so the fixture must
        // outlive the route.
        server.route("GET", "/query", [this](const LoggedRequest& request) {
            {
                std::lock_guard lock(mutex);
                arrivals.push_back(std::chrono::steady_clock::now());
            }
            const std::string symbol = testing::query_value(request.target, "symbol").value_or("");
            // The limit is sent with status 200, so a batch can only notice it by screening the
            // body.
            if (symbol == "LIMITED") {
                return testing::json_response(200, R"({"Information":"API call frequency is 5 calls per minute"})");
            }
            return testing::json_response(200, global_quote(symbol));
        });
    }

    std::mutex mutex;
    // A steady clock is used because the gaps between entries are measured, and a wall clock could
    // be adjusted between two requests.
    std::vector<std::chrono::steady_clock::time_point> arrivals;
};

// Five items reduce to three symbols once case is ignored. They are asked in sorted order, so
// SAP.DEX goes before VOD.LON although its item comes later, and the padded key is sent trimmed.
TEST_F(AlphaVantageFake, AsksEachSymbolOnceSpacedByTheInterval) {
    serve_quotes();
    auto results = fetch({item("a", "ibm", "", "XNYS"), item("b", "IBM", "", "XNYS"), item("c", "Ibm", "", "XNYS"),
                          item("d", "VOD.LON", "", "XLON"), item("e", "SAP.DEX", "", "XETR")},
                         ProviderId::AlphaVantage, " av-key ", 300);
    EXPECT_TRUE(results.errors.empty());
    // Items that share a symbol receive the same quote from the single request made for it.
    EXPECT_EQ(results.quotes["a"], results.quotes["c"]);
    EXPECT_EQ(results.quotes["d"].symbol, "VOD.LON");
    EXPECT_EQ(targets(), (std::vector<std::string>{"/query?function=GLOBAL_QUOTE&symbol=IBM&apikey=av-key",
                                                   "/query?function=GLOBAL_QUOTE&symbol=SAP.DEX&apikey=av-key",
                                                   "/query?function=GLOBAL_QUOTE&symbol=VOD.LON&apikey=av-key"}));
    // The size is asserted first because the next lines index the vector. Three arrivals leave two
    // gaps, and each must last at least the 300 milliseconds passed to fetch.
    ASSERT_EQ(arrivals.size(), 3u);
    EXPECT_GE(arrivals[1] - arrivals[0], 300ms);
    EXPECT_GE(arrivals[2] - arrivals[1], 300ms);
}

TEST_F(AlphaVantageFake, ARateLimitStopsTheBatchAndAKeylessOneSendsNothing) {
    serve_quotes();
    auto results =
        fetch({item("a", "AAA"), item("b", "LIMITED"), item("c", "ZZZ"), item("d", "ZZZ")}, ProviderId::AlphaVantage);
    EXPECT_EQ(results.quotes["a"].symbol, "AAA");
    // ZZZ sorts after LIMITED and is never asked, yet both of its items get the rate limit error
    // instead of being left without a result. That is why the server logs two requests for three
    // symbols.
    for (const char* key : {"b", "c", "d"}) EXPECT_EQ(results.errors[key], PriceFeedError::rate_limited()) << key;
    EXPECT_EQ(server.requests().size(), 2u);

    // A missing key is refused before anything is sent, so the request count stays at two.
    auto keyless = fetch({item("a", "AAA")}, ProviderId::AlphaVantage, "");
    EXPECT_EQ(keyless.errors["a"], PriceFeedError::api_key());
    EXPECT_EQ(server.requests().size(), 2u);

    // The new answer takes over the path from serve_quotes. For this provider a 403 is read as a
    // key problem.
    answer("/query", 403, "");
    EXPECT_EQ(fetch({item("a", "AAA")}, ProviderId::AlphaVantage).errors["a"], PriceFeedError::api_key());
}

TEST_F(AlphaVantageFake, ACancelDuringTheWaitEndsTheBatchUnanswered) {
    price_feeds::SyncCancelToken cancel;
    // The token is captured by value, so the test relies on copies sharing one cancelled state.
    // Cancelling inside the first answer puts the cancel before the wait for the second symbol.
    server.route("GET", "/query", [cancel](const LoggedRequest& request) {
        cancel.cancel();
        return testing::json_response(200, global_quote(*testing::query_value(request.target, "symbol")));
    });
    const auto started = std::chrono::steady_clock::now();
    // The interval of 600'000 milliseconds is ten minutes, far above the 60 second bound below, so
    // the test can only pass if the cancel interrupts the wait.
    auto results = fetch({item("a", "AAA"), item("b", "BBB")}, ProviderId::AlphaVantage, "key", 600'000, cancel);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 60s) << "the ten minutes' wait was not waited out";
    // The answer already under way is kept as a quote. The second item ends with neither quote nor
    // error, which is how a cancelled item differs from a failed one.
    EXPECT_EQ(results.quotes.size(), 1u);
    EXPECT_FALSE(results.answered("b"));
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(AlphaVantageFake, SearchesSymbols) {
    answer("/query", 200,
           R"({"bestMatches":[{"1. symbol":"VOD.LON","2. name":"Vodafone","4. region":"UK","8. currency":"GBX"}]})");
    auto http = price_feeds::build_external_http(environment());
    ASSERT_TRUE(http.has_value());
    auto outcome = testing::run_job(
        price_feeds::search_alpha_vantage_symbols(*http, SecretString(std::string_view("av key")), "vodafone plc"));
    // The result is wrapped in three layers, and each is asserted before it is dereferenced,
    // because reading through an empty one is undefined behaviour.
    ASSERT_TRUE(outcome.has_value() && outcome->has_value());
    ASSERT_TRUE((*outcome)->has_value());
    EXPECT_EQ((**outcome)->size(), 1u);
    // Spaces are escaped as %20, not as a plus sign, in the keywords and in the key alike.
    EXPECT_EQ(targets(),
              (std::vector<std::string>{"/query?function=SYMBOL_SEARCH&keywords=vodafone%20plc&apikey=av%20key"}));
}

}  // namespace
}  // namespace norvex
