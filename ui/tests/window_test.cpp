// Pointer events, hover styles and state kept by element id across frames.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/ui_testing.h"

namespace norvex::ui {
namespace {

using testing::TestApp;

// The resting and the hover colour must differ, because the first test tells the two states apart
// by comparing the background it reads back.
const Hsla kRed = rgb(0xB91C1C);
const Hsla kDark = rgb(0x991B1B);

// Goes through rest, pointer over and pointer away, with a drawn frame before each reading of the
// style, because the element shows its hover style once a new frame is drawn.
TEST(Hover, StyleIsLaidOverWhileThePointerIsOverAndEventsFire) {
    TestApp t;
    std::vector<bool> hover_events;
    Window& w = t.open_window([&](Window&, App&) -> Element {
        // The button is 100 by 40 inside a page that fills the window, so the point (500, 500)
        // used further down is well clear of it.
        return ui::div().size_full().child(ui::div()
                                               .id("danger")
                                               .w(100)
                                               .h(40)
                                               .bg(kRed)
                                               .border(1)
                                               .border_color(kRed)
                                               .text_color(rgb(0xFCFBF7))
                                               .cursor_pointer()
                                               .hover(HoverStyle().bg(kDark).border_color(kDark))
                                               .on_hover([&](bool on, Window&, App&) { hover_events.push_back(on); })
                                               .child("Delete"));
    });
    ASSERT_TRUE(t.run_until_idle());
    EXPECT_EQ(testing::find(w, "danger").style().background, kRed);
    EXPECT_EQ(w.cursor(), Cursor::Default);

    ASSERT_TRUE(testing::move_to(w, "danger"));
    // This has to be asked before the loop runs, since drawing the frame would use up the request.
    EXPECT_TRUE(w.needs_frame()) << "a hover style needs a redraw";
    ASSERT_TRUE(t.run_until_idle());
    const Style hovered = testing::find(w, "danger").style();
    EXPECT_EQ(hovered.background, kDark);
    EXPECT_EQ(hovered.border_color, kDark);
    EXPECT_EQ(w.cursor(), Cursor::Pointer);
    EXPECT_TRUE(w.is_hovered("danger"));

    w.mouse_move({500, 500});
    ASSERT_TRUE(t.run_until_idle());
    EXPECT_EQ(testing::find(w, "danger").style().background, kRed);
    EXPECT_EQ(w.cursor(), Cursor::Default);
    EXPECT_FALSE(w.is_hovered("danger"));
    // Checked at the end so that it covers the redraws too: building the element again under a
    // resting pointer must not report a second enter or leave.
    EXPECT_EQ(hover_events, (std::vector<bool>{true, false}));
}

// The label names no colour of its own, so the test reads the colour from the drawn text command
// rather than from the element's style. That shows the hover colour is passed down to the child.
TEST(Hover, TextColourOfTheHoverStyleReachesTheLabel) {
    TestApp t;
    Window& w = t.open_window([](Window&, App&) -> Element {
        return ui::div().child(
            ui::div().id("link").text_color(rgb(0x0E1116)).hover(HoverStyle().text_color(rgb(0x176D48))).child("More"));
    });
    ASSERT_TRUE(t.run_until_idle());
    ASSERT_TRUE(testing::move_to(w, "link"));
    ASSERT_TRUE(t.run_until_idle());
    // Without this flag the test would pass on a scene that holds no text at all, as the loop body
    // would never run.
    bool found = false;
    for (const DrawCommand& c : w.scene().commands) {
        if (const auto* text = std::get_if<TextCommand>(&c)) {
            EXPECT_EQ(text->color, rgb(0x176D48));
            found = true;
        }
    }
    EXPECT_TRUE(found);
}

// An underline belongs to the text: one whole-pixel rule under each line, as
// wide as that line and in the text's colour, which follows the hover style.
TEST(Hover, UnderlinesRunUnderEachLineInTheTextColour) {
    TestApp t;
    Window& w = t.open_window([](Window&, App&) -> Element {
        // The expected rules are 10 and 40 wide for 2 and 8 letters, so a character takes 5 px.
        // The whole text would need 11 * 5 = 55 px, more than the 45 given, and so it breaks at
        // the space into two lines.
        return ui::div().w(45).child(ui::div()
                                         .id("link")
                                         .text_size(10)
                                         .line_height(15)
                                         .text_color(rgb(0x0E1116))
                                         .underline()
                                         .hover(HoverStyle().text_color(rgb(0x176D48)))
                                         .child("ab abcdefgh"));
    });
    ASSERT_TRUE(t.run_until_idle());
    // Neither element has a background or a border, so the quads in the scene are the underlines
    // alone. A background added to this page would break the counts below. The quads are copied
    // out, so the result does not depend on the scene staying as it is.
    auto rules = [&] {
        std::vector<QuadCommand> out;
        for (const DrawCommand& c : w.scene().commands) {
            if (const auto* q = std::get_if<QuadCommand>(&c)) out.push_back(*q);
        }
        return out;
    };
    // Lines of 15 px with an 8 px ascent after 2.5 px of leading: baselines at
    // 10.5 and 25.5, the rule 1 px below each.
    std::vector<QuadCommand> drawn = rules();
    ASSERT_EQ(drawn.size(), 2u);
    // One pixel below the baselines gives 11.5 and 26.5, which land on the whole pixels 12 and 27.
    EXPECT_EQ(drawn[0].bounds, (Bounds{0, 12, 10, 1}));
    EXPECT_EQ(drawn[1].bounds, (Bounds{0, 27, 40, 1}));
    EXPECT_EQ(drawn[0].fill, rgb(0x0E1116));
    // Two lines of 15 px make 30, so the rule is drawn within the line height.
    EXPECT_EQ(testing::find(w, "link").rect().height, 30) << "the rule adds nothing to the box";

    ASSERT_TRUE(testing::move_to(w, "link"));
    ASSERT_TRUE(t.run_until_idle());
    drawn = rules();
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[1].fill, rgb(0x176D48));
}

// Shared by reference between a test and the listeners of its page, so it has to live as long as
// they can be called. The flag is read at the time of the click, which lets a test change it
// without drawing a new frame.
struct ClickLog {
    std::vector<std::string> calls;
    bool stop_at_child = false;
};

// The cell covers x from 0 to 100 of a row 300 wide. A point such as (50, 25) therefore hits both,
// (250, 25) hits the row alone, and (600, 600) hits neither. The tests below rely on these three
// areas.
Element clickable_row(ClickLog& log) {
    return ui::div().size_full().child(
        ui::div()
            .id("row")
            .flex_row()
            .w(300)
            .h(50)
            .on_click([&log](const ClickEvent&, Window&, App&) { log.calls.push_back("row"); })
            .child(ui::div().id("cell/a b").w(100).h(50).on_click([&log](const ClickEvent& e, Window& w, App&) {
                // The count comes from the press that began the click. The call is logged before
                // the stop, so the cell's entry appears whether or not the row's follows.
                log.calls.push_back("cell:" + std::to_string(e.down.click_count));
                if (log.stop_at_child) w.stop_propagation();
            })));
}

TEST(Click, ReachesTheParentUnlessStopped) {
    TestApp t;
    ClickLog log;
    Window& w = t.open_window([&](Window&, App&) { return clickable_row(log); });
    ASSERT_TRUE(t.run_until_idle());

    ASSERT_TRUE(testing::click(w, "cell/a b"));
    // The order matters as well as the content: the inner element hears the click first, which is
    // what gives it the chance to stop the row.
    EXPECT_EQ(log.calls, (std::vector<std::string>{"cell:1", "row"}));

    log.calls.clear();
    log.stop_at_child = true;
    ASSERT_TRUE(testing::click(w, "cell/a b"));
    EXPECT_EQ(log.calls, (std::vector<std::string>{"cell:1"}));

    log.calls.clear();
    testing::click_at(w, {250, 25});  // the row beside the cell
    EXPECT_EQ(log.calls, (std::vector<std::string>{"row"}));
}

TEST(Click, NeedsPressAndReleaseOnTheSameElement) {
    TestApp t;
    ClickLog log;
    Window& w = t.open_window([&](Window&, App&) { return clickable_row(log); });
    ASSERT_TRUE(t.run_until_idle());

    // Pressed on the cell, released on the row beside it: only the row saw both.
    ASSERT_TRUE(testing::mouse_down(w, "cell/a b"));
    // The pressed state begins with the press itself, before any frame is drawn, and the release
    // ends it even when it happens over another element.
    EXPECT_TRUE(w.is_pressed("cell/a b"));
    w.mouse_up({MouseButton::Left, {250, 25}, {}, 1});
    EXPECT_EQ(log.calls, (std::vector<std::string>{"row"}));
    EXPECT_FALSE(w.is_pressed("cell/a b"));

    // Pressed outside everything, released on the cell: no click.
    log.calls.clear();
    w.mouse_down({MouseButton::Left, {600, 600}, {}, 1});
    w.mouse_up({MouseButton::Left, {50, 25}, {}, 1});
    EXPECT_TRUE(log.calls.empty());

    // The right button clicks nothing.
    w.mouse_down({MouseButton::Right, {50, 25}, {}, 1});
    w.mouse_up({MouseButton::Right, {50, 25}, {}, 1});
    EXPECT_TRUE(log.calls.empty());
}

// The press listener asks for a redraw, so the tree that receives the release is not the one that
// received the press. The click can count only if the press is remembered by the id, which is the
// same in both trees.
TEST(Click, SurvivesARedrawBetweenPressAndRelease) {
    TestApp t;
    int clicks = 0;
    Window& w = t.open_window([&](Window&, App&) -> Element {
        return ui::div()
            .id("b")
            .w(80)
            .h(30)
            .on_mouse_down(MouseButton::Left, [](const MouseDownEvent&, Window& win, App&) { win.invalidate(); })
            .on_click([&](const ClickEvent&, Window&, App&) { ++clicks; });
    });
    ASSERT_TRUE(t.run_until_idle());
    ASSERT_TRUE(testing::mouse_down(w, "b"));
    // Taken after the press and before the loop runs, so the comparison below proves that a frame
    // really was drawn in between.
    const auto frames = w.frame_count();
    ASSERT_TRUE(t.run_until_idle());
    EXPECT_GT(w.frame_count(), frames);
    w.mouse_up({MouseButton::Left, {40, 15}, {}, 1});
    EXPECT_EQ(clicks, 1);
}

// A click whose press fell outside an open pop-up says so: the pop-up's
// press-outside listener heard that press first and closed it. Once it is
// closed, or on a press inside it, the click says nothing of the kind.
TEST(Click, SaysWhetherItsPressFellOutsideAnOpenPopup) {
    TestApp t;
    bool open = true;
    std::vector<bool> outside;
    Window& w = t.open_window([&](Window&, App&) -> Element {
        // This refers to the test's own list and to nothing local to the builder, so the copies
        // kept by the two elements remain valid after the builder returns.
        const auto heard = [&](const ClickEvent& e, Window&, App&) { outside.push_back(e.down.outside_popup); };
        Div page = ui::div().relative().size_full().child(ui::div().id("close").w(40).h(40).on_click(heard));
        if (!open) return page;
        return std::move(page).child(ui::div()
                                         .id("menu")
                                         .absolute()
                                         .left(200)
                                         .top(0)
                                         .w(80)
                                         .h(80)
                                         .on_click(heard)
                                         .on_mouse_down_out([&](const MouseDownEvent&, Window& win, App&) {
                                             // This runs during the press, before the click is
                                             // delivered. The click must still report the pop-up
                                             // as open, so the answer has to be fixed at the press
                                             // and not looked up at the release.
                                             open = false;
                                             win.invalidate();
                                         }));
    });
    ASSERT_TRUE(t.run_until_idle());
    ASSERT_TRUE(testing::click(w, "menu"));
    ASSERT_TRUE(testing::click(w, "close"));
    // The menu stays in the tree until a frame is drawn without it, so the third click needs this
    // frame first to count as having no pop-up open.
    ASSERT_TRUE(t.run_until_idle());
    EXPECT_FALSE(open);
    ASSERT_TRUE(testing::click(w, "close"));
    // In order: a press inside the menu, a press on the button while the menu is open, and the
    // same press once it is gone.
    EXPECT_EQ(outside, (std::vector<bool>{false, true, false}));
}

// The overlay is the last child and so lies on top. It covers the button but ends at x = 200,
// short of the pop-up at 300. The same click is made with and without occlusion, and only the
// button's count may differ.
TEST(Pointer, OccludingElementsHideWhatLiesBeneath) {
    for (bool occlude : {false, true}) {
        TestApp t;
        int below = 0, above = 0, outside = 0;
        Window& w = t.open_window([&](Window&, App&) -> Element {
            auto overlay = ui::div().id("overlay").absolute().left(0).top(0).w(200).h(100).on_mouse_down(
                MouseButton::Left, [&](const MouseDownEvent&, Window&, App&) { ++above; });
            if (occlude) overlay.occlude();
            return ui::div()
                .relative()
                .size_full()
                .child(ui::div().id("button").w(100).h(40).on_click([&](const ClickEvent&, Window&, App&) { ++below; }))
                .child(ui::div().id("popup").absolute().left(300).top(0).w(50).h(50).on_mouse_down_out(
                    [&](const MouseDownEvent&, Window&, App&) { ++outside; }))
                .child(std::move(overlay));
        });
        ASSERT_TRUE(t.run_until_idle());
        testing::click_at(w, {50, 20});
        EXPECT_EQ(above, 1);
        EXPECT_EQ(below, occlude ? 0 : 1) << "occlude " << occlude;
        // The press-outside listener hears the press in both rounds: occlusion hides what lies
        // under the pointer, but not the news that a press fell elsewhere.
        EXPECT_EQ(outside, 1);
        ASSERT_TRUE(testing::click(w, "popup"));
        EXPECT_EQ(outside, 1) << "a press inside is not outside";
    }
}

TEST(Pointer, ClippedPartsTakeNoEvents) {
    TestApp t;
    int clicks = 0;
    Window& w = t.open_window([&](Window&, App&) -> Element {
        return ui::div().w(100).h(100).overflow_hidden().child(
            ui::div().id("wide").w(300).h(50).on_click([&](const ClickEvent&, Window&, App&) { ++clicks; }));
    });
    ASSERT_TRUE(t.run_until_idle());
    testing::click_at(w, {250, 25});
    EXPECT_EQ(clicks, 0);
    // The same listener does fire inside the visible 100 px, so the zero above comes from the
    // clipping and not from a listener that never works.
    testing::click_at(w, {50, 25});
    EXPECT_EQ(clicks, 1);
}

// The builder reads whether to show the list as it draws, so a test that changes it must also
// invalidate the window.
struct ScrollPage {
    bool show_list = true;
    bool wheel_stops = false;
};

Element scroll_page(ScrollPage& page) {
    auto root = ui::div().size_full().flex_col();
    if (page.show_list) {
        // The children are 40 + 40 + 420 = 500 high in a list of 100, so the list scrolls down by
        // at most 400. The strip holds 600 of content in the list's width of 200, which gives it
        // sideways room of its own inside the vertical scroller.
        root.child(ui::div()
                       .id("list")
                       .h(100)
                       .w(200)
                       .overflow_y_scroll()
                       .child(ui::div().id("row 0").h(40))
                       .child(ui::div()
                                  .id("wide strip")
                                  .h(40)
                                  .overflow_x_scroll()
                                  .child(ui::div().id("strip content").w(600).h(40)))
                       .child(ui::div().h(420)));
    }
    root.child(ui::div().id("backdrop").h(50).w(200).on_scroll_wheel([&page](const ScrollWheelEvent&, Window& w, App&) {
        if (page.wheel_stops) w.stop_propagation();
    }));
    return root;
}

TEST(Scroll, OffsetIsKeptAcrossFramesAndForgottenWhenNotDrawn) {
    TestApp t;
    ScrollPage page;
    Window& w = t.open_window([&](Window&, App&) { return scroll_page(page); });
    ASSERT_TRUE(t.run_until_idle());

    ASSERT_TRUE(testing::wheel(w, "row 0", 0, 30));
    ASSERT_TRUE(t.run_until_idle());
    EXPECT_EQ(w.scroll_offset("list").y, 30);
    // Positions are reported as scrolled: the first row starts at 0 and moves up by the offset of
    // 30.
    EXPECT_EQ(testing::find(w, "row 0").rect().y, -30);

    w.invalidate();
    ASSERT_TRUE(t.run_until_idle());
    EXPECT_EQ(w.scroll_offset("list").y, 30) << "kept while drawn";

    // Past the end it stops at the end: 500 of content in 100.
    w.scroll_wheel({{100, 50}, {0, 1000}, {}});
    ASSERT_TRUE(t.run_until_idle());
    EXPECT_EQ(w.scroll_offset("list").y, 400);

    page.show_list = false;
    w.invalidate();
    // This frame without the list is what drops the offset. Were the flag set back before the loop
    // ran, no frame would lack the list and there would be nothing to forget.
    ASSERT_TRUE(t.run_until_idle());
    EXPECT_FALSE(w.has_state("list"));
    page.show_list = true;
    w.invalidate();
    ASSERT_TRUE(t.run_until_idle());
    EXPECT_EQ(w.scroll_offset("list").y, 0) << "forgotten once not drawn";
}

// An element that asks to be revealed is scrolled into view in the frame
// that first draws it, and again only when it is drawn with another key.
TEST(Scroll, AnAppearingElementIsRevealedOnceAKey) {
    TestApp t;
    bool error = false;
    std::string message = "refused";
    float fields = 300;
    Window& w = t.open_window([&](Window&, App&) -> Element {
        Div area = ui::div().id("body").h(100).w(200).overflow_y_scroll().child(ui::div().id("fields").h(fields));
        // The message serves as the key of the reveal, not as drawn text, so changing it alters
        // neither the height nor the position of the error line.
        if (error) area = std::move(area).child(ui::div().id("error").h(20).reveal_when_shown(message));
        return ui::div().size_full().child(std::move(area));
    });
    ASSERT_TRUE(t.run_until_idle());
    EXPECT_EQ(w.scroll_offset("body").y, 0);

    error = true;
    w.invalidate();
    ASSERT_TRUE(t.run_until_idle());
    // Fields of 300 and an error of 20 make 320 of content; less the 100 in view, that is 220. The
    // error starts at 300 and so appears at 300 - 220 = 80.
    EXPECT_EQ(w.scroll_offset("body").y, 220) << "the error's bottom edge meets the area's";
    EXPECT_EQ(testing::find(w, "error").rect().y, 80);

    w.scroll_wheel({{100, 50}, {0, -200}, {}});
    ASSERT_TRUE(t.run_until_idle());
    // One more frame with the same key, to show that a plain redraw does not pull the error back
    // into view.
    w.invalidate();
    ASSERT_TRUE(t.run_until_idle());
    EXPECT_EQ(w.scroll_offset("body").y, 20) << "the user scrolls freely once it was shown";

    // A frame without the error makes its key count as new again, so the same message is revealed
    // a second time.
    error = false;
    w.invalidate();
    ASSERT_TRUE(t.run_until_idle());
    error = true;
    w.invalidate();
    ASSERT_TRUE(t.run_until_idle());
    EXPECT_EQ(w.scroll_offset("body").y, 220) << "shown again when it comes back";

    // The fields above grow (another language): the same line stays where
    // the user left it; another text is shown again.
    fields = 400;
    w.invalidate();
    ASSERT_TRUE(t.run_until_idle());
    // The error now starts at 400 and stands at 400 - 220 = 180, below the visible 100. It is left
    // there because its key has not changed.
    EXPECT_EQ(w.scroll_offset("body").y, 220);
    message = "elutasítva";
    w.invalidate();
    ASSERT_TRUE(t.run_until_idle());
    // The content is now 400 + 20 = 420 high, and 420 - 100 = 320 brings the error's bottom edge
    // into view.
    EXPECT_EQ(w.scroll_offset("body").y, 320) << "a new text is revealed where it now stands";
}

TEST(Scroll, MotionIsLockedToItsMainAxisAndPassesOnAtTheEnd) {
    TestApp t;
    ScrollPage page;
    Window& w = t.open_window([&](Window&, App&) { return scroll_page(page); });
    ASSERT_TRUE(t.run_until_idle());

    // Mostly sideways over the strip: only the strip moves, sideways only.
    ASSERT_TRUE(testing::wheel(w, "strip content", 40, 10));
    ASSERT_TRUE(t.run_until_idle());
    // With 40 sideways against 10 down, the sideways part is the larger and decides the axis. The
    // 10 is dropped and not handed to the list, which would otherwise stand at 10.
    EXPECT_EQ(w.scroll_offset("wide strip").x, 40);
    EXPECT_EQ(w.scroll_offset("list").y, 0);

    // Purely sideways over the list outside the strip never scrolls it down.
    ASSERT_TRUE(testing::wheel(w, "row 0", 50, 0));
    ASSERT_TRUE(t.run_until_idle());
    EXPECT_EQ(w.scroll_offset("list").y, 0);

    // Vertical over the strip, which cannot scroll vertically: the list scrolls.
    ASSERT_TRUE(testing::wheel(w, "strip content", 0, 25));
    ASSERT_TRUE(t.run_until_idle());
    EXPECT_EQ(w.scroll_offset("list").y, 25);
    // Still the 40 from the first motion: the vertical one passed through the strip without
    // touching its offset.
    EXPECT_EQ(w.scroll_offset("wide strip").x, 40);
}

TEST(Scroll, WheelListenersMayStopTheMotionAndHandlesKeepTheOffset) {
    TestApp t;
    // Declared outside the builder so that the same handle is attached in each frame that draws
    // the page, and can be read while the page is not drawn.
    ScrollHandle handle;
    bool drawn = true;
    int stopped = 0;
    Window& w = t.open_window([&](Window&, App&) -> Element {
        auto root = ui::div().size_full().relative();
        if (drawn) {
            root.child(
                ui::div().id("page").h(100).w(100).overflow_y_scroll().track_scroll(handle).child(ui::div().h(1000)));
        }
        // Added after the page, so it lies above it, and only 50 wide, so it covers the left half.
        // A wheel at x = 25 meets this listener first, while one at x = 75 goes straight to the
        // page.
        root.child(ui::div()
                       .id("backdrop")
                       .absolute()
                       .inset_0()
                       .w(50)
                       .on_scroll_wheel([&](const ScrollWheelEvent&, Window& win, App&) {
                           ++stopped;
                           win.stop_propagation();
                       }));
        return root;
    });
    ASSERT_TRUE(t.run_until_idle());
    w.scroll_wheel({{25, 50}, {0, 100}, {}});  // over the backdrop
    EXPECT_EQ(stopped, 1);
    // The listener has stopped the motion, so the page underneath keeps its offset although the
    // pointer was over it too.
    EXPECT_EQ(handle.offset().y, 0);
    w.scroll_wheel({{75, 50}, {0, 100}, {}});  // beside it
    ASSERT_TRUE(t.run_until_idle());
    EXPECT_EQ(handle.offset().y, 100);

    // Leaves the page out for one frame, which is enough to lose an offset kept under an element's
    // id, as the list's is in the earlier test.
    drawn = false;
    w.invalidate();
    ASSERT_TRUE(t.run_until_idle());
    drawn = true;
    w.invalidate();
    ASSERT_TRUE(t.run_until_idle());
    EXPECT_EQ(handle.offset().y, 100) << "the handle's owner keeps the offset";
    EXPECT_EQ(handle.viewport().height, 100);
    // With 1000 of content in a view of 100 the limit is 900, so the offset of 100 is what was
    // scrolled and not the result of stopping at the end.
    EXPECT_EQ(handle.content().height, 1000);
}

}  // namespace
}  // namespace norvex::ui
