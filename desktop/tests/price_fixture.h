/*
 * Serves a small portfolio from memory and lets a test drive the client's price dialogs, price
 * sync and price history against it over loopback. A save from the client arrives as a PUT,
 * changes the shared book under its lock, and is seen by the next GET of the portfolio. Quotes
 * come from a second server with its own request log, so traffic to providers and to the portfolio
 * server can be counted apart. Tests act through the view, then compare three places: the view's
 * state, the request logs and the book.
 */
#pragma once
// What the price tests share: an account with a fed and an unfed listing, a
// stand-in for the server's price store (a saved price becomes the listing's
// current price), canned provider and history answers, and the fixture that
// starts unlocked with the providers on a loopback server.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "dialogs/portfolio_dialogs.h"
#include "json/reader.h"
#include "json/writer.h"
#include "main/input_updates.h"
#include "market/feed_settings.h"
#include "money/format.h"
#include "pages/portfolio/portfolio_page.h"
#include "pages/settings/market_data/market_data_page.h"
#include "support/https_test_server.h"
#include "support/view_harness.h"

namespace norvex {

using Cx = NorvexView::Cx;
inline constexpr std::string_view PRICES_PATH = "/api/v1/portfolio/prices";
// The listing id is part of the path, so a route set on it answers for i1 and for no other
// listing.
inline constexpr std::string_view HISTORY_PATH = "/api/v1/portfolio/instruments/i1/price-history";
inline constexpr std::string_view FINNHUB_PATH = "/api/v1/quote";

// account_with_data with a Finnhub feed on VWCE (i1) and a second listing
// without a feed (i2, held twice).
inline testing::FakeAccount price_account() {
    // The code below takes the front instrument to be i1. The feed is encoded under the account's
    // key, the account's id and that listing id, so all three have to agree with the listing it is
    // stored on.
    testing::FakeAccount account = testing::account_with_data();
    price_feeds::InstrumentPriceFeed feed;
    feed.provider = price_feeds::ProviderId::Finnhub;
    feed.symbol = "VWCE.DE";
    feed.quote_currency = format::Currency::EUR;
    portfolio::WireInstrument& vwce = account.portfolio.instruments.front();
    vwce.price_feed_encrypted = *price_feeds::encode_instrument_price_feed(account.key, account.id, "i1", feed);
    vwce.price_feed_provider = price_feeds::ProviderId::Finnhub;
    // The two revisions differ, so a test that reads one can tell it from the other.
    vwce.details_revision = 2;
    vwce.price_feed_revision = 3;
    portfolio::WireInstrument abc;
    abc.id = "i2";
    abc.listing = portfolio::Listing{"abc", "XLON", format::Currency::GBP};
    abc.asset_type = "share";
    abc.preferred_price = "close";
    // Has to agree with the two holdings, h2 and h3, that are added for this listing below.
    abc.holdings_count = 2;
    abc.current_price = "12.5";
    abc.current_price_quoted_on = "2026-03-02";
    abc.current_price_type = "close";
    account.portfolio.instruments.push_back(abc);
    for (const char* id : {"h2", "h3"}) {
        portfolio::WirePortfolioHolding holding;
        holding.id = id;
        holding.broker_id = "b1";
        holding.instrument_id = "i2";
        account.portfolio.holdings.push_back(holding);
    }
    return account;
}

// The portfolio as the server keeps it: a saved price becomes the listing's
// current price, and the portfolio is served as it now stands.
struct PriceBook {
    std::mutex mutex;
    portfolio::WirePortfolio portfolio;
    // Counts the saves whose body could be parsed. It also feeds the history ids, which keeps
    // those of separate saves apart.
    std::size_t saves = 0;
};

// Applies each quote to the listing with its id and answers with the saved ids and one history id
// for each. An unreadable body gets a 422 before the lock is taken, so it changes nothing and is
// not counted. A body that parses is expected to hold a quotes array whose rows carry all their
// fields as strings.
inline testing::CannedResponse save_into(PriceBook& book, const testing::LoggedRequest& request) {
    Result<json::Value, json::JsonError> body = json::parse(request.body);
    if (!body) return testing::json_response(422, R"({"message":"Unreadable."})");
    std::lock_guard lock(book.mutex);
    ++book.saves;
    json::Array saved_ids;
    json::Object history_ids;
    for (const json::Value& quote : *body->as_object()->find("quotes")->as_array()) {
        const json::Object& row = *quote.as_object();
        const std::string id = *row.find("instrument_id")->as_string();
        // An id that matches no listing leaves the portfolio as it was, but is still listed among
        // the saved ids.
        for (portfolio::WireInstrument& instrument : book.portfolio.instruments) {
            if (instrument.id != id) continue;
            instrument.current_price = *row.find("price")->as_string();
            instrument.current_price_quoted_on = *row.find("quoted_on")->as_string();
            instrument.current_price_type = *row.find("price_type")->as_string();
        }
        saved_ids.push_back(id);
        // The id is pushed first, so the positions count from 1: the first save with two quotes
        // gives 11 and 12, the second save starts at 21. Ids stay distinct for up to ten quotes in
        // a save.
        history_ids.insert(id, static_cast<std::uint64_t>(book.saves * 10 + saved_ids.size()));
    }
    json::Object answer;
    // The count is read before saved_ids is moved into the answer below; after the move its size
    // could no longer be relied on.
    answer.insert("saved", static_cast<std::uint64_t>(saved_ids.size()));
    answer.insert("price_history_ids", std::move(history_ids));
    answer.insert("saved_ids", std::move(saved_ids));
    return testing::json_response(200, json::to_compact(json::Value(std::move(answer))));
}

// A Finnhub answer of `price` quoted a minute ago.
inline testing::CannedResponse finnhub_quote(std::string_view price) {
    // Worked out once, when the answer is built, as whole seconds since the epoch. A route that
    // keeps the answer repeats the same time.
    const auto minute_ago = std::chrono::duration_cast<std::chrono::seconds>(
                                (std::chrono::system_clock::now() - std::chrono::minutes(1)).time_since_epoch())
                                .count();
    // The price is pasted in without quotes, so it must be the text of a JSON number: "101.25"
    // gives {"c":101.25,"t":...}.
    return testing::json_response(200, R"({"c":)" + std::string(price) + R"(,"t":)" + std::to_string(minute_ago) + "}");
}

class PricesTest : public testing::UnlockedView {
protected:
    explicit PricesTest(testing::HarnessOptions options = {.account = price_account()})
        : UnlockedView(std::move(options)) {}

