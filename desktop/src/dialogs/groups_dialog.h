#pragma once
// The groups dialog, which several pages open: its record (the dialog is
// open exactly while the view's portfolio dialogs hold it) and its render.
// It shows its title until its content is written.

#include <vector>

#include "main/norvex_view.h"
#include "portfolio/portfolio.h"
#include "ui.h"

namespace norvex {

struct GroupsEditor {
    // A copy of the portfolio's groups in the order the dialog shows them.
    std::vector<portfolio::PortfolioGroup> groups;
};

ui::Element render_groups_dialog(NorvexView& view, const GroupsEditor& editor, NorvexView::Cx& cx);

}  // namespace norvex
