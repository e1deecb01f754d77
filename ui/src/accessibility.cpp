#include "accessibility.h"

#include <utility>

#include "element.h"

namespace norvex::ui {

AccessBits pack(const AccessibleStates& s) {
    using namespace access_bits;
    AccessBits bits = 0;
    if (s.disabled) bits |= disabled;
    if (s.checked) bits |= static_cast<AccessBits>(checkable | (*s.checked ? checked : 0));
    if (s.expanded) bits |= static_cast<AccessBits>(expandable | (*s.expanded ? expanded : 0));
    if (s.selected) bits |= static_cast<AccessBits>(selectable | (*s.selected ? selected : 0));
    if (s.masked) bits |= masked;
    if (s.multi_line) bits |= multi_line;
    return bits;
}

int AccessibleTree::index_of(std::string_view key) const {
    auto it = by_key.find(std::string(key));
    return it == by_key.end() ? -1 : it->second;
}

const AccessibleNode* AccessibleTree::find(std::string_view key) const {
    const int i = index_of(key);
    return i < 0 ? nullptr : &nodes[static_cast<std::size_t>(i)];
}

namespace {

bool is_control(Role r) {
    switch (r) {
    case Role::Button:
    case Role::Link:
    case Role::CheckBox:
    case Role::RadioButton:
    case Role::ComboBox:
    case Role::TextField:
    case Role::MenuItem: return true;
    default: return false;
    }
}

// Roles whose texts inside make their name and are not exposed again.
bool takes_name_from_content(Role r) {
    return is_control(r) || r == Role::StaticText || r == Role::Heading || r == Role::Tooltip || r == Role::Image;
}

bool has_clicks(const Node& n) { return n.listeners && !n.listeners->click.empty(); }

bool blank(std::string_view text) { return text.find_first_not_of(" \t\n\r") == std::string_view::npos; }

bool is_hidden(const Node& n) { return n.role == Role::Hidden || n.style.opacity <= 0; }

// Counts the texts `n` shows of its own, underlined or plain; the texts of a
// control inside it belong to that control.
void count_own_texts(const Node& n, int& underlined, int& plain) {
    for (const auto& child : n.children) {
        if (is_hidden(*child)) continue;
        if (child->kind == NodeKind::Text) {
            if (child->secret || blank(child->text)) continue;
            const bool drawn_underlined = child->layout.text_style && child->layout.text_style->underline;
            ++(drawn_underlined ? underlined : plain);
            continue;
        }
        if (has_clicks(*child) || child->focus != nullptr || is_control(child->role)) continue;
        count_own_texts(*child, underlined, plain);
    }
}

// A clickable whose every text is underlined (an arrow or an icon beside it
// perhaps) is drawn as a link, so a reader is told it is one.
bool drawn_as_link(const Node& n) {
    int underlined = 0;
    int plain = 0;
    count_own_texts(n, underlined, plain);
    return underlined > 0 && plain == 0;
}

Role role_of(const Node& n) {
    if (n.role != Role::Automatic) return n.role;
    if (n.style.opacity <= 0) return Role::Hidden;
    switch (n.kind) {
    case NodeKind::Text: return n.secret || blank(n.text) ? Role::Hidden : Role::StaticText;
    case NodeKind::Svg: return Role::Hidden;
    case NodeKind::Div: break;
    }
    // A clickable row that holds further controls stays one button (or
    // link): the controls inside are exposed as its children.
    if (has_clicks(n)) return drawn_as_link(n) ? Role::Link : Role::Button;
    if (n.focus || !n.accessible_label().empty()) return Role::Group;
    return Role::Transparent;
}

// Appends the texts shown inside `n`, one space between separate texts.
void append_shown_text(const Node& n, std::string& out) {
    if (is_hidden(n)) return;
    if (n.kind == NodeKind::Text) {
        // A secret shown on screen is not told: the bridge would hand it to
        // every client of the session bus.
        if (n.secret || blank(n.text)) return;
        if (!out.empty() && out.back() != ' ') out.push_back(' ');
        for (char c : n.text) {
            const bool space = c == ' ' || c == '\n' || c == '\t' || c == '\r';
            if (space && (out.empty() || out.back() == ' ')) continue;
            out.push_back(space ? ' ' : c);
        }
        while (!out.empty() && out.back() == ' ') out.pop_back();
        return;
    }
    if (!n.accessible_label().empty()) {
        if (!out.empty()) out.push_back(' ');
        out.append(n.accessible_label());
        return;
    }
    for (const auto& child : n.children) append_shown_text(*child, out);
}

class Builder {
public:
    Builder(AccessibleTree& tree, const Node* focused) : tree_(tree), focused_(focused) {}

    // Inside a dialog layer: its dialog is modal.
    void set_in_dialog_layer(bool in) { in_dialog_layer_ = in; }

