// The frame of the form dialogs: its size against a tall body, its error
// line, and which of the close control, Escape and Enter close it, while
// saving and not.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "page_kit/modal_frame.h"
#include "support/view_harness.h"

namespace norvex {
namespace {

namespace ut = ui::testing;

class ModalFrame : public testing::ViewHarness {};

TEST_F(ModalFrame, TheModalFrameClosesOnlyWhenNotSavingAndEscapeClosesAnOpenMenuFirst) {
    start();
    int closed = 0;
    bool saving = false;
    std::string error;
    ui::Window& w = t_.open_window([&](ui::Window&, ui::App& app) -> ui::Element {
        std::optional<ui::Element> out;
        app.update(view_, [&](NorvexView& v, NorvexView::Cx& cx) {
            page_kit::ModalConfig config;
            config.id = "test-modal";
            config.title = "A title";
            config.error = error;
            config.saving = saving;
            config.footer = ui::Element(ui::div().id("test-footer").h(40));
            out = page_kit::modal_frame(
                std::move(config), ui::div().id("test-body").h(2000),
                [&](NorvexView&, NorvexView::Cx& c) {
                    ++closed;
                    c.notify();
                },
                v, cx);
        });
        return std::move(*out);
    });
    ASSERT_TRUE(t_.run_until_idle());
    const ui::Bounds card = ut::find(w, "test-modal").rect();
    EXPECT_EQ(card.width, 576);
    EXPECT_EQ(card.y, 18) << "a tall body stops the card at the host's padding";
    EXPECT_EQ(card.height, 880 - 36);
    EXPECT_TRUE(ut::find(w, "test-footer").rect().y + 40 <= card.y + card.height);
    EXPECT_FALSE(ut::find(w, "test-modal-error"));

    act([](NorvexView& v, NorvexView::Cx&) { v.open_popup = OpenPopup::of(OpenPopup::IncomeType); });
    w.focus(view().modal_focus);
    ut::press(w, ui::Key::Escape);
    ASSERT_TRUE(t_.run_until_idle());
    EXPECT_EQ(closed, 0);
    EXPECT_FALSE(view().open_popup) << "the first Escape closes the menu";
    ut::press(w, ui::Key::Enter);
    EXPECT_EQ(closed, 0) << "Enter never closes";
    ut::press(w, ui::Key::Escape);
    EXPECT_EQ(closed, 1);

    saving = true;
    error = "Wrong.";
    w.invalidate();
    ASSERT_TRUE(t_.run_until_idle());
    EXPECT_EQ(ut::find(w, "test-modal-error").text(), "Wrong.");
    EXPECT_EQ(ut::find(w, "test-modal-close").click_listeners(), 0u);
    ut::press(w, ui::Key::Escape);
    EXPECT_EQ(closed, 1) << "nothing closes while saving";
    saving = false;
    w.invalidate();
    ASSERT_TRUE(t_.run_until_idle());
    ASSERT_TRUE(ut::click(w, "test-modal-close"));
    EXPECT_EQ(closed, 2);
}

}  // namespace
}  // namespace norvex
