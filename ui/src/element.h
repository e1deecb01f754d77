#pragma once
// The element tree that render functions build anew every frame:
// containers (`ui::div()` with chainable style setters), text runs and SVG
// icons. Setters return the element itself, so trees read as one expression:
//
//   ui::div().id("save").flex().items_center().px(22).py(10).rounded(8)
//       .bg(ink).text_color(paper).cursor_pointer()
//       .hover(ui::HoverStyle().bg(charcoal))
//       .on_click([](const ui::ClickEvent&, ui::Window&, ui::App&) { ... })
//       .child("Save")

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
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

class Div;
class Text;
class Svg;

// Any element, ready to be placed as a child.
class Element {
public:
    Element(Div&& div);
    Element(Text&& text);
    Element(Svg&& svg);
    Element(std::string text);
    Element(std::string_view text);
    Element(const char* text);
    explicit Element(std::unique_ptr<Node> node) : node_(std::move(node)) {}

    Element(Element&&) noexcept = default;
    Element& operator=(Element&&) noexcept = default;

    Node& node() { return *node_; }
    const Node& node() const { return *node_; }
    std::unique_ptr<Node> release() && { return std::move(node_); }

private:
    std::unique_ptr<Node> node_;
};

// The style setters shared by containers and SVG icons.
template <class D>
class Styled {
public:
    // Layout mode
    D&& block() {
        return set([](Style& s) { s.display = Display::Block; });
    }
    D&& flex() {
        return set([](Style& s) { s.display = Display::Flex; });
    }
    D&& flex_row() {
        return set([](Style& s) {
            s.display = Display::Flex;
            s.direction = FlexDirection::Row;
        });
    }
    D&& flex_col() {
        return set([](Style& s) {
            s.display = Display::Flex;
            s.direction = FlexDirection::Column;
        });
    }
    D&& flex_wrap() {
        return set([](Style& s) { s.wrap = true; });
    }
    D&& flex_nowrap() {
        return set([](Style& s) { s.wrap = false; });
    }
    D&& gap(float v) {
        return set([v](Style& s) {
            s.column_gap = v;
            s.row_gap = v;
        });
    }
    // Horizontal gap (between columns) and vertical gap (between rows).
    D&& gap_x(float v) {
        return set([v](Style& s) { s.column_gap = v; });
    }
    D&& gap_y(float v) {
        return set([v](Style& s) { s.row_gap = v; });
    }
    D&& flex_grow(float v = 1) {
        return set([v](Style& s) { s.grow = v; });
    }
    D&& flex_shrink(float v = 1) {
        return set([v](Style& s) { s.shrink = v; });
    }
    D&& flex_shrink_0() { return flex_shrink(0); }
    D&& flex_basis(Length v) {
        return set([v](Style& s) { s.basis = v; });
    }
    D&& flex_basis(float v) { return flex_basis(Length::px(v)); }
    // Grow 1, shrink 1 from a basis of 0: shares the free space evenly.
    D&& flex_1() {
        return set([](Style& s) {
            s.grow = 1;
            s.shrink = 1;
            s.basis = Length::percent(0);
        });
    }
    D&& flex_none() {
        return set([](Style& s) {
            s.grow = 0;
            s.shrink = 0;
        });
    }

    // Alignment
    D&& items_start() { return align_items(Align::Start); }
    D&& items_center() { return align_items(Align::Center); }
    D&& items_end() { return align_items(Align::End); }
    D&& items_stretch() { return align_items(Align::Stretch); }
    D&& items_baseline() { return align_items(Align::Baseline); }
    D&& align_items(Align a) {
        return set([a](Style& s) { s.align_items = a; });
    }
    D&& self_start() { return align_self(Align::Start); }
    D&& self_center() { return align_self(Align::Center); }
    D&& self_end() { return align_self(Align::End); }
    D&& self_stretch() { return align_self(Align::Stretch); }
    D&& self_baseline() { return align_self(Align::Baseline); }
    D&& align_self(Align a) {
        return set([a](Style& s) { s.align_self = a; });
    }
    D&& justify_start() { return justify(Justify::Start); }
    D&& justify_center() { return justify(Justify::Center); }
    D&& justify_end() { return justify(Justify::End); }
    D&& justify_between() { return justify(Justify::SpaceBetween); }
    D&& justify(Justify j) {
        return set([j](Style& s) { s.justify = j; });
    }
    D&& content_start() { return align_content(AlignContent::Start); }
    D&& content_center() { return align_content(AlignContent::Center); }
    D&& content_end() { return align_content(AlignContent::End); }
    D&& content_between() { return align_content(AlignContent::SpaceBetween); }
    D&& content_stretch() { return align_content(AlignContent::Stretch); }
    D&& align_content(AlignContent a) {
        return set([a](Style& s) { s.align_content = a; });
    }

