#pragma once
// Pointer events and the listeners elements carry. Listeners run on the UI
// thread with the event, the window it happened in and the application
// context; a listener stops the event from reaching elements further down
// with Window::stop_propagation.

#include <cstdint>
#include <functional>
#include <string>

#include "geometry.h"

namespace norvex::ui {

class App;
class Window;

enum class MouseButton : std::uint8_t { Left, Right, Middle };

struct Modifiers {
    bool shift = false;
    bool control = false;
    bool alt = false;
    bool meta = false;
};

struct MouseDownEvent {
    MouseButton button = MouseButton::Left;
    Point position;
    Modifiers modifiers;
    int click_count = 1;
    // Set by the window: the press fell outside an open pop-up, whose
    // press-outside listeners heard it first (and closed it). A control that
    // would close what holds the pop-up leaves such a click to the pop-up.
    bool outside_popup = false;
};

struct MouseUpEvent {
    MouseButton button = MouseButton::Left;
    Point position;
    Modifiers modifiers;
    int click_count = 1;
};

// A press and a release of the same button on the same element.
struct ClickEvent {
    MouseDownEvent down;
    MouseUpEvent up;
};

// `delta` in pixels; positive y reveals content further down, positive x
// content further right.
struct ScrollWheelEvent {
    Point position;
    Point delta;
    Modifiers modifiers;
};

// Keys the controls react to; anything that types text arrives as Character
// with the typed text (also the text an input method commits). Compose
// carries an input method's uncommitted text (empty: composition ended).
enum class Key : std::uint8_t {
    Character,
    Compose,
    Enter,
    Escape,
    Tab,
    Backspace,
    Delete,
    Left,
    Right,
    Up,
    Down,
    Home,
    End,
    PageUp,
    PageDown,
    Other
};

struct KeyDownEvent {
    Key key = Key::Other;
    std::string text;
    Modifiers modifiers;
};

using ClickHandler = std::function<void(const ClickEvent&, Window&, App&)>;
using MouseDownHandler = std::function<void(const MouseDownEvent&, Window&, App&)>;
using MouseUpHandler = std::function<void(const MouseUpEvent&, Window&, App&)>;
using WheelHandler = std::function<void(const ScrollWheelEvent&, Window&, App&)>;
// The pointer moved while the left button that pressed the element is held.
using DragHandler = std::function<void(Point position, Window&, App&)>;
using KeyDownHandler = std::function<void(const KeyDownEvent&, Window&, App&)>;
// Called with true when the pointer enters the element, false when it leaves.
using HoverHandler = std::function<void(bool hovered, Window&, App&)>;
// Called once the frame that drew the element is complete.
using DrawnHandler = std::function<void(Window&, App&)>;

}  // namespace norvex::ui
