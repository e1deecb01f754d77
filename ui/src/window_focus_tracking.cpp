// Where a window's keyboard focus goes as frames come and go: dialogs and
// menus take it as they open and give it back as they close, and what held
// it is replaced when a frame no longer draws it.

#include <algorithm>
#include <utility>

#include "window.h"
#include "window_nodes.h"

namespace norvex::ui {
namespace {

using window_nodes::holds;
using window_nodes::is_control;
using window_nodes::is_menu;

bool holds_other_focus(const Node& n) {
    for (const auto& child : n.children) {
        if (child->role == Role::Hidden) continue;
        if (child->focus || holds_other_focus(*child)) return true;
    }
    return false;
}

Node* first_initial_focus(Node& n) {
    if (n.role == Role::Hidden) return nullptr;
    if (n.initial_focus && n.focus && !n.disabled()) return &n;
    for (auto& child : n.children) {
        if (Node* found = first_initial_focus(*child)) return found;
    }
    return nullptr;
}

Node* first_focus_holder(Node& n) {
    if (n.role == Role::Hidden) return nullptr;
    if (n.focus && !is_control(n)) return &n;
    for (auto& child : n.children) {
        if (Node* found = first_focus_holder(*child)) return found;
    }
    return nullptr;
}

}  // namespace

void Window::track_dialogs() {
    std::vector<const Layer*> open;
    for (const Layer& l : layers_) {
        if (l.kind == OverlayLayer::Dialog) open.push_back(&l);
    }
    auto is_open = [&](const std::string& key) {
        return std::any_of(open.begin(), open.end(), [&](const Layer* l) { return l->element().layout.key == key; });
    };
    while (!dialogs_.empty() && !is_open(dialogs_.back().key)) {
        auto saved = dialogs_.back().saved.lock();
        dialogs_.pop_back();
        set_focus(saved);
    }
    for (const Layer* l : open) {
        const std::string& key = l->element().layout.key;
        auto entry = std::find_if(dialogs_.begin(), dialogs_.end(), [&](const DialogFocus& d) { return d.key == key; });
        if (entry == dialogs_.end()) {
            // Closed, it gives the focus back to where it was before it
            // opened, also when its opener has already moved it inside, and
            // to the menu's trigger when an entry of a menu opened it.
            const Node* now = focused_node();
            std::weak_ptr<FocusHandle::State> before = now && holds(l->element(), now) ? drawn_focus_ : focused_;
            for (const DialogFocus& menu : menus_) {
                const Node* menu_node = node_with_key(menu.key);
                if (now && menu_node && holds(*menu_node, now)) before = menu.saved;
            }
            dialogs_.push_back({key, before, true, {}});
            entry = dialogs_.end() - 1;
        }
        if (!entry->waiting) continue;
        // Its opener may have chosen where the focus goes (or the user has
        // since).
        const Node* now = focused_node();
        const auto placed = entry->placed.lock();
        if (now && (placed ? now->focus != placed : holds(l->element(), now))) {
            entry->waiting = false;
            continue;
        }
        // A dialog opens on its first typed field, so typing starts at once;
        // on its first control when it has no field. One whose controls are
        // not drawn yet (its body still coming) waits for them, and one
        // whose fields come after its first controls (a list still loading
        // under its close button) moves on to the first field when it comes,
        // unless the user took the focus elsewhere meanwhile.
        const std::vector<FocusStop> inside = stops_in(&l->element());
        auto first = std::find_if(inside.begin(), inside.end(),
                                  [](const FocusStop& s) { return s.tabbable && !s.node->tab_stop; });
        const bool field = first != inside.end();
        if (!field) first = std::find_if(inside.begin(), inside.end(), [](const FocusStop& s) { return s.tabbable; });
        if (first == inside.end()) continue;
        entry->waiting = !field;
        auto target = std::const_pointer_cast<FocusHandle::State>(first->node->focus);
        entry->placed = target;
        if (now != first->node) {
            set_focus(target);
            // A long form's first field may lie under the fold of its body.
            reveal_focused_control_ = true;
            invalidate();
        }
    }
}

// An opening menu takes the focus, so that the keys typed while it is open
// go to it: on its chosen entry, else its first, scrolled into view (a list
// taller than its box opens where its choice is). Closed, it gives the focus
// back to where it was (its trigger) unless something drawn took it since.
void Window::track_menus() {
    std::vector<const Layer*> open;
    for (const Layer& l : layers_) {
        if (is_menu(l.element(), l.kind)) open.push_back(&l);
    }
    for (auto it = menus_.begin(); it != menus_.end();) {
        const bool still =
            std::any_of(open.begin(), open.end(), [&](const Layer* l) { return l->element().layout.key == it->key; });
        if (still) {
            ++it;
            continue;
        }
        auto saved = it->saved.lock();
        it = menus_.erase(it);
        if (focused_node() == nullptr) set_focus(saved);
        // An entry that went with its menu held the focus last: a dialog it
        // opened gives the focus back to the menu's trigger.
        if (drawn_focus_.expired()) drawn_focus_ = saved;
    }
    for (const Layer* l : open) {
        const std::string& key = l->element().layout.key;
        auto entry = std::find_if(menus_.begin(), menus_.end(), [&](const DialogFocus& d) { return d.key == key; });
        if (entry == menus_.end()) {
            menus_.push_back({key, focused_, true, {}});
            entry = menus_.end() - 1;
            typed_.clear();
        }
        if (!entry->waiting) continue;
        const std::vector<FocusStop> inside = stops_in(&l->element());
        auto chosen = std::find_if(inside.begin(), inside.end(), [](const FocusStop& s) {
            return s.tabbable && (s.node->access_states & access_bits::selected) != 0;
        });
        if (chosen == inside.end())
            chosen = std::find_if(inside.begin(), inside.end(), [](const FocusStop& s) { return s.tabbable; });
        if (chosen == inside.end()) continue;
        entry->waiting = false;
        focus_by_keyboard(std::const_pointer_cast<FocusHandle::State>(chosen->node->focus));
    }
}

// What held the focus is no longer drawn (a screen that went, a row scrolled
// out of a list): the focus goes to the topmost dialog's own handle, else
// the root's, never staying with an element nobody sees. A screen's first
// field takes it while no control holds it.
void Window::settle_focus() {
    Node* scope = focus_scope();
    if (!scope) return;
    Node* current = focused_node();
    const bool control_focused = current && (is_control(*current) || !holds_other_focus(*current));
    if (!control_focused) {
        if (Node* first = first_initial_focus(*scope)) {
            set_focus(std::const_pointer_cast<FocusHandle::State>(first->focus));
            current = first;
        }
    }
    if (!current && focused_id_ != 0) {
        const std::uint64_t lost = focused_id_;
        Node* holder = control_in_view_of_lost_area(*scope);
        const bool moved_with_page = holder != nullptr;
        if (!holder) holder = first_focus_holder(*scope);
        set_focus(holder ? std::const_pointer_cast<FocusHandle::State>(holder->focus) : nullptr);
        if (holder && !moved_with_page && lost == drawn_stop_before_of_ && !drawn_stop_before_.empty()) {
            lost_place_holder_ = focused_;
            lost_place_after_ = drawn_stop_before_;
        }
    }
    if (const Node* now = focused_node()) {
        drawn_focus_ = focused_;
        note_focus_place(*now);
        note_stop_before(*now, *scope);
    }
}

// Kept every frame a control holds the focus: by the frame that no longer
// draws it, the tree it stood in is gone.
void Window::note_stop_before(const Node& focused, Node& scope) {
    if (!is_control(focused)) return;
    drawn_stop_before_.clear();
    drawn_stop_before_of_ = focused_id_;
    for (const FocusStop& stop : stops_in(&scope)) {
        if (stop.node == &focused) return;
        if (stop.tabbable) drawn_stop_before_ = stop.node->layout.key;
    }
    // Not in the scope (a menu's entry, which gives the focus back itself).
    drawn_stop_before_.clear();
    drawn_stop_before_of_ = 0;
}

std::optional<std::size_t> Window::lost_place_index(const std::vector<FocusStop>& stops) const {
    if (lost_place_after_.empty() || lost_place_holder_.expired() || lost_place_holder_.lock() != focused_.lock())
        return std::nullopt;
    for (std::size_t i = 0; i < stops.size(); ++i) {
        if (stops[i].tabbable && stops[i].node->layout.key == lost_place_after_) return i;
    }
    return std::nullopt;
}

void Window::note_focus_place(const Node& focused) {
    drawn_focus_area_.clear();
    const std::vector<Node*> route = route_to(&focused);
    for (auto it = route.rbegin(); it != route.rend(); ++it) {
        const Node& area = **it;
        if (&area == &focused || !area.layout.keyed || !area.scrolls_y()) continue;
        drawn_focus_area_ = area.layout.key;
        drawn_focus_top_ = focused.layout.bounds.y - area.layout.bounds.y + area.layout.scroll.y;
        return;
    }
}

// A list that builds only the rows in view drops the focused row when a
// paging key, the wheel or a bar scrolls it away: the focus moves with the
// page to the control in view nearest to where it was (the first when the
// page went down past it, the last when it went up), so that the next Tab
// goes on from there rather than from the top of the window.
Node* Window::control_in_view_of_lost_area(Node& scope) const {
    if (drawn_focus_area_.empty()) return nullptr;
    Node* area = node_with_key(drawn_focus_area_);
    if (!area) return nullptr;
    // In the dialog that holds the focus, or in a menu opened from it.
    const std::vector<Node*> route = route_to(area);
    if (std::find(route.begin(), route.end(), &scope) == route.end()) return nullptr;
    const bool page_went_down = drawn_focus_top_ < area->layout.scroll.y;
    return control_in_view(*area, page_went_down);
}

void Window::apply_pending_focus() {
    if (pending_focus_key_.empty()) return;
    Node* n = node_with_key(pending_focus_key_);
    const bool menu_open =
        std::any_of(layers_.begin(), layers_.end(), [](const Layer& l) { return is_menu(l.element(), l.kind); });
    if (n && n->focus) {
        focus_by_keyboard(std::const_pointer_cast<FocusHandle::State>(n->focus));
        pending_focus_key_.clear();
    } else if (!menu_open) {
        pending_focus_key_.clear();
    }
}

}  // namespace norvex::ui
