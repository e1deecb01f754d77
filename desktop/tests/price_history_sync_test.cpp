// The price history and the price synchronisation end to end: a holding's
// history paged, a sync against a loopback provider with its report, a
// session reset while it waits, and the screenshots of the price views.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include "price_fixture.h"

#include "runtime_job.h"

namespace norvex {
namespace {

// Walks the history from the first page to the last and back. The three canned entries also cover
// the three states a price can be shown in: current, applied but replaced, and not applied.
TEST_F(PricesTest, PagesThroughAHoldingsPriceHistory) {
    server_.http().route("GET", std::string(HISTORY_PATH), history_page);
    show_holding("h1");
    act([](NorvexView& v, Cx& cx) { load_price_history(v, "i1", false, cx); });
    ASSERT_TRUE(shown("holding-price-history-modal"));
    // A reference to the view's own pager, so the checks after each click read its new state
    // without fetching it again.
    const PriceHistoryPager& pager = dialogs().price_history;
    ASSERT_EQ(pager.entries.size(), 2u);
    EXPECT_FALSE(pager.loading);
    // A find result of 0 means that the entry's text starts with this price.
    EXPECT_EQ(text_of("price-history-entry-1").find("€ 101.5 · last trade"), 0u) << text_of("price-history-entry-1");
    EXPECT_NE(text_of("price-history-entry-1").find("VWCE · XETR · price feed · Finnhub · current price"),
              std::string::npos);
    EXPECT_NE(text_of("price-history-entry-1").find("source price · 10,150 EUR × 0.01"), std::string::npos);
    EXPECT_TRUE(shown("price-history-source-1"));
    EXPECT_NE(text_of("price-history-entry-2").find("GBp 1,234.5 · bid"), std::string::npos);
    // The empty exchange still takes its place between two separators. The entry was applied but
    // is not current, so it reads "applied" and not "current price".
    EXPECT_NE(text_of("price-history-entry-2").find("VWCE ·  · applied"), std::string::npos) << "an empty exchange";
    EXPECT_EQ(text_of("price-history-entry-2").find(" × "), std::string::npos) << "a scale of one has no suffix";
    EXPECT_FALSE(shown("price-history-source-2")) << "only a lower-case web address opens";

    click("holding-price-history-more");
    ASSERT_EQ(pager.entries.size(), 3u);
    // This entry has both applied and is_current false, which is what selects this wording.
    EXPECT_NE(text_of("price-history-entry-3").find("retained as history"), std::string::npos);
    EXPECT_FALSE(shown("holding-price-history-more")) << "the last page has no cursor";
    bool asked_for_the_cursor = false;
    // The full target is compared, query included, because the path alone is the same for both
    // pages. One match anywhere in the log is enough.
    for (const auto& request : server_.http().requests()) {
        asked_for_the_cursor |= request.target == std::string(HISTORY_PATH) + "?scope=all&cursor=c2";
    }
    EXPECT_TRUE(asked_for_the_cursor);

    click("holding-price-history-refresh");
    // Two and not five: the first page replaces the three entries instead of being added to them.
    EXPECT_EQ(pager.entries.size(), 2u) << "a refresh starts again from the first page";
    click("holding-price-history-modal-close");
    EXPECT_FALSE(shown("holding-price-history-modal"));
}

// The first page loads normally and the route is then changed, so the failure hits a pager that
// already has entries and a cursor to lose.
TEST_F(PricesTest, AFailedPageLoadEndsItsLoadingAndKeepsThePages) {
    server_.http().route("GET", std::string(HISTORY_PATH), history_page);
    show_holding("h1");
    act([](NorvexView& v, Cx& cx) { load_price_history(v, "i1", false, cx); });
    // A 401 is the telling status here, since it is the one a client could take as the end of the
    // session. The checks below expect just an error line in the history.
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

// Drives the pager alone, without a view or a server. The test plays both sides: begin hands out a
// request, or nothing when it refuses, and apply_page brings the answer back under that request's
// id.
TEST(PriceHistoryPagerTest, OnlyTheNewestLoadIsTakenAndMoreNeedsAnIdleCursor) {
    PriceHistoryPager pager;
    EXPECT_FALSE(pager.begin("i1", true)) << "no cursor yet";
    std::optional<PriceHistoryRequest> first = pager.begin("i1", false);
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->cursor);
    // 32 hex digits and four hyphens. The version digit opens the third group, at index 8 + 1 + 4
    // + 1 = 14.
    EXPECT_EQ(first->request_id.size(), 36u);
    EXPECT_EQ(first->request_id[14], '4') << "a version-4 id";
    EXPECT_FALSE(pager.begin("i1", true)) << "refused while loading";
    // Unlike a request for more, a load from the first page is accepted while another is under
    // way. It takes the earlier one's place, so the first request's id is out of date from here
    // on.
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
    // The pager is idle and holds the cursor "n" at this point, so the refusal can only come from
    // the id: a cursor belongs to the listing it was given for.
    EXPECT_FALSE(pager.begin("i2", true)) << "another instrument";
    std::optional<PriceHistoryRequest> more = pager.begin("i1", true);
    ASSERT_TRUE(more);
    EXPECT_EQ(more->cursor, "n");
    // A string in place of a page is a failed load. Entries and cursor stay as they were, so the
    // same page can be asked for again.
    pager.apply_page(more->request_id, std::string("boom"));
    EXPECT_EQ(pager.error, "boom");
    EXPECT_EQ(pager.entries.size(), 1u);
    EXPECT_EQ(pager.next_cursor, "n");
}

// Syncs the whole portfolio with no scope. Only i1 has a feed, so one listing is updated and saved
// while i2 is reported as skipped.
TEST_F(PricesTest, ASyncUpdatesThePricesAndWritesTheReport) {
    provider_server_.route("GET", std::string(FINNHUB_PATH), finnhub_quote("101.25"));
    act([](NorvexView& v, Cx& cx) { sync_prices(v, std::nullopt, cx); });
    EXPECT_FALSE(work().syncing);
    // One result for each listing, the one without a feed included.
    ASSERT_EQ(work().report_results.size(), 2u);
    EXPECT_FALSE(work().report_scope);
    EXPECT_TRUE(std::holds_alternative<price_feeds::RefreshUpdated>(work().report_results[0].status));
    // Read from the client's loaded portfolio. The new price must get there from the sync itself.
    EXPECT_EQ(loaded_instrument("i1")->extras->current_price, "101.25") << "applied without a reload";
    EXPECT_EQ(requests_to("PUT", PRICES_PATH), 1u);

    act([](NorvexView& v, Cx& cx) {
        v.page = Page::Portfolio;
        cx.notify();
    });
    // One of the two listings has a feed, hence 1/2. The other four numbers add up to the two
    // listings: 1 + 0 + 0 + 1.
    EXPECT_EQ(text_of("price-report-summary"), "Assigned feeds 1/2 · updated 1 · retained 0 · failed 0 · skipped 1");
    EXPECT_FALSE(shown("price-report-failed"));
    click("price-report-details");
    EXPECT_NE(text_of("price-report-instruments").find("Refresh skipped · No provider assigned."), std::string::npos);
    show_holding("h1");
    EXPECT_FALSE(shown("price-report")) << "the overview's report is not the holding's";
    // Leaving the holding brings the overview's report back, as it was hidden and not discarded.
    act([](NorvexView& v, Cx& cx) {
        v.portfolio_page->selected_holding.reset();
        cx.notify();
    });
    // Its close control is the dialogs' "×": no box drawn round it.
    const ui::testing::ElementRef close = ui::testing::find(window(), "close-price-report");
    ASSERT_TRUE(close);
    EXPECT_EQ(close.style().border.top, 0);
    EXPECT_EQ(close.rect().width, 32);
    EXPECT_EQ(close.text(), "×");
    click("close-price-report");
    EXPECT_FALSE(shown("price-report"));
}

// The provider answers with status 200 but a price and time of zero. That has to count as a
// failure of the listing and must not be saved as a price.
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
    // The counts cover the scope alone: i2 has no feed but was not part of this sync, so it is not
    // among the skipped.
    EXPECT_EQ(text_of("price-report-summary"), "Assigned feeds 1/1 · updated 0 · retained 0 · failed 1 · skipped 0");
}

// Both pages are loaded first, so a restart shows as a drop from three entries to two. With a
// single page loaded, the count would be the same before and after.
TEST_F(PricesTest, ANewPriceFromASyncRestartsTheHoldingsOpenHistory) {
    provider_server_.route("GET", std::string(FINNHUB_PATH), finnhub_quote("101.25"));
    server_.http().route("GET", std::string(HISTORY_PATH), history_page);
    show_holding("h1");
    act([](NorvexView& v, Cx& cx) { load_price_history(v, "i1", false, cx); });
    click("holding-price-history-more");
    ASSERT_EQ(dialogs().price_history.entries.size(), 3u);
    // Taken after both pages were loaded, so the check below measures just what the sync adds.
    const std::size_t loads = requests_to("GET", HISTORY_PATH);
    act([](NorvexView& v, Cx& cx) { sync_prices(v, std::string("i1"), cx); });
    // Exactly one more request: the first page is fetched again, and the second waits until it is
    // asked for.
    EXPECT_EQ(requests_to("GET", HISTORY_PATH), loads + 1);
    EXPECT_EQ(dialogs().price_history.entries.size(), 2u) << "from the first page again";
    EXPECT_TRUE(shown("price-report")) << "the holding's own report";
}

// Resets the session once the provider was asked, from the UI thread, as a
// sign-out would while the sync waits for the provider's answer.
asio::awaitable<bool> provider_asked(const testing::HttpsTestServer* provider) {
    // Polls the provider's log every 5 ms. The wait suspends the coroutine instead of blocking the
    // thread it runs on.
    asio::steady_timer timer(co_await asio::this_coro::executor);
    while (provider->requests().empty()) {
        timer.expires_after(std::chrono::milliseconds(5));
        co_await timer.async_wait(asio::use_awaitable);
    }
    co_return true;
}

// The view is held weakly, so this detached task does not keep it alive. The app and the provider
// are plain pointers and have to outlive the task.
ui::Task reset_once_asked(ui::WeakEntity<NorvexView> view, ui::App* app, const testing::HttpsTestServer* provider) {
    // The reset has to come after the request was logged. Earlier, the sync could be cancelled
    // before it had asked at all, and there would be no open request to abandon.
    co_await ui::await_runtime(provider_asked(provider));
    view.update(*app, [](NorvexView& v, Cx& cx) { v.reset_session(false, cx); });
}

TEST_F(PricesTest, ASessionResetDuringTheSyncCancelsItWithNothingSaved) {
    // The provider answers only once its client has gone: the reset must
    // abandon the request, and the wait below sees that it did.
    testing::CannedResponse never = finnhub_quote("101.25");
    // Far longer than the test should take, so the sync cannot end because the answer arrived; it
    // has to be the cancel that ends it.
    never.delay = std::chrono::minutes(10);
    provider_server_.route("GET", std::string(FINNHUB_PATH), never);
    price_feeds::SyncCancelToken token;
    // Must return while the sync is still waiting, which the check on syncing below confirms.
    act_now([&](NorvexView& v, Cx& cx) {
        sync_prices(v, std::nullopt, cx);
        // Read after sync_prices has started the work. The test keeps its own token, so it can
        // still ask about this sync once the session has been reset.
        token = v.portfolio_dialogs->price_work.sync_token;
        cx.spawn(reset_once_asked(cx.weak_entity(), &cx.app(), &provider_server_)).detach();
    });
    ASSERT_TRUE(work().syncing);
    // Runs the poll, the reset and the end of the cancelled sync.
    ASSERT_TRUE(t_.run_until_idle());
    EXPECT_TRUE(token.is_cancelled());
    EXPECT_EQ(provider_server_.requests().size(), 1u);
    // The server learns of the closed connection in its own time, so this is waited for instead of
    // being read at once.
    EXPECT_TRUE(provider_server_.wait_until([](const std::vector<testing::LoggedRequest>& log) {
        return !log.empty() && log.front().client_went_away;
    })) << "the cancelled sync hangs up on the provider";
    // Gives anything left over from the cancelled sync a chance to run, so that a late save would
    // show up in the checks below.
    ASSERT_TRUE(t_.run_until_idle());
    EXPECT_EQ(requests_to("PUT", PRICES_PATH), 0u) << "nothing half-saved";
    EXPECT_EQ(book_->saves, 0u);
    EXPECT_FALSE(work().syncing);
    EXPECT_TRUE(work().report_results.empty());
}

// The same account and servers as the other price tests, but drawn with real fonts, so the
// pictures show the text as it is rendered.
class PriceScreenshots : public PricesTest {
protected:
    PriceScreenshots() : PricesTest({.account = price_account(), .real_fonts = true}) {}
};

TEST_F(PriceScreenshots, DialogHistoryAndReport) {
    provider_server_.route("GET", std::string(FINNHUB_PATH), finnhub_quote("101.25"));
    server_.http().route("GET", std::string(HISTORY_PATH), history_page);
    // A single view and a single book go through all the languages, so each round closes the
    // dialogs, the history and the report it opened. Prices saved by the sync in one round are
    // still there in the next.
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
        // Typed for the picture only: the dialog is closed without saving, so 13.25 does not reach
        // the book.
        type_into("price-row-inp-0", "13.25");
        screenshot("price_dialog_listings_" + suffix);
        act([](NorvexView& v, Cx& cx) { close_price_modal(v, cx); });

        show_holding("h1");
        act([](NorvexView& v, Cx& cx) { load_price_history(v, "i1", false, cx); });
        screenshot("price_history_" + suffix);
        act([](NorvexView& v, Cx& cx) { close_price_history(v, cx); });

        act([](NorvexView& v, Cx& cx) {
            // The holding is deselected first, because the report of a whole-portfolio sync is
            // shown on the overview and not on a holding's page.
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
