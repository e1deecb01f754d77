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
#include "pages/portfolio/portfolio_page.h"
#include "pages/tax_settings/tax_settings_page.h"
#include "testing/ui_testing.h"

namespace norvex::testing {

namespace {

namespace ut = ui::testing;

// The path from `node` to the first element under it that `wanted`.
bool path_to(ui::Node& node, const std::function<bool(ui::Node&)>& wanted, std::vector<ui::Node*>& path) {
    // The node goes on the path before its subtree is searched, and the last line takes it off
    // when nothing below matched. So a hit leaves the chain from the start node to the match, and
    // a miss leaves `path` as it was. Parents are tested before their children, so of two nested
    // matches the outer one is found.
    path.push_back(&node);
    if (wanted(node)) return true;
    for (const std::unique_ptr<ui::Node>& child : node.children) {
        if (path_to(*child, wanted, path)) return true;
    }
    path.pop_back();
    return false;
}

void collect_ids(ui::Node& node, std::string& out) {
    if (node.id) out += *node.id + " = \"" + ut::ElementRef(&node).text().substr(0, 60) + "\"\n";
    for (const std::unique_ptr<ui::Node>& child : node.children) collect_ids(*child, out);
}

// Only the exact value "1" counts: unset, empty or "true" keeps the keychain the harness set up.
bool secret_service_enabled() {
    const char* enabled = std::getenv("NORVEX_TEST_SECRET_SERVICE");
    return enabled != nullptr && std::string_view(enabled) == "1";
}

}  // namespace

// The one rate table serves as the current rates and as the only dated day of both history years,
// so a conversion gives the same figure in either year: 100 EUR is 105 USD or 40000 HUF.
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
    // Last year is needed because the steps date the trades and the dividend there: 3 February, 10
    // June and 15 September, all after the single dated day, 2 January.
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
    // The process id keeps test processes that run at the same time out of each other's folder.
    // Ids are reused, so a folder left by a run that ended early is removed before the new one is
    // made.
    folder_ = std::filesystem::temp_directory_path() / ("norvex-journey-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
}

// Runs after a failed step too. With the system keyring the token and the key would outlive this
// process, so they are deleted under the same server address and account id they were stored with.
void JourneyTest::TearDown() {
    keychain::delete_bearer_token(keyring(), server_.base_url());
    keychain::delete_personal_key(keyring(), server_.base_url(), server_.account().id);
    std::filesystem::remove_all(folder_);
}

// Takes the year from the same local date as new_account(), so typed dates fall into the years
// that have rates. In 2025, year_text(-1) is "2024".
std::string JourneyTest::year_text(int offset) const {
    return std::to_string(static_cast<int>(jobs::local_today().year()) + offset);
}

// Layers are searched before the window's root, so an element in an open dialog or menu wins over
// one on the page behind it. Elements without an id are left out of the result, which is empty
// when nothing matches.
std::vector<std::string> JourneyTest::ids_on_path(const std::function<bool(ui::Node&)>& wanted) {
    std::vector<ui::Node*> path;
    std::vector<ui::Node*> roots = window().layers();
    if (window().root()) roots.push_back(window().root());
    for (ui::Node* root : roots) {
        // Relies on path_to leaving `path` empty after a miss; once one root has a match, the rest
        // are skipped.
        if (path.empty()) path_to(*root, wanted, path);
    }
    std::vector<std::string> ids;
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        if ((*it)->id) ids.push_back(*(*it)->id);
    }
    return ids;
}

