// The annual tax page end to end on an account whose residence moves from
// Hungary to Romania in mid-2024: the year's figures against the core's own
// annual calculation, the breakdown and where its links lead.

#include <gtest/gtest.h>

#include <string>

#include "dialogs/portfolio_dialogs.h"
#include "money/format.h"
#include "page_kit/navigation.h"
#include "pages/portfolio/portfolio_page.h"
#include "pages/tax/tax_page.h"
#include "portfolio/tax_records.h"
#include "settings/i18n.h"
#include "support/view_harness.h"
#include "tax_fixture.h"
#include "testing/ui_testing.h"

namespace norvex {
namespace {

using int128::i128;

class TaxPageTest : public testing::TaxViewTest {
protected:
    // The other options keep their defaults, so text is laid out with fixed-width characters and
    // not the embedded fonts.
    TaxPageTest() : TaxViewTest({.account = testing::tax_account()}) {}
    // The data are loaded before the page is opened, and act runs until idle, so a test begins
    // with the year's figures already computed.
    void SetUp() override {
        unlock();
        act([](NorvexView& v, NorvexView::Cx& cx) { page_kit::go_to_page(v, Page::Tax, cx); });
    }
    TaxPage& page() { return *view().tax_page; }
    // The figures the page shows; they are there once the worker is done.
    const AnnualTaxFigures& shown_figures() {
        // Gives the reference something to bind to when there are no figures: the test is marked
        // failed but goes on without reading through null.
        static const AnnualTaxFigures none;
        const AnnualTaxFigures* shown = page().figures(view());
        EXPECT_NE(shown, nullptr) << "the figures are computed";
        return shown != nullptr ? *shown : none;
    }
    // Needs the account's data loaded; both pointers are followed unchecked.
    const portfolio::ValuationInputs& data() { return *view().dashboard->portfolio; }

