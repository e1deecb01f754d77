// The frame of the form dialogs: its size against a tall body, its error
// line, and which of the close control, Escape and Enter close it, while
// saving and not; with a menu open, which way out closes only the menu;
// where the groups dialog's card stands with the room of its notice.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dialogs/groups_dialog.h"
#include "dialogs/portfolio_dialogs.h"
#include "dialogs/trade_dialog.h"
#include "page_kit/modal_frame.h"
#include "settings/i18n.h"
#include "support/view_harness.h"
#include "testing/layout_check.h"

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

// With a menu of a dialog open, every way out closes the menu first: the
// "×" (whose press, outside the menu, closes it), Escape and the backdrop;
// the dialog stays, and the next "×" or Escape closes it. The groups
// dialog's own "⋯" menu and a drop-down of the trade dialog alike.
class DialogDismiss : public testing::SampleView {};

TEST_F(DialogDismiss, AnOpenMenuClosesFirstByTheCloseControlEscapeOrTheBackdrop) {
    struct Menu {
        const char* dialog;
        std::function<void(NorvexView&, NorvexView::Cx&)> open;
        const char* opener;
        const char* menu;
    };
    const Menu menus[] = {
        {"group-modal", [](NorvexView& v, NorvexView::Cx& cx) { open_groups_modal(v, cx); },
         "grp-actions-btn-group-core", "grp-actions-menu-group-core"},
        {"trade-modal", [](NorvexView& v, NorvexView::Cx& cx) { open_trade_modal(v, std::nullopt, std::nullopt, cx); },
         "trade-holding-dd", "trade-holding-dd-menu"},
    };
    enum class Way { Close, Escape, Backdrop };
    const auto dismiss = [&](Way way, const std::string& dialog) {
        switch (way) {
        case Way::Close: click(dialog + "-close"); return;
        case Way::Escape: ut::press(window(), ui::Key::Escape); break;
        case Way::Backdrop: ut::click_at(window(), {6, 6}); break;
        }
        ASSERT_TRUE(t_.run_until_idle());
    };
    for (const Menu& m : menus) {
        for (const Way way : {Way::Close, Way::Escape, Way::Backdrop}) {
            SCOPED_TRACE(std::string(m.dialog) + ", way " + std::to_string(static_cast<int>(way)));
            act(m.open);
            click(m.opener);
            ASSERT_TRUE(shown(m.menu));
            dismiss(way, m.dialog);
            EXPECT_FALSE(shown(m.menu)) << "the menu closes";
            ASSERT_TRUE(shown(m.dialog)) << "the dialog stays";
            if (way == Way::Backdrop) {
                dismiss(way, m.dialog);
                ASSERT_TRUE(shown(m.dialog)) << "the backdrop never closes a form";
            }
            dismiss(way == Way::Backdrop ? Way::Close : way, m.dialog);
            EXPECT_FALSE(shown(m.dialog)) << "with no menu open it closes";
        }
    }
}

// The groups dialog keeps room for its notice beneath the card, and as much
// above it: the card itself stands in the window's middle, with a notice or
// without, as every other dialog does. Where the window is too short for
// the card and both rooms, the room above gives way: the card moves up,
// the room for its notice stays beneath it.
TEST_F(DialogDismiss, TheGroupsDialogsCardStandsInTheMiddleWithOrWithoutItsNotice) {
    struct Case {
        ui::Size size;
        Locale locale;
        bool room_for_both;
    };
    for (const Case& c : {Case{{1320, 880}, Locale::En, true}, Case{{1320, 880}, Locale::Hu, true},
                          Case{{1320, 880}, Locale::Ro, true}, Case{{960, 640}, Locale::En, false},
                          Case{{960, 640}, Locale::Hu, false}}) {
        SCOPED_TRACE(std::to_string(c.size.width) + ", locale " + std::to_string(static_cast<int>(c.locale)));
        window().resize(c.size);
        show_in(c.locale);
        act([](NorvexView& v, NorvexView::Cx& cx) { open_groups_modal(v, cx); });
        const ui::Bounds card = ut::find(window(), "group-modal").rect();
        const ui::Bounds room = ut::find(window(), "group-modal-notice-room").rect();
        if (c.room_for_both) {
            EXPECT_NEAR(card.y + card.height / 2, c.size.height / 2, 1.0f) << "the card itself is centred";
        } else {
            EXPECT_EQ(card.y, 18) << "the card starts where the window lets it";
            EXPECT_LE(room.bottom(), c.size.height - 18) << "its notice's room stays in the window";
        }
        EXPECT_EQ(room.y, card.bottom());
        EXPECT_EQ(ut::layout_faults(window()), std::vector<std::string>{});
        // The longest of its notices, two lines in Hungarian and Romanian.
        act([](NorvexView& v, NorvexView::Cx& cx) {
            v.show_notice(
                i18n::tr_count(v.preferences.locale, "Group deleted. {count} holdings moved to Ungrouped.", "12", 12),
                cx, {.dialog = std::string(GROUPS_CARD_ID), .instance = v.portfolio_dialogs->groups_editor->instance});
        });
        ASSERT_TRUE(shown("group-modal-toast"));
        EXPECT_EQ(ut::find(window(), "group-modal").rect(), card) << "the card stays where it was";
        EXPECT_LE(ut::find(window(), "group-modal-toast").rect().bottom(), room.bottom()) << "within its room";
        EXPECT_EQ(ut::layout_faults(window()), std::vector<std::string>{});
        act([](NorvexView& v, NorvexView::Cx& cx) { close_groups_modal(v, cx); });
    }
}

}  // namespace
}  // namespace norvex
