/*
 * Drives fetch_provider_quote, the entry point that takes a provider id and a list of items, and
 * checks what is common to the providers behind it. Empty or cancelled fetches must give neither
 * quotes nor errors, and the two exchanges, BSE and BVB, must refuse to work without a signed-in
 * client. With one, a single snapshot from the server answers the whole list, and a failed
 * snapshot becomes the error of each item in it. The first fixture passes the client explicitly so
 * that it can be left out; the second signs in.
 */
#include "market/provider_quotes.h"

#include <gtest/gtest.h>

#include "support/provider_fakes.h"

namespace norvex {
namespace {

using price_feeds::PriceFeedError;
using price_feeds::PriceFeedErrorKind;
using price_feeds::ProviderId;

class QuoteDispatch : public testing::ProviderFake {
protected:
    // Calls the entry point directly with an empty provider key, so that the client is the one
    // thing a test varies. The token is fresh and is never cancelled.
    price_feeds::ProviderQuotes fetch_with_client(std::vector<price_feeds::ProviderRequestItem> requests,
                                                  ProviderId provider, std::optional<api::NorvexClient> client) {
        return testing::job_result(price_feeds::fetch_provider_quote(std::move(requests), provider, SecretString(),
                                                                     std::move(client), 0,
                                                                     price_feeds::SyncCancelToken(), environment()));
    }
};

// A cancelled fetch reports nothing for its items, not even an error, so a caller has to read a
// key absent from both maps as not refreshed rather than failed.
TEST_F(QuoteDispatch, NothingToAskOrCancelledSendsNothing) {
    for (ProviderId provider : {ProviderId::Binance, ProviderId::Bse, ProviderId::Bvb, ProviderId::Finnhub}) {
        auto empty = fetch({}, provider);
        EXPECT_TRUE(empty.quotes.empty() && empty.errors.empty());
    }
    price_feeds::SyncCancelToken cancelled;
    cancelled.cancel();
    // The token is cancelled before the fetch starts, so the empty request log at the end shows
    // that it is looked at ahead of the first request.
    for (ProviderId provider :
         {ProviderId::CoinGecko, ProviderId::TwelveData, ProviderId::Eulerpool, ProviderId::Bse}) {
        auto none = fetch({item("a", "AAA:XNAS")}, provider, "key", 0, cancelled);
        EXPECT_TRUE(none.quotes.empty() && none.errors.empty()) << price_feeds::provider_code(provider);
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(QuoteDispatch, ExchangesNeedASignedInClient) {
    auto bse = fetch_with_client({item("a", "OTP"), item("b", "MOL")}, ProviderId::Bse, std::nullopt);
    EXPECT_EQ(bse.errors["a"],
              PriceFeedError::make(PriceFeedErrorKind::AccessDenied, "Sign in to refresh BSE prices."));
    // The refusal does not depend on the symbol: both items carry the same error, and no request
    // goes out.
    EXPECT_EQ(bse.errors["b"], bse.errors["a"]);
    auto bvb = fetch_with_client({item("a", "TLV")}, ProviderId::Bvb, std::nullopt);
    EXPECT_EQ(bvb.errors["a"],
              PriceFeedError::make(PriceFeedErrorKind::AccessDenied, "Sign in to refresh BVB prices."));
    EXPECT_TRUE(server.requests().empty());
}

class ExchangeDispatch : public testing::ServerProviderFake {
protected:
    // The provider key stays empty because the exchanges are reached through the signed-in client,
    // whose bearer token is what the server sees.
    price_feeds::ProviderQuotes fetch_signed_in(std::vector<price_feeds::ProviderRequestItem> requests,
                                                ProviderId provider,
                                                price_feeds::SyncCancelToken cancel = price_feeds::SyncCancelToken()) {
        return testing::job_result(price_feeds::fetch_provider_quote(
            std::move(requests), provider, SecretString(), signed_in_client(), 0, std::move(cancel), environment()));
    }
};

using norvex::testing::BSE_SNAPSHOT_PATH;
using norvex::testing::BVB_SNAPSHOT_PATH;

TEST_F(ExchangeDispatch, OneBseSnapshotServesEveryRequest) {
    // The bid is a JSON string and the ask a JSON number; both forms have to be read as prices.
    answer(
        std::string(BSE_SNAPSHOT_PATH), 200,
        R"({"source":"s","source_url":"u","fetched_at":"not a time","segments":{"main":[)"
        R"({"seccode":"OTP","currencyid":"HUF","isin":"HU0000061726","bestbidprice":"19490","bestaskprice":19510}]}})");
    // The first item finds the row by its ticker in lower case and the second by ISIN, each
    // choosing its own side of the book. MOL has no row, so it alone fails.
    auto quotes =
        fetch_signed_in({item("a", "otp", "ask"), item("b", "HU0000061726", "bid"), item("c", "MOL")}, ProviderId::Bse);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].header("Authorization"), "Bearer t");
    EXPECT_EQ(quotes.quotes["a"].price, "19510");
    EXPECT_EQ(quotes.quotes["b"].price, "19490");
    // The snapshot's time does not read: the quotes carry the fetch's own.
    EXPECT_EQ(quotes.quotes["a"].fetched_at, testing::FAKE_FETCHED_AT);
    // Nothing in the snapshot gives a readable date, so this one comes from the time of the fetch
    // as well.
    EXPECT_EQ(quotes.quotes["a"].quoted_on, "2025-03-07");
    EXPECT_EQ(quotes.errors["c"], PriceFeedError::symbol_not_found());
    // Two quotes and one error make three: no item is lost or reported twice.
    EXPECT_EQ(quotes.quotes.size() + quotes.errors.size(), 3u);
}

TEST_F(ExchangeDispatch, SnapshotFailuresReachEveryRequest) {
    struct Case {
        ProviderId provider;
        int status;
        std::string body;
        PriceFeedError error;
    };
    // Well-formed snapshots with no share rows in them. They must count as unreadable, or every
    // symbol would wrongly be reported as not found.
    const std::string empty_bse =
        R"({"source":"s","source_url":"u","fetched_at":"2025-03-07T10:00:00Z","segments":{}})";
    const std::string empty_bvb =
        R"({"source":"s","source_url":"u","fetched_at":"2025-03-07T10:00:00Z","pages":{"regulated":"<p>","aero":""}})";
    // Snapshots have a mapping of their own: a 500 is unexpected and a body of the wrong shape is
    // unreachable, whereas a provider's 500 is unreachable and its unparsable body unexpected. The
    // two should not be merged.
    const Case cases[] = {
        {ProviderId::Bse, 401, "{}",
         PriceFeedError::make(PriceFeedErrorKind::AccessDenied, "Sign in to refresh BSE prices.")},
        {ProviderId::Bvb, 401, "{}",
         PriceFeedError::make(PriceFeedErrorKind::AccessDenied, "Sign in to refresh BVB prices.")},
        {ProviderId::Bse, 500, "{}", PriceFeedError::unexpected()},
        {ProviderId::Bvb, 200, "[]", PriceFeedError::unreachable()},
        {ProviderId::Bse, 200, empty_bse,
         PriceFeedError::make(PriceFeedErrorKind::UnexpectedResponse, "Could not read share prices from BSE.")},
        {ProviderId::Bvb, 200, empty_bvb,
         PriceFeedError::make(PriceFeedErrorKind::UnexpectedResponse, "Could not read share prices from BVB.")},
    };
    for (const Case& c : cases) {
        // Each round replaces the answer on the path, so the cases do not affect one another.
        answer(std::string(c.provider == ProviderId::Bse ? BSE_SNAPSHOT_PATH : BVB_SNAPSHOT_PATH), c.status, c.body);
        auto quotes = fetch_signed_in({item("a", "OTP"), item("b", "TLV")}, c.provider);
        EXPECT_TRUE(quotes.quotes.empty());
        EXPECT_EQ(quotes.errors["a"], c.error) << c.status << " " << c.body;
        EXPECT_EQ(quotes.errors["b"], c.error);
    }
}

TEST_F(ExchangeDispatch, BvbQuotesAreLastTradesAndACancelDuringTheSnapshotGivesNothing) {
    const std::string page =
        R"(<table id="gv"><tr><td><b>TLV</b></td><td>Banca</td><td>25,10</td><td></td><td>07.03.2025 10:30</td></tr></table>)";
    const std::string text = testing::bvb_snapshot_body(page, "2025-03-07T12:00:00+02:00");
    answer(std::string(BVB_SNAPSHOT_PATH), 200, text);
    // The item asks for a bid, but the page holds only the last trade, and the quote's price type
    // says so.
    auto quotes = fetch_signed_in({item("a", "tlv", "bid")}, ProviderId::Bvb);
    ASSERT_TRUE(quotes.quotes.contains("a"));
    EXPECT_EQ(quotes.quotes["a"].price_type, "last_trade");
    // The decimal comma is read as a point and the trailing zero is dropped: 25,10 becomes 25.1.
    EXPECT_EQ(quotes.quotes["a"].price, "25.1");
    EXPECT_EQ(quotes.quotes["a"].fetched_at, "2025-03-07T12:00:00+02:00");  // kept as the server wrote it
    // The page's time is Romanian local time, two hours ahead of UTC in early March, so 10:30
    // becomes 08:30.
    EXPECT_EQ(quotes.quotes["a"].quoted_at, "2025-03-07T08:30:00.000Z");

    price_feeds::SyncCancelToken cancel;
    // The handler cancels its own captured copy of the token, which works because copies share one
    // state. The body it then returns is the good one from above, so only the cancel can explain
    // the empty result.
    server.route("GET", std::string(BVB_SNAPSHOT_PATH), [cancel, text](const testing::LoggedRequest&) {
        cancel.cancel();
        return testing::json_response(200, text);
    });
    auto cancelled = fetch_signed_in({item("a", "TLV")}, ProviderId::Bvb, cancel);
    EXPECT_TRUE(cancelled.quotes.empty() && cancelled.errors.empty());
}

}  // namespace
}  // namespace norvex
