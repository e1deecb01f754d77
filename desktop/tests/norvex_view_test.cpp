// The root view against a loopback HTTPS server: start-up by stored token,
// sign-in, key creation, the account load, resets from inside a callback,
// notices on the fake clock, the phase render and the sidebar's listeners.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "api/http.h"
#include "main/input_updates.h"
#include "main/norvex_view.h"
#include "settings/i18n.h"
#include "support/https_test_server.h"
#include "testing/ui_testing.h"

namespace norvex {
namespace {

using namespace std::chrono_literals;
using testing::CannedResponse;
using testing::HttpsTestServer;
using testing::LoggedRequest;
using ui::testing::TestApp;

// Must equal the "id":7 that session_body writes into its JSON: the key check and the keyring
// entries are made for this number, so changing one without the other would keep the sample key
// from unlocking the account.
constexpr std::uint64_t ACCOUNT_ID = 7;

// Without a check the field becomes a bare JSON null, which stands for an account that has no
// personal key yet; with one, the text goes between quotes, so abc gives
// "personal_key_check":"abc". The text is inserted unescaped and therefore must not contain a
// quote or a backslash.
std::string session_body(const std::optional<std::string>& key_check) {
    const std::string check = key_check ? "\"" + *key_check + "\"" : "null";
    return R"({"has_pending_imports":false,"user":{"id":7,"name":"Ann","email":"ann@example.com","locale":"en"},)"
           R"("personal_key_check":)" +
           check + R"(,"tax_residence_encrypted":null,"tax_settings_encrypted":null})";
}

CannedResponse answer(int status, std::string body) {
    CannedResponse response;
    response.status = status;
    response.body = std::move(body);
    return response;
}

// Built from fixed bytes, so two separate calls give equal keys. The tests rely on this: one call
// fills the keyring or makes the check, another is compared with the key the view ends up holding.
crypto::PersonalKey sample_key() {
    std::array<std::uint8_t, crypto::KEY_SIZE> bytes{};
    bytes.fill(0x5A);
    return crypto::PersonalKey(bytes);
}

// A view in a window of the headless test app, with its preferences in a
// folder of its own, its keyring in memory and the server on loopback.
class ViewTest : public ::testing::Test {
protected:
    // Prepares everything a view reads while it is being created, but creates none. A test can
    // still add its token, key and routes before it calls start().
    void SetUp() override {
        // The process id and the test's name keep test processes that run side by side out of each
        // other's folders. What an earlier run may have left under the same name is removed before
        // the folder is created anew.
        config_ =
            std::filesystem::temp_directory_path() / ("norvex-view-" + std::to_string(::getpid()) + "-" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(config_);
        std::filesystem::create_directories(config_);
        ::setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
        // The loopback server presents a certificate of its own, so its CA has to be installed
        // before the view sends its first request. This is a setting of the process, not of the
        // view, which is why TearDown takes it back.
        http::set_test_trust_anchors(server_.ca_pem());
        environment_.server_url = server_.base_url();
        // The view and the test share this one store, so a test can fill it before the start and
        // look afterwards at what the view saved or deleted.
        environment_.keychain = store_;
        // Empty but well-formed answers for the data behind the dashboard. Tests that unlock an
        // account add the account route and still expect a loaded dashboard. The account route
        // itself is left out, because its answer decides which phase a test reaches.
        const std::string empty_page = R"({"records":[],"inventory_updated_at":null,"next":null})";
        server_.route("GET", "/api/v1/assets", answer(200, empty_page));
        server_.route("GET", "/api/v1/debts", answer(200, empty_page));
        server_.route("GET", "/api/v1/portfolio", answer(200, R"({"groups":[],"instruments":[],"holdings":[]})"));
        server_.route("GET", "/api/v1/income", answer(200, R"({"entries":[],"spending":[]})"));
    }
    // Lets go of the view first, while the trust anchors and the preferences folder it was started
    // with are still in place, and then resets the anchors so that the next test does not inherit
    // them.
    void TearDown() override {
        view_ = {};
        http::set_test_trust_anchors(std::nullopt);
        std::filesystem::remove_all(config_);
    }

    // Call it after the stored token, the remembered key and the routes are in place: creating the
    // view already begins the restore of a stored session. The answers arrive when the test runs
    // the loop, so the state in between can be checked right after this call.
    ui::Window& start() {
        view_ = t_.app().new_entity<NorvexView>([&](NorvexView::Cx& cx) {
            return NorvexView::create(FontPair{"Figtree", "Rubik"}, environment_, cx);
        });
        ui::Window& window = t_.open_window(view_);
        return window;
    }
    // The cast lets tests write fields directly. Such a write asks for no redraw; where the new
    // value has to show in the window, change it inside act() and call cx.notify().
    NorvexView& view() { return const_cast<NorvexView&>(view_.read()); }
    // Runs f as an update of the view's entity, which supplies the context that methods such as
    // login, lock and show_notice take.
    template <class F>
    void act(F&& f) {
        t_.app().update(view_, [&](NorvexView& v, NorvexView::Cx& cx) { f(v, cx); });
    }
    // ASSERT_TRUE needs a function returning void and leaves just this helper when it fails: the
    // test is marked as failed but goes on after the call.
    void store_token() { ASSERT_TRUE(keychain::save_bearer_token(*store_, server_.base_url(), "stored-token")); }
    // The entry is filed under the server's address and the account id together, so both must
    // match what the view looks up after it has read the session.
    void remember_key() {
        ASSERT_TRUE(keychain::save_personal_key(*store_, server_.base_url(), ACCOUNT_ID, sample_key()));
    }
    // Handed to session_body, this makes the server's account one that sample_key() unlocks. The
    // check is made from the key and the account id, so another id would not do.
    std::string key_check() { return *crypto::make_key_check(sample_key(), ACCOUNT_ID); }
    // Every request the server saw to `path`.
    std::size_t requests_to(std::string_view path) {
        std::size_t n = 0;
        for (const LoggedRequest& r : server_.requests()) n += r.path == path;
        return n;
    }

    // Members are destroyed in reverse order: the view's handle goes before the app that owns the
    // entity, and the server goes last. Keep this order when adding members.
    HttpsTestServer server_;
    std::shared_ptr<keychain::MemoryStore> store_ = std::make_shared<keychain::MemoryStore>();
    ViewEnvironment environment_;
    std::filesystem::path config_;
    TestApp t_;
    ui::Entity<NorvexView> view_;
};

// With an empty keyring there is nothing to restore, so the view is signed out as soon as it is
// created and has started no task; the loop is not run here.
TEST_F(ViewTest, WithoutAStoredTokenTheViewStartsSignedOut) {
    start();
    EXPECT_EQ(view().session_phase, SessionPhase::SignedOut);
    EXPECT_EQ(view().page, Page::Dashboard);
    EXPECT_FALSE(view().open_popup);
    EXPECT_TRUE(view().tasks.empty());
    EXPECT_EQ(view().display_currency, format::Currency::EUR);
    EXPECT_EQ(view().doomsday_draft.currency, format::Currency::EUR);
    EXPECT_EQ(view().login_email_input.read().text(), "");
    EXPECT_EQ(view().login_password_input.read().placeholder(), "••••••••••");
    EXPECT_TRUE(view().login_password_input.read().masked());
    // The exact number is pinned, so a change that adds or drops a subscription in the view has to
    // change it here too.
    EXPECT_EQ(view().subscriptions.size(), 42u);
    EXPECT_EQ(view().preferences.server_url, server_.base_url());
}

TEST_F(ViewTest, AStoredTokenRestoresTheSessionAndUnlocksWithTheRememberedKey) {
    store_token();
    remember_key();
    server_.route("GET", "/api/v1/account", answer(200, session_body(key_check())));
    start();
    // These checks come before the loop runs: the token has already been read from the keyring and
    // one task is under way, but its answer has not been handled yet.
    EXPECT_EQ(view().session_phase, SessionPhase::Starting);
    EXPECT_TRUE(view().auth_busy);
    ASSERT_TRUE(view().bearer_token);
    EXPECT_EQ(view().bearer_token->view(), "stored-token");
    EXPECT_EQ(view().tasks.size(), 1u);

    // One run covers the whole chain: the session answer arrives, the remembered key is tested
    // against the check in it, the view unlocks, and the account load fills the dashboard. A
    // generation of 1 afterwards means that a single load was started.
    ASSERT_TRUE(t_.run_until_idle());
    EXPECT_EQ(view().session_phase, SessionPhase::Unlocked);
    EXPECT_FALSE(view().auth_busy);
    ASSERT_TRUE(view().personal_key);
    EXPECT_TRUE(*view().personal_key == sample_key());
    EXPECT_FALSE(view().account_loading);
    EXPECT_TRUE(view().dashboard) << view().account_error;
    EXPECT_EQ(view().account_generation, 1u);
    const auto account_request = server_.requests().front();
    EXPECT_EQ(account_request.header("Authorization"), "Bearer stored-token");
}

TEST_F(ViewTest, AFailedRestoreForgetsTheStoredTokenSilently) {
    store_token();
    // A 503 says nothing about the token itself, yet the restore gives the token up here as well,
    // in the view and in the keyring, and leaves the sign-in screen without an error text.
    server_.route("GET", "/api/v1/account", answer(503, R"({"message":"Down."})"));
    start();
    ASSERT_TRUE(t_.run_until_idle());
    EXPECT_EQ(view().session_phase, SessionPhase::SignedOut);
    EXPECT_FALSE(view().bearer_token);
    EXPECT_EQ(view().auth_error, "");
    EXPECT_FALSE(keychain::load_bearer_token(*store_, server_.base_url()));
}

TEST_F(ViewTest, SignInOfAnAccountWithoutKeyCreatesOneAndUnlocksAfterTheServerStoredItsCheck) {
    server_.route("POST", "/api/v1/auth/login",
                  answer(200, R"({"token_type":"Bearer","token":"new-token","expires_at":"2030-01-01T00:00:00Z"})"));
    // The null check is what leads to a newly generated key after sign-in; an account that has a
    // check would be asked for its existing key instead.
    server_.route("GET", "/api/v1/account", answer(200, session_body(std::nullopt)));
    ui::Window& window = start();
    // An e-mail of spaces only sends nothing.
    set_input_text(view().login_email_input, "   ", t_.app());
    set_input_text(view().login_password_input, "secret-pass", t_.app());
    act([](NorvexView& v, NorvexView::Cx& cx) { v.login(cx); });
    EXPECT_TRUE(view().tasks.empty());
    EXPECT_FALSE(view().auth_busy);

    set_input_text(view().login_email_input, "  ann@example.com ", t_.app());
    act([](NorvexView& v, NorvexView::Cx& cx) { v.login(cx); });
    EXPECT_TRUE(view().auth_busy);
    EXPECT_EQ(view().login_password_input.read().text(), "") << "the password input is emptied at once";
    ASSERT_TRUE(t_.run_until_idle());
    // The login is the first request in the log because the attempt with a blank e-mail sent
    // nothing. The address arrives without the spaces typed around it.
    EXPECT_NE(server_.requests().front().body.find(R"("email":"ann@example.com")"), std::string::npos);
    EXPECT_EQ(view().session_phase, SessionPhase::NeedsPersonalKey);
    EXPECT_TRUE(view().showing_new_key);
    // Two hexadecimal characters for each byte: 64 characters are a key of 32 bytes.
    EXPECT_EQ(view().generated_key_hex.size(), 64u);
    // The token is in the keyring while the personal key is still missing, so saving it does not
    // wait for the unlock.
    auto stored = keychain::load_bearer_token(*store_, server_.base_url());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->view(), "new-token");

