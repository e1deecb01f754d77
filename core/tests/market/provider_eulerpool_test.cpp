/*
 * These tests follow an Eulerpool quote from feed symbol to final price. A feed names a ticker or
 * ISIN plus a market code, which is turned into a listing symbol. A profile answer must then prove
 * it describes that security, and its price competes with the latest daily close. The first tests
 * check each step with built JSON, and the fixture tests run the whole path against a fake server,
 * including which requests are saved or stopped.
 */
#include "market/provider_eulerpool.h"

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
using price_feeds::EulerpoolListingProfile;
using price_feeds::PriceFeedError;
using price_feeds::PriceFeedErrorKind;
using price_feeds::ProviderId;
using price_feeds::QuoteDifference;
using price_feeds::RawFeedQuote;

using norvex::testing::parsed;

// The kind is the same as for an unknown symbol, but with its own message. The tests below expect
// it both for symbols that could not be found and for answers without a usable date.
const PriceFeedError NO_DATED_SYMBOL =
    PriceFeedError::make(PriceFeedErrorKind::SymbolNotFound, price_feeds::NO_DATED_PRICE_MESSAGE);

// The ticker goes both to the top level and into the row, since the profile reader checks both.
// The company name is padded and the update time has four decimals, so trimming and shortening are
// tested in passing. An extra row must bring its own leading comma.
std::string profile(std::string_view ticker = "SAP.DE", std::string_view isin = "DE0007164600",
                    std::string_view exchange = "XETRA", std::string_view as_of = "2025-03-07",
                    std::string_view extra_row = "") {
    return R"({"ticker":")" + std::string(ticker) + R"(","as_of":")" + std::string(as_of) +
           R"(","updated_at":"2025-03-07T10:00:00.1234Z","data":[{"symbol":")" + std::string(ticker) + R"(","isin":")" +
           std::string(isin) + R"(","exchange":")" + std::string(exchange) +
           R"(","currency":"EUR","companyName":" SAP SE ","price":"241.5"})" + std::string(extra_row) + "]}";
}

std::string eod(std::string rows, std::string_view ticker = "SAP.DE") {
    return R"({"ticker":")" + std::string(ticker) + R"(","data":[)" + rows + "]}";
}

// Close and currency are raw JSON, so a caller can pass null, a number or a quoted string. The
// symbol is always SAP.DE, which has to agree with the ticker given to eod.
std::string row(std::string_view date, std::string_view close, std::string_view currency = R"("EUR")") {
    return R"({"symbol":"SAP.DE","date":")" + std::string(date) + R"(","close":)" + std::string(close) +
           R"(,"currency":)" + std::string(currency) + "}";
}

// This is both the result expected from reading the default profile and the input of the quote
// readers. It keeps the exchange name as answered, XETRA, next to the market code XETR.
const EulerpoolListingProfile SAP{"SAP SE", "XETRA", "XETR", "EUR"};

// A feed needs a symbol, a colon and a market code of exactly four characters, so XETRA with five
// is refused, as are a missing code and a leading hyphen.
TEST(EulerpoolSymbols, MapFeedsToListingSymbols) {
    EXPECT_EQ(price_feeds::eulerpool_mapping("US0378331005:XNAS"),
              (price_feeds::EulerpoolMapping{"US0378331005", "XNAS"}));
    EXPECT_EQ(price_feeds::eulerpool_mapping("SAP.DE:XETR"), (price_feeds::EulerpoolMapping{"SAP.DE", "XETR"}));
    EXPECT_EQ(price_feeds::eulerpool_mapping("SAP:XETRA"), std::nullopt);
    EXPECT_EQ(price_feeds::eulerpool_mapping("SAP"), std::nullopt);
    EXPECT_EQ(price_feeds::eulerpool_mapping("-SAP:XETR"), std::nullopt);
    // An ISIN cannot be asked for directly, so the listing's ticker takes its place, trimmed and
    // upper-cased, and the market adds its suffix: " sap " on XETR gives SAP.DE. A symbol that
    // already has the suffix does not get it twice. An ISIN without a ticker, or a ticker with a
    // slash, yields nothing.
    EXPECT_EQ(price_feeds::eulerpool_listing_symbol("US0378331005", "XNAS", "AAPL"), "AAPL");
    EXPECT_EQ(price_feeds::eulerpool_listing_symbol("DE0007164600", "XETR", " sap "), "SAP.DE");
    EXPECT_EQ(price_feeds::eulerpool_listing_symbol("SAP.DE", "XETR", std::nullopt), "SAP.DE");
    EXPECT_EQ(price_feeds::eulerpool_listing_symbol("VOD", "XLON", std::nullopt), "VOD.L");
    EXPECT_EQ(price_feeds::eulerpool_listing_symbol("DE0007164600", "XETR", std::nullopt), std::nullopt);
    EXPECT_EQ(price_feeds::eulerpool_listing_symbol("BRK/B", "XNYS", std::nullopt), std::nullopt);
}

