#pragma once
// Where the keyboard's focus lies on a page: the pages of long lists whose
// rows the paging keys go through, and whether the focused element is
// shown whole on the page, as decided from the laid-out tree.

#include <string>
#include <vector>

#include "main/norvex_view.h"
#include "ui.h"

namespace norvex::testing {

// A page of a long list and the id prefix of the first control of its rows.
struct ListPage {
    Page page;
    std::string row_control;
};

// The holdings table, the income entries and the inventory's assets.
std::vector<ListPage> long_list_pages();

// Empty when the focused element lies wholly inside the page's scroll area
// with its ring and clear of the overview's totals bar beneath it; else what
// is wrong, and where it lies.
std::string focus_off_the_page(const NorvexView& view, ui::Window& window);

}  // namespace norvex::testing