    // Without the "saved" confirmation the submit is ignored.
    act([](NorvexView& v, NorvexView::Cx& cx) { v.import_personal_key(cx); });
    // A finished task may stay in the list until the next one is added, so either 0 or 1 is right
    // here. That auth_busy stays false is the sign that no upload began.
    EXPECT_TRUE(view().tasks.size() <= 1u);
    EXPECT_FALSE(view().auth_busy);

    // The first upload fails; the retry sends the same check text.
    server_.route("PUT", "/api/v1/account/personal-key", answer(500, R"({"message":"Broken."})"));
    view().new_key_saved_confirmed = true;
    act([](NorvexView& v, NorvexView::Cx& cx) { v.import_personal_key(cx); });
    // After the 500 the key is not taken into use: the view stays on the key screen and shows its
    // own general sentence, not the server's "Broken.".
    ASSERT_TRUE(t_.run_until_idle());
    EXPECT_EQ(view().session_phase, SessionPhase::NeedsPersonalKey);
    EXPECT_FALSE(view().personal_key);
    EXPECT_EQ(view().auth_error, "The service is unavailable. Please try again.");
    // The check text outlives the failed attempt so that the retry can send it again. The test
    // copies it because the next answer has to echo it back.
    ASSERT_TRUE(view().pending_key_check);
    const std::string check = *view().pending_key_check;

