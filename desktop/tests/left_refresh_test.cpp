// A refresh of the account's data, held by the stand-in server as a peer
// that sends just enough to keep it going holds it: once it has waited a
// while, the loading line under the user's name offers to stop it; the stop
// ends its requests, keeps what the pages show as it was, its late answers
// apply nothing, and the pages and the menu's refresh work again at once.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dashboard_fixture.h"
#include "main/view_tasks.h"
#include "money/format.h"
#include "settings/i18n.h"

namespace norvex {
namespace {

using namespace std::chrono_literals;

// One of the requests of the account's load: the server holds it.
constexpr std::string_view REFRESH_HELD = "/api/v1/assets";
constexpr std::string_view STOP_LINK = "cancel-refresh-btn";

enum class RefreshStart { Menu, WindowActivation };

// What the dashboard shows of the data, and the data it was computed from.
struct ShownFigures {
    std::vector<std::string> texts;
    std::uint64_t data_version = 0;
    bool operator==(const ShownFigures&) const = default;
};

class LeftRefresh : public testing::DashboardSampleTest {
protected:
    LeftRefresh() : DashboardSampleTest(testing::sample_options(true)) {}

    std::string shown_text(std::string_view english) { return i18n::tr(view().preferences.locale, english); }
    ShownFigures shown_figures() {
        return {{text_of("dash-net-worth"), text_of("dash-assets"), text_of("dash-debts")},
                view().dashboard.version()};
    }
    // The account as the server keeps it changes, so that a refresh that
    // applied anything would show other figures.
    void drop_a_debt_on_the_server() {
        server_.edit([](testing::FakeAccount& account) { account.debts.pop_back(); });
    }
    // The fake clock moves on while the held request still waits.
    void wait_while_held(std::chrono::seconds time) {
        t_.clock().advance(time);
        t_.run_ready();
    }
    // A refresh started as the user starts one, until it waits on the held
    // request. The window's activation refreshes only a while after the
    // last load, so the clock first moves past that.
    void refresh_until_held(RefreshStart start) {
        if (start == RefreshStart::Menu) {
            click("user-menu-trigger");
            ASSERT_TRUE(click_until_held("menu-refresh", "GET", REFRESH_HELD));
            return;
        }
        t_.advance(1min);
        server_.hold_route("GET", std::string(REFRESH_HELD));
        act_now([](NorvexView& v, NorvexView::Cx& cx) { v.refresh_on_activate(cx); });
        ASSERT_TRUE(run_until_held("GET", REFRESH_HELD));
    }
    // Until the stop is offered, checking that it is not offered earlier.
    void wait_for_the_offer() {
        wait_while_held(LOAD_CANCEL_DELAY - 1s);
        EXPECT_FALSE(shown(STOP_LINK)) << "not while a refresh usually runs";
        wait_while_held(1s);
        ASSERT_TRUE(shown(STOP_LINK));
    }
    // The stop by the pointer, or by the keys from the root's focus.
    void stop(bool by_keys) {
        if (!by_keys) {
            ASSERT_TRUE(ui::testing::click(window(), STOP_LINK));
            t_.run_ready();
            return;
        }
        for (int i = 0; i < 100 && window().focused_element() != STOP_LINK; ++i) {
            ui::testing::press(window(), ui::Key::Tab);
            t_.run_ready();
        }
        ASSERT_EQ(window().focused_element(), STOP_LINK) << "a Tab stop";
        ui::testing::press(window(), ui::Key::Enter);
        t_.run_ready();
    }
    // The menu's refresh entry as the user sees it, the menu closed again.
    void expect_refresh_entry_ready() {
        click("user-menu-trigger");
        EXPECT_EQ(text_of("menu-refresh"), shown_text("refresh data"));
        EXPECT_TRUE(enabled("menu-refresh"));
        click("user-menu-trigger");
    }
};

TEST_F(LeftRefresh, TheLoadingLineOffersTheStopOnceARefreshHasWaitedAndTheStopKeepsWhatIsShown) {
    drop_a_debt_on_the_server();
    struct Case {
        RefreshStart start;
        bool by_keys;
        const char* name;
    };
    const Case cases[] = {
        {RefreshStart::Menu, false, "from the menu, stopped by the link"},
        {RefreshStart::Menu, true, "from the menu, stopped by Tab and Enter"},
        {RefreshStart::WindowActivation, false, "on activation, stopped by the link"},
        {RefreshStart::WindowActivation, true, "on activation, stopped by Tab and Enter"},
    };
    const ShownFigures before = shown_figures();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(refresh_until_held(c.start));
        EXPECT_EQ(text_of("user-menu-loading"), shown_text("refreshing data…"));
        ASSERT_NO_FATAL_FAILURE(wait_for_the_offer());
        EXPECT_EQ(text_of(STOP_LINK), shown_text("cancel"));
        EXPECT_TRUE(shown("user-menu-loading")) << "the line still says what runs";

        ASSERT_NO_FATAL_FAILURE(stop(c.by_keys));
        EXPECT_FALSE(view().account_loading);
        EXPECT_FALSE(shown(STOP_LINK));
        EXPECT_FALSE(shown("user-menu-loading"));
        EXPECT_FALSE(shown("refresh-failure")) << "a stop the user asked for is no failure";
        EXPECT_EQ(view().notice, shown_text("The refresh was cancelled."));
        EXPECT_EQ(shown_figures(), before);
        if (c.by_keys) {
            EXPECT_EQ(window().focused_element(), "user-menu-trigger") << "where the link stood";
        }
        expect_refresh_entry_ready();

        // The answer the server held goes out late and changes nothing.
        release_held("GET", REFRESH_HELD);
        EXPECT_EQ(shown_figures(), before);
        EXPECT_FALSE(view().account_loading);
        EXPECT_FALSE(shown("refresh-failure"));
        EXPECT_EQ(view().notice, shown_text("The refresh was cancelled.")) << "no \"Data refreshed.\"";
    }

