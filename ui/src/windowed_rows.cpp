/*
 * Picks the slice of a long list worth building and fills in for the rest with spacers.
 * rows_near_view turns the scroll offset into the list's own coordinates and finds both ends by
 * binary search in `tops`. rows_list then builds that slice between two blocks of the skipped
 * heights, so the scroll range does not depend on which rows are built.
 */
#include "windowed_rows.h"

#include <algorithm>
#include <optional>

namespace norvex::ui {

namespace {

constexpr float OVERSCAN = 320;

// The first row whose bottom lies below `y`.
std::size_t row_reaching(std::span<const float> tops, float y) {
    const std::size_t rows = tops.size() - 1;
    const auto after = std::upper_bound(tops.begin() + 1, tops.end(), y);
    // With tops {0, 10, 30}, y = 10 gives row 1 and y = 30 gives 2, the row count.
    return std::min(rows, static_cast<std::size_t>(after - (tops.begin() + 1)));
}

}  // namespace

RowRange rows_near_view(Window& window, std::string_view area_id, std::string_view list_id,
                        std::span<const float> tops) {
    RowRange range;
    if (tops.size() < 2) return range;
    const std::optional<Bounds> area = window.bounds_of(area_id);
    const std::optional<Bounds> list = window.bounds_of(list_id);
    const float viewport = area ? area->height : window.viewport().height;
    const float offset = window.scroll_offset(area_id).y;
    // The list's top in the scrolled content, as the last frame placed it
    // at the offset it was drawn at.
    const std::optional<Point> drawn = window.drawn_scroll_of(area_id);
    // Adding the drawn offset cancels the scrolling: -50 - 100 + 200 puts the list 50 below the
    // content's top.
    const float list_top = area && list && drawn ? list->y - area->y + drawn->y : 0;
    const float from = std::max(0.0f, offset - list_top - OVERSCAN);
    const float to = offset - list_top + viewport + OVERSCAN;
    const std::size_t rows = tops.size() - 1;
    range.first = row_reaching(tops, from);
    // Past the list's end both are `rows`: an empty range.
    range.last = std::max(range.first, std::min(rows, row_reaching(tops, to) + 1));
    range.above = tops[range.first];
    range.below = tops[rows] - tops[range.last];
    return range;
}

Div rows_list(std::string list_id, const RowRange& rows, const std::function<Element(std::size_t)>& row) {
    Div list = div().id(std::move(list_id)).w_full().flex_col();
    if (rows.above > 0) list = std::move(list).child(div().w_full().h(rows.above).flex_shrink_0());
    for (std::size_t i = rows.first; i < rows.last; ++i) list = std::move(list).child(row(i));
    if (rows.below > 0) list = std::move(list).child(div().w_full().h(rows.below).flex_shrink_0());
    return list;
}

}  // namespace norvex::ui
