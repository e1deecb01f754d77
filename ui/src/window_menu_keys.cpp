// The keys inside an open menu: the arrows, Home and End move between its
// entries, typed letters jump to the entry they start, Tab leaves it.

#include <algorithm>
#include <chrono>
#include <utility>

#include "base/text.h"
#include "scroll_reveal.h"
#include "window.h"
#include "window_nodes.h"

namespace norvex::ui {
namespace {

using window_nodes::holds;
using window_nodes::is_menu;
using window_nodes::node_keyed;
using window_nodes::trail_to;

// Typed letters within this time of each other jump together ("vw").
constexpr Duration kTypeAheadPause = std::chrono::seconds(1);

Node* first_declared_entries(Node& n) {
    if (n.menu_entries) return &n;
    for (auto& child : n.children) {
        if (Node* found = first_declared_entries(*child)) return found;
    }
    return nullptr;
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
