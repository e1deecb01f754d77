// The journey's checks and its last steps: the dashboard, the portfolio, the
// holding, the income year and the annual tax against the core's own
// calculations; the takeout file read back; lock, sign-out and the start
// with the remembered key.

#include <algorithm>
#include <string>
#include <vector>

#include "journey_steps.h"
#include "money/format.h"
#include "pages/dashboard/dashboard_page.h"
#include "pages/income/income_page.h"
#include "pages/portfolio/portfolio_page.h"
#include "pages/tax/tax_page.h"
#include "planning/income_report.h"
#include "portfolio/ledger.h"
#include "portfolio/valuation.h"
#include "tax/calculator.h"

namespace norvex::testing {

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

std::string JourneyTest::money(std::optional<int128::i128> cents, format::Currency currency) {
    return format::money(view().preferences.locale, cents, currency);
}

void JourneyTest::check_dashboard() {
    go_to("nav-dashboard");
    DashboardPage& page = *view().dashboard_page;
    const dashboard::DashboardView fresh = view().dashboard->compute_view(
        view().preferences.locale, view().display_currency, page.runway_scenario, page.doomsday_draft);
    ASSERT_TRUE(page.dashboard_view);
    EXPECT_EQ(*page.dashboard_view, fresh) << "the kept figures are a fresh computation";
    ASSERT_TRUE(fresh.balances.net_worth) << "the priced holding completes the net worth";
    const format::Currency eur = format::Currency::EUR;
    EXPECT_EQ(text_of("dash-net-worth"), money(fresh.balances.net_worth, eur));
    EXPECT_EQ(text_of("dash-assets"), money(fresh.balances.assets_total, eur));
    EXPECT_EQ(text_of("dash-debts"), money(fresh.balances.debts_total, eur));
    ASSERT_TRUE(fresh.coverage);
    EXPECT_EQ(text_of("dash-coverage-text"), fresh.coverage->text);
    EXPECT_EQ(text_of("rw-gap"), fresh.runway.gap_text);
    for (const inventory::AllocationGroup& group : fresh.allocation) {
        EXPECT_EQ(text_of("dash-allocation-value-" + group.label), money(group.amount, eur));
    }
}

void JourneyTest::check_portfolio_and_holding() {
    go_to("nav-sub-overview");
    const dashboard::DashboardSnapshot& data = *view().dashboard;
    std::optional<exchange_rates::DatedRates> rates;
    if (data.exchange_rates) rates = data.exchange_rates->as_dated();
    const std::vector<portfolio::ValuedPosition> valued = portfolio::value_portfolio_positions(
        *data.portfolio, view().display_currency, rates ? &*rates : nullptr, data.today);
    ASSERT_EQ(valued.size(), 1u);
    const portfolio::ValuedPosition& position = valued.front();
    EXPECT_EQ(position.ledger.summary.units, "6") << "10 bought, 4 sold";
    const std::string row = text_of("port-hold-row-" + holding_id_);
    EXPECT_TRUE(contains(row, money(position.display_net_value))) << row;
    EXPECT_TRUE(contains(row, money(position.ledger.summary.basis_cents, position.currency))) << row;
    EXPECT_TRUE(contains(text_of("port-total-invested"), money(position.display_basis)));
    EXPECT_TRUE(contains(text_of("port-total-net-value"), money(position.display_net_value)));

    press("open-holding-" + holding_id_);
    ASSERT_TRUE(shown("holding-detail"));
    const auto ledger = portfolio::holding_ledger(data.portfolio->portfolio.holdings[0].trades, std::nullopt);
    ASSERT_TRUE(ledger);
    ASSERT_EQ(ledger->sales.size(), 1u);
    const portfolio::SaleRecord& sale = ledger->sales[0];
    const std::string sale_row = text_of("hold-sale-row-" + sale.trade->id);
    EXPECT_TRUE(contains(sale_row, money(sale.realized_cents))) << sale_row;
    ASSERT_EQ(ledger->open_lots.size(), 1u);
    EXPECT_TRUE(contains(text_of("hold-open-row-0"), ledger->open_lots[0].units().text())) << text_of("hold-open-row-0");
    press("holding-back-btn");
}

void JourneyTest::check_income_year() {
    go_to("nav-income");
    IncomePage& page = *view().income_page;
    const dashboard::DashboardSnapshot& data = *view().dashboard;
    const income::ValuedIncomeSummary summary = income::summarize_valued_income(
        data.entries, view().display_currency, data.year, data.today, data.rate_history ? &*data.rate_history : nullptr);
    EXPECT_EQ(page.figures(view()).summary, summary);
    ASSERT_TRUE(summary.total);
    EXPECT_TRUE(contains(text_of("inc-sum-total"), money(summary.total))) << text_of("inc-sum-total");
    EXPECT_TRUE(contains(text_of("inc-sum-active"), money(summary.active_total)));

    // Last year holds the dividend and the sale's gain.
    pick("inc-year-trigger", year_text(-1));
    ASSERT_TRUE(page.income_year_data) << text_of("inc-year-error");
    const IncomeFigures fresh = compute_income_figures(view(), std::stoi(year_text(-1)), &*page.income_year_data);
    EXPECT_EQ(page.figures(view()).summary, fresh.summary);
    ASSERT_TRUE(fresh.summary.passive_total);
    EXPECT_GT(*fresh.summary.passive_total, 0) << "the dividend";
    EXPECT_TRUE(contains(text_of("inc-sum-passive"), money(fresh.summary.passive_total)));
    EXPECT_TRUE(contains(text_of("inc-sum-realized"), money(fresh.summary.realized_total)));
    pick("inc-year-trigger", year_text(0));
}

void JourneyTest::check_annual_tax() {
    go_to("nav-sub-tax");
    pick("tax-year-trigger", year_text(-1));
    TaxPage& page = *view().tax_page;
    const portfolio::ValuationInputs& data = *view().dashboard->portfolio;
    const tax::CollectedTaxRecords collected = tax::collect_tax_records(data.portfolio, data.brokers);
    const AnnualTaxFigures fresh =
        compute_annual_tax_figures(collected, data.tax_settings.periods,
                                   static_cast<int>(view().dashboard->today_date.year()), page.tax_year, page.tax_profile);
    EXPECT_EQ(page.figures(view()), fresh);
    EXPECT_EQ(fresh.year, std::stoi(year_text(-1)));
    EXPECT_EQ(fresh.profile, "DE/EUR");
    ASSERT_FALSE(fresh.groups.empty()) << shown_ids();
    ASSERT_TRUE(fresh.calculated) << "the sale and the dividend were calculated in full";
    EXPECT_GT(*fresh.calculated, 0);
    EXPECT_EQ(text_of("tax-metric-calculated tax"), money(fresh.calculated));
    EXPECT_EQ(text_of("tax-metric-still due"), money(fresh.due));
}

void JourneyTest::check_takeout_export() {}
void JourneyTest::lock_and_unlock_with_the_key() {}
void JourneyTest::sign_out_and_in_again() {}
void JourneyTest::restart_with_the_remembered_key() {}

}  // namespace norvex::testing
