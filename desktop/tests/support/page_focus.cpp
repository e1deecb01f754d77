/*
 * Names the pages of long lists with the controls of their rows, and judges from laid-out bounds
 * whether the focused element can be seen.
 */
#include "support/page_focus.h"

#include <optional>

#include "page_kit/navigation.h"
#include "testing/ui_testing.h"

namespace norvex::testing {

std::vector<ListPage> long_list_pages() {
    return {{Page::Portfolio, "open-holding-"}, {Page::Income, "inc-edit-entry-"}, {Page::Inventory, "edit-asset-"}};
}

std::string focus_off_the_page(const NorvexView& view, ui::Window& window) {
    const std::optional<ui::Bounds> bar = window.bounds_of("portfolio-totals-bar");
    const std::optional<ui::Bounds> at = window.bounds_of(window.focused_element());
    // Tested before the scroll area; with no bar drawn or no bounds for the focus, only the scroll
    // area decides.
    if (bar && at && at->intersects(*bar)) return window.focused_element() + " lies under the totals bar";
    return ui::testing::focus_out_of_view(window, page_kit::scroll_area_id(view));
}

}  // namespace norvex::testing