    // Size (border box)
    D&& w(Length v) {
        return set([v](Style& s) { s.width = v; });
    }
    D&& w(float v) { return w(Length::px(v)); }
    D&& h(Length v) {
        return set([v](Style& s) { s.height = v; });
    }
    D&& h(float v) { return h(Length::px(v)); }
    D&& size(Length v) {
        return set([v](Style& s) {
            s.width = v;
            s.height = v;
        });
    }
    D&& size(float v) { return size(Length::px(v)); }
    D&& w_full() { return w(Length::percent(100)); }
    D&& h_full() { return h(Length::percent(100)); }
    D&& size_full() { return size(Length::percent(100)); }
    D&& min_w(Length v) {
        return set([v](Style& s) { s.min_width = v; });
    }
    D&& min_w(float v) { return min_w(Length::px(v)); }
    D&& min_h(Length v) {
        return set([v](Style& s) { s.min_height = v; });
    }
    D&& min_h(float v) { return min_h(Length::px(v)); }
    D&& max_w(Length v) {
        return set([v](Style& s) { s.max_width = v; });
    }
    D&& max_w(float v) { return max_w(Length::px(v)); }
    D&& max_h(Length v) {
        return set([v](Style& s) { s.max_height = v; });
    }
    D&& max_h(float v) { return max_h(Length::px(v)); }

    // Padding
    D&& p(Length v) {
        return set([v](Style& s) { s.padding = Edges<Length>::all(v); });
    }
    D&& p(float v) { return p(Length::px(v)); }
    D&& px(Length v) {
        return set([v](Style& s) {
            s.padding.left = v;
            s.padding.right = v;
        });
    }
    D&& px(float v) { return px(Length::px(v)); }
    D&& py(Length v) {
        return set([v](Style& s) {
            s.padding.top = v;
            s.padding.bottom = v;
        });
    }
    D&& py(float v) { return py(Length::px(v)); }
    D&& pt(Length v) {
        return set([v](Style& s) { s.padding.top = v; });
    }
    D&& pt(float v) { return pt(Length::px(v)); }
    D&& pr(Length v) {
        return set([v](Style& s) { s.padding.right = v; });
    }
    D&& pr(float v) { return pr(Length::px(v)); }
    D&& pb(Length v) {
        return set([v](Style& s) { s.padding.bottom = v; });
    }
    D&& pb(float v) { return pb(Length::px(v)); }
    D&& pl(Length v) {
        return set([v](Style& s) { s.padding.left = v; });
    }
    D&& pl(float v) { return pl(Length::px(v)); }

    // Margin (negative and automatic allowed)
    D&& m(Length v) {
        return set([v](Style& s) { s.margin = Edges<Length>::all(v); });
    }
    D&& m(float v) { return m(Length::px(v)); }
    D&& mx(Length v) {
        return set([v](Style& s) {
            s.margin.left = v;
            s.margin.right = v;
        });
    }
    D&& mx(float v) { return mx(Length::px(v)); }
    D&& my(Length v) {
        return set([v](Style& s) {
            s.margin.top = v;
            s.margin.bottom = v;
        });
    }
    D&& my(float v) { return my(Length::px(v)); }
    D&& mt(Length v) {
        return set([v](Style& s) { s.margin.top = v; });
    }
    D&& mt(float v) { return mt(Length::px(v)); }
    D&& mr(Length v) {
        return set([v](Style& s) { s.margin.right = v; });
    }
    D&& mr(float v) { return mr(Length::px(v)); }
    D&& mb(Length v) {
        return set([v](Style& s) { s.margin.bottom = v; });
    }
    D&& mb(float v) { return mb(Length::px(v)); }
    D&& ml(Length v) {
        return set([v](Style& s) { s.margin.left = v; });
    }
    D&& ml(float v) { return ml(Length::px(v)); }
    D&& mx_auto() { return mx(Length::automatic()); }
    D&& my_auto() { return my(Length::automatic()); }
    D&& ml_auto() { return ml(Length::automatic()); }
    D&& mr_auto() { return mr(Length::automatic()); }
    D&& mt_auto() { return mt(Length::automatic()); }
    D&& mb_auto() { return mb(Length::automatic()); }

