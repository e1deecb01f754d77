#pragma once
// The bars of scroll areas whose content overflows: a thin thumb at the far
// edge of the area, over its content (which keeps all its room), as long as
// the visible part is to the whole. The window draws them in the theme's
// colour, and a press on one drags the content along.

#include <optional>

#include "element.h"

namespace norvex::ui {

inline constexpr float kScrollBarThickness = 6;
// Between the bar and the area's edges.
inline constexpr float kScrollBarInset = 2;
inline constexpr float kScrollThumbLeast = 24;

struct ScrollThumb {
    bool vertical = true;
    Bounds bounds;  // the thumb, in the window
    Bounds track;  // where the thumb moves, in the window
    float range = 0;  // the most the content scrolls along the axis
    // The thumb's start along the axis, and the room it moves in.
    float start() const { return vertical ? bounds.y : bounds.x; }
    float travel() const { return vertical ? track.height - bounds.height : track.width - bounds.width; }
    float track_start() const { return vertical ? track.y : track.x; }
};

// The area's thumb along one axis, from its last layout; none when it does
// not scroll that way, hides its bars or shows all its content.
std::optional<ScrollThumb> scroll_thumb(const Node& area, bool vertical);
// The offset along the thumb's axis that puts the thumb's start at `start`.
float offset_for_thumb(const ScrollThumb& thumb, float start);

}  // namespace norvex::ui