TEST(EulerpoolProfile, MustIdentifyTheListingsSecurity) {
    auto good = price_feeds::eulerpool_listing_profile(parsed(profile()), "SAP.DE", "DE0007164600", "XETR");
    ASSERT_TRUE(good.has_value());
    EXPECT_EQ(*good, SAP);
    struct Case {
        std::string answer;
        PriceFeedError expected;
    };
    // The ticker is required at the top level and in the row, so leaving out either one is a
    // mismatch. Two rows are ambiguous and therefore not identified, as is a malformed ISIN. In
    // the last case exchange and ISIN both differ, and the error reports both, exchange first,
    // instead of stopping at the first difference.
    const Case cases[] = {
        {R"({"data":[{"symbol":"SAP.DE","isin":"DE0007164600","currency":"EUR"}]})",
         price_feeds::quote_mismatch_error({QuoteDifference::make("ticker", "SAP.DE", "")})},
        {R"({"ticker":"SAP.DE","data":[{"isin":"DE0007164600","currency":"EUR"}]})",
         price_feeds::quote_mismatch_error({QuoteDifference::make("ticker", "SAP.DE", "")})},
        {R"({"ticker":"SAP.DE","data":{}})", PriceFeedError::unexpected()},
        {profile("SAP.DE", "DE0007164600", "XETRA", "2025-03-07", R"(,{"symbol":"SAP.DE"})"),
         PriceFeedError::not_identified()},
        {profile("SAP.DE", "not-an-isin"), PriceFeedError::not_identified()},
        {profile("SAP.DE", "DE0007164601", "London"),
         price_feeds::quote_mismatch_error({QuoteDifference::make("exchange", "XETR", "London"),
                                            QuoteDifference::make("ISIN", "DE0007164600", "DE0007164601")})},
    };
    for (const Case& item : cases) {
        auto result = price_feeds::eulerpool_listing_profile(parsed(item.answer), "SAP.DE", "DE0007164600", "XETR");
        ASSERT_FALSE(result.has_value()) << item.answer;
        EXPECT_EQ(result.error(), item.expected) << item.answer;
    }
    // A ticker feed has no ISIN to compare.
    EXPECT_TRUE(
        price_feeds::eulerpool_listing_profile(parsed(profile("SAP.DE", "DE0007164601")), "SAP.DE", "SAP.DE", "XETR")
            .has_value());
}