    // Position
    D&& relative() {
        return set([](Style& s) { s.position = Position::Relative; });
    }
    D&& absolute() {
        return set([](Style& s) { s.position = Position::Absolute; });
    }
    D&& inset(Length v) {
        return set([v](Style& s) { s.inset = Edges<Length>::all(v); });
    }
    D&& inset(float v) { return inset(Length::px(v)); }
    D&& inset_0() { return inset(0.0f); }
    D&& top(Length v) {
        return set([v](Style& s) { s.inset.top = v; });
    }
    D&& top(float v) { return top(Length::px(v)); }
    D&& right(Length v) {
        return set([v](Style& s) { s.inset.right = v; });
    }
    D&& right(float v) { return right(Length::px(v)); }
    D&& bottom(Length v) {
        return set([v](Style& s) { s.inset.bottom = v; });
    }
    D&& bottom(float v) { return bottom(Length::px(v)); }
    D&& left(Length v) {
        return set([v](Style& s) { s.inset.left = v; });
    }
    D&& left(float v) { return left(Length::px(v)); }

    // Border and corners
    D&& border(float v) {
        return set([v](Style& s) { s.border = Edges<float>::all(v); });
    }
    D&& border_t(float v) {
        return set([v](Style& s) { s.border.top = v; });
    }
    D&& border_r(float v) {
        return set([v](Style& s) { s.border.right = v; });
    }
    D&& border_b(float v) {
        return set([v](Style& s) { s.border.bottom = v; });
    }
    D&& border_l(float v) {
        return set([v](Style& s) { s.border.left = v; });
    }
    D&& border_x(float v) {
        return set([v](Style& s) {
            s.border.left = v;
            s.border.right = v;
        });
    }
    D&& border_y(float v) {
        return set([v](Style& s) {
            s.border.top = v;
            s.border.bottom = v;
        });
    }
    D&& border_color(Hsla c) {
        return set([c](Style& s) { s.border_color = c; });
    }
    D&& rounded(float v) {
        return set([v](Style& s) { s.radius = Corners<float>::all(v); });
    }
    D&& rounded_tl(float v) {
        return set([v](Style& s) { s.radius.top_left = v; });
    }
    D&& rounded_tr(float v) {
        return set([v](Style& s) { s.radius.top_right = v; });
    }
    D&& rounded_br(float v) {
        return set([v](Style& s) { s.radius.bottom_right = v; });
    }
    D&& rounded_bl(float v) {
        return set([v](Style& s) { s.radius.bottom_left = v; });
    }
    D&& rounded_t(float v) {
        return set([v](Style& s) {
            s.radius.top_left = v;
            s.radius.top_right = v;
        });
    }
    D&& rounded_b(float v) {
        return set([v](Style& s) {
            s.radius.bottom_left = v;
            s.radius.bottom_right = v;
        });
    }
    D&& rounded_l(float v) {
        return set([v](Style& s) {
            s.radius.top_left = v;
            s.radius.bottom_left = v;
        });
    }
    D&& rounded_r(float v) {
        return set([v](Style& s) {
            s.radius.top_right = v;
            s.radius.bottom_right = v;
        });
    }

    // Decoration
    D&& bg(Hsla c) {
        return set([c](Style& s) { s.background = c; });
    }
    D&& shadow(BoxShadow v) {
        return set([v](Style& s) { s.shadows.push_back(v); });
    }
    D&& shadows(std::vector<BoxShadow> v) {
        return set([&v](Style& s) { s.shadows = std::move(v); });
    }
    // Applies to the element and everything drawn inside it.
    D&& opacity(float v) {
        return set([v](Style& s) { s.opacity = v; });
    }