    // The core's groups for one year and profile of the loaded data.
    std::vector<tax::AnnualTaxGroup> expected_groups(std::string_view year, std::string_view profile) {
        // Works from the loaded data and not from the page's figures, so the page is held against
        // a separate calculation.
        const tax::CollectedTaxRecords collected = tax::collect_tax_records(data().portfolio, data().brokers);
        std::vector<tax::AnnualTaxRecord> chosen;
        for (const tax::AnnualTaxRecord& record : collected.records) {
            // Builds the same form of key the profile menu uses in its ids, such as HU/HUF, from
            // the residence and filing currency saved with the record and not from today's
            // settings.
            const std::string key = record.snapshot.inputs.residence + "/" +
                                    std::string(format::currency_code(record.snapshot.inputs.filing));
            // The dash after the year makes the match end at the year part of the date, so
            // 2024-03-15 counts for 2024.
            if (record.snapshot.event.date.starts_with(std::string(year) + "-") && key == profile)
                chosen.push_back(record);
        }
        return tax::annual_tax(chosen);
    }
    // What the page shows is what a fresh computation gives.
    void expect_figures_fresh() {
        // Uses the year and profile the page holds at this moment, so it checks the figures for
        // the current choice, whatever a test has picked before.
        const tax::CollectedTaxRecords collected = tax::collect_tax_records(data().portfolio, data().brokers);
        const AnnualTaxFigures fresh = compute_annual_tax_figures(collected, data().tax_settings.periods,
                                                                  static_cast<int>(view().dashboard->today_date.year()),
                                                                  page().tax_year, page().tax_profile);
        EXPECT_EQ(shown_figures(), fresh);
    }
    void choose_2024() {
        tap("tax-year-trigger");
        tap("tax-yr-opt-2024");
    }
};

TEST_F(TaxPageTest, The2024TaxSplitsAtTheChangeOfResidenceAsTheCalculatorSays) {
    choose_2024();
    struct Case {
        const char* profile;
        format::Currency currency;
        const char* record;
    };
    // t2 was sold on 2024-03-15, before the move of 2024-07-01, and t3 on 2024-09-10, after it. t5
    // is also a sale of the Romanian period but has no saved tax, so it must not appear among the
    // records.
    const Case cases[] = {{"HU/HUF", format::Currency::HUF, "trade-t2"}, {"RO/RON", format::Currency::RON, "trade-t3"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        tap("tax-prof-trigger");
        tap(std::string("tax-prof-opt-") + c.profile);
        EXPECT_EQ(text_of("tax-prof-trigger"), group_label(Locale::En, c.profile));
        const std::vector<tax::AnnualTaxGroup> groups = expected_groups("2024", c.profile);
        // The sizes are asserted, not just expected, because the lines below index the first group
        // and its first record.
        ASSERT_EQ(groups.size(), 1u) << "one group of sales each side of the move";
        ASSERT_EQ(groups[0].records.size(), 1u);
        EXPECT_EQ(groups[0].records[0].key, c.record);
        ASSERT_EQ(groups[0].count, 1u) << "the saved calculation is complete";
        // Without this, a tax of zero on both sides would satisfy the comparisons with the page.
        EXPECT_GT(groups[0].calculated, 0);
        EXPECT_EQ(text_of("tax-metric-calculated tax"), format::money(Locale::En, groups[0].calculated, c.currency));
        EXPECT_EQ(text_of("tax-metric-still due"), format::money(Locale::En, groups[0].due, c.currency));
        EXPECT_EQ(text_of("tax-breakdown-year"), "2024 · " + std::string(format::currency_sign(c.currency)));
        expect_figures_fresh();
    }
    // The sale without a calculation keeps the estimate partial.
    EXPECT_TRUE(shown("tax-partial"));
    EXPECT_NE(text_of("tax-review-sale-t5").find("sale tax requires review"), std::string::npos);
}

TEST_F(TaxPageTest, TheYearMenuOffersTheYearsOfTheDataAndAYearWithoutCalculationsIsEmpty) {
    // The year comes from the view's own date, so the test doesn't name it. It must be a year
    // without sales in the account, which trades in 2023 and 2024.
    const std::string today = std::to_string(static_cast<int>(view().dashboard->today_date.year()));
    EXPECT_EQ(text_of("tax-year-trigger"), today);
    tap("tax-year-trigger");
    EXPECT_TRUE(shown("tax-yr-opt-2024"));
    // 2023 holds just the purchases t1 and t4.
    EXPECT_FALSE(shown("tax-yr-opt-2023")) << "purchases bring no year";
    // A second tap on the trigger closes the menu without choosing a year.
    tap("tax-year-trigger");
    EXPECT_FALSE(shown("tax-totals"));
    EXPECT_EQ(text_of("tax-breakdown-empty"), "No saved tax calculations for this year and residence.");
    // The residence in force at the year's end is still offered.
    EXPECT_EQ(text_of("tax-prof-trigger"), "Romania · RON");
    expect_figures_fresh();
}

// Collecting the records replays every ledger: the figures are computed on
// a worker, the page shows its loading card meanwhile, and figures asked
// for choices that changed before they came are not shown.
TEST_F(TaxPageTest, FiguresComeFromAWorkerAndALateOneForAnEarlierChoiceIsNotShown) {
    // act_now leaves the started work pending, which is what keeps the page in its loading state.
    // The empty AccountData merely signals a load; the portfolio already in the dashboard is what
    // gets computed.
    act_now([](NorvexView& v, NorvexView::Cx& cx) {
        jobs::AccountData same;
        v.tax_page->account_data_loaded(v, same, cx);
        v.tax_page->choose_year(v, 2024, cx);
    });
    // Nothing has run until idle since the change, so the frame has to be drawn by hand before its
    // texts are read.
    window().draw();
    EXPECT_EQ(page().figures(view()), nullptr);
    EXPECT_EQ(text_of("tax-state-card"), "loading tax calculations…");
    EXPECT_FALSE(shown("tax-year-trigger"));
    // Another year is chosen before the figures of 2024 are in.
    const std::int32_t today = static_cast<int>(view().dashboard->today_date.year());
    // The year menu is hidden behind the loading card, so the choice is made through the page's
    // method and not by taps.
    act_now([today](NorvexView& v, NorvexView::Cx& cx) { v.tax_page->choose_year(v, today, cx); });
    // Runs the work of both choices to its end. If the figures for 2024 were taken when they came
    // in, the year below would be wrong.
    ASSERT_TRUE(t_.run_until_idle());
    EXPECT_EQ(shown_figures().year, today);
    EXPECT_EQ(text_of("tax-year-trigger"), std::to_string(today));
    expect_figures_fresh();
}

// The figures are started where the data change, not by drawing the page:
// a reload while another page is shown has them ready when the tax page
// opens, and its first frame shows them.
TEST_F(TaxPageTest, AReloadComputesTheFiguresWithoutThePageBeingDrawn) {
    act([](NorvexView& v, NorvexView::Cx& cx) { page_kit::go_to_page(v, Page::Dashboard, cx); });
    // The figures must be there before the reload too, as leaving the page doesn't drop them.
    ASSERT_NE(page().figures(view()), nullptr);
    act([](NorvexView& v, NorvexView::Cx& cx) { v.load_account_data(false, cx); });
    ASSERT_TRUE(t_.run_until_idle());
    ASSERT_NE(page().figures(view()), nullptr) << "computed after the reload with the tax page not drawn";
    expect_figures_fresh();
    // act_now and a single draw leave no room for a worker to finish in between, so the frame can
    // show the figures only if they were ready beforehand.
    act_now([](NorvexView& v, NorvexView::Cx& cx) { page_kit::go_to_page(v, Page::Tax, cx); });
    window().draw();
    EXPECT_TRUE(shown("tax-year-trigger"));
    EXPECT_FALSE(shown("tax-state-card"));
}

TEST_F(TaxPageTest, TheBreakdownOpensOnItsGroupsAndRecordsLeadToTheirHolding) {
    choose_2024();
    // No profile is picked in this test: it relies on the page showing HU/HUF for 2024 by itself,
    // the side that t2 belongs to.
    const std::vector<tax::AnnualTaxGroup> groups = expected_groups("2024", "HU/HUF");
    ASSERT_EQ(groups.size(), 1u);
    const std::string key = groups[0].key;
    EXPECT_FALSE(shown("tax-rec-trade-t2"));
    // The amount still due acts as a shortcut that unfolds the group behind it, which was folded
    // until now.
    tap("tax-metric-still due");
    EXPECT_EQ(page().expanded_tax_groups, std::vector<std::string>{key}) << "the group that makes up the total";
    EXPECT_TRUE(shown("tax-grp-totals-" + key));
    const std::string amounts = text_of("tax-rec-amounts-trade-t2");
    EXPECT_NE(amounts.find(signed_money(Locale::En, format::Currency::EUR, groups[0].records[0].snapshot.base)),
              std::string::npos)
        << amounts;
    // The group's own row folds it, and the next tap unfolds it again so that the record can be
    // reached.
    tap("tax-grp-" + key);
    EXPECT_TRUE(page().expanded_tax_groups.empty());
    tap("tax-grp-" + key);
    tap("tax-rec-trade-t2");
    EXPECT_EQ(view().page, Page::Portfolio);
    EXPECT_EQ(view().portfolio_page->selected_holding, "h1");
    act([](NorvexView& v, NorvexView::Cx& cx) { page_kit::go_to_page(v, Page::Tax, cx); });
    EXPECT_EQ(text_of("tax-year-trigger"), "2024") << "the choice survives leaving the page";
    // The record is tapped without unfolding its group first, so the unfolded groups must survive
    // leaving the page as the year does.
    tap("tax-rec-trade-t2");
    // This is the second visit by way of the same record, so a key added each time would stand
    // here twice.
    EXPECT_EQ(view().portfolio_page->expanded_activity_rows, std::vector<std::string>{"trade-t2"})
        << "the sale opens unfolded on its holding, its key kept once";
    act([](NorvexView& v, NorvexView::Cx& cx) { page_kit::go_to_page(v, Page::Tax, cx); });
    // Reached while HU/HUF is shown although t5 was sold in the Romanian period: the list of sales
    // to review is not narrowed to the chosen profile.
    tap("tax-review-sale-t5");
    EXPECT_EQ(view().portfolio_page->selected_holding, "h2");
    // Asserted because the next line reads the form's trade id.
    ASSERT_TRUE(view().portfolio_dialogs->trade_form) << "the sale to review opens in the trade dialog";
    EXPECT_EQ(view().portfolio_dialogs->trade_form->trade_id, "t5");
}

TEST_F(TaxPageTest, ResultsFollowANewLoadAndTheSignedCentsReader) {
    choose_2024();
    // A copy, since shown_figures returns a reference into the page and the reload computes new
    // figures.
    const AnnualTaxFigures before = shown_figures();
    reload();
    EXPECT_EQ(shown_figures(), before) << "the same data give the same figures";
    expect_figures_fresh();
    struct Case {
        std::optional<std::string> text;
        std::optional<i128> cents;
    };
    // A sign is optional but digits must follow, and a decimal point makes the text no amount of
    // cents. Unreadable and missing texts are compared with what format::money gives for no
    // amount, so the placeholder isn't spelled out here.
    const Case cases[] = {
        {"-1250", -1250},  {"+7", 7}, {"12.50", std::nullopt}, {"-", std::nullopt}, {std::nullopt, std::nullopt},
        {"", std::nullopt}};
    for (const Case& c : cases) {
        EXPECT_EQ(signed_money(Locale::En, format::Currency::EUR, c.text),
                  format::money(Locale::En, c.cents, format::Currency::EUR))
            << c.text.value_or("(none)");
    }
    // Codes without a known name or sign are shown as they are, while AT and EUR turn into Austria
    // and €.
    EXPECT_EQ(group_label(Locale::En, "XX/ABC"), "XX · ABC");
    EXPECT_EQ(group_label(Locale::En, "AT/EUR"), "Austria · €");
}

TEST_F(TaxPageTest, AMyriadOfSalesToReviewScrollsInABoxThatBuildsOnlyTheRowsInView) {
    act([](NorvexView& v, NorvexView::Cx& cx) {
        portfolio::PortfolioHolding many;
        many.id = "h9";
        many.broker_id = "b1";
        many.instrument_id = "i1";
        std::vector<portfolio::Trade> trades;
        // One purchase of 100 units and 40 sales of one unit each, so the ledger never runs short.
        // The sales share a day, and the rising sequence gives them their order.
        for (int i = 0; i <= 40; ++i) {
            portfolio::Trade trade;
            trade.id = "x" + std::to_string(i);
            trade.type = i == 0 ? portfolio::TradeType::Buy : portfolio::TradeType::Sell;
            trade.traded_on = i == 0 ? "2024-01-02" : "2024-02-03";
            trade.sequence = i + 1;
            trade.units = i == 0 ? "100" : "1";
            trade.unit_price = "10";
            trade.commission = "0";
            trades.push_back(std::move(trade));
        }
        many.trades = std::move(trades);
        v.dashboard.edit().portfolio->portfolio.holdings.push_back(std::move(many));
        // The holding is added behind the page's back, so the page has to be told that data were
        // loaded; otherwise it would keep the figures computed before the edit.
        jobs::AccountData none;
        v.tax_page->account_data_loaded(v, none, cx);
        cx.notify();
    });
    choose_2024();
    // The 40 new sales, none with a saved tax, and t5 from the fixture.
    ASSERT_EQ(shown_figures().sales_to_review.size(), 41u);
    const std::string first = "tax-review-sale-" + shown_figures().sales_to_review.front().trade_id;
    const std::string last = "tax-review-sale-" + shown_figures().sales_to_review.back().trade_id;
    EXPECT_TRUE(shown(first));
    EXPECT_FALSE(shown(last)) << "rows out of view are not built";
    // The list scrolls in a box of its own, so the wheel goes to that box and not to the page. At
    // most 20 steps of 120 are tried before the check below decides.
    for (int i = 0; i < 20 && !shown(last); ++i) {
        ASSERT_TRUE(ui::testing::wheel(window(), "tax-review-scroll", 0, 120));
        ASSERT_TRUE(t_.run_until_idle());
    }
    EXPECT_TRUE(shown(last));
    EXPECT_FALSE(shown(first));
    expect_figures_fresh();
}

// Starts from the plain harness with no token stored, so no account data are loaded.
class TaxPageStates : public testing::ViewHarness {};

TEST_F(TaxPageStates, WithoutDataThePageOffersToTryAgain) {
    start();
    // The phase is set by hand to reach an unlocked view that has no data, skipping the load that
    // unlocking brings. The locale is fixed because the texts below are English.
    act([](NorvexView& v, NorvexView::Cx& cx) {
        v.set_locale(Locale::En, cx);
        v.session_phase = SessionPhase::Unlocked;
        page_kit::go_to_page(v, Page::Tax, cx);
    });
    EXPECT_EQ(text_of("page-title-4"), "annual tax");
    EXPECT_TRUE(shown("tax-retry-btn"));
    act([](NorvexView& v, NorvexView::Cx& cx) {
        // Only the flag is set and no request is sent, so the loading state is still there after
        // act has run until idle.
        v.account_loading = true;
        cx.notify();
    });
    EXPECT_NE(text_of("tax-state-card").find("loading tax calculations…"), std::string::npos);
}

}  // namespace
}  // namespace norvex