TEST(EulerpoolQuotes, TakeTheProfilePriceOrTheLatestUnambiguousClose) {
    auto latest =
        price_feeds::eulerpool_profile_quote(parsed(profile()), "SAP.DE", SAP, FAKE_FETCHED_AT, "https://api");
    // The day comes from as_of and not from the update time, which is kept separately and cut from
    // four decimals to milliseconds: .1234 becomes .123.
    ASSERT_TRUE(latest.has_value());
    EXPECT_EQ(latest->price, "241.5");
    EXPECT_EQ(latest->quoted_on, "2025-03-07");
    EXPECT_EQ(latest->provider_updated_at, "2025-03-07T10:00:00.123Z");
    EXPECT_EQ(latest->source_url, "https://api/api/1/datasets/profile-bulk/SAP.DE");
    EXPECT_EQ(latest->price_type, "provider_price");
    EXPECT_EQ(latest->mic_code, "XETR");
    // A profile dated the day after the fetch gives no quote at all. It is not an error, because
    // the close may still supply a price.
    EXPECT_EQ(price_feeds::eulerpool_profile_quote(parsed(profile("SAP.DE", "DE0007164600", "XETRA", "2025-03-08")),
                                                   "SAP.DE", SAP, FAKE_FETCHED_AT, "a"),
              std::nullopt);

    auto close_of = [](std::string rows) {
        return price_feeds::eulerpool_closing_quote(parsed(eod(std::move(rows))), "SAP.DE", SAP, FAKE_FETCHED_AT,
                                                    "https://web");
    };
    // Of the four rows, 8 March lies in the future and is ignored, which leaves 6 March as the
    // latest day. It appears twice, once with a trailing space and "240.250", but both closes
    // normalise to 240.25 and so agree. The null currency is accepted and EUR is taken from the
    // profile.
    auto close = close_of(row("2025-03-05", "239") + "," + row("2025-03-06", "240.25", "null") + "," +
                          row("2025-03-08", "999") + "," + row("2025-03-06 ", "\"240.250\""));
    ASSERT_TRUE(close.has_value());
    EXPECT_EQ(close->price, "240.25");
    EXPECT_EQ(close->quoted_on, "2025-03-06");
    EXPECT_EQ(close->source_url, "https://web/developers/api/datasets/eod");
    EXPECT_EQ(close->price_type, "close");
    EXPECT_EQ(close->currency, "EUR");
    // Two different closes on the latest day cannot be resolved and are refused. The same conflict
    // on 6 March does no harm once 7 March has a close of its own.
    EXPECT_EQ(close_of(row("2025-03-06", "240") + "," + row("2025-03-06", "241")).error(),
              PriceFeedError::unexpected());
    EXPECT_TRUE(close_of(row("2025-03-06", "240") + "," + row("2025-03-06", "241") + "," + row("2025-03-07", "242"))
                    .has_value());
    // A currency that is present must equal the profile's. Only a missing one is filled in.
    EXPECT_EQ(close_of(row("2025-03-06", "240", R"("USD")")).error(),
              price_feeds::quote_mismatch_error({QuoteDifference::make("currency", "EUR", "USD")}));
    // With the future row ignored nothing is left, so this case ends in the same error as a list
    // without rows.
    EXPECT_EQ(close_of(row("2025-03-09", "240")).error(), NO_DATED_SYMBOL);
    EXPECT_EQ(close_of("").error(), NO_DATED_SYMBOL);

    RawFeedQuote profile_on_7th = *latest;
    RawFeedQuote close_on_6th = *close;
    RawFeedQuote close_on_7th = *close;
    close_on_7th.quoted_on = "2025-03-07";
    using Closing = Result<RawFeedQuote, PriceFeedError>;
    // The later day wins, so the profile of the 7th beats the close of the 6th. On the same day
    // the close is preferred.
    EXPECT_EQ(*price_feeds::latest_eulerpool_quote(profile_on_7th, Closing(close_on_6th)), profile_on_7th);
    EXPECT_EQ(*price_feeds::latest_eulerpool_quote(profile_on_7th, Closing(close_on_7th)), close_on_7th);
    // Only the lack of a dated close lets the profile price stand. A rate limit or a currency
    // mismatch is passed on even though a profile price is at hand, so that a real problem is not
    // hidden behind it. With no profile quote either, the close's own error is returned.
    EXPECT_EQ(*price_feeds::latest_eulerpool_quote(profile_on_7th, Closing(fail(NO_DATED_SYMBOL))), profile_on_7th);
    EXPECT_EQ(
        price_feeds::latest_eulerpool_quote(profile_on_7th, Closing(fail(PriceFeedError::rate_limited()))).error(),
        PriceFeedError::rate_limited());
    const PriceFeedError currency =
        price_feeds::quote_mismatch_error({QuoteDifference::make("currency", "EUR", "USD")});
    EXPECT_EQ(price_feeds::latest_eulerpool_quote(profile_on_7th, Closing(fail(currency))).error(), currency);
    EXPECT_EQ(price_feeds::latest_eulerpool_quote(std::nullopt, Closing(fail(NO_DATED_SYMBOL))).error(),
              NO_DATED_SYMBOL);

    // The function returns the error, so nullopt is the good outcome. The status is trimmed before
    // it is compared.
    EXPECT_EQ(price_feeds::eulerpool_connection(parsed(R"({"status":" ok "})")), std::nullopt);
    EXPECT_EQ(price_feeds::eulerpool_connection(parsed(R"({"status":""})")), PriceFeedError::unexpected());
}

class EulerpoolFake : public testing::ProviderFake {};

