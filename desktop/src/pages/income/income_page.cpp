#include "pages/income/income_page.h"

#include <utility>

#include "main/view_inputs.h"
#include "main/view_tasks.h"
#include "runtime_job.h"
#include "settings/i18n.h"
#include "theme/theme.h"

namespace norvex {

namespace {

using P = IncomePage;

// The dialog stores their texts in its record once it is written; until
// then a change only redraws.
const InputRow<IncomePage> INPUTS[] = {
    {&P::income_source_input, {.placeholder = "e.g. employer or client", .translated = true}},
    {&P::income_amount_input, {.placeholder = "0.00", .translated = true}},
    {&P::income_date_input, {.placeholder = "YYYY-MM-DD"}},
};

ui::Task load_income_year_task(WeakView view, ui::App* app, api::NorvexClient client, std::uint64_t account_id,
                               crypto::PersonalKey key, std::int32_t year, std::uint64_t generation) {
    asio::awaitable<jobs::ApiResult<jobs::IncomeYearData>> job =
        jobs::load_income_year(std::move(client), std::move(key), account_id, year);
    TaskOutcome<jobs::IncomeYearData> outcome = co_await ui::await_runtime(std::move(job));
    auto callback = [generation, year](NorvexView& v, TaskOutcome<jobs::IncomeYearData> o, ui::Window& w,
                                       NorvexView::Cx& cx) {
        v.income_page->on_load_income_year_done(v, std::move(o), generation, year, w, cx);
    };
    reenter_with_window(view, *app, std::move(outcome), callback);
}

}  // namespace

IncomePage IncomePage::create(NorvexView& view, NorvexView::Cx& cx) {
    IncomePage page;
    create_inputs(page, page.inputs, INPUTS, view, cx);
    return page;
}

ui::Element IncomePage::render(NorvexView& view, ui::Window&, NorvexView::Cx&) {
    return theme::page_placeholder("page-title-5", i18n::tr(view.preferences.locale, "income"));
}

void IncomePage::data_refreshed(NorvexView& view, NorvexView::Cx& cx) {
    if (view.page == Page::Income && income_year && view.dashboard && *income_year != view.dashboard->year) {
        load_income_year(view, *income_year, cx);
    }
}

void IncomePage::load_income_year(NorvexView& view, std::int32_t year, NorvexView::Cx& cx) {
    income_year = year;
    income_error.clear();
    if (view.dashboard && view.dashboard->year == year) {
        income_year_loading = false;
        cx.notify();
        return;
    }
    if (!view.account || !view.personal_key) return;
    Result<api::NorvexClient, api::ApiError> client = view.make_client();
    if (!client) return;
    ++income_generation;
    income_year_loading = true;
    cx.notify();
    view.track_task(
        cx.spawn(load_income_year_task(cx.weak_entity(), &cx.app(), std::move(*client), view.account->user.id,
                                       *view.personal_key, year, income_generation)));
}

void IncomePage::on_load_income_year_done(NorvexView& view, TaskOutcome<jobs::IncomeYearData> outcome,
                                          std::uint64_t generation, std::int32_t year, ui::Window&,
                                          NorvexView::Cx& cx) {
    if (generation != income_generation) return;
    income_year_loading = false;
    if (view.end_session_if_unauthorized(outcome, cx)) return;
    if (!outcome.succeeded() || !outcome.value()) {
        income_error = failure_message(outcome);
        cx.notify();
        return;
    }
    income_year_data = std::move(*outcome.value());
    income_data_year = year;
    cx.notify();
}

}  // namespace norvex
