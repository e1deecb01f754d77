/*
 * Turns hex colour codes into the palette, copies that palette into the UI kit's theme, and builds
 * the buttons, fields, brand and footer elements from it. Builders are free functions that return
 * a fresh element from their arguments, so a changed state shows only when the caller builds
 * again. The buttons, the text link and the form select end in finish, which decides between a
 * live control and a faded one; the checkbox, the small drop-down and the web links attach their
 * click handler themselves. Both kinds of web link go through open_in_browser.
 */
#include "theme/theme.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>

#include "settings/i18n.h"

#ifndef NORVEX_MAKER_URL
#error "NORVEX_MAKER_URL must be defined by the build"
#endif

namespace norvex::theme {

// ---- Colours ---------------------------------------------------------------

ui::Rgba rgb_hex(std::uint32_t code) {
    // Shifts the wanted byte to the bottom, masks off the rest and scales it to 0..1. For 0x176D48
    // the red shift of 16 leaves 0x17, which is 23, so red is 23 / 255, about 0.09. Bits above the
    // low 24 are ignored.
    auto channel = [code](int shift) { return static_cast<float>((code >> shift) & 0xFFu) / 255.0f; };
    return {channel(16), channel(8), channel(0), 1.0f};
}

ui::Hsla rgba_to_hsla(const ui::Rgba& c) { return ui::to_hsla(c); }

namespace {

// The fallback of parse_hex_color. ink() spells the same code again, so change the two together.
constexpr std::uint32_t INK_CODE = 0x0E1116;

// Reads hex digits of either case after at most one plus sign. Empty text, a lone plus, any other
// character or a value above 32 bits gives nullopt, never a partial result.
std::optional<std::uint32_t> parse_hex_u32(std::string_view digits) {
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    // Wider than the result so that overflow can be seen. The check after each digit keeps the
    // value within 32 bits before the next multiplication by 16, so even a very long text cannot
    // wrap it. Leading zeros are accepted in any number.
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
        if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

ui::Hsla hex(std::uint32_t code) { return rgba_to_hsla(rgb_hex(code)); }

}  // namespace

// Drops every leading hash sign, then reads the rest as one number; text that cannot be read
// becomes ink, still with the given alpha. Short forms are not expanded: "fff" is 0x000FFF, a
// blue, not white.
ui::Hsla parse_hex_color(std::string_view text, float alpha) {
    while (!text.empty() && text.front() == '#') text.remove_prefix(1);
    const std::uint32_t code = parse_hex_u32(text).value_or(INK_CODE);
    // Keeps the low 24 bits, so an eight-digit "FF176D48" gives 0x176D48. Its leading byte is not
    // taken as opacity; that comes from `alpha` alone.
    ui::Rgba c = rgb_hex(code & 0xFFFFFFu);
    c.a = alpha;
    return rgba_to_hsla(c);
}

// Some of these codes are written out again where an Rgba or a text is needed: paper in checkbox,
// muted in the select chevrons, gold in credit_link and accent in the selection colour. A change
// here must be made there too.
ui::Hsla ink() { return hex(0x0E1116); }
ui::Hsla paper() { return hex(0xFCFBF7); }
ui::Hsla muted() { return hex(0x666A71); }
ui::Hsla line() { return hex(0xDDD9CC); }
ui::Hsla sand() { return hex(0xEBE7DC); }
ui::Hsla accent() { return hex(0x176D48); }
ui::Hsla gold() { return hex(0xF2C50A); }
ui::Hsla danger() { return hex(0xB91C1C); }
ui::Hsla ink_hover() { return hex(0x292D32); }
ui::Hsla hover_border() { return hex(0x9A9C9E); }

// ---- Theme tokens ----------------------------------------------------------

void apply_ui_theme(ui::App& app, const std::string& font_family) {
    // A reference to the app's own theme, so each assignment below takes effect in place and the
    // refresh has to come after the last one.
    ui::Theme& theme = app.theme();
    theme.font_family = font_family;
    theme.text_size = 15;
    theme.radius = 7;
    theme.radius_lg = 12;
    theme.shadows = false;

    theme.background = paper();
    theme.foreground = ink();
    theme.border = line();
    theme.input_border = line();
    theme.ring = accent();
    theme.caret = ink();
    // The accent at one fifth opacity, so that selected text stays readable through it.
    theme.selection = parse_hex_color("#176D48", 0.2f);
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
    app.refresh();
}

// ---- Opening web pages -----------------------------------------------------

std::string_view maker_site_url() { return NORVEX_MAKER_URL; }

// ---- Icons -----------------------------------------------------------------

ui::Svg icon(std::string path, ui::Rgba color, float width, float height) {
    return ui::svg().path(std::move(path)).w(width).h(height).flex_shrink_0().text_color(rgba_to_hsla(color));
}

ui::Div panel_icon(ui::Rgba color) {
    const ui::Hsla c = rgba_to_hsla(color);
    return ui::div()
        .w(18)
        .h(14)
        .rounded(3)
        .border(1.5f)
        .border_color(c)
        .flex_shrink_0()
        .flex_row()
        .items_stretch()
        .child(ui::div().ml(3.5f).w(1.5f).h_full().bg(c));
}

// ---- Buttons and links -----------------------------------------------------

namespace {

// A solid button passes the same colour as border and fill; secondary_button passes two different
// ones to show an outline.
struct ButtonColors {
    ui::Hsla border;
    ui::Hsla fill;
    ui::Hsla label;
};

// The frame the danger, primary and secondary buttons share.
ui::Div button_frame(std::string id, std::string label, bool compact, const ButtonColors& colors) {
    // The height is a minimum, so a label that needs more room makes the button taller instead of
    // spilling out.
    return ui::div()
        .id(std::move(id))
        .min_h(compact ? 38.0f : 46.0f)
        .px(compact ? 16.0f : 22.0f)
        .py(compact ? 8.0f : 10.0f)
        .rounded(8)
        .border(1)
        .border_color(colors.border)
        .bg(colors.fill)
        .text_color(colors.label)
        .text_size(compact ? 14.0f : 15.0f)
        .font_weight(500)
        .flex()
        .items_center()
        .justify_center()
        .child(ui::text(std::move(label)));
}

// Makes `element` interactive, or fades it and drops the callback uncalled.
ui::Div finish(ui::Div element, bool disabled, float disabled_opacity, ui::HoverStyle hover,
               ui::ClickHandler on_click) {
    if (disabled) {
        // Destroys the callback, and whatever it captured, here. The element then leaves without
        // pointer, hover style or listener.
        on_click = nullptr;
        return std::move(element).opacity(disabled_opacity);
    }
    return std::move(element).cursor_pointer().hover(std::move(hover)).on_click(std::move(on_click));
}

constexpr float BUTTON_DISABLED_OPACITY = 0.55f;

}  // namespace

ui::Div danger_button(std::string id, std::string label, bool disabled, ui::ClickHandler on_click) {
    const ui::Hsla red = danger();
    const ui::Hsla darker = hex(0x991B1B);
    // Hover recolours border and fill together; with the fill alone, the old red would remain as a
    // ring around the darker button.
    return finish(button_frame(std::move(id), std::move(label), false, {red, red, paper()}), disabled,
                  BUTTON_DISABLED_OPACITY, ui::HoverStyle().bg(darker).border_color(darker), std::move(on_click));
}

ui::Div primary_button(std::string id, std::string label, bool compact, bool disabled, bool full_width,
                       ui::ClickHandler on_click) {
    const ui::Hsla fill = ink();
    ui::Div button = button_frame(std::move(id), std::move(label), compact, {fill, fill, paper()});
    // Set on the finished frame, which has no width of its own and is otherwise sized by its label
    // and padding.
    if (full_width) button = std::move(button).w(ui::pct(100));
    const ui::Hsla hover = ink_hover();
    return finish(std::move(button), disabled, BUTTON_DISABLED_OPACITY, ui::HoverStyle().bg(hover).border_color(hover),
                  std::move(on_click));
}

ui::Div secondary_button(std::string id, std::string label, bool compact, bool disabled, ui::ClickHandler on_click) {
    return finish(button_frame(std::move(id), std::move(label), compact, {line(), paper(), ink()}), disabled,
                  BUTTON_DISABLED_OPACITY, ui::HoverStyle().bg(sand()), std::move(on_click));
}

ui::Div link_button(std::string id, std::string label, bool disabled, ui::ClickHandler on_click, float font_size) {
    const ui::Hsla colour = ink();
    // The underline is a bottom border 1 px below the text, not a text decoration, which is why
    // the hover style has to change both the text and the border colour. A font size of 14 gives a
    // line height of 17.5.
    ui::Div link = ui::div()
                       .id(std::move(id))
                       .flex()
                       .items_center()
                       .text_size(font_size)
                       .line_height(1.25f * font_size)
                       .text_color(colour)
                       .border_b(1)
                       .border_color(colour)
                       .pb(1)
                       .child(ui::text(std::move(label)));
    const ui::Hsla hover = accent();
    return finish(std::move(link), disabled, 0.5f, ui::HoverStyle().text_color(hover).border_color(hover),
                  std::move(on_click));
}

ui::Div checkbox(std::string id, bool checked, std::string label, ui::ClickHandler on_click, float font_size) {
    ui::Div box = ui::div()
                      .size(17)
                      .flex_shrink_0()
                      .border(1)
                      .rounded(4)
                      .flex()
                      .items_center()
                      .justify_center()
                      .bg(checked ? ink() : paper())
                      .border_color(checked ? ink() : line());
    // The tick is added only when checked, while the box keeps its fixed 17 px either way, so the
    // label does not move. icon takes an Rgba, hence paper's code instead of paper().
    if (checked) box = std::move(box).child(icon("norvex/check.svg", rgb_hex(0xFCFBF7), 11, 11));
    return ui::div()
        .id(std::move(id))
        .flex_row()
        .items_center()
        .gap(10)
        .cursor_pointer()
        .child(std::move(box))
        .child(ui::div().text_size(font_size).text_color(ink()).child(ui::text(std::move(label))))
        .on_click(std::move(on_click));
}

namespace {

// Hands `url` to the browser; nothing is reported back.
void open_in_browser(ui::App& app, const std::string& url) {
    // Without a URL service the click does nothing; the result of open is dropped on purpose.
    if (auto& urls = app.services().urls) (void)urls->open(url);
}

}  // namespace

ui::Div credit_link(std::string id, std::string label) {
    // Two icons of the same size lie on each other: the gold one in the flow, the black one
    // absolute at the corner of this relative box and drawn over it. Both have their own colour,
    // so hovering the link recolours only its label.
    ui::Div mark = ui::div()
                       .relative()
                       .size(24)
                       .flex_shrink_0()
                       .child(icon("norvex/zbr-gold.svg", rgb_hex(0xF2C50A), 24, 24))
                       .child(ui::div().absolute().top(0).left(0).size(24).child(
                           icon("norvex/zbr-ink.svg", rgb_hex(0x000000), 24, 24)));
    return ui::div()
        .id(std::move(id))
        .flex_row()
        .items_center()
        .gap(8)
        .rounded(3)
        .text_size(13)
        .line_height(16)
        .font_weight(500)
        .text_color(muted())
        .cursor_pointer()
        .hover(ui::HoverStyle().text_color(ink()))
        .child(std::move(mark))
        .child(ui::div().mt(-1).child(ui::text(std::move(label))))
        .on_click([](const ui::ClickEvent&, ui::Window&, ui::App& app) {
            open_in_browser(app, std::string(maker_site_url()));
        });
}

// ---- Select controls -------------------------------------------------------

ui::Div select_field(std::string id, std::string value, bool open, bool disabled, ui::ClickHandler on_click) {
    // The 46 px height is the 22 px line, 11 px of padding above and below, and two 1 px borders.
    // The value takes the free width and may shrink to nothing, so a long one is cut short and the
    // chevron stays in view.
    ui::Div field =
        ui::div()
            .id(std::move(id))
            .w(ui::pct(100))
            .h(46)
            .py(11)
            .px(13)
            .flex_row()
            .items_center()
            .justify_between()
            .gap(10)
            .rounded(7)
            .border(1)
            .border_color(open ? accent() : line())
            .bg(paper())
            .text_size(16)
            .line_height(22)
            .font_weight(400)
            .text_color(ink())
            .child(ui::div().flex_1().min_w(0).truncate().child(ui::text(std::move(value))))
            .child(icon(open ? "norvex/chevron-up.svg" : "norvex/chevron-down.svg", rgb_hex(0x666A71), 12, 12));
    return finish(std::move(field), disabled, BUTTON_DISABLED_OPACITY, ui::HoverStyle().border_color(hover_border()),
                  std::move(on_click));
}

ui::Div select_trigger(std::string id, std::string label, bool compact, bool open, ui::ClickHandler on_click) {
    // There is no disabled state here, so the pointer, hover and listener are set directly. The
    // accent border and the upward chevron both follow `open`, which the caller supplies.
    return ui::div()
        .id(std::move(id))
        .flex_row()
        .min_h(compact ? 32.0f : 38.0f)
        .pl(compact ? 10.0f : 12.0f)
        .pr(compact ? 9.0f : 11.0f)
        .py(compact ? 4.0f : 6.0f)
        .rounded(7)
        .border(1)
        .border_color(open ? accent() : line())
        .bg(paper())
        .text_size(compact ? 13.0f : 14.0f)
        .font_weight(400)
        .text_color(ink())
        .items_center()
        .gap(10)
        .cursor_pointer()
        .hover(ui::HoverStyle().border_color(hover_border()))
        .child(ui::text(std::move(label)))
        .child(icon(open ? "norvex/chevron-up.svg" : "norvex/chevron-down.svg", rgb_hex(0x666A71), 11, 11))
        .on_click(std::move(on_click));
}

// ---- Brand -----------------------------------------------------------------

ui::Div brand_mark(float size) {
    struct Bar {
        int height_units;
        std::uint32_t fill;
    };
    // Heights are in units of a 250-unit square. They add up to 194, and justify_between spreads
    // the remaining 56 over four gaps of 14 units each.
    static constexpr std::array<Bar, 5> BARS{
        {{56, 0xF4B400}, {46, 0x1E9E57}, {38, 0xA6D96A}, {30, 0xF2994A}, {24, 0xE5484D}}};
    const float s = size / 250.0f;
    // The corner radius is 14 units but at least 1.5 px, a floor that applies below a size of
    // about 26.8. At 28 the scale is 0.112, so the radius is 1.568 and the first bar is 6.272 px
    // high.
    const float radius = std::max(s * 14.0f, 1.5f);
    ui::Div mark = ui::div().w(size).h(size).flex_shrink_0().flex_col().items_center().justify_between();
    for (std::size_t i = 0; i < BARS.size(); ++i) {
        const float height = s * static_cast<float>(BARS[i].height_units);
        ui::Div bar = ui::div().w(s * 220.0f).h(height).bg(hex(BARS[i].fill));
        // The last bar is rounded below only, by its full height.
        if (i + 1 == BARS.size())
            bar = std::move(bar).rounded_b(std::max(height, 2.5f));
        else
            bar = std::move(bar).rounded(radius);
        mark = std::move(mark).child(std::move(bar));
    }
    return mark;
}

ui::Div brand_header(std::string font_family, bool on_dark) {
    return ui::div()
        .flex_row()
        .items_center()
        .gap(7)
        .child(brand_mark(28))
        .child(ui::div()
                   .mt(-1.5f)
                   .font_family(std::move(font_family))
                   .font_weight(500)
                   .text_size(20)
                   .line_height(20)
                   .text_color(on_dark ? paper() : ink())
                   .child(ui::text("Norvex")));
}

// ---- Footer and containers -------------------------------------------------

namespace {

// En and any value outside the enum reach the final return, so the result is never empty. The
// switch has no default, which lets a compiler warn when a new Locale lacks a case.
std::string_view locale_code(Locale locale) {
    switch (locale) {
    case Locale::Hu: return "hu";
    case Locale::Ro: return "ro";
    case Locale::En: break;
    }
    return "en";
}

// `key` ends the element id, `path` is appended to the base address, and `title` is the text
// looked up for translation, so rewording it also changes the lookup.
struct LegalLink {
    std::string_view key;
    std::string_view path;
    std::string_view title;
};

constexpr std::array<LegalLink, 3> LEGAL_LINKS{{
    {"terms", "/terms", "Terms and Conditions"},
    {"privacy", "/privacy", "Privacy Policy"},
    {"key-policy", "/key-policy", "Key Policy"},
}};

}  // namespace

// Strips every trailing slash from the base because the path brings its own: "base//" with
// "/terms" and Ro gives "base/terms?locale=ro". The path must start with a slash and carry no
// query, since the question mark is always added.
std::string legal_url(std::string_view base_url, std::string_view path, Locale locale) {
    while (!base_url.empty() && base_url.back() == '/') base_url.remove_suffix(1);
    std::string url(base_url);
    url += path;
    url += "?locale=";
    url += locale_code(locale);
    return url;
}

ui::Div legal_footer(std::string_view id_prefix, std::string_view base_url, Locale locale) {
    ui::Div row = ui::div().flex_row().flex_wrap().items_center().gap_x(18).gap_y(6).text_size(13).text_color(muted());
    for (const LegalLink& link : LEGAL_LINKS) {
        // The prefix keeps the ids of several footers apart: "login" gives "login-legal-terms".
        std::string id(id_prefix);
        id += "-legal-";
        id += link.key;
        // The address is composed now and captured by value, as `base_url` is only a view that may
        // be gone by the time of the click. After a change of locale the footer must be built
        // again to update both text and target.
        row = std::move(row).child(
            ui::div()
                .id(std::move(id))
                .cursor_pointer()
                .hover(ui::HoverStyle().text_color(ink()))
                .child(ui::text(i18n::tr(locale, link.title)))
                .on_click([url = legal_url(base_url, link.path, locale)](const ui::ClickEvent&, ui::Window&,
                                                                         ui::App& app) { open_in_browser(app, url); }));
    }
    return row;
}

// The zero minimum width lets the card become narrower than its content inside a flex row.
ui::Div card() { return ui::div().min_w(0).p(24).rounded(12).border(1).border_color(line()).bg(paper()); }

ui::Div notice_box() {
    return ui::div()
        .w(ui::pct(100))
        .min_w(0)
        .p(16)
        .rounded(8)
        .border(1)
        .border_color(hex(0xA7D4B8))
        .bg(hex(0xEEF7F1))
        .text_size(14)
        .line_height(20)
        .text_color(ink());
}

// Sets only spacing and text size; colour, hover and click are left to the caller.
ui::Div menu_row() { return ui::div().py(6).text_size(13.5f); }

}  // namespace norvex::theme
