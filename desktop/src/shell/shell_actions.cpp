/*
 * Changes the view's sidebar, popup and group state, then notifies so that the change is drawn.
 */
#include "shell/shell_actions.h"

namespace norvex::shell {

bool is_investments_page(Page page) { return page == Page::Portfolio || page == Page::Brokers || page == Page::Tax; }

void set_sidebar_collapsed(NorvexView& view, bool collapsed, NorvexView::Cx& cx) {
    view.preferences.sidebar_collapsed = collapsed;
    view.save_preferences(cx);
    view.open_popup.reset();
    // Collapsing leaves investments_expanded as it was, so expanding again on a page outside the
    // group restores the earlier state.
    if (!collapsed && is_investments_page(view.page)) view.investments_expanded = true;
    cx.notify();
}

void toggle_investments_group(NorvexView& view, NorvexView::Cx& cx) {
    view.investments_expanded = !view.investments_expanded;
    cx.notify();
}

void refresh_from_menu(NorvexView& view, NorvexView::Cx& cx) {
    view.open_popup.reset();
    view.refresh_data(cx);
    cx.notify();
}

}  // namespace norvex::shell