// A failed ASSERT returns from this function only, not from its caller. The steps and helpers that
// use ASSERT are void because the macro needs a plain return.
void JourneyTest::reach(std::string_view id) {
    // The first id is the element itself and the rest are its ancestors from the inside out, which
    // is why the loop below starts at 1 and tries the nearest scroll area first.
    const std::vector<std::string> ids = ids_on_path([id](ui::Node& node) { return node.id == id; });
    ASSERT_FALSE(ids.empty()) << id << " is not in the window\n" << shown_ids();
    // A scroll area around it (a dialog's, a menu's, the page's) brings it
    // into view under the wheel.
    for (std::size_t k = 1; k < ids.size() && !ut::center_of(window(), id); ++k) {
        // An ancestor that has no visible centre itself can't take the wheel, so the next one out
        // is tried.
        if (!ut::center_of(window(), ids[k])) continue;
        // One direction is tried for up to 60 turns of 60, or 3600 in all, then the other from
        // wherever the first ended. The bound ends the loop when the element doesn't come into
        // view.
        for (const float step : {60.0f, -60.0f}) {
            for (int i = 0; i < 60 && !ut::center_of(window(), id); ++i) {
                // A false result ends this direction early; the other one, or the next ancestor,
                // still gets its turn.
                if (!ut::wheel(window(), ids[k], 0, step)) break;
                // The window must settle after each turn, or the next check would look at the
                // positions from before the scroll.
                ASSERT_TRUE(t_.run_until_idle());
            }
        }
    }
    ASSERT_TRUE(ut::center_of(window(), id)) << id;
}

void JourneyTest::press(std::string_view id) {
    // When this fails the click below still happens; the journey stops at the check STEP makes
    // once the whole step has returned.
    reach(id);
    click(id);
}

void JourneyTest::pick(std::string_view trigger, std::string_view label) {
    press(trigger);
    std::vector<std::string> ids;
    for (const bool prefix : {false, true}) {
        if (!ids.empty()) break;
        // The first pass wants the exact text and only the second accepts a prefix. "Core"
        // therefore picks a row reading "Core" even if "Core funds" stands above it, while a row
        // with more text after the label is still found.
        ids = ids_on_path([&](ui::Node& node) {
            ut::ElementRef element(&node);
            // The row is pressed by its id, so it needs one. The click listener rules out a plain
            // text element inside the row that reads the same.
            if (!node.id || element.click_listeners() == 0) return false;
            const std::string text = element.text();
            return prefix ? text.starts_with(label) : text == label;
        });
    }
    ASSERT_FALSE(ids.empty()) << "no row \"" << label << "\" under " << trigger << "\n" << shown_ids();
    // The match has an id, so it is the first in the list; the ids after it belong to its
    // ancestors.
    press(ids.front());
}

void JourneyTest::fill(std::string_view id, std::string_view text) {
    press(id);
    // Without the selection the text would be added to what the input already holds, such as a
    // prefilled amount.
    ut::press_ctrl(window(), 'a');
    ut::type(window(), text);
    ASSERT_TRUE(t_.run_until_idle());
}

void JourneyTest::go_to(std::string_view nav_id) {
    // The button is a toggle: pressing it while the sub-entries are shown would hide them, so it
    // is pressed only when the wanted one is missing.
    if (nav_id.starts_with("nav-sub-") && !shown(nav_id)) press("nav-investments-toggle");
    press(nav_id);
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
    // A copy taken before the sign-in. The key check is stored on the server later, so it is read
    // from server_.account() again further down.
    const FakeAccount account = server_.account();
    fill("login-email", account.email);
    fill("login-password", account.password);
    press("submit-login-btn");
    ASSERT_EQ(view().session_phase, SessionPhase::NeedsPersonalKey) << view().auth_error;
    ASSERT_TRUE(shown("generated-key-box")) << "a new account gets a new key";

    press("copy-generated-key");
    ASSERT_TRUE(t_.clipboard().text());
    // Kept for the later steps that unlock with the key. Its 64 hex digits stand for 32 bytes.
    key_hex_ = *t_.clipboard().text();
    ASSERT_EQ(key_hex_.size(), 64u);
    EXPECT_FALSE(enabled("submit-key-btn")) << "not before the saved copy is confirmed";
    press("saved-key-confirm");
    press("submit-key-btn");
    ASSERT_EQ(view().session_phase, SessionPhase::Unlocked) << view().auth_error;
    ASSERT_TRUE(shown("workspace-shell"));
    ASSERT_TRUE(view().dashboard) << view().account_error;

    const std::optional<std::string> check = server_.account().personal_key_check;
    ASSERT_TRUE(check) << "the key check is stored with the account";
    const crypto::PersonalKey key = *crypto::import_personal_key(key_hex_);
    // Ties three things together: the check the server holds must fit the key that was copied from
    // the screen and this account's id.
    EXPECT_TRUE(crypto::key_check_matches(key, account.id, *check));
    const std::optional<crypto::PersonalKey> remembered =
        keychain::load_personal_key(keyring(), server_.base_url(), account.id);
    ASSERT_TRUE(remembered) << "remembered in the keyring by default";
    EXPECT_TRUE(*remembered == key);
}

