// The input a window routes to its elements' listeners: the pointer's
// moves, presses, clicks and wheel, and the keys.

#include <algorithm>
#include <cmath>

#include "layout.h"
#include "overlays.h"
#include "window.h"
#include "window_nodes.h"

namespace norvex::ui {
namespace {

using window_nodes::trail_to;

// Enter or Space (without Ctrl, Alt or Meta): what clicks a focused control.
bool activates(const KeyDownEvent& event) {
    // Shift is left out of the test, so Shift+Enter still clicks.
    if (event.modifiers.control || event.modifiers.alt || event.modifiers.meta) return false;
    return event.key == Key::Enter || (event.key == Key::Character && event.text == " ");
}

// `list` points at the member to read, so one function serves both the mouse_down and the mouse_up
// listeners. The result keeps the order of `hits`, and the shared pointers keep each handler alive
// even if an earlier one rebuilds the tree.
template <class H>
std::vector<std::shared_ptr<const H>> button_handlers_of(
    const std::vector<const Hitbox*>& hits, MouseButton button,
    std::vector<std::pair<MouseButton, std::shared_ptr<const H>>> Listeners::*list) {
    std::vector<std::shared_ptr<const H>> out;
    for (const Hitbox* hit : hits) {
        if (const Listeners* l = hit->node->listeners.get()) {
            for (const auto& [b, h] : l->*list) {
                if (b == button) out.push_back(h);
            }
        }
    }
    return out;
}

}  // namespace

// Clicks the control with this key as Enter would, without moving the focus. False means that no
// node has the key or that it has no click listener; true says that the click was sent, not what
// became of it.
bool Window::activate(std::string_view key) {
    const Node* control = node_with_key(key);
    if (!control || !control->listeners || control->listeners->click.empty()) return false;
    App::UpdateScope scope(app_);
    click_by_keyboard(*control);
    return true;
}

// Root first; a pop-up or dialog continues the route of its anchor.
std::vector<Node*> Window::route_to(const Node* target) const {
    std::vector<Node*> path;
    if (!tree_ || !target) return path;
    if (trail_to(*tree_, target, path)) return path;
    for (const Layer& l : layers_) {
        path.clear();
        if (trail_to(l.element(), target, path)) {
            // The anchor may itself lie in another layer, hence the recursion: for a menu opened
            // from a button in a dialog, the route runs from the tree's root to the dialog's
            // anchor, on to the button, then into the menu. A layer's path starts at its element,
            // so the wrapper root around it is not part of the route.
            std::vector<Node*> route = route_to(l.anchor);
            route.insert(route.end(), path.begin(), path.end());
            return route;
        }
    }
    return {};
}

// Without a focused node the keys belong to the last dialog in `layers_`, and to the tree's root
// when no dialog is open.
std::vector<Node*> Window::focus_route() const {
    if (const Node* n = focused_node()) return route_to(n);
    for (auto it = layers_.rbegin(); it != layers_.rend(); ++it) {
        if (it->kind == OverlayLayer::Dialog) return route_to(&it->element());
    }
    return route_to(tree_.get());
}

// The order decides who gets a key: an open menu holding the focus, then Tab, then the click of a
// focused control, then the key listeners, and last the paging keys.
void Window::key_down(const KeyDownEvent& event) {
    App::UpdateScope scope(app_);
    if (!focus_ring_shown_) {
        focus_ring_shown_ = true;
        invalidate();
    }
    if (menu_key(event)) return;
    if (event.key == Key::Tab && !event.modifiers.control) {
        focus_next(!event.modifiers.shift);
        return;
    }
    // A focused node that is no tab stop does not click here; its Enter and Space go on to the
    // listeners below. On a tab stop the key is used up even when it has no click listener.
    if (Node* control = focused_node(); control && control->tab_stop && activates(event)) {
        click_by_keyboard(*control);
        return;
    }
    const std::vector<Node*> route = focus_route();
    std::vector<std::shared_ptr<const KeyDownHandler>> handlers;
    auto add = [&](const Node& n) {
        if (n.listeners) handlers.insert(handlers.end(), n.listeners->key_down.begin(), n.listeners->key_down.end());
    };
    // Pop-ups off the route hear the key first, the last one in `layers_` ahead, so they can react
    // while the focus is elsewhere. One on the route is skipped here, or its listeners would be
    // called twice.
    for (auto it = layers_.rbegin(); it != layers_.rend(); ++it) {
        if (it->kind != OverlayLayer::Popup) continue;
        if (std::find(route.begin(), route.end(), &it->element()) == route.end()) add(it->element());
    }
    // The route is root first, so walking it backwards lets the focused node's listeners run
    // before those of the nodes around it.
    for (auto it = route.rbegin(); it != route.rend(); ++it) add(**it);
    if (!dispatch(handlers, event)) scroll_by_key(event);
}

void Window::click_by_keyboard(const Node& control) {
    if (!control.listeners || control.listeners->click.empty()) return;
    const Bounds& b = control.layout.bounds;
    // Listeners get a position as from a real click: a box at x 10 with width 40 gives 30.
    const Point centre{b.x + b.width / 2, b.y + b.height / 2};
    const ClickEvent click{MouseDownEvent{MouseButton::Left, centre, {}, 1},
                           MouseUpEvent{MouseButton::Left, centre, {}, 1}};
    // A copy: a handler may rebuild the tree the listeners live in.
    const std::vector<std::shared_ptr<const ClickHandler>> handlers = control.listeners->click;
    dispatch(handlers, click);
}

// Compares the hover flag kept in each element's state with the one just set on its node, and
// reports only the differences. Callers must therefore update `layout.hovered` first. Handlers are
// gathered before any runs, since one may change what the loop walks over.
void Window::update_hover() {
    std::vector<std::pair<std::shared_ptr<const HoverHandler>, bool>> calls;
    for (const Hitbox& hitbox : scene_.hitboxes) {
        const Node& n = *hitbox.node;
        ElementState* state = state_of(n);
        if (!state || state->hovered == n.layout.hovered) continue;
        state->hovered = n.layout.hovered;
        if (n.id && n.access && !n.access->tooltip.empty()) hover_tooltip(*n.id, n.layout.hovered, kTooltipDelay);
        if (n.listeners) {
            for (const auto& h : n.listeners->hover) calls.emplace_back(h, n.layout.hovered);
        }
    }
    for (const auto& [handler, hovered] : calls) (*handler)(hovered, *this, app_);
}

void Window::update_cursor() {
    Cursor next = Cursor::Default;
    if (pointer_) {
        // Hits come topmost first, so the first one that sets a cursor wins over those beneath it.
        for (const Hitbox* hit : scene_.hit_test(*pointer_)) {
            const Style s = effective_style(*hit->node);
            if (s.cursor) {
                next = *s.cursor;
                break;
            }
        }
    }
    if (next != cursor_ && native_) native_->set_cursor(next);
    cursor_ = next;
}

void Window::mouse_move(Point position, Modifiers) {
    App::UpdateScope scope(app_);
    pointer_ = position;
    const auto hits = scene_.hit_test(position);
    for (const Hitbox& hitbox : scene_.hitboxes) {
        // The hits point into `scene_.hitboxes`, so comparing addresses is enough.
        const bool hovered = std::find(hits.begin(), hits.end(), &hitbox) != hits.end();
        if (hitbox.node->layout.hovered == hovered) continue;
        if (hitbox.node->hover) invalidate();
        hitbox.node->layout.hovered = hovered;
    }
    update_hover();
    update_cursor();
    // Hover and cursor are already up to date here; a thumb drag then keeps the move from the drag
    // listeners.
    if (thumb_drag_) {
        drag_scroll_thumb(position);
        return;
    }
    if (!press_ || press_->button != MouseButton::Left) return;
    std::vector<std::shared_ptr<const DragHandler>> drags;
    for (const Hitbox& hitbox : scene_.hitboxes) {
        const Node& n = *hitbox.node;
        if (!n.listeners || n.listeners->drag.empty()) continue;
        // Matched by the keys noted at the press, not by what is under the pointer, so a drag goes
        // on outside the element's box and across a rebuilt tree.
        if (std::find(pressed_keys_.begin(), pressed_keys_.end(), n.layout.key) == pressed_keys_.end()) continue;
        drags.insert(drags.end(), n.listeners->drag.begin(), n.listeners->drag.end());
    }
    for (const auto& h : drags) (*h)(position, *this, app_);
}

// The press and its keys stay, so a drag under way resumes with the next move.
void Window::mouse_leave() {
    App::UpdateScope scope(app_);
    pointer_.reset();
    for (const Hitbox& hitbox : scene_.hitboxes) {
        if (!hitbox.node->layout.hovered) continue;
        if (hitbox.node->hover) invalidate();
        hitbox.node->layout.hovered = false;
    }
    update_hover();
    update_cursor();
}

void Window::mouse_down(const MouseDownEvent& pressed) {
    App::UpdateScope scope(app_);
    MouseDownEvent event = pressed;
    if (focus_ring_shown_) {
        focus_ring_shown_ = false;
        invalidate();
    }
    // Brings hover and `pointer_` up to the press before anything hears of it, for a press may
    // come without a move to its place.
    if (pointer_ != event.position) mouse_move(event.position, event.modifiers);
    const auto hits = scene_.hit_test(event.position);

    // Presses outside go first and to everyone concerned.
    std::vector<std::shared_ptr<const MouseDownHandler>> outside;
    for (const Hitbox& hitbox : scene_.hitboxes) {
        const Node& n = *hitbox.node;
        // The box decides, not the hit test: a press inside the box counts as inside even where
        // something else covers it.
        if (!n.listeners || n.listeners->mouse_down_out.empty() || n.layout.bounds.contains(event.position)) continue;
        outside.insert(outside.end(), n.listeners->mouse_down_out.begin(), n.listeners->mouse_down_out.end());
    }
    event.outside_popup = !outside.empty();
    for (const auto& h : outside) (*h)(event, *this, app_);
    // Comes after the outside listeners, so a press on a scroll bar still reaches them, but it
    // starts no click or drag.
    if (event.button == MouseButton::Left && press_scroll_bar(event.position)) return;

    if (event.button == MouseButton::Left) {
        pressed_keys_.clear();
        for (const Hitbox* hit : hits) {
            const Node& n = *hit->node;
            // Only keyed nodes are noted, since the key is what finds the element again at the
            // release.
            if (!n.layout.keyed) continue;
            pressed_keys_.push_back(n.layout.key);
            if (ElementState* state = state_of(n)) state->pressed = true;
        }
        press_ = event;
    }

    pointer_pressing_ = true;
    dispatch(button_handlers_of<MouseDownHandler>(hits, event.button, &Listeners::mouse_down), event);
    pointer_pressing_ = false;
}

void Window::mouse_up(const MouseUpEvent& event) {
    App::UpdateScope scope(app_);
    // The release that ends a thumb drag reaches no listeners and makes no click.
    if (thumb_drag_ && event.button == MouseButton::Left) {
        thumb_drag_.reset();
        return;
    }
    const auto hits = scene_.hit_test(event.position);
    dispatch(button_handlers_of<MouseUpHandler>(hits, event.button, &Listeners::mouse_up), event);
    if (event.button != MouseButton::Left || !press_) return;

    std::vector<std::shared_ptr<const ClickHandler>> clicks;
    for (const Hitbox* hit : hits) {
        const Node& n = *hit->node;
        if (!n.listeners || n.listeners->click.empty() || !n.layout.keyed) continue;
        // A click needs press and release on the same element. Pressed on button A and released on
        // button B in one panel, all three keyed, only the panel is clicked.
        if (std::find(pressed_keys_.begin(), pressed_keys_.end(), n.layout.key) == pressed_keys_.end()) continue;
        clicks.insert(clicks.end(), n.listeners->click.begin(), n.listeners->click.end());
    }
    // Built before `press_` is reset. All press state is cleared before the dispatch, so click
    // handlers find the press already over.
    const ClickEvent click{*press_, event};
    for (const std::string& key : pressed_keys_) {
        if (auto it = states_.find(key); it != states_.end()) it->second.pressed = false;
    }
    pressed_keys_.clear();
    press_.reset();
    dispatch(clicks, click);
}

void Window::scroll_wheel(const ScrollWheelEvent& event) {
    App::UpdateScope scope(app_);
    if (pointer_ != event.position) mouse_move(event.position, event.modifiers);
    // Each motion scrolls along its main axis only.
    ScrollWheelEvent locked = event;
    // A delta of (3, -10) becomes (0, -10); on a tie the vertical part stays.
    if (std::fabs(locked.delta.x) > std::fabs(locked.delta.y)) {
        locked.delta.y = 0;
    } else {
        locked.delta.x = 0;
    }
    const auto hits = scene_.hit_test(event.position);
    propagation_stopped_ = false;
    // Each node's listeners come before its own scrolling, and the first node that moves ends the
    // walk, so an inner area scrolls ahead of the one around it.
    for (const Hitbox* hit : hits) {
        Node& n = *hit->node;
        if (n.listeners) {
            const auto handlers = n.listeners->wheel;
            for (const auto& h : handlers) {
                (*h)(locked, *this, app_);
                if (propagation_stopped_) {
                    propagation_stopped_ = false;
                    return;
                }
            }
        }
        if (scroll_node(n, locked.delta)) return;
    }
}

// Returns whether the node moved, which the wheel and the paging keys use to pass a motion
// outward. At 90 of at most 100, a delta of 30 stops at 100 and returns true; the next one changes
// nothing and returns false.
bool Window::scroll_node(Node& n, Point delta) {
    const bool x = n.scrolls_x() && delta.x != 0;
    const bool y = n.scrolls_y() && delta.y != 0;
    if (!x && !y) return false;
    const Point most = max_scroll(n);
    const Point current = n.layout.scroll;
    const Point next{x ? std::clamp(current.x + delta.x, 0.0f, most.x) : current.x,
                     y ? std::clamp(current.y + delta.y, 0.0f, most.y) : current.y};
    // At its end on this axis: the motion goes on to the area around it.
    if (next == current) return false;
    // Set at once, so a second motion before the next frame starts from here. The offset is also
    // kept in the scroll handle if there is one, else in the element's state.
    n.layout.scroll = next;
    if (n.scroll_handle) {
        n.scroll_handle->offset = next;
    } else if (ElementState* state = state_of(n)) {
        state->scroll = next;
    }
    invalidate();
    return true;
}

}  // namespace norvex::ui
