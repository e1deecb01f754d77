#pragma once
// What the parts of a window ask of the nodes of a frame's tree: where a
// key or a node stands in it, whether one holds another, and what kind of
// element a node is to the focus.

#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

#include "element.h"

namespace norvex::ui::window_nodes {

inline Node* node_keyed(Node& n, std::string_view key) {
    if (n.layout.keyed && n.layout.key == key) return &n;
    for (auto& child : n.children) {
        if (Node* found = node_keyed(*child, key)) return found;
    }
    return nullptr;
}

inline bool holds(const Node& root, const Node* target) {
    if (&root == target) return true;
    return std::any_of(root.children.begin(), root.children.end(),
                       [&](const std::unique_ptr<Node>& child) { return holds(*child, target); });
}

// The nodes from `root` down to `target` (none when it is not inside).
inline bool trail_to(Node& root, const Node* target, std::vector<Node*>& trail) {
    trail.push_back(&root);
    if (&root == target) return true;
    for (auto& child : root.children) {
        if (trail_to(*child, target, trail)) return true;
    }
    trail.pop_back();
    return false;
}

// A field or a control, as opposed to an element whose handle keeps the
// focus between controls (a dialog's card, the root).
inline bool is_control(const Node& n) { return n.tab_stop || n.role == Role::TextField; }

inline bool is_menu(const Node& element, OverlayLayer kind) {
    return kind == OverlayLayer::Popup && element.role == Role::Menu;
}

}  // namespace norvex::ui::window_nodes
