#pragma once
// What the sidebar's two sources share: the user area at its foot is built
// in sidebar_menu.cpp.

#include "main/norvex_view.h"
#include "ui.h"

namespace norvex::shell {

// The user menu's trigger (avatar and name) with the menu while it is open.
ui::Div user_area(const NorvexView& view, bool collapsed, ui::WeakEntity<NorvexView> weak);

}  // namespace norvex::shell
