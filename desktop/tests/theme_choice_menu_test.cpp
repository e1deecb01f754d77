// The choice menu: the popup list of a select with its chosen mark, opened
// and closed by its caller.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/kit_testing.h"
#include "testing/ui_testing.h"
#include "theme/theme.h"

namespace norvex::theme {
namespace {

using ui::testing::ElementRef;
namespace ut = ui::testing;

// Two selects on one form, holding what a caller holds: which one is open and
// what each has chosen.
struct Form {
    // Holds the id of the open select, or nothing when both are closed. As there is one value for
    // two selects, opening one closes the other.
    std::optional<std::string> open;
    std::string chosen[2];
    bool disabled = false;
    // Each pick in order, which lets a test tell a list that was closed from one where something
    // was chosen.
    std::vector<std::string> choices;
    std::vector<ChoiceOption> options[2];

    // The element is built anew from the fields for each frame. The menu keeps neither the choice
    // nor its open state, so a change takes effect when a handler stores it here and asks for a
    // redraw.
    ui::Element select(int k) {
        const std::string id = "sel-" + std::to_string(k);
        const bool is_open = open == id;
        // Remains when no option has the chosen id, as with "gone".
        std::string value = "fallback";
        for (const ChoiceOption& option : options[k])
            if (option.id == chosen[k]) value = option.label;
        ui::Div box = select_field({.id = id, .value = value, .open = is_open, .disabled = disabled},
                                   [this, id](const ui::ClickEvent&, ui::Window& w, ui::App&) {
                                       // A click on the open select closes it; a click on the
                                       // other one replaces the id.
                                       open = open == id ? std::nullopt : std::optional<std::string>(id);
                                       // The form is plain data the window does not watch, so
                                       // without this call the change would not be drawn.
                                       w.invalidate();
                                   });
        return choice_menu(
            {.id = id,
             .options = options[k],
             .chosen = chosen[k],
             .open = is_open,
             .disabled = disabled,
             .full_width = true},
            std::move(box),
            [this, k](std::string picked, ui::Window& w, ui::App&) {
                // Picking a row does not close the list by itself; this reset does.
                open.reset();
                // Copied before the move in the next line, which leaves the string without a
                // dependable value.
                choices.push_back(picked);
                chosen[k] = std::move(picked);
                w.invalidate();
            },
            [this](const ui::MouseDownEvent&, ui::Window& w, ui::App&) {
                open.reset();
                w.invalidate();
            });
    }
};

class ChoiceMenu : public ::testing::Test {
protected:
    void SetUp() override {
        // The chosen ids start out empty, so this select begins on its first option, while the
        // second has no option with an empty id and shows "fallback".
        form_.options[0] = {{"", "use proposed group"}, {"__none", "no group"}, {"g1", "Growth"}};
        // Enough rows to go past the greatest height of the list, which is 280.
        for (int i = 0; i < 34; ++i)
            form_.options[1].push_back({"c" + std::to_string(i), "Country " + std::to_string(i)});
        // Longer than the 360 a list may be wide, so this label has to wrap.
        form_.options[1][3].label = "withheld abroad and at home, credited against the tax due where you live";
        window_ = &t_.open_window([this](ui::Window&, ui::App&) -> ui::Element {
            return ui::div()
                .flex_col()
                .gap(200)  // an open list never covers the next select
                .p(20)
                .child(ui::div().w(400).child(form_.select(0)))
                .child(ui::div().w(400).child(form_.select(1)))
                .child(ui::div().id("elsewhere").w(100).h(100));
        });
        redraw();
    }
    // ASSERT macros need a function returning void, and a failure leaves this helper, not the test
    // that called it.
    void redraw() { ASSERT_TRUE(t_.run_until_idle()); }
    void click(std::string_view id) {
        ASSERT_TRUE(ut::click(*window_, id)) << id;
        redraw();
    }
    bool shown(std::string_view id) { return static_cast<bool>(ut::find(*window_, id)); }

