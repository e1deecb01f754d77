#pragma once
// The nodes of an element tree as render functions leave them and layout
// fills them in: what each holds (its style, listeners, accessible texts
// and children), what the layout puts on it, and the handles to the state
// that outlives a frame (a scroll offset, the focus, a table's columns).

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "accessibility.h"
#include "events.h"
#include "style.h"
#include "text_layout.h"

namespace norvex::ui {

enum class NodeKind : std::uint8_t { Div, Text, Svg };

// The scroll position of one scroll area, held outside the element tree so
// that it survives as long as its owner keeps the handle (e.g. a view that
// returns to the same offset after showing another page).
class ScrollHandle {
public:
    ScrollHandle();
    Point offset() const;
    void set_offset(Point offset);
    void scroll_to_top();
    // The visible size and the content size at the last frame.
    Size viewport() const;
    Size content() const;

    struct State {
        Point offset;
        Size viewport;
        Size content;
    };
    const std::shared_ptr<State>& state() const { return state_; }

private:
    std::shared_ptr<State> state_;
};

// Keyboard focus: an element tracks a handle, the window focuses handles.
// Ids are never reused. `on_change` (set by the handle's owner, e.g. a text
// input) hears when the handle gains or loses the focus.
class FocusHandle {
public:
    FocusHandle();
    std::uint64_t id() const { return state_->id; }
    friend bool operator==(const FocusHandle& a, const FocusHandle& b) { return a.state_ == b.state_; }

    struct State {
        std::uint64_t id = 0;
        std::function<void(bool focused, Window&, App&)> on_change;
    };
    const std::shared_ptr<State>& state() const { return state_; }

private:
    std::shared_ptr<State> state_;
};

// Whether a blinking element (a text field's caret) is in its shown phase.
// Its owner flips it and asks the windows to repaint the elements that
// blink with it (App::repaint_blinking): no frame is built for a blink.
struct BlinkPhase {
    bool shown = true;
};

// Columns that several rows share, as a table's. A cell placed in them
// (Div::in_columns) is exactly as wide as the columns it covers, so the
// rows line up. Each column takes its share of the row's width (grow
// factors from a basis of 0) but never less than the widest of its cells
// in the frame needs (their min-content width), so a figure never runs into
// the next column. Rows too narrow for every column's need grow to the
// needs together: put the rows where they may scroll. The rows are flex
// rows whose gap is the columns' gap, every child of one a cell.
//
// A table that builds only the rows in view gives `needs`: what each column
// needs over all of its rows (ColumnNeeds), so that its widths never depend
// on which rows a frame happens to build.
class TableColumns {
public:
    // `fits`: for each column, its widest text that steps down, on one line
    // per pixel of its size (ColumnNeeds::fits): the cells of a column
    // then step down together, to one size (see Div::text_fit_together).
    // `preferred`: the width each column takes where the row has room for
    // all of them (its figures on one line), before its share.
    TableColumns(std::vector<float> shares, float gap, std::vector<float> needs = {}, std::vector<float> fits = {},
                 std::vector<float> preferred = {});

