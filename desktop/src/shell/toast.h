#pragma once
// The toast: the notice floating near the bottom-right corner of the
// workspace, above every dialog but the price history.

#include <string>

#include "main/norvex_view.h"
#include "ui.h"

namespace norvex::shell {

// 28 px from the right edge and 24 px (92 px over a footer bar) from the
// bottom; a click dismisses it.
ui::Element render_toast(const std::string& text, bool above_footer, ui::WeakEntity<NorvexView> view);

}  // namespace norvex::shell
