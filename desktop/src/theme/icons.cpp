/*
 * Builds an SVG icon and a small drawn panel glyph, both tinted by the caller and kept from
 * shrinking in a tight flex row.
 */
#include "theme/icons.h"

#include <utility>

#include "theme/tokens.h"

namespace norvex::theme {

ui::Svg icon(std::string path, ui::Hsla color, float width, float height) {
    return ui::svg().path(std::move(path)).w(width).h(height).flex_shrink_0().text_color(color);
}

// The divider is a filled child stretched between the borders, 3.5 px in.
ui::Div panel_icon(ui::Hsla color) {
    return ui::div()
        .w(18)
        .h(14)
        .rounded(radius::xxs)
        .border(1.5f)
        .border_color(color)
        .flex_shrink_0()
        .flex_row()
        .items_stretch()
        .child(ui::div().ml(3.5f).w(1.5f).h_full().bg(color));
}

}  // namespace norvex::theme
