// The account's first load after unlocking, held by the stand-in server as a
// peer that sends just enough to keep it going holds it: once it has waited
// a while, the page's loading card offers to leave it; leaving goes back to
// the key screen with nothing of the load kept, its late answers apply
// nothing, and unlocking again loads the account as usual.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>

#include "main/view_tasks.h"
#include "page_kit/navigation.h"
#include "settings/i18n.h"
#include "support/view_harness.h"

namespace norvex {
namespace {

using namespace std::chrono_literals;

// One of the requests of the account's load: the server holds it.
constexpr std::string_view HELD = "/api/v1/assets";

class LeftLoad : public testing::ViewHarness {
protected:
    LeftLoad() : ViewHarness(testing::sample_options(true)) {}

    std::string shown_text(std::string_view english) { return i18n::tr(view().preferences.locale, english); }
    // The fake clock moves on while the held request still waits.
    void wait_while_held(std::chrono::seconds time) {
        t_.clock().advance(time);
        t_.run_ready();
    }
    // A start with the sample's token stored and its key remembered, until
    // the load it starts waits on the held request.
    void start_until_held() {
        store_token(server_.account().token);
        remember_key(server_.account().key);
        server_.hold_route("GET", std::string(HELD));
        open();
        ASSERT_TRUE(run_until_held("GET", HELD));
    }
    // From the key screen: the sample's key typed and sent, until the load
    // it starts waits on the held request. The left load's own request may
    // still wait there too, so the new load's request is waited for first.
    void unlock_until_held() {
        const std::size_t sent_before = server_.count("GET", HELD);
        type_into("personal-key-input", server_.account().key.to_hex().view());
        ASSERT_TRUE(ui::testing::click(window(), "submit-key-btn"));
        ASSERT_TRUE(t_.run_until([&] { return server_.count("GET", HELD) > sent_before; }));
        ASSERT_TRUE(run_until_held("GET", HELD));
    }
    // The cancel by the pointer, or by the keys from the root's focus.
    void leave(bool by_keys) {
        if (!by_keys) {
            ASSERT_TRUE(ui::testing::click(window(), "cancel-load-btn"));
            t_.run_ready();
            return;
        }
        for (int i = 0; i < 100 && window().focused_element() != "cancel-load-btn"; ++i) {
            ui::testing::press(window(), ui::Key::Tab);
            t_.run_ready();
        }
        ASSERT_EQ(window().focused_element(), "cancel-load-btn") << "a Tab stop";
        ui::testing::press(window(), ui::Key::Enter);
        t_.run_ready();
    }
};

TEST_F(LeftLoad, TheFirstLoadsCardOffersItsCancelOnceItHasWaitedAndLeavesForTheKeyScreen) {
    ASSERT_NO_FATAL_FAILURE(start_until_held());
    for (bool by_keys : {false, true}) {
        SCOPED_TRACE(by_keys ? "Tab and Enter" : "the link");
        ASSERT_EQ(view().session_phase, SessionPhase::Unlocked);
        ASSERT_TRUE(shown("dash-loading"));
        wait_while_held(LOAD_CANCEL_DELAY - 1s);
        EXPECT_FALSE(shown("cancel-load-btn")) << "not while a load usually runs";
        wait_while_held(1s);
        ASSERT_TRUE(shown("cancel-load-btn"));
        EXPECT_EQ(text_of("cancel-load-btn"), shown_text("cancel"));
        const std::string card = text_of("dash-loading");
        EXPECT_EQ(card.find(shown_text("unlocking your dashboard…")), 0u) << card;
        EXPECT_TRUE(card.ends_with(shown_text("cancel"))) << "under the card's text: " << card;

        leave(by_keys);
        EXPECT_EQ(view().session_phase, SessionPhase::NeedsPersonalKey);
        EXPECT_TRUE(view().account) << "still signed in";
        EXPECT_FALSE(view().personal_key);
        EXPECT_FALSE(view().account_loading);
        EXPECT_FALSE(view().dashboard) << "nothing of the load is kept";
        EXPECT_EQ(text_of("submit-key-btn"), shown_text("unlock my data"));
        EXPECT_EQ(window().focused_element(), "personal-key-input");
        ASSERT_TRUE(keyring_done());
        EXPECT_TRUE(remembered_key()) << "leaving the load is not asking to be forgotten";

        // Unlocked again while the server still holds the request.
        unlock_until_held();
    }
    release_held("GET", HELD);
    EXPECT_EQ(view().session_phase, SessionPhase::Unlocked);
    ASSERT_TRUE(view().dashboard) << "unlocking again loads the account";
    EXPECT_FALSE(shown("dash-loading"));
    EXPECT_FALSE(shown("cancel-load-btn"));
    EXPECT_TRUE(view().account_error.empty());
}

// The late answers of a load that was left apply nothing, also once the key
// screen is all there is.
TEST_F(LeftLoad, TheLateAnswersOfALeftLoadApplyNothing) {
    ASSERT_NO_FATAL_FAILURE(start_until_held());
    wait_while_held(LOAD_CANCEL_DELAY);
    leave(false);
    release_held("GET", HELD);
    EXPECT_EQ(view().session_phase, SessionPhase::NeedsPersonalKey);
    EXPECT_FALSE(view().dashboard);
    EXPECT_FALSE(view().account_loading);
    EXPECT_TRUE(view().account_error.empty()) << "nothing is said about a load the user left";
}

// Wherever the user went meanwhile, that page's loading card offers it; the
// dashboard's is drawn in each language, every card's layout checked in
// each language, in € and HUF, at 1320×880 and 960×640.
TEST_F(LeftLoad, EveryPagesFirstLoadCardOffersIt) {
    ASSERT_NO_FATAL_FAILURE(start_until_held());
    wait_while_held(LOAD_CANCEL_DELAY);
    screenshot_now("load_cancel_en");
    for (Locale locale : {Locale::Hu, Locale::Ro}) {
        act_now([locale](NorvexView& v, NorvexView::Cx& cx) { v.set_locale(locale, cx); });
        t_.run_ready();
        screenshot_now(std::string("load_cancel_") + (locale == Locale::Hu ? "hu" : "ro"));
    }
    act_now([](NorvexView& v, NorvexView::Cx& cx) { v.set_locale(Locale::En, cx); });
    struct Case {
        Page page;
        const char* card;
    };
    const Case cases[] = {
        {Page::Dashboard, "dash-loading"}, {Page::Inventory, "inv-loading"},   {Page::Portfolio, "port-state"},
        {Page::Brokers, "brk-state-card"}, {Page::Tax, "tax-state-card"},      {Page::Income, "inc-loading"},
        {Page::MarketData, "md-loading"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.card);
        act_now([&c](NorvexView& v, NorvexView::Cx& cx) { page_kit::show_page(v, c.page, cx); });
        t_.run_ready();
        ASSERT_TRUE(shown(c.card));
        ASSERT_TRUE(shown("cancel-load-btn"));
        const std::string card = text_of(c.card);
        EXPECT_TRUE(card.ends_with(shown_text("cancel"))) << card;
        screenshot_now("load_cancel_" + std::string(c.card) + "_en");
    }
    leave(false);
    EXPECT_EQ(view().session_phase, SessionPhase::NeedsPersonalKey);
    release_held("GET", HELD);
}

}  // namespace
}  // namespace norvex