void JourneyTest::add_broker() {
    // This step doesn't navigate: it starts on the page where add_tax_residence ended, so the two
    // must run in this order.
    ASSERT_EQ(view().page, Page::Brokers);
    press("brk-add-btn");
    ASSERT_TRUE(shown("brk-modal")) << shown_ids();
    fill("brk-modal-name", "Harbor Trading");
    fill("brk-modal-fee", "0.25");
    pick("brk-modal-country-trigger", "Germany");
    press("brk-wh-no");
    press("brk-modal-save");
    ASSERT_FALSE(shown("brk-modal")) << text_of("brk-modal-error");
    ASSERT_EQ(view().dashboard->portfolio->brokers.size(), 1u);
    // Read only after the count is known to be one. The rule and the holding are later compared
    // with this id.
    broker_id_ = view().dashboard->portfolio->brokers.front().id;
    EXPECT_NE(text_of("brk-row-" + broker_id_).find("Harbor Trading"), std::string::npos);
}

void JourneyTest::add_tax_residence() {
    // A broker needs the residence first: its page sends the user there.
    go_to("nav-sub-brokers");
    EXPECT_FALSE(enabled("brk-add-btn"));
    press("brk-open-tax-settings");
    ASSERT_EQ(view().page, Page::TaxSettings);
    const TaxSettingsForm& form = view().tax_settings_page->tax_settings;
    ASSERT_EQ(form.periods.size(), 1u) << "a new account starts with one empty period";
    // The inputs of a period carry its id in their own ids, so it has to be read from the form
    // before they can be addressed.
    const std::string period = std::to_string(form.periods.front().id);
    pick("tax-per-c-" + period + "-trig", "Germany");
    pick("tax-per-cur-" + period + "-trig", "€");
    // Five years back, for example 2020-01-01 in 2025, so the period covers last year's trades and
    // dividend as well as today.
    fill("tax-per-from-" + period, year_text(-5) + "-01-01");
    fill("tax-per-sr-" + period, "25");
    fill("tax-per-dr-" + period, "25");
    press("tax-save-settings-btn");
    ASSERT_EQ(text_of("taxset-notice"), "Tax settings saved.") << form.error;
    // Checks the portfolio's own settings, not the form's, so that the values are known to have
    // been saved. The picked "Germany" is held there as "DE".
    const tax::TaxSettings& saved = view().dashboard->portfolio->tax_settings;
    ASSERT_EQ(saved.periods.size(), 1u);
    EXPECT_EQ(saved.periods[0].country, "DE");
    press("tax-set-back-btn");
    ASSERT_EQ(view().page, Page::Brokers);
}

