/*
 * Signs one view of the program in to a fake server holding the large sample account, then drives
 * it for the benchmarks. sign_in must succeed before any other method is used, because it creates
 * the view and window they work on; shared() sees to that. The stepping methods change something,
 * let the window draw and paint its scene onto one canvas, so painting is part of what is timed.
 * All benchmarks share this view, so its page, scroll offsets and display currency carry over from
 * one to the next.
 */
#include "large_view.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "main/desktop_assets.h"
#include "main/font_registration.h"
#include "main/page_hooks.h"
#include "page_kit/navigation.h"
#include "security/keychain.h"
#include "support/sample_account.h"
#include "theme/theme.h"
#include "thread_clock.h"

namespace norvex::bench {

namespace {

constexpr auto LARGE_LOAD_TIME = std::chrono::minutes(3);

// The preferences go to a folder of the benchmark's own, never the user's.
void use_own_config_folder() {
    // The process id in the name keeps runs at the same time apart.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("norvex-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
}

}  // namespace

// The first call signs in and later calls get the same view. A failure is remembered too: they
// then return null at once instead of loading again.
LargeAccountView* LargeAccountView::shared() {
    static LargeAccountView* made = [] {
        auto* view = new LargeAccountView();
        if (view->sign_in()) return view;
        std::fprintf(stderr, "the large sample account did not load\n");
        return static_cast<LargeAccountView*>(nullptr);
    }();
    return made;
}

LargeAccountView::LargeAccountView()
    : server_(testing::sample_account(testing::SampleSize::Large)), t_(&ui::desktop_text_measurer()) {}

bool LargeAccountView::sign_in() {
    use_own_config_folder();
    t_.app().set_asset_source(std::make_shared<DesktopAssets>());
    fonts_ = register_fonts(t_.app());
    theme::apply_ui_theme(t_.app(), fonts_.ui_font_family);
    const testing::FakeAccount& account = server_.account();
    auto store = std::make_shared<keychain::MemoryStore>();
    // Token and key are stored under the same base URL that the environment gives the view below,
    // and before the view is created.
    if (!keychain::save_bearer_token(*store, server_.base_url(), account.token) ||
        !keychain::save_personal_key(*store, server_.base_url(), account.id, account.key)) {
        return false;
    }
    ViewEnvironment environment;
    environment.server_url = server_.base_url();
    environment.keychain = store;
    view_ = t_.app().new_entity<NorvexView>(
        [&](NorvexView::Cx& cx) { return NorvexView::create(fonts_, environment, cx); });
    window_ = &t_.open_window(view_);
    // False here means the program was still busy after three minutes.
    if (!t_.run_until_idle(LARGE_LOAD_TIME)) return false;
    // Past the view's hand-back of what the load freed.
    t_.advance(std::chrono::seconds(3));
    return view().dashboard.has_value() && view().session_phase == SessionPhase::Unlocked;
}

// An open popup is closed first, so one left by an earlier benchmark doesn't stay over the new
// page.
void LargeAccountView::show(Page page) {
    act([page](NorvexView& v, NorvexView::Cx& cx) {
        v.open_popup.reset();
        page_kit::go_to_page(v, page, cx);
    });
    canvas_.paint(window_->scene(), t_.app().assets());
}

void LargeAccountView::frame() {
    t_.draw_pending();
    canvas_.paint(window_->scene(), t_.app().assets());
}

// Draws the window even when nothing has changed, whereas frame() asks only for pending drawing.
void LargeAccountView::redraw() {
    window_->draw();
    canvas_.paint(window_->scene(), t_.app().assets());
}

// An area that isn't found also gives 0, the same as one standing at its top.
float LargeAccountView::scrolled(std::string_view area) {
    const ui::testing::ElementRef found = ui::testing::find(*window_, area);
    return found ? found.node().layout.scroll.y : 0.0f;
}

void LargeAccountView::wheel_step(std::string_view area, float dy) {
    const float before = scrolled(area);
    // At the end of the area a step no longer moves it, so the huge negative delta sends it back
    // to the top and later iterations have room to scroll again. That step's frame then shows the
    // top.
    if (!ui::testing::wheel(*window_, area, 0, dy) || scrolled(area) == before) {
        const bool back = ui::testing::wheel(*window_, area, 0, -1e9f);
        (void)back;
    }
    frame();
}

bool LargeAccountView::click(std::string_view id) {
    if (!ui::testing::click(*window_, id)) return false;
    // What the click set off is finished before returning, so the next click in a chain finds the
    // elements it made.
    t_.run_until_idle();
    canvas_.paint(window_->scene(), t_.app().assets());
    return true;
}

bool LargeAccountView::bring_into_view(std::string_view area, std::string_view id) {
    // From the top, wherever an earlier benchmark left the area.
    if (ui::testing::wheel(*window_, area, 0, -1e9f)) t_.run_until_idle();
    // At most 400 steps of 120, or 48,000 px down; the lookup after the loop decides, so an
    // element reached by the last step still counts.
    for (int step = 0; step < 400 && !ui::testing::center_of(*window_, id); ++step) {
        if (!ui::testing::wheel(*window_, area, 0, 120)) return false;
        t_.run_until_idle();
    }
    return ui::testing::center_of(*window_, id).has_value();
}

void LargeAccountView::caret_blink() {
    // Read before the clock moves, since a frame drawn during the advance rules out painting only
    // the changed part.
    const std::uint64_t frames = window_->frame_count();
    t_.advance(ui::kCaretBlinkInterval);
    // As the window repaints it: what changed alone, unless a frame was drawn.
    const std::optional<ui::Bounds> changed = window_->take_paint_damage();
    if (changed && window_->frame_count() == frames) {
        canvas_.paint_area(window_->scene(), *changed, t_.app().assets());
    } else {
        canvas_.paint(window_->scene(), t_.app().assets());
    }
}

// Returns milliseconds of this thread's CPU time, so waiting for workers or the server isn't
// counted. Each check of the condition ends one turn and begins the next: readings of 10, 13, 21
// and 22 ms make turns of 3, 8 and 1, and the result is 8. The first turn includes start itself.
double LargeAccountView::longest_turn(const std::function<void(NorvexView&, NorvexView::Cx&)>& start,
                                      const std::function<bool()>& done) {
    double turn_began = thread_cpu_ms();
    t_.app().update(view_, [&](NorvexView& v, NorvexView::Cx& cx) { start(v, cx); });
    std::uint64_t frames = window_->frame_count();
    double longest = 0;
    const bool reached = t_.run_until([&] {
        // A new frame is painted before the clock is read, so its painting counts towards the turn
        // that drew it.
        if (window_->frame_count() != frames) {
            frames = window_->frame_count();
            canvas_.paint(window_->scene(), t_.app().assets());
        }
        const double now = thread_cpu_ms();
        longest = std::max(longest, now - turn_began);
        turn_began = now;
        // The wanted state must also have been drawn, so a window still waiting for a frame keeps
        // the loop going.
        return done() && !window_->needs_frame();
    });
    // The longest turn so far is still returned after this message.
    if (!reached) std::fprintf(stderr, "the screen did not settle in time\n");
    t_.run_until_idle();
    frame();
    return longest;
}

void LargeAccountView::forget_figures() {
    // Leaves the measured page first, so its next visit is a real page change.
    show(Page::Dashboard);
    act([](NorvexView& v, NorvexView::Cx& cx) {
        v.dashboard.edit();
        page_hooks::loaded_data_edited(v, cx);
        cx.notify();
    });
    // The texts no frame drew in the last two go at the next sweep.
    for (int i = 0; i < 3; ++i) redraw();
}

}  // namespace norvex::bench
