// The tax pages' other states, reached as a user reaches them against the
// stand-in server: the annual page while its data cannot come and while
// they come again, its year and residence menus open, a breakdown whose
// saved calculations no longer match the trade history; the tax settings
// page while it saves, once saved, and when the stored settings cannot be
// read.

#include <gtest/gtest.h>

#include <string>

#include "base/int128.h"
#include "pages/tax/tax_page.h"
#include "pages/tax_settings/tax_settings_page.h"
#include "portfolio/decode.h"
#include "portfolio/ledger.h"
#include "support/view_harness.h"
#include "tax/calculator.h"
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
            if (trade.id == "t1")
                trade.unit_price_encrypted = testing::seal(account, "portfolio/purchases/t1/unit_price", "90");
        }
    }
    return account;
}

// The tax account with one more sale of VWCE in December 2024 whose tax was
// saved at another rate than the earlier one of the same year: the year's
// two calculations disagree on the annual rate.
testing::FakeAccount account_with_conflicting_rates() {
    testing::FakeAccount account = testing::tax_account();
    portfolio::WirePortfolioHolding& vwce = account.portfolio.holdings.front();
    portfolio::WireTrade sale;
    sale.id = "t6";
    sale.type = portfolio::TradeType::Sell;
    sale.revision = 1;
    sale.traded_on = "2024-12-02";
    sale.units_encrypted = testing::seal(account, "portfolio/sales/t6/units", "2");
    sale.unit_price_encrypted = testing::seal(account, "portfolio/sales/t6/unit_price", "140");
    sale.commission_encrypted = testing::seal(account, "portfolio/sales/t6/commission", "0");
    vwce.transactions.push_back(sale);
    std::vector<portfolio::Trade> decoded;
    for (const portfolio::WireTrade& wire : vwce.transactions)
        decoded.push_back(*portfolio::decode_trade(account.key, account.id, wire));
    auto ledger = portfolio::holding_ledger(portfolio::TradeList(decoded), std::nullopt);
    for (const portfolio::SaleRecord& record : ledger->sales) {
        if (record.trade->id != "t6") continue;
        tax::TaxEvent event;
        event.kind = tax::TaxEventKind::Sale;
        event.date = record.trade->traded_on;
        event.currency = format::Currency::EUR;
        event.base = int128::to_string(record.realized_cents);
        event.cash = int128::to_string(record.net_cents);
        event.withheld = "0";
        event.matches = record.acquisitions;
        event.proceeds = int128::to_string(record.proceeds_cents);
        event.cost = int128::to_string(record.sold_basis_cents);
        event.fees = int128::to_string(record.fee_cents);
        tax::TaxInputs inputs = tax::tax_inputs(testing::tax_fixture_settings(), "", "b1", "IE", event.date,
                                                tax::TaxEventKind::Sale, event.currency, {}, "", {});
        inputs.fx = "4.975";
        inputs.policy.rate = "20";
        vwce.transactions.back().tax_snapshot_encrypted =
            testing::seal(account, "portfolio/sales/t6/tax", tax::calculate_tax(event, inputs)->write_json());
    }
    return account;
}

class TaxStates : public testing::TaxViewTest {
protected:
    explicit TaxStates(testing::FakeAccount account = account_with_outdated_calculations())
        : TaxViewTest({.account = std::move(account), .real_fonts = true}) {}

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
    screenshot_each_language("tax_annual_unavailable");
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
    const AnnualTaxFigures* figures = view().tax_page->figures(view());
    ASSERT_NE(figures, nullptr);
    ASSERT_FALSE(figures->groups.empty());
    const tax::AnnualTaxGroup& group = figures->groups.front();
    ASSERT_TRUE(group.records.front().stale);
    tap("tax-grp-" + group.key);
    reveal("tax-rec-review-" + group.records.front().key);
    screenshot_each_language("tax_annual_issues");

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
    screenshot_each_language("tax_settings_saved");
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
    screenshot_each_language("tax_settings_load_error");
}

class ConflictingAnnualRates : public TaxStates {
protected:
    ConflictingAnnualRates() : TaxStates(account_with_conflicting_rates()) {}
};

TEST_F(ConflictingAnnualRates, ShowTheGroupsIssue) {
    unlock();
    open_from_sidebar("nav-sub-tax");
    tap("tax-year-trigger");
    tap("tax-yr-opt-2024");
    tap("tax-prof-trigger");
    tap("tax-prof-opt-RO/RON");
    const AnnualTaxFigures* figures = view().tax_page->figures(view());
    ASSERT_NE(figures, nullptr);
    const tax::AnnualTaxGroup* conflicting = nullptr;
    for (const tax::AnnualTaxGroup& group : figures->groups) {
        if (!group.messages.empty()) conflicting = &group;
    }
    ASSERT_NE(conflicting, nullptr) << "the two rates disagree";
    tap("tax-grp-" + conflicting->key);
    reveal("tax-grp-" + conflicting->key);
    screenshot_each_language("tax_annual_conflicting_rates");
}

}  // namespace
}  // namespace norvex