    ui::testing::TestApp t_;
    Form form_;
    ui::Window* window_ = nullptr;
};

TEST_F(ChoiceMenu, OpensBelowItsBoxAndMarksTheChosenRow) {
    // The wrapper is there while the select is closed; the list inside it is built when it opens.
    EXPECT_TRUE(shown("sel-0-popup"));
    EXPECT_FALSE(shown("sel-0-menu"));
    EXPECT_EQ(ut::find(*window_, "sel-0-popup").rect().width, 400) << "full width of its parent";
    click("sel-0");
    ASSERT_TRUE(shown("sel-0-menu"));
    const ElementRef box = ut::find(*window_, "sel-0");
    const ElementRef menu = ut::find(*window_, "sel-0-menu");
    EXPECT_FLOAT_EQ(menu.rect().y, box.rect().bottom() + 5);
    EXPECT_FLOAT_EQ(menu.rect().x, box.rect().x);
    // The list has its own width limits and does not follow its box, which is 400 wide here.
    EXPECT_GE(menu.rect().width, 220);
    EXPECT_LE(menu.rect().width, 360);
    EXPECT_EQ(*menu.node().style.background, paper());
    EXPECT_EQ(menu.node().style.shadows, std::vector<ui::BoxShadow>{popup_shadow()});
    EXPECT_TRUE(menu.node().occlude);

    // The empty id is an ordinary id: it marks the first row.
    const auto expect_chosen = [&](std::size_t chosen_row) {
        for (std::size_t k = 0; k < 3; ++k) {
            SCOPED_TRACE(k);
            const ElementRef row = ut::find(*window_, "sel-0-opt-" + std::to_string(k));
            ASSERT_TRUE(row);
            const bool chosen = k == chosen_row;
            EXPECT_EQ(*row.node().style.background, chosen ? sand() : paper());
            EXPECT_EQ(*row.node().style.text.weight, chosen ? 500 : 400);
            EXPECT_EQ(row.child_count(), chosen ? 2u : 1u) << "the check mark";
        }
    };
    expect_chosen(0);
    EXPECT_EQ(ut::find(*window_, "sel-0-opt-1").text(), "no group");

    click("sel-0-opt-2");
    EXPECT_EQ(form_.choices, std::vector<std::string>{"g1"});
    EXPECT_FALSE(shown("sel-0-menu")) << "the caller's handler closed it";
    EXPECT_EQ(ut::find(*window_, "sel-0").text(), "Growth");
    click("sel-0");
    expect_chosen(2);

    // The list is still open from the last click, so its rows can be examined after the choice is
    // changed behind it.
    form_.chosen[0] = "gone";
    window_->invalidate();
    redraw();
    EXPECT_EQ(ut::find(*window_, "sel-0").text(), "fallback");
    for (int k = 0; k < 3; ++k) EXPECT_EQ(ut::find(*window_, "sel-0-opt-" + std::to_string(k)).child_count(), 1u);
}

TEST_F(ChoiceMenu, ClosesOnItsBoxOnAPressOutsideAndWhenAnotherOpens) {
    click("sel-0");
    ASSERT_TRUE(shown("sel-0-menu"));
    // The press on the box must not count as one outside the list. If it did, the press would
    // clear the open id and the click that follows would set it again, leaving the list open.
    click("sel-0");
    EXPECT_FALSE(shown("sel-0-menu")) << "clicking the open box closes it";
    EXPECT_TRUE(form_.choices.empty());

    click("sel-0");
    // A press without a release is enough, since the handler is called on mouse down.
    ASSERT_TRUE(ut::mouse_down(*window_, "elsewhere"));
    redraw();
    EXPECT_FALSE(shown("sel-0-menu"));

    click("sel-0");
    // Two handlers may run here: the press outside clears the open id, then the click stores
    // "sel-1". In that order the second list ends up open.
    click("sel-1");
    EXPECT_FALSE(shown("sel-0-menu"));
    EXPECT_TRUE(shown("sel-1-menu"));
}

// A list taller than its box scrolls inside it; an option wider than the
// list wraps, every word of it shown.
TEST_F(ChoiceMenu, ALongListScrollsInsideItsBoxAndWrapsWideLabels) {
    click("sel-1");
    const ElementRef menu = ut::find(*window_, "sel-1-menu");
    EXPECT_FLOAT_EQ(menu.rect().height, 280);
    EXPECT_TRUE(menu.node().scrolls_y());
    EXPECT_LE(menu.rect().width, 360);
    // An ordinary list builds its rows even when they are out of view, so the last of the 34 can
    // be found without scrolling.
    ASSERT_TRUE(shown("sel-1-opt-33"));
    const ElementRef row = ut::find(*window_, "sel-1-opt-3");
    const ElementRef label = row.child(0).child(0);
    const std::vector<std::string> lines = label.lines();
    ASSERT_GT(lines.size(), 1u);
    std::string joined;
    // The lines are put together again with single spaces. A word that was cut, lost or broken in
    // two would make the result differ from the label.
    for (const std::string& line : lines) joined += (joined.empty() ? "" : " ") + line;
    EXPECT_EQ(joined, form_.options[1][3].label);
    EXPECT_LE(label.rect().right(), row.rect().right());
    // The row has to grow with its label: with two lines it must be at least two line heights
    // tall, or the text would run into the next row.
    EXPECT_GE(row.rect().height, static_cast<float>(lines.size()) * label.text_style().line_height_px());
}

// Opened by the keys, a list taller than its box opens on its chosen row,
// focused and scrolled into view, and Enter keeps that choice; without a
// choice it opens on its first row.
TEST_F(ChoiceMenu, OpensOnItsChosenRowFocusedAndInView) {
    const auto open_by_keys = [&] {
        // Focus and Enter take the path of the keyboard; a mouse click would not show that focus
        // moves into the list.
        ASSERT_TRUE(window_->focus_element("sel-1"));
        ut::press(*window_, ui::Key::Enter);
        redraw();
        ASSERT_TRUE(shown("sel-1-menu"));
    };
    // Row 30 of 34 lies below the first 280 of height, so it can be in view only if the list has
    // scrolled to it.
    form_.chosen[1] = "c30";
    open_by_keys();
    EXPECT_EQ(window_->focused_element(), "sel-1-opt-30");
    EXPECT_TRUE(ut::shows_focus_ring(*window_, "sel-1-opt-30"));
    const ui::Bounds menu = ut::find(*window_, "sel-1-menu").rect();
    const ui::Bounds row = ut::find(*window_, "sel-1-opt-30").rect();
    EXPECT_GE(row.y, menu.y);
    EXPECT_LE(row.bottom(), menu.bottom());
    // Enter on the focused row reports the same id again and gives the focus back to the select.
    ut::press(*window_, ui::Key::Enter);
    redraw();
    EXPECT_EQ(form_.choices, std::vector<std::string>{"c30"});
    EXPECT_EQ(window_->focused_element(), "sel-1");

    // An id that matches no option counts as no choice, so focus falls on row 0.
    form_.chosen[1] = "none of them";
    open_by_keys();
    EXPECT_EQ(window_->focused_element(), "sel-1-opt-0");
}

TEST_F(ChoiceMenu, ADisabledSelectNeverShowsItsList) {
    click("sel-0");
    form_.disabled = true;
    window_->invalidate();
    redraw();
    EXPECT_FALSE(shown("sel-0-menu")) << "hidden while disabled although still open";
    // The click may or may not find a target on a disabled select, and both are accepted. If it
    // does, the comma operator redraws first and then looks for the list, which must still be
    // hidden.
    EXPECT_FALSE(ut::click(*window_, "sel-0") && (redraw(), shown("sel-0-menu")));
    // Being disabled hides the list without calling the close handler, so the stored open id
    // survives and the list returns.
    form_.disabled = false;
    window_->invalidate();
    redraw();
    EXPECT_TRUE(shown("sel-0-menu")) << "shown again: the caller kept it open";
}

// A select of 2,000 options whose list is kept between frames: only the
// rows near the visible part are built, yet the keys reach every entry.
class LongChoiceMenu : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<ChoiceOption> options;
        for (int i = 0; i < 2000; ++i) {
            char label[32];
            // Padding to four digits gives the labels a fixed form: entry 7 reads "Item 0007"
            // while its id is "h7". Typed text is matched against the label.
            std::snprintf(label, sizeof label, "Item %04d", i);
            options.push_back({"h" + std::to_string(i), label});
        }
        // Made once and shared by the frames, so a redraw does not build 2,000 options again.
        list_ = long_choice_list("hold", std::move(options));
        window_ = &t_.open_window([this](ui::Window& w, ui::App&) -> ui::Element {
            ui::Div box = select_field({.id = "hold", .value = chosen_, .open = open_},
                                       [this](const ui::ClickEvent&, ui::Window& win, ui::App&) {
                                           open_ = !open_;
                                           win.invalidate();
                                       });
            return ui::div().p(20).child(ui::div().w(400).child(choice_menu(
                {.id = "hold",
                 .chosen = chosen_,
                 .open = open_,
                 .full_width = true,
                 .long_list = open_ ? list_ : nullptr,
                 .window = &w},
                std::move(box),
                [this](std::string picked, ui::Window& win, ui::App&) {
                    open_ = false;
                    chosen_ = std::move(picked);
                    win.invalidate();
                },
                [this](const ui::MouseDownEvent&, ui::Window& win, ui::App&) {
                    open_ = false;
                    win.invalidate();
                })));
        });
        ASSERT_TRUE(t_.run_until_idle());
    }
    void press(ui::Key key) {
        ut::press(*window_, key);
        ASSERT_TRUE(t_.run_until_idle());
    }
    std::size_t rows_built() {
        const ElementRef menu = ut::find(*window_, "hold-menu");
        std::size_t rows = 0;
        for (std::size_t i = 0; i < menu.child_count(); ++i) {
            const ui::Node& row = menu.child(i).node();
            // Children without an id, or with another one, are not counted, so anything else the
            // menu holds does not distort the number of rows.
            rows += row.id && row.id->starts_with("hold-opt-") ? 1 : 0;
        }
        return rows;
    }

