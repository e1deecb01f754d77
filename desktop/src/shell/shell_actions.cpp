#include "shell/shell_actions.h"

#include "pages/imports/imports_page.h"
#include "pages/portfolio/portfolio_page.h"

namespace norvex::shell {

bool is_investments_page(Page page) { return page == Page::Portfolio || page == Page::Brokers || page == Page::Tax; }

void go_to_page(NorvexView& view, Page page, NorvexView::Cx& cx) {
    // The imports page always opens on its list, loaded afresh.
    if (page == Page::Imports) return view.imports_page->open_list(view, cx);
    if (page == Page::Portfolio) view.portfolio_page->selected_holding.reset();
    view.page = page;
    view.open_popup.reset();
    cx.notify();
}

void set_sidebar_collapsed(NorvexView& view, bool collapsed, NorvexView::Cx& cx) {
    view.preferences.sidebar_collapsed = collapsed;
    view.preferences.save();
    view.open_popup.reset();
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
