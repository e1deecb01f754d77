// What a screen reader hears of every page of the workspace, signed into the
// sample account: each control has a name in each language, the sidebar's
// icon buttons included, expanded and collapsed.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/i18n.h"
#include "shell/shell_actions.h"
#include "support/view_harness.h"

namespace norvex {
namespace {

namespace ut = ui::testing;

class AccessibleNames : public testing::SampleView {};

TEST_F(AccessibleNames, EveryPageNamesEachControlInEachLanguage) {
    for (const Locale locale : {Locale::En, Locale::Hu, Locale::Ro}) {
        show_in(locale);
        for (const bool collapsed : {false, true}) {
            act([collapsed](NorvexView& v, NorvexView::Cx& cx) { shell::set_sidebar_collapsed(v, collapsed, cx); });
            for (std::uint8_t number = 0; number < PAGE_COUNT; ++number) {
                SCOPED_TRACE("page " + std::to_string(number) + ", locale " + std::to_string(static_cast<int>(locale)) +
                             (collapsed ? ", collapsed" : ""));
                show_page(static_cast<Page>(number));
                EXPECT_EQ(ut::unnamed_controls(window()), std::vector<std::string>{});
            }
            const char* toggle = collapsed ? "sidebar-toggle-collapsed" : "sidebar-toggle-expanded";
            const ui::AccessibleNode* node = window().accessible_tree().find(toggle);
            ASSERT_NE(node, nullptr) << toggle;
            EXPECT_EQ(node->name, i18n::tr(locale, collapsed ? "expand sidebar" : "collapse sidebar"));
        }
    }
}

}  // namespace
}  // namespace norvex
