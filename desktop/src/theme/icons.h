#pragma once
// The icons of the embedded set and the sidebar toggle's drawn glyph.

#include <string>

#include "ui.h"

namespace norvex::theme {

// An icon of the embedded set, every shape filled with `color`, never shrunk.
ui::Svg icon(std::string path, ui::Hsla color, float width, float height);
// The sidebar toggle's glyph: a framed panel with a thin divider.
ui::Div panel_icon(ui::Hsla color);

}  // namespace norvex::theme