void JourneyTest::add_broker_rule() {
    go_to("nav-sub-tax");
    press("tax-open-settings-btn");
    ASSERT_EQ(view().page, Page::TaxSettings);
    // A reference, not a copy: the rule added by the next press shows up in it, and its new id
    // names the inputs to fill.
    const TaxSettingsForm& form = view().tax_settings_page->tax_settings;
    press("tax-add-rule-02");
    ASSERT_EQ(form.rules.size(), 1u);
    const std::string rule = std::to_string(form.rules.back().id);
    // The row is found by the broker's name, so add_broker must have run; the saved rule is
    // compared by broker id below.
    pick("tax-rl-brk-" + rule + "-trig", "Harbor Trading");
    fill("tax-rl-from-" + rule, year_text(-5) + "-01-01");
    // Differs from the 25 typed into the residence period, so the check on the saved rate can't
    // pass on a value taken from there.
    fill("tax-rl-rate-" + rule, "20");
    press("tax-save-settings-btn");
    ASSERT_EQ(text_of("taxset-notice"), "Tax settings saved.") << form.error;
    const tax::TaxSettings& saved = view().dashboard->portfolio->tax_settings;
    ASSERT_EQ(saved.rules.size(), 1u);
    EXPECT_EQ(saved.rules[0].broker_id, broker_id_);
    EXPECT_EQ(saved.rules[0].policy.rate, "20");
}

void JourneyTest::add_group() {
    go_to("nav-sub-overview");
    press("port-manage-groups-btn");
    press("grp-start-create-btn");
    fill("grp-create-input", "Core");
    press("grp-create-save");
    const auto& groups = view().dashboard->portfolio->portfolio.groups;
    ASSERT_EQ(groups.size(), 1u) << text_of("grp-error");
    // add_holding picks the group by its name and then compares the holding's group with this id.
    group_id_ = groups.front().id;
    EXPECT_EQ(groups.front().name, "Core");
    press("grp-done-btn");
    EXPECT_FALSE(view().portfolio_dialogs->groups_editor);
}

void JourneyTest::add_holding() {
    // Pressed without navigating: add_group leaves the overview open once its editor is closed.
    press("port-add-holding-btn");
    ASSERT_TRUE(view().portfolio_dialogs->holding_form) << shown_ids();
    fill("hold-ticker-input", "VWCE");
    fill("hold-exch-input", "XETR");
    fill("hold-name-input", "FTSE All-World");
    pick("hold-curr-dd", "€");
    pick("hold-group-dd", "Core");
    pick("hold-issuer-dd", "Ireland");
    press("hold-submit-save");
    ASSERT_FALSE(view().portfolio_dialogs->holding_form) << text_of("hold-error");
    EXPECT_EQ(view().notice, "Holding added. Record a buy to enter your units and cost.");
    ASSERT_TRUE(view().portfolio_page->selected_holding) << "the new holding opens";
    // The new holding stays open after the save, and the trade and dividend steps press buttons on
    // its detail without opening it again.
    holding_id_ = *view().portfolio_page->selected_holding;
    const auto& holdings = view().dashboard->portfolio->portfolio.holdings;
    ASSERT_EQ(holdings.size(), 1u);
    EXPECT_EQ(holdings[0].broker_id, broker_id_) << "the only broker is chosen";
    EXPECT_EQ(holdings[0].group_id, group_id_);
    EXPECT_TRUE(shown("holding-detail"));
}

void JourneyTest::record_purchase_and_partial_sale() {
    press("hold-add-tx-btn");
    ASSERT_TRUE(view().portfolio_dialogs->trade_form) << shown_ids();
    // Buys 10 units at 100, which is 1000 plus a commission of 1. The sale below takes 4 of them
    // at 130, or 520, and leaves 6 for the dividend and the valuation.
    fill("trade-date-input", year_text(-1) + "-02-03");
    fill("trade-units-input", "10");
    fill("trade-price-input", "100");
    fill("trade-comm-input", "1");
    press("trade-submit-save");
    ASSERT_FALSE(view().portfolio_dialogs->trade_form) << text_of("trade-error");
    EXPECT_EQ(view().notice, "Portfolio updated.");

    press("hold-add-tx-btn");
    // The form is switched to a sale here; the purchase above was entered without choosing a kind.
    press("trade-chip-sell");
    fill("trade-date-input", year_text(-1) + "-06-10");
    fill("trade-units-input", "4");
    fill("trade-price-input", "130");
    pick("tx-tax-wh-dd", "none");
    press("trade-submit-save");
    ASSERT_FALSE(view().portfolio_dialogs->trade_form) << text_of("trade-error");
    const auto& holdings = view().dashboard->portfolio->portfolio.holdings;
    ASSERT_EQ(holdings.size(), 1u);
    ASSERT_EQ(holdings[0].trades.size(), 2u);
}

