/*
 * Turns a year's income entries and three amounts of money into monthly averages, a passive-income
 * share, a monthly gap and the time the money lasts. summarize_valued_income comes first: its
 * period totals and month count feed passive_coverage and evaluate_runway, which derives one gap
 * and applies it to three tiers. Money is counted in whole cents as 128-bit integers, and an
 * unknown or overflowing value becomes nullopt and passes through the sums, so the result is
 * absent rather than wrong. The gap stays an unrounded fraction until a text is made. No state is
 * kept between calls.
 */
#include "planning/income_runway.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "base/calendar.h"
#include "settings/i18n.h"

namespace norvex::income {

namespace {

using OptCents = std::optional<i128>;

// An unknown operand makes the sum unknown, as does an overflow, so callers can nest these helpers
// and test only the final result.
OptCents add(OptCents a, OptCents b) {
    if (!a || !b) return std::nullopt;
    return int128::checked_add(*a, *b);
}

OptCents sub(OptCents a, OptCents b) {
    if (!a || !b) return std::nullopt;
    return int128::checked_sub(*a, *b);
}

OptCents mul(OptCents a, OptCents b) {
    if (!a || !b) return std::nullopt;
    return int128::checked_mul(*a, *b);
}

// A whole number as Rust-style integer parsing reads it: an optional sign
// ("-" only when signed) and digits, nothing else.
template <class I>
std::optional<I> read_integer(std::string_view text) {
    // from_chars does not accept a leading plus, so one is removed first.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    I value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Requiring the parse to end at the end of the text refuses trailing characters: "3x" gives
    // nothing rather than 3.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The months of `year` so far on `today`: its month when today lies in that
// year, else the whole year.
std::uint32_t months_so_far(std::int32_t year, std::string_view today) {
    if (today.size() >= 4) {
        const auto today_year = read_integer<std::int32_t>(today.substr(0, 4));
        // On "2025-03-14" the year 2024 counts 12 months, while 2025 goes on to the month digits
        // and counts 3.
        if (today_year && *today_year != year) return 12;
    }
    if (today.size() < 7) return 12;
    const auto month = read_integer<std::uint32_t>(today.substr(5, 2));
    if (!month) return 12;
    // The result is used as a divisor, so a month text of "00" must become 1 and not 0.
    return std::clamp<std::uint32_t>(*month, 1, 12);
}

// Adding half the divisor first rounds a positive total to the nearest cent: 1001 cents over 3
// months give (1001 + 1) / 3 = 334. The months must not be zero, which months_so_far ensures.
OptCents monthly_average(OptCents total, std::uint32_t months) {
    if (!total) return std::nullopt;
    const auto shifted = int128::checked_add(*total, months / 2);
    if (!shifted) return std::nullopt;
    return *shifted / static_cast<i128>(months);
}

bool is_plain_amount(std::string_view text) { return format::cents(text).has_value(); }

std::string plain_text(OptCents cents) { return cents ? format::decimal_amount(*cents) : std::string(); }

// The monthly money text of a positive gap or surplus numerator over
// denominator × months.
std::string monthly_amount(Locale locale, Currency currency, i128 numerator, i128 divisor) {
    // A positive amount under one cent would otherwise round to zero or to a full cent, so it is
    // shown as less than one cent. The divisor must be positive.
    if (numerator < divisor) return "<" + format::money(locale, i128(1), currency);
    // (numerator + divisor / 2) / divisor without the sum's overflow.
    const i128 remainder = numerator % divisor;
    // Rounds half up: 10 over 4 has remainder 2, which reaches 4 - 2, so 2.5 becomes 3. With an
    // odd divisor of 3, remainder 1 stays down and remainder 2 goes up.
    const i128 rounded = numerator / divisor + (remainder >= divisor - divisor / 2 ? 1 : 0);
    return format::money(locale, rounded, currency);
}

// "2.5 years", "24 months", "<0.1 months": the runway of X = A × M × D over
// the gap numerator G, in tenths, half up. None on overflow.
std::optional<std::string> duration_label(Locale locale, i128 x, i128 gap) {
    const auto two_years = int128::checked_mul(24, gap);
    if (!two_years) return std::nullopt;
    // x / gap is the number of months, compared here without dividing. Exactly 24 months is still
    // told in months; anything above switches to years.
    const bool years = x > *two_years;
    const auto divisor = int128::checked_mul(gap, years ? 12 : 1);
    const auto tenfold = int128::checked_mul(10, x);
    if (!divisor || !tenfold) return std::nullopt;
    const auto rounded = int128::checked_add(*tenfold, *divisor / 2);
    if (!rounded) return std::nullopt;
    // With x = 3000000 and a gap of 90000 (33.3 months) the divisor is 12 × 90000 = 1080000, and
    // (30000000 + 540000) / 1080000 gives 28 tenths, shown as 2.8 years.
    const i128 tenths = *rounded / *divisor;

    std::string count;
    // The caller passes only a positive x, so zero tenths means a very short time, not none.
    if (tenths == 0) {
        count = "<0.1";
    } else if (tenths % 10 != 0) {
        count = int128::to_string(tenths / 10) + "." + int128::to_string(tenths % 10);
    } else {
        count = int128::to_string(tenths / 10);
    }
    return i18n::tr_count(locale, years ? "{count} years" : "{count} months", format::format_decimal(locale, count),
                          static_cast<double>(tenths) / 10.0);
}

// The monthly gap is numerator / (denominator × months). Keeping the two parts avoids rounding
// before the runway is divided out; a negative numerator is a surplus.
struct Gap {
    i128 numerator = 0;  // G: spending minus income over the period, times D
    i128 denominator = 1;  // D
};

// Computes spending × months - (active + passive) × denominator. Spending of 200000 cents a month
// over 3 months against 450000 active and 60000 passive gives 600000 - 510000 = 90000, or 30000 a
// month. Realized gains are left out, although they count in the summary's total.
std::optional<Gap> monthly_gap(const RunwayView& view, std::string_view default_active,
                               std::string_view default_passive, std::string_view default_spending,
                               const std::optional<exchange_rates::Fraction>& spending_exact,
                               const ValuedIncomeSummary& summary) {
    // All three texts must parse before anything is computed; the dereference of the spending
    // cents below relies on it.
    if (!is_plain_amount(view.spending_text) || !is_plain_amount(view.active_text) ||
        !is_plain_amount(view.passive_text)) {
        return std::nullopt;
    }
    const i128 months = summary.months;
    // An edited text is a monthly figure and is scaled up to the period. An unedited one uses the
    // exact period total, because the shown average is rounded: 1000 cents over 3 months show as
    // 333, and 333 × 3 would lose a cent.
    const OptCents active =
        view.active_text != default_active ? mul(format::cents(view.active_text), months) : summary.active_total;
    const OptCents passive =
        view.passive_text != default_passive ? mul(format::cents(view.passive_text), months) : summary.passive_total;
    std::optional<exchange_rates::Fraction> spending;
    if (view.spending_text != default_spending) {
        spending = exchange_rates::Fraction{*format::cents(view.spending_text), 1};
    } else {
        spending = spending_exact;
    }
    // A denominator of zero or less would flip the sign of the gap or break the later divisions.
    if (!spending || spending->denominator <= 0) return std::nullopt;
    const OptCents numerator = sub(mul(spending->numerator, months), mul(add(active, passive), spending->denominator));
    if (!numerator) return std::nullopt;
    return Gap{*numerator, spending->denominator};
}

// The checks run in a fixed order: unknown input leaves the absent mark, covered expenses come
// next whatever the amount, and only then does an empty tier count as zero months. The amount is
// set before them, so it is kept even when no duration can be told.
RunwayTier runway_tier(Locale locale, std::string title, std::string subtitle, OptCents amount,
                       const std::optional<Gap>& gap, std::uint32_t months,
                       const std::optional<std::chrono::year_month_day>& start) {
    RunwayTier tier;
    tier.amount = amount;
    tier.title = std::move(title);
    tier.subtitle = std::move(subtitle);
    tier.duration = std::string(format::ABSENT);
    if (!amount || !gap) return tier;
    if (gap->numerator <= 0) {
        tier.duration = i18n::tr(locale, "expenses covered");
        return tier;
    }
    // Nothing to spend, or net debt, runs out at once, so the end date is the start itself.
    if (*amount <= 0) {
        tier.duration = i18n::tr_count(locale, "{count} months", "0", 0);
        if (start) tier.end_date = calendar::iso_date(*start);
        return tier;
    }
    // The amount is multiplied by months and denominator because the gap numerator carries both
    // factors; x / numerator is then the runway in months.
    const OptCents x = mul(mul(*amount, i128(months)), gap->denominator);
    if (!x) return tier;
    auto label = duration_label(locale, *x, gap->numerator);
    if (!label) return tier;
    tier.duration = std::move(*label);
    tier.end_date = runway_end_date(start, static_cast<double>(*x) / static_cast<double>(gap->numerator));
    return tier;
}

}  // namespace

// Sums the converted cents per classification. One line without a value makes its classification's
// total unknown, and with it the overall total, while the other classifications keep theirs.
ValuedIncomeSummary summarize_valued_income(const std::vector<ReportEntry>& entries, Currency display,
                                            std::int32_t year, std::string_view today,
                                            const exchange_rates::RateHistory* history) {
    ValuedIncomeSummary summary;
    summary.months = months_so_far(year, today);
    OptCents totals[3] = {i128(0), i128(0), i128(0)};
    const std::string year_prefix = std::to_string(year) + "-";
    for (const ValuedReportEntry& line : value_report_entries(entries, display, history)) {
        // Noted before the date filter, so a provisional rate on a line outside the period also
        // sets the flag.
        if (line.conversion.provisional) summary.provisional_rate = true;
        const std::string_view received_on = line.entry.received_on;
        // The dates are compared as texts, which matches calendar order only for the zero-padded
        // year-month-day form.
        if (!received_on.starts_with(year_prefix) || received_on > today) continue;
        // The classification is used directly as an index, so its values must stay within 0 to 2.
        OptCents& total = totals[static_cast<std::size_t>(line.entry.classification)];
        total = add(total, line.conversion.value);
    }
    summary.active_total = totals[static_cast<std::size_t>(IncomeClassification::Active)];
    summary.passive_total = totals[static_cast<std::size_t>(IncomeClassification::Passive)];
    summary.realized_total = totals[static_cast<std::size_t>(IncomeClassification::Realized)];
    summary.total = add(add(summary.active_total, summary.passive_total), summary.realized_total);
    summary.monthly_total = monthly_average(summary.total, summary.months);
    summary.monthly_active = monthly_average(summary.active_total, summary.months);
    summary.monthly_passive = monthly_average(summary.passive_total, summary.months);
    return summary;
}

// The share is passive income over spending × months, as a whole percentage rounded half up for
// positive income. It stays unknown if a product overflows.
std::optional<PassiveCoverage> passive_coverage(Locale locale, const ValuedIncomeSummary& summary,
                                                std::optional<i128> monthly_spending) {
    if (!monthly_spending || *monthly_spending <= 0 || !summary.passive_total) return std::nullopt;
    const OptCents spent = mul(*monthly_spending, i128(summary.months));
    const OptCents hundredfold = mul(*summary.passive_total, i128(100));
    // A known result here also proves that the spent amount is known, so the divisions below may
    // dereference it.
    const OptCents rounded = spent ? add(hundredfold, *spent / 2) : std::nullopt;
    if (!rounded) return std::nullopt;
    const i128 passive = *summary.passive_total;
    const i128 percentage = *rounded / *spent;

    std::string number;
    // 100 is shown only for an exact match: 299000 of 300000 rounds to 100 but reads as under 100,
    // and 301000 as over.
    if (percentage == 100 && passive != *spent) {
        number = passive > *spent ? ">100" : "<100";
    } else if (passive > 0 && percentage == 0) {
        number = "<1";
    } else {
        number = int128::to_string(percentage);
    }
    PassiveCoverage coverage;
    coverage.text = format::format_percent(locale, number);
    coverage.bar = static_cast<float>(percentage < 100 ? percentage : 100);
    return coverage;
}

// Defaults are filled in first, then the texts are checked, then one gap is computed for all
// tiers. An unknown default is an empty text and is not marked invalid.
RunwayView evaluate_runway(Locale locale, Currency display, const RunwayAmounts& amounts, std::string_view liquid_title,
                           std::optional<i128> monthly_spending,
                           const std::optional<exchange_rates::Fraction>& spending_exact,
                           const ValuedIncomeSummary& summary, const RunwayScenario& scenario,
                           const std::optional<std::chrono::year_month_day>& start) {
    const std::string default_spending = plain_text(monthly_spending);
    const std::string default_active = plain_text(summary.monthly_active);
    const std::string default_passive = plain_text(summary.monthly_passive);

    RunwayView view;
    view.spending_text = scenario.spending.value_or(default_spending);
    view.active_text = scenario.active.value_or(default_active);
    view.passive_text = scenario.passive.value_or(default_passive);
    view.spending_invalid = !view.spending_text.empty() && !is_plain_amount(view.spending_text);
    view.active_invalid = !view.active_text.empty() && !is_plain_amount(view.active_text);
    view.passive_invalid = !view.passive_text.empty() && !is_plain_amount(view.passive_text);
    // Compares texts, so retyping the default value does not count as a change.
    view.modified = view.spending_text != default_spending || view.active_text != default_active ||
                    view.passive_text != default_passive;

    const std::uint32_t months = summary.months;
    std::optional<Gap> gap =
        monthly_gap(view, default_active, default_passive, default_spending, spending_exact, summary);
    const OptCents divisor = gap ? mul(gap->denominator, i128(months)) : std::nullopt;
    // If the divisor overflows, the gap is dropped too, so the gap text and all tiers agree that
    // it is unknown. From here on a set gap implies a set divisor.
    if (!divisor) gap.reset();

    if (!gap) {
        view.gap_text = std::string(format::ABSENT);
    } else if (gap->numerator > 0) {
        view.gap_text = monthly_amount(locale, display, gap->numerator, *divisor);
    } else {
        view.gap_text = format::money(locale, i128(0), display);
        view.surplus_text = gap->numerator == 0 ? format::money(locale, i128(0), display)
                                                : monthly_amount(locale, display, -gap->numerator, *divisor);
    }

    view.tiers.push_back(runway_tier(locale, "cash only", "available cash", amounts.cash, gap, months, start));
    view.tiers.push_back(
        runway_tier(locale, std::string(liquid_title), "easy to sell", amounts.liquid, gap, months, start));
    view.tiers.push_back(runway_tier(locale, "all assets", "after debts", amounts.all, gap, months, start));
    return view;
}

std::optional<std::string> runway_end_date(const std::optional<std::chrono::year_month_day>& start, double months) {
    using namespace std::chrono;
    // An overflowing division by the caller can give infinity, which is refused here along with
    // negative and undefined values.
    if (!start || !std::isfinite(months) || months < 0) return std::nullopt;
    const int start_year = static_cast<int>(start->year());
    if (start_year < 1 || start_year > 9999) return std::nullopt;
    const double whole = std::floor(months);
    const double month_index = static_cast<double>(start_year) * 12 + (static_cast<unsigned>(start->month()) - 1);
    // Months are counted from year 0, so December 9999 is 9999 × 12 + 11 = 119999. The check also
    // keeps the conversion to an integer below in range.
    if (month_index + whole > 119999) return std::nullopt;

    const auto whole_months = static_cast<std::int64_t>(whole);
    const sys_days from{calendar::add_months_clamped(*start, whole_months)};
    const sys_days to{calendar::add_months_clamped(*start, whole_months + 1)};
    // The leftover fraction is taken of the month it falls in: 1.5 months from 10 January 2025
    // leave half of the 28 days from 10 February to 10 March, so the end is 24 February.
    const double length = static_cast<double>((to - from).count());
    // The second term absorbs the rounding error of the months' fraction.
    const double extra =
        std::floor((months - whole) * length + std::max(months, 1.0) * std::ldexp(1.0, -52) * length * 4);
    if (extra > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
    const auto extra_days = extra < 0 ? 0 : static_cast<std::int64_t>(extra);
    const sys_days first_after_range{year(10000) / January / 1};
    // The whole months may still fit in 9999 while the extra days pass its last day.
    if (extra_days >= (first_after_range - from).count()) return std::nullopt;
    const year_month_day end{from + days(extra_days)};
    return calendar::iso_date(end);
}

}  // namespace norvex::income
