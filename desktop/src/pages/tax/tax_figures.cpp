// The annual tax page's figures: the years and profiles on offer, the
// chosen ones, the groups of the core's annual calculation and the totals of
// the complete groups; kept until the data or a choice changes. And the
// page's actions.

#include <algorithm>
#include <set>
#include <string>
#include <utility>

#include "base/int128.h"
#include "dialogs/trade_dialog.h"
#include "main/view_tasks.h"
#include "money/format.h"
#include "money/format_dates.h"
#include "page_kit/navigation.h"
#include "pages/tax/tax_page.h"
#include "portfolio/tax_records.h"
#include "runtime_job.h"
#include "settings/i18n.h"

namespace norvex {

namespace {

using int128::i128;

// The year of a date's first four bytes: four digits, or a sign and three.
std::optional<std::int32_t> year_of(std::string_view date) {
    // Four bytes are the least that can hold a year; the check also makes front() and the read of
    // date[4] below valid.
    if (date.size() < 4) return std::nullopt;
    // A fifth byte that continues a character means the four bytes end
    // inside one.
    if (date.size() > 4 && (static_cast<unsigned char>(date[4]) & 0xC0) == 0x80) return std::nullopt;
    std::string_view digits = date.substr(0, 4);
    bool negative = false;
    // The sign takes one of the four bytes: "2024-05-01" gives 2024, while "-044-05-01" gives -44.
    if (digits.front() == '+' || digits.front() == '-') {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    std::int32_t value = 0;
    for (char c : digits) {
        // One byte that is not a digit rejects the whole date, so "20a4" adds no year to the list.
        // With at most four digits the value cannot overflow.
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

// The comparison is exact, upper and lower case included. None is returned for an unknown code and
// for an empty one that no currency carries, and callers choose their own fallback.
std::optional<format::Currency> currency_of(std::string_view code) {
    for (format::Currency currency : format::ALL_CURRENCIES) {
        if (format::currency_code(currency) == code) return currency;
    }
    return std::nullopt;
}

// The part of a profile key after its first "/", up to the next.
std::string_view currency_part(std::string_view profile) {
    const std::size_t slash = profile.find('/');
    if (slash == std::string_view::npos) return {};
    std::string_view rest = profile.substr(slash + 1);
    return rest.substr(0, rest.find('/'));
}

// The key that groups records by residence and filing currency, for example "RO/RON".
// compute_annual_tax_figures builds the same form from a residence period; if the two differed,
// one profile would appear twice.
std::string profile_of(const tax::AnnualTaxRecord& record) {
    return record.snapshot.inputs.residence + "/" + std::string(format::currency_code(record.snapshot.inputs.filing));
}

// An incomplete group is left out of the page totals altogether, including the records in it that
// were counted.
bool complete(const tax::AnnualTaxGroup& group) { return group.messages.empty() && group.count > 0; }

i128 metric_of(const tax::AnnualTaxGroup& group, TaxMetric metric) {
    switch (metric) {
    case TaxMetric::Calculated: return group.calculated;
    case TaxMetric::Withheld: return group.withheld;
    case TaxMetric::Credit: return group.credit;
    case TaxMetric::Due: break;
    }
    return group.due;
}

// Sums the four metrics over the complete groups. With one complete group due 500 and one
// incomplete group due 300, the total due is 500 and figures.partial tells that something is
// missing. `partial` must therefore be set before this call.
void total_up(AnnualTaxFigures& figures) {
    bool any_complete = false;
    i128 sums[4] = {0, 0, 0, 0};
    for (const tax::AnnualTaxGroup& group : figures.groups) {
        if (!complete(group)) continue;
        any_complete = true;
        // The cast relies on TaxMetric's values 0 to 3 meaning calculated, withheld, credit and
        // due, the order in which the sums are read back below.
        for (int m = 0; m < 4; ++m) sums[m] += metric_of(group, static_cast<TaxMetric>(m));
    }
    // Nothing complete although there is something to review: the totals keep their initial state,
    // so that zeros do not pass for a result. A year with no groups and nothing to review does get
    // zeros.
    if (!any_complete && figures.partial) return;
    figures.calculated = sums[0];
    figures.withheld = sums[1];
    figures.credit = sums[2];
    figures.due = sums[3];
}

}  // namespace

// Works from its arguments alone. It settles the year first, then the profiles of that year, then
// the groups of the chosen profile, because each step narrows the records for the next.
AnnualTaxFigures compute_annual_tax_figures(const tax::CollectedTaxRecords& collected,
                                            const std::vector<tax::Residence>& periods, std::int32_t data_year,
                                            std::optional<std::int32_t> chosen_year,
                                            const std::optional<std::string>& chosen_profile) {
    AnnualTaxFigures figures;
    // Ordered from the newest year down and free of duplicates. The data's own year is always in
    // it, so the list is not empty even without records.
    std::set<std::int32_t, std::greater<>> years = {data_year};
    for (const tax::UnreviewedSale& sale : collected.unreviewed_sales) {
        if (auto year = year_of(sale.date)) years.insert(*year);
    }
    for (const tax::AnnualTaxRecord& record : collected.records) {
        if (auto year = year_of(record.snapshot.event.date)) years.insert(*year);
    }
    figures.years.assign(years.begin(), years.end());
    // A chosen year that no longer occurs in the data gives way to data_year instead of showing an
    // empty year.
    figures.year = chosen_year && years.contains(*chosen_year) ? *chosen_year : data_year;

    // The dash closes the year, so only dates that begin with exactly "2024-" belong to 2024.
    const std::string prefix = std::to_string(figures.year) + "-";
    // Pointers into collected.records, which stays unchanged during this function. Records are
    // copied only once the profile is known.
    std::vector<const tax::AnnualTaxRecord*> year_records;
    for (const tax::AnnualTaxRecord& record : collected.records) {
        if (record.snapshot.event.date.starts_with(prefix)) year_records.push_back(&record);
    }
    for (const tax::UnreviewedSale& sale : collected.unreviewed_sales) {
        if (sale.date.starts_with(prefix)) figures.sales_to_review.push_back(sale);
    }

    std::set<std::string> profiles;
    for (const tax::AnnualTaxRecord* record : year_records) profiles.insert(profile_of(*record));
    // The residence on the last day of the year is offered as a profile even when no record uses
    // it, so a year without calculations can still have a profile.
    if (const tax::Residence* last = tax::residence_on(periods, std::to_string(figures.year) + "-12-31")) {
        profiles.insert(last->country + "/" + std::string(format::currency_code(last->currency)));
    }
    figures.profiles.assign(profiles.begin(), profiles.end());
    // A profile chosen for another year may not exist in this one. The first in sorted order then
    // takes its place; with no profiles at all, figures.profile stays as it was initialised.
    if (chosen_profile && profiles.contains(*chosen_profile)) {
        figures.profile = *chosen_profile;
    } else if (!figures.profiles.empty()) {
        figures.profile = figures.profiles.front();
    }
    // RON is the fallback when the profile is empty or its currency code is not a known one.
    figures.currency = currency_of(currency_part(figures.profile)).value_or(format::Currency::RON);

    std::vector<tax::AnnualTaxRecord> chosen;
    for (const tax::AnnualTaxRecord* record : year_records) {
        if (profile_of(*record) == figures.profile) chosen.push_back(*record);
    }
    figures.groups = tax::annual_tax(chosen);
    // Partial means that some part of the year is not in the totals: a sale without review, a
    // group with fewer counted than existing records, such as 2 of 3, or a group with a message.
    // Unreviewed sales count for the whole year, whatever the profile.
    figures.partial = !figures.sales_to_review.empty() ||
                      std::any_of(figures.groups.begin(), figures.groups.end(), [](const tax::AnnualTaxGroup& group) {
                          return group.count < group.records.size() || !group.messages.empty();
                      });
    total_up(figures);
    return figures;
}

// Turns a profile key into a label, for instance the country's name and the currency sign for
// "RO/RON". A country or currency without a known name or sign appears as its code.
std::string group_label(Locale locale, std::string_view profile) {
    const std::size_t slash = profile.find('/');
    const std::string_view country = profile.substr(0, slash);
    std::string country_text;
    // A key such as "/RON" has no country, which is said openly instead of starting the label with
    // the separator.
    if (country.empty()) {
        country_text = i18n::tr(locale, "needs review");
    } else {
        std::optional<std::string_view> name = format::country_name(locale, country);
        country_text = std::string(name ? *name : country);
    }
    const std::string_view code = currency_part(profile);
    const std::optional<format::Currency> currency = currency_of(code);
    const std::string currency_text(currency ? format::currency_sign(*currency) : code);
    return country_text + " · " + currency_text;
}

// Cents that are absent are passed on as none, which keeps a missing amount distinct from a zero
// amount.
std::string signed_money(Locale locale, format::Currency currency, const std::optional<std::string>& cents) {
    return format::money(locale, cents ? tax::parse_cents(*cents) : std::nullopt, currency);
}

// ---- the cache ---------------------------------------------------------------

TaxPage TaxPage::create(NorvexView&, NorvexView::Cx&) { return {}; }

namespace {

// `collected` is none when the records of this data are still to be
// collected.
asio::awaitable<TaxPage::ComputedFigures> tax_figures_job(std::shared_ptr<const dashboard::DashboardSnapshot> data,
                                                          std::shared_ptr<const tax::CollectedTaxRecords> collected,
                                                          std::optional<std::int32_t> year,
                                                          std::optional<std::string> profile) {
    // Dereferenced without a test, so the caller has to make sure the snapshot has a portfolio;
    // request_figures does. The shared pointer keeps the snapshot alive while the job runs.
    const portfolio::ValuationInputs& inputs = *data->portfolio;
    // Collecting depends on the data alone, not on year or profile, so records from an earlier job
    // on the same data are reused.
    if (!collected) {
        collected = std::make_shared<const tax::CollectedTaxRecords>(
            tax::collect_tax_records(inputs.portfolio, inputs.brokers));
    }
    const std::int32_t data_year = static_cast<int>(data->today_date.year());
    TaxPage::ComputedFigures computed;
    computed.figures = compute_annual_tax_figures(*collected, inputs.tax_settings.periods, data_year, year, profile);
    // Moved only after the figures were computed from it. It travels back with them so that the
    // page can keep it for the next choice.
    computed.collected = std::move(collected);
    co_return computed;
}

// The parameters are taken by value because the coroutine outlives the call that started it. Year
// and profile are copied out of the key, which is needed whole once the job ends.
ui::Task tax_figures_task(WeakView view, ui::App* app, std::shared_ptr<const dashboard::DashboardSnapshot> data,
                          std::shared_ptr<const tax::CollectedTaxRecords> collected, TaxPage::FiguresKey key) {
    ui::JobOutcome<TaxPage::ComputedFigures> outcome =
        co_await ui::await_runtime(tax_figures_job(std::move(data), std::move(collected), key.year, key.profile));
    view.update(*app, [&](NorvexView& v, NorvexView::Cx& cx) {
        v.tax_page->on_figures_computed(v, std::move(key), std::move(outcome), cx);
    });
}

}  // namespace

// New data makes both the records and the figures obsolete. Clearing figures_key_ makes figures()
// return null until the new computation arrives.
void TaxPage::account_data_loaded(NorvexView& view, jobs::AccountData&, NorvexView::Cx& cx) {
    collected_version_.reset();
    collected_.reset();
    figures_key_.reset();
    request_figures(view, cx);
}

// Hands out the figures only while they fit the current data and choices, otherwise null. The
// pointer leads into the page itself, and a later computation overwrites what it shows.
const AnnualTaxFigures* TaxPage::figures(const NorvexView& view) const {
    return figures_key_ == key_now(view) ? &figures_ : nullptr;
}

void TaxPage::request_figures(NorvexView& view, NorvexView::Cx& cx) {
    if (!view.dashboard || !view.dashboard->portfolio) return;
    const FiguresKey key = key_now(view);
    // Repeated calls are cheap: nothing starts when the figures are already there or the same key
    // is under way. After a failed job pending_key_ stays set, which is what holds back another
    // attempt with the same key.
    if (figures_key_ == key || pending_key_ == key) return;
    // Replaces the key of an earlier job that may still be running; its result is then recognised
    // as outdated in on_figures_computed.
    pending_key_ = key;
    // Left null when the kept records belong to other data, which tells the job to collect them
    // itself.
    std::shared_ptr<const tax::CollectedTaxRecords> collected;
    if (collected_version_ == key.data) collected = collected_;
    view.track_task(
        cx.spawn(tax_figures_task(cx.weak_entity(), &cx.app(), view.dashboard.share(), std::move(collected), key)));
}

void TaxPage::on_figures_computed(NorvexView& view, FiguresKey key, ui::JobOutcome<ComputedFigures> outcome,
                                  NorvexView::Cx& cx) {
    // A computation that failed (it never should: it only adds up figures)
    // is not started again for the same data and choices at every frame.
    if (!outcome.succeeded()) return;
    // The records of the data loaded now serve later choices, even when
    // these figures come too late.
    if (key.data == view.dashboard.version() && collected_version_ != key.data) {
        // Takes only the records out of the outcome; the figures in it are still intact for the
        // step below.
        collected_ = std::move(outcome.value().collected);
        collected_version_ = key.data;
    }
    // A newer request has taken over. With the choice changed from 2023 to 2024 during the first
    // job, the 2023 figures are dropped here and pending_key_ goes on waiting for 2024.
    if (pending_key_ != key) return;
    pending_key_.reset();
    // The data or a choice may have changed without a new request. The figures are then not
    // stored, but pending_key_ is already clear, so a later request can start.
    if (key == key_now(view)) {
        figures_ = std::move(outcome.value().figures);
        figures_key_ = key;
    }
    cx.notify();
}

// ---- the actions ---------------------------------------------------------------

void TaxPage::choose_year(NorvexView& view, std::int32_t year, NorvexView::Cx& cx) {
    // Set before request_figures so that the new key can carry this year. The chosen profile is
    // left alone; compute_annual_tax_figures falls back to another if this year lacks it.
    tax_year = year;
    view.open_popup.reset();
    request_figures(view, cx);
    cx.notify();
}

void TaxPage::choose_profile(NorvexView& view, std::string profile, NorvexView::Cx& cx) {
    tax_profile = std::move(profile);
    view.open_popup.reset();
    request_figures(view, cx);
    cx.notify();
}

void TaxPage::toggle_group(NorvexView&, std::string key, NorvexView::Cx& cx) {
    // The list is used as a set: a key is removed if present and added if not, so toggling does
    // not create duplicates.
    auto found = std::find(expanded_tax_groups.begin(), expanded_tax_groups.end(), key);
    if (found != expanded_tax_groups.end()) {
        expanded_tax_groups.erase(found);
    } else {
        expanded_tax_groups.push_back(std::move(key));
    }
    cx.notify();
}

// Opens the groups behind one of the page's totals. The open list is replaced, so groups opened by
// hand close unless they qualify too.
void TaxPage::open_metric(NorvexView& view, TaxMetric metric, NorvexView::Cx& cx) {
    if (!view.dashboard || !view.dashboard->portfolio) return;
    const AnnualTaxFigures* shown = figures(view);
    // While the figures are being computed there are no groups to choose from, and the open list
    // stays as it is.
    if (shown == nullptr) return;
    std::vector<std::string> keys;
    for (const tax::AnnualTaxGroup& group : shown->groups) {
        // A group qualifies when it has an amount in this metric or records that were not counted.
        // For the credit, a group with 0 and 4 of 4 records stays closed, while one with 0 and 3
        // of 4 opens, as the missing record may matter.
        if (metric_of(group, metric) != 0 || group.count != group.records.size()) keys.push_back(group.key);
    }
    expanded_tax_groups = std::move(keys);
    cx.notify();
}

void TaxPage::open_record(NorvexView& view, std::string record_key, std::string holding_id, NorvexView::Cx& cx) {
    // The holding's page opens with this sale or dividend unfolded in its
    // activity; the keys there are the records' own.
    page_kit::show_holding(view, std::move(holding_id), std::move(record_key), cx);
}

void TaxPage::review_sale(NorvexView& view, std::string holding_id, std::string trade_id, NorvexView::Cx& cx) {
    // holding_id is passed without a move, unlike in open_record, because the search below still
    // needs it.
    page_kit::show_holding(view, holding_id, std::nullopt, cx);
    // The sale opens in the trade dialog for editing, when it is still there.
    if (view.account && view.dashboard && view.dashboard->portfolio) {
        // Looks up the trade by its ids in the data loaded now. If either id is gone, no dialog
        // opens and the user simply lands on the holding's page.
        for (const portfolio::PortfolioHolding& holding : view.dashboard->portfolio->portfolio.holdings) {
            if (holding.id != holding_id) continue;
            for (const portfolio::Trade& trade : holding.trades) {
                if (trade.id == trade_id) open_trade_modal(view, holding_id, trade, cx);
            }
        }
    }
    cx.notify();
}

void TaxPage::open_tax_settings(NorvexView& view, NorvexView::Cx& cx) {
    page_kit::show_page(view, Page::TaxSettings, cx);
}

}  // namespace norvex
