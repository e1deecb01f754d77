// The window's scroll bars and paging keys: a press on an overflowing scroll
// area's bar, the drag of its thumb, and PageUp, PageDown, Home and End,
// which the focus follows to a control in view.

#include <algorithm>
#include <utility>

#include "layout.h"
#include "scroll_bar_in_view.h"
#include "scroll_bars.h"
#include "window.h"

namespace norvex::ui {

namespace {

// What is kept in view of the page before when paging: a line or so.
constexpr float kPageOverlap = 40;
// A bar takes presses a little beyond its thin thumb.
constexpr float kBarReach = 3;

Bounds widened(const Bounds& b, bool vertical) {
    return vertical ? Bounds{b.x - kBarReach, b.y, b.width + 2 * kBarReach, b.height}
                    : Bounds{b.x, b.y - kBarReach, b.width, b.height + 2 * kBarReach};
}

float along(Point p, bool vertical) { return vertical ? p.y : p.x; }

float page_of(const Node& area) { return std::max(kPageOverlap, area.layout.size.height - kPageOverlap); }

bool scrolls_down_the_page(const Node& n) { return n.scrolls_y() && max_scroll(n).y > 0; }

bool holds_node(const Node& root, const Node* target) {
    if (&root == target) return true;
    return std::any_of(root.children.begin(), root.children.end(),
                       [&](const std::unique_ptr<Node>& child) { return holds_node(*child, target); });
}

// The part of a scroll area's box that shows its content.
Bounds shown_part(const Node& area) {
    const Bounds& b = area.layout.bounds;
    const Edges<float>& e = area.style.border;
    const Bounds inside{b.x + e.left, b.y + e.top, b.width - e.left - e.right, b.height - e.top - e.bottom};
    return inside.intersect(area.layout.clip);
}

// Whether `n`, and `reach` around it, lie within `shown` from top to bottom
// and nothing between clips it. Across, a row may be wider than the area
// (a table that scrolls sideways) and a paging key moves nothing.
bool wholly_shown(const Node& n, const Bounds& shown, float reach) {
    const Bounds& b = n.layout.bounds;
    const Bounds& c = n.layout.clip;
    // Less than a pixel is rounding.
    constexpr float slack = 0.5f;
    const bool unclipped = !c.empty() && c.y <= b.y + slack && c.bottom() >= b.bottom() - slack;
    return unclipped && b.y - reach >= shown.y - slack && b.bottom() + reach <= shown.bottom() + slack;
}

}  // namespace

bool Window::press_scroll_bar(Point position) {
    const std::vector<const Hitbox*> hits = scene_.hit_test(position);
    if (hits.empty()) return false;
    // A bar is drawn over its area's content, and under whatever is drawn
    // after the area (a pop-up above it takes the press).
    const Node* topmost = hits.front()->node;
    for (const Hitbox* hit : hits) {
        Node& area = *hit->node;
        if (!area.layout.keyed) continue;
        for (const bool vertical : {true, false}) {
            const std::optional<ScrollThumb> thumb = scroll_thumb_in_view(area, vertical, hit->bounds);
            if (!thumb || !widened(thumb->track, vertical).contains(position)) continue;
            if (!holds_node(area, topmost)) return false;
            if (widened(thumb->bounds, vertical).contains(position)) {
                thumb_drag_ = ThumbDrag{area.layout.key, vertical, along(position, vertical) - thumb->start()};
                return true;
            }
            // On the track: a page toward the press.
            const float step = vertical ? page_of(area) : std::max(kPageOverlap, area.layout.size.width - kPageOverlap);
            const float sign = along(position, vertical) < thumb->start() ? -1.0f : 1.0f;
            scroll_node(area, vertical ? Point{0, sign * step} : Point{sign * step, 0});
            return true;
        }
    }
    return false;
}

void Window::drag_scroll_thumb(Point position) {
    Node* area = node_with_key(thumb_drag_->area);
    if (area == nullptr) {
        thumb_drag_.reset();
        return;
    }
    const bool vertical = thumb_drag_->vertical;
    const std::optional<ScrollThumb> thumb = scroll_thumb(*area, vertical);
    if (!thumb) return;
    const float wanted = offset_for_thumb(*thumb, along(position, vertical) - thumb_drag_->grip);
    const Point now = area->layout.scroll;
    scroll_node(*area, vertical ? Point{0, wanted - now.y} : Point{wanted - now.x, 0});
}

std::vector<Node*> Window::scroll_areas_for_keys() const {
    std::vector<Node*> areas;
    const std::vector<Node*> route = focus_route();
    for (auto it = route.rbegin(); it != route.rend(); ++it) {
        if (scrolls_down_the_page(**it)) areas.push_back(*it);
    }
    if (pointer_) {
        for (const Hitbox* hit : scene_.hit_test(*pointer_)) {
            if (scrolls_down_the_page(*hit->node) && std::find(areas.begin(), areas.end(), hit->node) == areas.end()) {
                areas.push_back(hit->node);
            }
        }
    }
    return areas;
}

bool Window::scroll_by_key(const KeyDownEvent& event) {
    if (event.modifiers.alt || event.modifiers.meta || event.modifiers.shift) return false;
    const Key key = event.key;
    if (key != Key::PageUp && key != Key::PageDown && key != Key::Home && key != Key::End) return false;
    // A text field moves its caret to its line's ends with these.
    const Node* focused = focused_node();
    if ((key == Key::Home || key == Key::End) && focused != nullptr && focused->role == Role::TextField) return false;
    for (Node* area : scroll_areas_for_keys()) {
        float dy = 0;
        switch (key) {
        case Key::PageUp: dy = -page_of(*area); break;
        case Key::PageDown: dy = page_of(*area); break;
        case Key::Home: dy = -area->layout.scroll.y; break;
        default: dy = max_scroll(*area).y - area->layout.scroll.y; break;
        }
        // An area at its end on the way leaves the key to the one around it.
        if (dy != 0 && scroll_node(*area, {0, dy})) {
            // The page goes where the key says: a reveal still to come
            // would take it back, and the focus follows the page instead.
            reveal_focus_ = false;
            reveal_focused_control_ = false;
            paged_area_ = area->layout.key;
            return true;
        }
    }
    return false;
}

float Window::ring_reach() const { return app_.theme().ring_width + app_.theme().ring_offset; }

Node* Window::control_in_view(Node& area, bool first) const {
    const Bounds shown = shown_part(area);
    Node* bare = nullptr;
    Node* ringed = nullptr;
    for (const FocusStop& stop : stops_in(&area)) {
        if (!stop.tabbable || stop.node == &area || !wholly_shown(*stop.node, shown, 0)) continue;
        if (!bare || !first) bare = stop.node;
        // A text field draws its ring inside its box.
        const float reach = stop.node->tab_stop ? ring_reach() : 0;
        if (wholly_shown(*stop.node, shown, reach) && (!ringed || !first)) ringed = stop.node;
    }
    return ringed ? ringed : bare;
}

void Window::follow_paged_area() {
    const std::string paged = std::exchange(paged_area_, {});
    Node* focused = focused_node();
    Node* area = paged.empty() ? nullptr : node_with_key(paged);
    // A focused element the page dropped is settle_focus's.
    if (!focused || !area || focused == area || !holds_node(*area, focused)) return;
    const Bounds shown = shown_part(*area);
    if (wholly_shown(*focused, shown, focused->tab_stop ? ring_reach() : 0)) return;
    const bool page_went_down = focused->layout.bounds.y < shown.y;
    if (Node* next = control_in_view(*area, page_went_down)) {
        set_focus(std::const_pointer_cast<FocusHandle::State>(next->focus));
    }
}

}  // namespace norvex::ui