    struct State {
        std::vector<float> shares;
        float gap = 0;
        // The least each column takes, whatever its cells in the frame.
        std::vector<float> needs;
        std::vector<float> fits;
        std::vector<float> preferred;
        // Filled by each layout: the need of each column, and the widths
        // for the last row width solved.
        std::vector<float> least;
        float solved_for = -1;
        std::vector<float> widths;
    };
    const std::shared_ptr<State>& state() const { return state_; }

private:
    std::shared_ptr<State> state_;
};

// Elements drawn in a layer above the whole tree, free of their ancestors'
// clipping: dialogs (a full-window layer) and, above them, pop-ups anchored
// to their parent element.
enum class OverlayLayer : std::uint8_t { Dialog, Popup };
enum class Corner : std::uint8_t { TopLeft, TopRight, BottomLeft, BottomRight };

struct Overlay {
    OverlayLayer layer = OverlayLayer::Popup;
    // The corner of the parent the pop-up's matching opposite edge attaches
    // to: BottomLeft puts the pop-up below the parent, left edges aligned.
    Corner anchor = Corner::BottomLeft;
    Point offset;
};

// The entries of a menu whose rows are built only while in view: the row
// ids of all of them in order, their labels lower-cased (what typed letters
// are matched against), and where a row stands inside the menu's scrolled
// content (the first row's top, then one row every `pitch` pixels), so that
// the keys can reach an entry whose row is not built yet.
struct MenuEntries {
    std::vector<std::string> ids;
    std::vector<std::string> lowered_labels;
    float first_top = 0;
    float pitch = 0;
};

struct Listeners {
    std::vector<std::shared_ptr<const ClickHandler>> click;
    std::vector<std::pair<MouseButton, std::shared_ptr<const MouseDownHandler>>> mouse_down;
    std::vector<std::pair<MouseButton, std::shared_ptr<const MouseUpHandler>>> mouse_up;
    std::vector<std::shared_ptr<const MouseDownHandler>> mouse_down_out;
    std::vector<std::shared_ptr<const WheelHandler>> wheel;
    std::vector<std::shared_ptr<const HoverHandler>> hover;
    std::vector<std::shared_ptr<const KeyDownHandler>> key_down;
    std::vector<std::shared_ptr<const DragHandler>> drag;
    std::vector<std::shared_ptr<const DrawnHandler>> drawn;
};

// Sizes the layout already computed for a node during one pass, so that
// measuring a subtree several times stays linear.
struct LayoutMemo {
    struct Entry {
        std::optional<float> known_w, known_h;
        bool definite_h = true;
        std::uint8_t avail_w_kind = 0, avail_h_kind = 0;
        float avail_w = 0, avail_h = 0;
        std::optional<float> parent_w, parent_h;
        float fit_cap = 0;  // the size the texts inside stepped down from
        Size result;
    };
    std::array<Entry, 4> entries;
    std::uint8_t count = 0;
    std::uint8_t next = 0;
    float text_max_content = -1;
    float text_min_content = -1;
    float text_layout_width = -2;  // the width `NodeLayout::text` was broken for (-1: none)
    float text_layout_cap = 0;
    // A text that steps down in size: the style it inherited, and the one
    // it takes at `fitted_width` below the size `fitted_cap` of its set.
    std::shared_ptr<const TextStyle> declared_style;
    std::shared_ptr<const TextStyle> fitted_style;
    float fitted_width = -1;
    float fitted_cap = 0;
    // Its width on one line at the size of its set (`text_max_top`).
    float text_max_at_top = -1;
    float text_max_top = -1;
};

// Where layout and painting put a node; rebuilt every frame.
struct NodeLayout {
    Point local;  // border-box origin relative to the parent's border box
    Size size;  // border box
    Size content;  // extent of the children plus padding, for scrolling
    float baseline = 0;
    Bounds bounds;  // in the window, after scrolling
    Bounds clip;  // the part of `bounds` left visible by clipping ancestors
    Point scroll;  // offset applied to the children of a scroll area
    bool hovered = false;
    // It holds the keyboard focus and draws the theme's ring around itself.
    bool focus_ring = false;
    // The key of the element's cross-frame state: its id, or its place in
    // the tree when it has none but needs state (listeners, scrolling).
    bool keyed = false;
    std::string key;
    std::shared_ptr<const TextStyle> text_style;
    TextLayout text;  // text nodes only
    LayoutMemo memo;
};

struct Node {
    NodeKind kind = NodeKind::Div;
    std::optional<std::string> id;
    Style style;
    std::unique_ptr<HoverStyle> hover;
    std::unique_ptr<Listeners> listeners;
    std::shared_ptr<ScrollHandle::State> scroll_handle;
    // A scroll area scrolls, by as little as it must, to show the descendant
    // with this id (empty: none).
    std::string keep_in_view;
    // The scroll areas around it show it in the first frame that draws it,
    // and again in a frame whose reveal_key differs from the last frame's.
    bool reveal_when_shown = false;
    std::string reveal_key;
    // The element keeps the top edge it first took inside its parent.
    // A scroll area shows a bar while its content overflows.
    bool scroll_bars = true;
    bool occlude = false;
    // Filled with `blink_color` in the phase's shown half, else clear.
    std::shared_ptr<const BlinkPhase> blink;
    Hsla blink_color;
    std::shared_ptr<const FocusHandle::State> focus;
    bool tab_stop = false;
    // Takes the focus when no control that is drawn holds it.
    bool initial_focus = false;
    // A menu's full list of entries when it builds only the rows in view.
    std::shared_ptr<const MenuEntries> menu_entries;
    std::unique_ptr<Overlay> overlay;
    // A table cell: the columns it covers.
    std::shared_ptr<TableColumns::State> columns;
    std::uint16_t column_first = 0;
    std::uint16_t column_span = 1;
    std::string text;  // a text node's content, an SVG node's asset path
    // The text is a secret (a shown key, a revealed password): its buffer
    // is sized once and wiped when the node goes.
    bool secret = false;
    // How assistive technology sees it (accessibility.h).
    Role role = Role::Automatic;
    AccessBits access_states = 0;
    std::unique_ptr<AccessibleTexts> access;
    std::vector<std::unique_ptr<Node>> children;
    NodeLayout layout;

    explicit Node(NodeKind k) : kind(k) {}
    ~Node();
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    Listeners& ensure_listeners() {
        if (!listeners) listeners = std::make_unique<Listeners>();
        return *listeners;
    }
    AccessibleTexts& ensure_access() {
        if (!access) access = std::make_unique<AccessibleTexts>();
        return *access;
    }
    // The explicit accessible label ("" when none).
    std::string_view accessible_label() const { return access ? std::string_view(access->label) : std::string_view(); }
    bool scrolls_x() const { return style.overflow_x == Overflow::Scroll; }
    bool scrolls_y() const { return style.overflow_y == Overflow::Scroll; }
    bool clips() const { return style.overflow_x != Overflow::Visible || style.overflow_y != Overflow::Visible; }
    bool disabled() const { return (access_states & access_bits::disabled) != 0; }
};

}  // namespace norvex::ui
