// The tax pages' other states, reached as a user reaches them against the
// stand-in server: the annual page while its data cannot come and while
// they come again, its year and residence menus open, a breakdown whose
// saved calculations no longer match the trade history; the tax settings
// page while it saves, once saved, and when the stored settings cannot be
// read.

#include <gtest/gtest.h>

#include <string>

#include "pages/tax/tax_page.h"
#include "pages/tax_settings/tax_settings_page.h"
#include "support/view_harness.h"
#include "tax_fixture.h"
#include "testing/ui_testing.h"

namespace norvex {
namespace {

// The tax account after its first purchase was edited: the sales' saved
// calculations were made on the old price, so each asks to be recalculated.
testing::FakeAccount account_with_outdated_calculations() {
    testing::FakeAccount account = testing::tax_account();
    for (portfolio::WirePortfolioHolding& holding : account.portfolio.holdings) {
        for (portfolio::WireTrade& trade : holding.transactions) {
            if (trade.id == "t1") trade.unit_price_encrypted = testing::seal(account, "portfolio/purchases/t1/unit_price", "90");
        }
    }
    return account;
}

class TaxStates : public testing::TaxViewTest {
protected:
    explicit TaxStates(testing::FakeAccount account = account_with_outdated_calculations())
        : TaxViewTest({.account = std::move(account), .real_fonts = true}) {}

    void in_each_language(const std::string& name) {
        for (const auto& [locale, code] :
             {std::pair{Locale::En, "en"}, std::pair{Locale::Hu, "hu"}, std::pair{Locale::Ro, "ro"}}) {
            act([locale](NorvexView& v, NorvexView::Cx& cx) { v.set_locale(locale, cx); });
            screenshot(name + "_" + code);
        }
        act([](NorvexView& v, NorvexView::Cx& cx) { v.set_locale(Locale::En, cx); });
    }
    void open_from_sidebar(std::string_view entry) {
        if (!shown(entry)) click("nav-investments-toggle");
        click(entry);
    }
    void open_tax_settings_card() {
        click("user-menu-trigger");
        click("menu-settings");
        click("settings-card-tax");
    }
};

TEST_F(TaxStates, AnnualTaxAndTaxSettings) {
    // The account's data fail on the first load: the page offers a retry.
    server_.fail_route("GET", "/api/v1/portfolio", 503);
    unlock();
    open_from_sidebar("nav-sub-tax");
    ASSERT_TRUE(shown("tax-retry-btn"));
    in_each_language("tax_annual_unavailable");
    ASSERT_TRUE(click_until_held("tax-retry-btn", "GET", "/api/v1/portfolio"));
    screenshot_now("tax_annual_loading_en");
    release_held("GET", "/api/v1/portfolio");
    ASSERT_TRUE(shown("tax-year-trigger"));

    // Both menus open, over the year with a change of residence.
    tap("tax-year-trigger");
    ASSERT_TRUE(shown("tax-yr-opt-2024"));
    screenshot("tax_annual_year_menu_en");
    tap("tax-yr-opt-2024");
    tap("tax-prof-trigger");
    ASSERT_TRUE(shown("tax-prof-opt-HU/HUF"));
    screenshot("tax_annual_residence_menu_en");
    tap("tax-prof-opt-RO/RON");

    // The calculations made before the purchase was edited: each group
    // opened shows why its figures are not reliable.
    const AnnualTaxFigures* figures = view().tax_page->figures();
    ASSERT_NE(figures, nullptr);
    ASSERT_FALSE(figures->groups.empty());
    const tax::AnnualTaxGroup& group = figures->groups.front();
    ASSERT_TRUE(group.records.front().stale);
    tap("tax-grp-" + group.key);
    reveal("tax-rec-review-" + group.records.front().key);
    in_each_language("tax_annual_issues");

    // The tax settings, from their card on the settings page: saving, saved.
    open_tax_settings_card();
    ASSERT_EQ(view().page, Page::TaxSettings);
    reveal("tax-save-settings-btn");
    ASSERT_TRUE(click_until_held("tax-save-settings-btn", "PUT", "/api/v1/account/tax-residence"));
    EXPECT_FALSE(enabled("tax-save-settings-btn"));
    screenshot_now("tax_settings_saving_en");
    release_held("PUT", "/api/v1/account/tax-residence");
    ASSERT_EQ(view().tax_settings_page->tax_settings.notice, "Tax settings saved.")
        << view().tax_settings_page->tax_settings.error;
    in_each_language("tax_settings_saved");
}

// Stored settings this key cannot open: the page says so and offers nothing
// that could overwrite them.
class DamagedTaxSettings : public TaxStates {
protected:
    DamagedTaxSettings() : TaxStates(damaged()) {}
    static testing::FakeAccount damaged() {
        testing::FakeAccount account = testing::tax_account();
        account.tax_settings_encrypted = testing::seal(account, "settings/tax-other", "{}");
        return account;
    }
};

TEST_F(DamagedTaxSettings, ShowOnlyTheirLoadError) {
    unlock();
    open_tax_settings_card();
    ASSERT_EQ(view().page, Page::TaxSettings);
    ASSERT_TRUE(view().tax_settings_page->tax_settings.load_error);
    EXPECT_FALSE(shown("tax-save-settings-btn"));
    in_each_language("tax_settings_load_error");
}

}  // namespace
}  // namespace norvex
