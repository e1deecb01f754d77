// The root view's session lifecycle against the stand-in server: a refused
// token during a load resets the session from inside its own callback,
// notices on the fake clock, the rules of the view's own input writes, the
// language change, lock and sign-out, the reload on window activation,
// overlapping loads, the collapsed-group upkeep, and the popup and input
// helpers.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "api/account.h"
#include "dialogs/portfolio_dialogs.h"
#include "main/input_updates.h"
#include "pages/brokers/brokers_page.h"
#include "pages/dashboard/dashboard_page.h"
#include "pages/income/income_page.h"
#include "pages/settings/market_data/market_data_page.h"
#include "settings/i18n.h"
#include "support/view_harness.h"

namespace norvex {
namespace {

using namespace std::chrono_literals;
using testing::LoggedRequest;
using testing::UnlockedView;
using testing::ViewHarness;

class Session : public ViewHarness {};

TEST_F(Session, AnUnauthorizedAccountLoadResetsTheSessionFromInsideItsOwnCallback) {
    store_token(server_.account().token);
    remember_key();
    // Shared with the route's handler, which keeps its own hold on the counter, and atomic because
    // the server may answer on another thread than the test's.
    auto calls = std::make_shared<std::atomic<int>>(0);
    const std::string ok = account::account_session_record().write_json(server_.session());
    server_.http().route("GET", "/api/v1/account", [calls, ok](const LoggedRequest&) {
        // The first read of the account is accepted and each later one refused, so the start gets
        // past its token check and the 401 arrives during the load that follows.
        return ++*calls == 1 ? testing::json_response(200, ok)
                             : testing::json_response(401, R"({"message":"Unauthenticated."})");
    });
    open();
    // A notice with a running timer gives the reset something to drop; without it the checks on
    // the notice and the tasks would prove less.
    act_now([](NorvexView& v, NorvexView::Cx& cx) { v.show_notice("Portfolio updated.", cx); });
    ASSERT_TRUE(t_.run_until_idle());
    EXPECT_EQ(view().session_phase, SessionPhase::SignedOut);
    EXPECT_FALSE(view().account);
    EXPECT_FALSE(view().bearer_token);
    EXPECT_FALSE(view().personal_key);
    EXPECT_FALSE(view().notice) << "the reset drops the notice with its timer";
    EXPECT_TRUE(view().tasks.empty());
    EXPECT_TRUE(token_forgotten());
    EXPECT_TRUE(key_forgotten());
    // The fresh state still works: its inputs are subscribed again.
    view().auth_error = "x";
    // The write clears the error only if the new state's input has a subscriber, which is what the
    // reset has to set up again.
    set_input_text(view().login_email_input, "a", t_.app());
    EXPECT_EQ(view().auth_error, "");
}

TEST_F(Session, TwoNoticesOneSecondApartClearOnceAtFourPointTwoSeconds) {
    open();
    // An empty text is no notice: nothing is shown, no timer starts, and the generation stays at
    // 0.
    act_now([](NorvexView& v, NorvexView::Cx& cx) { v.show_notice("", cx); });
    EXPECT_FALSE(view().notice);
    EXPECT_EQ(view().notice_generation, 0u);

    // Set directly, without set_locale, so that just the translation of the notices changes and no
    // save is involved.
    view().preferences.locale = Locale::Hu;
    act_now([](NorvexView& v, NorvexView::Cx& cx) { v.show_notice("Portfolio updated.", cx); });
    t_.advance(1s);
    // A text the tables do not know is shown as it is, so the test can compare it word for word
    // even in Hungarian.
    act_now([](NorvexView& v, NorvexView::Cx& cx) { v.show_notice("Not a key of the tables.", cx); });
    EXPECT_EQ(view().notice, "Not a key of the tables.");
    t_.advance(2200ms);  // 3.2 s after the first: its timer does nothing
    EXPECT_EQ(view().notice, "Not a key of the tables.");
    // Now 1 s + 2.2 s + 0.999 s = 4.199 s after the first notice, one millisecond before the
    // second one's 3.2 s are over.
    t_.advance(999ms);
    EXPECT_TRUE(view().notice);
    t_.advance(1ms);  // 4.2 s after the first, 3.2 s after the second
    EXPECT_FALSE(view().notice);
    EXPECT_EQ(view().tasks.size(), 2u) << "finished timers stay until the next task is added";
    // Adding this notice's timer clears out the two finished ones, so the count goes from 2 to 1
    // and not to 3.
    act_now([](NorvexView& v, NorvexView::Cx& cx) { v.show_notice("Portfolio updated.", cx); });
    t_.advance(1ms);  // its time starts on the frame that shows it
    EXPECT_EQ(view().tasks.size(), 1u);
    EXPECT_NE(view().notice, "Portfolio updated.") << "translated for the locale when shown";
}

TEST_F(Session, ChangesWrittenByTheViewItselfAreIgnoredExceptOnTheSignInInputs) {
    open();
    DashboardPage& dashboard = *view().dashboard_page;
    // While this is set, the dashboard input's change does not reach the scenario, which keeps no
    // spending at all. The sign-in input still clears the error, since that rule does not look at
    // the flag.
    view().suppress_input_events = true;
    view().auth_error = "old";
    set_input_text(dashboard.runway_spending_input, "1", t_.app());
    EXPECT_FALSE(dashboard.runway_scenario.spending);
    set_input_text(view().login_email_input, "a@b", t_.app());
    EXPECT_EQ(view().auth_error, "");
    view().suppress_input_events = false;

    view().preferences.locale = Locale::Hu;
    // The decimal comma of the Hungarian locale is turned into a point on the way, so the scenario
    // holds "12.5" whatever the language it was typed in.
    set_input_text(dashboard.runway_spending_input, "12,5", t_.app());
    EXPECT_EQ(dashboard.runway_scenario.spending, "12.5");
    EXPECT_FALSE(dashboard.dashboard_view) << "no figures before the dashboard data";
    // An input the user emptied is different from one never touched: the scenario now holds an
    // empty text, where it held no value at the start of the test.
    set_input_text(dashboard.runway_spending_input, "", t_.app());
    EXPECT_EQ(dashboard.runway_scenario.spending, "") << "present with the empty text";
}

TEST_F(Session, ChangingTheLanguageSavesItClosesThePopupAndTranslatesThePlaceholders) {
    open();
    view().open_popup = OpenPopup::of(OpenPopup::LoginLanguage);
    set_input_text(view().personal_key_input, "typed", t_.app());
    act_now([](NorvexView& v, NorvexView::Cx& cx) { v.set_locale(Locale::Hu, cx); });
    EXPECT_FALSE(view().open_popup);
    // Read from the file again, so this checks what a next start would see and not just the view's
    // own copy.
    EXPECT_EQ(Preferences::load().locale, Locale::Hu);
    EXPECT_EQ(view().personal_key_input.read().placeholder(), i18n::tr(Locale::Hu, "paste your 64-character key"));
    // Guards the check above: if the table had no entry and gave the English text back, the two
    // sides there would still be equal.
    EXPECT_NE(view().personal_key_input.read().placeholder(), "paste your 64-character key");
    EXPECT_EQ(view().personal_key_input.read().text(), "typed") << "texts stay";
    // The date pattern reads the same after the change to Hungarian, unlike the key's placeholder.
    EXPECT_EQ(view().income_page->income_date_input.read().placeholder(), "YYYY-MM-DD");
}

TEST_F(Session, LockKeepsTheSessionButForgetsTheKeyAndSignOutSendsTheOldToken) {
    unlock();
    // Copied first, because the view has dropped its token by the time the sign-out request is
    // looked at.
    const std::string token = server_.account().token;
    ASSERT_TRUE(view().dashboard_page->dashboard_view);
    // Puts a saved provider in place so that the lock has something to clear; an empty set would
    // pass the later check by itself.
    view().market_data_page->market_data.saved_providers.set(price_feeds::ProviderId::Finnhub,
                                                             SecretString(std::string_view("k")), true);
    // A copy kept across the lock. It sees the cancel made on the original, so the test can still
    // ask it after the view has let go of its own work.
    const price_feeds::SyncCancelToken running_sync = view().portfolio_dialogs->price_work.sync_token;
    // The lock drops the key and what was worked out with it, but keeps the account and the token,
    // so the next step is the key screen and not the login.
    act_now([](NorvexView& v, NorvexView::Cx& cx) { v.lock(cx); });
    EXPECT_EQ(view().session_phase, SessionPhase::NeedsPersonalKey);
    EXPECT_TRUE(view().account);
    EXPECT_TRUE(view().bearer_token);
    EXPECT_FALSE(view().personal_key);
    EXPECT_FALSE(view().dashboard);
    EXPECT_FALSE(view().dashboard_page->dashboard_view);
    EXPECT_TRUE(view().market_data_page->market_data.saved_providers.empty());
    EXPECT_TRUE(running_sync.is_cancelled()) << "a running price synchronisation stops";
    // The stored key goes too; were it left there, the next start could unlock without the user.
    EXPECT_TRUE(key_forgotten());

    act_now([](NorvexView& v, NorvexView::Cx& cx) { v.sign_out(cx); });
    EXPECT_EQ(view().session_phase, SessionPhase::SignedOut);
    // Signing out empties the task list. A logout request kept in that list would be dropped along
    // with it, so it runs on its own.
    EXPECT_TRUE(view().tasks.empty()) << "the sign-out request is detached";
    ASSERT_TRUE(t_.run_until_idle());
    // Because the request no longer belongs to the view, the view being idle does not prove it was
    // sent. The test waits on the server's log and checks that the request carried the old token.
    ASSERT_TRUE(server_.http().wait_until([&token](const auto& log) {
        for (const LoggedRequest& r : log) {
            if (r.path == "/api/v1/auth/logout") return r.header("Authorization") == "Bearer " + token;
        }
        return false;
    }));
    EXPECT_TRUE(token_forgotten());
}

// Each blocker is set alone, tried and removed before the next, so a failure names the one that
// does not hold. The clock stands at 3 s from the first blocker on, and the last activation still
// reloads: one that was held back does not start the wait again.
TEST_F(Session, ReactivationReloadsOnlyAfterThreeSecondsAndWithoutOpenDialogs) {
    unlock();
    ASSERT_EQ(view().account_generation, 1u);
    t_.clock().advance(2s);
    t_.app().window_activation_changed(true);
    EXPECT_EQ(view().account_generation, 1u);
    t_.clock().advance(1s);
    // The reload is due from here on, so an unchanged generation is the form's doing and no longer
    // the clock's.
    view().brokers_page->broker_form = BrokerForm{};
    t_.app().window_activation_changed(true);
    EXPECT_EQ(view().account_generation, 1u);
    view().brokers_page->broker_form.reset();
    view().portfolio_dialogs->trade_form = TradeForm{};
    t_.app().window_activation_changed(true);
    EXPECT_EQ(view().account_generation, 1u) << "a shared dialog holds it back too";
    view().portfolio_dialogs->trade_form.reset();
    view().income_page->income_form = IncomeEntryForm{};
    t_.app().window_activation_changed(true);
    EXPECT_EQ(view().account_generation, 1u);
    view().income_page->income_form.reset();
    view().portfolio_dialogs->price_history.instrument_id = "i1";
    t_.app().window_activation_changed(true);
    EXPECT_EQ(view().account_generation, 1u) << "an open price history holds it back";
    view().portfolio_dialogs->price_history.instrument_id.clear();
    // The exports page holds the reload back by being shown, without any form open.
    view().page = Page::Exports;
    t_.app().window_activation_changed(true);
    EXPECT_EQ(view().account_generation, 1u);
    view().page = Page::Dashboard;
    t_.app().window_activation_changed(true);
    EXPECT_EQ(view().account_generation, 2u);
    // Lets the reload that just started finish before the fixture is taken down.
    ASSERT_TRUE(t_.run_until_idle());
}

// The window becoming active again repeats the update check once four hours
// have passed, on the sign-in screen too, and also while a release found
// earlier is known: a later check that offers nothing newer clears it; the
// window losing its activation does nothing.
TEST_F(Session, ReactivationRepeatsTheUpdateCheckAfterFourHoursAlsoWithAReleaseKnown) {
    constexpr const char* RELEASE = "/api/v1/desktop/release";
    start();
    ASSERT_EQ(view().session_phase, SessionPhase::SignedOut);
    ASSERT_EQ(server_.count("GET", RELEASE), 1u) << "every start checks";
    const auto activate = [&](bool active) {
        t_.app().window_activation_changed(active);
        ASSERT_TRUE(t_.run_until_idle());
    };
    // One second short of four hours, 4 * 3600 = 14,400.
    t_.clock().advance(14'399s);
    activate(true);
    EXPECT_EQ(server_.count("GET", RELEASE), 1u);
    t_.clock().advance(1s);
    // The check is due now, which makes this meaningful: losing the activation must not use up the
    // turn that the next line takes.
    activate(false);
    EXPECT_EQ(server_.count("GET", RELEASE), 1u) << "losing the activation checks nothing";
    activate(true);
    EXPECT_EQ(server_.count("GET", RELEASE), 2u);
    EXPECT_EQ(view().session_phase, SessionPhase::SignedOut) << "the sign-in screen only checks for updates";
    EXPECT_EQ(view().account_generation, 0u);

    // A complete answer with a newer version, so the check stores a release. The text is split
    // over several literals that the compiler joins into one.
    server_.http().route(
        "GET", RELEASE,
        testing::json_response(200, R"({"available":true,"schema_version":1,"version":"9.1.0",)"
                                    R"("published_at":"2026-12-01T10:00:00Z","notes":{"en":"Faster."},)"
                                    R"("installer":{"filename":"n.tar.gz","sha256":"ab","size_bytes":10,)"
                                    R"("url":"https://example.com/n.tar.gz"},"ota":[]})"));
    // Counted from the second check, so this is due exactly.
    t_.clock().advance(14'400s);
    activate(true);
    ASSERT_EQ(server_.count("GET", RELEASE), 3u);
    ASSERT_TRUE(view().update.update_available);
    // The same one-second margin again, this time with a release known: knowing one neither
    // shortens nor ends the wait.
    t_.clock().advance(14'399s);
    activate(true);
    EXPECT_EQ(server_.count("GET", RELEASE), 3u);
    EXPECT_TRUE(view().update.update_available);

    // The server no longer says the release is available.
    server_.http().route("GET", RELEASE, testing::json_response(200, R"({"version":"9.1.0","ota":[]})"));
    t_.clock().advance(1s);
    activate(true);
    EXPECT_EQ(server_.count("GET", RELEASE), 4u) << "a known release is looked for again";
    EXPECT_FALSE(view().update.update_available) << "a check that finds nothing newer clears it";
    EXPECT_TRUE(view().update.update_status_text.empty()) << "an automatic check says nothing";
}

// A sign-in step that takes long can be left, by its link or by Escape: the
// form is back at once, and the step's late answer applies nothing.
class LeftSignIn : public ViewHarness {
protected:
    // Checks that the link is shown even when Escape is used, since that proves the step can be
    // left at that moment. The caller must already hold the step's answer.
    void leave(bool by_escape, std::string_view link) {
        ASSERT_TRUE(shown(link));
        if (by_escape) {
            ui::testing::press(window(), ui::Key::Escape);
        } else {
            ASSERT_TRUE(ui::testing::click(window(), link));
        }
        // Runs just what is ready. The held step keeps the view from becoming idle, so waiting for
        // that would not end.
        t_.run_ready();
    }
};

TEST_F(LeftSignIn, TheSignInIsLeftWithItsLinkOrEscape) {
    start();
    // Typed once: a sign-in that is left keeps the e-mail for the next try.
    type_into("login-email", server_.account().email);
    // Both ways of leaving go through the same round, the second from the state the first one left
    // behind.
    for (bool by_escape : {false, true}) {
        SCOPED_TRACE(by_escape ? "Escape" : "the link");
        // Held anew in each round, as the round before released it, and before the click, so that
        // the answer cannot come first.
        server_.hold_route("POST", "/api/v1/auth/login");
        // Leaving clears the password, which is why it is typed in each round while the e-mail is
        // not.
        type_into("login-password", server_.account().password);
        ASSERT_TRUE(ui::testing::click(window(), "submit-login-btn"));
        ASSERT_TRUE(run_until_held("POST", "/api/v1/auth/login"));
        EXPECT_FALSE(enabled("submit-login-btn"));
        leave(by_escape, "cancel-sign-in-btn");
        EXPECT_EQ(view().session_phase, SessionPhase::SignedOut);
        EXPECT_FALSE(view().auth_busy);
        EXPECT_FALSE(shown("cancel-sign-in-btn"));
        EXPECT_EQ(text_of("submit-login-btn"), i18n::tr(view().preferences.locale, "log in"));
        EXPECT_EQ(view().login_email_input.read().text(), server_.account().email) << "the e-mail stays";
        EXPECT_EQ(view().login_password_input.read().text(), "");
        EXPECT_EQ(window().focused_element(), "login-email");

        // The held answer is let through only after the form is back. It belongs to a sign-in that
        // was left, so neither the view nor the store may take a token from it.
        release_held("POST", "/api/v1/auth/login");
        EXPECT_EQ(view().session_phase, SessionPhase::SignedOut) << "the late answer applies nothing";
        EXPECT_FALSE(view().bearer_token);
        EXPECT_TRUE(token_forgotten());
        EXPECT_EQ(view().login_email_input.read().text(), server_.account().email);
    }
    // The last round has no hold: leaving twice must not keep an ordinary sign-in from working.
    type_into("login-password", server_.account().password);
    click("submit-login-btn");
    EXPECT_EQ(view().session_phase, SessionPhase::NeedsPersonalKey) << "the form signs in again";
}

TEST_F(LeftSignIn, TheStartIsLeftForTheLoginScreenKeepingTheStoredToken) {
    store_token(server_.account().token);
    // Holds the first account read, which keeps the view in the starting phase for as long as the
    // test needs.
    server_.hold_route("GET", "/api/v1/account");
    open();
    ASSERT_TRUE(run_until_held("GET", "/api/v1/account"));
    ASSERT_EQ(view().session_phase, SessionPhase::Starting);
    leave(true, "cancel-start-btn");
    EXPECT_EQ(view().session_phase, SessionPhase::SignedOut);
    EXPECT_FALSE(view().account);
    EXPECT_FALSE(view().bearer_token);
    release_held("GET", "/api/v1/account");
    EXPECT_EQ(view().session_phase, SessionPhase::SignedOut) << "the late answer applies nothing";
    // Leaving the start clears the token from the view but not from the store, unlike signing out
    // or a 401, which forget it.
    EXPECT_TRUE(keychain::load_bearer_token(*store_, server_.base_url())) << "the next start tries it again";
}

// The key's save waits in the keyring: leaving it undoes the save once the
// keyring gets to it, and the key screen is back.
TEST_F(LeftSignIn, TheKeyEntryIsLeftAndItsSaveUndone) {
    store_token(server_.account().token);
    start();
    ASSERT_EQ(view().session_phase, SessionPhase::NeedsPersonalKey);
    // The key is saved only while this is on; without it there would be no save to hold and undo.
    ASSERT_TRUE(view().preferences.remember_key_in_keychain);
    // Held only now, because the start above needs the store to answer before it can reach the key
    // screen.
    store_->hold_calls();
    type_into("personal-key-input", testing::fake_personal_key().to_hex().view());
    ASSERT_TRUE(ui::testing::click(window(), "submit-key-btn"));
    // Asks with a wait of 0 ms, so the application keeps running between the questions until the
    // save has reached the store.
    ASSERT_TRUE(t_.run_until([this] { return store_->wait_until_held(1, 0ms); }));
    // Draws the busy state, so that the link to leave it is there for the next step.
    t_.run_ready();
    leave(false, "cancel-key-btn");
    EXPECT_EQ(view().session_phase, SessionPhase::NeedsPersonalKey);
    EXPECT_FALSE(view().personal_key);
    EXPECT_TRUE(view().account) << "still signed in";
    EXPECT_FALSE(shown("cancel-key-btn"));
    EXPECT_EQ(text_of("submit-key-btn"), i18n::tr(view().preferences.locale, "unlock my data"));

    // The save could not be called back while it waited. Once released it may go through, and the
    // view then has to remove the key again, so the test looks at the store after all work is
    // done.
    store_->release_calls();
    ASSERT_TRUE(t_.run_until_idle());
    EXPECT_EQ(view().session_phase, SessionPhase::NeedsPersonalKey) << "the late answer applies nothing";
    EXPECT_TRUE(key_forgotten()) << "the save was undone";
}

class LoadedSession : public UnlockedView {
protected:
    LoadedSession() : UnlockedView({.account = testing::account_with_data()}) {}
};

TEST_F(LoadedSession, OfTwoLoadsInQuickSuccessionOnlyTheNewestIsApplied) {
    // Taken before the loads, so that the final comparison counts only the notices they cause.
    const std::uint64_t notices = view().notice_generation;
    // Both loads start within one step, so the second is under way before the first can answer.
    act([](NorvexView& v, NorvexView::Cx& cx) {
        v.load_account_data(true, cx);
        v.load_account_data(true, cx);
    });
    // The unlock made load 1 and these made 2 and 3. Both are counted, although only the last
    // one's result is applied.
    EXPECT_EQ(view().account_generation, 3u);
    EXPECT_EQ(view().account_error, "") << "the first, cancelled load is dropped";
    EXPECT_EQ(view().notice, "Data refreshed.");
    EXPECT_EQ(view().notice_generation, notices + 1);
}

// A group deleted on another computer must not stay collapsed for ever.
class SessionWithGroup : public ViewHarness {
protected:
    // The account has to be ready before the base class is built, so the function that makes it is
    // static.
    SessionWithGroup() : ViewHarness({.account = account_with_group()}) {}
    static testing::FakeAccount account_with_group() {
        testing::FakeAccount account = testing::account_with_key();
        // The name is sealed under the path of this very group and field, as the client expects it
        // from the server.
        account.portfolio.groups = {
            {"g1", testing::seal(account, "portfolio/groups/g1/name", "Core"), 1, std::nullopt}};
        return account;
    }
};

TEST_F(SessionWithGroup, TheAccountLoadForgetsCollapsedGroupsTheAccountNoLongerHas) {
    // Written and saved before the unlock, so the view finds these collapsed groups in its file as
    // if left from an earlier run.
    Preferences before;
    before.server_url = server_.base_url();
    // One toggle of an id not yet in the set collapses it. Three are stored: one the account has,
    // one it does not, and the empty id, which stands for the holdings without a group.
    for (std::string_view id : {"g1", "deleted-group", ""}) before.toggle_portfolio_group(server_.account().id, id);
    // The entry of another account must survive, since the load of this one says nothing about
    // which groups that one has.
    before.toggle_portfolio_group(server_.account().id + 1, "other-accounts-group");
    before.save();
    unlock();

    const std::set<std::string>* kept = view().preferences.collapsed_groups(server_.account().id);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(*kept, std::set<std::string>{"g1"}) << "no holding is ungrouped, so the empty id goes too";
    EXPECT_NE(view().preferences.collapsed_groups(server_.account().id + 1), nullptr);
    EXPECT_EQ(Preferences::load().collapsed_portfolio_groups, view().preferences.collapsed_portfolio_groups) << "saved";
}

// The user menu carries no payload, so 1 and 2 compare equal. A form dropdown compares its first
// number and ignores the second, a transaction row compares both, and two kinds with the same
// numbers still differ.
TEST(OpenPopupValues, EqualityComparesThePayloadItsVariantCarries) {
    EXPECT_EQ(OpenPopup::of(OpenPopup::UserMenu, 1), OpenPopup::of(OpenPopup::UserMenu, 2));
    EXPECT_NE(OpenPopup::of(OpenPopup::FormDropdown, 1), OpenPopup::of(OpenPopup::FormDropdown, 2));
    EXPECT_EQ(OpenPopup::of(OpenPopup::FormDropdown, 1, 5), OpenPopup::of(OpenPopup::FormDropdown, 1, 6));
    EXPECT_NE(OpenPopup::of(OpenPopup::ImportBroker, 3), OpenPopup::of(OpenPopup::ImportBroker, 4));
    EXPECT_NE(OpenPopup::of(OpenPopup::ImportTransactionRow, 3, 1),
              OpenPopup::of(OpenPopup::ImportTransactionRow, 3, 2));
    EXPECT_NE(OpenPopup::of(OpenPopup::TaxSettingsRow, 0, 0), OpenPopup::of(OpenPopup::MarketDataRow, 0, 0));
}

TEST(InputUpdates, WriteTextsPlaceholdersAndFocusInTheirOrder) {
    ui::testing::TestApp t;
    // An empty window is enough: the input is never drawn here, but focus belongs to a window.
    ui::Window& window = t.open_window([](ui::Window&, ui::App&) -> ui::Element { return ui::div(); });
    auto input = t.app().new_entity<ui::TextInput>([](ui::Context<ui::TextInput>& cx) { return ui::TextInput(cx); });
    namespace update = input_entity_update;

    // The value is passed with a point and written the way the locale shows it, so Hungarian gets
    // "12,50" and both digits after the comma stay.
    update::set_decimal(input, "12.50", Locale::Hu, t.app());
    EXPECT_EQ(input.read().text(), "12,50");
    update::set_decimal(input, "12.50", Locale::En, t.app());
    EXPECT_EQ(input.read().text(), "12.50");
    update::set_symbol_placeholder(input, Locale::En, t.app());
    EXPECT_EQ(input.read().placeholder(), "Ticker or fund name");

    update::set_placeholder_text_and_focus(input, "YYYY-MM-DD", "2026-01-02", window, t.app());
    EXPECT_EQ(input.read().placeholder(), "YYYY-MM-DD");
    EXPECT_TRUE(window.is_focused(input.read().focus_handle()));
    // "2026-01-02" has ten characters, so 10 is the position after its end and typing carries on
    // from there.
    EXPECT_EQ(input.read().caret(), 10u) << "the caret lands in the new text";
    // A recomputed value never overwrites what the user is typing.
    update::set_text_unless_focused(input, "recomputed", window, t.app());
    EXPECT_EQ(input.read().text(), "2026-01-02");
    // Without the focus the same call writes its text.
    window.blur();
    update::set_text_unless_focused(input, "  VWCE  ", window, t.app());
    // The input holds the spaces as given; reading through this helper trims them.
    EXPECT_EQ(read_input_text(input), "VWCE");
    update::clear(input, t.app());
    EXPECT_EQ(input.read().text(), "");
}

// Signed in to the sample account; the sign-in screens are walked through
// as a user does.
class SampleSession : public testing::SampleView {
protected:
    // Walks both screens and asserts the phase after each, printing the view's error when one
    // fails. The assertions return from this function only, not from the test.
    void sign_in() {
        type_into("login-email", server_.account().email);
        type_into("login-password", server_.account().password);
        click("submit-login-btn");
        ASSERT_EQ(view().session_phase, SessionPhase::NeedsPersonalKey) << view().auth_error;
        type_into("personal-key-input", server_.account().key.to_hex().view());
        click("submit-key-btn");
        ASSERT_EQ(view().session_phase, SessionPhase::Unlocked) << view().auth_error;
    }
    std::string shown_text(std::string_view english) { return i18n::tr(view().preferences.locale, english); }
    // Adds up the revisions of the server's assets, so a change to any one of them shows in a
    // single number without knowing which asset a save would touch.
    std::uint64_t asset_revisions() {
        std::uint64_t sum = 0;
        for (const inventory::WireItem& asset : server_.account().assets) sum += asset.revision;
        return sum;
    }
};

// The server ends the session while the user works: the session is reset,
// and the login screen says why, and that what the open dialog held was not
// saved, until the next sign-in.
TEST_F(SampleSession, AnEndedSessionSaysWhyOnTheLoginScreenAndWhatWasNotSaved) {
    struct Case {
        const char* name;
        // Brings about the 401 in its own way; the loop then makes the same checks for each case.
        std::function<void()> refuse;
        std::string_view note;
    };
    const Case cases[] = {
        {"a save from the asset dialog",
         [this] {
             // The dialog is opened and filled before the route is made to fail, so there is
             // unsaved input at the moment the session ends. This is what selects the longer note.
             click("nav-inventory");
             press("edit-asset-asset-car");
             type_into("inv-modal-amount", "7");
             server_.fail_route("PUT", "/api/v1/assets/*", 401);
             press("inv-modal-submit");
         },
         "Your session has ended, so what you entered in the open form was not saved. Please log in again."},
        {"a reload",
         [this] {
             // No dialog is open here, so the note speaks of the ended session alone.
             server_.fail_route("GET", "/api/v1/account", 401);
             act([](NorvexView& v, NorvexView::Cx& cx) { v.refresh_data(cx); });
         },
         "Your session has ended. Please log in again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken anew for each case, right before the refusal.
        const std::uint64_t revisions_before = asset_revisions();
        c.refuse();
        ASSERT_EQ(view().session_phase, SessionPhase::SignedOut);
        EXPECT_FALSE(view().bearer_token);
        EXPECT_TRUE(token_forgotten());
        EXPECT_EQ(text_of("login-session-ended"), shown_text(c.note));
        EXPECT_EQ(asset_revisions(), revisions_before) << "nothing was saved";
        // Shows that the note goes with the next sign-in and also brings the view back to the
        // unlocked state the next case starts from. It needs the account route, so the failure set
        // for the reload must be used up by then.
        sign_in();
        EXPECT_TRUE(view().session_ended_note.empty()) << "said until the next sign-in";
    }
}

// A refresh that fails keeps the figures shown, says they could not be
// refreshed and why, and offers the retry, which refreshes them: for the
// user's refresh and for the one on coming back to the window.
TEST_F(SampleSession, AFailedRefreshKeepsTheFiguresAndSaysSoWithItsRetry) {
    struct Case {
        const char* name;
        std::function<void()> refresh;
    };
    const Case cases[] = {
        {"the user's refresh", [this] { act([](NorvexView& v, NorvexView::Cx& cx) { v.refresh_data(cx); }); }},
        {"the refresh on activation",
         [this] {
             // Five seconds is more than the three that have to pass before coming back to the
             // window reloads.
             t_.clock().advance(5s);
             t_.app().window_activation_changed(true);
             ASSERT_TRUE(t_.run_until_idle());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The text of the whole page, so any figure that changed or vanished would show.
        const std::string page_before = text_of("dashboard-page");
        const std::uint64_t loads = view().account_generation;
        // Fails each time until it is cleared, so no repeated request can succeed unseen before
        // the failure is checked.
        server_.fail_route("GET", "/api/v1/assets", 503, {}, testing::ALWAYS);
        c.refresh();
        // Without this the unchanged figures would prove nothing, as they would also stay if no
        // refresh had started.
        ASSERT_GT(view().account_generation, loads) << "a load ran";
        EXPECT_EQ(text_of("dashboard-page"), page_before) << "the figures stay";
        ASSERT_TRUE(shown("refresh-failure"));
        const std::string failure = text_of("refresh-failure");
        // Searched for within the element's text, which may hold more than these two sentences.
        // The first says what failed and the second why, both in the view's language.
        EXPECT_NE(failure.find(shown_text("The data could not be refreshed.") + " " +
                               shown_text("The service is unavailable. Please try again.")),
                  std::string::npos)
            << failure;
        EXPECT_EQ(text_of("refresh-retry-btn"), shown_text("try again"));

        // The retry comes after the server works again, so it has to clear the message as well as
        // load.
        server_.clear_route("GET", "/api/v1/assets");
        click("refresh-retry-btn");
        EXPECT_FALSE(shown("refresh-failure"));
        EXPECT_TRUE(view().notice) << "the retry's refresh says it is done";
    }
}

}  // namespace
}  // namespace norvex