    ui::testing::TestApp t_;
    std::shared_ptr<const LongChoiceList> list_;
    // Far from both ends, so opening has to jump to the entry instead of building rows from the
    // top.
    std::string chosen_ = "h1500";
    bool open_ = false;
    ui::Window* window_ = nullptr;
};

TEST_F(LongChoiceMenu, BuildsTheRowsInViewAndTheKeysReachEveryEntry) {
    ASSERT_TRUE(window_->focus_element("hold"));
    press(ui::Key::Enter);
    ASSERT_TRUE(ut::find(*window_, "hold-menu"));
    // Well above what fits in view and far below 2,000: it allows some spare rows around the
    // visible part but not the whole list.
    EXPECT_LT(rows_built(), 40u);
    EXPECT_EQ(window_->focused_element(), "hold-opt-1500") << "opens on the chosen entry, in view";
    // Measured once for the steps below: scrolling moves the rows and leaves the menu's own box
    // where it is.
    const ui::Bounds menu = ut::find(*window_, "hold-menu").rect();
    const ui::Bounds chosen = ut::find(*window_, "hold-opt-1500").rect();
    EXPECT_GE(chosen.y, menu.y);
    EXPECT_LE(chosen.bottom(), menu.bottom());

    struct Step {
        ui::Key key;
        std::string typed;
        std::string focused;
    };
    // The steps build on each other. End goes to 1999 and Up to 1998; Home goes to 0, from where
    // Up wraps round to 1999. The typed "item 12" ignores case and finds the first label starting
    // that way, "Item 1200".
    for (const Step& step : std::vector<Step>{{ui::Key::End, "", "hold-opt-1999"},
                                              {ui::Key::Up, "", "hold-opt-1998"},
                                              {ui::Key::Home, "", "hold-opt-0"},
                                              {ui::Key::Up, "", "hold-opt-1999"},
                                              {ui::Key::Character, "item 12", "hold-opt-1200"}}) {
        SCOPED_TRACE(step.focused);
        if (step.key == ui::Key::Character) {
            ut::type(*window_, step.typed);
            ASSERT_TRUE(t_.run_until_idle());
        } else {
            press(step.key);
        }
        EXPECT_EQ(window_->focused_element(), step.focused);
        const ui::Bounds row = ut::find(*window_, step.focused).rect();
        EXPECT_GE(row.y, menu.y);
        EXPECT_LE(row.bottom(), menu.bottom());
        EXPECT_LT(rows_built(), 40u);
    }
    ASSERT_TRUE(ut::wheel(*window_, "hold-menu", 0, 340));
    ASSERT_TRUE(t_.run_until_idle());
    EXPECT_TRUE(ut::find(*window_, "hold-opt-1215")) << "a wheel step builds the rows it brings";
    // The wheel has moved the view but not the focus, so Enter takes entry 1200 and not a row the
    // wheel brought in.
    press(ui::Key::Enter);
    EXPECT_EQ(chosen_, "h1200");
    EXPECT_EQ(window_->focused_element(), "hold") << "back on the select";
}

