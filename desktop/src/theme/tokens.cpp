/*
 * Supplies the colours and shadows the screens draw with and copies the application's look into
 * the UI kit's theme. Most colours are a fixed 24-bit code turned into HSLA on each call; a few
 * are built from another colour function and follow it when it changes. Colour text that comes
 * with data goes through a strict parser and ends as ink when it cannot be read. Nothing is cached
 * here: the only lasting effect is what apply_ui_theme() writes into the app's theme.
 */
#include "theme/tokens.h"

#include <array>
#include <cstdint>
#include <optional>

namespace norvex::theme {

// ---- Colours ---------------------------------------------------------------

namespace {

// The one source for ink(), for the translucent ink of backdrop() and dialog_shadow(), and for the
// fallback of parse_hex_color(). It has to fit 24 bits, because ink_at() shifts it up by eight to
// make room for the alpha byte.
constexpr std::uint32_t INK_CODE = 0x0E1116;

// Gives no value for empty text, a character that is not a hex digit, or a number above 32 bits.
// The limit is on the value, not the length, so leading zeros are fine: "FFFFFFFF" passes and
// "100000000" fails at its ninth digit.
std::optional<std::uint32_t> parse_hex_u32(std::string_view digits) {
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char ch : digits) {
        int d;
        if (ch >= '0' && ch <= '9')
            d = ch - '0';
        else if (ch >= 'a' && ch <= 'f')
            d = ch - 'a' + 10;
        else if (ch >= 'A' && ch <= 'F')
            d = ch - 'A' + 10;
        else
            return std::nullopt;
        value = value * 16 + static_cast<std::uint64_t>(d);
        // Tested after each digit, which keeps the 64-bit value from wrapping: it is below 2^32
        // before a step and below 2^36 after it.
        if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

// Ink with the alpha byte `alpha` (0 to 255).
ui::Hsla ink_at(std::uint32_t alpha) { return ui::rgba((INK_CODE << 8) | alpha); }

}  // namespace

ui::Hsla parse_hex_color(std::string_view text, float alpha) {
    while (!text.empty() && text.front() == '#') text.remove_prefix(1);
    const std::uint32_t code = parse_hex_u32(text).value_or(INK_CODE);
    // The mask drops the top byte, so "FF176D48" gives 0x176D48. Short text is not widened: "FFF"
    // is 0x000FFF. The caller's alpha is set afterwards and so applies to the ink fallback too.
    ui::Hsla colour = ui::rgb(code & 0xFFFFFFu);
    colour.a = alpha;
    return colour;
}

ui::Hsla ink() { return ui::rgb(INK_CODE); }
ui::Hsla paper() { return ui::rgb(0xFCFBF7); }
ui::Hsla muted() { return ui::rgb(0x666A71); }
ui::Hsla line() { return ui::rgb(0xDDD9CC); }
ui::Hsla sand() { return ui::rgb(0xEBE7DC); }
ui::Hsla accent() { return ui::rgb(0x176D48); }
ui::Hsla gold() { return ui::rgb(0xF2C50A); }
ui::Hsla danger() { return ui::rgb(0xB91C1C); }
ui::Hsla ink_hover() { return ui::rgb(0x292D32); }
ui::Hsla hover_border() { return ui::rgb(0x9A9C9E); }
ui::Hsla open_card_border() { return ui::rgb(0xB5B2A6); }

ui::Hsla panel() { return ui::rgb(0xF4F1EA); }
ui::Hsla scroll_thumb() {
    ui::Hsla colour = hover_border();
    colour.a = 0.7f;
    return colour;
}
ui::Hsla error_text() { return ui::rgb(0xA32E30); }
ui::Hsla group_row_fill() { return ui::rgb(0xF1EEE6); }
ui::Hsla group_row_hover() { return ui::rgb(0xE3DECE); }
ui::Hsla danger_hover() { return ui::rgb(0x991B1B); }
ui::Hsla danger_fill() { return ui::rgb(0xFEF2F2); }
ui::Hsla success() { return ui::rgb(0x187A43); }
ui::Hsla success_fill() { return ui::rgb(0xE6F4EC); }
ui::Hsla toast_border() { return ui::rgb(0xC6D6CB); }
ui::Hsla alert() { return ui::rgb(0xDC2626); }
ui::Hsla update_border() { return ui::rgb(0x5C9B73); }
ui::Hsla update_fill() { return ui::rgb(0xEAF4EC); }
ui::Hsla notice_border() { return ui::rgb(0xA7D4B8); }
ui::Hsla notice_fill() { return ui::rgb(0xEEF7F1); }
ui::Hsla warning_border() { return ui::rgb(0xDFD3AD); }
ui::Hsla warning_fill() { return ui::rgb(0xF6EFD9); }
ui::Hsla black() { return ui::rgb(0x000000); }
ui::Hsla table_header_fill() { return ui::rgb(0xF8F6F0); }
ui::Hsla problem_text() { return ui::rgb(0x78350F); }
ui::Hsla error_box_border() { return ui::rgb(0xE5B7B8); }
ui::Hsla error_box_fill() { return ui::rgb(0xFDF2F2); }

ui::Hsla loss() { return ui::rgb(0xC9363C); }
ui::Hsla amber_border() { return ui::rgb(0xE5C98B); }
ui::Hsla amber_fill() { return ui::rgb(0xFEF7E6); }
ui::Hsla amber_text() { return ui::rgb(0x78350F); }
ui::Hsla on_ink_muted() { return ui::rgb(0xABB0B6); }
ui::Hsla on_ink_gain() { return ui::rgb(0x7BD29A); }
ui::Hsla on_ink_loss() { return ui::rgb(0xFF9296); }

// Counts the bars from the other end: level 1 takes index 4 (0xE5484D) and level 5 takes index 0
// (0xF4B400). A level outside 1 to 5 makes brand_bar() throw.
ui::Hsla level_color(int level) { return brand_bar(5 - level); }
ui::Hsla coverage_fill() { return ui::rgb(0x1E9E57); }
ui::Hsla coverage_bar() { return ui::rgb(0xA6D96A); }
ui::Hsla surplus_border() { return ui::rgb(0xA5BDA7); }
ui::Hsla surplus_fill() { return ui::rgb(0xF4F6F0); }
ui::Hsla lasting_border() { return ui::rgb(0x5C9B73); }
ui::Hsla lasting_fill() { return ui::rgb(0xEAF4EC); }

ui::Hsla promo_muted() { return ui::rgb(0xA1A3A5); }
ui::Hsla promo_line() { return ui::rgb(0x34383D); }
ui::Hsla promo_card() { return ui::rgb(0x171B21); }
ui::Hsla promo_sample() { return ui::rgb(0x9AB1A8); }

// 71 of 255 is an alpha of about 0.28; packed with ink it makes 0x0E111647.
ui::Hsla backdrop() { return ink_at(71); }

ui::Hsla brand_bar(int index) {
    static constexpr std::array<std::uint32_t, 5> BARS{0xF4B400, 0x1E9E57, 0xA6D96A, 0xF2994A, 0xE5484D};
    // at() checks the range: 5 throws std::out_of_range, and so does -1, which the cast turns into
    // a huge index.
    return ui::rgb(BARS.at(static_cast<std::size_t>(index)));
}

// ---- Shadows ---------------------------------------------------------------

ui::BoxShadow popup_shadow() { return ui::BoxShadow{ui::hsla(0, 0, 0.04f, 0.07f), {0, 4}, 10, 0}; }
ui::BoxShadow toast_shadow() { return ui::BoxShadow{ui::hsla(0, 0, 0.04f, 0.16f), {0, 12}, 28, 0}; }
ui::BoxShadow footer_bar_shadow() { return ui::BoxShadow{ui::hsla(0, 0, 0.04f, 0.16f), {0, 12}, 28, 0}; }
ui::BoxShadow dialog_shadow() { return ui::BoxShadow{ink_at(38), {0, 20}, 70, 0}; }

// ---- Theme tokens ----------------------------------------------------------

void apply_ui_theme(ui::App& app, const std::string& font_family) {
    ui::Theme& theme = app.theme();
    theme.font_family = font_family;
    theme.text_size = text_size::base;
    theme.radius = radius::control;
    theme.radius_lg = radius::card;
    theme.shadows = false;
    theme.placeholder_least_size = text_size::least_placeholder;

    theme.background = paper();
    theme.foreground = ink();
    theme.border = line();
    theme.input_border = line();
    // The focus ring takes the palette's accent(), whereas the kit's own accent role further down
    // gets sand().
    theme.ring = accent();
    theme.ring_width = focus_ring::width;
    theme.ring_offset = focus_ring::offset;
    theme.caret = ink();
    theme.selection = accent();
    // Changes only the theme's copy, so the ring and other users of accent() stay opaque.
    theme.selection.a = 0.2f;
    theme.muted = sand();
    theme.muted_foreground = muted();
    theme.popover = paper();
    theme.popover_foreground = ink();
    theme.primary = ink();
    theme.primary_active = ink();
    theme.primary_hover = ink_hover();
    theme.primary_foreground = paper();
    theme.secondary = paper();
    theme.secondary_active = sand();
    theme.secondary_hover = sand();
    theme.secondary_foreground = ink();

    // The menu highlight and its text; then every window (none yet at
    // start-up) is drawn again with the new tokens.
    theme.accent = sand();
    theme.accent_foreground = ink();
    theme.scroll_thumb = scroll_thumb();
    app.refresh();
}

}  // namespace norvex::theme