    // Setting the same method and path again replaces the failing answer. The confirmation set
    // before the first attempt is still in force, so the retry needs no second one.
    server_.route("PUT", "/api/v1/account/personal-key", answer(200, R"({"personal_key_check":")" + check + R"("})"));
    act([](NorvexView& v, NorvexView::Cx& cx) { v.import_personal_key(cx); });
    ASSERT_TRUE(t_.run_until_idle());
    EXPECT_EQ(view().session_phase, SessionPhase::Unlocked);
    EXPECT_TRUE(view().generated_key_hex.empty());
    EXPECT_FALSE(view().showing_new_key);
    EXPECT_TRUE(view().dashboard);
    std::vector<std::string> uploads;
    for (const LoggedRequest& r : server_.requests()) {
        if (r.path == "/api/v1/account/personal-key") uploads.push_back(r.body);
    }
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_EQ(uploads[0], uploads[1]);
    EXPECT_TRUE(keychain::load_personal_key(*store_, server_.base_url(), ACCOUNT_ID)) << "remembered by default";
    (void)window;
}

TEST_F(ViewTest, EnteringAKeyChecksItLocallyAndHonoursTheRememberSetting) {
    // The cases run one after another on the same view. In the two failing ones remembered_after
    // is true because the other key, saved at the top of the loop, is left alone, not because the
    // typed text was stored. The last case unlocks with remembering switched off, and that removes
    // the entry.
    struct Case {
        std::string typed;
        bool remember;
        SessionPhase phase;
        std::string error;
        bool remembered_after;
    };
    const std::string good(sample_key().to_hex().view());
    // The first text fails on its length, 4 characters instead of 64. The second has the right
    // length and valid digits, so it gets as far as the comparison with the account's check and
    // fails there with a different message.
    const Case cases[] = {
        {"12ab", true, SessionPhase::NeedsPersonalKey, "Enter all 64 hexadecimal characters of your personal key.",
         true},
        {std::string(64, 'b'), true, SessionPhase::NeedsPersonalKey,
         "This key does not unlock this account. Check your saved copy and try again.", true},
        {good, false, SessionPhase::Unlocked, "", false},
    };
    server_.route("GET", "/api/v1/account", answer(200, session_body(key_check())));
    start();
    for (const Case& c : cases) {
        // A remembered key of another value, so that the screen asks.
        std::array<std::uint8_t, crypto::KEY_SIZE> other{};
        ASSERT_TRUE(keychain::save_personal_key(*store_, server_.base_url(), ACCOUNT_ID, crypto::PersonalKey(other)));
        // Feeds the view a parsed session directly, which puts it back on the key screen for each
        // case without another sign-in.
        auto session = account::AccountSession::read_body(session_body(key_check()));
        ASSERT_TRUE(session);
        act([&](NorvexView& v, NorvexView::Cx& cx) {
            v.preferences.remember_key_in_keychain = c.remember;
            v.check_personal_key(*session, cx);
        });
        ASSERT_EQ(view().session_phase, SessionPhase::NeedsPersonalKey);
        set_input_text(view().personal_key_input, c.typed, t_.app());
        act([](NorvexView& v, NorvexView::Cx& cx) { v.import_personal_key(cx); });
        // Checked before the loop runs: the typed key is judged within the call itself, without
        // waiting for an answer from the server.
        EXPECT_EQ(view().session_phase, c.phase) << c.typed;
        EXPECT_EQ(view().auth_error, c.error);
        EXPECT_EQ(keychain::load_personal_key(*store_, server_.base_url(), ACCOUNT_ID).has_value(), c.remembered_after);
        ASSERT_TRUE(t_.run_until_idle());
    }
}

TEST_F(ViewTest, AnUnauthorizedAccountLoadResetsTheSessionFromInsideItsOwnCallback) {
    store_token();
    remember_key();
    // The handler captures the pointer by value, so the counter lives as long as the route does.
    // Request 1 is the session restore and gets 200; request 2 comes from the account load that
    // follows the unlock and gets 401.
    auto calls = std::make_shared<std::atomic<int>>(0);
    const std::string ok = session_body(key_check());
    server_.route("GET", "/api/v1/account", [calls, ok](const LoggedRequest&) {
        return ++*calls == 1 ? answer(200, ok) : answer(401, R"({"message":"Unauthenticated."})");
    });
    start();
    // Put up before the loop runs so that the reset finds a notice to drop. The fake clock is not
    // advanced in this test, so the notice's own timer cannot be what cleared it.
    act([](NorvexView& v, NorvexView::Cx& cx) { v.show_notice("Portfolio updated.", cx); });
    ASSERT_TRUE(t_.run_until_idle());
    EXPECT_EQ(view().session_phase, SessionPhase::SignedOut);
    EXPECT_FALSE(view().account);
    EXPECT_FALSE(view().bearer_token);
    EXPECT_FALSE(view().personal_key);
    EXPECT_FALSE(view().notice) << "the reset drops the notice with its timer";
    EXPECT_TRUE(view().tasks.empty());
    // This reset clears the keyring too, both the token and the remembered key, so the next start
    // would begin signed out.
    EXPECT_FALSE(keychain::load_bearer_token(*store_, server_.base_url()));
    EXPECT_FALSE(keychain::load_personal_key(*store_, server_.base_url(), ACCOUNT_ID));
    // The fresh state still works: its inputs are subscribed again.
    view().auth_error = "x";
    set_input_text(view().login_email_input, "a", t_.app());
    EXPECT_EQ(view().auth_error, "");
}

// A notice lasts 3.2 s, and its timer clears the text only if no newer notice has taken its place.
// Shown at 0 s and 1 s, the first timer fires at 3.2 s and finds a newer notice, and the second
// clears at 4.2 s.
TEST_F(ViewTest, TwoNoticesOneSecondApartClearOnceAtFourPointTwoSeconds) {
    ui::Window& window = start();
    // An empty text is ignored altogether: no notice appears and the generation stays at 0.
    act([](NorvexView& v, NorvexView::Cx& cx) { v.show_notice("", cx); });
    EXPECT_FALSE(view().notice);
    EXPECT_EQ(view().notice_generation, 0u);

    view().preferences.locale = Locale::Hu;
    act([](NorvexView& v, NorvexView::Cx& cx) { v.show_notice("Portfolio updated.", cx); });
    t_.advance(1s);
    // A text without a translation is shown as it stands, even though the locale is Hungarian.
    act([](NorvexView& v, NorvexView::Cx& cx) { v.show_notice("Not a key of the tables.", cx); });
    EXPECT_EQ(view().notice, "Not a key of the tables.");
    t_.advance(2200ms);  // 3.2 s after the first: its timer does nothing
    EXPECT_EQ(view().notice, "Not a key of the tables.");
    t_.advance(999ms);
    EXPECT_TRUE(view().notice);
    t_.advance(1ms);  // 4.2 s after the first, 3.2 s after the second
    EXPECT_FALSE(view().notice);
    EXPECT_EQ(view().tasks.size(), 2u) << "finished timers stay until the next task is added";
    act([](NorvexView& v, NorvexView::Cx& cx) { v.show_notice("Portfolio updated.", cx); });
    // Adding the third notice's timer first sweeps out the two finished ones, so the list goes
    // from 2 to 1 and not to 3.
    EXPECT_EQ(view().tasks.size(), 1u);
    EXPECT_NE(view().notice, "Portfolio updated.") << "translated for the locale when shown";
    (void)window;
}

TEST_F(ViewTest, ChangesWrittenByTheViewItselfAreIgnoredExceptOnTheSignInInputs) {
    start();
    // While this flag is set, a change of the runway input does not reach the scenario. The
    // sign-in inputs still react, so their old error text goes away.
    view().suppress_input_events = true;
    view().auth_error = "old";
    set_input_text(view().runway_spending_input, "1", t_.app());
    EXPECT_FALSE(view().runway_scenario.spending);
    set_input_text(view().login_email_input, "a@b", t_.app());
    EXPECT_EQ(view().auth_error, "");
    view().suppress_input_events = false;

    view().preferences.locale = Locale::Hu;
    // The Hungarian decimal comma is turned into a point before the value is kept: "12,5" is
    // stored as "12.5".
    set_input_text(view().runway_spending_input, "12,5", t_.app());
    EXPECT_EQ(view().runway_scenario.spending, "12.5");
    EXPECT_FALSE(view().dashboard_view) << "no figures before the dashboard data";
    // Emptying the input differs from not having touched it: the scenario then holds an empty
    // text, whereas earlier in the test it held no value at all.
    set_input_text(view().runway_spending_input, "", t_.app());
    EXPECT_EQ(view().runway_scenario.spending, "") << "present with the empty text";
}

TEST_F(ViewTest, TheRootRenderChoosesTheScreenByPhase) {
    ui::Window& window = start();
    struct Case {
        std::uint8_t phase;
        const char* shown;
    };
    // The phases are given as plain numbers so that the table can include 9, which shows that a
    // value outside the first three rows' range falls through to the workspace.
    const Case cases[] = {
        {1, "login-shell"}, {2, "personal-key-screen"}, {3, "workspace-shell"}, {9, "workspace-shell"}};
    for (const Case& c : cases) {
        act([&](NorvexView& v, NorvexView::Cx& cx) {
            v.session_phase = static_cast<SessionPhase>(c.phase);
            // Assigning the phase alone does not redraw the window. The notification asks for it,
            // and the loop run that follows does the drawing.
            cx.notify();
        });
        ASSERT_TRUE(t_.run_until_idle());
        EXPECT_TRUE(ui::testing::find(window, c.shown)) << int(c.phase);
        const auto root = ui::testing::find(window, "norvex-root");
        EXPECT_EQ(root.style().text.family, "Figtree");
        EXPECT_EQ(root.style().text.weight, 400);
    }
    act([&](NorvexView& v, NorvexView::Cx& cx) {
        v.session_phase = SessionPhase::Starting;
        v.preferences.locale = Locale::Hu;
        cx.notify();
    });
    ASSERT_TRUE(t_.run_until_idle());
    EXPECT_FALSE(ui::testing::find(window, "workspace-shell"));
    EXPECT_NE(ui::testing::find(window, "norvex-root").text().find("kérlek, várj…"), std::string::npos);
}

TEST_F(ViewTest, TheWorkspaceDrawsEveryOpenDialogInOrderAndTheToastAboveThem) {
    ui::Window& window = start();
    act([](NorvexView& v, NorvexView::Cx& cx) {
        v.session_phase = SessionPhase::Unlocked;
        // The trade form is set before the price form, yet the price dialog is expected beneath
        // it: the layers follow a fixed order, not the order in which the forms were opened.
        v.trade_form = TradeForm{};
        v.price_form = PriceForm{};
        v.page = Page::Income;
        v.show_notice("Portfolio updated.", cx);
    });
    ASSERT_TRUE(t_.run_until_idle());
    // Layers are drawn in this order, each above the one before.
    std::vector<std::string> ids;
    for (ui::Node* layer : window.layers()) ids.push_back(layer->children.front()->id.value_or(""));
    EXPECT_EQ(ids, (std::vector<std::string>{"price-modal-host", "trade-modal-host", "workspace-toast-layer"}));
    EXPECT_TRUE(ui::testing::find(window, "workspace-main-scroll-5"));
    const ui::Bounds toast = ui::testing::find(window, "workspace-toast").rect();
    // Measured against a window of 1320 by 880: the toast's right edge lies at 1292 and its bottom
    // edge at 856.
    EXPECT_FLOAT_EQ(1320 - toast.right(), 28);
    EXPECT_FLOAT_EQ(880 - toast.bottom(), 24);

    // The clock has not moved, so it is the click that removes the notice and not its timer.
    ASSERT_TRUE(ui::testing::click(window, "workspace-toast"));
    ASSERT_TRUE(t_.run_until_idle());
    EXPECT_FALSE(view().notice);
}

TEST_F(ViewTest, SidebarTogglesAreSavedAndPressesOutsideCloseItsMenu) {
    ui::Window& window = start();
    act([](NorvexView& v, NorvexView::Cx& cx) {
        v.session_phase = SessionPhase::Unlocked;
        v.page = Page::Tax;
        cx.notify();
    });
    ASSERT_TRUE(t_.run_until_idle());
    ASSERT_TRUE(ui::testing::click(window, "sidebar-toggle-expanded"));
    ASSERT_TRUE(t_.run_until_idle());
    EXPECT_TRUE(view().preferences.sidebar_collapsed);
    // Loading the preferences afresh reads the test's own folder, so this proves that the toggle
    // was written out and not merely changed in the view.
    EXPECT_TRUE(Preferences::load().sidebar_collapsed) << "saved at once";
    EXPECT_EQ(ui::testing::find(window, "sidebar").rect().width, 64);

    // Collapsed, on an investments page: the flyout lists the group's pages.
    ASSERT_TRUE(ui::testing::click(window, "nav-investments-collapsed"));
    ASSERT_TRUE(t_.run_until_idle());
    ASSERT_TRUE(ui::testing::find(window, "nav-flyout-overview"));
    // Set beforehand so that the navigation has something to clear: choosing a page in the flyout
    // also drops the selected holding.
    view().selected_holding = "h1";
    ASSERT_TRUE(ui::testing::click(window, "nav-flyout-overview"));
    ASSERT_TRUE(t_.run_until_idle());
    EXPECT_EQ(view().page, Page::Portfolio);
    EXPECT_FALSE(view().selected_holding);
    EXPECT_FALSE(view().open_popup);

    // Expanding on an investments page opens the group.
    EXPECT_FALSE(view().investments_expanded);
    ASSERT_TRUE(ui::testing::click(window, "sidebar-toggle-collapsed"));
    ASSERT_TRUE(t_.run_until_idle());
    EXPECT_FALSE(Preferences::load().sidebar_collapsed);
    EXPECT_TRUE(view().investments_expanded);
    EXPECT_TRUE(ui::testing::find(window, "nav-sub-brokers"));

    // The user menu closes on a press outside it, and after an item.
    ASSERT_TRUE(ui::testing::click(window, "user-menu-trigger"));
    ASSERT_TRUE(t_.run_until_idle());
    ASSERT_TRUE(ui::testing::find(window, "menu-settings"));
    // Just the press, with no release: the menu closes when the button goes down outside it.
    ASSERT_TRUE(ui::testing::mouse_down(window, "page-title-2"));
    ASSERT_TRUE(t_.run_until_idle());
    EXPECT_FALSE(view().open_popup);
    ASSERT_TRUE(ui::testing::click(window, "user-menu-trigger"));
    ASSERT_TRUE(t_.run_until_idle());
    ASSERT_TRUE(ui::testing::click(window, "menu-settings"));
    ASSERT_TRUE(t_.run_until_idle());
    EXPECT_EQ(view().page, Page::Settings);
    EXPECT_FALSE(view().open_popup);
}

TEST_F(ViewTest, TheAvatarDotShowsPendingImportsInRedElseAnUpdateInGreen) {
    ui::Window& window = start();
    struct Case {
        bool update;
        bool pending_imports;
        // An empty value means that the dot element is absent, not that it is drawn without a
        // colour.
        std::optional<ui::Hsla> dot;
    };
    const Case cases[] = {{false, false, std::nullopt},
                          {true, false, ui::rgb(0x187A43)},
                          {true, true, ui::rgb(0xDC2626)},
                          {false, true, ui::rgb(0xDC2626)}};
    for (const Case& c : cases) {
        act([&](NorvexView& v, NorvexView::Cx& cx) {
            v.session_phase = SessionPhase::Unlocked;
            v.account = account::AccountSession{};
            v.account->has_pending_imports = c.pending_imports;
            // The view is kept between the cases, so the update from the row before has to be
            // removed first; otherwise the last row would still carry the one set in the third.
            v.update.update_available.reset();
            // The default manifest is enough, since the dot depends on whether one is present.
            // With pending imports as well, red wins over green.
            if (c.update) v.update.update_available = update_manifest::DesktopUpdateManifest{};
            cx.notify();
        });
        ASSERT_TRUE(t_.run_until_idle());
        const auto dot = ui::testing::find(window, "user-avatar-dot");
        ASSERT_EQ(dot.exists(), c.dot.has_value());
        if (c.dot) {
            EXPECT_EQ(dot.style().background, c.dot);
        }
    }
}

TEST_F(ViewTest, ChangingTheLanguageSavesItClosesThePopupAndTranslatesThePlaceholders) {
    start();
    view().open_popup = OpenPopup::of(OpenPopup::LoginLanguage);
    set_input_text(view().personal_key_input, "typed", t_.app());
    act([](NorvexView& v, NorvexView::Cx& cx) { v.set_locale(Locale::Hu, cx); });
    EXPECT_FALSE(view().open_popup);
    EXPECT_EQ(Preferences::load().locale, Locale::Hu);
    EXPECT_EQ(view().personal_key_input.read().placeholder(), i18n::tr(Locale::Hu, "paste your 64-character key"));
    // Needed beside the comparison with the table: if the lookup returned the English text
    // unchanged, the check above would pass without anything being translated.
    EXPECT_NE(view().personal_key_input.read().placeholder(), "paste your 64-character key");
    EXPECT_EQ(view().personal_key_input.read().text(), "typed") << "texts stay";
    EXPECT_EQ(view().income_date_input.read().placeholder(), "YYYY-MM-DD");
}

TEST(OpenPopupValues, EqualityComparesThePayloadItsVariantCarries) {
    // A variant ignores the numbers it has no use for: the user menu is the same pop-up whether it
    // was made with 1 or 2.
    EXPECT_EQ(OpenPopup::of(OpenPopup::UserMenu, 1), OpenPopup::of(OpenPopup::UserMenu, 2));
    EXPECT_NE(OpenPopup::of(OpenPopup::FormDropdown, 1), OpenPopup::of(OpenPopup::FormDropdown, 2));
    // A form drop-down is told apart by its first number alone, so 5 against 6 in second place
    // makes no difference. An import transaction row, further down, compares both.
    EXPECT_EQ(OpenPopup::of(OpenPopup::FormDropdown, 1, 5), OpenPopup::of(OpenPopup::FormDropdown, 1, 6));
    EXPECT_NE(OpenPopup::of(OpenPopup::ImportBroker, 3), OpenPopup::of(OpenPopup::ImportBroker, 4));
    EXPECT_NE(OpenPopup::of(OpenPopup::ImportTransactionRow, 3, 1),
              OpenPopup::of(OpenPopup::ImportTransactionRow, 3, 2));
    // Equal numbers do not make equal pop-ups: the variant is compared as well.
    EXPECT_NE(OpenPopup::of(OpenPopup::TaxSettingsRow, 0, 0), OpenPopup::of(OpenPopup::MarketDataRow, 0, 0));
}

TEST_F(ViewTest, LockKeepsTheSessionButForgetsTheKeyAndSignOutSendsTheOldToken) {
    store_token();
    remember_key();
    server_.route("GET", "/api/v1/account", answer(200, session_body(key_check())));
    server_.route("POST", "/api/v1/auth/logout", answer(204, ""));
    ui::Window& window = start();
    ASSERT_TRUE(t_.run_until_idle());
    ASSERT_EQ(view().session_phase, SessionPhase::Unlocked);
    ASSERT_TRUE(view().dashboard_view);
    view().market_data.saved_providers.set(price_feeds::ProviderId::Finnhub, SecretString(std::string_view("k")), true);
    // Copied before the lock, because the view's own token may be replaced by it. The copy shares
    // its state with the original and so still reports the cancellation.
    const price_feeds::SyncCancelToken running_sync = view().market_data.sync_token;
    act([](NorvexView& v, NorvexView::Cx& cx) { v.lock(cx); });
    EXPECT_EQ(view().session_phase, SessionPhase::NeedsPersonalKey);
    EXPECT_TRUE(view().account);
    EXPECT_TRUE(view().bearer_token);
    EXPECT_FALSE(view().personal_key);
    EXPECT_FALSE(view().dashboard);
    EXPECT_FALSE(view().dashboard_view);
    EXPECT_TRUE(view().market_data.saved_providers.empty());
    EXPECT_TRUE(running_sync.is_cancelled()) << "a running price synchronisation stops";
    EXPECT_FALSE(keychain::load_personal_key(*store_, server_.base_url(), ACCOUNT_ID));

    // Signing out works from the locked state too. The request has to carry the old token although
    // the view has already dropped its session when the call returns.
    act([](NorvexView& v, NorvexView::Cx& cx) { v.sign_out(cx); });
    EXPECT_EQ(view().session_phase, SessionPhase::SignedOut);
    EXPECT_TRUE(view().tasks.empty()) << "the sign-out request is detached";
    ASSERT_TRUE(t_.run_until_idle());
    // The sign-out request does not belong to the view's tasks, so an idle loop does not prove
    // that it arrived. The test therefore waits on the server's log until the entry appears, then
    // checks the token it carried.
    ASSERT_TRUE(server_.wait_until([](const auto& log) {
        for (const LoggedRequest& r : log) {
            if (r.path == "/api/v1/auth/logout") return r.header("Authorization") == "Bearer stored-token";
        }
        return false;
    }));
    EXPECT_FALSE(keychain::load_bearer_token(*store_, server_.base_url()));
    (void)window;
}

// The generation counts the loads begun. At 2 s an activation is too early; at 3 s the open broker
// form blocks it, then the exports page does; back on the dashboard it goes through. The clock
// stands still during the last three attempts, so a refused activation does not restart the
// waiting time.
TEST_F(ViewTest, ReactivationReloadsOnlyAfterThreeSecondsAndWithoutOpenDialogs) {
    store_token();
    remember_key();
    server_.route("GET", "/api/v1/account", answer(200, session_body(key_check())));
    start();
    ASSERT_TRUE(t_.run_until_idle());
    ASSERT_EQ(view().account_generation, 1u);
    t_.clock().advance(2s);
    t_.app().window_activation_changed(true);
    EXPECT_EQ(view().account_generation, 1u);
    t_.clock().advance(1s);
    view().broker_form = BrokerForm{};
    t_.app().window_activation_changed(true);
    EXPECT_EQ(view().account_generation, 1u);
    view().broker_form.reset();
    view().page = Page::Exports;
    t_.app().window_activation_changed(true);
    EXPECT_EQ(view().account_generation, 1u);
    view().page = Page::Dashboard;
    t_.app().window_activation_changed(true);
    EXPECT_EQ(view().account_generation, 2u);
    // Lets the second load finish before TearDown takes the view and its folder away.
    ASSERT_TRUE(t_.run_until_idle());
}

}  // namespace
}  // namespace norvex

