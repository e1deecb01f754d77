#pragma once
// The application's component kit: builders of the buttons, links, checkbox,
// select controls, brand mark, footers and containers that every screen
// builds anew at each render, in the application's palette and sizes; and
// the theme tokens handed to the UI kit's own controls at start-up.
//
// Builders keep no state and run on the UI thread. An enabled control shows
// the pointing hand, carries its hover style and has the click callback as
// its listener; a disabled one only fades and releases its callback uncalled.

#include <string>
#include <string_view>

#include "base/locale.h"
#include "ui.h"

namespace norvex::theme {

// ---- Colours ---------------------------------------------------------------

// An sRGB colour of the code 0xRRGGBB: each channel the byte divided by 255,
// opaque.
ui::Rgba rgb_hex(std::uint32_t code);
// The standard RGB to HSL conversion, the hue as a fraction of a full turn.
ui::Hsla rgba_to_hsla(const ui::Rgba& c);
// "#RRGGBB"-style text (any number of leading '#', an optional '+', hex
// digits fitting 32 bits; the top byte ignored) as HSLA with `alpha`; a text
// that does not parse gives ink.
ui::Hsla parse_hex_color(std::string_view text, float alpha);

// The palette, opaque.
ui::Hsla ink();  // #0E1116
ui::Hsla paper();  // #FCFBF7
ui::Hsla muted();  // #666A71
ui::Hsla line();  // #DDD9CC
ui::Hsla sand();  // #EBE7DC
ui::Hsla accent();  // #176D48
ui::Hsla gold();  // #F2C50A
ui::Hsla danger();  // #B91C1C
ui::Hsla ink_hover();  // #292D32
ui::Hsla hover_border();  // #9A9C9E

// ---- Theme tokens of the UI kit --------------------------------------------

// Writes the application's font family, sizes, radii and colour tokens into
// the UI kit's global theme, once at start-up before any window opens. Roles
// the application does not set keep the kit's light defaults.
void apply_ui_theme(ui::App& app, const std::string& font_family);

// ---- Opening web pages -----------------------------------------------------

// The maker's web site, opened by the credit link.
std::string_view maker_site_url();

// ---- Icons -----------------------------------------------------------------

// An icon of the embedded set, every shape filled with `color`, never shrunk.
ui::Svg icon(std::string path, ui::Rgba color, float width, float height);
// The sidebar toggle's glyph: a framed panel with a thin divider.
ui::Div panel_icon(ui::Rgba color);

// ---- Buttons and links -----------------------------------------------------

ui::Div danger_button(std::string id, std::string label, bool disabled, ui::ClickHandler on_click);
ui::Div primary_button(std::string id, std::string label, bool compact, bool disabled, bool full_width,
                       ui::ClickHandler on_click);
ui::Div secondary_button(std::string id, std::string label, bool compact, bool disabled, ui::ClickHandler on_click);
// Underlined text link; the line height is 1.25 × `font_size`.
ui::Div link_button(std::string id, std::string label, bool disabled, ui::ClickHandler on_click, float font_size);

// A labelled checkbox; the whole row is one click target.
ui::Div checkbox(std::string id, bool checked, std::string label, ui::ClickHandler on_click, float font_size);
// The maker's credit: its two-layer mark and `label`; a click opens the
// maker's web site in the browser.
ui::Div credit_link(std::string id, std::string label);

// ---- Select controls -------------------------------------------------------

// The closed box of a form's select control, full width, 46 px high.
ui::Div select_field(std::string id, std::string value, bool open, bool disabled, ui::ClickHandler on_click);
// The small drop-down button of page headers and toolbars.
ui::Div select_trigger(std::string id, std::string label, bool compact, bool open, ui::ClickHandler on_click);

// ---- Brand -----------------------------------------------------------------

// The product's logo: five stacked bars on a 250-unit grid scaled to `size`.
ui::Div brand_mark(float size);
// The mark at 28 px beside the product name.
ui::Div brand_header(std::string font_family, bool on_dark);

// ---- Footer and containers -------------------------------------------------

// The links to the terms, privacy policy and key policy of the product's web
// site at `base_url`, titled and addressed in `locale`.
ui::Div legal_footer(std::string_view id_prefix, std::string_view base_url, Locale locale);
// The address each legal link opens: the base without trailing "/", the path,
// "?locale=" and the language code.
std::string legal_url(std::string_view base_url, std::string_view path, Locale locale);

// Empty containers with the kit's fixed look; the caller adds the rest.
ui::Div card();
ui::Div notice_box();
ui::Div menu_row();

}  // namespace norvex::theme
