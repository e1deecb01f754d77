#pragma once
// The income page: the monthly spending beside the chosen year's summary,
// the year's income lines, and the income dialog that adds, edits and
// deletes entries and sets the spending. The state holds the dialog's inputs
// and record, the chosen year with its own load, and the year's figures,
// computed again only when what they come from changes.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/jobs/account_data.h"
#include "main/input_set.h"
#include "main/norvex_view.h"
#include "main/page_hooks.h"
#include "pages/income/income_dialog.h"
#include "planning/income.h"
#include "planning/income_report.h"
#include "planning/income_runway.h"
#include "ui.h"

namespace norvex {

// Which lines of the year the entries list keeps.
enum class IncomeEntryFilter : std::uint8_t { All = 0, Active = 1, Passive = 2, Realized = 3 };

// The chosen year's figures in the display currency, from the loaded data.
struct IncomeFigures {
    std::int32_t chosen_year = 0;
    std::int32_t newest_year = 0;  // the loaded data's own year
    // The year menu, newest first: at most 50 years back from the newest,
    // and the chosen year wherever it lies.
    std::vector<std::int32_t> menu_years;
    // The chosen year's lines are at hand (the loaded data's year, or
    // another year once its load arrived).
    bool year_ready = false;
    std::vector<income::ValuedReportEntry> rows;  // newest first
    income::ValuedIncomeSummary summary;
    std::optional<int128::i128> monthly_spending;  // converted into the display currency
    bool spending_converted = false;
    std::optional<income::PassiveCoverage> coverage;
    bool report_has_spending = false;
    std::uint64_t pending_dividends = 0;
    std::uint64_t stale_sales = 0;
    // The year's rate history could not be loaded, or is the saved one.
    bool rates_missing = false;
    bool history_fallback = false;
    // A line of the chosen year in another currency than the display one.
    bool foreign_receipt = false;

    bool operator==(const IncomeFigures&) const = default;
};

// The year menu's rows: from `newest` down to `earliest`, at most
// MAX_MENU_YEARS back, with `chosen` added where it falls outside.
inline constexpr std::int32_t MAX_MENU_YEARS = 50;
std::vector<std::int32_t> income_menu_years(std::int32_t newest, std::int32_t earliest, std::int32_t chosen);

struct IncomePage {
    using Input = NorvexView::Input;
    // The income dialog's inputs.
    Input income_source_input;
    Input income_amount_input;
    Input income_date_input;
    InputSet inputs;

    // The page's year; its data come from the view's dashboard for the
    // snapshot's own year and from `income_year_data` for another.
    std::optional<std::int32_t> income_year;
    // The year last loaded (its rate history is absent when that year's
    // rates could not be loaded).
    std::optional<jobs::IncomeYearData> income_year_data;
    std::int32_t income_data_year = 0;
    bool income_year_loading = false;
    std::uint64_t income_generation = 0;
    std::string income_error;
    // The last save's line under the entries ("Changes saved."), until the
    // dialog opens again.
    std::string income_notice;
    IncomeEntryFilter income_filter = IncomeEntryFilter::All;
    std::optional<IncomeEntryForm> income_form;
    std::uint64_t income_form_instances = 0;

    static IncomePage create(NorvexView& view, NorvexView::Cx& cx);
    ui::Element render(NorvexView& view, ui::Window& window, NorvexView::Cx& cx);
    bool has_open_dialog() const { return income_form.has_value(); }
    // New data: the figures are computed afresh at the next frame.
    void account_data_loaded(NorvexView& view, jobs::AccountData& data, NorvexView::Cx& cx);
    // A refresh the user asked for reloads the year shown when it is not
    // the dashboard's (that one comes with the account data).
    void data_refreshed(NorvexView& view, NorvexView::Cx& cx);

    // The year shown: the chosen one, else the loaded data's.
    std::int32_t shown_year(const NorvexView& view) const;
    // The shown year's lines could not be loaded (its totals show "—").
    bool year_failed(const IncomeFigures& figures) const {
        return !figures.year_ready && !income_year_loading && !income_error.empty();
    }
    // The figures the page shows now (with dashboard data loaded).
    const IncomeFigures& figures(const NorvexView& view);
    // The kept lines under the filter, with where each begins in the list.
    struct ListedRows {
        std::vector<std::size_t> rows;  // indices into figures().rows
        std::vector<float> tops;  // one more than rows: the list's height last
    };
    const ListedRows& listed_rows(const NorvexView& view);

