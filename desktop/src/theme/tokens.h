#pragma once
// Every colour, radius, shadow and text size the screens draw with. A view
// takes each of them from here; a value that is missing becomes a new token
// here, never a literal in the view. Colours are HSLA, the one colour type of
// the UI layer and of the kit.

#include <string>
#include <string_view>

#include "ui.h"

namespace norvex::theme {

// ---- Colours ---------------------------------------------------------------

// "#RRGGBB"-style text (any number of leading '#', an optional '+', hex
// digits fitting 32 bits; the top byte ignored) as HSLA with `alpha`; a text
// that does not parse gives ink. For colours that come with the data.
ui::Hsla parse_hex_color(std::string_view text, float alpha);

// The palette, opaque.
ui::Hsla ink();  // #0E1116
ui::Hsla paper();  // #FCFBF7
ui::Hsla muted();  // #666A71
ui::Hsla line();  // #DDD9CC
ui::Hsla sand();  // #EBE7DC, also the highlight of hovered and chosen rows
ui::Hsla accent();  // #176D48
ui::Hsla gold();  // #F2C50A
ui::Hsla danger();  // #B91C1C
ui::Hsla ink_hover();  // #292D32
ui::Hsla hover_border();  // #9A9C9E
ui::Hsla open_card_border();  // #B5B2A6: the border of an expanded card

// Surfaces and marks beyond the palette, opaque.
ui::Hsla panel();  // #F4F1EA: behind the cards, the sidebar and the sign-in forms
ui::Hsla error_text();  // #A32E30: error lines under forms
ui::Hsla group_row_fill();  // #F1EEE6: group rows of tables
ui::Hsla group_row_hover();  // #E3DECE
ui::Hsla danger_hover();  // #991B1B
ui::Hsla danger_fill();  // #FEF2F2: under a hovered destructive menu item
ui::Hsla success();  // #187A43: ticks, the update link and dot
ui::Hsla success_fill();  // #E6F4EC: the disc behind the toast's tick
ui::Hsla toast_border();  // #C6D6CB
ui::Hsla alert();  // #DC2626: the pending-imports badge
ui::Hsla update_border();  // #5C9B73
ui::Hsla update_fill();  // #EAF4EC
ui::Hsla notice_border();  // #A7D4B8
ui::Hsla notice_fill();  // #EEF7F1
ui::Hsla warning_border();  // #DFD3AD
ui::Hsla warning_fill();  // #F6EFD9
ui::Hsla black();  // #000000: the ink layer of the maker's mark
ui::Hsla table_header_fill();  // #F8F6F0: the column headers of lists
ui::Hsla problem_text();  // #78350F: problems and warnings of a review
ui::Hsla error_box_border();  // #E5B7B8: the framed error box of a page
ui::Hsla error_box_fill();  // #FDF2F2
ui::Hsla scroll_thumb();  // #9A9C9E at 0.7: the thumb of a scroll area's bar

// The dashboard's figures.
ui::Hsla level_color(int level);  // the ladder's steps 1 to 5: the brand mark's bars from the bottom up
ui::Hsla coverage_fill();  // #1E9E57: passive-income coverage
ui::Hsla coverage_bar();  // #A6D96A: the income page's coverage bar
ui::Hsla surplus_border();  // #A5BDA7: the money left to invest
ui::Hsla surplus_fill();  // #F4F6F0
ui::Hsla lasting_border();  // #5C9B73: money that lasts, on the doomsday card
ui::Hsla lasting_fill();  // #EAF4EC

// The investments pages: losses, the amber note, the dark totals bar.
ui::Hsla loss();  // #C9363C: amounts below zero
ui::Hsla amber_border();  // #E5C98B
ui::Hsla amber_fill();  // #FEF7E6
ui::Hsla amber_text();  // #78350F
ui::Hsla on_ink_muted();  // #ABB0B6: labels on the ink band
ui::Hsla on_ink_gain();  // #7BD29A
ui::Hsla on_ink_loss();  // #FF9296

// The dark promotional panel of the sign-in screens, drawn on ink.
ui::Hsla promo_muted();  // #A1A3A5
ui::Hsla promo_line();  // #34383D
ui::Hsla promo_card();  // #171B21
ui::Hsla promo_sample();  // #9AB1A8

// Translucent ink behind an open dialog.
ui::Hsla backdrop();

// The five bars of the brand mark, top to bottom.
ui::Hsla brand_bar(int index);

// ---- Shadows ---------------------------------------------------------------

ui::BoxShadow popup_shadow();  // drop-downs, menus and flyouts
ui::BoxShadow toast_shadow();
ui::BoxShadow dialog_shadow();
ui::BoxShadow footer_bar_shadow();  // a save bar below a page

// ---- Corner radii ------------------------------------------------------------

namespace radius {
inline constexpr float mark = 2;  // legend swatches
inline constexpr float xxs = 3;  // small marks
inline constexpr float xs = 4;  // the checkbox
inline constexpr float sm = 5;  // menu rows
inline constexpr float md = 6;  // navigation rows, small buttons
inline constexpr float control = 7;  // inputs and select controls
inline constexpr float lg = 8;  // buttons, drop-downs, framed notes
inline constexpr float section_badge = 9;  // the number badge of a page section
inline constexpr float xl = 10;  // the user menu, the toast, the promo card
inline constexpr float card = 12;  // cards and dialogs
inline constexpr float tab = 30;  // filter tabs
inline constexpr float pill = 99;  // dots and discs
}  // namespace radius

// ---- Text sizes ----------------------------------------------------------------

// The text scale; the window's base size is `base`.
namespace text_size {
inline constexpr float micro = 11;  // "not calculable" under a table figure
inline constexpr float fine = 11.5f;  // the version line
inline constexpr float tiny = 12;  // code samples
inline constexpr float hint = 12.5f;  // hints, the reveal control, promo labels
inline constexpr float small = 13;  // captions, language rows, legal links
inline constexpr float note = 13.5f;  // secondary rows, notes, the toast
inline constexpr float label = 14;  // field labels and error lines
inline constexpr float menu = 14.5f;  // menu entries, subtitles
inline constexpr float base = 15;  // body text and navigation
inline constexpr float rule_title = 15.5f;  // the first line of a tax rule's summary
inline constexpr float section = 15.5f;  // the titles of sections inside dialogs
inline constexpr float guide_heading = 15.5f;  // headings inside a guide card
inline constexpr float field = 16;  // input and select values
inline constexpr float rule_rate = 17;  // the rate of a tax rule's summary
inline constexpr float heading = 18;
inline constexpr float brand = 20;  // the product name beside its mark
inline constexpr float card_title = 20;  // headings of guide cards
inline constexpr float figure = 21;  // large figures
inline constexpr float metric = 22;  // the totals of the annual tax page
inline constexpr float result_title = 22;  // the title of a finished import
inline constexpr float review_title = 24;  // the source name over an import's review
inline constexpr float tile_figure = 26;  // the figures of summary tiles
inline constexpr float summary_figure = 24;  // the totals of the income summary
inline constexpr float dialog_title = 24;
inline constexpr float glyph = 25;  // the close cross of dialogs
inline constexpr float page_title = 28;
inline constexpr float workspace_title = 32;  // the title of each workspace page
inline constexpr float screen_title = 34;
inline constexpr float display = 36;
inline constexpr float hero = 40;
// The dashboard's own scale.
inline constexpr float legend_figure = 17;  // the amounts of the allocation legend
inline constexpr float amount_field = 20;  // amount inputs and the monthly gap
inline constexpr float duration = 28;  // how long money lasts
inline constexpr float surplus = 30;  // the money left to invest
inline constexpr float dashboard_title = 32;
inline constexpr float net_worth = 44;
// The investments pages' scale.
inline constexpr float total_figure = 17;  // the net figures of the totals bar
// The least a large figure steps down to where it does not fit its tile.
inline constexpr float least_figure = 15;
// The least an amount in a table steps down to where its column would
// otherwise push the table past its card.
inline constexpr float least_table_figure = 11;
// The least a field's placeholder steps down to before the field cuts it.
inline constexpr float least_placeholder = 13;
}  // namespace text_size

// ---- Form inputs ---------------------------------------------------------------

// The single-line input of a form: its box and the line its value is set on
// (the value at text_size::field).
namespace field_box {
inline constexpr float height = 46;
inline constexpr float pad_y = 11;
inline constexpr float pad_x = 13;
inline constexpr float line_height = 22;
inline constexpr float text_area_height = 78;  // three lines
}  // namespace field_box

// ---- Page layout ---------------------------------------------------------------

namespace page_layout {
// The least width a page's title and subtitle keep beside the header's
// controls; with less room the controls go under them.
inline constexpr float title_least = 320;
// Below this window height a page that keeps a bar fixed under it packs its
// head tighter, leaving its table more of the window.
inline constexpr float short_height = 760;
// The sidebar's width, open and collapsed, beside every workspace page.
inline constexpr float sidebar_width = 240;
inline constexpr float sidebar_collapsed_width = 64;
}  // namespace page_layout

// ---- The keyboard focus --------------------------------------------------------

// The ring around the control that holds the keyboard focus: drawn in the
// accent colour, `width` wide, `offset` outside the control.
namespace focus_ring {
inline constexpr float width = 2;
inline constexpr float offset = 2;
}  // namespace focus_ring

// ---- Font families ------------------------------------------------------------

// Code samples and keys; the UI layer stands a monospace face in for it.
inline constexpr const char* code_font = "Menlo";

// ---- Theme tokens of the UI kit --------------------------------------------

// Writes the application's font family, sizes, radii and colour tokens into
// the UI kit's global theme, once at start-up before any window opens. Roles
// the application does not set keep the kit's light defaults.
void apply_ui_theme(ui::App& app, const std::string& font_family);

}  // namespace norvex::theme
