#pragma once
// The annual tax page: for one year and one residence profile (country and
// filing currency), the tax the saved sale and dividend calculations add up
// to, its breakdown by source country and kind of income, and the sales
// still waiting for a calculation. Every figure comes from the core's tax
// records; the page only chooses and lays them out.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/jobs/account_data.h"
#include "main/norvex_view.h"
#include "portfolio/valuation.h"
#include "tax/calculator.h"
#include "ui.h"

namespace norvex {

// What the page shows for the chosen year and profile, from the loaded data.
struct AnnualTaxFigures {
    std::vector<std::int32_t> years;  // newest first
    std::int32_t year = 0;
    std::vector<tax::UnreviewedSale> sales_to_review;  // of the year
    std::vector<std::string> profiles;  // "RO/RON", ascending
    std::string profile;  // empty when there is none
    format::Currency currency = format::Currency::RON;
    std::vector<tax::AnnualTaxGroup> groups;
    bool partial = false;
    // Over the complete groups; absent when none is complete and the
    // estimate is partial.
    std::optional<int128::i128> calculated;
    std::optional<int128::i128> withheld;
    std::optional<int128::i128> credit;
    std::optional<int128::i128> due;

    bool operator==(const AnnualTaxFigures&) const = default;
};

// The figures from the collected records, the year the data was loaded in
// and the stored choices (which may no longer be offered).
AnnualTaxFigures compute_annual_tax_figures(const tax::CollectedTaxRecords& collected,
                                            const std::vector<tax::Residence>& periods, std::int32_t data_year,
                                            std::optional<std::int32_t> chosen_year,
                                            const std::optional<std::string>& chosen_profile);

// "{country} · {currency}" of a profile key.
std::string group_label(Locale locale, std::string_view profile);
// A saved cents text as money; "—" for anything but an optional sign and
// digits within range.
std::string signed_money(Locale locale, format::Currency currency, const std::optional<std::string>& cents);

// A metric of the totals row.
enum class TaxMetric : std::uint8_t { Calculated, Withheld, Credit, Due };

struct TaxPage {
    std::optional<std::int32_t> tax_year;
    std::optional<std::string> tax_profile;
    // Keys of the breakdown's groups shown open.
    std::vector<std::string> expanded_tax_groups;
    // The list of sales to review, when it is long enough to scroll.
    ui::ScrollHandle review_scroll;

    static TaxPage create(NorvexView& view, NorvexView::Cx& cx);
    ui::Element render(NorvexView& view, ui::Window& window, NorvexView::Cx& cx);
    // New data: their figures are started on a worker at once, so that they
    // are mostly there when the page is opened.
    void account_data_loaded(NorvexView& view, jobs::AccountData& data, NorvexView::Cx& cx);

    // The loaded data were changed in place: their figures are computed
    // again.
    void loaded_data_edited(NorvexView& view, NorvexView::Cx& cx) { request_figures(view, cx); }

    // The figures for the loaded data and the choices as they are now; none
    // while they are being computed.
    const AnnualTaxFigures* figures(const NorvexView& view) const;

    void choose_year(NorvexView& view, std::int32_t year, NorvexView::Cx& cx);
    void choose_profile(NorvexView& view, std::string profile, NorvexView::Cx& cx);
    void toggle_group(NorvexView& view, std::string key, NorvexView::Cx& cx);
    void open_metric(NorvexView& view, TaxMetric metric, NorvexView::Cx& cx);
    void open_record(NorvexView& view, std::string key, std::string holding_id, NorvexView::Cx& cx);
    void review_sale(NorvexView& view, std::string holding_id, std::string trade_id, NorvexView::Cx& cx);
    void open_tax_settings(NorvexView& view, NorvexView::Cx& cx);
    void retry_account_load(NorvexView& view, NorvexView::Cx& cx) { view.load_account_data(false, cx); }

    struct FiguresKey {
        std::uint64_t data = 0;  // the loaded data's version
        std::optional<std::int32_t> year;
        std::optional<std::string> profile;
        bool operator==(const FiguresKey&) const = default;
    };
    // What a worker hands back: the records it collected (or was given) and
    // the figures from them.
    struct ComputedFigures {
        std::shared_ptr<const tax::CollectedTaxRecords> collected;
        AnnualTaxFigures figures;
    };
    // Taken only when it is of the request made last and of the data and
    // choices as they are now.
    void on_figures_computed(NorvexView& view, FiguresKey key, ui::JobOutcome<ComputedFigures> outcome,
                             NorvexView::Cx& cx);

private:
    // Starts computing the figures on a worker, unless they are there or on
    // their way, when the data or a choice changes (never from a render):
    // collecting the records replays every holding's ledger, far more than a
    // frame may take with a large account. Nothing without a loaded
    // portfolio.
    void request_figures(NorvexView& view, NorvexView::Cx& cx);
    FiguresKey key_now(const NorvexView& view) const { return {view.dashboard.version(), tax_year, tax_profile}; }
    // The version of the data the collected records are of.
    std::optional<std::uint64_t> collected_version_;
    std::shared_ptr<const tax::CollectedTaxRecords> collected_;
    std::optional<FiguresKey> figures_key_;
    AnnualTaxFigures figures_;
    std::optional<FiguresKey> pending_key_;
};

}  // namespace norvex
