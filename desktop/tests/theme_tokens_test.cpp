// The kit's colour parser, the tokens handed to the UI kit and the icons.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "settings/i18n.h"
#include "support/kit_testing.h"
#include "testing/ui_testing.h"
#include "theme/theme.h"

namespace norvex::theme {
namespace {

using namespace kit_testing;
using ui::testing::ElementRef;
using ui::testing::LaidOut;

// ---- Colours ---------------------------------------------------------------

TEST(ParseHexColor, ReadsTheTextsColourAndFallsBackToInk) {
    // Here ui::rgb already yields an Hsla, so it compares directly with the parser's result.
    const ui::Hsla ink_colour = ui::rgb(0x0E1116);
    struct Case {
        const char* text;
        std::uint32_t expected;
    };
    // Rows fall into three groups: plain six-digit texts with any number of leading hashes, odd
    // lengths that keep just the low 24 bits, and texts that cannot be read or exceed 32 bits,
    // which give ink. "#000000FF0" shows that the value counts and not the number of digits.
    const std::vector<Case> cases = {
        {"#176D48", 0x176D48},  {"176D48", 0x176D48},     {"###176D48", 0x176D48}, {"#abcdef", 0xABCDEF},
        {"#ABCDEF", 0xABCDEF},  {"#FFF", 0x000FFF},       {"#AABBCCDD", 0xBBCCDD}, {"#000000FF0", 0x000FF0},
        {"+FFFFFF", 0xFFFFFF},  {"#1FFFFFFFF", 0x0E1116}, {"", 0x0E1116},          {"#", 0x0E1116},
        {"+", 0x0E1116},        {"-", 0x0E1116},          {"-1", 0x0E1116},        {" #176D48", 0x0E1116},
        {"#17 6D48", 0x0E1116}, {"#176D4G", 0x0E1116},    {"#++1", 0x0E1116},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_hex_color(c.text, 1.0f), ui::rgb(c.expected));
    }
    // The fallback affects the colour part alone; the alpha argument is kept.
    EXPECT_EQ(parse_hex_color("nope", 0.35f), (ui::Hsla{ink_colour.h, ink_colour.s, ink_colour.l, 0.35f}));
}

// Expected values are fractions from 0 to 1, hue included. For the accent, lightness is 132 / 510
// and saturation 86 / 132, hence the small tolerance on rounded decimals.
TEST(ParseHexColor, ConvertsToHueSaturationLightness) {
    const ui::Hsla accent_colour = parse_hex_color("#176D48", 1.0f);
    EXPECT_NEAR(accent_colour.h, 0.428295, 5e-7);
    EXPECT_NEAR(accent_colour.s, 0.651515, 5e-7);
    EXPECT_NEAR(accent_colour.l, 0.258824, 5e-7);
    EXPECT_EQ(parse_hex_color("+FFFFFF", 1), (ui::Hsla{0, 0, 1, 1}));
    // With equal channels the hue is undefined; the parser settles on exactly 0 instead of
    // dividing by zero.
    EXPECT_EQ(parse_hex_color("#808080", 1).h, 0);
    EXPECT_EQ(parse_hex_color("#808080", 1).s, 0);
    EXPECT_EQ(parse_hex_color("#000000", 1), (ui::Hsla{0, 0, 0, 1}));
    EXPECT_FLOAT_EQ(parse_hex_color("#FFFF00", 1).h, 1.0f / 6.0f);
    EXPECT_FLOAT_EQ(parse_hex_color("#FF00FF", 1).h, 5.0f / 6.0f);  // red case, negative remainder
    EXPECT_EQ(parse_hex_color("#176D48", 0.35f).a, 0.35f);
    // An alpha above 1 comes back as given, so limiting the range is left to the caller.
    EXPECT_EQ(parse_hex_color("#176D48", 7.5f).a, 7.5f);
    const ui::Hsla hover = hover_border();
    EXPECT_NEAR(hover.h, 0.583333, 5e-7);
    EXPECT_NEAR(hover.s, 0.020202, 5e-7);
    EXPECT_NEAR(hover.l, 0.611765, 5e-7);
}

TEST(ApplyUiTheme, WritesTheTokensBitForBitFromTheirHexValues) {
    ui::testing::TestApp app;
    const ui::Theme defaults;
    // Must run before the theme is read below; the separate defaults object is not affected by it.
    apply_ui_theme(app.app(), "Figtree");
    const ui::Theme& t = app.app().theme();
    EXPECT_EQ(t.font_family, "Figtree");
    EXPECT_EQ(t.text_size, 15);
    EXPECT_EQ(t.radius, 7);
    EXPECT_EQ(t.radius_lg, 12);
    EXPECT_FALSE(t.shadows);
    auto c = [](const char* hex) { return parse_hex_color(hex, 1.0f); };
    // The left side is what the theme holds, the right side what the parser makes of the hex text.
    // Selection alone is translucent.
    const std::vector<std::pair<ui::Hsla, ui::Hsla>> tokens = {
        {t.background, c("#FCFBF7")},
        {t.foreground, c("#0E1116")},
        {t.border, c("#DDD9CC")},
        {t.input_border, c("#DDD9CC")},
        {t.ring, c("#176D48")},
        {t.caret, c("#0E1116")},
        {t.selection, parse_hex_color("#176D48", 0.2f)},
        {t.muted, c("#EBE7DC")},
        {t.muted_foreground, c("#666A71")},
        {t.popover, c("#FCFBF7")},
        {t.popover_foreground, c("#0E1116")},
        {t.primary, c("#0E1116")},
        {t.primary_active, c("#0E1116")},
        {t.primary_hover, c("#292D32")},
        {t.primary_foreground, c("#FCFBF7")},
        {t.secondary, c("#FCFBF7")},
        {t.secondary_active, c("#EBE7DC")},
        {t.secondary_hover, c("#EBE7DC")},
        {t.secondary_foreground, c("#0E1116")},
        {t.accent, c("#EBE7DC")},
        {t.accent_foreground, c("#0E1116")},
    };
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        SCOPED_TRACE(i);
        // A byte comparison is stricter than float equality, which treats 0 and -0 as the same. It
        // needs Hsla to be free of padding.
        EXPECT_EQ(std::memcmp(&tokens[i].first, &tokens[i].second, sizeof(ui::Hsla)), 0);
    }
    // What the application does not set keeps the kit's light defaults.
    EXPECT_EQ(t.overlay, defaults.overlay);
}

