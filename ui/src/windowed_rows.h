#pragma once
// Which rows of a long list a frame builds: those near the visible part of
// the scroll area the list lies in, from where the last frame placed the
// list; spacers stand in for the rest, at the heights the rows are known or
// expected to take.
//
//   const RowRange rows = rows_near_view(window, area_id, "md-feed-rows", tops);
//   Div list = rows_list("md-feed-rows", rows, [&](std::size_t i) { return row(i); });

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "element.h"
#include "window.h"

namespace norvex::ui {

struct RowRange {
    std::size_t first = 0;
    std::size_t last = 0;  // one past
    float above = 0;  // the height of the rows before `first`
    float below = 0;  // the height of the rows from `last` on
};

// `tops`: each row's top in the list, then the list's height (one more
// entry than rows). A third of a screen above and below the visible part is
// built too, so that a wheel step shows rows already built.
RowRange rows_near_view(Window& window, std::string_view area_id, std::string_view list_id,
                        std::span<const float> tops);

// The list: a spacer, the rows of the range, a spacer.
Div rows_list(std::string list_id, const RowRange& rows, const std::function<Element(std::size_t)>& row);

}  // namespace norvex::ui
