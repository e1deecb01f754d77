#include "scroll_bars.h"
#include "scroll_bar_in_view.h"

#include <algorithm>

#include "layout.h"

namespace norvex::ui {

namespace {

bool overflows(const Node& area, bool vertical) {
    const Point most = max_scroll(area);
    return (vertical ? most.y : most.x) >= 1;
}

}  // namespace

std::optional<ScrollThumb> scroll_thumb(const Node& area, bool vertical) {
    if (!area.scroll_bars || (vertical ? !area.scrolls_y() : !area.scrolls_x())) return std::nullopt;
    if (!overflows(area, vertical)) return std::nullopt;
    const Bounds& b = area.layout.bounds;
    const Edges<float>& border = area.style.border;
    const Bounds view{b.x + border.left, b.y + border.top, b.width - border.left - border.right,
                      b.height - border.top - border.bottom};
    // Where both bars show, each leaves the other's corner free.
    const bool other = overflows(area, !vertical) && (vertical ? area.scrolls_x() : area.scrolls_y());
    const float corner = other ? kScrollBarThickness + kScrollBarInset : 0;
    ScrollThumb thumb;
    thumb.vertical = vertical;
    const Point most = max_scroll(area);
    thumb.range = vertical ? most.y : most.x;
    const float shown = vertical ? view.height : view.width;
    const float whole = shown + thumb.range;
    if (vertical) {
        thumb.track = {view.right() - kScrollBarInset - kScrollBarThickness, view.y + kScrollBarInset,
                       kScrollBarThickness, view.height - 2 * kScrollBarInset - corner};
    } else {
        thumb.track = {view.x + kScrollBarInset, view.bottom() - kScrollBarInset - kScrollBarThickness,
                       view.width - 2 * kScrollBarInset - corner, kScrollBarThickness};
    }
    const float track = vertical ? thumb.track.height : thumb.track.width;
    if (track < kScrollThumbLeast) return std::nullopt;
    const float length = std::clamp(track * shown / whole, kScrollThumbLeast, track);
    const float offset = vertical ? area.layout.scroll.y : area.layout.scroll.x;
    const float at = (track - length) * std::clamp(offset / thumb.range, 0.0f, 1.0f);
    thumb.bounds = thumb.track;
    if (vertical) {
        thumb.bounds.y += at;
        thumb.bounds.height = length;
    } else {
        thumb.bounds.x += at;
        thumb.bounds.width = length;
    }
    return thumb;
}

std::optional<ScrollThumb> scroll_thumb_in_view(const Node& area, bool vertical, const Bounds& shown) {
    std::optional<ScrollThumb> thumb = scroll_thumb(area, vertical);
    if (!thumb || vertical) return thumb;
    const float lift = thumb->track.bottom() + kScrollBarInset - shown.bottom();
    if (lift <= 0) return thumb;
    // Lifted no higher than the area's own top.
    const float top = area.layout.bounds.y + area.style.border.top + kScrollBarInset;
    const float y = std::max(top, thumb->track.y - lift);
    thumb->bounds.y += y - thumb->track.y;
    thumb->track.y = y;
    return thumb;
}

float offset_for_thumb(const ScrollThumb& thumb, float start) {
    const float travel = thumb.travel();
    if (travel <= 0) return 0;
    return std::clamp((start - thumb.track_start()) / travel, 0.0f, 1.0f) * thumb.range;
}

}  // namespace norvex::ui
