// The trade dialog's holding drop-down with the large sample account (2,000
// holdings) over the investments page, at the program's window size, built,
// laid out and painted with the embedded fonts: the frame that opens it (its
// entries already made; not made yet, as right after a reload, when it says
// it is loading; made anew by the worker while the dialog showed), the turn
// that shows the entries a worker made while it was open, a redraw while it
// is open, a wheel step over it and what half a second of caret blinking
// costs while it is open.
// Goal: every frame under 8.33 ms (120 Hz; Release, one core).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <utility>

#include "api/jobs/account_data.h"
#include "dialogs/portfolio_dialogs.h"
#include "dialogs/portfolio_modals.h"
#include "dialogs/trade_dialog.h"
#include "large_sample.h"
#include "main/desktop_assets.h"
#include "main/font_registration.h"
#include "main/norvex_view.h"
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

namespace pm = portfolio_modals;

// The investments page with the trade dialog open for no holding, as its
// "add transaction" button opens it.
struct TradeMenuWindow {
    ui::testing::TestApp t{&ui::desktop_text_measurer()};
    ui::Entity<NorvexView> view;
    ui::Window* window = nullptr;
    std::string error;

    TradeMenuWindow() {
        t.app().set_asset_source(std::make_shared<DesktopAssets>());
        const FontPair fonts = register_fonts(t.app());
        theme::apply_ui_theme(t.app(), fonts.ui_font_family);
        auto environment = std::make_shared<ViewEnvironment>();
        environment->keychain = std::make_shared<keychain::MemoryStore>();
        view = t.app().new_entity<NorvexView>(
            [&](NorvexView::Cx& cx) { return NorvexView::build_state(fonts, Preferences{}, environment, cx); });
        window = &t.open_window(view);
        auto data = bench::load_large_sample();
        if (!data) {
            error = data.error();
            return;
        }
        TaskOutcome<jobs::AccountData> outcome{jobs::ApiResult<jobs::AccountData>(std::move(*data))};
        t.app().update(view, [&](NorvexView& v, NorvexView::Cx& cx) {
            v.session_phase = SessionPhase::Unlocked;
            v.page = Page::Portfolio;
            v.account = outcome.value()->session;
            v.personal_key = bench::large_sample().key;
            v.account_loading = true;
            v.on_load_account_data_done(std::move(outcome), v.account_generation, false, *window, cx);
        });
        t.run_until_idle(std::chrono::minutes(1));
        t.app().update(view,
                       [](NorvexView& v, NorvexView::Cx& cx) { open_trade_modal(v, std::nullopt, std::nullopt, cx); });
        t.run_until_idle(std::chrono::minutes(1));
        if (!ui::testing::find(*window, "trade-holding-dd")) error = "the trade dialog shows no holding drop-down";
    }

    void set_menu(bool open) {
        t.app().update(view, [open](NorvexView& v, NorvexView::Cx& cx) {
            const OpenPopup menu = pm::modal_popup(pm::ModalSelect::TradeHolding);
            if (open) {
                v.open_popup = menu;
            } else {
                v.open_popup.reset();
            }
            cx.notify();
        });
    }
    void forget_entries() {
        t.app().update(view, [](NorvexView& v, NorvexView::Cx&) { v.portfolio_dialogs->trade_holding_choices = {}; });
    }
    bool entries_made() { return view.read().portfolio_dialogs->trade_holding_choices.list != nullptr; }
};

TradeMenuWindow& shared_menu_window() {
    static TradeMenuWindow window;
    return window;
}

bool ready(benchmark::State& state, TradeMenuWindow& w) {
    if (w.error.empty()) return true;
    state.SkipWithError(w.error.c_str());
    return false;
}

// Whether the entries are there when the drop-down opens: kept, not made
// yet (opened right after a reload, before the worker made them), or made
// anew by the worker while the dialog showed.
enum class Entries { Kept, MadeByTheFrame, MadeByTheWorker };

void open_menu_frames(benchmark::State& state, Entries entries) {
    TradeMenuWindow& w = shared_menu_window();
    if (!ready(state, w)) return;
    ui::OffscreenCanvas canvas(w.window->viewport());
    for (auto _ : state) {
        state.PauseTiming();
        w.set_menu(false);
        w.window->draw();
        if (entries != Entries::Kept) w.forget_entries();
        if (entries == Entries::MadeByTheWorker) {
            w.window->invalidate();
            w.window->draw();
            w.t.run_until_idle();
        }
        w.set_menu(true);
        state.ResumeTiming();
        w.window->draw();
        canvas.paint(w.window->scene());
    }
    // None while the drop-down says it is loading.
    const ui::testing::ElementRef menu = ui::testing::find(*w.window, "trade-holding-dd-menu");
    state.counters["rows"] = menu ? static_cast<double>(menu.child_count()) : 0.0;
}