    // `anchor`: the key of the nearest keyed ancestor; `path`: the place
    // below it, as the window's own keys write it. Inside a control only
    // further controls are exposed (a field's reveal button); its texts
    // made its name.
    void visit(const Node& n, int parent, const std::string& anchor, const std::string& path, bool controls_only) {
        const Role role = role_of(n);
        if (role == Role::Hidden) return;
        int holder = parent;
        const bool exposed = role != Role::Transparent && (!controls_only || is_control(role));
        if (exposed) {
            holder = add(n, role, parent, n.layout.keyed ? n.layout.key : own_key(anchor, path));
        } else if (&n == focused_) {
            tree_.focused = parent;
        }
        const bool inner_controls_only = controls_only || (exposed && takes_name_from_content(role));
        const std::string& child_anchor = n.layout.keyed ? n.layout.key : anchor;
        const std::string base = n.layout.keyed ? std::string() : path;
        for (std::size_t i = 0; i < n.children.size(); ++i) {
            visit(*n.children[i], holder, child_anchor, base + "/" + std::to_string(i), inner_controls_only);
        }
    }

private:
    static std::string own_key(const std::string& anchor, const std::string& path) {
        std::string key = "\x1f";
        key += anchor;
        key += path;
        return key;
    }

    int add(const Node& n, Role role, int parent, const std::string& key) {
        AccessibleNode a;
        a.key = key;
        a.role = role;
        a.bounds = n.layout.bounds;
        a.offscreen = n.layout.clip.empty();
        a.states = n.access_states;
        if (role == Role::Dialog && in_dialog_layer_) a.states |= access_bits::modal;
        a.focusable = n.focus != nullptr;
        a.focused = &n == focused_;
        a.interactive = has_clicks(n) || n.focus != nullptr || is_control(role);
        if (n.access) {
            a.name = n.access->label;
            a.description = n.access->description;
            a.value = n.access->value;
        }
        // A drop-down's value is the choice it shows; its label is its name.
        if (role == Role::ComboBox && a.value.empty()) {
            for (const auto& child : n.children) append_shown_text(*child, a.value);
        }
        if (a.name.empty() && takes_name_from_content(role) && role != Role::TextField) {
            if (n.kind == NodeKind::Text) {
                append_shown_text(n, a.name);
            } else {
                for (const auto& child : n.children) append_shown_text(*child, a.name);
            }
        }
        if (a.description.empty() && n.access && n.access->tooltip != a.name) a.description = n.access->tooltip;
        // A control that shows no text is named by its tooltip or
        // placeholder, as a pointer user learns its purpose from them.
        if (a.name.empty() && a.interactive) a.name = a.description;
        a.parent = parent;
        const int index = static_cast<int>(tree_.nodes.size());
        tree_.nodes[static_cast<std::size_t>(parent)].children.push_back(index);
        if (a.focused) tree_.focused = index;
        tree_.nodes.push_back(std::move(a));
        return index;
    }

    AccessibleTree& tree_;
    const Node* focused_;
    bool in_dialog_layer_ = false;
};

bool is_dialog_layer(const Node& layer) {
    return !layer.children.empty() && layer.children.front()->overlay &&
           layer.children.front()->overlay->layer == OverlayLayer::Dialog;
}

}  // namespace

namespace {

Node* first_control(Node& n) {
    if (is_control(n.role) || n.focus != nullptr) return &n;
    for (auto& child : n.children) {
        if (Node* found = first_control(*child)) return found;
    }
    return nullptr;
}

}  // namespace

std::string shown_name(const Node& n) {
    if (!n.accessible_label().empty()) return std::string(n.accessible_label());
    std::string out;
    for (const auto& child : n.children) append_shown_text(*child, out);
    return out;
}

void label_first_control(Node& subtree, const std::string& label) {
    if (Node* control = first_control(subtree); control && control->accessible_label().empty()) {
        control->ensure_access().label = label;
    }
}

AccessibleTree build_accessible_tree(const Node& root, const std::vector<Node*>& layers, std::string window_name,
                                     const Node* focused) {
    AccessibleTree tree;
    AccessibleNode window;
    window.role = Role::Window;
    window.name = std::move(window_name);
    window.bounds = root.layout.bounds;
    tree.nodes.push_back(std::move(window));
    Builder builder(tree, focused);
    // The topmost dialog layer hides the page and the dialogs beneath it;
    // the pop-ups above it (its drop-downs, tooltips) stay.
    std::size_t first_shown = 0;
    for (std::size_t i = 0; i < layers.size(); ++i) {
        if (is_dialog_layer(*layers[i])) first_shown = i + 1;
    }
    if (first_shown == 0) builder.visit(root, 0, std::string(), std::string(), false);
    // Layers are keyed apart from the page, as the window keys them.
    for (std::size_t i = first_shown == 0 ? 0 : first_shown - 1; i < layers.size(); ++i) {
        builder.set_in_dialog_layer(is_dialog_layer(*layers[i]));
        builder.visit(*layers[i], 0, std::string(), "#" + std::to_string(i), false);
    }
    for (std::size_t i = 0; i < tree.nodes.size(); ++i) tree.by_key.emplace(tree.nodes[i].key, static_cast<int>(i));
    return tree;
}

}  // namespace norvex::ui
