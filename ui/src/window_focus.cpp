// The keyboard focus of a window: which elements take it and in what order,
// how it moves, and its ring. Where it goes when dialogs and menus open and
// close, or what held it is no longer drawn, is in window_focus_tracking.cpp;
// the keys inside a menu in window_menu_keys.cpp.

#include <algorithm>
#include <utility>

#include "scroll_reveal.h"
#include "window.h"
#include "window_nodes.h"

namespace norvex::ui {
namespace {

using window_nodes::is_control;

Node* node_tracking(Node& n, std::uint64_t id) {
    if (n.focus && n.focus->id == id) return &n;
    for (auto& child : n.children) {
        if (Node* found = node_tracking(*child, id)) return found;
    }
    return nullptr;
}

// An enabled element with a click listener that assistive technology sees:
// a button, a link, a chip, a row that opens what it shows, a menu entry.
bool clickable_control(const Node& n) {
    if (n.kind != NodeKind::Div || !n.listeners || n.listeners->click.empty()) return false;
    if (n.role == Role::Hidden || n.role == Role::Transparent) return false;
    return !n.disabled() && n.style.opacity > 0;
}

}  // namespace

// ---- which elements take the focus --------------------------------------------------------------

void Window::give_tab_focus(Node& n) {
    for (auto& child : n.children) give_tab_focus(*child);
    if (n.focus) {
        // It tracks a handle of its own (a link bound to the view's).
        if (clickable_control(n)) n.tab_stop = true;
        return;
    }
    const bool control = n.tab_stop || clickable_control(n);
    if (!n.layout.keyed || (!control && !n.disabled())) return;
    ElementState* kept = state_of(n);
    // A control locked while it holds the focus keeps it, so that the focus
    // stays where the user was when it comes back.
    const bool locked = !control && kept && kept->tab_focus && n.kind == NodeKind::Div;
    if (!control && !locked) return;
    ElementState& state = kept ? *kept : states_[n.layout.key];
    if (!state.tab_focus) state.tab_focus = FocusHandle().state();
    n.focus = state.tab_focus;
    n.tab_stop = true;
}

// Reading order is the tree's: a parent before what it holds, and a pop-up's
// controls (no menu's, no tooltip's) after those of the element it is
// anchored to.
void Window::collect_stops(Node& n, std::vector<FocusStop>& out) const {
    if (n.role == Role::Hidden) return;
    const std::size_t at = out.size();
    if (n.focus) out.push_back({&n, false});
    for (auto& child : n.children) collect_stops(*child, out);
    for (const Layer& l : layers_) {
        if (l.anchor != &n || l.kind != OverlayLayer::Popup) continue;
        const Node& element = l.element();
        if (element.role == Role::Menu || element.role == Role::Tooltip) continue;
        collect_stops(l.element(), out);
    }
    if (n.focus) out[at].tabbable = !n.disabled() && (is_control(n) || out.size() == at + 1);
}

std::vector<Window::FocusStop> Window::stops_in(Node* scope) const {
    std::vector<FocusStop> out;
    if (scope) collect_stops(*scope, out);
    return out;
}

std::vector<Node*> Window::tabbable_in(Node& scope) const {
    std::vector<Node*> out;
    for (const FocusStop& stop : stops_in(&scope)) {
        if (stop.tabbable) out.push_back(stop.node);
    }
    return out;
}

Node* Window::focus_scope() const {
    for (auto it = layers_.rbegin(); it != layers_.rend(); ++it) {
        if (it->kind == OverlayLayer::Dialog) return &it->element();
    }
    return tree_.get();
}

// ---- moving the focus ---------------------------------------------------------------------------

void Window::set_focus(const std::shared_ptr<FocusHandle::State>& next) {
    auto previous = focused_.lock();
    if (previous == next) return;
    App::UpdateScope scope(app_);
    // The focus moved on: the place of a control that went is no longer
    // where Tab goes on from.
    lost_place_holder_.reset();
    lost_place_after_.clear();
    focused_ = next;
    focused_id_ = next ? next->id : 0;
    // A key may scroll it away before the next frame draws it.
    if (const Node* drawn = focused_node()) note_focus_place(*drawn);
    invalidate();
    if (previous && previous->on_change) {
        auto change = previous->on_change;
        change(false, *this, app_);
    }
    if (next && next->on_change) {
        auto change = next->on_change;
        change(true, *this, app_);
    }
}

void Window::focus_by_keyboard(const std::shared_ptr<FocusHandle::State>& next) {
    set_focus(next);
    reveal_focus_ = true;
    focus_ring_shown_ = true;
    invalidate();
}

// The program chose where the focus is: Tab goes on from there, also when
// that is the holder that took it from a control that went.
void Window::focus(const FocusHandle& handle) {
    lost_place_holder_.reset();
    lost_place_after_.clear();
    set_focus(handle.state());
    if (pointer_pressing_) return;
    reveal_focused_control_ = true;
    invalidate();
}
void Window::blur() { set_focus(nullptr); }

bool Window::is_focused(const FocusHandle& handle) const { return focused_.lock() == handle.state(); }

std::optional<std::uint64_t> Window::focused() const {
    if (auto f = focused_.lock()) return f->id;
    return std::nullopt;
}

Node* Window::focused_node() const {
    auto f = focused_.lock();
    if (!f || !tree_) return nullptr;
    if (Node* n = node_tracking(*tree_, f->id)) return n;
    for (const Layer& l : layers_) {
        if (Node* n = node_tracking(*l.root, f->id)) return n;
    }
    return nullptr;
}

std::string Window::focused_element() const {
    const Node* n = focused_node();
    return n && n->id ? *n->id : std::string();
}

bool Window::focus_element(std::string_view key) {
    const Node* n = node_with_key(key);
    if (!n || !n->focus) return false;
    focus_by_keyboard(std::const_pointer_cast<FocusHandle::State>(n->focus));
    return true;
}

void Window::focus_next(bool forward) {
    const std::vector<FocusStop> stops = stops_in(focus_scope());
    const std::size_t count = stops.size();
    if (count == 0) return;
    const Node* current = focused_node();
    std::size_t at = count;
    for (std::size_t i = 0; i < count; ++i) {
        if (stops[i].node == current) at = i;
    }
    // From the place of a control that went, as if it were still there
    // after the stop before it: forward to the stop after that one, back to
    // that stop itself.
    if (std::optional<std::size_t> place = lost_place_index(stops)) at = forward ? *place : *place + 1;
    for (std::size_t step = 1; step <= count; ++step) {
        std::size_t i;
        if (at == count) {
            i = forward ? step - 1 : count - step;
        } else {
            i = forward ? (at + step) % count : (at + count - step) % count;
        }
        if (!stops[i].tabbable || stops[i].node == current) continue;
        focus_by_keyboard(std::const_pointer_cast<FocusHandle::State>(stops[i].node->focus));
        return;
    }
}

// ---- the ring and the scrolling -----------------------------------------------------------------

// A text field draws its own ring; a locked control none, as it takes no key.
void Window::mark_focus_ring() {
    if (!focus_ring_shown_) return;
    Node* n = focused_node();
    if (n && n->tab_stop && !n->disabled()) n->layout.focus_ring = true;
}

void Window::reveal_focused(Node& n, Point& want, bool also_unmoved) {
    if (!(reveal_now_ || reveal_control_now_ || also_unmoved) || !(n.scrolls_x() || n.scrolls_y())) return;
    const Node* target = focused_node();
    // What the program focused is revealed when it is a control: an
    // element that holds the focus between controls may be taller than
    // the view, and showing its top would move the page away.
    if (!target || (!reveal_now_ && !also_unmoved && !is_control(*target))) return;
    Bounds place;
    if (!place_inside(
            n, [target](const Node& c) { return &c == target; }, {}, place))
        return;
    // Room for the ring too.
    const float reach = ring_reach();
    place = {place.x - reach, place.y - reach, place.width + 2 * reach, place.height + 2 * reach};
    want = reveal_place_from_start(n, want, place);
}

}  // namespace norvex::ui