void trade_holding_menu_open(benchmark::State& state) { open_menu_frames(state, Entries::Kept); }
void trade_holding_menu_open_fresh(benchmark::State& state) { open_menu_frames(state, Entries::MadeByTheFrame); }
void trade_holding_menu_open_after_reload(benchmark::State& state) {
    open_menu_frames(state, Entries::MadeByTheWorker);
}

// Opened before its entries were made: the UI thread's longest turn from
// then until they are shown, as the worker hands them over (each turn's
// work, its frame and the painting, without the waiting).
void trade_holding_menu_entries_arrive(benchmark::State& state) {
    TradeMenuWindow& w = shared_menu_window();
    if (!ready(state, w)) return;
    ui::OffscreenCanvas canvas(w.window->viewport());
    for (auto _ : state) {
        w.set_menu(false);
        w.window->draw();
        w.forget_entries();
        w.set_menu(true);
        w.window->draw();
        canvas.paint(w.window->scene());
        std::uint64_t frames = w.window->frame_count();
        double longest = 0;
        double began = bench::thread_cpu_ms();
        const bool shown = w.t.run_until([&] {
            if (w.window->frame_count() != frames) {
                frames = w.window->frame_count();
                canvas.paint(w.window->scene());
            }
            const double now = bench::thread_cpu_ms();
            longest = std::max(longest, now - began);
            began = now;
            return w.entries_made() && !w.window->needs_frame();
        });
        if (!shown) state.SkipWithError("the entries never came");
        state.SetIterationTime(longest / 1e3);
    }
}

void trade_holding_menu_frame(benchmark::State& state) {
    TradeMenuWindow& w = shared_menu_window();
    if (!ready(state, w)) return;
    ui::OffscreenCanvas canvas(w.window->viewport());
    w.set_menu(true);
    w.window->draw();
    for (auto _ : state) {
        w.window->invalidate();
        w.window->draw();
        canvas.paint(w.window->scene());
    }
}

// Down the list and back to its top once at the end.
void trade_holding_menu_wheel(benchmark::State& state) {
    TradeMenuWindow& w = shared_menu_window();
    if (!ready(state, w)) return;
    ui::OffscreenCanvas canvas(w.window->viewport());
    w.set_menu(true);
    w.window->draw();
    const std::string menu = "trade-holding-dd-menu";
    for (auto _ : state) {
        const float before = w.window->scroll_offset(menu).y;
        if (!ui::testing::wheel(*w.window, menu, 0, 120) || w.window->scroll_offset(menu).y == before) {
            const bool back = ui::testing::wheel(*w.window, menu, 0, -1e7f);
            benchmark::DoNotOptimize(back);
        }
        w.window->draw();
        canvas.paint(w.window->scene());
    }
}

// Half a second on the clock while the menu is open: whatever blinks draws
// its frames.
void trade_holding_menu_blink(benchmark::State& state) {
    TradeMenuWindow& w = shared_menu_window();
    if (!ready(state, w)) return;
    ui::OffscreenCanvas canvas(w.window->viewport());
    w.set_menu(true);
    w.window->draw();
    std::uint64_t frames = 0;
    for (auto _ : state) {
        w.t.advance(ui::kCaretBlinkInterval);
        if (w.window->needs_frame()) {
            w.window->draw();
            canvas.paint(w.window->scene());
            ++frames;
        }
    }
    state.counters["frames"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kAvgIterations);
}

BENCHMARK(trade_holding_menu_open)->Unit(benchmark::kMillisecond);
BENCHMARK(trade_holding_menu_open_fresh)->Unit(benchmark::kMillisecond);
BENCHMARK(trade_holding_menu_open_after_reload)->Unit(benchmark::kMillisecond);
BENCHMARK(trade_holding_menu_entries_arrive)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(trade_holding_menu_frame)->Unit(benchmark::kMillisecond);
BENCHMARK(trade_holding_menu_wheel)->Unit(benchmark::kMillisecond);
BENCHMARK(trade_holding_menu_blink)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace norvex
