// The settings pages' other states, each page opened through its card on
// the settings page as a user opens it, against the stand-in server: the
// profile's forms saving, saved, refused and deleting; the integrations'
// load failure, a key being created and shown, a connection's revocation
// asked for and its permissions being changed; the market-data page's load
// failure, a quote's preview and the failures of a quote test and of a
// feed save.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "market/price_sync.h"
#include "pages/settings/integrations/integrations_page.h"
#include "pages/settings/market_data/market_data_page.h"
#include "pages/settings/profile/profile_page.h"
#include "support/view_harness.h"

namespace norvex {
namespace {

using testing::CannedResponse;
using testing::LoggedRequest;

constexpr std::string_view CONNECTIONS = "/api/v1/integrations/connections";

// What every test here starts from: the settings page's card `card`, opened
// from the user menu.
class SettingsDoorView : public testing::ViewHarness {
protected:
    explicit SettingsDoorView(testing::FakeAccount account)
        : ViewHarness({.account = std::move(account), .real_fonts = true}) {}

    void through_card(std::string_view card) {
        click("user-menu-trigger");
        click("menu-settings");
        click(card);
    }
    // Scrolls the workspace until `id` is in the window.
    void scroll_into_view(std::string_view id) {
        const std::string area = "workspace-main-scroll-" + std::to_string(static_cast<unsigned>(view().page));
        for (const float step : {120.0f, -120.0f}) {
            for (int i = 0; i < 60 && !ui::testing::center_of(window(), id); ++i) {
                ASSERT_TRUE(ui::testing::wheel(window(), area, 0, step)) << area;
                ASSERT_TRUE(t_.run_until_idle());
            }
        }
        ASSERT_TRUE(ui::testing::center_of(window(), id)) << id;
        // Low in the window, it is brought up to where what follows it shows too.
        const float y = ui::testing::find(window(), id).rect().y;
        if (y > 520) {
            ASSERT_TRUE(ui::testing::wheel(window(), area, 0, y - 320));
            ASSERT_TRUE(t_.run_until_idle());
        }
    }
    void press(std::string_view id) override {
        scroll_into_view(id);
        click(id);
    }
    void retype(std::string_view id, std::string_view text) {
        press(id);
        ui::testing::press_ctrl(window(), 'a');
        ui::testing::type(window(), text);
        ASSERT_TRUE(t_.run_until_idle());
    }
    bool press_until_held(std::string_view id, std::string_view method, std::string_view route) {
        scroll_into_view(id);
        return click_until_held(id, method, route);
    }
};

class ProfileStates : public SettingsDoorView {
protected:
    ProfileStates() : SettingsDoorView(testing::sample_account()) {}
    void SetUp() override {
        store_token(server_.account().token);
        remember_key(server_.account().key);
        start();
        through_card("settings-card-profile");
        ASSERT_EQ(view().page, Page::Profile);
    }
};

TEST_F(ProfileStates, SavingSavedRefusedAndDeleting) {
    const std::string route = "/api/v1/auth/user/profile-information";
    retype("prof-name-inp", "Eszter Varga-Kovács");
    ASSERT_TRUE(press_until_held("prof-save-name-btn", "PUT", route));
    EXPECT_FALSE(enabled("prof-save-pass-btn")) << "one action at a time";
    screenshot_now("profile_saving_en");
    release_held("PUT", route);
    ASSERT_EQ(view().profile_page->profile_texts.name_message, "Profile saved.")
        << view().profile_page->profile_texts.name_error;
    screenshot_each_language("profile_saved");

    // Two forms refused at once: the passwords typed differ, and the server
    // cannot change the e-mail now.
    retype("prof-cur-pass-inp", "sample-portfolio-2026");
    retype("prof-new-pass-inp", "a-new-passphrase-1");
    retype("prof-conf-pass-inp", "a-new-passphrase-2");
    press("prof-save-pass-btn");
    server_.fail_route("PUT", route, 503);
    retype("prof-email-inp", "eszter@example.org");
    retype("prof-email-pass-inp", "sample-portfolio-2026");
    press("prof-save-email-btn");
    ASSERT_FALSE(view().profile_page->profile_texts.password_error.empty());
    ASSERT_FALSE(view().profile_page->profile_texts.email_error.empty());
    scroll_into_view("prof-save-pass-btn");
    screenshot_each_language("profile_refused");

    retype("prof-del-name-inp", "Eszter Varga-Kovács");
    ASSERT_TRUE(press_until_held("prof-delete-account-btn", "DELETE", "/api/v1/account"));
    screenshot_now("profile_deleting_en");
    release_held("DELETE", "/api/v1/account");
    EXPECT_EQ(view().session_phase, SessionPhase::SignedOut);
}

class IntegrationsStates : public SettingsDoorView {
protected:
    IntegrationsStates() : SettingsDoorView(testing::sample_account()) {}
    void SetUp() override {
        store_token(server_.account().token);
        remember_key(server_.account().key);
        start();
    }
};

TEST_F(IntegrationsStates, LoadKeyConnectionAndPermissions) {
    server_.fail_route("GET", std::string(CONNECTIONS), 503);
    through_card("settings-card-integrations");
    ASSERT_TRUE(shown("int-retry-btn"));
    screenshot_each_language("integrations_load_failed");
    ASSERT_TRUE(press_until_held("int-retry-btn", "GET", CONNECTIONS));
    screenshot_now("integrations_loading_en");
    release_held("GET", CONNECTIONS);
    ASSERT_TRUE(shown("int-conn-conn-research"));

    // A key: while it is made, then shown once.
    retype("int-key-name-inp", "Spreadsheet helper");
    press("int-key-consent");
    ASSERT_TRUE(press_until_held("int-create-key-btn", "POST", CONNECTIONS));
    screenshot_now("integrations_key_creating_en");
    release_held("POST", CONNECTIONS);
    ASSERT_TRUE(shown("int-new-key"));
    scroll_into_view("int-new-key");
    screenshot_each_language("integrations_key_created");
    press("int-done-secret-btn");

    // A connection whose revocation is asked for.
    press("int-rev-start-conn-research");
    ASSERT_TRUE(shown("int-rev-confirm-conn-research"));
    scroll_into_view("int-rev-confirm-conn-research");
    screenshot("integrations_revoke_confirm_en");
    press("int-rev-cancel-conn-research");

    // Its permissions changed: saving, refused, saved.
    const std::string capabilities = std::string(CONNECTIONS) + "/*/capabilities";
    press("int-perm-btn-conn-research");
    press("int-cap-conn-research-portfolio:reference");
    press("int-perm-consent-conn-research");
    ASSERT_TRUE(press_until_held("int-perm-save-conn-research", "PATCH", capabilities));
    screenshot_now("integrations_permissions_saving_en");
    server_.fail_route("PATCH", capabilities, 503);
    release_held("PATCH", capabilities);
    ASSERT_TRUE(shown("int-perm-editor-conn-research"));
    // The page's outcome lines sit under its header.
    scroll_into_view("int-error");
    screenshot_each_language("integrations_permissions_refused");
    press("int-perm-save-conn-research");
    ASSERT_FALSE(shown("int-perm-editor-conn-research"));
    scroll_into_view("int-message");
    screenshot_each_language("integrations_permissions_saved");

    // The assistant's and the context's menus open, then a context exported.
    press("int-ast-trigger");
    screenshot("integrations_assistant_menu_en");
    press("int-ast-trigger");
    press("int-ctx-detail-trigger");
    screenshot("integrations_context_detail_menu_en");
    press("int-ctx-detail-trigger");
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("norvex-states-ctx-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    press("int-export-ctx-btn");
    auto& panels = t_.panels().requests();
    ASSERT_EQ(panels.size(), 1u);
    panels.front().answer(folder / "context.json");
    ASSERT_TRUE(t_.run_until_idle());
    ASSERT_TRUE(shown("int-ctx-message"));
    scroll_into_view("int-ctx-message");
    screenshot_each_language("integrations_context_exported");
    std::filesystem::remove_all(folder);
}

// Finnhub as the quote tests need it: "refused-key" is refused, every other
// key gets a quote of 101.5 taken a minute ago.
CannedResponse finnhub_states(const LoggedRequest& request) {
    if (request.target.find("token=refused-key") != std::string::npos)
        return testing::json_response(401, R"({"error":"Invalid API key"})");
    const auto minute_ago = std::chrono::duration_cast<std::chrono::seconds>(
                                (std::chrono::system_clock::now() - std::chrono::minutes(1)).time_since_epoch())
                                .count();
    return testing::json_response(200, R"({"c":101.5,"t":)" + std::to_string(minute_ago) + "}");
}

// account_with_data (VWCE held, a Finnhub key) with the euro's rates.
testing::FakeAccount quoted_account() {
    testing::FakeAccount account = testing::account_with_data();
    account.exchange_rates = exchange_rates::ExchangeRates{
        "ECB", "EUR", "2026-03-02", {{format::Currency::EUR, "1"}, {format::Currency::USD, "1.08"}}};
    return account;
}

class MarketDataStates : public SettingsDoorView {
protected:
    MarketDataStates() : SettingsDoorView(quoted_account()) {}
    void SetUp() override {
        // The account's first load fails: the page has nothing to show.
        server_.fail_route("GET", "/api/v1/assets", 503);
        store_token(server_.account().token);
        remember_key(server_.account().key);
        start();
        providers_.route("GET", "/api/v1/quote", testing::Responder(finnhub_states));
        price_feeds::ProviderEnvironment environment;
        environment.endpoints = price_feeds::ProviderEndpoints::all_at(providers_.base_url());
        environment.trust_anchors_pem = providers_.ca_pem();
        environment.timeout = std::chrono::minutes(1);
        view().environment->providers = environment;
    }
    MarketDataState& state() { return view().market_data_page->market_data; }

    testing::HttpsTestServer providers_;
};

TEST_F(MarketDataStates, LoadFailureQuotePreviewAndFailures) {
    through_card("settings-card-market-data");
    ASSERT_TRUE(shown("md-load-error"));
    screenshot_each_language("market_data_load_failed");
    ASSERT_TRUE(press_until_held("md-retry-load-btn", "GET", "/api/v1/assets"));
    ASSERT_TRUE(shown("md-loading"));
    screenshot_now("market_data_loading_en");
    release_held("GET", "/api/v1/assets");
    ASSERT_TRUE(shown("md-row-0-prov-trig"));

    // A listing given a feed in another currency, its quote tested.
    choose("md-row-0-prov", 5);  // Finnhub
    retype("md-row-0-sym-inp", "vwce.de");
    choose("md-row-0-curr", 2);  // USD
    press("md-row-0-test-btn");
    ASSERT_TRUE(shown("md-row-0-quote-preview"));
    scroll_into_view("md-row-0-quote-preview");
    screenshot("market_data_quote_preview_en");

    // The same test with a key the provider refuses.
    retype("md-prov-inp-finnhub", "refused-key");
    press("md-row-0-test-btn");
    ASSERT_TRUE(shown("md-row-0-test-error"));
    scroll_into_view("md-row-0-test-error");
    screenshot_each_language("market_data_quote_failed");

    // A feed save the server cannot take.
    retype("md-prov-inp-finnhub", "finnhub-key");
    press("md-row-0-test-btn");
    ASSERT_TRUE(shown("md-row-0-quote-preview"));
    server_.fail_route("PUT", "/api/v1/portfolio/price-feeds", 503);
    press("md-save-feeds-btn");
    ASSERT_TRUE(shown("md-feed-error"));
    scroll_into_view("md-feed-error");
    screenshot_each_language("market_data_feeds_failed");
}

}  // namespace
}  // namespace norvex
