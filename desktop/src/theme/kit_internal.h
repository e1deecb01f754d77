#pragma once
// What the kit's own builders share; not for the screens.

#include <string>

#include "ui.h"

namespace norvex::theme::detail {

// The opacity of a disabled button or select field.
inline constexpr float DISABLED_OPACITY = 0.55f;

// Makes `element` interactive, or fades it and drops the callback uncalled.
ui::Div finish(ui::Div element, bool disabled, float disabled_opacity, ui::HoverStyle hover, ui::ClickHandler on_click);

// Hands `url` to the browser; nothing is reported back.
void open_in_browser(ui::App& app, const std::string& url);

}  // namespace norvex::theme::detail
