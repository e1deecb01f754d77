#pragma once
// The program's own view signed in to the large sample account (2,000
// holdings of 50 trades, 5,000 income entries, 500 assets and debts)
// through the stand-in server, in a headless 1320 × 880 window laid out and
// painted with the embedded fonts. Made once and shared by the page
// benchmarks that need the whole account: signing in takes seconds.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "main/norvex_view.h"
#include "support/fake_norvex_server.h"
#include "testing/ui_testing.h"
#include "ui.h"

namespace norvex::bench {

class LargeAccountView {
public:
    // Signed in, unlocked and on the dashboard; none when the sign-in failed.
    static LargeAccountView* shared();

    NorvexView& view() { return const_cast<NorvexView&>(view_.read()); }
    const ui::Entity<NorvexView>& view_entity() const { return view_; }
    ui::Window& window() { return *window_; }
    ui::testing::TestApp& test_app() { return t_; }

    // One update of the view, then runs until idle.
    template <class F>
    void act(F&& f) {
        t_.app().update(view_, [&](NorvexView& v, NorvexView::Cx& cx) { f(v, cx); });
        t_.run_until_idle();
    }
    // Through the shell's door, with every popup and dialog closed, and
    // the first frame drawn.
    void show(Page page);
    // Draws a frame when one was asked for, then paints what it shows.
    void frame();
    // Draws and paints a frame whether or not one was asked for.
    void redraw();
    // One wheel step over `area` (back to the top once its end is reached),
    // then the frame it asks for.
    void wheel_step(std::string_view area, float dy);
    // Clicks the element, runs until idle and paints.
    bool click(std::string_view id);
    // Wheel steps over `area`, from its top, until the element is drawn in
    // view.
    bool bring_into_view(std::string_view area, std::string_view id);
    // Half a second of the caret's blinking, and the frame it asks for.
    void caret_blink();
    // The UI thread's own time, in ms, of its longest turn from the update
    // `start` on until `done` holds: each turn's work, the frame it draws
    // and the painting of that frame, without the time the thread waited
    // for a worker.
    double longest_turn(const std::function<void(NorvexView&, NorvexView::Cx&)>& start,
                        const std::function<bool()>& done);
    // The loaded data counted as changed (as a saved price does), and the
    // text system's cache emptied of what the pages measured: the next visit
    // of a page computes and measures all of it anew, as its first does.
    void forget_figures();

private:
    LargeAccountView();
    bool sign_in();
    // The offset the last frame drew the scroll area at.
    float scrolled(std::string_view area);

    testing::FakeNorvexServer server_;
    ui::testing::TestApp t_;
    FontPair fonts_{"Figtree", "Rubik"};
    ui::Entity<NorvexView> view_;
    ui::Window* window_ = nullptr;
    ui::OffscreenCanvas canvas_{ui::Size{1320, 880}};
};

}  // namespace norvex::bench
