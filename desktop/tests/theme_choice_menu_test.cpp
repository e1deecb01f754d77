// The choice menu: the popup list of a select with its chosen mark, opened
// and closed by its caller.

#include <gtest/gtest.h>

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
    std::optional<std::string> open;
    std::string chosen[2];
    bool disabled = false;
    std::vector<std::string> choices;
    std::vector<ChoiceOption> options[2];

    ui::Element select(int k) {
        const std::string id = "sel-" + std::to_string(k);
        const bool is_open = open == id;
        std::string value = "fallback";
        for (const ChoiceOption& option : options[k])
            if (option.id == chosen[k]) value = option.label;
        ui::Div box = select_field({.id = id, .value = value, .open = is_open, .disabled = disabled},
                                   [this, id](const ui::ClickEvent&, ui::Window& w, ui::App&) {
                                       open = open == id ? std::nullopt : std::optional<std::string>(id);
                                       w.invalidate();
                                   });
        return choice_menu(
            {.id = id, .options = options[k], .chosen = chosen[k], .open = is_open, .disabled = disabled,
             .full_width = true},
            std::move(box),
            [this, k](std::string picked, ui::Window& w, ui::App&) {
                open.reset();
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
        form_.options[0] = {{"", "use proposed group"}, {"__none", "no group"}, {"g1", "Growth"}};
        for (int i = 0; i < 34; ++i) form_.options[1].push_back({"c" + std::to_string(i), "Country " + std::to_string(i)});
        form_.options[1][3].label = std::string(80, 'W');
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
    EXPECT_TRUE(shown("sel-0-popup"));
    EXPECT_FALSE(shown("sel-0-menu"));
    EXPECT_EQ(ut::find(*window_, "sel-0-popup").rect().width, 400) << "full width of its parent";
    click("sel-0");
    ASSERT_TRUE(shown("sel-0-menu"));
    const ElementRef box = ut::find(*window_, "sel-0");
    const ElementRef menu = ut::find(*window_, "sel-0-menu");
    EXPECT_FLOAT_EQ(menu.rect().y, box.rect().bottom() + 5);
    EXPECT_FLOAT_EQ(menu.rect().x, box.rect().x);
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

    form_.chosen[0] = "gone";
    window_->invalidate();
    redraw();
    EXPECT_EQ(ut::find(*window_, "sel-0").text(), "fallback");
    for (int k = 0; k < 3; ++k) EXPECT_EQ(ut::find(*window_, "sel-0-opt-" + std::to_string(k)).child_count(), 1u);
}

TEST_F(ChoiceMenu, ClosesOnItsBoxOnAPressOutsideAndWhenAnotherOpens) {
    click("sel-0");
    ASSERT_TRUE(shown("sel-0-menu"));
    click("sel-0");
    EXPECT_FALSE(shown("sel-0-menu")) << "clicking the open box closes it";
    EXPECT_TRUE(form_.choices.empty());

    click("sel-0");
    ASSERT_TRUE(ut::mouse_down(*window_, "elsewhere"));
    redraw();
    EXPECT_FALSE(shown("sel-0-menu"));

    click("sel-0");
    click("sel-1");
    EXPECT_FALSE(shown("sel-0-menu"));
    EXPECT_TRUE(shown("sel-1-menu"));
}

TEST_F(ChoiceMenu, ALongListScrollsInsideItsBoxAndCutsWideLabels) {
    click("sel-1");
    const ElementRef menu = ut::find(*window_, "sel-1-menu");
    EXPECT_FLOAT_EQ(menu.rect().height, 280);
    EXPECT_TRUE(menu.node().scrolls_y());
    EXPECT_LE(menu.rect().width, 360);
    ASSERT_TRUE(shown("sel-1-opt-33"));
    const std::vector<std::string> lines = ut::find(*window_, "sel-1-opt-3").child(0).child(0).lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(lines[0].size() - 3), "…");
}

TEST_F(ChoiceMenu, ADisabledSelectNeverShowsItsList) {
    click("sel-0");
    form_.disabled = true;
    window_->invalidate();
    redraw();
    EXPECT_FALSE(shown("sel-0-menu")) << "hidden while disabled although still open";
    EXPECT_FALSE(ut::click(*window_, "sel-0") && (redraw(), shown("sel-0-menu")));
    form_.disabled = false;
    window_->invalidate();
    redraw();
    EXPECT_TRUE(shown("sel-0-menu")) << "shown again: the caller kept it open";
}

}  // namespace
}  // namespace norvex::theme
