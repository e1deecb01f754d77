// The price dialog, the price history and the price synchronisation end to
// end: typed prices and a provider's quote saved through the stand-in
// server, a holding's history paged, a sync against a loopback provider
// with its report, and the results that arrive too late to matter.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include "dialogs/portfolio_dialogs.h"

#include "json/reader.h"
#include "json/writer.h"
#include "main/input_updates.h"
#include "market/feed_settings.h"
#include "money/format.h"
#include "pages/market_data/market_data_page.h"
#include "pages/portfolio/portfolio_page.h"
#include "runtime_job.h"
#include "support/https_test_server.h"
#include "support/view_harness.h"

namespace norvex {
namespace {

using Cx = NorvexView::Cx;
constexpr std::string_view PRICES_PATH = "/api/v1/portfolio/prices";
constexpr std::string_view HISTORY_PATH = "/api/v1/portfolio/instruments/i1/price-history";
constexpr std::string_view FINNHUB_PATH = "/api/v1/quote";

// account_with_data with a Finnhub feed on VWCE (i1) and a second listing
// without a feed (i2, held twice).
testing::FakeAccount price_account() {
    testing::FakeAccount account = testing::account_with_data();
    price_feeds::InstrumentPriceFeed feed;
    feed.provider = price_feeds::ProviderId::Finnhub;
    feed.symbol = "VWCE.DE";
    feed.quote_currency = format::Currency::EUR;
    portfolio::WireInstrument& vwce = account.portfolio.instruments.front();
    vwce.price_feed_encrypted = *price_feeds::encode_instrument_price_feed(account.key, account.id, "i1", feed);
    vwce.price_feed_provider = price_feeds::ProviderId::Finnhub;
    vwce.details_revision = 2;
    vwce.price_feed_revision = 3;
    portfolio::WireInstrument abc;
    abc.id = "i2";
    abc.listing = portfolio::Listing{"abc", "XLON", format::Currency::GBP};
    abc.asset_type = "Stock";
    abc.preferred_price = "close";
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
    std::size_t saves = 0;
};

testing::CannedResponse save_into(PriceBook& book, const testing::LoggedRequest& request) {
    Result<json::Value, json::JsonError> body = json::parse(request.body);
    if (!body) return testing::json_response(422, R"({"message":"Unreadable."})");
    std::lock_guard lock(book.mutex);
    ++book.saves;
    json::Array saved_ids;
    json::Object history_ids;
    for (const json::Value& quote : *body->as_object()->find("quotes")->as_array()) {
        const json::Object& row = *quote.as_object();
        const std::string id = *row.find("instrument_id")->as_string();
        for (portfolio::WireInstrument& instrument : book.portfolio.instruments) {
            if (instrument.id != id) continue;
            instrument.current_price = *row.find("price")->as_string();
            instrument.current_price_quoted_on = *row.find("quoted_on")->as_string();
            instrument.current_price_type = *row.find("price_type")->as_string();
        }
        saved_ids.push_back(id);
        history_ids.insert(id, static_cast<std::uint64_t>(book.saves * 10 + saved_ids.size()));
    }
    json::Object answer;
    answer.insert("saved", static_cast<std::uint64_t>(saved_ids.size()));
    answer.insert("price_history_ids", std::move(history_ids));
    answer.insert("saved_ids", std::move(saved_ids));
    return testing::json_response(200, json::to_compact(json::Value(std::move(answer))));
}

// A Finnhub answer of `price` quoted a minute ago.
testing::CannedResponse finnhub_quote(std::string_view price) {
    const auto minute_ago = std::chrono::duration_cast<std::chrono::seconds>(
                                (std::chrono::system_clock::now() - std::chrono::minutes(1)).time_since_epoch())
                                .count();
    return testing::json_response(200, R"({"c":)" + std::string(price) + R"(,"t":)" + std::to_string(minute_ago) + "}");
}

class PricesTest : public testing::UnlockedView {
protected:
    explicit PricesTest(testing::HarnessOptions options = {.account = price_account()})
        : UnlockedView(std::move(options)) {}

