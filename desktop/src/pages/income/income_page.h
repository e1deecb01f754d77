#pragma once
// The income page: its state with the income dialog's inputs and record,
// created and reset with the session, the load of another year than the
// dashboard's, and its render. It shows its title until its content is
// written.

#include <cstdint>
#include <optional>
#include <string>

#include "api/jobs/account_data.h"
#include "main/input_set.h"
#include "main/norvex_view.h"
#include "pages/income/income_dialog.h"
#include "ui.h"

namespace norvex {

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
    std::string income_notice;
    std::uint8_t income_filter = 0;
    std::optional<IncomeEntryForm> income_form;

    static IncomePage create(NorvexView& view, NorvexView::Cx& cx);
    ui::Element render(NorvexView& view, ui::Window& window, NorvexView::Cx& cx);
    bool has_open_dialog() const { return income_form.has_value(); }
    // A refresh the user asked for reloads the year shown when it is not
    // the dashboard's (that one comes with the account data).
    void data_refreshed(NorvexView& view, NorvexView::Cx& cx);

    // Shows `year`: the dashboard's own at once, another after its load.
    void load_income_year(NorvexView& view, std::int32_t year, NorvexView::Cx& cx);
    void on_load_income_year_done(NorvexView& view, TaskOutcome<jobs::IncomeYearData> outcome, std::uint64_t generation,
                                  std::int32_t year, ui::Window& window, NorvexView::Cx& cx);
};

}  // namespace norvex
