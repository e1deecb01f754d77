// Open menus and pop-ups over the controls beneath them, at 960 × 640 where
// they overlap the most: every press inside an open one stays in it (the
// user menu over the unfolded investments group sent "my profile" to the
// brokers page), a button's tooltip never covers the menu it opened, and a
// menu's widest option wraps rather than being cut (Romanian withholding).

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/view_harness.h"

namespace norvex {
namespace {

namespace ut = ui::testing;

class OpenMenus : public testing::SampleView {
public:
    // Laid out as the program draws it, for the screenshots.
    OpenMenus() : SampleView(testing::sample_options(true)) {}
    using SampleView::show_page;
    using ViewHarness::click;
    void unfold_investments() {
        if (!view().investments_expanded) click("nav-investments-toggle");
    }

protected:
    void SetUp() override {
        SampleView::SetUp();
        window().resize({960, 640});
        ASSERT_TRUE(t_.run_until_idle());
    }
    void press_at(ui::Point p) {
        ut::click_at(window(), p);
        ASSERT_TRUE(t_.run_until_idle());
    }
};

bool holds(const ui::Node& root, const ui::Node* target) {
    if (&root == target) return true;
    for (const auto& child : root.children) {
        if (holds(*child, target)) return true;
    }
    return false;
}

struct MenuCase {
    std::string name;
    std::function<void(OpenMenus&)> open;
    std::string menu;
    // It lies over a control a press would reach.
    bool over_a_control = true;
};

TEST_F(OpenMenus, EveryPressInsideAnOpenMenuStaysInIt) {
    const std::vector<MenuCase> cases{
        {"user menu over the investments group",
         [](OpenMenus& f) {
             f.unfold_investments();
             f.click("user-menu-trigger");
         },
         "user-menu-popup"},
        {"investments flyout",
         [](OpenMenus& f) {
             f.click("sidebar-toggle-expanded");
             f.click("nav-investments-collapsed");
         },
         "sidebar-investments-flyout", false},
        {"display currency",
         [](OpenMenus& f) {
             f.show_page(Page::Portfolio);
             f.click("port-currency-select");
         },
         "port-currency-select-menu"},
        {"update prices",
         [](OpenMenus& f) {
             f.show_page(Page::Portfolio);
             f.click("port-update-prices-btn");
         },
         "port-update-prices-btn-menu"},
        {"income year",
         [](OpenMenus& f) {
             f.show_page(Page::Income);
             f.click("inc-year-trigger");
         },
         "inc-year-menu", false},
        {"a dialog's drop-down over its fields",
         [](OpenMenus& f) {
             f.show_page(Page::Portfolio);
             f.click("port-add-holding-btn");
             f.click("hold-asset-type-dd");
         },
         "hold-asset-type-dd-menu"},
    };
    for (const MenuCase& c : cases) {
        SCOPED_TRACE(c.name);
        c.open(*this);
        const ut::ElementRef menu = ut::find(window(), c.menu);
        ASSERT_TRUE(menu);
        const ui::Bounds b = menu.rect();
        bool over_a_control = false;
        for (float fx : {0.05f, 0.3f, 0.5f, 0.7f, 0.95f}) {
            for (float fy : {0.02f, 0.25f, 0.5f, 0.75f, 0.98f}) {
                const ui::Point p{b.x + fx * b.width, b.y + fy * b.height};
                for (const ui::Hitbox* hit : window().scene().hit_test(p))
                    EXPECT_TRUE(holds(menu.node(), hit->node))
                        << hit->node->layout.key << " under the menu at " << p.x << "," << p.y;
            }
        }
        // Beneath it lies something a press would reach.
        for (const ui::Hitbox& h : window().scene().hitboxes) {
            const ui::Node& n = *h.node;
            over_a_control = over_a_control || (!holds(menu.node(), &n) && n.listeners && !n.listeners->click.empty() &&
                                                h.bounds.intersects(b) && n.role != ui::Role::Hidden);
        }
        EXPECT_EQ(over_a_control, c.over_a_control) << "a menu over a control";
        ut::press(window(), ui::Key::Escape);
        ASSERT_TRUE(t_.run_until_idle());
        if (shown("holding-modal")) {
            ut::press(window(), ui::Key::Escape);
            ASSERT_TRUE(t_.run_until_idle());
        }
        if (shown("sidebar-toggle-collapsed")) click("sidebar-toggle-collapsed");
    }
}

// The entries of the user menu lead to their own pages, not to the
// investments entries under them.
TEST_F(OpenMenus, TheUserMenusEntriesOpenTheirPages) {
    unfold_investments();
    for (const auto& [entry, page] : std::vector<std::pair<std::string, Page>>{{"menu-profile", Page::Profile},
                                                                               {"menu-settings", Page::Settings}}) {
        click("user-menu-trigger");
        const std::optional<ui::Point> at = ut::center_of(window(), entry);
        ASSERT_TRUE(at) << entry;
        press_at(*at);
        EXPECT_EQ(view().page, page) << entry;
    }
}

// The "update prices" button's tooltip is not drawn over its open menu,
// whose first entry ("manual") it hid in Romanian.
TEST_F(OpenMenus, AButtonsTooltipNeverCoversItsOpenMenu) {
    show_in(Locale::Ro);
    show_page(Page::Portfolio);
    ASSERT_TRUE(ut::move_to(window(), "port-update-prices-btn"));
    t_.advance(ui::kTooltipDelay * 2);
    ASSERT_TRUE(t_.run_until_idle());
    ASSERT_TRUE(shown("port-update-prices-btn-tooltip"));
    click("port-update-prices-btn");
    ASSERT_TRUE(shown("port-update-prices-btn-menu"));
    EXPECT_FALSE(shown("port-update-prices-btn-tooltip"));
    screenshot_now("portfolio_update_prices_menu_ro");
}

// The ring round the focused control, drawn in the theme's colour outside
// the control: a sidebar entry, a page's button, a dialog's primary button.
TEST_F(OpenMenus, TheFocusedControlShowsTheRing) {
    show_page(Page::Inventory);
    for (const std::string id : {"nav-income", "inv-add-asset-btn"}) {
        ASSERT_TRUE(window().focus_element(id)) << id;
        ASSERT_TRUE(t_.run_until_idle());
        EXPECT_TRUE(ut::shows_focus_ring(window(), id)) << id;
    }
    screenshot_now("keyboard_focus_ring_button_en");
    ut::press(window(), ui::Key::Enter);
    ASSERT_TRUE(t_.run_until_idle());
    ASSERT_TRUE(window().focus_element("inv-modal-cancel"));
    ASSERT_TRUE(t_.run_until_idle());
    EXPECT_TRUE(ut::shows_focus_ring(window(), "inv-modal-cancel"));
    screenshot_now("keyboard_focus_ring_dialog_en");
}

// In Romanian the withholding menu of a tax rule holds options wider than
// the menu's 360 px: each wraps and shows every word.
TEST_F(OpenMenus, AWideOptionWrapsInsteadOfBeingCut) {
    show_in(Locale::Ro);
    visit(Page::TaxSettings);
    // Below the fold: reached by the keyboard, which scrolls to them.
    const auto press_on = [&](const std::string& id) {
        ASSERT_TRUE(window().focus_element(id)) << id;
        ut::press(window(), ui::Key::Enter);
        ASSERT_TRUE(t_.run_until_idle());
    };
    if (first_id("tax-rl-wh-").empty()) press_on(first_id("tax-rule-sum-"));
    std::string stem = first_id("tax-rl-wh-");
    ASSERT_FALSE(stem.empty()) << "a tax rule's withholding select";
    for (const std::string suffix : {"-popup", "-trig"}) {
        if (stem.ends_with(suffix)) stem.resize(stem.size() - suffix.size());
    }
    press_on(stem + "-trig");
    const ut::ElementRef menu = ut::find(window(), stem + "-menu");
    ASSERT_TRUE(menu);
    EXPECT_LE(menu.rect().width, 360);
    bool wrapped = false;
    for (int k = 0;; ++k) {
        const ut::ElementRef row = ut::find(window(), stem + "-opt-" + std::to_string(k));
        if (!row) break;
        const ut::ElementRef label = row.child(0).child(0);
        const std::vector<std::string> lines = label.lines();
        std::string joined;
        for (const std::string& line : lines) {
            EXPECT_EQ(line.find("…"), std::string::npos) << line;
            joined += (joined.empty() ? "" : " ") + line;
        }
        EXPECT_EQ(joined, label.text()) << "every word shows";
        EXPECT_LE(label.rect().right(), row.rect().right());
        wrapped = wrapped || lines.size() > 1;
    }
    EXPECT_TRUE(wrapped) << "a Romanian option is wider than the menu";
    screenshot_now("tax_settings_withholding_menu_ro");
}

}  // namespace
}  // namespace norvex