// The profile is dated the 6th and the close the 7th, so the close of 242 is chosen over the
// profile's 241.5, while the name still comes from the profile.
TEST_F(EulerpoolFake, AsksProfileAndCloseWithTheBearerKey) {
    answer("/api/1/datasets/profile-bulk/SAP.DE", 200, profile("SAP.DE", "DE0007164600", "XETRA", "2025-03-06"));
    answer("/api/1/datasets/eod/SAP.DE", 200, eod(row("2025-03-07", "242")));
    // The feed holds an ISIN, so the ticker has to be set on the item. "SAP" and "sap" lead to the
    // same listing symbol and share one pair of requests.
    auto sap = item("sap", "DE0007164600:XETR");
    sap.listing_ticker = "SAP";
    auto same = item("same", "DE0007164600:XETR");
    same.listing_ticker = "sap";
    auto isin_only = item("isin-only", "US0378331005:XNAS");
    auto malformed = item("malformed", "SAP");
    auto results = fetch({sap, same, isin_only, malformed}, ProviderId::Eulerpool, " ep-key ");
    EXPECT_EQ(results.quotes["sap"].price, "242");
    EXPECT_EQ(results.quotes["sap"].name, "SAP SE");
    EXPECT_EQ(results.quotes["same"], results.quotes["sap"]);
    // These two items fail before any request is sent: one has an ISIN but no ticker to ask for,
    // the other has no market code. The target list below therefore shows only SAP.DE.
    EXPECT_EQ(results.errors["isin-only"], NO_DATED_SYMBOL);
    EXPECT_EQ(results.errors["malformed"],
              PriceFeedError::make(PriceFeedErrorKind::UnexpectedResponse,
                                   "Use a ticker or ISIN followed by a four-character MIC."));
    EXPECT_EQ(targets(),
              (std::vector<std::string>{"/api/1/datasets/profile-bulk/SAP.DE", "/api/1/datasets/eod/SAP.DE"}));
    for (const auto& request : server.requests()) EXPECT_EQ(request.header("Authorization"), "Bearer ep-key");
}

// The symbols are handled in sorted order: AAA, ABC, BBB, PLAN, ZZZ. BBB's close hits the rate
// limit, which ends the batch there.
TEST_F(EulerpoolFake, UnknownSymbolsPlansAndLimits) {
    answer("/api/1/datasets/profile-bulk/AAA", 200, profile("AAA", "US0000000001", "NASDAQ"));
    answer("/api/1/datasets/profile-bulk/BBB", 200, profile("BBB", "US0000000002", "NASDAQ"));
    answer("/api/1/datasets/eod/BBB", 429, "");
    answer("/api/1/datasets/profile-bulk/PLAN", 403, "");
    auto results = fetch({item("a", "AAA:XNAS"), item("b", "BBB:XNAS"), item("missing", "ABC:XNAS"),
                          item("plan", "PLAN:XNAS"), item("z", "ZZZ:XNAS")},
                         ProviderId::Eulerpool);
    // AAA's close is unknown (404): its profile price stands.
    EXPECT_EQ(results.quotes["a"].price, "241.5");
    // ABC has no profile, so its close is not asked for. Without an identified security a price
    // could not be checked.
    EXPECT_EQ(results.errors["missing"], NO_DATED_SYMBOL);
    // BBB's profile had a usable price, but the rate limit on its close overrides it. PLAN and ZZZ
    // inherit the error without being asked, so PLAN's 403 is not seen in this batch.
    EXPECT_EQ(results.errors["b"], PriceFeedError::rate_limited());
    EXPECT_EQ(results.errors["plan"], PriceFeedError::rate_limited());
    EXPECT_EQ(results.errors["z"], PriceFeedError::rate_limited());
    EXPECT_EQ(targets(), (std::vector<std::string>{"/api/1/datasets/profile-bulk/AAA", "/api/1/datasets/eod/AAA",
                                                   "/api/1/datasets/profile-bulk/ABC",
                                                   "/api/1/datasets/profile-bulk/BBB", "/api/1/datasets/eod/BBB"}));

    // Asked alone, the same path does reach its 403, which means a plan limit for this provider. A
    // blank key is reported as a key error.
    auto planned = fetch({item("plan", "PLAN:XNAS")}, ProviderId::Eulerpool);
    EXPECT_EQ(planned.errors["plan"], PriceFeedError::plan());
    EXPECT_EQ(fetch({item("k", "AAA:XNAS")}, ProviderId::Eulerpool, " ").errors["k"], PriceFeedError::api_key());
}

TEST_F(EulerpoolFake, HealthCheckCarriesTheKey) {
    answer("/api/1/data/health", 200, R"({"status":"ok"})");
    auto http = price_feeds::build_external_http(environment());
    ASSERT_TRUE(http.has_value());
    auto outcome = testing::run_job(price_feeds::eulerpool_health_request(*http, SecretString(std::string_view("k1"))));
    // The checks rely on short-circuiting: each layer of the result is dereferenced only after the
    // one before it is known to hold a value.
    ASSERT_TRUE(outcome.has_value() && outcome->has_value() && (*outcome)->has_value());
    EXPECT_EQ(price_feeds::eulerpool_connection((**outcome)->body), std::nullopt);
    EXPECT_EQ(server.requests().at(0).header("Authorization"), "Bearer k1");
}

}  // namespace
}  // namespace norvex
