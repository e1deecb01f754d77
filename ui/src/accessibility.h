#pragma once
// How assistive technology (a screen reader, through the platform's
// accessibility bridge) sees a frame: elements as roles with names, values
// and states. Builders mark what they draw (`Div::role`, `accessible_label`,
// ...); the rest follows from the tree:
//
// - A text is static text; an element with a click listener and no role of
//   its own is a button, or a link when every text it shows is underlined
//   (as a link is drawn); any other container without a role is transparent
//   (its children belong to its nearest exposed ancestor).
// - A name defaults to what the element shows: the texts inside it (a
//   button's label, a link's text); `labelled` on a field gives it its label.
//   An explicit label wins. A tooltip describes its element.
// - Controls and texts are leaves: the texts inside them make their name and
//   are not exposed again; only further controls inside them are (a field's
//   reveal button). Groups, lists, menus and dialogs hold children.
//
// The tree is built only when asked (the Qt backend asks while a client is
// listening), from the last laid-out frame, into a snapshot that owns its
// texts: it outlives the frame it was built from.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "geometry.h"

namespace norvex::ui {

struct Node;

enum class Role : std::uint8_t {
    // Follows from the element (see above).
    Automatic,
    // Neither the element nor anything inside it is exposed (a backdrop, a
    // decorative glyph).
    Hidden,
    // Not exposed; its children are.
    Transparent,
    Window,
    Group,
    Dialog,
    Alert,
    Heading,
    StaticText,
    Image,
    Button,
    Link,
    CheckBox,
    // One of a group's choices, of which one is chosen: its checked state
    // tells which (the group is the element that holds them).
    RadioButton,
    ComboBox,
    TextField,
    List,
    ListItem,
    Menu,
    MenuItem,
    Tooltip,
};

// States beyond those the element shows by itself (focus, a text field's
// masking): unset ones do not apply to the element.
struct AccessibleStates {
    bool disabled = false;
    std::optional<bool> checked{};
    std::optional<bool> expanded{};
    std::optional<bool> selected{};
    // A secret's field: its characters are never told, only how many.
    bool masked = false;
    bool multi_line = false;
};

// The states packed into a node (the tree is rebuilt every frame).
using AccessBits = std::uint16_t;
namespace access_bits {
inline constexpr AccessBits disabled = 1 << 0;
inline constexpr AccessBits checkable = 1 << 1;
inline constexpr AccessBits checked = 1 << 2;
inline constexpr AccessBits expandable = 1 << 3;
inline constexpr AccessBits expanded = 1 << 4;
inline constexpr AccessBits selectable = 1 << 5;
inline constexpr AccessBits selected = 1 << 6;
inline constexpr AccessBits masked = 1 << 7;
inline constexpr AccessBits multi_line = 1 << 8;
// A dialog drawn in a dialog layer: nothing behind it is reachable while it
// is open (set by the tree, not by builders).
inline constexpr AccessBits modal = 1 << 9;
}  // namespace access_bits

AccessBits pack(const AccessibleStates& states);

// The texts an element carries for assistive technology, held by the node
// only when a builder set one.
struct AccessibleTexts {
    std::string label;
    std::string description;
    std::string value;
    std::string tooltip;
};

// One exposed element of a snapshot.
struct AccessibleNode {
    // The element's key in the window (its id, or its place under the
    // nearest id): the same element keeps it from frame to frame.
    std::string key;
    Role role = Role::Group;
    std::string name;
    std::string description;
    std::string value;
    Bounds bounds;
    AccessBits states = 0;
    bool focusable = false;
    bool focused = false;
    // Clicked or typed into by the user: it must have a name.
    bool interactive = false;
    // Clipped away or scrolled out of view.
    bool offscreen = false;
    int parent = -1;
    std::vector<int> children;

    bool has(AccessBits bit) const { return (states & bit) != 0; }
};

struct AccessibleTree {
    // [0] is the window; every other node's parent comes before it.
    std::vector<AccessibleNode> nodes;
    // The focused node, or -1.
    int focused = -1;

    // The node with this key, or -1.
    int index_of(std::string_view key) const;
    const AccessibleNode* find(std::string_view key) const;

    std::unordered_map<std::string, int> by_key;
};

// What an element is called: its accessible label, else the texts it shows
// (a menu entry's label, which typing jumps to).
std::string shown_name(const Node& node);

// Names the first control inside `subtree` that has no accessible label of
// its own with `label`: a form row's label names its field.
void label_first_control(Node& subtree, const std::string& label);

// The snapshot of a laid-out frame: `root`, then the overlay layers above it
// (dialogs, pop-ups) as further children of the window; `focused`, the node
// holding the keyboard focus (may be null). While a dialog layer is open, it
// is modal: the page and any dialog beneath the topmost are left out, as a
// pointer cannot reach them either, and its dialog is told as modal.
AccessibleTree build_accessible_tree(const Node& root, const std::vector<Node*>& layers, std::string window_name,
                                     const Node* focused);

}  // namespace norvex::ui
