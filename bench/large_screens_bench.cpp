// The screens of the large sample account that hold a row per listing or
// holding, through the program's own view (large_view.h): the market data
// page, the price dialog of every listing ("update prices → manually"),
// the investments overview scrolled by the keyboard, and the dashboard the
// frame after its display currency was switched. For each: opening it, a
// redraw, a wheel step and a caret blink with an input focused, every one
// built, laid out and painted at 1320 × 880.
// Goal: each under 8.33 ms (Release, one core).

#include <benchmark/benchmark.h>

#include <time.h>

#include <string>

#include "dialogs/price_dialog.h"
#include "large_view.h"
#include "main/page_hooks.h"
#include "money/format.h"
#include "page_kit/navigation.h"
#include "pages/portfolio/portfolio_page.h"
#include "thread_clock.h"

namespace norvex {
namespace {

using bench::LargeAccountView;

constexpr const char* MARKET_DATA_SCROLL = "workspace-main-scroll-9";
constexpr const char* PRICE_SCROLL = "price-modal-scroll";
constexpr const char* INVENTORY_ASSETS = "inv-assets-total";
// One notch of a mouse wheel: three lines of 16 px.
constexpr float WHEEL_NOTCH = 48;

LargeAccountView* signed_in(benchmark::State& state) {
    LargeAccountView* large = LargeAccountView::shared();
    if (large == nullptr) state.SkipWithError("the large sample account did not load");
    return large;
}

// ---- the market data page ----------------------------------------------------

void market_data_open(benchmark::State& state) {
    LargeAccountView* large = signed_in(state);
    if (large == nullptr) return;
    for (auto _ : state) {
        state.PauseTiming();
        large->show(Page::Dashboard);
        state.ResumeTiming();
        large->show(Page::MarketData);
    }
}

void market_data_frame(benchmark::State& state) {
    LargeAccountView* large = signed_in(state);
    if (large == nullptr) return;
    large->show(Page::MarketData);
    for (auto _ : state) large->redraw();
}

void market_data_wheel_step(benchmark::State& state) {
    LargeAccountView* large = signed_in(state);
    if (large == nullptr) return;
    large->show(Page::MarketData);
    for (auto _ : state) large->wheel_step(MARKET_DATA_SCROLL, WHEEL_NOTCH);
}

// The first row's provider chosen, its symbol field focused.
void market_data_caret_blink(benchmark::State& state) {
    LargeAccountView* large = signed_in(state);
    if (large == nullptr) return;
    large->show(Page::MarketData);
    if (!large->bring_into_view(MARKET_DATA_SCROLL, "md-row-0-prov-trig") || !large->click("md-row-0-prov-trig") ||
        !large->click("md-row-0-prov-opt-5") || !large->click("md-row-0-sym-inp")) {
        state.SkipWithError("the first row's symbol field could not be focused");
        return;
    }
    for (auto _ : state) large->caret_blink();
}

// ---- the price dialog of every listing ------------------------------------------

void open_price_list(LargeAccountView& large) {
    large.act([](NorvexView& v, NorvexView::Cx& cx) { open_price_modal(v, std::nullopt, cx); });
    large.frame();
}

void close_price_list(LargeAccountView& large) {
    large.act([](NorvexView& v, NorvexView::Cx& cx) { close_price_modal(v, cx); });
}

void price_list_open(benchmark::State& state) {
    LargeAccountView* large = signed_in(state);
    if (large == nullptr) return;
    large->show(Page::Portfolio);
    for (auto _ : state) {
        open_price_list(*large);
        state.PauseTiming();
        close_price_list(*large);
        large->frame();
        state.ResumeTiming();
    }
}

// The same right after the loaded data changed (a price saved, a reload):
// the list of listings is made anew.
void price_list_open_after_edit(benchmark::State& state) {
    LargeAccountView* large = signed_in(state);
    if (large == nullptr) return;
    large->show(Page::Portfolio);
    for (auto _ : state) {
        state.PauseTiming();
        large->act([](NorvexView& v, NorvexView::Cx& cx) {
            v.dashboard.edit();
            page_hooks::loaded_data_edited(v, cx);
            cx.notify();
        });
        large->frame();
        state.ResumeTiming();
        open_price_list(*large);
        state.PauseTiming();
        close_price_list(*large);
        large->frame();
        state.ResumeTiming();
    }
}

void price_list_frame(benchmark::State& state) {
    LargeAccountView* large = signed_in(state);
    if (large == nullptr) return;
    large->show(Page::Portfolio);
    open_price_list(*large);
    for (auto _ : state) large->redraw();
    close_price_list(*large);
}

void price_list_wheel_step(benchmark::State& state) {
    LargeAccountView* large = signed_in(state);
    if (large == nullptr) return;
    large->show(Page::Portfolio);
    open_price_list(*large);
    for (auto _ : state) large->wheel_step(PRICE_SCROLL, WHEEL_NOTCH);
    close_price_list(*large);
}

void price_list_caret_blink(benchmark::State& state) {
    LargeAccountView* large = signed_in(state);
    if (large == nullptr) return;
    large->show(Page::Portfolio);
    open_price_list(*large);
    if (!large->click("price-row-inp-0")) {
        state.SkipWithError("the first row's price field could not be focused");
        return;
    }
    for (auto _ : state) large->caret_blink();
    close_price_list(*large);
}

// ---- the investments overview by the keyboard ------------------------------------

// End, then Home: each key's frame, the pointer over the holdings table.
void investments_end_and_home(benchmark::State& state) {
    LargeAccountView* large = signed_in(state);
    if (large == nullptr) return;
    large->show(Page::Portfolio);
    if (!ui::testing::move_to(large->window(), "holdings-table")) {
        state.SkipWithError("the holdings table is not shown");
        return;
    }
    bool to_end = true;
    for (auto _ : state) {
        ui::testing::press(large->window(), to_end ? ui::Key::End : ui::Key::Home);
        large->frame();
        to_end = !to_end;
    }
}

// The first visit of the overview after the data changed (as on the first
// visit of a session, nothing of it is kept or measured yet), and a switch of
// the display currency while on it: the longest of the UI thread's turns
// until the table shows the figures in full, its rows at the heights a
// worker measured for their width.
bool holdings_shown_in(LargeAccountView& large, format::Currency currency) {
    const ui::testing::ElementRef header = ui::testing::find(large.window(), "holdings-table-header");
    const PortfolioPage::MeasuredRows& rows = large.view().portfolio_page->measured_rows;
    return header && header.text().find(format::currency_sign(currency)) != std::string::npos && !rows.standing_in &&
           !rows.lines_pending;
}

void investments_first_visit(benchmark::State& state) {
    LargeAccountView* large = signed_in(state);
    if (large == nullptr) return;
    const format::Currency display = large->view().display_currency;
    for (auto _ : state) {
        state.PauseTiming();
        large->forget_figures();
        state.ResumeTiming();
        state.SetIterationTime(large->longest_turn(
                                   [](NorvexView& v, NorvexView::Cx& cx) { page_kit::go_to_page(v, Page::Portfolio, cx); },
                                   [&] { return holdings_shown_in(*large, display); }) /
                               1e3);
    }
}

void investments_currency_switch(benchmark::State& state) {
    LargeAccountView* large = signed_in(state);
    if (large == nullptr) return;
    large->show(Page::Portfolio);
    bool to_huf = true;
    for (auto _ : state) {
        const format::Currency next = to_huf ? format::Currency::HUF : format::Currency::EUR;
        state.SetIterationTime(
            large->longest_turn([&](NorvexView& v, NorvexView::Cx& cx) { v.set_display_currency(next, cx); },
                                [&] { return holdings_shown_in(*large, next); }) /
            1e3);
        to_huf = !to_huf;
    }
}

// "refresh data" while the overview shows: the longest of the UI thread's
// turns from the refresh until the overview shows the new data's figures in
// full (the load itself runs on the workers, the answers come from the
// stand-in server's threads). The data replaced are let go meanwhile.
void investments_refresh(benchmark::State& state) {
    LargeAccountView* large = signed_in(state);
    if (large == nullptr) return;
    large->show(Page::Portfolio);
    const format::Currency display = large->view().display_currency;
    for (auto _ : state) {
        const std::uint64_t shown = large->view().dashboard.version();
        const std::uint64_t figures = large->view().portfolio_page->figures_revision();
        const auto refreshed = [&] {
            const NorvexView& v = large->view();
            return !v.account_loading && v.dashboard.version() != shown &&
                   v.portfolio_page->figures_revision() != figures && holdings_shown_in(*large, display);
        };
        state.SetIterationTime(
            large->longest_turn([](NorvexView& v, NorvexView::Cx& cx) { v.refresh_data(cx); }, refreshed) / 1e3);
    }
}

// The inventory's first visit after the data changed: the longest turn
// until its assets are shown.
void inventory_first_visit(benchmark::State& state) {
    LargeAccountView* large = signed_in(state);
    if (large == nullptr) return;
    for (auto _ : state) {
        state.PauseTiming();
        large->forget_figures();
        state.ResumeTiming();
        state.SetIterationTime(large->longest_turn(
                                   [](NorvexView& v, NorvexView::Cx& cx) { page_kit::go_to_page(v, Page::Inventory, cx); },
                                   [&] { return bool(ui::testing::find(large->window(), INVENTORY_ASSETS)); }) /
                               1e3);
    }
}

// ---- the dashboard's display currency -----------------------------------------------

// The switch and the frame right after it, while the new figures are
// computed on a worker: the UI thread's own time (on one core the worker
// takes turns with it, which in the program it never does).
void dashboard_currency_switch_frame(benchmark::State& state) {
    LargeAccountView* large = signed_in(state);
    if (large == nullptr) return;
    large->show(Page::Dashboard);
    bool to_huf = true;
    for (auto _ : state) {
        const format::Currency next = to_huf ? format::Currency::HUF : format::Currency::EUR;
        const double start = bench::thread_cpu_ms();
        large->test_app().app().update(large->view_entity(),
                                       [&](NorvexView& v, NorvexView::Cx& cx) { v.set_display_currency(next, cx); });
        large->redraw();
        state.SetIterationTime((bench::thread_cpu_ms() - start) / 1e3);
        large->test_app().run_until_idle();
        large->frame();
        to_huf = !to_huf;
    }
}

BENCHMARK(market_data_open)->Unit(benchmark::kMillisecond);
BENCHMARK(market_data_frame)->Unit(benchmark::kMillisecond);
BENCHMARK(market_data_wheel_step)->Unit(benchmark::kMillisecond);
BENCHMARK(market_data_caret_blink)->Unit(benchmark::kMillisecond);
BENCHMARK(price_list_open)->Unit(benchmark::kMillisecond);
BENCHMARK(price_list_open_after_edit)->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(price_list_frame)->Unit(benchmark::kMillisecond);
BENCHMARK(price_list_wheel_step)->Unit(benchmark::kMillisecond);
BENCHMARK(price_list_caret_blink)->Unit(benchmark::kMillisecond);
BENCHMARK(investments_end_and_home)->Unit(benchmark::kMillisecond);
BENCHMARK(dashboard_currency_switch_frame)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(investments_first_visit)->UseManualTime()->Iterations(12)->Unit(benchmark::kMillisecond);
BENCHMARK(investments_currency_switch)->UseManualTime()->Iterations(12)->Unit(benchmark::kMillisecond);
BENCHMARK(investments_refresh)->UseManualTime()->Iterations(6)->Unit(benchmark::kMillisecond);
BENCHMARK(inventory_first_visit)->UseManualTime()->Iterations(12)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace norvex
