#pragma once
// The global theme of the controls this layer draws itself (text inputs,
// pop-ups, menus, tooltips, dialogs, focus rings). The application fills it
// once at launch (App::theme()); the controls read it on every frame.

#include <string>

#include "color.h"

namespace norvex::ui {

struct Theme {
    std::string font_family = "sans-serif";
    float text_size = 15;
    float radius = 7;
    float radius_lg = 12;
    bool shadows = true;
    // A text field's placeholder too long for the field steps down in size,
    // as far as this, before the field's edge cuts it; 0: it keeps the
    // field's size.
    float placeholder_least_size = 0;

    // Colours by role.
    Hsla background = rgb(0xFFFFFF);  // text fields and surfaces
    Hsla foreground = rgb(0x000000);  // default text
    Hsla border = rgb(0xD4D4D8);  // separators, dialogs, tooltips
    Hsla input_border = rgb(0xD4D4D8);
    Hsla ring = rgb(0x3B82F6);  // focus ring
    // The ring is drawn this wide, this far outside the focused control.
    float ring_width = 2;
    float ring_offset = 1;
    Hsla caret = rgb(0x000000);
    Hsla selection = rgba(0x3B82F633);
    Hsla muted = rgb(0xF4F4F5);  // subdued surface
    Hsla muted_foreground = rgb(0x71717A);  // placeholders, hints
    Hsla popover = rgb(0xFFFFFF);
    Hsla popover_foreground = rgb(0x000000);
    Hsla primary = rgb(0x18181B);
    Hsla primary_active = rgb(0x18181B);
    Hsla primary_hover = rgb(0x27272A);
    Hsla primary_foreground = rgb(0xFFFFFF);
    Hsla secondary = rgb(0xFFFFFF);
    Hsla secondary_active = rgb(0xF4F4F5);
    Hsla secondary_hover = rgb(0xF4F4F5);
    Hsla secondary_foreground = rgb(0x000000);
    Hsla accent = rgb(0xF4F4F5);  // hovered or selected menu item
    Hsla accent_foreground = rgb(0x000000);
    Hsla overlay = rgba(0x00000047);  // dialog backdrop when none is given
    Hsla scroll_thumb = rgba(0x0000004D);  // the thumb of a scroll area's bar
};

}  // namespace norvex::ui
