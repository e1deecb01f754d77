// The income page's figures: the chosen year's lines valued at the rates of
// their receipt dates, the year's summary, the converted monthly spending
// and its coverage; kept until what they come from changes.

#include <algorithm>
#include <string>

#include "money/exchange_rates.h"
#include "pages/income/income_page.h"
#include "pages/income/income_parts.h"

namespace norvex {

namespace {

// The year's figures with the amounts left out: what a year whose lines
// have not arrived shows.
income::ValuedIncomeSummary unknown_summary(std::int32_t year, std::string_view today) {
    // Only the months are taken from this summary. Every other member of the result keeps its
    // default, so the totals of an empty list are not passed on as if they were the year's.
    income::ValuedIncomeSummary summary = income::summarize_valued_income({}, format::Currency::EUR, year, today, {});
    income::ValuedIncomeSummary unknown;
    unknown.months = summary.months;
    return unknown;
}

bool has_foreign_receipt(const std::vector<income::ValuedReportEntry>& rows, format::Currency display,
                         std::int32_t year) {
    // The dash closes the year: "2024-" matches a receipt on "2024-03-15". A foreign line dated in
    // another year does not count, and an empty list gives false.
    const std::string prefix = std::to_string(year) + "-";
    return std::any_of(rows.begin(), rows.end(), [&](const income::ValuedReportEntry& row) {
        return row.entry.currency != display && row.entry.received_on.starts_with(prefix);
    });
}

}  // namespace

std::vector<std::int32_t> income_menu_years(std::int32_t newest, std::int32_t earliest, std::int32_t chosen) {
    // With newest 2024, earliest 1960 and chosen 1950 the floor is 1974: the loop lists 2024 down
    // to 1974, 51 years, and 1950 follows at the end. A chosen year inside the range is not added
    // twice.
    const std::int32_t floor = std::max(earliest, newest - MAX_MENU_YEARS);
    std::vector<std::int32_t> years;
    if (chosen > newest) years.push_back(chosen);
    for (std::int32_t year = newest; year >= floor; --year) years.push_back(year);
    if (chosen < floor) years.push_back(chosen);
    return years;
}

// Needs view.dashboard to be loaded, as it is dereferenced unchecked. `year_data` must belong to
// `year`; it is ignored when `year` is the dashboard's own.
IncomeFigures compute_income_figures(const NorvexView& view, std::int32_t year, const jobs::IncomeYearData* year_data) {
    const dashboard::DashboardSnapshot& data = *view.dashboard;
    const format::Currency display = view.display_currency;
    IncomeFigures figures;
    figures.chosen_year = year;
    figures.newest_year = data.year;

    // Both point into the dashboard or `year_data`. Null entries mean the lines are not at hand; a
    // null history beside entries means only the rates are.
    const std::vector<income::ReportEntry>* entries = nullptr;
    const exchange_rates::RateHistory* history = nullptr;
    std::int32_t chosen_first_year = view.dashboard_details.first_income_year;
    figures.report_has_spending = data.spending.has_value();
    if (year == data.year) {
        entries = &data.entries;
        history = data.rate_history ? &*data.rate_history : nullptr;
        figures.pending_dividends = view.dashboard_details.pending_dividends;
        figures.stale_sales = view.dashboard_details.stale_sales;
    } else if (year_data != nullptr) {
        const income::IncomeReport& report = year_data->income;
        entries = &report.entries;
        history = year_data->rate_history ? &*year_data->rate_history : nullptr;
        figures.report_has_spending = report.spending.has_value();
        figures.pending_dividends = report.pending_dividends;
        figures.stale_sales = report.stale_sales;
        chosen_first_year = report.first_year;
    }
    figures.year_ready = entries != nullptr;
    figures.rates_missing = figures.year_ready && history == nullptr;
    figures.history_fallback = history != nullptr && history->using_fallback;

    // A first year of zero or less counts as unknown and is skipped, or it would stretch the menu
    // to its full length. With data of 2024, chosen 2022 and first years 0 and 2019, earliest
    // becomes 2019.
    std::int32_t earliest = std::min(data.year, year);
    for (std::int32_t first : {chosen_first_year, view.dashboard_details.first_income_year}) {
        if (first > 0) earliest = std::min(earliest, first);
    }
    figures.menu_years = income_menu_years(data.year, earliest, year);

    // The spending is the account's, whatever year is shown.
    std::optional<exchange_rates::DatedRates> rates;
    if (data.exchange_rates) rates = data.exchange_rates->as_dated();
    if (data.spending) {
        if (const std::optional<int128::i128> cents = format::cents(data.spending->amount)) {
            figures.monthly_spending =
                exchange_rates::convert_cents(*cents, data.spending->currency, display, rates ? &*rates : nullptr);
            // Records that the currencies differ, whatever the conversion returned. An amount that
            // cannot be read as cents leaves this false and the spending empty.
            figures.spending_converted = data.spending->currency != display;
        }
    }

    // Comes after the spending, so that its card has a figure while the year's lines are still on
    // their way.
    if (!entries) {
        figures.summary = unknown_summary(year, data.today);
        return figures;
    }
    figures.rows = income::value_report_entries(*entries, display, history);
    figures.summary = income::summarize_valued_income(*entries, display, year, data.today, history);
    figures.coverage = income::passive_coverage(view.preferences.locale, figures.summary, figures.monthly_spending);
    figures.foreign_receipt = has_foreign_receipt(figures.rows, display, year);
    return figures;
}

std::int32_t IncomePage::shown_year(const NorvexView& view) const {
    if (income_year) return *income_year;
    if (view.dashboard) return view.dashboard->year;
    return static_cast<std::int32_t>(int(jobs::local_today().year()));
}

const IncomeFigures& IncomePage::figures(const NorvexView& view) {
    const FiguresKey key{view.dashboard.version(), data_revision_, shown_year(view), view.preferences.locale,
                         view.display_currency};
    if (figures_key_ != key) {
        // The stored data may be of a year chosen earlier. With 2021 stored and 2020 chosen, null
        // is passed and the year counts as not ready until its own data arrive.
        const bool other_year_loaded = income_year_data && income_data_year == key.year;
        figures_ = compute_income_figures(view, key.year, other_year_loaded ? &*income_year_data : nullptr);
        figures_key_ = key;
    }
    return figures_;
}

// Calling figures() first guarantees that figures_key_ is set before it is dereferenced. The
// returned reference is to the cache, which a later call may refill.
const IncomePage::ListedRows& IncomePage::listed_rows(const NorvexView& view) {
    const IncomeFigures& shown = figures(view);
    if (!rows_key_ || rows_key_->first != *figures_key_ || rows_key_->second != income_filter) {
        listed_.rows.clear();
        // Each kept line appends the previous top plus its own height: heights 40 and 60 give 0,
        // 40, 100. With nothing kept, the single 0 is the list's height.
        listed_.tops.assign(1, 0.0f);
        for (std::size_t i = 0; i < shown.rows.size(); ++i) {
            const income::IncomeClassification kept = shown.rows[i].entry.classification;
            // Relies on the filter's values being the classification's plus one, since 0 is taken
            // by All. Reordering either enum would make the filter keep the wrong lines.
            const bool keep = income_filter == IncomeEntryFilter::All ||
                              static_cast<std::uint8_t>(kept) + 1 == static_cast<std::uint8_t>(income_filter);
            if (!keep) continue;
            listed_.rows.push_back(i);
            listed_.tops.push_back(listed_.tops.back() +
                                   income_parts::row_height(shown.rows[i], view.display_currency));
        }
        rows_key_ = {*figures_key_, income_filter};
    }
    return listed_;
}

// The revision is part of the figures' key, and that key is part of the rows' key, so one step
// here outdates both caches.
void IncomePage::account_data_loaded(NorvexView&, jobs::AccountData&, NorvexView::Cx&) { ++data_revision_; }

}  // namespace norvex
