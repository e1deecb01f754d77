#pragma once
// The planning figures of the income page and the dashboard: the year's
// income in the display currency by classification with monthly averages,
// the share of the spending that passive income covers, the monthly gap and
// how long three tiers of money last (the runway), and its end date.
//
// Pure functions; texts depend on the locale argument only, never on the
// process locale.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/locale.h"
#include "money/exchange_rates.h"
#include "planning/income.h"

namespace norvex::income {

struct ValuedIncomeSummary {
    std::optional<i128> active_total;
    std::optional<i128> passive_total;
    std::optional<i128> realized_total;
    std::optional<i128> total;  // only when all three are known
    std::optional<i128> monthly_total;
    std::optional<i128> monthly_active;
    std::optional<i128> monthly_passive;
    std::uint32_t months = 12;  // 1 to 12: the months of the year so far
    bool provisional_rate = false;  // a line used a rate not yet published

    bool operator==(const ValuedIncomeSummary&) const = default;
};

struct PassiveCoverage {
    std::string text;  // "37%", "<1%", ">100%"
    float bar = 0;  // the whole percentage, at most 100

    bool operator==(const PassiveCoverage&) const = default;
};

// The runway card's what-if texts; an absent text uses the default.
struct RunwayScenario {
    std::optional<std::string> spending;
    std::optional<std::string> active;
    std::optional<std::string> passive;

    bool operator==(const RunwayScenario&) const = default;
};

// The money of the three tiers, in the display currency.
struct RunwayAmounts {
    std::optional<i128> cash;
    std::optional<i128> liquid;
    std::optional<i128> all;
};

struct RunwayTier {
    std::optional<i128> amount;
    std::string title;  // English text, translated on display
    std::string subtitle;  // English text, translated on display
    std::optional<std::string> end_date;
    std::string duration;  // translated

    bool operator==(const RunwayTier&) const = default;
};

struct RunwayView {
    std::string spending_text;
    std::string active_text;
    std::string passive_text;
    std::string gap_text;  // money text, or "—"
    std::vector<RunwayTier> tiers;  // cash, liquid, all
    std::optional<std::string> surplus_text;
    bool spending_invalid = false;
    bool active_invalid = false;
    bool passive_invalid = false;
    bool modified = false;

    bool operator==(const RunwayView&) const = default;
};

// Converts each line at the rates of its receipt date and totals the lines
// of `year` received up to `today` by classification.
ValuedIncomeSummary summarize_valued_income(const std::vector<ReportEntry>& entries, Currency display,
                                            std::int32_t year, std::string_view today,
                                            const exchange_rates::RateHistory* history);

// None without a positive monthly spending or a known passive total.
std::optional<PassiveCoverage> passive_coverage(Locale locale, const ValuedIncomeSummary& summary,
                                                std::optional<i128> monthly_spending);

// `spending_exact` is the monthly spending before its rounding to cents.
RunwayView evaluate_runway(Locale locale, Currency display, const RunwayAmounts& amounts, std::string_view liquid_title,
                           std::optional<i128> monthly_spending,
                           const std::optional<exchange_rates::Fraction>& spending_exact,
                           const ValuedIncomeSummary& summary, const RunwayScenario& scenario,
                           const std::optional<std::chrono::year_month_day>& start);

// The day the money runs out after `months` from `start`; none when that
// cannot be told or lies beyond the year 9999.
std::optional<std::string> runway_end_date(const std::optional<std::chrono::year_month_day>& start, double months);

}  // namespace norvex::income
