// After layout: every node's place in the window, its clip and its scroll
// offset.

#include <algorithm>
#include <cmath>

#include "layout.h"

namespace norvex::ui {
namespace {

// Walks a tree that has been laid out and turns local positions into rounded window bounds,
// passing clip and scroll down from parent to child. place_tree starts with a very large clip, and
// max_scroll bounds the offsets that scroll_of asks for.
Bounds rounded(float x, float y, Size size) {
    // Edges are rounded, not sizes, so neighbours stay joined: x 0.4 with width 10.2 covers 0 to
    // 11, and a box starting at 10.6 begins at 11.
    const float l = std::round(x), t = std::round(y);
    return {l, t, std::round(x + size.width) - l, std::round(y + size.height) - t};
}

void place(Node& n, float x, float y, const Bounds& clip, const std::function<Point(Node&)>& scroll_of) {
    n.layout.bounds = rounded(x, y, n.layout.size);
    n.layout.clip = n.layout.bounds.intersect(clip);
    // Starts from the inherited clip, not the node's own, since visible overflow may leave its
    // bounds.
    Bounds child_clip = clip;
    const Style& s = n.style;
    const Bounds inside{n.layout.bounds.x + s.border.left, n.layout.bounds.y + s.border.top,
                        n.layout.bounds.width - s.border.left - s.border.right,
                        n.layout.bounds.height - s.border.top - s.border.bottom};
    if (s.overflow_x != Overflow::Visible) {
        const float l = std::max(child_clip.x, inside.x);
        const float r = std::min(child_clip.right(), inside.right());
        child_clip.x = l;
        // Areas that do not meet give width 0, not a negative one.
        child_clip.width = std::max(0.0f, r - l);
    }
    if (s.overflow_y != Overflow::Visible) {
        const float t = std::max(child_clip.y, inside.y);
        const float b = std::min(child_clip.bottom(), inside.bottom());
        child_clip.y = t;
        child_clip.height = std::max(0.0f, b - t);
    }
    Point scroll;
    if (n.scrolls_x() || n.scrolls_y()) {
        const Point want = scroll_of(n);
        const Point most = max_scroll(n);
        scroll = {n.scrolls_x() ? std::clamp(want.x, 0.0f, most.x) : 0.0f,
                  n.scrolls_y() ? std::clamp(want.y, 0.0f, most.y) : 0.0f};
    }
    n.layout.scroll = scroll;
    for (auto& child : n.children) {
        // Unrounded coordinates go down, so rounding errors do not add up with depth.
        place(*child, x + child->layout.local.x - scroll.x, y + child->layout.local.y - scroll.y, child_clip,
              scroll_of);
    }
}

}  // namespace

Point max_scroll(const Node& n) {
    const Style& s = n.style;
    const float view_w = n.layout.size.width - s.border.left - s.border.right;
    const float view_h = n.layout.size.height - s.border.top - s.border.bottom;
    // Content of 500 in a view of 300 can scroll by 200.
    return {n.scrolls_x() ? std::max(0.0f, n.layout.content.width - view_w) : 0.0f,
            n.scrolls_y() ? std::max(0.0f, n.layout.content.height - view_h) : 0.0f};
}

void place_tree(Node& root, const std::function<Point(Node&)>& scroll_of) {
    const Bounds everywhere{-1e9f, -1e9f, 2e9f, 2e9f};
    place(root, root.layout.local.x, root.layout.local.y, everywhere, scroll_of);
}

}  // namespace norvex::ui