    void SetUp() override {
        book_->portfolio = server_.account().portfolio;
        server_.http().route("GET", "/api/v1/portfolio", [book = book_](const testing::LoggedRequest&) {
            std::lock_guard lock(book->mutex);
            return testing::json_response(200, portfolio::wire_portfolio_record().write_json(book->portfolio));
        });
        server_.http().route("PUT", std::string(PRICES_PATH), [book = book_](const testing::LoggedRequest& request) {
            return save_into(*book, request);
        });
        UnlockedView::SetUp();
        price_feeds::ProviderEnvironment providers;
        providers.endpoints = price_feeds::ProviderEndpoints::all_at(provider_server_.base_url());
        providers.trust_anchors_pem = provider_server_.ca_pem();
        view().environment->providers = providers;
    }

    PortfolioDialogs& dialogs() { return *view().portfolio_dialogs; }
    PriceWork& work() { return dialogs().price_work; }
    std::optional<PriceForm>& form() { return dialogs().price_form; }

    void open_dialog(std::optional<std::string> instrument_id) {
        act([&](NorvexView& v, Cx& cx) { open_price_modal(v, instrument_id, cx); });
    }
    // The holding's detail on the investments page, as the page opens it.
    void show_holding(std::string id) {
        act([&](NorvexView& v, Cx& cx) {
            v.page = Page::Portfolio;
            v.portfolio_page->selected_holding = id;
            cx.notify();
        });
    }
    const portfolio::Instrument* loaded_instrument(std::string_view id) {
        for (const portfolio::Instrument& instrument : view().dashboard->portfolio->portfolio.instruments) {
            if (instrument.id == id) return &instrument;
        }
        return nullptr;
    }
    std::size_t requests_to(std::string_view method, std::string_view path) {
        std::size_t count = 0;
        for (const auto& request : server_.http().requests()) count += request.method == method && request.path == path;
        return count;
    }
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

TEST_F(PricesTest, ATypedPriceIsSavedAndBecomesTheHoldingsCurrentPrice) {
    open_dialog("i1");
    ASSERT_TRUE(form());
    EXPECT_EQ(text_of("price-modal-title"), "update price");
    EXPECT_EQ(text_of("price-modal-subtitle"), "VWCE · XETR · € · 1 holding");
    EXPECT_FALSE(enabled("price-modal-save")) << "nothing typed yet";
    type_into("price-row-inp-0", "101.5");
    type_into("price-market-time-0", "14:30");
    click("price-kind-0-bid");
    EXPECT_EQ(form()->rows[0].observed_type, "bid");
    click("price-modal-save");

    EXPECT_FALSE(form()) << "a saved dialog closes";
    EXPECT_EQ(view().notice, "Price saved.");
    EXPECT_EQ(view().portfolio_page->portfolio_status, "Price saved.");
    ASSERT_NE(loaded_instrument("i1"), nullptr);
    EXPECT_EQ(loaded_instrument("i1")->current_price, "101.5") << "the reload brings the saved price";
    EXPECT_EQ(loaded_instrument("i1")->current_price_type, "bid");
    const std::string body = last_save_body();
    EXPECT_NE(body.find(R"("quoted_at":")" + price_feeds::today_local_str() + "T14:30:00.000Z\""), std::string::npos)
        << body;

