/*
 * Value types that the layout code passes around, compared field by field with exact float
 * equality. Bounds keeps an origin and a size and derives its right and bottom edges on demand, so
 * moving x or y moves the whole box.
 */
#pragma once
// Plain geometry in logical pixels (points): positions, sizes, rectangles,
// per-side and per-corner quadruples.

#include <algorithm>

namespace norvex::ui {

struct Point {
    float x = 0;
    float y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    float width = 0;
    float height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Bounds {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;

    float left() const { return x; }
    float top() const { return y; }
    float right() const { return x + width; }
    float bottom() const { return y + height; }
    Point origin() const { return {x, y}; }
    Size size() const { return {width, height}; }
    // A negative extent counts as empty too.
    bool empty() const { return width <= 0 || height <= 0; }

    // Half-open: a point on the right or bottom edge is outside, so two
    // boxes that touch never both contain it.
    bool contains(Point p) const { return p.x >= x && p.y >= y && p.x < right() && p.y < bottom(); }

    // Strict comparisons, so boxes that merely touch do not intersect. A box of zero width
    // strictly inside another one still does.
    bool intersects(const Bounds& o) const {
        return x < o.right() && o.x < right() && y < o.bottom() && o.y < bottom();
    }

    // Boxes that lie apart give a zero extent instead of a negative one: spans 0 to 10 and 20 to
    // 25 give l = 20, r = 10 and width 0.
    Bounds intersect(const Bounds& o) const {
        const float l = std::max(x, o.x);
        const float t = std::max(y, o.y);
        const float r = std::min(right(), o.right());
        const float b = std::min(bottom(), o.bottom());
        return {l, t, std::max(0.0f, r - l), std::max(0.0f, b - t)};
    }

    // The least box holding both.
    Bounds unite(const Bounds& o) const {
        // Empty boxes are not skipped: uniting with a default Bounds stretches the result to
        // include the point (0, 0).
        const float l = std::min(x, o.x);
        const float t = std::min(y, o.y);
        return {l, t, std::max(right(), o.right()) - l, std::max(bottom(), o.bottom()) - t};
    }

    friend bool operator==(const Bounds&, const Bounds&) = default;
};

// Brace initialisation follows the declared order: top, right, bottom, left.
template <class T>
struct Edges {
    T top{};
    T right{};
    T bottom{};
    T left{};

    static Edges all(T v) { return {v, v, v, v}; }
    friend bool operator==(const Edges&, const Edges&) = default;
};

template <class T>
struct Corners {
    T top_left{};
    T top_right{};
    T bottom_right{};
    T bottom_left{};

    static Corners all(T v) { return {v, v, v, v}; }
    bool uniform() const { return top_left == top_right && top_left == bottom_right && top_left == bottom_left; }
    friend bool operator==(const Corners&, const Corners&) = default;
};

}  // namespace norvex::ui
