#pragma once
// Where a descendant lies inside a scroll area, and the least scrolling that
// brings it into view: shared by what the window reveals on its own (an
// appearing line, a kept element) and by the focus.

#include <algorithm>

#include "element.h"

namespace norvex::ui {

// The border box of the first descendant `is_target` accepts, relative to
// the border box of `from` before scrolling, when `from` holds one.
template <class Predicate>
bool place_inside(const Node& from, const Predicate& is_target, Point at, Bounds& out) {
    for (const auto& child : from.children) {
        const Point here{at.x + child->layout.local.x, at.y + child->layout.local.y};
        if (is_target(*child)) {
            out = {here.x, here.y, child->layout.size.width, child->layout.size.height};
            return true;
        }
        if (place_inside(*child, is_target, here, out)) return true;
    }
    return false;
}

// Moves `offset` as little as needed for [start, start + size) to fit in a
// view of `view` pixels beginning at `origin`.
inline float reveal_span(float offset, float origin, float view, float start, float size) {
    if (start - origin < offset) return start - origin;
    if (start + size - origin > offset + view) return start + size - origin - view;
    return offset;
}

// The scroll offset of `area` moved as little as needed, on the axes it
// scrolls, for `place` (relative to its border box) to be in view.
inline Point reveal_place(const Node& area, Point want, const Bounds& place) {
    const Edges<float>& b = area.style.border;
    const Size view{area.layout.size.width - b.left - b.right, area.layout.size.height - b.top - b.bottom};
    if (area.scrolls_x()) want.x = reveal_span(want.x, b.left, view.width, place.x, place.width);
    if (area.scrolls_y()) want.y = reveal_span(want.y, b.top, view.height, place.y, place.height);
    return want;
}

// As reveal_place, for what the focus moves to: a move that brings it to
// within a view of the content's start goes on to the start, so that a
// page's title shows over its first controls rather than cut off at the
// edge. (Toward the end the least move stays: a form opening on a field
// low in its body keeps as much of its top in view as it can.)
inline Point reveal_place_from_start(const Node& area, Point want, const Bounds& place) {
    const Point moved = reveal_place(area, want, place);
    const Edges<float>& b = area.style.border;
    const Size view{area.layout.size.width - b.left - b.right, area.layout.size.height - b.top - b.bottom};
    const auto to_start = [](float was, float now, float view, float end) {
        return now < was && end <= view ? 0.0f : now;
    };
    return {to_start(want.x, moved.x, view.width, place.right() - b.left),
            to_start(want.y, moved.y, view.height, place.bottom() - b.top)};
}

}  // namespace norvex::ui
