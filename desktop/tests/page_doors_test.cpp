// Every door to a page made from the account's data prepares it. The tax
// settings, opened from the settings page, the annual tax page and the
// portfolio's tax review, show the stored periods and rules and save them;
// the market data, profile and integrations pages are prepared from each of
// their doors. On the sample account.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "page_kit/navigation.h"
#include "pages/portfolio/portfolio_dialog_links.h"
#include "pages/portfolio/portfolio_page.h"
#include "pages/settings/integrations/integrations_page.h"
#include "pages/settings/market_data/market_data_page.h"
#include "pages/settings/profile/profile_page.h"
#include "pages/tax_settings/tax_settings_page.h"
#include "support/view_harness.h"
#include "tax_fixture.h"

namespace norvex {
namespace {

using Cx = NorvexView::Cx;

// Fixture that starts each test with the sample account signed in and its dashboard loaded. The
// using-declarations make these members public because a lambda in a test body reaches the fixture
// through a PageDoors reference, and C++ does not let a derived class use protected members that
// way.
class PageDoors : public testing::TaxViewTest {
public:
    // For the doors' table.
    using TaxViewTest::act;
    using TaxViewTest::click;
    using TaxViewTest::t_;
    using TaxViewTest::tap;
    using TaxViewTest::view;

protected:
    PageDoors() : TaxViewTest(testing::sample_options()) {}
    void SetUp() override {
        // Token and key have to be in place before start(), since the view is expected to come up
        // unlocked without any sign-in step.
        store_token(server_.account().token);
        remember_key(server_.account().key);
        start();
        ASSERT_EQ(view().session_phase, SessionPhase::Unlocked) << view().auth_error;
        // The helpers and tests below dereference the dashboard and its portfolio unchecked. A
        // fatal failure in SetUp keeps the test body from running.
        ASSERT_TRUE(view().dashboard && view().dashboard->portfolio) << view().account_error;
    }

public:
    // Navigates directly, so a failure later in the test points at the door and not at the way to
    // it.
    void go_to(Page page) {
        act([page](NorvexView& v, Cx& cx) { page_kit::go_to_page(v, page, cx); });
    }
    void open_first_holding() {
        // Copies the id out before the action runs. front() needs the account to hold at least one
        // holding.
        const std::string id = view().dashboard->portfolio->portfolio.holdings.front().id;
        act([id](NorvexView& v, Cx& cx) { v.portfolio_page->open_holding(v, id, cx); });
    }
    // Looks the form up on each call, so the tests read its current state after every door.
    TaxSettingsForm& tax_form() { return view().tax_settings_page->tax_settings; }
};

// One way to a page: the page to start from and the step that leads on from there. The name labels
// failures through SCOPED_TRACE.
struct Door {
    const char* name;
    Page page;
    std::function<void(PageDoors&)> open;
};

TEST_F(PageDoors, TheTaxSettingsOpenOnTheStoredPeriodsAndRulesFromEveryDoorAndSave) {
    const Door doors[] = {
        {"settings card", Page::Settings, [](PageDoors& t) { t.click("settings-card-tax"); }},
        {"annual tax", Page::Tax, [](PageDoors& t) { t.tap("tax-open-settings-btn"); }},
        {"tax review", Page::Portfolio,
         [](PageDoors& t) {
             t.act([](NorvexView& v, Cx& cx) { v.portfolio_page->open_review_fix(v, "", Page::TaxSettings, cx); });
         }},
    };
    // Pins the stored counts to 2 and 4, so the size comparisons in the first round cannot pass on
    // two empty lists.
    ASSERT_EQ(view().dashboard->portfolio->tax_settings.periods.size(), 2u);
    ASSERT_EQ(view().dashboard->portfolio->tax_settings.rules.size(), 4u);
    for (const Door& door : doors) {
        SCOPED_TRACE(door.name);
        go_to(door.page);
        door.open(*this);
        ASSERT_EQ(view().page, Page::TaxSettings);
        // As stored now: each save before this one came back with the reload.
        const tax::TaxSettings& stored = view().dashboard->portfolio->tax_settings;
        ASSERT_FALSE(tax_form().load_error);
        EXPECT_EQ(tax_form().periods.size(), stored.periods.size());
        EXPECT_EQ(tax_form().rules.size(), stored.rules.size());
        // The form remembers where it was opened from, and the back button below relies on it:
        // opened from Page::Tax, it must return to Page::Tax.
        EXPECT_EQ(tax_form().return_page, door.page);
        // Turns the form back into settings, which catches a rule that is shown but lost on
        // reading.
        EXPECT_EQ(view().tax_settings_page->read_settings(view().preferences.locale).rules.size(), stored.rules.size());

        tap("tax-save-settings-btn");
        EXPECT_EQ(tax_form().error, "");
        EXPECT_EQ(text_of("taxset-notice"), "Tax settings saved.");
        // The notice is read before this tap, while the tax settings are still the open page.
        tap("tax-set-back-btn");
        EXPECT_EQ(view().page, door.page);
    }
}

// A page left stale (another account's edits, an old load) is built afresh
// by whichever door leads to it.
TEST_F(PageDoors, TheOtherPagesArePreparedFromEachOfTheirDoors) {
    // One target page with its doors. make_stale must leave prepared() false, or the check before
    // the door opens fails.
    struct PageCase {
        Page page;
        std::function<void(PageDoors&)> make_stale;
        std::function<bool(PageDoors&)> prepared;
        std::vector<Door> doors;
    };
    const std::string name = view().account->user.name;
    // The inner lambda keeps only the pointer, which is fine for the string literals passed here
    // because they live as long as the program.
    auto settings_card = [](const char* id) { return [id](PageDoors& t) { t.click(id); }; };
    const PageCase cases[] = {
        {Page::Profile,
         [](PageDoors& t) { set_input_text(t.view().profile_page->profile_name_input, "stale", t.t_.app()); },
         [name](PageDoors& t) { return t.view().profile_page->profile_name_input.read().text() == name; },
         {{"settings card", Page::Settings, settings_card("settings-card-profile")},
          {"user menu", Page::Dashboard,
           [](PageDoors& t) {
               t.click("user-menu-trigger");
               t.click("menu-profile");
           }}}},
        {Page::MarketData,
         [](PageDoors& t) { t.view().market_data_page->market_data.generation = 0; },
         [](PageDoors& t) { return t.view().market_data_page->market_data.generation > 0; },
         {{"settings card", Page::Settings, settings_card("settings-card-market-data")},
          {"holding's price feed", Page::Portfolio,
           [](PageDoors& t) {
               // The price feed button is tapped from an opened holding, so one is opened first.
               t.open_first_holding();
               t.tap("hold-facts-price-feed-btn");
           }},
          {"price dialog", Page::Portfolio,
           [](PageDoors& t) {
               t.act([](NorvexView& v, Cx& cx) { investments::open_price_dialog(v, std::nullopt, cx); });
               t.click("price-modal-cfg-feeds-btn");
           }}}},
        {Page::Integrations,
         [](PageDoors& t) {
             // Clearing both flags leaves a list that is neither loaded nor being loaded.
             IntegrationsForm& list = t.view().integrations_page->integrations;
             list.loaded = false;
             list.loading = false;
         },
         [](PageDoors& t) { return t.view().integrations_page->integrations.loaded; },
         {{"settings card", Page::Settings, settings_card("settings-card-integrations")}}},
    };
    for (const PageCase& c : cases) {
        for (const Door& door : c.doors) {
            SCOPED_TRACE(door.name);
            go_to(door.page);
            // Done after arriving on the starting page, so nothing on the way there can refresh
            // the target before the door is used.
            c.make_stale(*this);
            // Proves the page really is stale; otherwise the last check could pass without the
            // door preparing anything.
            ASSERT_FALSE(c.prepared(*this));
            door.open(*this);
            EXPECT_EQ(view().page, c.page);
            EXPECT_TRUE(c.prepared(*this));
        }
    }
}

}  // namespace
}  // namespace norvex