void JourneyTest::record_dividend() {
    press("hold-record-dividend-btn");
    ASSERT_TRUE(view().portfolio_dialogs->dividend_form) << shown_ids();
    fill("div-date-input", year_text(-1) + "-09-15");
    fill("div-gross-input", "12");
    // The same as the gross amount, in keeping with "none" picked below: nothing was held back.
    // For the 6 units left, 12 comes to 2 a unit.
    fill("div-credited-input", "12");
    pick("tx-tax-wh-dd", "none");
    press("div-submit-save");
    ASSERT_FALSE(view().portfolio_dialogs->dividend_form) << text_of("div-error") << shown_ids();
    const auto& holdings = view().dashboard->portfolio->portfolio.holdings;
    ASSERT_EQ(holdings[0].dividends.size(), 1u);
    EXPECT_EQ(holdings[0].dividends[0].gross, "12");

    // Today's price, so that the holding is valued.
    pick("hold-update-price-btn", "manually");
    ASSERT_TRUE(view().portfolio_dialogs->price_form) << shown_ids();
    // With 6 units left, a price of 140 values the holding at 840.
    fill("price-row-inp-0", "140");
    press("price-modal-save");
    ASSERT_FALSE(view().portfolio_dialogs->price_form);
    EXPECT_EQ(view().dashboard->portfolio->portfolio.instruments.at(0).extras->current_price, "140");
}

void JourneyTest::add_income_entry_and_spending() {
    go_to("nav-income");
    press("inc-add-entry-btn");
    ASSERT_TRUE(view().income_page->income_form) << shown_ids();
    fill("inc-modal-source", "Consulting");
    fill("inc-modal-amount", "250");
    press("inc-modal-submit-btn");
    // The spending below uses the same form and input ids, so the first form must be closed before
    // the second is opened.
    ASSERT_FALSE(view().income_page->income_form) << text_of("inc-modal-error");
    EXPECT_EQ(text_of("inc-status"), "Changes saved.");

    press("inc-edit-spending-btn");
    ASSERT_TRUE(view().income_page->income_form);
    fill("inc-modal-amount", "1500");
    press("inc-modal-submit-btn");
    ASSERT_FALSE(view().income_page->income_form) << text_of("inc-modal-error");
    ASSERT_TRUE(view().dashboard->spending);
    // Read from the dashboard, where spending is a single value of its own, apart from the income
    // entries.
    EXPECT_EQ(view().dashboard->spending->amount, "1500");
}

void JourneyTest::add_asset_and_debt() {
    go_to("nav-inventory");
    press("inv-add-asset-btn");
    ASSERT_TRUE(view().inventory_page->inventory_form) << shown_ids();
    fill("inv-modal-name", "Checking");
    fill("inv-modal-amount", "6000");
    press("inv-modal-submit");
    // The debt is typed into the same input ids, so this form has to be gone first. After both
    // saves the asset of 6000 less the debt of 2000 leaves 4000.
    ASSERT_FALSE(view().inventory_page->inventory_form) << text_of("inv-modal-error");

    press("inv-add-debt-btn");
    fill("inv-modal-name", "Car loan");
    fill("inv-modal-amount", "2000");
    press("inv-modal-submit");
    ASSERT_FALSE(view().inventory_page->inventory_form) << text_of("inv-modal-error");
    ASSERT_EQ(view().dashboard->assets.size(), 1u);
    ASSERT_EQ(view().dashboard->debts.size(), 1u);
}

}  // namespace norvex::testing