    // The portfolio routes are set before the base set-up, so whatever that asks of the server
    // already meets the book. The provider settings go through the view and are written after it.
    void SetUp() override {
        // The book starts as a copy of the account's portfolio; later saves change the book and
        // leave the account as it was.
        book_->portfolio = server_.account().portfolio;
        // Each handler holds its own share of the book. The server belongs to the base class and
        // outlives this class's members, so a plain pointer to the book could dangle during
        // teardown.
        server_.http().route("GET", "/api/v1/portfolio", [book = book_](const testing::LoggedRequest&) {
            // Held until the JSON is written, so a save on another thread cannot change the
            // portfolio halfway through.
            std::lock_guard lock(book->mutex);
            return testing::json_response(200, portfolio::wire_portfolio_record().write_json(book->portfolio));
        });
        server_.http().route("PUT", std::string(PRICES_PATH), [book = book_](const testing::LoggedRequest& request) {
            return save_into(*book, request);
        });
        UnlockedView::SetUp();
        price_feeds::ProviderEnvironment providers;
        providers.endpoints = price_feeds::ProviderEndpoints::all_at(provider_server_.base_url());
        // The loopback server speaks HTTPS with a certificate from its own authority, which the
        // client has to be given to accept the connection.
        providers.trust_anchors_pem = provider_server_.ca_pem();
        view().environment->providers = providers;
    }

