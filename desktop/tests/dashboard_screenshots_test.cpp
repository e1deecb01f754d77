// Screenshots of the dashboard drawn with the embedded fonts at 1320 × 880:
// the top of the page in each language, the estimator below it, the
// display-currency menu open, the estimator with its error lines, and the
// page before any data arrived.

#include <gtest/gtest.h>

#include <string>

#include "dashboard_fixture.h"

namespace norvex {
namespace {

class DashboardScreenshots : public testing::DashboardPageTest {
protected:
    DashboardScreenshots() : DashboardPageTest({.account = testing::account_with_figures(), .real_fonts = true}) {}

    void scroll_to(std::string_view id) {
        for (int i = 0; i < 40 && !ui::testing::center_of(window(), id); ++i) {
            ASSERT_TRUE(ui::testing::wheel(window(), "workspace-main-scroll-0", 0, 120));
            ASSERT_TRUE(t_.run_until_idle());
        }
        // A little further, so the whole card is on screen.
        for (int i = 0; i < 6; ++i) ASSERT_TRUE(ui::testing::wheel(window(), "workspace-main-scroll-0", 0, 120));
        ASSERT_TRUE(t_.run_until_idle());
    }
};

TEST_F(DashboardScreenshots, InEachLanguage) {
    unlock();
    const std::pair<Locale, const char*> locales[] = {{Locale::En, "en"}, {Locale::Hu, "hu"}, {Locale::Ro, "ro"}};
    for (const auto& [locale, code] : locales) {
        act([locale](NorvexView& v, NorvexView::Cx& cx) { v.set_locale(locale, cx); });
        ASSERT_TRUE(ui::testing::wheel(window(), "workspace-main-scroll-0", 0, -100000));
        screenshot(std::string("dashboard_content_") + code);
        scroll_to("dd-results");
        screenshot(std::string("dashboard_estimator_") + code);
    }
}

TEST_F(DashboardScreenshots, TheCurrencyMenuOpen) {
    unlock();
    click("dash-currency-select");
    screenshot("dashboard_currency-menu_en");
}

TEST_F(DashboardScreenshots, TheEstimatorWithErrors) {
    unlock();
    answer_saves(409, R"({"message":"This scenario changed in another browser."})");
    scroll_to("dd-inv-passive");
    set_input_text(page().doomsday_spending_input, "1500", t_.app());
    t_.advance(std::chrono::milliseconds(750));
    set_input_text(page().doomsday_investment_passive_input, "401", t_.app());
    set_input_text(page().doomsday_active_input, "12.345", t_.app());
    scroll_to("dd-results");
    screenshot("dashboard_estimator-error_en");
}

TEST_F(DashboardScreenshots, BeforeAnyData) {
    unlock();
    act([](NorvexView& v, NorvexView::Cx& cx) {
        v.dashboard_page->dashboard_view.reset();
        v.account_loading = true;
        cx.notify();
    });
    screenshot("dashboard_loading_en");
}

}  // namespace
}  // namespace norvex
