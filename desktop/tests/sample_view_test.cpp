// The root view signed into the sample account: the workspace opens with
// the sample's figures as the core computes them, and the screenshots of the
// workspace with each page's content in every language.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

#include "forms/options.h"
#include "pages/dashboard/dashboard_page.h"
#include "planning/dashboard.h"
#include "planning/income_payloads.h"
#include "support/view_harness.h"

namespace norvex {
namespace {

using format::Currency;

class SampleViewTest : public testing::SampleView {};

TEST_F(SampleViewTest, OpensTheWorkspaceWithTheSamplesDashboardFigures) {
    const DashboardPage& page = *view().dashboard_page;
    const dashboard::DashboardView fresh = view().dashboard->compute_view(
        view().preferences.locale, view().display_currency, page.runway_scenario, page.doomsday_draft);
    ASSERT_TRUE(page.dashboard_view);
    EXPECT_EQ(*page.dashboard_view, fresh);
    EXPECT_EQ(view().display_currency, Currency::EUR) << "the sample's spending is in euros";
    ASSERT_TRUE(fresh.balances.net_worth);
    ASSERT_TRUE(fresh.level);
    EXPECT_EQ(text_of("dash-net-worth"), format::money(Locale::En, fresh.balances.net_worth, Currency::EUR));
    EXPECT_EQ(text_of("dash-level-text"), "Level " + std::to_string(*fresh.level) + " of 5");
    ASSERT_TRUE(view().dashboard->portfolio);
    EXPECT_EQ(view().dashboard->portfolio->portfolio.holdings.size(), 14u);
}

// The sample shows what a real account shows: its asset and income types
// are the codes the program's forms offer, which it translates, besides the
// dividend lines that come from the portfolio.
TEST(SampleAccountCodes, AreTheOnesTheFormsOffer) {
    std::set<std::string> asset_types;
    for (const forms::Option& option : forms::asset_type_options(Locale::En)) asset_types.insert(option.value);
    for (const testing::SampleSize size : {testing::SampleSize::Small, testing::SampleSize::Large}) {
        const testing::FakeAccount account = testing::sample_account(size);
        for (const portfolio::WireInstrument& instrument : account.portfolio.instruments) {
            EXPECT_TRUE(asset_types.contains(instrument.asset_type)) << instrument.id << ": " << instrument.asset_type;
        }
        for (const auto& [year, answer] : account.income) {
            for (const income::WireIncomeEntry& entry : answer.entries) {
                EXPECT_TRUE(entry.type == "dividend" || income::proposed_classification(entry.type))
                    << entry.id << ": " << entry.type;
            }
        }
    }
}

class WorkspaceScreenshots : public testing::SampleView {
protected:
    WorkspaceScreenshots() : SampleView(testing::sample_options(true)) {}
};

// The workspace as each page draws it today, in the three languages.
TEST_F(WorkspaceScreenshots, EveryPageInEachLanguage) {
    const std::pair<Page, const char*> pages[] = {
        {Page::Dashboard, "dashboard"},
        {Page::Inventory, "inventory"},
        {Page::Portfolio, "portfolio"},
        {Page::Brokers, "brokers"},
        {Page::Tax, "tax"},
        {Page::Income, "income"},
        {Page::Settings, "settings"},
        {Page::Profile, "profile"},
        {Page::TaxSettings, "tax-settings"},
        {Page::MarketData, "market-data"},
        {Page::Integrations, "integrations"},
        {Page::Imports, "imports"},
        {Page::Exports, "exports"},
    };
    const std::pair<Locale, const char*> locales[] = {{Locale::En, "en"}, {Locale::Hu, "hu"}, {Locale::Ro, "ro"}};
    for (const auto& [locale, code] : locales) {
        show_in(locale);
        for (const auto& [page, name] : pages) {
            visit(page);
            screenshot(std::string("workspace_") + name + "_" + code);
        }
    }
}

// The pages whose figures are widest in forints, shown in them as a user
// chooses them: the figures keep to their columns and tiles.
TEST_F(WorkspaceScreenshots, TheWidestFiguresInForints) {
    act([](NorvexView& v, NorvexView::Cx& cx) { v.set_display_currency(Currency::HUF, cx); });
    for (const auto& [page, name] :
         {std::pair{Page::Portfolio, "portfolio"}, std::pair{Page::Inventory, "inventory"}}) {
        visit(page);
        screenshot(std::string("workspace_") + name + "_huf_en");
    }
}

}  // namespace
}  // namespace norvex
