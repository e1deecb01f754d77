/*
 * Exercises the path from report lines to the runway view. Lines are converted into one currency
 * and averaged over the months of the year so far, and the summary then feeds both the share of
 * spending covered by passive income and the time each asset tier lasts. The coverage and runway
 * tests build their summary by hand with `year_summary`, so they do not depend on the conversion.
 * The what-if scenario replaces single monthly amounts, and `runway_end_date` turns a number of
 * months into a calendar date.
 */
#include "planning/income_runway.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// A macro because the compiler joins neighbouring string literals, which would not work with a
// constant.
#define NBSP "\u00A0"

namespace norvex::income {
namespace {

using std::chrono::year_month_day;
using namespace std::chrono_literals;

// Fills only what the summary tests use. The amount is given in cents and the amount text stays
// empty.
ReportEntry line(std::string id, IncomeClassification classification, i128 cents, std::string received_on,
                 Currency currency = Currency::EUR) {
    ReportEntry entry;
    entry.id = std::move(id);
    entry.amount_cents = cents;
    entry.received_on = std::move(received_on);
    entry.classification = classification;
    entry.currency = currency;
    return entry;
}

TEST(IncomeSummary, MonthsSoFar) {
    const std::vector<ReportEntry> none;
    // The running month counts in full, so January 20 gives 1 and July 1 gives 7, while a past
    // year gives 12.
    EXPECT_EQ(summarize_valued_income(none, Currency::EUR, 2024, "2024-01-20", nullptr).months, 1u);
    EXPECT_EQ(summarize_valued_income(none, Currency::EUR, 2024, "2024-07-01", nullptr).months, 7u);
    EXPECT_EQ(summarize_valued_income(none, Currency::EUR, 2023, "2024-07-01", nullptr).months, 12u);
    const ValuedIncomeSummary empty = summarize_valued_income(none, Currency::EUR, 2024, "2024-07-01", nullptr);
    // No lines means a known total of zero, which is not the same as the absent total of a missing
    // rate.
    EXPECT_EQ(empty.total, i128(0));
    EXPECT_EQ(empty.monthly_passive, i128(0));
}

TEST(IncomeSummary, MonthlyAveragesRoundHalfUp) {
    struct Case {
        i128 total;
        i128 monthly;
    };
    // With today on December 31 the divisor is 12: 100 / 12 = 8.33 gives 8, 6 / 12 = 0.5 goes up
    // to 1, and 5 / 12 = 0.42 gives 0.
    for (const Case c : {Case{100, 8}, Case{6, 1}, Case{5, 0}, Case{120000, 10000}}) {
        const std::vector<ReportEntry> lines = {line("a", IncomeClassification::Passive, c.total, "2024-03-01")};
        const ValuedIncomeSummary summary = summarize_valued_income(lines, Currency::EUR, 2024, "2024-12-31", nullptr);
        EXPECT_EQ(summary.monthly_passive, c.monthly) << static_cast<long long>(c.total);
        EXPECT_EQ(summary.monthly_total, c.monthly);
    }
}

TEST(IncomeSummary, CountedLinesAndMissingRates) {
    exchange_rates::RateHistory history;
    // The last published rates are those of June 14. June 15 is marked provisional, so it borrows
    // them, and no day has a rate for USD.
    history.year = 2024;
    history.through = "2024-06-14";
    history.provisional_on = "2024-06-15";
    history.days = {{"2024-06-14", {{Currency::EUR, "1"}, {Currency::RON, "5"}}}};
    const std::vector<ReportEntry> lines = {
        line("a", IncomeClassification::Active, 1000, "2024-06-10"),
        line("b", IncomeClassification::Passive, 500, "2024-06-15", Currency::RON),  // provisional rate
        line("c", IncomeClassification::Passive, 700, "2024-06-16"),  // tomorrow
        line("d", IncomeClassification::Realized, 300, "2023-12-31"),  // last year
        line("e", IncomeClassification::Active, 100, "2024-06-01", Currency::USD),  // no rate
    };
    const ValuedIncomeSummary summary = summarize_valued_income(lines, Currency::EUR, 2024, "2024-06-15", &history);
    EXPECT_TRUE(summary.provisional_rate);
    EXPECT_EQ(summary.months, 6u);
    // 500 bani at 5 lei per euro are 100 cents. The line of tomorrow is not counted, and over six
    // months 100 / 6 = 16.67 rounds to 17.
    EXPECT_EQ(summary.passive_total, i128(100));
    EXPECT_EQ(summary.monthly_passive, i128(17));
    // The realized line belongs to 2023, so the total is a known zero and not absent.
    EXPECT_EQ(summary.realized_total, i128(0));
    // One line without a rate makes the whole active total unknown, even though 1000 cents of it
    // are known. The overall total follows, while passive and realized are unaffected.
    EXPECT_FALSE(summary.active_total);
    EXPECT_FALSE(summary.monthly_active);
    EXPECT_FALSE(summary.total);
    EXPECT_FALSE(summary.monthly_total);
}

// Adding 6 before dividing by 12 rounds halves up, as the real summary does, for amounts that are
// not negative. The overall totals are not set.
ValuedIncomeSummary year_summary(i128 active, i128 passive) {
    ValuedIncomeSummary summary;
    summary.months = 12;
    summary.active_total = active;
    summary.passive_total = passive;
    summary.realized_total = 0;
    summary.monthly_active = (active + 6) / 12;
    summary.monthly_passive = (passive + 6) / 12;
    return summary;
}

TEST(PassiveCoverage, TextsAndBar) {
    struct Case {
        Locale locale;
        i128 spending;
        i128 passive;
        std::string text;
        float bar;
    };
    // Spending is monthly and passive income yearly. Against 1,200,000 a year, 1,204,800 is 100.4%
    // and 1,195,200 is 99.6%; both would round to 100%, so a sign shows the side. One cent a year
    // averages to zero a month but still reads as "<1%", so the share comes from the yearly total.
    // The bar stops at 100.
    const std::vector<Case> cases = {
        {Locale::En, 1'000'000, 1, "<1%", 0},
        {Locale::En, 100'000, 1'204'800, ">100%", 100},
        {Locale::En, 100'000, 1'195'200, "<100%", 100},
        {Locale::En, 100'000, 1'200'000, "100%", 100},
        {Locale::En, 100'000, 2'400'000, "200%", 100},
        {Locale::Ro, 100'000, 444'000, "37" NBSP "%", 37},
        {Locale::En, 100'000, 0, "0%", 0},
    };
    for (const Case& c : cases) {
        const auto coverage = passive_coverage(c.locale, year_summary(0, c.passive), c.spending);
        ASSERT_TRUE(coverage) << c.text;
        EXPECT_EQ(coverage->text, c.text);
        EXPECT_EQ(coverage->bar, c.bar);
    }
    // Unknown or zero spending leaves nothing to divide by, so there is no coverage instead of an
    // endless one.
    EXPECT_FALSE(passive_coverage(Locale::En, year_summary(0, 100), std::nullopt));
    EXPECT_FALSE(passive_coverage(Locale::En, year_summary(0, 100), i128(0)));
    ValuedIncomeSummary unknown = year_summary(0, 100);
    unknown.passive_total.reset();
    EXPECT_FALSE(passive_coverage(Locale::En, unknown, i128(100)));
}

// The last day of a long month, so that adding months also meets months without a 31st.
constexpr year_month_day START{2024y / 1 / 31};

RunwayView runway(RunwayAmounts amounts, i128 spending, const ValuedIncomeSummary& summary,
                  const RunwayScenario& scenario = {}, exchange_rates::Fraction exact = {0, 0}) {
    // A zero denominator marks the argument as left out, and the exact spending is then the whole
    // cents over 1. Only a test about fractions of a cent passes its own.
    if (exact.denominator == 0) exact = {spending, 1};
    return evaluate_runway(Locale::En, Currency::EUR, amounts, "cash + liquid investments", spending, exact, summary,
                           scenario, START);
}

TEST(Runway, DurationsAndEndDates) {
    // 1,000.00 a month without income; each tier lasts its amount over that.
    const RunwayView view = runway({3'000'000, 2'400'000, 4'000}, 100'000, year_summary(0, 0));
    EXPECT_EQ(view.gap_text, "€1,000.00");
    EXPECT_FALSE(view.surplus_text);
    EXPECT_FALSE(view.modified);
    ASSERT_EQ(view.tiers.size(), 3u);
    EXPECT_EQ(view.tiers[0].title, "cash only");
    EXPECT_EQ(view.tiers[0].subtitle, "available cash");
    // 3,000,000 / 100,000 = 30 months, shown as 2.5 years, and 30 months after 2024-01-31 is
    // 2026-07-31.
    EXPECT_EQ(view.tiers[0].duration, "2.5 years");
    EXPECT_EQ(view.tiers[0].end_date, "2026-07-31");
    EXPECT_EQ(view.tiers[1].title, "cash + liquid investments");
    EXPECT_EQ(view.tiers[1].duration, "24 months");
    EXPECT_EQ(view.tiers[1].end_date, "2026-01-31");
    EXPECT_EQ(view.tiers[2].subtitle, "after debts");
    // 4,000 / 100,000 = 0.04 months. The step to February 29 has 29 days, and 0.04 of it is 1.16,
    // cut to one day.
    EXPECT_EQ(view.tiers[2].duration, "<0.1 months");
    EXPECT_EQ(view.tiers[2].end_date, "2024-02-01");

    const RunwayView hungarian = evaluate_runway(Locale::Hu, Currency::EUR, {3'000'000, 0, std::nullopt}, "x", 100'000,
                                                 exchange_rates::Fraction{100'000, 1}, year_summary(0, 0), {}, START);
    EXPECT_EQ(hungarian.tiers[0].duration, "2,5 év");
    // A tier of zero ends on the start date itself, while an unknown one shows a dash and has no
    // date.
    EXPECT_EQ(hungarian.tiers[1].duration, "0 hónap");
    EXPECT_EQ(hungarian.tiers[1].end_date, "2024-01-31");
    EXPECT_EQ(hungarian.tiers[2].duration, "\u2014");
    EXPECT_FALSE(hungarian.tiers[2].end_date);
}

TEST(Runway, IncomeCoveringSpending) {
    // 1,200,000 / 12 = 100,000 equals the spending, so gap and surplus are both zero. Even the
    // negative tier is then covered, but an unknown one stays a dash.
    const RunwayView view = runway({100, std::nullopt, -5}, 100'000, year_summary(1'200'000, 0));
    EXPECT_EQ(view.gap_text, "€0.00");
    EXPECT_EQ(view.surplus_text, "€0.00");
    EXPECT_EQ(view.tiers[0].duration, "expenses covered");
    EXPECT_EQ(view.tiers[1].duration, "\u2014");
    EXPECT_EQ(view.tiers[2].duration, "expenses covered");
    EXPECT_FALSE(view.tiers[0].end_date);

    const RunwayView surplus = runway({}, 100'000, year_summary(1'800'000, 0));
    // 1,800,000 / 12 = 150,000 a month, less 100,000 of spending, leaves 50,000 cents.
    EXPECT_EQ(surplus.surplus_text, "€500.00");
    // A third of a cent a month: less than the smallest money text.
    const RunwayView tiny = runway({}, 0, year_summary(0, 0), {}, {1, 3});
    EXPECT_EQ(tiny.gap_text, "<€0.01");
}

TEST(Runway, WhatIfTexts) {
    // 600,000 / 12 = 50,000 cents of active income a month, shown as 500.00 while the scenario
    // does not replace it.
    const ValuedIncomeSummary summary = year_summary(600'000, 0);
    RunwayScenario scenario;
    scenario.spending = "2000";
    const RunwayView changed = runway({1'200'000, std::nullopt, std::nullopt}, 100'000, summary, scenario);
    EXPECT_TRUE(changed.modified);
    // A typed amount is shown as typed, without adding decimals, while an untouched field shows
    // the formatted default.
    EXPECT_EQ(changed.spending_text, "2000");
    EXPECT_EQ(changed.active_text, "500.00");
    EXPECT_EQ(changed.gap_text, "€1,500.00");
    // The gap is 2,000 - 500 = 1,500 a month, and 12,000 / 1,500 = 8.
    EXPECT_EQ(changed.tiers[0].duration, "8 months");

    scenario.active = "1500";
    EXPECT_EQ(runway({}, 100'000, summary, scenario).gap_text, "€500.00");
    // The comma makes this one field invalid. The others keep their own flags, but the gap needs
    // all of them and becomes a dash.
    scenario.passive = "1,5";
    const RunwayView invalid = runway({}, 100'000, summary, scenario);
    EXPECT_TRUE(invalid.passive_invalid);
    EXPECT_FALSE(invalid.spending_invalid);
    EXPECT_EQ(invalid.gap_text, "\u2014");

    const RunwayView cleared = runway({}, 100'000, summary, RunwayScenario{});
    EXPECT_FALSE(cleared.modified);
    EXPECT_EQ(cleared.spending_text, "1000.00");

    // No spending at all: the empty default is no amount, so no gap.
    const RunwayView without =
        evaluate_runway(Locale::En, Currency::EUR, {}, "x", std::nullopt, std::nullopt, summary, {}, START);
    EXPECT_EQ(without.spending_text, "");
    EXPECT_FALSE(without.spending_invalid);
    EXPECT_EQ(without.gap_text, "\u2014");
}

TEST(RunwayEndDate, AcrossMonthEnds) {
    struct Case {
        year_month_day start;
        double months;
        std::optional<std::string> end;
    };
    // Whole months are added first, moving to the last day of a shorter month: January 31 becomes
    // February 29 or 28. The fraction is then taken of the days to the next such date and cut: 0.5
    // * 29 = 14.5 gives 14. From December 15, one month leads to January 15 and 0.5 * 31 = 15.5
    // adds 15 days. Negative, infinite and huge values, and dates past the year 9999, give no
    // date.
    const std::vector<Case> cases = {
        {2024y / 1 / 31, 1.0, "2024-02-29"},
        {2023y / 1 / 31, 1.0, "2023-02-28"},
        {2024y / 1 / 31, 0.5, "2024-02-14"},
        {2024y / 1 / 31, 0.0, "2024-01-31"},
        {2024y / 3 / 31, 1.0, "2024-04-30"},
        {2024y / 12 / 15, 1.5, "2025-01-30"},
        {2024y / 1 / 1, 0.1, "2024-01-04"},
        {2024y / 1 / 1, -1.0, std::nullopt},
        {2024y / 1 / 1, std::numeric_limits<double>::infinity(), std::nullopt},
        {9999y / 12 / 1, 1.0, std::nullopt},
        {2024y / 1 / 1, 1e300, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(runway_end_date(c.start, c.months), c.end) << c.months;
    }
    EXPECT_FALSE(runway_end_date(std::nullopt, 1.0));
}

}  // namespace
}  // namespace norvex::income
