// The large sample account (2,000 holdings of 50 trades, 5,000 income
// entries, 500 assets and debts; about 80 MB of answers) signed into as a
// user does, through the login and personal-key screens against the
// stand-in server: its data loads whole, and the dashboard and the annual
// tax page show what the core computes from it.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "pages/dashboard/dashboard_page.h"
#include "pages/tax/tax_page.h"
#include "support/view_harness.h"
#include "tax/calculator.h"

namespace norvex {
namespace {

// The large account is made and loaded under the sanitizers: minutes, not
// the harness's ten seconds.
constexpr auto LARGE_LOAD_TIME = std::chrono::minutes(4);

class LargeAccount : public testing::ViewHarness {
protected:
    LargeAccount() : ViewHarness({.account = testing::sample_account(testing::SampleSize::Large)}) {}

    void click_and_wait(std::string_view id) {
        ASSERT_TRUE(ui::testing::click(window(), id)) << id;
        ASSERT_TRUE(t_.run_until_idle(LARGE_LOAD_TIME)) << id;
    }
};

TEST_F(LargeAccount, SignsInLoadsWholeAndShowsTheCoresFigures) {
    start();
    type_into("login-email", server_.account().email);
    type_into("login-password", server_.account().password);
    click_and_wait("submit-login-btn");
    ASSERT_EQ(view().session_phase, SessionPhase::NeedsPersonalKey) << view().auth_error;
    type_into("personal-key-input", std::string(testing::SAMPLE_PERSONAL_KEY));
    click_and_wait("submit-key-btn");
    ASSERT_EQ(view().session_phase, SessionPhase::Unlocked) << view().auth_error;
    ASSERT_TRUE(view().dashboard) << view().account_error;
    ASSERT_TRUE(view().dashboard->portfolio) << "the portfolio answer is taken, not refused";
    EXPECT_EQ(view().dashboard->portfolio->portfolio.holdings.size(), 2000u);
    EXPECT_EQ(view().dashboard->entries.size(), 5000u);
    EXPECT_EQ(view().dashboard->assets.size() + view().dashboard->debts.size(), 500u);

    const DashboardPage& dashboard = *view().dashboard_page;
    ASSERT_TRUE(dashboard.dashboard_view) << "the figures came from the worker";
    const dashboard::DashboardView fresh = view().dashboard->compute_view(
        view().preferences.locale, view().display_currency, dashboard.runway_scenario, dashboard.doomsday_draft);
    EXPECT_EQ(*dashboard.dashboard_view, fresh);
    EXPECT_EQ(text_of("dash-net-worth"),
              format::money(view().preferences.locale, fresh.balances.net_worth, view().display_currency));

    visit(Page::Tax);
    ASSERT_TRUE(t_.run_until_idle(LARGE_LOAD_TIME));
    const TaxPage& tax_page = *view().tax_page;
    const AnnualTaxFigures* shown = tax_page.figures(view());
    ASSERT_NE(shown, nullptr) << "the tax figures came from the worker";
    const portfolio::ValuationInputs& inputs = *view().dashboard->portfolio;
    const AnnualTaxFigures computed = compute_annual_tax_figures(
        tax::collect_tax_records(inputs.portfolio, inputs.brokers), inputs.tax_settings.periods,
        static_cast<int>(view().dashboard->today_date.year()), tax_page.tax_year, tax_page.tax_profile);
    EXPECT_EQ(*shown, computed);
    EXPECT_GT(shown->years.size(), 1u) << "the years of the account's sales are offered";
}

}  // namespace
}  // namespace norvex
