/*
 * These tests cover two crypto price sources: Binance, which has an order book and a list of
 * trades per symbol, and CoinGecko, which answers many coins in one body. The parsing tests call
 * the Binance readers directly with built JSON. The fixture tests run batches through fetch
 * against a fake server and check which requests went out, in which order, and how one answer or
 * failure is spread over the items. Much of the Binance part is about falling back from one price
 * or endpoint to the other.
 */
#include "market/provider_crypto.h"

#include <gtest/gtest.h>

#include <string>

#include "json/reader.h"
#include "support/json_test_support.h"
#include "support/provider_fakes.h"

namespace norvex {
namespace {

using norvex::testing::CannedResponse;
using norvex::testing::FAKE_FETCHED_AT;
using norvex::testing::FAKE_NOW_MILLIS;
using norvex::testing::LoggedRequest;
using price_feeds::PriceFeedError;
using price_feeds::PriceFeedErrorKind;
using price_feeds::ProviderId;
using price_feeds::ProviderResponse;

using norvex::testing::parsed;

// Bid, ask and ask quantity are inserted as raw JSON, so a test can send a price as a string or as
// a number by adding or leaving out the quotes. The bid quantity is fixed.
std::string book(std::string_view symbol, std::string_view bid, std::string_view ask,
                 std::string_view ask_qty = "\"1\"") {
    return "{\"symbol\":\"" + std::string(symbol) + "\",\"bidPrice\":" + std::string(bid) +
           ",\"bidQty\":\"2\",\"askPrice\":" + std::string(ask) + ",\"askQty\":" + std::string(ask_qty) + "}";
}

std::string trades(std::int64_t millis, std::string_view price) {
    return "[{\"id\":1,\"price\":\"0.1\",\"time\":1},{\"id\":2,\"price\":\"" + std::string(price) +
           "\",\"time\":" + std::to_string(millis) + "}]";
}

TEST(BinanceBook, TakesTheAskedSideElseTheOther) {
    // The bid is a string with a trailing zero and the ask is a plain number, so one record
    // exercises both forms. Asking for "last_trade", which a book does not have, yields the bid,
    // and its price comes out as "60000.1".
    const json::Value record = parsed(book("BTCEUR", "\"60000.10\"", "60000.5"));
    auto bid = price_feeds::binance_book_quote(record, "BTCEUR", "last_trade", FAKE_FETCHED_AT, "https://web");
    ASSERT_TRUE(bid.has_value());
    EXPECT_EQ(bid->price, "60000.1");
    EXPECT_EQ(bid->price_type, "bid");
    // A book record has no time of its own, so the quote's day is taken from the fetch time passed
    // in.
    EXPECT_EQ(bid->quoted_on, "2025-03-07");
    EXPECT_EQ(bid->source_url, "https://web/en/trade/BTCEUR");
    EXPECT_EQ(bid->fetched_at, FAKE_FETCHED_AT);
    EXPECT_EQ(bid->currency, std::nullopt);
    auto ask = price_feeds::binance_book_quote(record, "BTCEUR", "ask", FAKE_FETCHED_AT, "https://web");
    ASSERT_TRUE(ask.has_value());
    EXPECT_EQ(ask->price_type, "ask");
    // An ask whose quantity does not read falls back to the bid.
    const json::Value bad_ask = parsed(book("BTCEUR", "\"1\"", "\"2\"", "\"x\""));
    EXPECT_EQ(price_feeds::binance_book_quote(bad_ask, "BTCEUR", "ask", FAKE_FETCHED_AT, "w")->price_type, "bid");
    // The date is the fetch time's own calendar day.
    EXPECT_EQ(price_feeds::binance_book_quote(record, "BTCEUR", "bid", "2025-03-07T23:30:00-02:00", "w")->quoted_on,
              "2025-03-07");
    // The symbol must match exactly here, so callers have to upper-case it first. A fetch time
    // that cannot be read also gives no quote, since the quote would have no date, and so does a
    // zero bid without an ask to replace it.
    EXPECT_EQ(price_feeds::binance_book_quote(record, "btceur", "bid", FAKE_FETCHED_AT, "w"), std::nullopt);
    EXPECT_EQ(price_feeds::binance_book_quote(record, "BTCEUR", "bid", "later", "w"), std::nullopt);
    EXPECT_EQ(price_feeds::binance_book_quote(parsed(R"({"symbol":"BTCEUR","bidPrice":"0"})"), "BTCEUR", "bid",
                                              FAKE_FETCHED_AT, "w"),
              std::nullopt);
}

TEST(BinanceTrades, NeedADatedPricedLastTrade) {
    // The symbol is passed in lower case while the quote is expected to carry BTCUSDC, so this
    // reader upper-cases it itself, unlike the book reader.
    auto quote_of = [](std::string body) {
        return price_feeds::binance_last_trade_quote(ProviderResponse{parsed(body), std::string(FAKE_FETCHED_AT)},
                                                     "btcusdc", "https://web");
    };
    // A trade stamped exactly at the fetch time is still accepted. The first refused case below is
    // one millisecond later, which fixes the limit.
    auto good = quote_of(trades(FAKE_NOW_MILLIS, "97000.5"));
    ASSERT_TRUE(good.has_value());
    EXPECT_EQ(good->symbol, "BTCUSDC");
    EXPECT_EQ(good->price, "97000.5");
    EXPECT_EQ(good->quoted_at, FAKE_FETCHED_AT);
    EXPECT_EQ(good->quoted_on, "2025-03-07");
    EXPECT_EQ(good->price_type, "last_trade");
    // Each body breaks one condition: a time after the fetch, at zero or below it, no trade, an
    // element that is no object, a time written as a fraction with an exponent, a time beyond the
    // signed 64-bit range, an unreadable price, and an object in place of the list. All give the
    // same error, so callers can treat them alike.
    for (std::string body :
         {trades(FAKE_NOW_MILLIS + 1, "1"), trades(0, "1"), trades(-5, "1"), std::string("[]"), std::string("[1]"),
          std::string(R"([{"time":1.5e12,"price":"1"}])"),
          std::string(R"([{"time":18446744073709551615,"price":"1"}])"), trades(1000, "abc"), std::string("{}")}) {
        auto refused = quote_of(body);
        ASSERT_FALSE(refused.has_value()) << body;
        EXPECT_EQ(refused.error(), price_feeds::missing_dated_quote()) << body;
    }
}

class BinanceFake : public testing::ProviderFake {};

// Four items need three symbols and two requests. The bid and ask of BTCUSDT come from the same
// book record, and the last trade of SOLUSDC is asked separately.
TEST_F(BinanceFake, GroupsSymbolsAndAsksTheBookOfSeveralAtOnce) {
    server.route("GET", "/api/v3/ticker/bookTicker", [](const LoggedRequest&) {
        // The middle element has no symbol. It must be skipped without costing its neighbours
        // their quotes.
        return testing::json_response(
            200, "[" + book("BTCUSDT", "\"100\"", "\"101\"") + ",{\"no\":1}," + book("ETHEUR", "3", "4") + "]");
    });
    server.route("GET", "/api/v3/trades", [](const LoggedRequest&) {
        return testing::json_response(200, trades(FAKE_NOW_MILLIS - 1000, "150.5"));
    });
    auto results = fetch({item("a", "btcusdt", "bid"), item("b", "BTCUSDT", "ask"), item("c", "ETHEUR", "bid"),
                          item("d", "SOLUSDC", "last_trade")},
                         ProviderId::Binance);
    EXPECT_TRUE(results.errors.empty());
    ASSERT_EQ(results.quotes.size(), 4u);
    EXPECT_EQ(results.quotes["a"].price, "100");
    EXPECT_EQ(results.quotes["a"].symbol, "BTCUSDT");
    EXPECT_EQ(results.quotes["b"].price, "101");
    EXPECT_EQ(results.quotes["c"].price_type, "bid");
    EXPECT_EQ(results.quotes["d"].price, "150.5");
    EXPECT_EQ(results.quotes["d"].source_url, server.base_url() + "/en/trade/SOLUSDC");
    // Decoded, the symbols parameter is the JSON array ["BTCUSDT","ETHEUR"], with the duplicate
    // removed.
    EXPECT_EQ(targets(),
              (std::vector<std::string>{"/api/v3/ticker/bookTicker?symbols=%5B%22BTCUSDT%22%2C%22ETHEUR%22%5D",
                                        "/api/v3/trades?symbol=SOLUSDC&limit=1"}));
}

// Three ways to end on a bid. XRPUSDC has no trades and DOTEUR only a trade from the future, so
// each costs a second request, to the book. ADAEUR has an unreadable ask quantity, but its bid is
// in the same record and needs no further request.
TEST_F(BinanceFake, FallsBackBetweenTradeAndBookOneSymbolAtATime) {
    server.route("GET", "/api/v3/ticker/bookTicker", [](const LoggedRequest& request) {
        const std::string symbol = testing::query_value(request.target, "symbol").value_or("?");
        return testing::json_response(200, book(symbol, "\"5\"", "\"6\"", symbol == "ADAEUR" ? "\"x\"" : "\"1\""));
    });
    server.route("GET", "/api/v3/trades", [](const LoggedRequest& request) {
        // A request without the parameter compares unequal to DOTEUR and gets the empty list, so
        // the optional need not be checked first.
        const bool future = testing::query_value(request.target, "symbol") == "DOTEUR";
        return testing::json_response(200, future ? trades(FAKE_NOW_MILLIS + 1, "9") : "[]");
    });
    auto results = fetch({item("empty-trades", "XRPUSDC", "last_trade"), item("bad-ask", "ADAEUR", "ask"),
                          item("future-trade", "DOTEUR", "last_trade")},
                         ProviderId::Binance);
    EXPECT_TRUE(results.errors.empty());
    EXPECT_EQ(results.quotes["empty-trades"].price_type, "bid");
    EXPECT_EQ(results.quotes["bad-ask"].price_type, "bid");
    EXPECT_EQ(results.quotes["future-trade"].price_type, "bid");
    // Symbols are handled in sorted order and each finishes its fallback before the next begins. A
    // lone book symbol uses symbol=, not the symbols= array.
    EXPECT_EQ(targets(), (std::vector<std::string>{
                             "/api/v3/ticker/bookTicker?symbol=ADAEUR", "/api/v3/trades?symbol=DOTEUR&limit=1",
                             "/api/v3/ticker/bookTicker?symbol=DOTEUR", "/api/v3/trades?symbol=XRPUSDC&limit=1",
                             "/api/v3/ticker/bookTicker?symbol=XRPUSDC"}));
}

// The 429 comes from the trades path, yet the item that wants a bid from the book fails with it
// too. One request in the log proves that neither the other trade nor the book was tried
// afterwards.
TEST_F(BinanceFake, ARateLimitStopsTheBranchForEveryRequestLeft) {
    answer("/api/v3/trades", 429, "");
    auto results =
        fetch({item("a", "AAAUSDC"), item("b", "BBBUSDC"), item("c", "CCCUSDC", "bid")}, ProviderId::Binance);
    EXPECT_TRUE(results.quotes.empty());
    ASSERT_EQ(results.errors.size(), 3u);
    for (const auto& [key, error] : results.errors) EXPECT_EQ(error, PriceFeedError::rate_limited()) << key;
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(BinanceFake, AFailedSeveralSymbolRequestIsAskedOneByOne) {
    server.route("GET", "/api/v3/ticker/bookTicker", [](const LoggedRequest& request) {
        // The parameter name tells the two request forms apart: symbols for several at once,
        // symbol for one. The 500 hits only the first form, which forces the retry per symbol.
        if (testing::query_value(request.target, "symbols")) return CannedResponse{500, "", "text/plain", {}, {}};
        const std::string symbol = *testing::query_value(request.target, "symbol");
        if (symbol == "BBBEUR") return CannedResponse{403, "", "text/plain", {}, {}};
        return testing::json_response(200, book(symbol, "\"5\"", "\"6\""));
    });
    answer("/api/v3/trades", 200, "[]");
    auto results = fetch({item("a", "AAAEUR", "bid"), item("b", "BBBEUR", "bid")}, ProviderId::Binance);
    EXPECT_EQ(results.quotes["a"].price, "5");
    // The last attempt's error stands: the trades answer had no trade.
    EXPECT_EQ(results.errors["b"], price_feeds::missing_dated_quote());
    // One request for both symbols, two books asked singly, and one trades request for BBBEUR
    // after its 403. AAAEUR needs no trades because its book answered.
    EXPECT_EQ(server.requests().size(), 1u + 2u + 1u);
}

class CoinGeckoFake : public testing::ProviderFake {};

// Four items become three coin ids and two currencies in one request. Ids are lower-cased,
// deduplicated and sorted, so "Bitcoin" and "bitcoin" share an entry. The key of spaces leaves no
// key parameter in the target.
TEST_F(CoinGeckoFake, AsksEveryCoinAndCurrencyInOneRequest) {
    // The service reports seconds, hence the division by 1000. Taking off 60 puts the update one
    // minute before the fetch, which comes back as 14:04:09 in the quote.
    const std::string updated = std::to_string(FAKE_NOW_MILLIS / 1000 - 60);
    answer("/api/v3/simple/price", 200,
           R"({"bitcoin":{"eur":60000.5,"usd":"65000","last_updated_at":)" + updated + R"(},"ethereum":{"eur":3000}})");
    auto results = fetch(
        {item("p", "Bitcoin", "", "", format::Currency::EUR), item("q", "bitcoin", "", "", format::Currency::USD),
         item("r", "dogecoin", "", "", format::Currency::USD), item("s", "ethereum", "", "", format::Currency::EUR)},
        ProviderId::CoinGecko, "   ");
    EXPECT_EQ(targets(),
              (std::vector<std::string>{"/api/v3/simple/price?ids=bitcoin%2Cdogecoin%2Cethereum&vs_currencies=eur%2Cusd"
                                        "&include_last_updated_at=true"}));
    ASSERT_EQ(results.quotes.size(), 2u);
    const auto& p = results.quotes["p"];
    EXPECT_EQ(p.symbol, "bitcoin");
    EXPECT_EQ(p.price, "60000.5");
    EXPECT_EQ(p.currency, "EUR");
    EXPECT_EQ(p.price_type, "reference");
    EXPECT_EQ(p.quoted_at, "2025-03-07T14:04:09.000Z");
    EXPECT_EQ(p.source_url, server.base_url() + "/en/coins/bitcoin");
    EXPECT_EQ(results.quotes["q"].price, "65000");
    EXPECT_EQ(results.quotes["q"].currency, "USD");
    // The two failures differ: dogecoin is absent from the answer, while ethereum has a price but
    // no update time, and an undated price is not used.
    EXPECT_EQ(results.errors["r"], PriceFeedError::symbol_not_found());
    EXPECT_EQ(results.errors["s"], price_feeds::missing_dated_quote());
}

TEST_F(CoinGeckoFake, SendsTheDemoKeyAndSharesAFailure) {
    answer("/api/v3/simple/price", 429, "{}");
    auto results =
        fetch({item("p", "bitcoin", "", "", format::Currency::EUR), item("q", "solana", "", "", format::Currency::EUR)},
              ProviderId::CoinGecko, " demo key ");
    // The parameter is read back decoded, so this shows that the outer spaces of the key are
    // trimmed and the inner one survives the round trip.
    EXPECT_EQ(testing::query_value(server.requests().at(0).target, "x_cg_demo_api_key"), "demo key");
    EXPECT_EQ(results.errors["p"], PriceFeedError::rate_limited());
    EXPECT_EQ(results.errors["q"], PriceFeedError::rate_limited());
    // A successful but empty body means the coin is unknown, whereas the 429 above was shared by
    // both coins.
    answer("/api/v3/simple/price", 200, "{}");
    EXPECT_EQ(fetch({item("p", "nosuchcoin", "", "", format::Currency::EUR)}, ProviderId::CoinGecko).errors["p"],
              PriceFeedError::symbol_not_found());
}

}  // namespace
}  // namespace norvex
