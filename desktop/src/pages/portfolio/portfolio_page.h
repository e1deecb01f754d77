#pragma once
// The investments page (the overview, or the detail of one holding): its
// state, created and reset with the session, and its render. It shows its
// title until its content is written. Its dialogs are shared with other
// pages (dialogs/portfolio_dialogs.h).

#include <optional>
#include <string>
#include <vector>

#include "main/norvex_view.h"
#include "ui.h"

namespace norvex {

struct PortfolioPage {
    // The holding whose detail the page shows; none: the overview.
    std::optional<std::string> selected_holding;
    // Group ids chosen as chips on the overview.
    std::vector<std::string> portfolio_group_filter;
    // The page's last status text.
    std::string portfolio_status;
    // The holding detail's price block; closing the price history gives the
    // focus back to it.
    ui::FocusHandle holding_detail_focus;

    static PortfolioPage create(NorvexView& view, NorvexView::Cx& cx);
    ui::Element render(NorvexView& view, ui::Window& window, NorvexView::Cx& cx);

    // The holding shown still exists in the loaded portfolio, and the price
    // history shown is its instrument's.
    bool has_selected_holding(const NorvexView& view) const;
};

}  // namespace norvex