// ---- Icons -----------------------------------------------------------------

TEST(Icon, IsSizedTintedAndNeverShrinks) {
    // Unequal width and height reveal swapped arguments.
    ui::Element e = icon("norvex/check.svg", ui::rgb(0xFCFBF7), 11, 12);
    const ui::Node& n = e.node();
    EXPECT_EQ(n.kind, ui::NodeKind::Svg);
    EXPECT_EQ(n.text, "norvex/check.svg");
    EXPECT_EQ(n.style.width, ui::px(11));
    EXPECT_EQ(n.style.height, ui::px(12));
    EXPECT_EQ(n.style.shrink, 0);
    EXPECT_EQ(n.style.text.color, paper());
    EXPECT_FALSE(n.id);
    EXPECT_FALSE(n.listeners);
}

TEST(PanelIcon, FrameAndDividerShareTheColour) {
    const ui::Hsla translucent = ui::to_hsla(ui::Rgba{0.4f, 0.41f, 0.44f, 0.5f});
    // The 4000 px neighbour overfills the 200 px row, so a frame that could shrink would fall
    // below 18 px.
    LaidOut laid(ui::div().flex_row().child(panel_icon(translucent)).child(ui::div().w(4000)), {200, 100});
    ElementRef frame = laid.root().child(0);
    EXPECT_EQ(frame.rect().width, 18);
    EXPECT_EQ(frame.rect().height, 14);
    EXPECT_EQ(frame.node().style.border.left, 1.5f);
    EXPECT_EQ(frame.node().style.radius.top_left, 3);
    ElementRef divider = frame.child(0);
    // Exact layout, before the window's pixel snapping.
    EXPECT_FLOAT_EQ(divider.node().layout.local.x, 1.5f + 3.5f);
    EXPECT_FLOAT_EQ(divider.node().layout.size.width, 1.5f);
    // 14 px less two borders of 1.5 px leaves 11.
    EXPECT_FLOAT_EQ(divider.node().layout.size.height, 14 - 3);
    // Frame and divider must carry the same colour with its alpha of 0.5 intact.
    EXPECT_EQ(*frame.node().style.border_color, translucent);
    EXPECT_EQ(*divider.node().style.background, translucent);
}

}  // namespace
}  // namespace norvex::theme