    // The next opening shows the new price as the listing's current one.
    open_dialog("i1");
    const portfolio::Instrument& saved = *loaded_instrument("i1");
    EXPECT_NE(text_of("price-row-current-0")
                  .find(format::format_decimal(Locale::En, format::display_decimal_raw(*saved.current_price))),
              std::string::npos);
}

TEST_F(PricesTest, OneRowAListingSortedWithoutCaseAndOnlyFilledRowsSent) {
    open_dialog("no-such-instrument");
    EXPECT_FALSE(form()) << "nothing to price, no dialog";
    open_dialog(std::nullopt);
    ASSERT_TRUE(form());
    ASSERT_EQ(form()->rows.size(), 2u);
    EXPECT_EQ(form()->rows[0].instrument.id, "i2") << "abc sorts before VWCE";
    EXPECT_EQ(form()->rows[0].holdings_count, 2u);
    EXPECT_EQ(text_of("price-modal-title"), "update prices");
    EXPECT_FALSE(shown("price-modal-feed")) << "a dialog of many listings offers no provider quote";
    EXPECT_FALSE(shown("price-market-time-1")) << "an empty row hides its market time";
    type_into("price-row-inp-1", "   ");
    EXPECT_FALSE(shown("price-market-time-1")) << "spaces are no price";
    type_into("price-row-inp-0", "13.25");
    EXPECT_TRUE(shown("price-market-time-0"));
    click("price-modal-save");
    EXPECT_FALSE(form());
    EXPECT_EQ(view().notice, "Prices saved.");
    const std::string body = last_save_body();
    EXPECT_NE(body.find(R"("instrument_id":"i2")"), std::string::npos);
    EXPECT_EQ(body.find(R"("instrument_id":"i1")"), std::string::npos) << "an empty row is not sent";
}

TEST_F(PricesTest, InvalidInputIsNotSentAndKeepsWhatWasTyped) {
    struct Case {
        const char* price;
        const char* time;
        const char* date;
        const char* error;
    };
    const Case cases[] = {
        {"10", "2pm", nullptr, "Enter a valid UTC time."},
        {"10", "", "2026-13-01", "Enter a valid quote date in YYYY-MM-DD format."},
        {"10", "", "2999-01-01", "The quote date is in the future."},
        {"", "", nullptr, "Change at least one price before saving."},
        {"1.123456789", "", nullptr, "Enter a decimal number with up to 8 decimal places."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        open_dialog("i1");
        if (*c.price) type_into("price-row-inp-0", c.price);
        if (*c.time) type_into("price-market-time-0", c.time);
        if (c.date) {
            act([&](NorvexView& v, Cx& cx) {
                input_entity_update::set_text(v.portfolio_dialogs->quote_date_input, c.date, cx.app());
            });
        }
        // Enter saves whatever the state of the save button.
        act([](NorvexView& v, Cx& cx) { save_prices(v, cx); });
        ASSERT_TRUE(form());
        EXPECT_EQ(form()->error, c.error);
        EXPECT_EQ(text_of("price-modal-error"), c.error);
        EXPECT_FALSE(form()->saving);
        EXPECT_EQ(form()->rows[0].price_input.read().text(), c.price);
        type_into("price-row-inp-0", "1");
        EXPECT_TRUE(form()->error.empty()) << "an edit removes the error";
    }
    EXPECT_EQ(requests_to("PUT", PRICES_PATH), 0u);
}

TEST_F(PricesTest, ARefusedSaveKeepsTheDialogWithTheServersMessage) {
    server_.http().route("PUT", std::string(PRICES_PATH),
                         testing::json_response(409, R"({"message":"The listing changed. Reload before saving."})"));
    open_dialog("i1");
    type_into("price-row-inp-0", "99");
    click("price-modal-save");
    ASSERT_TRUE(form());
    EXPECT_FALSE(form()->saving);
    EXPECT_EQ(text_of("price-modal-error"), "The listing changed. Reload before saving.");
    EXPECT_EQ(form()->rows[0].price_input.read().text(), "99");
    EXPECT_EQ(text_of("price-modal-save"), "save price");
    EXPECT_FALSE(view().notice);
}

TEST_F(PricesTest, ASaveAnsweringAfterItsDialogClosedChangesNoOtherForm) {
    testing::CannedResponse slow = testing::json_response(422, R"({"message":"Refused."})");
    slow.delay = std::chrono::milliseconds(300);
    open_dialog("i1");
    type_into("price-row-inp-0", "77");
    // First a refusal that comes late, then a success that comes late.
    server_.http().route("PUT", std::string(PRICES_PATH), slow);
    act_now([](NorvexView& v, Cx& cx) { save_prices(v, cx); });
    ASSERT_TRUE(form()->saving);
    act_now([](NorvexView& v, Cx& cx) {
        close_price_modal(v, cx);
        open_price_modal(v, std::nullopt, cx);
    });
    ASSERT_TRUE(t_.run_until_idle());
    ASSERT_TRUE(form());
    EXPECT_FALSE(form()->single);
    EXPECT_TRUE(form()->error.empty()) << "the other dialog's refusal is not this one's";
    EXPECT_FALSE(form()->saving);

    act([](NorvexView& v, Cx& cx) { close_price_modal(v, cx); });
    open_dialog("i1");
    type_into("price-row-inp-0", "78");
    server_.http().route("PUT", std::string(PRICES_PATH), [book = book_](const testing::LoggedRequest& request) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return save_into(*book, request);
    });
    act_now([](NorvexView& v, Cx& cx) { save_prices(v, cx); });
    act_now([](NorvexView& v, Cx& cx) {
        close_price_modal(v, cx);
        open_price_modal(v, std::nullopt, cx);
    });
    const std::uint64_t loads = view().account_generation;
    ASSERT_TRUE(t_.run_until_idle());
    ASSERT_TRUE(form()) << "a late success closes only the dialog that saved";
    EXPECT_FALSE(form()->single);
    EXPECT_EQ(view().notice, "Price saved.");
    EXPECT_EQ(view().account_generation, loads + 1) << "and the data are reloaded";
}

TEST_F(PricesTest, AProviderQuoteFillsTheRowAndIsSavedAsTheFeedsQuote) {
    provider_server_.route("GET", std::string(FINNHUB_PATH), finnhub_quote("101.25"));
    act([](NorvexView& v, Cx& cx) { v.set_locale(Locale::Hu, cx); });
    open_dialog("i1");
    EXPECT_EQ(text_of("price-modal-feed-name"), "Finnhub · VWCE.DE");
    type_into("price-row-inp-0", "5");
    click("price-modal-fetch-feed-btn");
    ASSERT_TRUE(work().fetched_quote) << work().quote_error;
    EXPECT_EQ(form()->rows[0].price_input.read().text(), format::editable_decimal("101.25", Locale::Hu));
    EXPECT_EQ(form()->rows[0].observed_type, work().fetched_quote->price_type);
    EXPECT_EQ(dialogs().quote_date_input.read().text(), work().fetched_quote->quoted_on);
    EXPECT_TRUE(shown("price-modal-quote"));
    EXPECT_FALSE(shown("price-kind-0-bid")) << "the quote's type is the provider's";
    EXPECT_TRUE(form()->rows[0].price_input.read().disabled());
    act([](NorvexView& v, Cx& cx) { set_price_row_type(v, 0, "bid", cx); });
    EXPECT_EQ(form()->rows[0].observed_type, work().fetched_quote->price_type) << "the quote's type stays";

    click("price-modal-save");
    EXPECT_FALSE(form());
    const std::string body = last_save_body();
    EXPECT_NE(body.find(R"("source":"feed")"), std::string::npos) << body;
    EXPECT_NE(body.find(R"("provider":"finnhub")"), std::string::npos) << body;
    EXPECT_NE(body.find(R"("price":"101.25")"), std::string::npos) << body;
}

TEST_F(PricesTest, EnteringManuallyLeavesTheQuoteAndAFailedFetchSaysWhy) {
    provider_server_.route("GET", std::string(FINNHUB_PATH), finnhub_quote("101.25"));
    open_dialog("i1");
    click("price-modal-fetch-feed-btn");
    ASSERT_TRUE(work().fetched_quote);
    click("price-modal-enter-manually");
    EXPECT_FALSE(work().fetched_quote);
    EXPECT_EQ(form()->rows[0].price_input.read().text(), "");
    EXPECT_EQ(dialogs().quote_date_input.read().text(), price_feeds::today_local_str());
    EXPECT_EQ(form()->rows[0].observed_type, "last_trade");
    EXPECT_FALSE(form()->rows[0].price_input.read().disabled());

    provider_server_.route("GET", std::string(FINNHUB_PATH), testing::json_response(200, R"({"c":0,"t":0})"));
    click("price-modal-fetch-feed-btn");
    EXPECT_EQ(text_of("price-modal-quote-error"), "Symbol not found at this price provider.");
    EXPECT_FALSE(work().quote_fetching);
}

TEST_F(PricesTest, AQuoteArrivingAfterTheDialogReopenedChangesNothing) {
    testing::CannedResponse slow = finnhub_quote("101.25");
    slow.delay = std::chrono::milliseconds(300);
    provider_server_.route("GET", std::string(FINNHUB_PATH), slow);
    open_dialog("i1");
    act_now([](NorvexView& v, Cx& cx) { fetch_feed_quote(v, cx); });
    ASSERT_TRUE(work().quote_fetching);
    act_now([](NorvexView& v, Cx& cx) {
        close_price_modal(v, cx);
        open_price_modal(v, std::string("i1"), cx);
    });
    ASSERT_TRUE(t_.run_until_idle());
    EXPECT_FALSE(work().fetched_quote);
    EXPECT_FALSE(work().quote_fetching);
    EXPECT_EQ(form()->rows[0].price_input.read().text(), "");
}

// Two pages of i1's history: two observations and a cursor, then one.
testing::CannedResponse history_page(const testing::LoggedRequest& request) {
    if (request.target.find("?scope=all") == std::string::npos) return testing::json_response(422, "{}");
    if (request.target.ends_with("&cursor=c2")) {
        return testing::json_response(
            200, R"({"history":[{"id":3,"ticker":"VWCE","exchange":"XETR","price":"95","currency":"EUR",)"
                 R"("price_type":"close","quoted_on":"2026-01-05","applied":false,"is_current":false}]})");
    }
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

TEST_F(PricesTest, PagesThroughAHoldingsPriceHistory) {
    server_.http().route("GET", std::string(HISTORY_PATH), history_page);
    show_holding("h1");
    act([](NorvexView& v, Cx& cx) { load_price_history(v, "i1", false, cx); });
    ASSERT_TRUE(shown("holding-price-history-modal"));
    const PriceHistoryPager& pager = dialogs().price_history;
    ASSERT_EQ(pager.entries.size(), 2u);
    EXPECT_FALSE(pager.loading);
    EXPECT_EQ(text_of("price-history-entry-1").find("€ 101.5 · last trade"), 0u) << text_of("price-history-entry-1");
    EXPECT_NE(text_of("price-history-entry-1").find("VWCE · XETR · price feed · Finnhub · current price"),
              std::string::npos);
    EXPECT_NE(text_of("price-history-entry-1").find("source price · 10,150 EUR × 0.01"), std::string::npos);
    EXPECT_TRUE(shown("price-history-source-1"));
    EXPECT_NE(text_of("price-history-entry-2").find("GBp 1,234.5 · bid"), std::string::npos);
    EXPECT_NE(text_of("price-history-entry-2").find("VWCE ·  · applied"), std::string::npos) << "an empty exchange";
    EXPECT_EQ(text_of("price-history-entry-2").find(" × "), std::string::npos) << "a scale of one has no suffix";
    EXPECT_FALSE(shown("price-history-source-2")) << "only a lower-case web address opens";

    click("holding-price-history-more");
    ASSERT_EQ(pager.entries.size(), 3u);
    EXPECT_NE(text_of("price-history-entry-3").find("retained as history"), std::string::npos);
    EXPECT_FALSE(shown("holding-price-history-more")) << "the last page has no cursor";
    bool asked_for_the_cursor = false;
    for (const auto& request : server_.http().requests()) {
        asked_for_the_cursor |= request.target == std::string(HISTORY_PATH) + "?scope=all&cursor=c2";
    }
    EXPECT_TRUE(asked_for_the_cursor);

    click("holding-price-history-refresh");
    EXPECT_EQ(pager.entries.size(), 2u) << "a refresh starts again from the first page";
    click("holding-price-history-modal-close");
    EXPECT_FALSE(shown("holding-price-history-modal"));
}

TEST_F(PricesTest, AFailedPageLoadEndsItsLoadingAndKeepsThePages) {
    server_.http().route("GET", std::string(HISTORY_PATH), history_page);
    show_holding("h1");
    act([](NorvexView& v, Cx& cx) { load_price_history(v, "i1", false, cx); });
    server_.http().route("GET", std::string(HISTORY_PATH),
                         testing::json_response(401, R"({"message":"Unauthenticated."})"));
    click("holding-price-history-more");
    const PriceHistoryPager& pager = dialogs().price_history;
    EXPECT_FALSE(pager.loading);
    EXPECT_EQ(pager.entries.size(), 2u) << "the pages loaded stay";
    EXPECT_EQ(text_of("holding-price-history-error"), "Unauthenticated.");
    EXPECT_TRUE(shown("holding-price-history-more")) << "the failed page can be asked again";
    EXPECT_EQ(view().session_phase, SessionPhase::Unlocked) << "a history load signs nobody out";
}

TEST(PriceHistoryPagerTest, OnlyTheNewestLoadIsTakenAndMoreNeedsAnIdleCursor) {
    PriceHistoryPager pager;
    EXPECT_FALSE(pager.begin("i1", true)) << "no cursor yet";
    std::optional<PriceHistoryRequest> first = pager.begin("i1", false);
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->cursor);
    EXPECT_EQ(first->request_id.size(), 36u);
    EXPECT_EQ(first->request_id[14], '4') << "a version-4 id";
    EXPECT_FALSE(pager.begin("i1", true)) << "refused while loading";
    std::optional<PriceHistoryRequest> second = pager.begin("i1", false);
    ASSERT_TRUE(second);
    price_history::PriceHistoryPage page;
    page.history.resize(1);
    page.next_cursor = "n";
    pager.apply_page(first->request_id, page);
    EXPECT_TRUE(pager.loading) << "the older answer is dropped";
    pager.apply_page(second->request_id, page);
    EXPECT_FALSE(pager.loading);
    EXPECT_EQ(pager.entries.size(), 1u);
    pager.apply_page(second->request_id, page);
    EXPECT_EQ(pager.entries.size(), 1u) << "an answered request is not taken twice";
    EXPECT_FALSE(pager.begin("i2", true)) << "another instrument";
    std::optional<PriceHistoryRequest> more = pager.begin("i1", true);
    ASSERT_TRUE(more);
    EXPECT_EQ(more->cursor, "n");
    pager.apply_page(more->request_id, std::string("boom"));
    EXPECT_EQ(pager.error, "boom");
    EXPECT_EQ(pager.entries.size(), 1u);
    EXPECT_EQ(pager.next_cursor, "n");
}

TEST_F(PricesTest, ASyncUpdatesThePricesAndWritesTheReport) {
    provider_server_.route("GET", std::string(FINNHUB_PATH), finnhub_quote("101.25"));
    act([](NorvexView& v, Cx& cx) { sync_prices(v, std::nullopt, cx); });
    EXPECT_FALSE(work().syncing);
    ASSERT_EQ(work().report_results.size(), 2u);
    EXPECT_FALSE(work().report_scope);
    EXPECT_TRUE(std::holds_alternative<price_feeds::RefreshUpdated>(work().report_results[0].status));
    EXPECT_EQ(loaded_instrument("i1")->current_price, "101.25") << "applied without a reload";
    EXPECT_EQ(requests_to("PUT", PRICES_PATH), 1u);

    act([](NorvexView& v, Cx& cx) {
        v.page = Page::Portfolio;
        cx.notify();
    });
    EXPECT_EQ(text_of("price-report-summary"), "Assigned feeds 1/2 · updated 1 · retained 0 · failed 0 · skipped 1");
    EXPECT_FALSE(shown("price-report-failed"));
    click("price-report-details");
    EXPECT_NE(text_of("price-report-instruments").find("Refresh skipped · No provider assigned."), std::string::npos);
    show_holding("h1");
    EXPECT_FALSE(shown("price-report")) << "the overview's report is not the holding's";
    act([](NorvexView& v, Cx& cx) {
        v.portfolio_page->selected_holding.reset();
        cx.notify();
    });
    click("close-price-report");
    EXPECT_FALSE(shown("price-report"));
}

TEST_F(PricesTest, AFailedListingIsNamedAndAOneListingSyncStaysOnItsHolding) {
    provider_server_.route("GET", std::string(FINNHUB_PATH), testing::json_response(200, R"({"c":0,"t":0})"));
    act([](NorvexView& v, Cx& cx) { sync_prices(v, std::string("i1"), cx); });
    ASSERT_EQ(work().report_scope, "i1");
    ASSERT_EQ(work().report_results.size(), 1u);
    act([](NorvexView& v, Cx& cx) {
        v.page = Page::Portfolio;
        cx.notify();
    });
    EXPECT_FALSE(shown("price-report")) << "a one-listing report is not on the overview";
    EXPECT_EQ(requests_to("PUT", PRICES_PATH), 0u);
    show_holding("h1");
    EXPECT_EQ(text_of("price-report-failed"), "Failed listings · VWCE / XETR");
    EXPECT_EQ(text_of("price-report-summary"), "Assigned feeds 1/1 · updated 0 · retained 0 · failed 1 · skipped 0");
}

TEST_F(PricesTest, ANewPriceFromASyncRestartsTheHoldingsOpenHistory) {
    provider_server_.route("GET", std::string(FINNHUB_PATH), finnhub_quote("101.25"));
    server_.http().route("GET", std::string(HISTORY_PATH), history_page);
    show_holding("h1");
    act([](NorvexView& v, Cx& cx) { load_price_history(v, "i1", false, cx); });
    click("holding-price-history-more");
    ASSERT_EQ(dialogs().price_history.entries.size(), 3u);
    const std::size_t loads = requests_to("GET", HISTORY_PATH);
    act([](NorvexView& v, Cx& cx) { sync_prices(v, std::string("i1"), cx); });
    EXPECT_EQ(requests_to("GET", HISTORY_PATH), loads + 1);
    EXPECT_EQ(dialogs().price_history.entries.size(), 2u) << "from the first page again";
    EXPECT_TRUE(shown("price-report")) << "the holding's own report";
}

// Resets the session once the provider was asked, from the UI thread, as a
// sign-out would while the sync waits for the provider's answer.
asio::awaitable<bool> provider_asked(const testing::HttpsTestServer* provider) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    while (provider->requests().empty()) {
        timer.expires_after(std::chrono::milliseconds(5));
        co_await timer.async_wait(asio::use_awaitable);
    }
    co_return true;
}

ui::Task reset_once_asked(ui::WeakEntity<NorvexView> view, ui::App* app, const testing::HttpsTestServer* provider) {
    co_await ui::await_runtime(provider_asked(provider));
    view.update(*app, [](NorvexView& v, Cx& cx) { v.reset_session(false, cx); });
}

TEST_F(PricesTest, ASessionResetDuringTheSyncCancelsItWithNothingSaved) {
    testing::CannedResponse slow = finnhub_quote("101.25");
    slow.delay = std::chrono::milliseconds(400);
    provider_server_.route("GET", std::string(FINNHUB_PATH), slow);
    price_feeds::SyncCancelToken token;
    act_now([&](NorvexView& v, Cx& cx) {
        sync_prices(v, std::nullopt, cx);
        token = v.market_data_page->market_data.sync_token;
        cx.spawn(reset_once_asked(cx.weak_entity(), &cx.app(), &provider_server_)).detach();
    });
    ASSERT_TRUE(work().syncing);
    ASSERT_TRUE(t_.run_until_idle());
    EXPECT_TRUE(token.is_cancelled());
    EXPECT_EQ(provider_server_.requests().size(), 1u);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    ASSERT_TRUE(t_.run_until_idle());
    EXPECT_EQ(requests_to("PUT", PRICES_PATH), 0u) << "nothing half-saved";
    EXPECT_EQ(book_->saves, 0u);
    EXPECT_FALSE(work().syncing);
    EXPECT_TRUE(work().report_results.empty());
}

class PriceScreenshots : public PricesTest {
protected:
    PriceScreenshots() : PricesTest({.account = price_account(), .real_fonts = true}) {}
};

TEST_F(PriceScreenshots, DialogHistoryAndReport) {
    provider_server_.route("GET", std::string(FINNHUB_PATH), finnhub_quote("101.25"));
    server_.http().route("GET", std::string(HISTORY_PATH), history_page);
    for (Locale locale : {Locale::En, Locale::Hu, Locale::Ro}) {
        const std::string suffix = locale == Locale::En ? "en" : locale == Locale::Hu ? "hu" : "ro";
        act([locale](NorvexView& v, Cx& cx) {
            v.set_locale(locale, cx);
            v.page = Page::Portfolio;
            v.portfolio_page->selected_holding.reset();
        });
        open_dialog("i1");
        click("price-modal-fetch-feed-btn");
        screenshot("price_dialog_quote_" + suffix);
        act([](NorvexView& v, Cx& cx) { close_price_modal(v, cx); });
        open_dialog(std::nullopt);
        type_into("price-row-inp-0", "13.25");
        screenshot("price_dialog_listings_" + suffix);
        act([](NorvexView& v, Cx& cx) { close_price_modal(v, cx); });

        show_holding("h1");
        act([](NorvexView& v, Cx& cx) { load_price_history(v, "i1", false, cx); });
        screenshot("price_history_" + suffix);
        act([](NorvexView& v, Cx& cx) { close_price_history(v, cx); });

        act([](NorvexView& v, Cx& cx) {
            v.portfolio_page->selected_holding.reset();
            sync_prices(v, std::nullopt, cx);
        });
        click("price-report-details");
        screenshot("price_report_" + suffix);
        click("close-price-report");
    }
}

}  // namespace
}  // namespace norvex
