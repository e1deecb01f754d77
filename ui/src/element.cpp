/*
 * Fills in the nodes of the element tree. Each builder owns one heap node through a unique
 * pointer; its setters write into that node and return the builder as an rvalue, so calls chain.
 * Placing a builder in a parent releases the node and leaves the builder empty, after which no
 * setter may be called on it. Event setters add to lists, while the others overwrite what an
 * earlier call stored. Scroll, focus and column handles keep their state outside the node, which
 * is only given access to it.
 */
#include "element.h"

#include "base/secret.h"

#include <atomic>

namespace norvex::ui {

ScrollHandle::ScrollHandle() : state_(std::make_shared<State>()) {}
Point ScrollHandle::offset() const { return state_->offset; }
// The offset is stored as given; no limit is applied here.
void ScrollHandle::set_offset(Point offset) { state_->offset = offset; }
// Only the vertical offset changes; a sideways scroll stays.
void ScrollHandle::scroll_to_top() { state_->offset.y = 0; }
Size ScrollHandle::viewport() const { return state_->viewport; }
Size ScrollHandle::content() const { return state_->content; }

Element::Element(Div&& div) : node_(std::move(div).release()) {}
Element::Element(Text&& text) : node_(std::move(text).release()) {}
Element::Element(Svg&& svg) : node_(std::move(svg).release()) {}
Element::Element(std::string text) : node_(Text(std::move(text)).release()) {}
Element::Element(std::string_view text) : node_(Text(std::string(text)).release()) {}
// The pointer must not be null, as a std::string is built from it.
Element::Element(const char* text) : node_(Text(std::string(text)).release()) {}

namespace {
std::uint64_t next_focus_id() {
    // Ids start at 1, and the atomic increment keeps handles made on different threads from
    // getting the same one.
    static std::atomic<std::uint64_t> next{1};
    return next++;
}
}  // namespace

FocusHandle::FocusHandle() : state_(std::make_shared<State>()) { state_->id = next_focus_id(); }

Div&& Div::on_key_down(KeyDownHandler handler) {
    // A further call adds another handler. Being held by a shared pointer, a handler can outlive
    // its node for whoever copies that pointer.
    node_->ensure_listeners().key_down.push_back(std::make_shared<const KeyDownHandler>(std::move(handler)));
    return std::move(*this);
}

Div&& Div::on_drag(DragHandler handler) {
    node_->ensure_listeners().drag.push_back(std::make_shared<const DragHandler>(std::move(handler)));
    return std::move(*this);
}

Div&& Div::track_focus(const FocusHandle& handle) {
    node_->focus = handle.state();
    return std::move(*this);
}

Div&& Div::tab_stop() {
    node_->tab_stop = true;
    return std::move(*this);
}

Div&& Div::initial_focus() {
    node_->initial_focus = true;
    return std::move(*this);
}

Div&& Div::menu_entries(std::shared_ptr<const MenuEntries> entries) {
    node_->menu_entries = std::move(entries);
    return std::move(*this);
}

Div&& Div::role(Role role) {
    node_->role = role;
    return std::move(*this);
}

Div&& Div::accessible_label(std::string label) {
    node_->ensure_access().label = std::move(label);
    return std::move(*this);
}

Div&& Div::accessible_description(std::string description) {
    node_->ensure_access().description = std::move(description);
    return std::move(*this);
}

Div&& Div::accessible_value(std::string value) {
    node_->ensure_access().value = std::move(value);
    return std::move(*this);
}

Div&& Div::accessible_states(AccessibleStates states) {
    // The states are replaced as a whole, so a second call does not add to the first.
    node_->access_states = pack(states);
    return std::move(*this);
}

Div&& Div::tooltip(std::string text) {
    node_->ensure_access().tooltip = std::move(text);
    return std::move(*this);
}

Div&& Div::anchored(Corner anchor, Point offset) {
    // Shares the one overlay slot with dialog_layer: of the two, the later call wins.
    node_->overlay = std::make_unique<Overlay>(Overlay{OverlayLayer::Popup, anchor, offset});
    return std::move(*this);
}

TableColumns::TableColumns(std::vector<float> shares, float gap, std::vector<float> needs, std::vector<float> fits,
                           std::vector<float> preferred)
    : state_(std::make_shared<State>()) {
    state_->shares = std::move(shares);
    state_->gap = gap;
    state_->needs = std::move(needs);
    state_->fits = std::move(fits);
    state_->preferred = std::move(preferred);
}

Div&& Div::in_columns(const TableColumns& columns, std::size_t first, std::size_t span) {
    // Cells given the same TableColumns refer to the same state, which is how they come to share
    // one set of columns.
    node_->columns = columns.state();
    node_->column_first = static_cast<std::uint16_t>(first);
    // A span of 0 counts as 1. The first column and the span must both fit in 16 bits.
    node_->column_span = static_cast<std::uint16_t>(std::max<std::size_t>(span, 1));
    return std::move(*this);
}

Div&& Div::dialog_layer() {
    node_->overlay = std::make_unique<Overlay>(Overlay{OverlayLayer::Dialog, Corner::TopLeft, {}});
    return std::move(*this);
}

Div::Div() : node_(std::make_unique<Node>(NodeKind::Div)) {}

Div&& Div::id(std::string id) {
    node_->id = std::move(id);
    return std::move(*this);
}

Div&& Div::hover(HoverStyle style) {
    // Replaces an earlier hover style outright; the two are not merged.
    node_->hover = std::make_unique<HoverStyle>(std::move(style));
    return std::move(*this);
}

Div&& Div::occlude() {
    node_->occlude = true;
    return std::move(*this);
}

Div&& Div::track_scroll(const ScrollHandle& handle) {
    node_->scroll_handle = handle.state();
    return std::move(*this);
}

Div&& Div::keep_in_view(std::string id) {
    node_->keep_in_view = std::move(id);
    return std::move(*this);
}

Div&& Div::reveal_when_shown(std::string key) {
    // The flag is kept apart from the key because the key may be empty.
    node_->reveal_when_shown = true;
    node_->reveal_key = std::move(key);
    return std::move(*this);
}

Div&& Div::blink(std::shared_ptr<const BlinkPhase> phase, Hsla color) {
    // Reads the phase before it is moved away below, so phase must not be null. This writes the
    // ordinary background, which a later background setter would overwrite.
    node_->style.background = phase->shown ? color : transparent();
    node_->blink = std::move(phase);
    // Kept separately, since a phase that starts hidden leaves only the transparent colour in the
    // background.
    node_->blink_color = color;
    return std::move(*this);
}

Div&& Div::hide_scroll_bars() {
    node_->scroll_bars = false;
    return std::move(*this);
}

Div&& Div::on_click(ClickHandler handler) {
    node_->ensure_listeners().click.push_back(std::make_shared<const ClickHandler>(std::move(handler)));
    return std::move(*this);
}

Div&& Div::on_mouse_down(MouseButton button, MouseDownHandler handler) {
    // The button is stored beside its handler, so one list serves all buttons.
    node_->ensure_listeners().mouse_down.emplace_back(button,
                                                      std::make_shared<const MouseDownHandler>(std::move(handler)));
    return std::move(*this);
}

Div&& Div::on_mouse_up(MouseButton button, MouseUpHandler handler) {
    node_->ensure_listeners().mouse_up.emplace_back(button, std::make_shared<const MouseUpHandler>(std::move(handler)));
    return std::move(*this);
}

Div&& Div::on_mouse_down_out(MouseDownHandler handler) {
    node_->ensure_listeners().mouse_down_out.push_back(std::make_shared<const MouseDownHandler>(std::move(handler)));
    return std::move(*this);
}

Div&& Div::on_scroll_wheel(WheelHandler handler) {
    node_->ensure_listeners().wheel.push_back(std::make_shared<const WheelHandler>(std::move(handler)));
    return std::move(*this);
}

Div&& Div::on_drawn(DrawnHandler handler) {
    node_->ensure_listeners().drawn.push_back(std::make_shared<const DrawnHandler>(std::move(handler)));
    return std::move(*this);
}

Div&& Div::on_hover(HoverHandler handler) {
    node_->ensure_listeners().hover.push_back(std::make_shared<const HoverHandler>(std::move(handler)));
    return std::move(*this);
}

Div&& Div::children(std::vector<Element> elements) {
    // Makes room for the old and new children together, so that the loop does not reallocate.
    node_->children.reserve(node_->children.size() + elements.size());
    // Takes the node out of each element in order; the new children follow those already there.
    for (Element& e : elements) node_->children.push_back(std::move(e).release());
    return std::move(*this);
}

Node::~Node() {
    // Runs before the string frees its buffer, and covers the whole capacity because bytes past
    // the current length may still hold content.
    if (secret) secret_detail::wipe(text.data(), text.capacity());
}

Text::Text(std::string text) : node_(std::make_unique<Node>(NodeKind::Text)) { node_->text = std::move(text); }

Text secret_text(std::string_view content) {
    // Starts from the empty private constructor: the public one takes a std::string, which would
    // be a second copy of the secret that nothing wipes.
    Text made;
    made.node_ = std::make_unique<Node>(NodeKind::Text);
    // Set before the content goes in, so the node's destructor wipes it from the first byte on.
    made.node_->secret = true;
    made.node_->text.reserve(content.size());
    made.node_->text.assign(content);
    // Only the pointer to the node moves from here on, so even a short text stored inside the
    // string object itself is not copied.
    return made;
}

Svg::Svg() : node_(std::make_unique<Node>(NodeKind::Svg)) {}

Svg&& Svg::path(std::string asset_path) {
    // An Svg node keeps its asset path in the field that holds the content of a Text node.
    node_->text = std::move(asset_path);
    return std::move(*this);
}

Div div() { return Div(); }
Text text(std::string text) { return Text(std::move(text)); }
Svg svg() { return Svg(); }

}  // namespace norvex::ui
