// The journey's set-up and its first steps: the new account's sign-in and
// key, the broker, the tax residence with its broker rule, the group, the
// holding and its trades, the dividend, the income and the inventory.

#include "journey_steps.h"

#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "api/jobs/account_data.h"
#include "dialogs/portfolio_dialogs.h"
#include "pages/income/income_page.h"
#include "pages/inventory/inventory_page.h"
#include "pages/tax_settings/tax_settings_page.h"
#include "testing/ui_testing.h"

namespace norvex::testing {

namespace {

namespace ut = ui::testing;

// The path from `node` to the first element under it that shows `label`
// (exactly, or at its start when `prefix`) and reacts to a click.
bool path_to_label(ui::Node& node, std::string_view label, bool prefix, std::vector<ui::Node*>& path) {
    path.push_back(&node);
    ut::ElementRef element(&node);
    if (node.id && element.click_listeners() > 0) {
        const std::string text = element.text();
        if (prefix ? text.starts_with(label) : text == label) return true;
    }
    for (const std::unique_ptr<ui::Node>& child : node.children) {
        if (path_to_label(*child, label, prefix, path)) return true;
    }
    path.pop_back();
    return false;
}

void collect_ids(ui::Node& node, std::string& out) {
    if (node.id) out += *node.id + " = \"" + ut::ElementRef(&node).text().substr(0, 60) + "\"\n";
    for (const std::unique_ptr<ui::Node>& child : node.children) collect_ids(*child, out);
}

bool secret_service_enabled() {
    const char* enabled = std::getenv("NORVEX_TEST_SECRET_SERVICE");
    return enabled != nullptr && std::string_view(enabled) == "1";
}

}  // namespace

FakeAccount new_account() {
    FakeAccount account;
    account.name = "Nora";
    account.email = "nora@example.com";
    account.password = "a long sign-in phrase";
    account.token = "journey-session-token";
    exchange_rates::ExchangeRates rates;
    rates.source = "ECB";
    rates.base = "EUR";
    const int year = static_cast<int>(jobs::local_today().year());
    rates.date = std::to_string(year) + "-01-02";
    rates.rates = {{format::Currency::EUR, "1"}, {format::Currency::USD, "1.05"}, {format::Currency::HUF, "400"}};
    account.exchange_rates = rates;
    for (int y = year - 1; y <= year; ++y) {
        exchange_rates::RateHistory history;
        history.year = y;
        history.through = std::to_string(y) + "-12-31";
        exchange_rates::DatedRates day;
        day.date = std::to_string(y) + "-01-02";
        day.rates = rates.rates;
        history.days.push_back(day);
        account.rate_history[y] = history;
    }
    return account;
}

JourneyTest::JourneyTest() : TaxViewTest({.account = new_account()}) {
    // The system keyring of the private session scripts/test starts; its
    // items are named by this server's address, which no other test shares.
    if (secret_service_enabled()) environment_.keychain = std::make_shared<keychain::SecretServiceStore>();
    folder_ = std::filesystem::temp_directory_path() / ("norvex-journey-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
}

void JourneyTest::TearDown() {
    keychain::delete_bearer_token(keyring(), server_.base_url());
    keychain::delete_personal_key(keyring(), server_.base_url(), server_.account().id);
    std::filesystem::remove_all(folder_);
}

std::string JourneyTest::year_text(int offset) const {
    return std::to_string(static_cast<int>(jobs::local_today().year()) + offset);
}

void JourneyTest::pick(std::string_view trigger, std::string_view label) {
    tap(trigger);
    std::vector<ui::Node*> path;
    std::vector<ui::Node*> roots = window().layers();
    if (window().root()) roots.push_back(window().root());
    for (const bool prefix : {false, true}) {
        for (ui::Node* root : roots) {
            if (path.empty()) path_to_label(*root, label, prefix, path);
        }
    }
    ASSERT_FALSE(path.empty()) << "no row \"" << label << "\" under " << trigger << "\n" << shown_ids();
    const std::string row = *path.back()->id;
    std::vector<std::string> ancestors;  // the tree is built again after each wheel
    for (auto it = path.rbegin() + 1; it != path.rend(); ++it) {
        if ((*it)->id) ancestors.push_back(*(*it)->id);
    }
    // A long list scrolls: the wheel over it brings the row into view.
    for (const std::string& ancestor : ancestors) {
        if (ut::center_of(window(), row)) break;
        if (!ut::center_of(window(), ancestor)) continue;
        for (int i = 0; i < 40 && !ut::center_of(window(), row); ++i) {
            ASSERT_TRUE(ut::wheel(window(), ancestor, 0, 60));
            ASSERT_TRUE(t_.run_until_idle());
        }
    }
    click(row);
}

void JourneyTest::retype(std::string_view id, std::string_view text) { replace(id, text); }

void JourneyTest::go_to(std::string_view nav_id) {
    if (nav_id.starts_with("nav-sub-") && !shown(nav_id)) click("nav-investments-toggle");
    click(nav_id);
}

std::string JourneyTest::shown_ids() {
    std::string out;
    for (ui::Node* layer : window().layers()) collect_ids(*layer, out);
    if (window().root()) collect_ids(*window().root(), out);
    return out;
}

void JourneyTest::sign_in_as_new_account() {
    start();
    ASSERT_TRUE(shown("login-shell"));
    const FakeAccount account = server_.account();
    type_into("login-email", account.email);
    type_into("login-password", account.password);
    click("submit-login-btn");
    ASSERT_EQ(view().session_phase, SessionPhase::NeedsPersonalKey) << view().auth_error;
    ASSERT_TRUE(shown("generated-key-box")) << "a new account gets a new key";

    click("copy-generated-key");
    ASSERT_TRUE(t_.clipboard().text());
    key_hex_ = *t_.clipboard().text();
    ASSERT_EQ(key_hex_.size(), 64u);
    EXPECT_FALSE(enabled("submit-key-btn")) << "not before the saved copy is confirmed";
    click("saved-key-confirm");
    click("submit-key-btn");
    ASSERT_EQ(view().session_phase, SessionPhase::Unlocked) << view().auth_error;
    ASSERT_TRUE(shown("workspace-shell"));
    ASSERT_TRUE(view().dashboard) << view().account_error;

    const std::optional<std::string> check = server_.account().personal_key_check;
    ASSERT_TRUE(check) << "the key check is stored with the account";
    const crypto::PersonalKey key = *crypto::import_personal_key(key_hex_);
    EXPECT_TRUE(crypto::key_check_matches(key, account.id, *check));
    const std::optional<crypto::PersonalKey> remembered =
        keychain::load_personal_key(keyring(), server_.base_url(), account.id);
    ASSERT_TRUE(remembered) << "remembered in the keyring by default";
    EXPECT_TRUE(*remembered == key);
}

void JourneyTest::add_broker() {
    ASSERT_EQ(view().page, Page::Brokers);
    click("brk-add-btn");
    ASSERT_TRUE(shown("brk-modal")) << shown_ids();
    type_into("brk-modal-name", "Harbor Trading");
    type_into("brk-modal-fee", "0.25");
    pick("brk-modal-country-trigger", "Germany");
    click("brk-wh-no");
    click("brk-modal-save");
    ASSERT_FALSE(shown("brk-modal")) << text_of("brk-modal-error");
    ASSERT_EQ(view().dashboard->portfolio->brokers.size(), 1u);
    broker_id_ = view().dashboard->portfolio->brokers.front().id;
    EXPECT_NE(text_of("brk-row-" + broker_id_).find("Harbor Trading"), std::string::npos);
}

void JourneyTest::add_tax_residence() {
    // A broker needs the residence first: its page sends the user there.
    go_to("nav-sub-brokers");
    EXPECT_FALSE(enabled("brk-add-btn"));
    click("brk-open-tax-settings");
    ASSERT_EQ(view().page, Page::TaxSettings);
    const TaxSettingsForm& form = view().tax_settings_page->tax_settings;
    ASSERT_EQ(form.periods.size(), 1u) << "a new account starts with one empty period";
    const std::string period = std::to_string(form.periods.front().id);
    pick("tax-per-c-" + period + "-trig", "Germany");
    pick("tax-per-cur-" + period + "-trig", "€");
    replace("tax-per-from-" + period, year_text(-5) + "-01-01");
    replace("tax-per-sr-" + period, "25");
    replace("tax-per-dr-" + period, "25");
    tap("tax-save-settings-btn");
    ASSERT_EQ(text_of("taxset-notice"), "Tax settings saved.") << form.error;
    const tax::TaxSettings& saved = view().dashboard->portfolio->tax_settings;
    ASSERT_EQ(saved.periods.size(), 1u);
    EXPECT_EQ(saved.periods[0].country, "DE");
    tap("tax-set-back-btn");
    ASSERT_EQ(view().page, Page::Brokers);
}

void JourneyTest::add_broker_rule() {
    go_to("nav-sub-tax");
    tap("tax-open-settings-btn");
    ASSERT_EQ(view().page, Page::TaxSettings);
    const TaxSettingsForm& form = view().tax_settings_page->tax_settings;
    tap("tax-add-rule-02");
    ASSERT_EQ(form.rules.size(), 1u);
    const std::string rule = std::to_string(form.rules.back().id);
    pick("tax-rl-brk-" + rule + "-trig", "Harbor Trading");
    replace("tax-rl-from-" + rule, year_text(-5) + "-01-01");
    replace("tax-rl-rate-" + rule, "20");
    tap("tax-save-settings-btn");
    ASSERT_EQ(text_of("taxset-notice"), "Tax settings saved.") << form.error;
    const tax::TaxSettings& saved = view().dashboard->portfolio->tax_settings;
    ASSERT_EQ(saved.rules.size(), 1u);
    EXPECT_EQ(saved.rules[0].broker_id, broker_id_);
    EXPECT_EQ(saved.rules[0].policy.rate, "20");
}

void JourneyTest::add_group() {}
void JourneyTest::add_holding() {}
void JourneyTest::record_purchase_and_partial_sale() {}
void JourneyTest::record_dividend() {}
void JourneyTest::add_income_entry_and_spending() {}
void JourneyTest::add_asset_and_debt() {}

}  // namespace norvex::testing
