#pragma once
// What the kit's own builders share; not for the screens.

#include <string>

#include "ui.h"

namespace norvex::theme::detail {

// The opacity of a disabled button or select field.
inline constexpr float DISABLED_OPACITY = 0.55f;

// Makes `element` interactive, or fades it and drops the callback uncalled;
// either way it keeps `role` for assistive technology, disabled or not.
ui::Div finish(ui::Div element, bool disabled, float disabled_opacity, ui::HoverStyle hover, ui::ClickHandler on_click,
               ui::Role role = ui::Role::Button);

// The tooltip and accessible label a button or link was given.
ui::Div titled(ui::Div element, std::string tooltip, std::string accessible_label);

// Hands `url` to the browser; nothing is reported back.
void open_in_browser(ui::App& app, const std::string& url);

}  // namespace norvex::theme::detail
