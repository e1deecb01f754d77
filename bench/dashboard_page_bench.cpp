// One frame of the dashboard with the large sample account (2,000 holdings,
// 5,000 income entries of the year, 500 assets and debts): the whole window
// built, laid out and painted with the embedded fonts. The figures were
// computed when the data arrived; a frame only shows them, and the frame
// benchmark fails when one recomputes them. The computation itself is
// measured beside it, for what a frame would cost if it did.
//
// And the frames with their recomputation: a keystroke in a runway field
// (the scenarios' amounts laid on the kept base of the figures) and the
// frame after it; a change of the display currency and the frame after it
// (the base goes to a worker, which the frame does not wait for).
// Goal: every frame under 8.33 ms (120 Hz; Release, one core).

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "api/jobs/account_data.h"
#include "large_sample.h"
#include "main/desktop_assets.h"
#include "main/font_registration.h"
#include "main/norvex_view.h"
#include "pages/dashboard/dashboard_page.h"
#include "security/keychain.h"
#include "support/fake_norvex_server.h"
#include "support/job_testing.h"
#include "support/sample_account.h"
#include "testing/ui_testing.h"
#include "theme/theme.h"
#include "thread_clock.h"
#include "ui.h"

namespace norvex {
namespace {

// The unlocked workspace on the dashboard in a headless window of the
// program's size, with the large account's load applied as its callback
// applies it.
struct DashboardWindow {
    ui::testing::TestApp t{&ui::desktop_text_measurer()};
    ui::Entity<NorvexView> view;
    ui::Window* window = nullptr;
    std::string error;

    DashboardWindow() {
        t.app().set_asset_source(std::make_shared<DesktopAssets>());
        const FontPair fonts = register_fonts(t.app());
        theme::apply_ui_theme(t.app(), fonts.ui_font_family);
        auto environment = std::make_shared<ViewEnvironment>();
        environment->keychain = std::make_shared<keychain::MemoryStore>();
        Preferences preferences;
        preferences.locale = Locale::En;
        view = t.app().new_entity<NorvexView>(
            [&](NorvexView::Cx& cx) { return NorvexView::build_state(fonts, preferences, environment, cx); });
        window = &t.open_window(view);
        auto data = bench::load_large_sample();
        if (!data) {
            error = data.error();
            return;
        }
        TaskOutcome<jobs::AccountData> outcome{jobs::ApiResult<jobs::AccountData>(std::move(*data))};
        t.app().update(view, [&](NorvexView& v, NorvexView::Cx& cx) {
            v.session_phase = SessionPhase::Unlocked;
            v.page = Page::Dashboard;
            v.account = outcome.value()->session;
            v.personal_key = bench::large_sample().key;
            v.account_loading = true;
            v.on_load_account_data_done(std::move(outcome), v.account_generation, false, *window, cx);
        });
        // The figures come from a worker.
        t.run_until_idle(std::chrono::minutes(1));
        window->draw();
        if (!view.read().dashboard_page->dashboard_view) error = "the dashboard shows no figures";
    }

    std::uint64_t figures_computed() const { return view.read().dashboard_page->figures_computed; }
};

DashboardWindow& shared_window() {
    static DashboardWindow window;
    return window;
}

void dashboard_page_frame(benchmark::State& state) {
    DashboardWindow& w = shared_window();
    if (!w.error.empty()) {
        state.SkipWithError(w.error.c_str());
        return;
    }
    ui::OffscreenCanvas canvas(w.window->viewport());
    const std::uint64_t computed = w.figures_computed();
    for (auto _ : state) {
        w.window->draw();
        canvas.paint(w.window->scene());
    }
    if (w.figures_computed() != computed) state.SkipWithError("a frame computed the figures again");
    state.counters["commands"] = static_cast<double>(w.window->scene().commands.size());
}

// What the view computes when the data, the language, the currency or a
// scenario change: never in a frame.
void dashboard_figures(benchmark::State& state) {
    DashboardWindow& w = shared_window();
    if (!w.error.empty()) {
        state.SkipWithError(w.error.c_str());
        return;
    }
    for (auto _ : state) {
        w.t.app().update(w.view, [](NorvexView& v, NorvexView::Cx&) {
            const DashboardPage& page = *v.dashboard_page;
            dashboard::DashboardView figures = v.dashboard->compute_view(v.preferences.locale, v.display_currency,
                                                                         page.runway_scenario, page.doomsday_draft);
            benchmark::DoNotOptimize(&figures);
        });
    }
}

// The UI thread's part of a keystroke in one of the scenario fields: the
// input's handler (the amounts laid on the kept base of the figures, and for
// the doomsday estimate its save's timer started) and the frame that follows.
using ScenarioInput = NorvexView::Input DashboardPage::*;

void dashboard_keystroke_frame(benchmark::State& state, ScenarioInput input) {
    DashboardWindow& w = shared_window();
    if (!w.error.empty()) {
        state.SkipWithError(w.error.c_str());
        return;
    }
    ui::OffscreenCanvas canvas(w.window->viewport());
    int typed = 0;
    for (auto _ : state) {
        const std::string amount = std::to_string(1000 + typed++ % 50);
        set_input_text(w.view.read().dashboard_page.get()->*input, amount, w.t.app());
        w.window->draw();
        canvas.paint(w.window->scene());
    }
    if (!w.t.run_until_idle()) state.SkipWithError("a keystroke left work behind");
}

// A change of the display currency: the change and the frame that follows,
// while the base is computed on a worker, then the frame that takes the
// worker's result and shows the figures (the UI thread's own time while it
// waits for the worker, and the frame); the slower of the two counts.
void dashboard_currency_change_frames(benchmark::State& state) {
    DashboardWindow& w = shared_window();
    if (!w.error.empty()) {
        state.SkipWithError(w.error.c_str());
        return;
    }
    using Clock = std::chrono::steady_clock;
    ui::OffscreenCanvas canvas(w.window->viewport());
    int changes = 0;
    double change_cpu = 0;
    double result_cpu = 0;
    for (auto _ : state) {
        const format::Currency currency = changes++ % 2 == 0 ? format::Currency::RON : format::Currency::EUR;
        const auto start = Clock::now();
        const double start_cpu = bench::thread_cpu_ms();
        w.t.app().update(w.view, [&](NorvexView& v, NorvexView::Cx& cx) { v.set_display_currency(currency, cx); });
        w.window->draw();
        canvas.paint(w.window->scene());
        change_cpu += bench::thread_cpu_ms() - start_cpu;
        const double changed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        // The worker's result is taken by the task it wakes, on this thread,
        // while it waits for the worker: its own time counts, the wait not.
        const double shown_start_cpu = bench::thread_cpu_ms();
        if (!w.t.run_until_idle(std::chrono::minutes(1))) state.SkipWithError("the figures did not come");
        w.window->draw();
        canvas.paint(w.window->scene());
        const double shown = bench::thread_cpu_ms() - shown_start_cpu;
        result_cpu += shown;
        state.SetIterationTime(std::max(changed, shown) / 1e3);
    }
    const double frames = static_cast<double>(state.iterations());
    state.counters["change_frame_cpu_ms"] = change_cpu / frames;
    state.counters["figures_frame_cpu_ms"] = result_cpu / frames;
}

BENCHMARK(dashboard_page_frame)->Unit(benchmark::kMillisecond);
BENCHMARK(dashboard_figures)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(dashboard_keystroke_frame, runway_spending, &DashboardPage::runway_spending_input)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(dashboard_keystroke_frame, doomsday_passive, &DashboardPage::doomsday_passive_input)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(dashboard_currency_change_frames)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace norvex
