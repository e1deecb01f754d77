// Where the focus stays when the control that held it goes, by keys alone,
// with the sample account: "try again" in the band over the kept figures
// takes the band away with its refresh, and the next Tab goes on from where
// the band stood, not from the top of the window.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "support/view_harness.h"

namespace norvex {
namespace {

constexpr std::string_view ASSETS = "/api/v1/assets";

class FocusPlaces : public testing::KeyboardSampleView {
protected:
    void fail_refreshes() { server_.fail_route("GET", std::string(ASSETS), 503, {}, testing::ALWAYS); }
};

TEST_F(FocusPlaces, TryAgainInTheRefreshBandLeavesTheFocusWhereTheBandStood) {
    fail_refreshes();
    act([](NorvexView& v, NorvexView::Cx& cx) { v.refresh_data(cx); });
    ASSERT_TRUE(shown("refresh-failure"));
    ASSERT_TRUE(tab_to("refresh-retry-btn"));
    press(ui::Key::Tab);
    const std::string after = focused();
    press(ui::Key::Tab, {.shift = true});
    press(ui::Key::Tab, {.shift = true});
    const std::string before = focused();
    press(ui::Key::Tab);
    ASSERT_EQ(focused(), "refresh-retry-btn");
    ASSERT_NE(after, before);

    struct Case {
        const char* what;
        bool fails_again;
        bool back;
        std::string focused;
    };
    const Case cases[] = {
        {"done, Tab goes on to what followed the band", false, false, after},
        {"done, Shift+Tab to what came before it", false, true, before},
        {"failed again, Tab comes to its retry", true, false, "refresh-retry-btn"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!shown("refresh-failure")) {
            fail_refreshes();
            act([](NorvexView& v, NorvexView::Cx& cx) { v.refresh_data(cx); });
        }
        ASSERT_TRUE(tab_to("refresh-retry-btn"));
        server_.clear_route("GET", ASSETS);
        server_.hold_route("GET", std::string(ASSETS));
        ui::testing::press(window(), ui::Key::Enter);
        ASSERT_TRUE(run_until_held("GET", ASSETS));
        EXPECT_FALSE(shown("refresh-failure")) << "the band goes while its refresh runs";
        if (c.fails_again) fail_refreshes();
        release("GET", ASSETS);
        ASSERT_EQ(shown("refresh-failure"), c.fails_again);
        press(ui::Key::Tab, {.shift = c.back});
        EXPECT_EQ(focused(), c.focused);
        server_.clear_route("GET", ASSETS);
    }
}

}  // namespace
}  // namespace norvex
