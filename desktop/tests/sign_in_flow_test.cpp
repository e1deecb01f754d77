// Sign-in and the personal key end to end, through the screens, against
// the fake product server on loopback HTTPS: a new account's key is made,
// copied and its check stored; a stored token with a remembered key goes
// straight to the workspace; a wrong key is refused; a refused token signs
// out. Also the screens' own rules and the modal frame.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "api/http.h"
#include "main/norvex_view.h"
#include "planning/doomsday.h"
#include "security/crypto.h"
#include "settings/i18n.h"
#include "support/fake_norvex_server.h"
#include "testing/ui_testing.h"
#include "sign_in/sign_in.h"
#include "dialogs/modal_frame.h"

namespace norvex {
namespace {

using testing::CannedResponse;
using testing::FakeAccount;
using testing::FakeNorvexServer;
using ui::testing::TestApp;
namespace ut = ui::testing;

// Drives a NorvexView in a test window and checks what it shows, what it keeps in its fields and
// what reaches the server, the key store and the saved preferences. SignInFlow joins these parts:
// its constructor points the view at the loopback server and an in-memory key store, a test seeds
// tokens, keys or preferences, and start() builds the view and lets it settle. Seeding comes
// before start(), since the view reads the stored session as it starts. Derived fixtures differ in
// the server's account; AccountLoad also swaps server answers between reloads.
const std::string WRONG_KEY_MESSAGE = "This key does not unlock this account. Check your saved copy and try again.";

// Gives the account a stored check of its key. That check decides which key screen follows the
// login: with it the user is asked for the key, without it a new one is generated.
FakeAccount account_with_key() {
    FakeAccount account;
    account.personal_key_check = testing::key_check(account);
    return account;
}

// Member order matters here: the server is built first, because the constructor asks it for its
// address, and destroyed last, after the app that talks to it.
class SignInFlow : public ::testing::Test {
protected:
    explicit SignInFlow(FakeAccount account = FakeAccount{}) : server_(std::move(account)) {
        // The process id and the test's name make the directory unique, so tests run in parallel
        // do not read each other's preferences.
        config_ =
            std::filesystem::temp_directory_path() / ("norvex-signin-" + std::to_string(::getpid()) + "-" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an earlier run with the same process id may have left; a directory that does
        // not exist is no error here.
        std::filesystem::remove_all(config_);
        std::filesystem::create_directories(config_);
        ::setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
        environment_.server_url = server_.base_url();
        // The view and the fixture use one store, so a test can seed a token before the start and
        // later read back what the view saved or deleted.
        environment_.keychain = store_;
    }
    ~SignInFlow() override {
        // Drops the fixture's handle to the view before its preferences directory is removed.
        view_ = {};
        std::filesystem::remove_all(config_);
    }

    // Builds the view, opens it in a window and runs the app until nothing is pending, so the
    // start-up requests have been answered on return. The idle check is an EXPECT because gtest's
    // ASSERT macros need a function returning void.
    ui::Window& start() {
        view_ = t_.app().new_entity<NorvexView>([&](NorvexView::Cx& cx) {
            return NorvexView::create(FontPair{"Figtree", "Rubik"}, environment_, cx);
        });
        window_ = &t_.open_window(view_);
        EXPECT_TRUE(t_.run_until_idle());
        return *window_;
    }
    // read() gives const access; the cast lets a test set fields directly. Such a write does not
    // pass through the app's update as act() does, so something else has to trigger the next draw
    // or load.
    NorvexView& view() { return const_cast<NorvexView&>(view_.read()); }
    ui::Window& window() { return *window_; }
    template <class F>
    void act(F&& f) {
        // Runs the step inside an update of the view and then waits for its consequences. Calls
        // made within one step are therefore all started before the wait begins, which the tests
        // of competing loads rely on.
        t_.app().update(view_, [&](NorvexView& v, NorvexView::Cx& cx) { f(v, cx); });
        ASSERT_TRUE(t_.run_until_idle());
    }
    // A failed ASSERT in this helper leaves the helper, not the calling test; the id is printed so
    // that the failing step can be told from the log.
    void click(std::string_view id) {
        ASSERT_TRUE(ut::click(window(), id)) << id;
        ASSERT_TRUE(t_.run_until_idle());
    }
    void type_into(std::string_view id, std::string_view text) {
        // The click puts the focus in the field, as typing goes to the window and not to an id.
        // Text already in the field is not cleared first.
        ASSERT_TRUE(ut::click(window(), id)) << id;
        ut::type(window(), text);
        ASSERT_TRUE(t_.run_until_idle());
    }
    bool shown(std::string_view id) { return static_cast<bool>(ut::find(window(), id)); }
    std::string text_of(std::string_view id) { return ut::find(window(), id).text(); }
    // A button counts as enabled when it has a click listener, so a disabled one is expected to be
    // drawn without any.
    bool enabled(std::string_view id) { return ut::find(window(), id).click_listeners() > 0; }
    void store_token(std::string_view token) {
        // Tokens are filed under the server's address, so this must be the same address the view
        // gets in its environment.
        ASSERT_TRUE(keychain::save_bearer_token(*store_, server_.base_url(), token));
    }
    // Looks the key up by server address and account id, straight from the store and not from the
    // view's state; empty when nothing is remembered.
    std::optional<crypto::PersonalKey> remembered_key() {
        return keychain::load_personal_key(*store_, server_.base_url(), server_.account().id);
    }

    FakeNorvexServer server_;
    std::shared_ptr<keychain::MemoryStore> store_ = std::make_shared<keychain::MemoryStore>();
    ViewEnvironment environment_;
    std::filesystem::path config_;
    // Declared before view_, so the handle is destroyed while the app still exists.
    TestApp t_;
    ui::Entity<NorvexView> view_;
    // Not owned: start() points it at the window that t_ opened, and it is null until then. The
    // helpers that use window() need start() first.
    ui::Window* window_ = nullptr;
};

TEST_F(SignInFlow, ANewAccountSignsInCopiesItsNewKeyStoresTheCheckAndOpensTheWorkspace) {
    start();
    ASSERT_TRUE(shown("login-shell"));
    EXPECT_FALSE(enabled("submit-login-btn"));
    // The spaces around the address must not stop the sign-in further down.
    type_into("login-email", "  " + server_.account().email + " ");
    EXPECT_FALSE(enabled("submit-login-btn")) << "no password yet";
    type_into("login-password", server_.account().password);
    EXPECT_EQ(text_of("login-password").find(server_.account().password), std::string::npos) << "masked";
    ASSERT_TRUE(enabled("submit-login-btn"));

    click("submit-login-btn");
    ASSERT_EQ(view().session_phase, SessionPhase::NeedsPersonalKey);
    EXPECT_EQ(view().login_password_input.read().text(), "") << "the password is wiped when it is sent";
    // Read back from the store under the server's address, which shows the token was saved before
    // the key step and not after the unlock.
    EXPECT_EQ(keychain::load_bearer_token(*store_, server_.base_url())->view(), server_.account().token);
    ASSERT_TRUE(shown("generated-key-box"));
    EXPECT_FALSE(shown("personal-key-input"));
    EXPECT_FALSE(shown("lost-key-box"));
    const std::string grouped = text_of("generated-key-box");
    // 64 digits in groups of four make 16 groups with 15 spaces between them: 64 + 15 = 79, and
    // the first space is at index 4.
    EXPECT_EQ(grouped.size(), 79u);
    EXPECT_EQ(grouped[4], ' ');

    click("copy-generated-key");
    const std::optional<std::string>& copied = t_.clipboard().text();
    ASSERT_TRUE(copied);
    // The clipboard gets the bare 64 digits, without the spaces shown on screen.
    ASSERT_EQ(copied->size(), 64u);
    EXPECT_EQ(copied->find_first_not_of("0123456789abcdef"), std::string::npos);
    // Grouping the copied digits again must give the text on screen, so the user copies the very
    // key that was shown.
    EXPECT_EQ(sign_in::grouped_key(*copied), grouped);
    EXPECT_EQ(text_of("key-status"), "Key copied.");

    EXPECT_FALSE(enabled("submit-key-btn")) << "until the key is saved";
    click("saved-key-confirm");
    ASSERT_TRUE(enabled("submit-key-btn"));
    click("submit-key-btn");

    EXPECT_EQ(view().session_phase, SessionPhase::Unlocked);
    EXPECT_TRUE(shown("workspace-shell"));
    // Taken from the server's account, which began without a check, so a value here means the
    // upload arrived.
    const std::optional<std::string> stored_check = server_.account().personal_key_check;
    ASSERT_TRUE(stored_check);
    // The key is rebuilt from the clipboard text and not from the view: the copy the user keeps
    // must be the one that satisfies the stored check.
    const crypto::PersonalKey key = *crypto::import_personal_key(*copied);
    EXPECT_TRUE(crypto::key_check_matches(key, server_.account().id, *stored_check));
    ASSERT_TRUE(remembered_key()) << "the toggle is on by default";
    EXPECT_TRUE(*remembered_key() == key);
    // The readable key has no use after the unlock, so the view must not go on holding it.
    EXPECT_TRUE(view().generated_key_hex.empty());
    EXPECT_TRUE(view().dashboard) << view().account_error;
}

TEST_F(SignInFlow, AWrongPasswordShowsTheServersMessageUntilTheNextEdit) {
    start();
    type_into("login-email", server_.account().email);
    type_into("login-password", "not it");
    click("submit-login-btn");
    EXPECT_EQ(view().session_phase, SessionPhase::SignedOut);
    ASSERT_TRUE(shown("login-error"));
    // The wording comes from the server, so the test asks only that there is some.
    EXPECT_FALSE(text_of("login-error").empty());
    // A refused login must leave nothing that the next start would take for a session.
    EXPECT_FALSE(keychain::load_bearer_token(*store_, server_.base_url()));
    type_into("login-password", "x");
    EXPECT_FALSE(shown("login-error"));
}

class SignInFlowWithKey : public SignInFlow {
protected:
    // The account is complete before the base starts its server with it, so the check is there
    // from the first request.
    SignInFlowWithKey() : SignInFlow(account_with_key()) {}
};

TEST_F(SignInFlowWithKey, AStoredTokenAndARememberedKeyOpenTheWorkspaceWithoutTheKeyScreen) {
    store_token(server_.account().token);
    // With both the token and the key in the store, the start has what it needs to pass the login
    // and the key screen by itself.
    ASSERT_TRUE(
        keychain::save_personal_key(*store_, server_.base_url(), server_.account().id, testing::fake_personal_key()));
    start();
    EXPECT_EQ(view().session_phase, SessionPhase::Unlocked);
    EXPECT_TRUE(shown("workspace-shell"));
    EXPECT_TRUE(view().dashboard) << view().account_error;
}

// A group deleted on another computer must not stay collapsed for ever.
class SignInFlowWithGroup : public SignInFlow {
protected:
    // account_with_group() runs to produce the base's argument, before the base exists; it is
    // static because no member may be used at that point.
    SignInFlowWithGroup() : SignInFlow(account_with_group()) {}
    static FakeAccount account_with_group() {
        FakeAccount account = account_with_key();
        // The account has the one group g1, its name sealed for this account. The test below
        // collapses other ids as well, which the load then has to drop.
        account.portfolio.groups = {
            {"g1", testing::seal(account, "portfolio/groups/g1/name", "Core"), 1, std::nullopt}};
        return account;
    }
};

TEST_F(SignInFlowWithGroup, TheAccountLoadForgetsCollapsedGroupsTheAccountNoLongerHas) {
    Preferences before;
    before.server_url = server_.base_url();
    // Nothing is collapsed yet, so one toggle for each id collapses it. The empty id stands for
    // the holdings outside a group.
    for (std::string_view id : {"g1", "deleted-group", ""}) before.toggle_portfolio_group(server_.account().id, id);
    // Kept under a different account id: the clean-up may judge only the account it has just
    // loaded.
    before.toggle_portfolio_group(server_.account().id + 1, "other-accounts-group");
    // Saved to disk before start(), so that the view picks these up with its own preferences.
    before.save();
    store_token(server_.account().token);
    ASSERT_TRUE(
        keychain::save_personal_key(*store_, server_.base_url(), server_.account().id, testing::fake_personal_key()));
    start();
    ASSERT_TRUE(view().dashboard) << view().account_error;

    const std::set<std::string>* kept = view().preferences.collapsed_groups(server_.account().id);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(*kept, std::set<std::string>{"g1"}) << "no holding is ungrouped, so the empty id goes too";
    EXPECT_NE(view().preferences.collapsed_groups(server_.account().id + 1), nullptr);
    // Loading the file again shows that the clean-up was written back, not just made in memory.
    EXPECT_EQ(Preferences::load().collapsed_portfolio_groups, view().preferences.collapsed_portfolio_groups) << "saved";
}

// ---- the account load -----------------------------------------------------------

doomsday::DoomsdayScenario scenario(std::string spending) {
    doomsday::DoomsdayScenario made;
    made.spending = std::move(spending);
    made.active = "0";
    made.passive = "400";
    made.investment_passive = "300";
    return made;
}

// An unlocked account with an asset in HUF, one holding, a saved scenario
// and a provider key; tests answer the scenario and the portfolio anew.
class AccountLoad : public SignInFlow {
protected:
    AccountLoad() : SignInFlow(loaded_account()) {}
    static FakeAccount loaded_account() {
        FakeAccount account = account_with_key();
        // The one asset is in HUF while the instrument below is in EUR; the first load is expected
        // to suggest HUF as the display currency.
        inventory::Item cash;
        cash.id = "a1";
        cash.type = "bank account";
        cash.name = "Checking";
        cash.amount = "6000";
        cash.revision = 1;
        cash.currency = format::Currency::HUF;
        account.assets = {testing::sealed_item(account, inventory::ItemKind::Asset, cash)};
        portfolio::WireInstrument instrument;
        instrument.id = "i1";
        instrument.listing = portfolio::Listing{"VWCE", "XETR", format::Currency::EUR};
        instrument.asset_type = "ETF";
        instrument.preferred_price = "last_trade";
        // Agrees with the single holding below, which names this instrument by its id.
        instrument.holdings_count = 1;
        account.portfolio.instruments = {instrument};
        portfolio::WirePortfolioHolding holding;
        holding.id = "h1";
        holding.broker_id = "b1";
        holding.instrument_id = "i1";
        account.portfolio.holdings = {holding};
        // Encoded with this account's own key and id, so the client can open it after the unlock.
        account.doomsday_scenario.scenario_encrypted =
            *doomsday::encode_doomsday_scenario(account.key, account.id, scenario("1234.5"));
        // The reload tests count from this revision: 4 is newer than it and 2 is older.
        account.doomsday_scenario.revision = 3;
        price_feeds::PriceProviderSettings providers;
        providers.set(price_feeds::ProviderId::Finnhub, SecretString(std::string_view("finnhub-key")), true);
        account.price_providers = {*price_feeds::encode_provider_rows(account.key, account.id, providers), 9};
        return account;
    }
    // Takes the short way in, with a stored token and a remembered key, and requires a loaded
    // dashboard, since the tests read through it without checking again.
    void unlock() {
        store_token(server_.account().token);
        ASSERT_TRUE(keychain::save_personal_key(*store_, server_.base_url(), server_.account().id,
                                                testing::fake_personal_key()));
        start();
        ASSERT_TRUE(view().dashboard) << view().account_error;
    }
    // Replaces the server's scenario answer for the loads that follow. Without a scenario the
    // encrypted field stays unset and just the revision is sent, as for an account that never
    // saved one.
    void serve_scenario(const std::optional<doomsday::DoomsdayScenario>& saved, std::uint64_t revision) {
        doomsday::WireDoomsdayScenario wire;
        const FakeAccount held = server_.account();
        if (saved) wire.scenario_encrypted = *doomsday::encode_doomsday_scenario(held.key, held.id, *saved);
        wire.revision = revision;
        serve("/api/v1/account/doomsday-scenario", doomsday::wire_doomsday_scenario_record().write_json(wire));
    }
    // Sets a fixed 200 answer for one GET path; the other paths keep answering from the fake
    // account.
    void serve(std::string path, std::string body) {
        CannedResponse response;
        response.status = 200;
        response.body = std::move(body);
        server_.http().route("GET", std::move(path), std::move(response));
    }
    void reload() {
        // Passes false for the flag; the test that passes true expects the notice "Data
        // refreshed." afterwards.
        act([](NorvexView& v, NorvexView::Cx& cx) { v.load_account_data(false, cx); });
    }
    // Counts the requests the server has logged for one year since it started, so tests compare
    // counts before and after a step.
    std::size_t income_requests(std::int32_t year) {
        const std::string prefix = "/api/v1/income?year=" + std::to_string(year);
        std::size_t n = 0;
        for (const auto& r : server_.http().requests()) {
            const std::string_view target = r.target;
            // The year must end the target or be followed by '&'. For 2024, "year=2024" and
            // "year=2024&..." count, while "year=20245" shares the prefix but does not.
            n += target.starts_with(prefix) && (target.size() == prefix.size() || target[prefix.size()] == '&');
        }
        return n;
    }
};

TEST_F(AccountLoad, TheFirstLoadTakesTheSavedScenarioComputesTheFiguresAndWritesTheInputs) {
    unlock();
    EXPECT_EQ(view().display_currency, format::Currency::HUF) << "suggested while the preferences hold none";
    // Saved scenario and draft start out equal, and the draft is not marked as edited, so a later
    // load may still replace it.
    EXPECT_EQ(view().saved_doomsday, scenario("1234.5"));
    EXPECT_EQ(view().doomsday_draft, scenario("1234.5"));
    EXPECT_EQ(view().doomsday_revision, 3u);
    EXPECT_FALSE(view().doomsday_edited);
    EXPECT_EQ(view().doomsday_currency_error, "");
    const dashboard::DashboardSnapshot& snapshot = *view().dashboard;
    ASSERT_TRUE(view().dashboard_view);
    // The shown figures must equal a fresh computation from the same snapshot, language, currency
    // and scenario, which catches a view computed before one of them was set.
    EXPECT_EQ(*view().dashboard_view, snapshot.compute_view(Locale::En, format::Currency::HUF, {}, scenario("1234.5")));
    ASSERT_TRUE(snapshot.portfolio);
    EXPECT_EQ(snapshot.portfolio->portfolio.holdings.at(0).id, "h1");
    EXPECT_EQ(snapshot.assets.at(0).name, "Checking");

    EXPECT_EQ(view().market_data.providers_revision, 9u);
    const price_feeds::ProviderSetting* finnhub =
        view().market_data.saved_providers.find(price_feeds::ProviderId::Finnhub);
    ASSERT_NE(finnhub, nullptr);
    // The provider rows are encoded with the account's key, so reading the plain text back shows
    // that the load decoded them.
    EXPECT_EQ(finnhub->api_key.view(), "finnhub-key");

    EXPECT_EQ(view().doomsday_spending_input.read().text(), "1234.5");
    EXPECT_EQ(view().runway_spending_input.read().text(), view().dashboard_view->runway.spending_text);
    EXPECT_EQ(view().runway_spending_input.read().placeholder(), "0.00");
    EXPECT_EQ(view().runway_active_input.read().placeholder(), "—") << "the account has no active income";
    act([](NorvexView& v, NorvexView::Cx& cx) { v.set_locale(Locale::Hu, cx); });
    EXPECT_EQ(view().doomsday_spending_input.read().text(), "1234,5") << "rewritten for the language";
    // Only the writing changes with the language: the field shows a decimal comma, while the
    // figures still come from "1234.5".
    EXPECT_EQ(*view().dashboard_view, snapshot.compute_view(Locale::Hu, format::Currency::HUF, {}, scenario("1234.5")));

    // A runway override recomputes the figures at once.
    set_input_text(view().runway_spending_input, "100,5", t_.app());
    // The field is read by the Hungarian rules and stored with a point: "100,5" becomes "100.5".
    EXPECT_EQ(view().runway_scenario.spending, "100.5");
    EXPECT_EQ(view().dashboard_view->runway.spending_text, "100.5");
}

TEST_F(AccountLoad, WithoutASavedScenarioTheDraftIsTheDefaultOneAndAStoredCurrencyIsKept) {
    // Set before unlock(), so that the very first load finds no saved scenario.
    serve_scenario(std::nullopt, 0);
    unlock();
    EXPECT_FALSE(view().saved_doomsday);
    EXPECT_EQ(view().doomsday_draft, view().dashboard->default_doomsday_scenario(format::Currency::HUF));
    EXPECT_EQ(view().doomsday_draft.currency, format::Currency::HUF);

    // Once the preferences hold a currency, a reload must not go back to the suggested HUF. Both
    // fields are set, as a user's choice would leave them.
    view().preferences.display_currency = format::Currency::EUR;
    view().display_currency = format::Currency::EUR;
    reload();
    EXPECT_EQ(view().display_currency, format::Currency::EUR);
}

TEST_F(AccountLoad, AReloadReplacesTheDraftOnlyWhenNewerUnsavedAndUnedited) {
    unlock();
    struct Case {
        const char* name;
        std::uint64_t served_revision;
        bool saving;
        bool edited;
        std::uint64_t revision_after;
        std::string draft_spending_after;
    };
    // The view is at revision 3 each time. Revision 2 is ignored. Revision 4 is taken in full when
    // nothing stands in the way, ignored entirely while a save is running, and with unsaved edits
    // taken as the saved scenario while the draft stays at "999".
    const Case cases[] = {
        {"newer and untouched", 4, false, false, 4, "50"},
        {"an older revision", 2, false, false, 3, "1234.5"},
        {"a save in flight", 4, true, false, 3, "1234.5"},
        {"unsaved edits", 4, false, true, 4, "999"},
    };
    for (const Case& c : cases) {
        // One view serves all the cases, so each field the load may change is put back; the first
        // case, for one, leaves revision 4 behind.
        view().doomsday_revision = 3;
        view().saved_doomsday = scenario("1234.5");
        view().doomsday_draft = scenario(c.edited ? "999" : "1234.5");
        view().doomsday_edited = c.edited;
        view().doomsday_saving = c.saving;
        serve_scenario(scenario("50"), c.served_revision);
        reload();
        EXPECT_EQ(view().doomsday_revision, c.revision_after) << c.name;
        EXPECT_EQ(view().doomsday_draft.spending, c.draft_spending_after) << c.name;
        // The saved scenario goes with the revision and not with the draft: in the edited case it
        // becomes "50" although the draft is still "999".
        EXPECT_EQ(view().saved_doomsday->spending, c.revision_after == 4 ? "50" : "1234.5") << c.name;
        EXPECT_EQ(view().doomsday_edited, c.edited) << c.name;
        // The figures follow the draft, so unsaved edits still count in them after a reload.
        EXPECT_TRUE(view().dashboard_view->doomsday_inputs.spending == format::cents(c.draft_spending_after)) << c.name;
    }
}

TEST_F(AccountLoad, AScenarioThatDoesNotOpenShowsOnTheCardAndLeavesTheDraft) {
    unlock();
    serve("/api/v1/account/doomsday-scenario", R"({"scenario_encrypted":"v1.broken","revision":8})");
    reload();
    EXPECT_EQ(view().doomsday_currency_error, doomsday::INVALID_SCENARIO_MESSAGE);
    // The served revision 8 is newer than 3, but it is not taken on along with text that cannot be
    // opened; otherwise a later good answer with a lower number would look old.
    EXPECT_EQ(view().doomsday_revision, 3u);
    EXPECT_EQ(view().doomsday_draft, scenario("1234.5"));
    EXPECT_EQ(view().account_error, "") << "the rest of the load is applied";
}

TEST_F(AccountLoad, OfTwoLoadsInQuickSuccessionOnlyTheNewestIsApplied) {
    unlock();
    const std::uint64_t notices = view().notice_generation;
    // Both loads start within one step, so the second begins before an answer to the first has
    // been handled.
    act([](NorvexView& v, NorvexView::Cx& cx) {
        v.load_account_data(true, cx);
        v.load_account_data(true, cx);
    });
    // One generation from the unlock and one for each of the two loads, 1 + 2 = 3.
    EXPECT_EQ(view().account_generation, 3u);
    EXPECT_EQ(view().account_error, "") << "the first, cancelled load is dropped";
    EXPECT_EQ(view().notice, "Data refreshed.");
    // Two loads asked for a notice, but just the one that was applied gives it.
    EXPECT_EQ(view().notice_generation, notices + 1);
}

TEST_F(AccountLoad, TheIncomePageLoadsAnotherYearOnItsOwnAndARefreshReloadsIt) {
    unlock();
    const std::int32_t year = view().dashboard->year;
    // Counted after the unlock, so whatever the dashboard load itself requested is not mistaken
    // for a request by the income page.
    const std::size_t own_year_requests = income_requests(year);
    act([&](NorvexView& v, NorvexView::Cx& cx) { v.load_income_year(year, cx); });
    EXPECT_EQ(income_requests(year), own_year_requests) << "the dashboard carries its own year";
    EXPECT_FALSE(view().income_year_loading);
    EXPECT_FALSE(view().income_year_data);

    // Only the last of two years chosen in a row is stored.
    act([&](NorvexView& v, NorvexView::Cx& cx) {
        v.load_income_year(year - 1, cx);
        v.load_income_year(year - 2, cx);
    });
    // The year before last is the second choice, so an answer for the first one must not end up
    // under it.
    EXPECT_EQ(view().income_year, year - 2);
    EXPECT_TRUE(view().income_year_data);
    EXPECT_EQ(view().income_data_year, year - 2);
    EXPECT_FALSE(view().income_year_loading);

    act([](NorvexView& v, NorvexView::Cx& cx) { v.refresh_data(cx); });
    // The single request is the one from choosing the year; this refresh added none.
    EXPECT_EQ(income_requests(year - 2), 1u) << "away from the income page only the account reloads";
    view().page = Page::Income;
    act([](NorvexView& v, NorvexView::Cx& cx) { v.refresh_data(cx); });
    EXPECT_EQ(income_requests(year - 2), 2u);
    EXPECT_EQ(view().income_error, "");
}

TEST_F(AccountLoad, TheShownHoldingCountsOnlyWhileTheLoadedPortfolioHasIt) {
    unlock();
    view().page = Page::Portfolio;
    view().selected_holding = "h1";
    // The page and the selected holding are right, so the result depends on the price history
    // alone. Holding h1 is of instrument i1, not i2.
    view().price_history.instrument_id = "i2";
    EXPECT_FALSE(view().has_selected_holding()) << "the price history of another instrument";
    view().price_history.instrument_id = "i1";
    EXPECT_TRUE(view().has_selected_holding());

    // The new answer has no holdings, so the selected id "h1" no longer leads to anything.
    serve("/api/v1/portfolio", R"({"groups":[],"instruments":[],"holdings":[]})");
    reload();
    EXPECT_FALSE(view().has_selected_holding());
    EXPECT_EQ(view().price_history.instrument_id, "") << "the render closes the history of a holding gone";
}

TEST_F(SignInFlowWithKey, AWrongKeyIsRefusedAndTheRightOneUnlocks) {
    store_token(server_.account().token);
    start();
    ASSERT_EQ(view().session_phase, SessionPhase::NeedsPersonalKey);
    ASSERT_TRUE(shown("personal-key-input"));
    EXPECT_FALSE(shown("generated-key-box"));
    EXPECT_NE(text_of("key-subtitle").find("(" + server_.account().email + ")"), std::string::npos);

    // The field is still empty, so this gets the message about the form of the key and not the one
    // about a wrong key.
    click("submit-key-btn");
    EXPECT_EQ(text_of("key-error"), "Enter all 64 hexadecimal characters of your personal key.");
    // 64 valid digits pass the check of the form, so the refusal that follows comes from comparing
    // the key with the account's check.
    type_into("personal-key-input", std::string(64, 'b'));
    EXPECT_FALSE(shown("key-error")) << "an edit clears the error";
    ut::press(window(), ui::Key::Enter);
    ASSERT_TRUE(t_.run_until_idle());
    EXPECT_EQ(text_of("key-error"), WRONG_KEY_MESSAGE);
    EXPECT_EQ(view().session_phase, SessionPhase::NeedsPersonalKey);
    EXPECT_TRUE(crypto::key_check_matches(testing::fake_personal_key(), server_.account().id,
                                          *server_.account().personal_key_check))
        << "the stored check is kept";
    // A refused key must not be stored, although the remember toggle is on by default.
    EXPECT_FALSE(remembered_key());

    // Replaces the field's content in one go; typing would go in beside whatever the refused
    // attempt left there.
    act([](NorvexView& v, NorvexView::Cx& cx) {
        set_input_text(v.personal_key_input, std::string(64, 'a'), cx.app());
    });
    click("submit-key-btn");
    EXPECT_EQ(view().session_phase, SessionPhase::Unlocked);
    EXPECT_EQ(view().personal_key_input.read().text(), "");
    EXPECT_TRUE(remembered_key());
}

TEST_F(SignInFlowWithKey, ARefusedTokenAtStartForgetsItAndShowsTheLoginScreen) {
    store_token("stale-token");
    start();
    EXPECT_EQ(view().session_phase, SessionPhase::SignedOut);
    EXPECT_TRUE(shown("login-shell"));
    // A session that ran out is not a failed login, so the screen opens without an error line.
    EXPECT_FALSE(shown("login-error"));
    EXPECT_FALSE(keychain::load_bearer_token(*store_, server_.base_url()));
}

TEST_F(SignInFlowWithKey, TheRememberToggleSavesEachFlipAndLogOutForgetsTheSession) {
    store_token(server_.account().token);
    start();
    ASSERT_TRUE(view().preferences.remember_key_in_keychain);
    EXPECT_NE(text_of("remember-keychain-toggle").find("Remember key in the system keyring on this computer"),
              std::string::npos);
    // The setting starts as true, so the first click turns it off and the second on again. Each
    // turn reloads the file, which shows that a flip is saved at once.
    for (bool expected : {false, true}) {
        click("remember-keychain-toggle");
        EXPECT_EQ(Preferences::load().remember_key_in_keychain, expected);
    }
    click("key-screen-logout");
    EXPECT_EQ(view().session_phase, SessionPhase::SignedOut);
    EXPECT_TRUE(shown("login-shell"));
    EXPECT_FALSE(keychain::load_bearer_token(*store_, server_.base_url()));
}

TEST_F(SignInFlow, TheLanguageMenuTogglesClosesOutsideAndTranslatesTheScreen) {
    start();
    click("auth-lang-trigger");
    ASSERT_TRUE(shown("lang-opt-hu"));
    // The window is 880 high, so this point lies near its lower left corner, away from the menu.
    ut::click_at(window(), {5, 870});
    ASSERT_TRUE(t_.run_until_idle());
    EXPECT_FALSE(shown("lang-opt-hu")) << "a press outside closes it";
    click("auth-lang-trigger");
    click("lang-opt-hu");
    EXPECT_FALSE(shown("lang-opt-hu"));
    EXPECT_EQ(Preferences::load().locale, Locale::Hu);
    EXPECT_NE(text_of("login-shell").find(i18n::tr(Locale::Hu, "welcome back")), std::string::npos);
    EXPECT_NE(text_of("auth-lang-trigger").find("Magyar"), std::string::npos);
    click("auth-lang-trigger");
    // In the open menu the current language is set in weight 500 and the others in 400.
    EXPECT_EQ(ut::find(window(), "lang-opt-hu").style().text.weight, 500);
    EXPECT_EQ(ut::find(window(), "lang-opt-en").style().text.weight, 400);
}

// ---- the modal frame ------------------------------------------------------------

TEST_F(SignInFlow, TheModalFrameClosesOnlyWhenNotSavingAndEscapeClosesAnOpenMenuFirst) {
    start();
    // The window's draw callback reads these locals by reference, so the test steers the modal by
    // changing them and having the window drawn again.
    int closed = 0;
    bool saving = false;
    std::string error;
    ui::Window& w = t_.open_window([&](ui::Window&, ui::App& app) -> ui::Element {
        // The element is made inside the update but returned outside it; the optional holds it in
        // between.
        std::optional<ui::Element> out;
        app.update(view_, [&](NorvexView& v, NorvexView::Cx& cx) {
            dialogs::ModalConfig config;
            config.id = "test-modal";
            config.title = "A title";
            config.error = error;
            config.saving = saving;
            config.footer = ui::Element(ui::div().id("test-footer").h(40));
            out = dialogs::modal_frame(
                std::move(config), ui::div().id("test-body").h(2000),
                [&](NorvexView&, NorvexView::Cx& c) {
                    // Closing is only counted here, so the modal stays on screen and can be closed
                    // again later in the test.
                    ++closed;
                    c.notify();
                },
                v, cx);
        });
        return std::move(*out);
    });
    ASSERT_TRUE(t_.run_until_idle());
    const ui::Bounds card = ut::find(w, "test-modal").rect();
    EXPECT_EQ(card.width, 576);
    EXPECT_EQ(card.y, 18) << "a tall body stops the card at the host's padding";
    // The padding of 18 applies above and below: 880 - 36 = 844, although the body alone asks for
    // 2000.
    EXPECT_EQ(card.height, 880 - 36);
    // The footer's lower edge may be at most 18 + 844 = 862, so the body gives way and the footer
    // stays in the card.
    EXPECT_TRUE(ut::find(w, "test-footer").rect().y + 40 <= card.y + card.height);
    EXPECT_FALSE(ut::find(w, "test-modal-error"));

    act([](NorvexView& v, NorvexView::Cx&) { v.open_popup = OpenPopup::of(OpenPopup::IncomeType); });
    // Key presses go to the focused element, so without this the modal would not get the Escape.
    w.focus(view().modal_focus);
    ut::press(w, ui::Key::Escape);
    ASSERT_TRUE(t_.run_until_idle());
    EXPECT_EQ(closed, 0);
    EXPECT_FALSE(view().open_popup) << "the first Escape closes the menu";
    ut::press(w, ui::Key::Enter);
    EXPECT_EQ(closed, 0) << "Enter never closes";
    ut::press(w, ui::Key::Escape);
    EXPECT_EQ(closed, 1);

    saving = true;
    error = "Wrong.";
    // The locals are not part of the view's state, so changing them triggers no draw by itself.
    w.invalidate();
    ASSERT_TRUE(t_.run_until_idle());
    EXPECT_EQ(ut::find(w, "test-modal-error").text(), "Wrong.");
    // While saving, the close button has no listener, so both ways out, the button and Escape, are
    // shut.
    EXPECT_EQ(ut::find(w, "test-modal-close").click_listeners(), 0u);
    ut::press(w, ui::Key::Escape);
    EXPECT_EQ(closed, 1) << "nothing closes while saving";
    saving = false;
    w.invalidate();
    ASSERT_TRUE(t_.run_until_idle());
    ASSERT_TRUE(ut::click(w, "test-modal-close"));
    EXPECT_EQ(closed, 2);
}

}  // namespace
}  // namespace norvex
