// Where the focus goes, by keys alone, with the sample account: the login's
// language menu in the Tab order where it is drawn, menus and drop-downs that
// open on their choice, dialogs and the holding page that open on their first
// control and give the focus back, and the focused holding kept clear of the
// overview's totals bar.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dialogs/portfolio_dialogs.h"
#include "support/view_harness.h"

namespace norvex {
namespace {

namespace ut = ui::testing;

class FocusKeys : public testing::KeyboardSampleView {
protected:
    // The focused element lies wholly inside the element `id`.
    bool focus_inside(std::string_view id) {
        const std::optional<ui::Bounds> outer = window().bounds_of(id);
        const std::optional<ui::Bounds> inner = window().bounds_of(focused());
        return outer && inner && inner->x >= outer->x - 0.5f && inner->y >= outer->y - 0.5f &&
               inner->right() <= outer->right() + 0.5f && inner->bottom() <= outer->bottom() + 0.5f;
    }
    std::string focus_told() {
        const ui::AccessibleTree& tree = window().accessible_tree();
        if (tree.focused < 0) return "nothing";
        const ui::AccessibleNode& n = tree.nodes[static_cast<std::size_t>(tree.focused)];
        return "'" + n.name + "' role " + std::to_string(static_cast<int>(n.role)) + " key " + n.key;
    }
    bool focused_is_field() {
        const ut::ElementRef e = ut::find(window(), focused());
        return e && e.node().role == ui::Role::TextField;
    }
};

// Signed out, each test signs in itself when it needs to.
class SignedOutFocusKeys : public FocusKeys {
protected:
    void SetUp() override {}
};

// The language menu, drawn above the form, comes before the e-mail field in
// the Tab order and after the footer's links only as the order comes round;
// it opens on the language in use, so Enter keeps it.
TEST_F(SignedOutFocusKeys, TheLoginsLanguageMenuIsReachedWhereItIsDrawnAndOpensOnItsChoice) {
    start();
    ASSERT_EQ(focused(), "login-email");
    const auto option_of = [](Locale locale) {
        return "lang-opt-" + std::string(preferences::LOCALE_CODES[static_cast<std::size_t>(locale)]);
    };
    const Locale before = view().preferences.locale;
    std::vector<std::string> order{focused()};
    for (int i = 0; i < 40; ++i) {
        press(ui::Key::Tab);
        if (focused() == order.front()) break;
        order.push_back(focused());
    }
    ASSERT_EQ(focused(), "login-email") << "the order comes round";
    EXPECT_EQ(order.back(), "auth-lang-trigger") << "the language menu comes just before the e-mail field";
    press(ui::Key::Tab, {.shift = true});
    EXPECT_EQ(focused(), "auth-lang-trigger");

    press(ui::Key::Enter);
    ASSERT_TRUE(shown("auth-lang-menu"));
    EXPECT_EQ(focused(), option_of(before)) << "opens on the language in use";
    const Locale other = before == Locale::Ro ? Locale::En : Locale::Ro;
    type(other == Locale::Ro ? "r" : "e");
    press(ui::Key::Enter);
    ASSERT_EQ(view().preferences.locale, other);
    EXPECT_EQ(focused(), "auth-lang-trigger");
    press(ui::Key::Enter);
    EXPECT_EQ(focused(), option_of(other));
    EXPECT_TRUE(ut::shows_focus_ring(window(), option_of(other)));
    press(ui::Key::Enter);
    EXPECT_EQ(view().preferences.locale, other) << "Enter on the open menu keeps the language";
}

// The "show in" currency menu and the broker dialog's country menu open on
// their chosen entry, focused, ringed and in view; Enter keeps the choice.
TEST_F(FocusKeys, TheCurrencyAndCountryMenusOpenOnTheirChoice) {
    show_page(Page::Dashboard);
    ASSERT_TRUE(tab_to("dash-currency-select"));
    press(ui::Key::Enter);
    ASSERT_TRUE(shown("dash-currency-select-menu"));
    const format::Currency before = view().display_currency;
    const std::string chosen = "dash-currency-select-opt-" + std::string(format::currency_code(before));
    EXPECT_EQ(focused(), chosen);
    EXPECT_TRUE(ut::shows_focus_ring(window(), chosen));
    press(ui::Key::Enter);
    EXPECT_EQ(view().display_currency, before);
    EXPECT_EQ(focused(), "dash-currency-select");

    show_page(Page::Brokers);
    ASSERT_TRUE(tab_to("brk-add-btn"));
    press(ui::Key::Enter);
    ASSERT_TRUE(shown("brk-modal"));
    ASSERT_TRUE(tab_to("brk-modal-country-trigger"));
    press(ui::Key::Enter);
    ASSERT_TRUE(shown("brk-modal-country-menu"));
    type("romania");
    press(ui::Key::Enter);
    ASSERT_FALSE(shown("brk-modal-country-menu"));
    ASSERT_EQ(focused(), "brk-modal-country-trigger");
    press(ui::Key::Enter);
    ASSERT_TRUE(shown("brk-modal-country-menu"));
    EXPECT_EQ(focused(), "brk-country-RO") << "opens on the chosen country";
    EXPECT_TRUE(ut::shows_focus_ring(window(), "brk-country-RO"));
    EXPECT_TRUE(focus_inside("brk-modal-country-menu")) << "scrolled into the list's view";
    press(ui::Key::Escape);
    EXPECT_EQ(focused(), "brk-modal-country-trigger");
}

// Enter on a holding of the table opens its page on its first control; the
// dialogs opened there and on the overview by keys focus their first field,
// and closed, give the focus back to the control that opened them.
TEST_F(FocusKeys, PagesAndDialogsOpenedByKeysTakeTheFocusAndGiveItBack) {
    show_page(Page::Portfolio);
    const std::string holding = view().dashboard->portfolio->portfolio.holdings.front().id;
    ASSERT_TRUE(tab_to("open-holding-" + holding));
    press(ui::Key::Enter);
    ASSERT_TRUE(shown("holding-back-btn")) << "the holding's page";
    EXPECT_EQ(focused(), "holding-back-btn");
    EXPECT_TRUE(ut::shows_focus_ring(window(), "holding-back-btn"));

    struct Door {
        std::string opener, card;
        // The menu entry to take first, when the opener is a menu.
        std::string entry;
    };
    const std::vector<Door> doors{
        {"hold-update-price-btn", "price-modal", "manually"},
        {"hold-edit-details-btn", "holding-modal", ""},
    };
    for (const Door& door : doors) {
        SCOPED_TRACE(door.card);
        ASSERT_TRUE(tab_to(door.opener)) << focused();
        press(ui::Key::Enter);
        if (!door.entry.empty()) {
            type(door.entry);
            press(ui::Key::Enter);
        }
        ASSERT_TRUE(shown(door.card));
        EXPECT_TRUE(focused_is_field() && focus_inside(door.card)) << "its first field: " << focused() << " " << focus_told();
        press(ui::Key::Escape);
        ASSERT_FALSE(shown(door.card));
        EXPECT_EQ(focused(), door.opener) << "back to what opened it";
    }

    ASSERT_TRUE(tab_to("holding-back-btn", true));
    press(ui::Key::Enter);
    ASSERT_TRUE(tab_to("port-manage-groups-btn"));
    press(ui::Key::Enter);
    ASSERT_TRUE(shown("group-modal"));
    // No field before "add group" is pressed: its first control, ringed.
    EXPECT_TRUE(focus_inside("group-modal") && ut::shows_focus_ring(window(), focused())) << focus_told();
    press(ui::Key::Escape);
    EXPECT_EQ(focused(), "port-manage-groups-btn");
}

// In the smallest window, every holding Tab reaches on the overview stands
// wholly above the totals bar that stays under the page.
TEST_F(FocusKeys, TheFocusedHoldingStaysClearOfTheTotalsBar) {
    window().resize({960, 640});
    show_page(Page::Portfolio);
    const std::string first = "open-holding-" + view().dashboard->portfolio->portfolio.holdings.front().id;
    ASSERT_TRUE(tab_to(first));
    const std::optional<ui::Bounds> bar = window().bounds_of("portfolio-totals-bar");
    ASSERT_TRUE(bar);
    int rows = 0;
    for (int i = 0; i < 120; ++i) {
        press(ui::Key::Tab);
        if (!focused().starts_with("open-holding-")) continue;
        ++rows;
        const std::optional<ui::Bounds> at = window().bounds_of(focused());
        ASSERT_TRUE(at);
        EXPECT_LE(at->bottom(), bar->y) << focused() << " lies under the totals bar";
        EXPECT_GE(at->y, 0) << focused();
        if (focused() == first) break;
    }
    EXPECT_GT(rows, 1);
}

}  // namespace
}  // namespace norvex
