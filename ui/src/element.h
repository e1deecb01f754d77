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
//
// The nodes such a tree is made of stand in node.h, the style setters in
// styled.h.

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "accessibility.h"
#include "events.h"
#include "node.h"
#include "styled.h"

namespace norvex::ui {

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
