// The keyboard focus of a window: which elements take it and in what order,
// how dialogs and menus take it and give it back, the keys that move it
// between a menu's entries, its ring, and where it goes when what held it is
// no longer drawn.

#include <algorithm>
#include <chrono>
#include <utility>

#include "base/text.h"
#include "scroll_reveal.h"
#include "window.h"

namespace norvex::ui {
namespace {

// Typed letters within this time of each other jump together ("vw").
constexpr Duration kTypeAheadPause = std::chrono::seconds(1);

Node* node_tracking(Node& n, std::uint64_t id) {
    if (n.focus && n.focus->id == id) return &n;
    for (auto& child : n.children) {
        if (Node* found = node_tracking(*child, id)) return found;
    }
    return nullptr;
}

Node* node_keyed(Node& n, std::string_view key) {
    if (n.layout.keyed && n.layout.key == key) return &n;
    for (auto& child : n.children) {
        if (Node* found = node_keyed(*child, key)) return found;
    }
    return nullptr;
}

bool holds(const Node& root, const Node* target) {
    if (&root == target) return true;
    return std::any_of(root.children.begin(), root.children.end(),
                       [&](const std::unique_ptr<Node>& child) { return holds(*child, target); });
}

// The nodes from `root` down to `target` (none when it is not inside).
bool trail_to(Node& root, const Node* target, std::vector<Node*>& trail) {
    trail.push_back(&root);
    if (&root == target) return true;
    for (auto& child : root.children) {
        if (trail_to(*child, target, trail)) return true;
    }
    trail.pop_back();
    return false;
}

// An enabled element with a click listener that assistive technology sees:
// a button, a link, a chip, a row that opens what it shows, a menu entry.
bool clickable_control(const Node& n) {
    if (n.kind != NodeKind::Div || !n.listeners || n.listeners->click.empty()) return false;
    if (n.role == Role::Hidden || n.role == Role::Transparent) return false;
    return !n.disabled() && n.style.opacity > 0;
}

// A field or a control, as opposed to an element whose handle keeps the
// focus between controls (a dialog's card, the root).
bool is_control(const Node& n) { return n.tab_stop || n.role == Role::TextField; }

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

Node* first_declared_entries(Node& n) {
    if (n.menu_entries) return &n;
    for (auto& child : n.children) {
        if (Node* found = first_declared_entries(*child)) return found;
    }
    return nullptr;
}

bool is_menu(const Node& element, OverlayLayer kind) {
    return kind == OverlayLayer::Popup && element.role == Role::Menu;
}

bool starts_with(std::string_view text, std::string_view start) { return text.substr(0, start.size()) == start; }

// Whether `typed` is one character typed again and again ("vvv").
bool one_letter_repeated(std::string_view typed, std::string_view letter) {
    if (letter.empty() || typed.size() % letter.size() != 0) return false;
    for (std::size_t at = 0; at < typed.size(); at += letter.size()) {
        if (typed.substr(at, letter.size()) != letter) return false;
    }
    return true;
}

// A menu's entries as the keys see them: every entry of a menu that builds
// only the rows in view, else the enabled entries it drew; their keys and
// their labels lower-cased.
struct MenuList {
    const std::vector<std::string>* keys = nullptr;
    const std::vector<std::string>* labels = nullptr;
    Node* declared_by = nullptr;
    std::vector<std::string> drawn_keys;
    std::vector<std::string> drawn_labels;
    std::size_t size() const { return keys->size(); }
};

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

// ---- dialogs and menus take the focus and give it back ------------------------------------------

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

// A tooltip never lies over an open menu: while one is open, only the
// entries inside a menu show theirs.
void Window::drop_tooltip_over_menu() {
    if (!tooltip_shown_) return;
    const bool menu_open =
        std::any_of(layers_.begin(), layers_.end(), [](const Layer& l) { return is_menu(l.element(), l.kind); });
    if (!menu_open) return;
    for (auto it = layers_.begin(); it != layers_.end(); ++it) {
        if (it->element().role != Role::Tooltip) continue;
        const bool in_menu = std::any_of(layers_.begin(), layers_.end(), [&](const Layer& l) {
            return is_menu(l.element(), l.kind) && holds(l.element(), it->anchor);
        });
        if (!in_menu) layers_.erase(it);
        return;
    }
}

// ---- the keys inside a menu ---------------------------------------------------------------------

const Window::Layer* Window::menu_holding_focus() const {
    const Node* now = focused_node();
    if (!now) return nullptr;
    for (const Layer& l : layers_) {
        if (is_menu(l.element(), l.kind) && holds(l.element(), now)) return &l;
    }
    return nullptr;
}

bool Window::menu_key(const KeyDownEvent& event) {
    const Layer* menu = menu_holding_focus();
    if (!menu || event.modifiers.control || event.modifiers.alt || event.modifiers.meta) return false;
    switch (event.key) {
    case Key::Up: move_in_menu(*menu, -1, false); return true;
    case Key::Down: move_in_menu(*menu, 1, false); return true;
    case Key::Home: move_in_menu(*menu, 0, true); return true;
    case Key::End: move_in_menu(*menu, -1, true); return true;
    case Key::Tab: leave_menu_by_tab(*menu, !event.modifiers.shift); return true;
    case Key::Character:
        // A space chooses the focused entry, unless it is part of what is
        // being typed ("item 12").
        if (event.text.empty() || (event.text == " " && !typing())) return false;
        type_in_menu(*menu, event.text);
        return true;
    default: return false;
    }
}

namespace {

// Built in place: it points into itself.
void fill_menu_list(MenuList& list, Node& element, const std::vector<Node*>& entries) {
    if (Node* declaring = first_declared_entries(element)) {
        list.keys = &declaring->menu_entries->ids;
        list.labels = &declaring->menu_entries->lowered_labels;
        list.declared_by = declaring;
        return;
    }
    for (const Node* entry : entries) {
        list.drawn_keys.push_back(entry->layout.key);
        list.drawn_labels.push_back(text::to_lower(text::trim(shown_name(*entry))));
    }
    list.keys = &list.drawn_keys;
    list.labels = &list.drawn_labels;
}

std::size_t index_of(const MenuList& list, const Node* focused) {
    if (!focused) return list.size();
    auto it = std::find(list.keys->begin(), list.keys->end(), focused->layout.key);
    return static_cast<std::size_t>(it - list.keys->begin());
}

}  // namespace

// `step` entries on, round the ends; absolute: the first (0) or the last.
void Window::move_in_menu(const Layer& menu, long step, bool absolute) {
    MenuList list;
    fill_menu_list(list, menu.element(), tabbable_in(menu.element()));
    const std::size_t count = list.size();
    if (count == 0) return;
    const std::size_t at = index_of(list, focused_node());
    std::size_t target;
    if (absolute) {
        target = step == 0 ? 0 : count - 1;
    } else if (at == count) {
        target = step > 0 ? 0 : count - 1;
    } else {
        const long n = static_cast<long>(count);
        target = static_cast<std::size_t>(((static_cast<long>(at) + step) % n + n) % n);
    }
    focus_menu_entry(menu, target);
}

// To the first entry that starts with what was typed; the same letter typed
// again goes on to the next entry starting with it.
bool Window::typing() const { return !typed_.empty() && app_.executor().now() - typed_at_ <= kTypeAheadPause; }

void Window::type_in_menu(const Layer& menu, const std::string& typed) {
    const TimePoint now = app_.executor().now();
    if (!typing()) typed_.clear();
    typed_at_ = now;
    typed_ += typed;
    MenuList list;
    fill_menu_list(list, menu.element(), tabbable_in(menu.element()));
    const std::size_t count = list.size();
    const std::string wanted = text::to_lower(typed_);
    const std::vector<std::string>& lowered = *list.labels;
    for (std::size_t i = 0; i < count; ++i) {
        if (starts_with(lowered[i], wanted)) return focus_menu_entry(menu, i);
    }
    const std::string letter = text::to_lower(typed);
    if (!one_letter_repeated(wanted, letter)) return;
    const std::size_t at = index_of(list, focused_node());
    for (std::size_t step = 1; step <= count; ++step) {
        const std::size_t i = (at == count ? step - 1 : at + step) % count;
        if (starts_with(lowered[i], letter)) return focus_menu_entry(menu, i);
    }
}

// An entry whose row is not built yet is scrolled to; its row takes the
// focus in the frame that draws it.
void Window::focus_menu_entry(const Layer& menu, std::size_t index) {
    MenuList list;
    fill_menu_list(list, menu.element(), tabbable_in(menu.element()));
    if (index >= list.size()) return;
    const std::string key = (*list.keys)[index];
    if (Node* row = node_keyed(menu.element(), key); row && row->focus) {
        focus_by_keyboard(std::const_pointer_cast<FocusHandle::State>(row->focus));
        return;
    }
    if (!list.declared_by || !list.declared_by->layout.keyed) return;
    const Node& area = *list.declared_by;
    const MenuEntries& entries = *area.menu_entries;
    ElementState& state = states_[area.layout.key];
    const float view = area.layout.size.height - area.style.border.top - area.style.border.bottom;
    const float top = entries.first_top + static_cast<float>(index) * entries.pitch;
    state.scroll.y = std::max(0.0f, reveal_span(state.scroll.y, 0, view, top, entries.pitch));
    pending_focus_key_ = key;
    invalidate();
}

// Tab leaves a menu as Escape does, and goes on from where the focus was
// when it opened (its trigger).
void Window::leave_menu_by_tab(const Layer& menu, bool forward) {
    std::vector<Node*> trail;
    trail_to(menu.element(), focused_node(), trail);
    std::vector<std::shared_ptr<const KeyDownHandler>> handlers;
    for (auto it = trail.rbegin(); it != trail.rend(); ++it) {
        if ((*it)->listeners)
            handlers.insert(handlers.end(), (*it)->listeners->key_down.begin(), (*it)->listeners->key_down.end());
    }
    const std::string key = menu.element().layout.key;
    dispatch(handlers, KeyDownEvent{Key::Escape, {}, {}});
    auto entry = std::find_if(menus_.begin(), menus_.end(), [&](const DialogFocus& d) { return d.key == key; });
    if (entry != menus_.end()) {
        auto saved = entry->saved.lock();
        menus_.erase(entry);
        set_focus(saved);
    }
    pending_focus_key_.clear();
    focus_next(forward);
}

}  // namespace norvex::ui