    // Refreshing again works, and brings what the server keeps now.
    click("user-menu-trigger");
    click("menu-refresh");
    EXPECT_FALSE(view().account_loading);
    EXPECT_EQ(view().notice, shown_text("Data refreshed."));
    EXPECT_EQ(view().dashboard->debts.size(), server_.account().debts.size());
    const dashboard::DashboardView fresh = fresh_figures();
    EXPECT_EQ(text_of("dash-debts"), format::money(Locale::En, fresh.balances.debts_total, format::Currency::EUR));
    EXPECT_NE(text_of("dash-debts"), before.texts[2]);
}

// The stop hangs up on the server: an answer that keeps arriving well above
// the least pace, and would go on for minutes, ends at once.
TEST_F(LeftRefresh, TheStopEndsTheRefreshsRequests) {
    static const std::string piece(4096, ' ');
    testing::StreamedResponse crawling;
    crawling.body.announced_length = std::size_t{64} << 20;
    crawling.body.piece = [](std::size_t) { return std::string_view(piece); };
    crawling.body.pause = 100ms;
    server_.http().route("GET", std::string(REFRESH_HELD), crawling);
    const std::size_t sent_before = server_.count("GET", REFRESH_HELD);
    click("user-menu-trigger");
    ASSERT_TRUE(ui::testing::click(window(), "menu-refresh"));
    ASSERT_TRUE(t_.run_until([&] { return server_.count("GET", REFRESH_HELD) > sent_before; }));
    ASSERT_NO_FATAL_FAILURE(wait_for_the_offer());
    ASSERT_NO_FATAL_FAILURE(stop(false));
    EXPECT_TRUE(server_.http().wait_until([](const std::vector<testing::LoggedRequest>& log) {
        for (const testing::LoggedRequest& request : log) {
            if (request.path == REFRESH_HELD && request.client_went_away) return true;
        }
        return false;
    })) << "the refresh's request ends with the stop";
    EXPECT_FALSE(view().account_loading);
}

// The pages take additions again after a stop, unless a failure told
// before the refresh still holds: the data are as old as they were then,
// and the band says so again, as it did.
TEST_F(LeftRefresh, AfterTheStopThePagesAreAsBeforeTheRefresh) {
    visit(Page::Inventory);
    for (bool failed_before : {false, true}) {
        SCOPED_TRACE(failed_before ? "after a failed refresh" : "after a good load");
        std::string band;
        if (failed_before) {
            // Every try fails until the route is cleared: the request that
            // the stop before left held on the server is answered in its own
            // time, and must not take the one failure meant for this refresh.
            server_.fail_route("GET", std::string(REFRESH_HELD), 500, {}, testing::ALWAYS);
            click("user-menu-trigger");
            click("menu-refresh");
            ASSERT_TRUE(shown("refresh-failure"));
            band = text_of("refresh-failure");
            ASSERT_TRUE(click_until_held("refresh-retry-btn", "GET", REFRESH_HELD));
        } else {
            ASSERT_NO_FATAL_FAILURE(refresh_until_held(RefreshStart::Menu));
        }
        EXPECT_FALSE(enabled("inv-add-asset-btn")) << "no additions while the data load";
        ASSERT_NO_FATAL_FAILURE(wait_for_the_offer());
        ASSERT_NO_FATAL_FAILURE(stop(false));
        EXPECT_EQ(enabled("inv-add-asset-btn"), !failed_before);
        EXPECT_EQ(enabled("inv-add-debt-btn"), !failed_before);
        EXPECT_EQ(shown("refresh-failure"), failed_before);
        if (failed_before) {
            EXPECT_EQ(text_of("refresh-failure"), band);
        }
        release_held("GET", REFRESH_HELD);
        EXPECT_EQ(shown("refresh-failure"), failed_before);
    }
    // The retry of the band still works.
    click("refresh-retry-btn");
    EXPECT_FALSE(shown("refresh-failure"));
    EXPECT_TRUE(enabled("inv-add-asset-btn"));
}

// The sidebar with the link, drawn and named in each language at the least
// window size, and its layout checked in each language, in € and HUF, at both
// sizes.
TEST_F(LeftRefresh, TheSidebarWithTheStop) {
    ASSERT_NO_FATAL_FAILURE(refresh_until_held(RefreshStart::Menu));
    ASSERT_NO_FATAL_FAILURE(wait_for_the_offer());
    check_layout("sidebar_refresh_stop", false);
    window().resize({960, 640});
    for (const auto& [locale, name] : {std::pair{Locale::En, "sidebar_refresh_stop_en"},
                                       std::pair{Locale::Hu, "sidebar_refresh_stop_hu"},
                                       std::pair{Locale::Ro, "sidebar_refresh_stop_ro"}}) {
        act_now([locale](NorvexView& v, NorvexView::Cx& cx) { v.set_locale(locale, cx); });
        t_.run_ready();
        ASSERT_TRUE(shown(STOP_LINK));
        EXPECT_EQ(text_of(STOP_LINK), i18n::tr(locale, "cancel"));
        const ui::AccessibleNode* node = window().accessible_tree().find(STOP_LINK);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->name, i18n::tr(locale, "cancel the refresh")) << "says what it cancels";
        screenshot_now(name);
    }
    stop(false);
    release_held("GET", REFRESH_HELD);
}

}  // namespace
}  // namespace norvex