namespace norvex {
namespace {

TEST(InputUpdates, WriteTextsPlaceholdersAndFocusInTheirOrder) {
    ui::testing::TestApp t;
    ui::Window& window = t.open_window([](ui::Window&, ui::App&) -> ui::Element { return ui::div(); });
    auto input = t.app().new_entity<ui::TextInput>([](ui::Context<ui::TextInput>& cx) { return ui::TextInput(cx); });
    namespace update = input_entity_update;

    // The value is passed with a point whatever the locale and is written as that locale shows it:
    // 12,50 in Hungarian, 12.50 in English.
    update::set_decimal(input, "12.50", Locale::Hu, t.app());
    EXPECT_EQ(input.read().text(), "12,50");
    update::set_decimal(input, "12.50", Locale::En, t.app());
    EXPECT_EQ(input.read().text(), "12.50");
    update::set_symbol_placeholder(input, Locale::En, t.app());
    EXPECT_EQ(input.read().placeholder(), "Ticker or fund name");

    update::set_placeholder_text_and_focus(input, "YYYY-MM-DD", "2026-01-02", window, t.app());
    EXPECT_EQ(input.read().placeholder(), "YYYY-MM-DD");
    EXPECT_TRUE(window.is_focused(input.read().focus_handle()));
    // The caret stands after the last of the 10 characters of 2026-01-02, so the text has to be
    // written before the caret is placed.
    EXPECT_EQ(input.read().caret(), 10u) << "the caret lands in the new text";
    // A recomputed value never overwrites what the user is typing.
    update::set_text_unless_focused(input, "recomputed", window, t.app());
    EXPECT_EQ(input.read().text(), "2026-01-02");
    // Taking the focus away is what lets the same call write its text now. Read back through
    // read_input_text, the value comes without the surrounding spaces.
    window.blur();
    update::set_text_unless_focused(input, "  VWCE  ", window, t.app());
    EXPECT_EQ(read_input_text(input), "VWCE");
    update::clear(input, t.app());
    EXPECT_EQ(input.read().text(), "");
}

}  // namespace
}  // namespace norvex