    // Text, inherited by the element's children
    D&& text_color(Hsla c) {
        return set([c](Style& s) { s.text.color = c; });
    }
    D&& text_size(float v) {
        return set([v](Style& s) { s.text.size = v; });
    }
    D&& line_height(float v) {
        return set([v](Style& s) { s.text.line_height = v; });
    }
    D&& font_weight(int v) {
        return set([v](Style& s) { s.text.weight = v; });
    }
    D&& font_family(std::string v) {
        return set([&v](Style& s) { s.text.family = std::move(v); });
    }
    D&& whitespace_nowrap() {
        return set([](Style& s) { s.text.white_space = WhiteSpace::NoWrap; });
    }
    D&& whitespace_normal() {
        return set([](Style& s) { s.text.white_space = WhiteSpace::Normal; });
    }
    // A text too wide for its box steps down in size, as far as `least`,
    // before it wraps (a figure that must never run into its neighbour).
    D&& text_fit(float least) {
        return set([least](Style& s) { s.text.least_size = least; });
    }
    // The texts inside that step down take one size: the largest at which
    // the widest of the set, `width_per_px` wide on one line per pixel of
    // its size, fits this element's inner width (as far as their least
    // size). Set on each member of a set whose boxes are equally wide, a
    // row of tiles: none steps down further than another.
    D&& text_fit_together(float width_per_px) {
        return set([width_per_px](Style& s) { s.fit_width_per_px = width_per_px; });
    }
    // A word too wide for the line breaks, at a "/" where it can (a path).
    D&& break_long_words() {
        return set([](Style& s) { s.text.break_long_words = true; });
    }
    D&& text_ellipsis() {
        return set([](Style& s) { s.text.overflow = TextOverflow::Ellipsis; });
    }
    // One line, cut with "…" where it does not fit.
    D&& truncate() {
        return set([](Style& s) {
            s.overflow_x = Overflow::Hidden;
            s.overflow_y = Overflow::Hidden;
            s.text.white_space = WhiteSpace::NoWrap;
            s.text.overflow = TextOverflow::Ellipsis;
        });
    }
    D&& text_left() {
        return set([](Style& s) { s.text.align = TextAlign::Left; });
    }
    D&& text_center() {
        return set([](Style& s) { s.text.align = TextAlign::Center; });
    }
    D&& text_right() {
        return set([](Style& s) { s.text.align = TextAlign::Right; });
    }
    // Underlines every line of the texts inside, each as wide as its line.
    D&& underline() {
        return set([](Style& s) { s.text.underline = true; });
    }

    // Overflow
    D&& overflow_hidden() {
        return set([](Style& s) { s.overflow_x = s.overflow_y = Overflow::Hidden; });
    }
    D&& overflow_x_hidden() {
        return set([](Style& s) { s.overflow_x = Overflow::Hidden; });
    }
    D&& overflow_y_hidden() {
        return set([](Style& s) { s.overflow_y = Overflow::Hidden; });
    }
    D&& overflow_scroll() {
        return set([](Style& s) { s.overflow_x = s.overflow_y = Overflow::Scroll; });
    }
    D&& overflow_x_scroll() {
        return set([](Style& s) { s.overflow_x = Overflow::Scroll; });
    }
    D&& overflow_y_scroll() {
        return set([](Style& s) { s.overflow_y = Overflow::Scroll; });
    }

    // Cursor shown while the pointer is over the element
    D&& cursor(Cursor c) {
        return set([c](Style& s) { s.cursor = c; });
    }
    D&& cursor_pointer() { return cursor(Cursor::Pointer); }
    D&& cursor_default() { return cursor(Cursor::Default); }
    D&& cursor_text() { return cursor(Cursor::Text); }

    // Runs `f` on the element when `condition` holds: `.when(busy, [](ui::Div& d) { d.opacity(0.5); })`.
    template <class F>
    D&& when(bool condition, F&& f) {
        if (condition) f(self());
        return std::move(self());
    }

    Style& style() { return self().node_ref().style; }

private:
    D& self() { return static_cast<D&>(*this); }
    template <class F>
    D&& set(F&& f) {
        f(self().node_ref().style);
        return std::move(self());
    }
};

// A container.
class Div : public Styled<Div> {
public:
    Div();

    // Any text, spaces and "/" included; state that outlives a frame (hover,
    // pressed, scroll offset) is keyed by it.
    Div&& id(std::string id);
    Div&& hover(HoverStyle style);
    // Keeps pointer events from reaching elements drawn beneath this one.
    Div&& occlude();
    Div&& track_scroll(const ScrollHandle& handle);
    // A scroll area that shows no bar however far it scrolls (a text
    // field's line, which follows its caret).
    Div&& hide_scroll_bars();
    // A scroll area that shows its descendant with `id` whenever a frame
    // draws it, scrolling no further than needed (e.g. a text field's caret).
    Div&& keep_in_view(std::string id);
    // In the first frame that draws this element (which needs an id), the
    // scroll areas around it scroll, by as little as they must, to show it:
    // an error line that appears below the fold. After that frame the
    // scrolling is the user's again, until a frame draws it with another
    // `key` (its text: a new message, or the same in another language,
    // which may stand elsewhere).
    Div&& reveal_when_shown(std::string key = {});
    // Filled with `color` while `phase` is shown, clear while hidden; a new
    // phase repaints the element alone, without a frame.
    Div&& blink(std::shared_ptr<const BlinkPhase> phase, Hsla color);

