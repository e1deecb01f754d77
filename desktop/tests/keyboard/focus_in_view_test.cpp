// The focused element wholly in view, its ring included and clear of the
// bars that stay put, with the sample account in the smallest window: the
// paging keys on the pages of long lists move the focus along with the
// page; Tab from the sidebar into the dashboard shows its header; the
// dialogs open with their focused field in view above their footer, the
// price list on its first price by keys and by the pointer; a dividend
// saved without its withholding takes the focus to that field.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dialogs/dividend_dialog.h"
#include "dialogs/dividend_preview.h"
#include "dialogs/portfolio_dialogs.h"
#include "dialogs/trade_dialog.h"
#include "page_kit/navigation.h"
#include "settings/i18n.h"
#include "support/page_focus.h"
#include "support/view_harness.h"

namespace norvex {
namespace {

namespace ut = ui::testing;

class FocusInView : public testing::KeyboardSampleView {
protected:
    explicit FocusInView(testing::HarnessOptions options = testing::sample_options())
        : KeyboardSampleView(std::move(options)) {}
    void SetUp() override {
        KeyboardSampleView::SetUp();
        window().resize({960, 640});
        ASSERT_TRUE(t_.run_until_idle());
    }
    std::string page_area() { return page_kit::scroll_area_id(view()); }
    float page_offset() {
        const std::optional<ui::Point> drawn = window().drawn_scroll_of(page_area());
        return drawn ? drawn->y : 0;
    }
    ::testing::AssertionResult focus_on_the_page() {
        const std::string off = testing::focus_off_the_page(view(), window());
        if (!off.empty()) return ::testing::AssertionFailure() << off;
        return ::testing::AssertionSuccess();
    }
    // Tab to `opener` and Enter, then type `entry` and Enter in the menu it
    // opens (none: it opens a dialog itself).
    void open_by_keys(std::string_view opener, std::string_view entry = {}) {
        ASSERT_TRUE(tab_to(opener)) << focused();
        press(ui::Key::Enter);
        if (entry.empty()) return;
        type(entry);
        press(ui::Key::Enter);
    }
    // A new dividend paid in another currency than the listing's, with a
    // gross amount and the statement's rate typed and no withholding to
    // derive (its treatment unknown); the focus back in the gross amount.
    void type_dividend_without_withholding() {
        act([&](NorvexView& v, NorvexView::Cx& cx) {
            open_dividend_modal(v, holding_with_history().id, std::nullopt, cx);
            const format::Currency listed = v.portfolio_dialogs->dividend_form->currency;
            set_dividend_currency(v, listed == format::Currency::USD ? format::Currency::EUR : format::Currency::USD,
                                  cx);
            edit_dividend_tax(
                v, [](tax::TaxInputs& in) { in.policy.withholding = "unknown"; }, cx);
        });
        ASSERT_EQ(focused(), "div-gross-input");
        type("100");
        ASSERT_TRUE(tab_to("div-rate-input"));
        type(view().preferences.locale == Locale::En ? "0.92" : "0,92");
        ASSERT_TRUE(tab_to("div-gross-input", true));
    }
    // Presses `key` until the page stops moving, the focus checked after
    // every press; how many presses moved it.
    int page_through(ui::Key key, const char* name) {
        int moves = 0;
        for (int i = 0; i < 40; ++i) {
            const float before = page_offset();
            press(key);
            EXPECT_TRUE(focus_on_the_page()) << name << " " << i + 1;
            if (page_offset() == before) break;
            ++moves;
        }
        return moves;
    }
};

// The holdings table, the income entries and the inventory's lists: from a
// row's control, every PageDown to the end of the page and every PageUp
// back, End and Home, leave the focus on a control wholly in view.
TEST_F(FocusInView, EveryPagingKeyLeavesTheFocusOnAControlWhollyInView) {
    for (const testing::ListPage& c : testing::long_list_pages()) {
        SCOPED_TRACE(c.row_control);
        show_page(c.page);
        ASSERT_TRUE(tab_to(first_id(c.row_control))) << focused();
        EXPECT_GE(page_through(ui::Key::PageDown, "PageDown"), 1) << "the page is longer than the window";
        EXPECT_GE(page_through(ui::Key::PageUp, "PageUp"), 1);
        press(ui::Key::End);
        EXPECT_TRUE(focus_on_the_page()) << "End";
        press(ui::Key::Home);
        EXPECT_TRUE(focus_on_the_page()) << "Home";
    }
}

// Tab round from the end of the dashboard, through the sidebar, to "show
// in": the page goes back to its top, its title in view over the control.
TEST_F(FocusInView, TabFromTheSidebarIntoTheDashboardShowsItsTitle) {
    show_page(Page::Dashboard);
    ASSERT_TRUE(ut::wheel(window(), page_area(), 0, 100000));
    ASSERT_TRUE(t_.run_until_idle());
    ASSERT_GT(page_offset(), 0);
    ASSERT_TRUE(window().focus_element("user-menu-trigger"));
    press(ui::Key::Tab);
    ASSERT_EQ(focused(), "dash-currency-select");
    EXPECT_TRUE(focus_on_the_page());
    const std::optional<ui::Bounds> area = window().bounds_of(page_area());
    const std::optional<ui::Bounds> title = window().bounds_of("page-title-0");
    ASSERT_TRUE(area && title);
    EXPECT_GE(title->y, area->y) << "the title is cut by " << area->y - title->y << " px";
}

// The dialogs that open on a field far down their body, opened by keys and
// by the pointer: the field is shown above the footer, whole; the price
// list of every listing opens on its first price, as one listing's does.
TEST_F(FocusInView, DialogsOpenWithTheirFocusedFieldInView) {
    struct Door {
        std::string opener;
        // The update-prices menu's entry, when the opener is that menu.
        std::string entry;
        std::string card, field;
    };
    const std::vector<Door> doors{
        {"port-add-tx-btn", "", "trade-modal", "trade-units-input"},
        {"port-update-prices-btn", "manually", "price-modal", "price-row-inp-0"},
    };
    show_page(Page::Portfolio);
    for (const Door& door : doors) {
        for (const bool by_keys : {true, false}) {
            SCOPED_TRACE(door.card + (by_keys ? " by keys" : " by the pointer"));
            if (by_keys) {
                ASSERT_NO_FATAL_FAILURE(open_by_keys(door.opener, door.entry));
            } else {
                ViewHarness::press(door.opener);
                if (!door.entry.empty()) ViewHarness::press(door.opener + "-item-0");
            }
            ASSERT_TRUE(shown(door.card));
            EXPECT_EQ(focused(), door.field);
            EXPECT_EQ(ut::focus_out_of_view(window(), door.card + "-scroll"), "");
            press(ui::Key::Escape);
            ASSERT_FALSE(shown(door.card));
        }
    }
}

// Enter in the gross dividend with the withholding neither typed nor
// derivable: the focus goes to the tax withheld, which the message asks
// for, and both show in the dialog's body.
TEST_F(FocusInView, ADividendSavedWithoutItsWithholdingFocusesThatFieldBesideTheMessage) {
    show_page(Page::Portfolio);
    const std::size_t saves = server_.count("PUT", "/api/v1/income/*");
    ASSERT_NO_FATAL_FAILURE(type_dividend_without_withholding());
    press(ui::Key::Enter);
    ASSERT_TRUE(shown("div-error"));
    EXPECT_EQ(text_of("div-error"), i18n::tr(view().preferences.locale, portfolio_modals::WITHHELD_NEEDED_MESSAGE));
    EXPECT_EQ(focused(), "div-withheld-input");
    EXPECT_EQ(ut::focus_out_of_view(window(), "dividend-modal-scroll"), "");
    const std::optional<ui::Bounds> body = window().bounds_of("dividend-modal-scroll");
    const std::optional<ui::Bounds> error = window().bounds_of("div-error");
    ASSERT_TRUE(body && error);
    EXPECT_TRUE(error->y >= body->y && error->bottom() <= body->bottom()) << "the message is in view too";
    EXPECT_EQ(server_.count("PUT", "/api/v1/income/*"), saves) << "nothing was sent";
}

// The states above drawn with the program's fonts in the smallest window,
// in each language: the dashboard after Tab from the sidebar, the holdings
// after two pages down, the trade dialog and the price list opened by keys,
// and the dividend asking for its withholding.
class FocusInViewScreens : public FocusInView {
protected:
    FocusInViewScreens() : FocusInView(testing::sample_options(true)) {}
};

TEST_F(FocusInViewScreens, TheFocusedElementsOnScreen) {
    show_page(Page::Dashboard);
    ASSERT_TRUE(ut::wheel(window(), page_area(), 0, 100000));
    ASSERT_TRUE(t_.run_until_idle());
    ASSERT_TRUE(window().focus_element("user-menu-trigger"));
    press(ui::Key::Tab);
    screenshot_each_language("dashboard_show-in_by_tab_960x640");

    show_page(Page::Portfolio);
    ASSERT_TRUE(tab_to(first_id("open-holding-")));
    press(ui::Key::PageDown);
    press(ui::Key::PageDown);
    EXPECT_TRUE(focus_on_the_page());
    screenshot_each_language("portfolio_page-down_960x640");
    press(ui::Key::Home);

    ASSERT_NO_FATAL_FAILURE(open_by_keys("port-add-tx-btn"));
    screenshot_each_language("trade_new_by_keys_960x640");
    press(ui::Key::Escape);
    ASSERT_NO_FATAL_FAILURE(open_by_keys("port-update-prices-btn", "manually"));
    screenshot_each_language("price_list_by_keys_960x640");
    press(ui::Key::Escape);

    ASSERT_NO_FATAL_FAILURE(type_dividend_without_withholding());
    press(ui::Key::Enter);
    ASSERT_EQ(focused(), "div-withheld-input");
    screenshot_each_language("dividend_withheld_missing_960x640");
}

}  // namespace
}  // namespace norvex
