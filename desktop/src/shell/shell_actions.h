#pragma once
// The shell's own actions: the sidebar's toggles and the user menu's
// refresh (the way between the pages is page_kit/navigation.h). Each redraws
// the view.

#include <cstdint>

#include "main/norvex_view.h"

namespace norvex::shell {

// Overview, brokers and tax: the pages of the sidebar's investments group.
bool is_investments_page(Page page);

// Collapses or expands the sidebar and keeps the choice in the preferences;
// expanding on an investments page opens the investments group.
void set_sidebar_collapsed(NorvexView& view, bool collapsed, NorvexView::Cx& cx);
// Opens or closes the expanded sidebar's investments group.
void toggle_investments_group(NorvexView& view, NorvexView::Cx& cx);
// The user menu's refresh: closes the menu and reloads the account data.
void refresh_from_menu(NorvexView& view, NorvexView::Cx& cx);

}  // namespace norvex::shell