    PortfolioDialogs& dialogs() { return *view().portfolio_dialogs; }
    PriceWork& work() { return dialogs().price_work; }
    std::optional<PriceForm>& form() { return dialogs().price_form; }
    // The price field of a drawn row.
    const NorvexView::Input& price_field(std::size_t row) {
        // Fields are keyed by the row number as text, so row 0 is "0". The form must be open, as
        // the optional is read without a check.
        const NorvexView::Input* input = form()->inputs.find(std::to_string(row), PRICE_SLOT);
        EXPECT_NE(input, nullptr) << "row " << row << " is not drawn";
        return *input;
    }

    void open_dialog(std::optional<std::string> instrument_id) {
        act([&](NorvexView& v, Cx& cx) { open_price_modal(v, instrument_id, cx); });
    }
    // The holding's detail on the investments page, as the page opens it.
    void show_holding(std::string id) {
        // Takes a holding's id such as h1, not a listing's id. It sets the page state directly and
        // asks for a redraw instead of clicking through the list.
        act([&](NorvexView& v, Cx& cx) {
            v.page = Page::Portfolio;
            v.portfolio_page->selected_holding = id;
            cx.notify();
        });
    }
    // Looks in the portfolio the client has loaded, not in the book, so it shows what the view
    // itself knows. The pointer goes into the dashboard's own list: fetch it again after anything
    // that may reload the portfolio. Null if the id is not there.
    const portfolio::Instrument* loaded_instrument(std::string_view id) {
        for (const portfolio::Instrument& instrument : view().dashboard->portfolio->portfolio.instruments) {
            if (instrument.id == id) return &instrument;
        }
        return nullptr;
    }
    std::size_t requests_to(std::string_view method, std::string_view path) {
        std::size_t count = 0;
        // The comparison adds 1 for a match and 0 otherwise. It uses the path without the query,
        // so every page of a history counts under the same path.
        for (const auto& request : server_.http().requests()) count += request.method == method && request.path == path;
        return count;
    }
    // Later matches overwrite earlier ones, so the last save wins. Empty if nothing was saved.
    std::string last_save_body() {
        std::string body;
        for (const auto& request : server_.http().requests()) {
            if (request.method == "PUT" && request.path == PRICES_PATH) body = request.body;
        }
        return body;
    }

    std::shared_ptr<PriceBook> book_ = std::make_shared<PriceBook>();
    testing::HttpsTestServer provider_server_;
};

// Two pages of i1's history: two observations and a cursor, then one.
inline testing::CannedResponse history_page(const testing::LoggedRequest& request) {
    // A request without the full scope is turned down, so a client that dropped the parameter
    // would show an error instead of entries.
    if (request.target.find("?scope=all") == std::string::npos) return testing::json_response(422, "{}");
    if (request.target.ends_with("&cursor=c2")) {
        return testing::json_response(
            200, R"({"history":[{"id":3,"ticker":"VWCE","exchange":"XETR","price":"95","currency":"EUR",)"
                 R"("price_type":"close","quoted_on":"2026-01-05","applied":false,"is_current":false}]})");
    }
    // The entries differ where the view has to choose. The first has a provider, a lower-case link
    // and a scale that matters (10150 × 0.01 = 101.5); the second has an empty exchange, an
    // upper-case link scheme and a scale equal to one.
    return testing::json_response(
        200,
        R"({"history":[{"id":1,"ticker":"VWCE","exchange":"XETR","price":"101.5","currency":"EUR",)"
        R"("price_type":"last_trade","quoted_on":"2026-03-02","provider":"finnhub","source":"feed",)"
        R"("source_url":"https://finnhub.io/quote/VWCE","raw_price":"10150","raw_currency":"EUR","raw_scale":"0.01",)"
        R"("created_at":"2026-03-02T10:00:00Z","fetched_at":"2026-03-02T09:59:58Z","applied":true,"is_current":true},)"
        R"({"id":2,"ticker":"VWCE","exchange":"","price":"1234.5","currency":"GBp","price_type":"bid",)"
        R"("quoted_on":"2026-02-01","source_url":"HTTPS://example.com","raw_price":"1","raw_currency":"EUR",)"
        R"("raw_scale":"1.000","applied":true,"is_current":false}],"next_cursor":"c2"})");
}

}  // namespace norvex
