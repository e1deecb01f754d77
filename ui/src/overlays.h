#pragma once
// Pop-ups, pop-overs, tooltips, drop-down menus and the dialog host, drawn
// with the app's theme in the window's overlay layers.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app.h"
#include "element.h"
#include "executor.h"

namespace norvex::ui {

// Where a pop-up opens: at `anchor`, a corner of its trigger (BottomRight:
// below it, right edges aligned), moved by `offset`. It flips to the other
// side where it would leave the window and fits there, else it is clamped.
struct Placement {
    Corner anchor = Corner::BottomLeft;
    Point offset{0, 4};
};

// A raised panel anchored to its parent element (see Div::anchored).
Div popup(App& app, Corner anchor = Corner::BottomLeft, Point offset = {0, 4});

// A trigger that opens a pop-up ("{id}-popup") at itself; the open state is
// kept per id in the window. A press outside or Escape closes it.
using ContentBuilder = std::function<Element(Window&, App&)>;
Div popover(std::string id, Div trigger, ContentBuilder content, Window& window, App& app, Placement placement = {});

inline constexpr Duration kTooltipDelay = std::chrono::milliseconds(500);
// The pop-up the window shows for the tooltip of the element with `id`
// (Div::tooltip), after the pointer rested on it for kTooltipDelay.
Div tooltip_bubble(const std::string& id, std::string text, App& app);

struct MenuItem {
    std::string label;
    bool disabled = false;
    std::function<void(Window&, App&)> action;
};
// A button (given `id`) that opens a menu; `items` runs only while it is open.
// Items have the ids "{id}-item-{index}".
Div dropdown_menu(std::string id, Div button, std::function<std::vector<MenuItem>()> items, Window& window, App& app,
                  Placement placement = {});

struct DialogOptions {
    std::string id;
    // Absent: a plain dimmed backdrop.
    std::optional<Element> backdrop;
    Edges<float> padding = Edges<float>::all(16);
    bool close_on_backdrop = false;
    // Enter: true closes the dialog and ends the key there; false lets it go on.
    std::function<bool(Window&, App&)> on_confirm;
    // Asked before Escape (or the backdrop) closes it; false refuses.
    std::function<bool(Window&, App&)> can_cancel;
    // Runs when the host closes the dialog.
    std::function<void(Window&, App&)> on_close;
};
// A full-window layer: backdrop, the content centred over it whatever its
// height, keys routed to the callbacks, pointer and wheel kept from the page
// behind it.
Div dialog_host(DialogOptions options, Element content, App& app);

}  // namespace norvex::ui
