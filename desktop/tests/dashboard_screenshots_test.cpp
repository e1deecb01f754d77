// Screenshots of the sample account's dashboard drawn with the embedded
// fonts at 1320 × 880: the top of the page in each language, the estimator
// below it, the display-currency menu open, the estimator with its error
// lines, and the page before any data arrived.

#include <gtest/gtest.h>

#include <string>

#include "dashboard_fixture.h"
#include "money/format.h"

namespace norvex {
namespace {

class DashboardScreenshots : public testing::DashboardSampleTest {
protected:
    DashboardScreenshots() : DashboardSampleTest(testing::sample_options(true)) {}

    void scroll_to(std::string_view id, int further = 6) {
        bring_into_view(id);
        // A little further, so the whole card is on screen.
        for (int i = 0; i < further; ++i) ASSERT_TRUE(ui::testing::wheel(window(), "workspace-main-scroll-0", 0, 120));
        ASSERT_TRUE(t_.run_until_idle());
    }

    // The amount boxes of an equation stand level, whichever of their labels
    // wraps, those of a wrapped line among themselves, and each sign sits on
    // their middle line; the boxes of a line are equally wide, each sign
    // inside its term's column. An amount box has its currency sign where
    // the money of the language has it, as its gap box shows it.
    void expect_level_equation(const std::string& prefix) {
        ui::Bounds first = *window().bounds_of(prefix + "-spending-box");
        int k = 1;
        for (const char* box : {"-active-box", "-passive-box", "-gap"}) {
            const ui::Bounds b = *window().bounds_of(prefix + box);
            const bool wrapped = b.y > first.bottom();
            const ui::Bounds sign = *window().bounds_of(prefix + "-sign-" + std::to_string(k++));
            if (wrapped) {
                first = b;  // a new line starts here
            } else {
                EXPECT_NEAR(b.width, first.width, 1) << prefix << box << ": the boxes share the row equally";
                EXPECT_GT(sign.x, first.right()) << prefix << box << ": the sign stands between the boxes";
            }
            EXPECT_EQ(b.y, first.y) << prefix << box;
            EXPECT_EQ(b.height, first.height) << prefix << box;
            EXPECT_EQ(sign.y + sign.height / 2, first.y + first.height / 2) << prefix << box;
        }
        const Locale locale = view().preferences.locale;
        const format::Currency currency = view().display_currency;
        const std::string money = format::money(locale, 0, currency);
        const bool sign_first = money.starts_with(format::currency_sign(currency));
        for (const char* field : {"-spending", "-active", "-passive"}) {
            const ui::Bounds sign = *window().bounds_of(prefix + field + "-sign");
            const ui::Bounds input = *window().bounds_of(prefix + field);
            EXPECT_EQ(sign.x < input.x, sign_first) << prefix << field << " beside " << money;
        }
    }
};

TEST_F(DashboardScreenshots, InEachLanguage) {
    const std::pair<Locale, const char*> locales[] = {{Locale::En, "en"}, {Locale::Hu, "hu"}, {Locale::Ro, "ro"}};
    for (const auto& [locale, code] : locales) {
        SCOPED_TRACE(code);
        show_in(locale);
        ASSERT_TRUE(ui::testing::wheel(window(), "workspace-main-scroll-0", 0, -100000));
        ASSERT_TRUE(t_.run_until_idle());
        screenshot(std::string("dashboard_content_") + code);
        scroll_to("rw-results");
        screenshot(std::string("dashboard_runway_") + code);
        expect_level_equation("rw");
        scroll_to("dd-results");
        screenshot(std::string("dashboard_estimator_") + code);
        expect_level_equation("dd");
    }
    // Romanian in the smallest window, where most of the labels wrap.
    window().resize({960, 640});
    ASSERT_TRUE(ui::testing::wheel(window(), "workspace-main-scroll-0", 0, -100000));
    scroll_to("rw-spending-box", 2);
    screenshot("dashboard_runway_960x640_ro");
    expect_level_equation("rw");
    scroll_to("dd-spending-box", 2);
    screenshot("dashboard_estimator_960x640_ro");
    expect_level_equation("dd");
    // In forints, whose sign and amounts take the most room, in each
    // language and window.
    act([](NorvexView& v, NorvexView::Cx& cx) { v.set_display_currency(format::Currency::HUF, cx); });
    for (const auto& [locale, code] : locales) {
        SCOPED_TRACE(code);
        show_in(locale);
        for (const ui::Size size : {ui::Size{1320, 880}, ui::Size{960, 640}}) {
            window().resize(size);
            const std::string where = std::to_string(int(size.width)) + "x" + std::to_string(int(size.height));
            ASSERT_TRUE(ui::testing::wheel(window(), "workspace-main-scroll-0", 0, -100000));
            scroll_to("rw-spending-box", 4);
            screenshot("dashboard_runway_huf_" + where + "_" + code);
            expect_level_equation("rw");
            scroll_to("dd-spending-box", 2);
            screenshot("dashboard_estimator_huf_" + where + "_" + code);
            expect_level_equation("dd");
        }
    }
}

TEST_F(DashboardScreenshots, TheCurrencyMenuOpen) {
    click("dash-currency-select");
    screenshot("dashboard_currency-menu_en");
}

TEST_F(DashboardScreenshots, TheEstimatorWithErrors) {
    answer_saves(409, R"({"message":"This record was changed in the meantime. Reload and try again."})");
    scroll_to("dd-inv-passive");
    set_input_text(page().doomsday_spending_input, "1500", t_.app());
    t_.advance(std::chrono::milliseconds(750));
    set_input_text(page().doomsday_investment_passive_input, "491", t_.app());
    set_input_text(page().doomsday_active_input, "12.345", t_.app());
    scroll_to("dd-results");
    screenshot("dashboard_estimator-error_en");
}

// Unlocked, the first account load still out; then with nothing loaded and
// nothing loading.
TEST_F(DashboardScreenshots, BeforeAnyData) {
    act([](NorvexView& v, NorvexView::Cx& cx) {
        v.dashboard.reset();
        v.dashboard_details = {};
        v.dashboard_page->dashboard_view.reset();
        v.account_loading = true;
        cx.notify();
    });
    screenshot("dashboard_loading_en");
    act([](NorvexView& v, NorvexView::Cx& cx) {
        v.account_loading = false;
        cx.notify();
    });
    screenshot("dashboard_no-data_en");
}

}  // namespace
}  // namespace norvex
