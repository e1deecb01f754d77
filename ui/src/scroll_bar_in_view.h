#pragma once
// Where the window shows an area's bar: a sideways bar of an area taller
// than the part of it in view (a wide table in a page that scrolls) is drawn
// at the bottom of that part, not under the area's last row, so that the
// bar telling there is more to the side is seen, and pressed, where the
// user is.

#include <optional>

#include "scroll_bars.h"

namespace norvex::ui {

// `shown`: the part of the window the area is seen in (its bounds cut by its
// ancestors' clipping).
std::optional<ScrollThumb> scroll_thumb_in_view(const Node& area, bool vertical, const Bounds& shown);

}  // namespace norvex::ui