    Div&& on_click(ClickHandler handler);
    Div&& on_mouse_down(MouseButton button, MouseDownHandler handler);
    Div&& on_mouse_up(MouseButton button, MouseUpHandler handler);
    // A press of any button anywhere outside this element.
    Div&& on_mouse_down_out(MouseDownHandler handler);
    Div&& on_scroll_wheel(WheelHandler handler);
    Div&& on_hover(HoverHandler handler);
    // After every frame that draws this element (in the window or one of
    // its layers): what must wait until the user can see it (a notice's
    // time to be read).
    Div&& on_drawn(DrawnHandler handler);
    // Keys reach the focused element and its ancestors, innermost first,
    // after the open pop-ups.
    Div&& on_key_down(KeyDownHandler handler);
    Div&& track_focus(const FocusHandle& handle);
    // Makes a control a tab stop of its own: Tab reaches it in reading
    // order, Enter or Space clicks it while it has the focus, and the theme's
    // ring is drawn around it meanwhile. The window keeps its focus handle
    // under its key from frame to frame. Every enabled element with a click
    // listener that assistive technology sees is one already (a button, a
    // link, a chip, a menu entry); this is for the others.
    Div&& tab_stop();
    // Takes the keyboard focus in a frame in which no drawn control holds
    // it (a screen's first field): in the topmost dialog, else the page.
    Div&& initial_focus();
    // The whole list of a menu that builds only the rows in view.
    Div&& menu_entries(std::shared_ptr<const MenuEntries> entries);
    Div&& on_drag(DragHandler handler);

    // What assistive technology is told of the element (accessibility.h).
    Div&& role(Role role);
    // Its name, in place of what it shows (an icon button's purpose).
    Div&& accessible_label(std::string label);
    Div&& accessible_description(std::string description);
    // The current value of a control (a field's text, a select's choice).
    Div&& accessible_value(std::string value);
    Div&& accessible_states(AccessibleStates states);
    // Shows `text` in a small pop-up under the element (which needs an id)
    // once the pointer has rested on it for kTooltipDelay, and describes the
    // element with it to assistive technology.
    Div&& tooltip(std::string text);

    // Draws this element as a pop-up above everything, at `anchor` of its
    // parent moved by `offset`; flipped to the other side of the parent, then
    // clamped, where it would leave the window.
    Div&& anchored(Corner anchor = Corner::BottomLeft, Point offset = {});
    // Draws this element as a full-window layer above the page (dialogs).
    Div&& dialog_layer();
    // Makes this element a cell of a table row, `span` columns wide from
    // column `first` (see TableColumns).
    Div&& in_columns(const TableColumns& columns, std::size_t first, std::size_t span = 1);

    template <class T>
    Div&& child(T&& element) {
        node_->children.push_back(Element(std::forward<T>(element)).release());
        return std::move(*this);
    }
    Div&& children(std::vector<Element> elements);

    Node& node_ref() { return *node_; }
    std::unique_ptr<Node> release() && { return std::move(node_); }

private:
    std::unique_ptr<Node> node_;
};

// A run of text, drawn in the text style it inherits.
class Text {
public:
    explicit Text(std::string text);
    std::unique_ptr<Node> release() && { return std::move(node_); }

private:
    friend Text secret_text(std::string_view text);
    Text() = default;
    std::unique_ptr<Node> node_;
};

// An SVG asset drawn as one shape filled with the element's text colour.
class Svg : public Styled<Svg> {
public:
    Svg();
    Svg&& path(std::string asset_path);
    Node& node_ref() { return *node_; }
    std::unique_ptr<Node> release() && { return std::move(node_); }

private:
    std::unique_ptr<Node> node_;
};

Div div();
Text text(std::string text);
// A text drawn like any other whose copy in the tree is wiped when the frame
// is dropped: for secrets the user asked to see. Only views of it are handed
// on, so no unwiped copy is left behind frame after frame.
Text secret_text(std::string_view text);
Svg svg();

}  // namespace norvex::ui