// A wheel that scrolls the focused row away leaves the focus in the menu, on
// a row in view: typed letters, the arrows and Space still work in it, and
// Escape gives the focus back to the select.
TEST_F(LongChoiceMenu, AfterTheWheelTheKeysStillWorkInTheMenu) {
    const auto wheel_far = [&] {
        // Ten times the wheel step of the test above, far enough that the focused row falls
        // outside the rows that are built.
        ASSERT_TRUE(ut::wheel(*window_, "hold-menu", 0, 3400));
        ASSERT_TRUE(t_.run_until_idle());
        ASSERT_FALSE(ut::find(*window_, "hold-opt-1500")) << "the focused row is no longer built";
        EXPECT_TRUE(window_->focused_element().starts_with("hold-opt-")) << window_->focused_element();
    };
    ASSERT_TRUE(window_->focus_element("hold"));
    press(ui::Key::Enter);
    ASSERT_EQ(window_->focused_element(), "hold-opt-1500");
    wheel_far();
    // The search covers the whole list, so it reaches an entry far above the view whose row is not
    // built yet. The space in the text belongs to the search here and chooses nothing.
    ut::type(*window_, "item 0007");
    ASSERT_TRUE(t_.run_until_idle());
    EXPECT_EQ(window_->focused_element(), "hold-opt-7");
    press(ui::Key::Down);
    EXPECT_EQ(window_->focused_element(), "hold-opt-8");
    t_.advance(std::chrono::seconds(2));  // done typing: Space is no letter of a label now
    ut::type(*window_, " ");
    ASSERT_TRUE(t_.run_until_idle());
    EXPECT_EQ(chosen_, "h8") << "Space chooses";
    EXPECT_EQ(window_->focused_element(), "hold");

    press(ui::Key::Enter);
    ASSERT_EQ(window_->focused_element(), "hold-opt-8");
    // The helper above is not used again because it checks for row 1500, and this time the list
    // has opened on row 8.
    ASSERT_TRUE(ut::wheel(*window_, "hold-menu", 0, 3400));
    ASSERT_TRUE(t_.run_until_idle());
    EXPECT_TRUE(window_->focused_element().starts_with("hold-opt-")) << window_->focused_element();
    press(ui::Key::Escape);
    EXPECT_FALSE(ut::find(*window_, "hold-menu"));
    EXPECT_EQ(window_->focused_element(), "hold") << "Escape gives the focus back to the select";
    // Escape closes the list without reporting a pick, so the earlier choice stands.
    EXPECT_EQ(chosen_, "h8");
}

}  // namespace
}  // namespace norvex::theme
