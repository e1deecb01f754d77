#include "scroll_bars.h"
#include "scroll_bar_in_view.h"

#include <algorithm>
#include <string>
#include <vector>

#include "layout.h"

namespace norvex::ui {

namespace {

bool overflows(const Node& area, bool vertical) {
    const Point most = max_scroll(area);
    return (vertical ? most.y : most.x) >= 1;
}

// The boxes of the area's texts that reach into `band` (the rows of a
// table the bar is lifted over).
void texts_in(const Node& n, const Bounds& band, std::vector<Bounds>& out) {
    for (const auto& child : n.children) {
        const Bounds& b = child->layout.bounds;
        if (child->kind == NodeKind::Text) {
            const bool shows = child->text.find_first_not_of(" \t\n") != std::string::npos;
            if (shows && b.intersects(band)) out.push_back(b);
            continue;
        }
        // A child that clips keeps its texts within its box.
        if (child->clips() && !b.intersects(band)) continue;
        texts_in(*child, band, out);
    }
}

// The lowest top at or above `want`, and no higher than `highest`, for a
// sideways bar along `track` that leaves a gap above and below it clear of
// every text; none when the texts leave no such gap.
std::optional<float> clear_top(const Node& area, const Bounds& track, float want, float highest) {
    const float reach = kScrollBarThickness + kScrollBarInset;
    std::vector<Bounds> texts;
    texts_in(area, Bounds{track.x, highest - kScrollBarInset, track.width, want + reach - highest + kScrollBarInset},
             texts);
    float top = want;
    for (bool moved = true; moved && top >= highest;) {
        moved = false;
        const Bounds band{track.x, top - kScrollBarInset, track.width, reach + kScrollBarInset};
        for (const Bounds& text : texts) {
            if (!text.intersects(band)) continue;
            top = text.y - reach;
            moved = true;
        }
    }
    if (top < highest) return std::nullopt;
    return top;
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
    // Lifted no higher than the area's own top, and into a gap between its
    // texts (the rows of a table), never over one.
    const float top = area.layout.bounds.y + area.style.border.top + kScrollBarInset;
    const std::optional<float> y = clear_top(area, thumb->track, std::max(top, thumb->track.y - lift), top);
    if (!y) return thumb;
    thumb->bounds.y += *y - thumb->track.y;
    thumb->track.y = *y;
    return thumb;
}

float offset_for_thumb(const ScrollThumb& thumb, float start) {
    const float travel = thumb.travel();
    if (travel <= 0) return 0;
    return std::clamp((start - thumb.track_start()) / travel, 0.0f, 1.0f) * thumb.range;
}

}  // namespace norvex::ui