    // ---- the year ------------------------------------------------------------
    // Shows `year`: the dashboard's own at once, another after its load.
    void load_income_year(NorvexView& view, std::int32_t year, NorvexView::Cx& cx);
    void on_load_income_year_done(NorvexView& view, TaskOutcome<jobs::IncomeYearData> outcome, std::uint64_t generation,
                                  std::int32_t year, ui::Window& window, NorvexView::Cx& cx);
    void choose_income_year(NorvexView& view, std::int32_t year, NorvexView::Cx& cx);
    // A shared dialog saved trades or dividends: the year shown, when it is
    // not the loaded data's own, loads again.
    void dialog_news(NorvexView& view, const page_hooks::DialogNews& news, NorvexView::Cx& cx);
    // The retry of a year that did not load or whose rates are missing: asks
    // the server again, for the loaded data's own year by loading the
    // account's data again.
    void reload_shown_year(NorvexView& view, NorvexView::Cx& cx);
    void set_income_filter(NorvexView& view, IncomeEntryFilter filter, NorvexView::Cx& cx);
    void open_portfolio_from_income(NorvexView& view, NorvexView::Cx& cx);
    void open_tax_from_income(NorvexView& view, NorvexView::Cx& cx);
    void retry_account_load(NorvexView& view, NorvexView::Cx& cx) { view.load_account_data(false, cx); }

    // ---- the dialog ------------------------------------------------------------
    void add_income_entry(NorvexView& view, NorvexView::Cx& cx);
    void edit_income_entry(NorvexView& view, income::ReportEntry entry, NorvexView::Cx& cx);
    void open_income_modal(NorvexView& view, income::IncomeEntryDraft draft, NorvexView::Cx& cx);
    void open_spending_modal(NorvexView& view, std::optional<income::MonthlySpending> spending, NorvexView::Cx& cx);
    void save_income_form(NorvexView& view, bool delete_entry, NorvexView::Cx& cx);
    void submit_income_form(NorvexView& view, NorvexView::Cx& cx) { save_income_form(view, false, cx); }
    void delete_income_entry(NorvexView& view, NorvexView::Cx& cx) { save_income_form(view, true, cx); }
    void on_save_income_form_done(NorvexView& view, TaskOutcome<void> outcome, std::optional<std::int32_t> year,
                                  SaveOrigin origin, NorvexView::Cx& cx);
    // The cancel button: after a conflict it also reloads the account data.
    void close_income_modal(NorvexView& view, NorvexView::Cx& cx);
    // The frame's close control: drops the form unless a request runs.
    void dismiss_income_modal(NorvexView& view, NorvexView::Cx& cx);
    void choose_income_currency(NorvexView& view, format::Currency currency, NorvexView::Cx& cx);
    void choose_income_type(NorvexView& view, std::string type, NorvexView::Cx& cx);
    void choose_income_classification(NorvexView& view, bool passive, NorvexView::Cx& cx);
    // The inputs' texts into the open form.
    void on_income_input_changed(NorvexView& view, NorvexView::Cx& cx);

private:
    struct FiguresKey {
        std::uint64_t data = 0;  // the loaded data's version
        std::uint64_t year_data = 0;  // data_revision_
        std::int32_t year = 0;
        Locale locale = Locale::En;
        format::Currency display = format::Currency::EUR;
        bool operator==(const FiguresKey&) const = default;
    };
    // Raised whenever the page's own year data, or a new account load,
    // arrive.
    std::uint64_t data_revision_ = 0;
    std::optional<FiguresKey> figures_key_;
    IncomeFigures figures_;
    std::optional<std::pair<FiguresKey, IncomeEntryFilter>> rows_key_;
    ListedRows listed_;
};

// The figures of `year` as a fresh computation gives them; `year_data` is
// the loaded other year, if any.
IncomeFigures compute_income_figures(const NorvexView& view, std::int32_t year, const jobs::IncomeYearData* year_data);

}  // namespace norvex
