#pragma once
// The shell's own actions: navigation and the sidebar's toggles. Each
// redraws the view.

#include "main/norvex_view.h"

namespace norvex::shell {

// Overview, brokers and tax: the pages of the sidebar's investments group.
bool is_investments_page(Page page);

// Shows `page` and closes any popup; the investments overview opens without
// a holding.
void go_to_page(NorvexView& view, Page page, NorvexView::Cx& cx);
// Collapses or expands the sidebar and keeps the choice in the preferences;
// expanding on an investments page opens the investments group.
void set_sidebar_collapsed(NorvexView& view, bool collapsed, NorvexView::Cx& cx);
// Opens or closes the expanded sidebar's investments group.
void toggle_investments_group(NorvexView& view, NorvexView::Cx& cx);
// The user menu's refresh: closes the menu and reloads the account data.
void refresh_from_menu(NorvexView& view, NorvexView::Cx& cx);

}  // namespace norvex::shell
