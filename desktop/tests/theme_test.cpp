/*
 * Checks the colour parser, the theme tokens and the small UI builders of the theme module against
 * fixed expected values. Layout cases build an element, wrap it in LaidOut and read styles,
 * rectangles and listener counts from the node tree. Cases that need pointer input open a window
 * in a TestApp, run it until idle so that there is a frame to search, act, and run it until idle
 * again before reading the outcome. Probe tells whether a builder kept or discarded its click
 * handler, and hovered_style previews a hover without moving a pointer.
 */
#include "theme/theme.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "settings/i18n.h"
#include "testing/ui_testing.h"

namespace norvex::theme {
namespace {

using ui::testing::ElementRef;
using ui::testing::LaidOut;

// A click callback that counts its calls and whose capture tells whether it
// is still held somewhere.
struct Probe {
    // The count lives on the heap so that the probe and the handlers it made share one number. It
    // has to stay declared before watch, because members are initialised in declaration order and
    // watch is built from it.
    std::shared_ptr<int> calls = std::make_shared<int>(0);
    std::weak_ptr<int> watch = calls;
    // Copies the shared pointer into the lambda, so the count lives as long as something holds the
    // handler. Call it before drop(): afterwards the copy would be null and a click would
    // dereference it.
    ui::ClickHandler handler() {
        return [c = calls](const ui::ClickEvent&, ui::Window&, ui::App&) { ++*c; };
    }
    // Drops the probe's own reference, leaving only the element's.
    void drop() { calls.reset(); }
    // Becomes true once the last owner of the count is gone. Without an earlier drop() the probe
    // is itself an owner, and the answer stays false whatever the element did with the handler.
    bool released() const { return watch.expired(); }
};

// Works on a copy of the base style and lays the hover refinement over it, so fields the hover
// leaves alone keep their base value. A node without a hover refinement yields its base style
// unchanged, which is why disabled controls are checked with has_hover_style() instead.
ui::Style hovered_style(const ui::Node& node) {
    ui::Style style = node.style;
    if (node.hover) node.hover->apply_to(style);
    return style;
}

// Compares the bare number and ignores whether the length is auto; where that matters the test
// asks is_auto() itself.
float px(const ui::Length& l) { return l.value; }

// ---- Colours ---------------------------------------------------------------

TEST(ParseHexColor, ReadsTheTextsColourAndFallsBackToInk) {
    // The expected fallback colour, also used below to check that a fallback keeps the caller's
    // alpha.
    const ui::Hsla ink_colour = rgba_to_hsla(rgb_hex(0x0E1116));
    struct Case {
        const char* text;
        std::uint32_t expected;
    };
    // The text is read as one hexadecimal number after its leading hashes are dropped, and the low
    // 24 bits become the colour. So "#FFF" is 0x000FFF rather than white, and "#AABBCCDD" loses
    // its top byte and gives 0xBBCCDD. Nine digits pass while the value fits 32 bits, as
    // "#000000FF0" does, but "#1FFFFFFFF" overflows and falls back. One plus sign is accepted; a
    // minus sign, a space, a second plus or a stray letter falls back to ink.
    const std::vector<Case> cases = {
        {"#176D48", 0x176D48},  {"176D48", 0x176D48},     {"###176D48", 0x176D48}, {"#abcdef", 0xABCDEF},
        {"#ABCDEF", 0xABCDEF},  {"#FFF", 0x000FFF},       {"#AABBCCDD", 0xBBCCDD}, {"#000000FF0", 0x000FF0},
        {"+FFFFFF", 0xFFFFFF},  {"#1FFFFFFFF", 0x0E1116}, {"", 0x0E1116},          {"#", 0x0E1116},
        {"+", 0x0E1116},        {"-", 0x0E1116},          {"-1", 0x0E1116},        {" #176D48", 0x0E1116},
        {"#17 6D48", 0x0E1116}, {"#176D4G", 0x0E1116},    {"#++1", 0x0E1116},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_hex_color(c.text, 1.0f), rgba_to_hsla(rgb_hex(c.expected)));
    }
    // Unreadable text replaces hue, saturation and lightness with those of ink, while the
    // requested alpha of 0.35 still goes through.
    EXPECT_EQ(parse_hex_color("nope", 0.35f), (ui::Hsla{ink_colour.h, ink_colour.s, ink_colour.l, 0.35f}));
}

// The accent numbers can be worked out by hand: the channels are 23, 109 and 72, so lightness is
// (109 + 23) / 510 = 0.258824 and saturation is 86 / 132 = 0.651515. Green is the largest channel,
// so hue is (2 + (72 - 23) / 86) / 6 = 0.428295, a fraction of a full turn rather than degrees.
TEST(ParseHexColor, ConvertsToHueSaturationLightness) {
    const ui::Hsla accent_colour = parse_hex_color("#176D48", 1.0f);
    EXPECT_NEAR(accent_colour.h, 0.428295, 5e-7);
    EXPECT_NEAR(accent_colour.s, 0.651515, 5e-7);
    EXPECT_NEAR(accent_colour.l, 0.258824, 5e-7);
    // Greys have equal channels, so the hue and saturation formulas would divide by zero; the
    // conversion has to give exactly 0 for both.
    EXPECT_EQ(parse_hex_color("+FFFFFF", 1), (ui::Hsla{0, 0, 1, 1}));
    EXPECT_EQ(parse_hex_color("#808080", 1).h, 0);
    EXPECT_EQ(parse_hex_color("#808080", 1).s, 0);
    EXPECT_EQ(parse_hex_color("#000000", 1), (ui::Hsla{0, 0, 0, 1}));
    // Red and green tie for the largest channel here. Either branch of the hue formula gives 1/6,
    // so the order in which channels are tested does not matter.
    EXPECT_FLOAT_EQ(parse_hex_color("#FFFF00", 1).h, 1.0f / 6.0f);
    EXPECT_FLOAT_EQ(parse_hex_color("#FF00FF", 1).h, 5.0f / 6.0f);  // red case, negative remainder
    EXPECT_EQ(parse_hex_color("#176D48", 0.35f).a, 0.35f);
    // Alpha is passed through unclamped, even above 1.
    EXPECT_EQ(parse_hex_color("#176D48", 7.5f).a, 7.5f);
    // These three values match the channels 154, 156 and 158: lightness 312 / 510, saturation 4 /
    // 198 and a hue of 210 degrees, or 0.583333 of a turn.
    const ui::Hsla hover = hover_border();
    EXPECT_NEAR(hover.h, 0.583333, 5e-7);
    EXPECT_NEAR(hover.s, 0.020202, 5e-7);
    EXPECT_NEAR(hover.l, 0.611765, 5e-7);
}

TEST(ApplyUiTheme, WritesTheTokensBitForBitFromTheirHexValues) {
    ui::testing::TestApp app;
    // An untouched theme, kept to compare with a field that apply_ui_theme should leave alone.
    const ui::Theme defaults;
    apply_ui_theme(app.app(), "Figtree");
    const ui::Theme& t = app.app().theme();
    EXPECT_EQ(t.font_family, "Figtree");
    EXPECT_EQ(t.text_size, 15);
    EXPECT_EQ(t.radius, 7);
    EXPECT_EQ(t.radius_lg, 12);
    EXPECT_FALSE(t.shadows);
    // Shorthand for an opaque colour. The selection token is the one entry below that needs its
    // own alpha, 0.2, and so calls the parser directly.
    auto c = [](const char* hex) { return parse_hex_color(hex, 1.0f); };
    // Pairs the value found in the theme with the value expected from its hex text. A new token
    // needs a row here, and the index in the trace tells which row failed.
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
        // Compares raw bytes instead of using ==, so even a negative zero in place of zero would
        // fail. This relies on Hsla having no padding bytes.
        EXPECT_EQ(std::memcmp(&tokens[i].first, &tokens[i].second, sizeof(ui::Hsla)), 0);
    }
    // What the application does not set keeps the kit's light defaults.
    EXPECT_EQ(t.overlay, defaults.overlay);
}

// ---- Icons -----------------------------------------------------------------

TEST(Icon, IsSizedTintedAndNeverShrinks) {
    // The icon is inspected straight from its node, without layout. Width and height differ on
    // purpose in the call, so swapping the two arguments would be noticed.
    ui::Element e = icon("norvex/check.svg", rgb_hex(0xFCFBF7), 11, 12);
    const ui::Node& n = e.node();
    EXPECT_EQ(n.kind, ui::NodeKind::Svg);
    // For an Svg node the text field carries the asset path, and the tint travels in the text
    // colour.
    EXPECT_EQ(n.text, "norvex/check.svg");
    EXPECT_EQ(n.style.width, ui::px(11));
    EXPECT_EQ(n.style.height, ui::px(12));
    // A shrink factor of 0 stops a crowded flex row from squeezing the icon below its given size.
    EXPECT_EQ(n.style.shrink, 0);
    EXPECT_EQ(n.style.text.color, paper());
    EXPECT_FALSE(n.id);
    EXPECT_FALSE(n.listeners);
}

// Places the icon beside a 4000 px sibling in a 200 px wide area, so the frame keeps its 18 px
// only if it refuses to shrink. The half-transparent colour also shows that alpha reaches both the
// border and the divider.
TEST(PanelIcon, FrameAndDividerShareTheColour) {
    const ui::Rgba translucent{0.4f, 0.41f, 0.44f, 0.5f};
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
    // The divider fills the frame's inner height: 14 minus a 1.5 px border at the top and at the
    // bottom, which leaves 11.
    EXPECT_FLOAT_EQ(divider.node().layout.size.height, 14 - 3);
    EXPECT_EQ(*frame.node().style.border_color, rgba_to_hsla(translucent));
    EXPECT_EQ(*divider.node().style.background, rgba_to_hsla(translucent));
}

// ---- Buttons ---------------------------------------------------------------

struct ButtonCase {
    const char* name;
    bool compact;
    bool disabled;
    bool full_width;
    // Expected pixels: minimum height, horizontal padding, vertical padding and font size. The
    // compact flag alone changes them; disabled and full width leave them as they are.
    float min_h, pad_x, pad_y, text;
};

// Runs the size and state flags through one table, so that disabled is also checked together with
// compact and full width. The 400 px parent gives the full-width rows a known width to fill.
TEST(PrimaryButton, SizesAndStates) {
    const std::vector<ButtonCase> cases = {
        {"normal", false, false, false, 46, 22, 10, 15},
        {"compact", true, false, false, 38, 16, 8, 14},
        {"full width", false, false, true, 46, 22, 10, 15},
        {"disabled", false, true, false, 46, 22, 10, 15},
        {"compact disabled full", true, true, true, 38, 16, 8, 14},
    };
    for (const ButtonCase& c : cases) {
        SCOPED_TRACE(c.name);
        Probe probe;
        LaidOut laid(ui::div().w(400).child(
            primary_button("submit-login-btn", "log in", c.compact, c.disabled, c.full_width, probe.handler())));
        // From here on the element holds the sole remaining reference to the count, so released()
        // reveals whether the builder stored the handler or threw it away.
        probe.drop();
        ElementRef b = laid.find("submit-login-btn");
        // Stops the test here if the id is not found, since the following lines read through the
        // reference.
        ASSERT_TRUE(b);
        const ui::Style& s = b.node().style;
        EXPECT_EQ(px(s.min_height), c.min_h);
        EXPECT_EQ(px(s.padding.left), c.pad_x);
        EXPECT_EQ(px(s.padding.right), c.pad_x);
        EXPECT_EQ(px(s.padding.top), c.pad_y);
        EXPECT_EQ(*s.text.size, c.text);
        EXPECT_EQ(*s.text.weight, 500);
        EXPECT_EQ(s.radius.bottom_right, 8);
        EXPECT_EQ(s.border.top, 1);
        EXPECT_EQ(*s.background, ink());
        EXPECT_EQ(*s.border_color, ink());
        EXPECT_EQ(*s.text.color, paper());
        EXPECT_EQ(s.align_items, ui::Align::Center);
        EXPECT_EQ(s.justify, ui::Justify::Center);
        // The minimum height is a lower bound, so the laid-out button may be taller if its text
        // needs the room.
        EXPECT_GE(b.rect().height, c.min_h);
        EXPECT_EQ(b.text(), "log in");
        if (c.full_width)
            EXPECT_EQ(b.rect().width, 400);
        else
            EXPECT_TRUE(s.width.is_auto());
        // Disabling must do more than fade the button: the cursor stays unset, there is no hover
        // style, and the handler is not merely left uncalled but no longer held.
        if (c.disabled) {
            EXPECT_EQ(s.opacity, 0.55f);
            EXPECT_FALSE(s.cursor);
            EXPECT_FALSE(b.has_hover_style());
            EXPECT_EQ(b.click_listeners(), 0u);
            EXPECT_TRUE(probe.released());
        } else {
            EXPECT_EQ(s.opacity, 1);
            EXPECT_EQ(s.cursor, ui::Cursor::Pointer);
            // Fill and border have to change together on hover, otherwise the 1 px border would
            // stand out as a dark outline around the lighter fill.
            EXPECT_EQ(hovered_style(b.node()).background, ink_hover());
            EXPECT_EQ(hovered_style(b.node()).border_color, ink_hover());
            EXPECT_EQ(hovered_style(b.node()).text.color, paper());
            EXPECT_EQ(b.click_listeners(), 1u);
            EXPECT_FALSE(probe.released());
        }
    }
}

// Shares one table between two builders with different signatures. danger_button takes no compact
// argument, so the compact column must stay false in danger rows or the expected sizes would not
// match.
TEST(DangerAndSecondaryButtons, ColoursSizesAndStates) {
    struct Case {
        const char* name;
        bool secondary;
        bool compact;
        bool disabled;
        // pad_x also fixes the frame width of these empty buttons: 2 * 22 + 2 = 46 for the normal
        // size and 2 * 16 + 2 = 34 for compact.
        float min_h, pad_x, pad_y, text;
        // The two hover colours are read only for enabled rows. A secondary button changes its
        // fill on hover but keeps its border, hence line() in both border columns.
        ui::Hsla fill, border, label, hover_fill, hover_border;
    };
    const ui::Hsla dark_red = parse_hex_color("#991B1B", 1);
    const std::vector<Case> cases = {
        {"danger", false, false, false, 46, 22, 10, 15, danger(), danger(), paper(), dark_red, dark_red},
        {"danger disabled", false, false, true, 46, 22, 10, 15, danger(), danger(), paper(), dark_red, dark_red},
        {"secondary", true, false, false, 46, 22, 10, 15, paper(), line(), ink(), sand(), line()},
        {"secondary compact", true, true, false, 38, 16, 8, 14, paper(), line(), ink(), sand(), line()},
        {"secondary compact disabled", true, true, true, 38, 16, 8, 14, paper(), line(), ink(), sand(), line()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Probe probe;
        ui::Div built = c.secondary ? secondary_button("b", "", c.compact, c.disabled, probe.handler())
                                    : danger_button("b", "", c.disabled, probe.handler());
        // Dropping is possible as soon as the button is built, because the builder has taken its
        // handler by then; layout plays no part in it.
        probe.drop();
        // The flex row lets the button take its natural width. As a stretched child of a column it
        // would fill the parent and the width check below would fail.
        LaidOut laid(ui::div().flex_row().child(std::move(built)));
        ElementRef b = laid.find("b");
        const ui::Style& s = b.node().style;
        EXPECT_EQ(px(s.min_height), c.min_h);
        EXPECT_EQ(px(s.padding.left), c.pad_x);
        EXPECT_EQ(px(s.padding.bottom), c.pad_y);
        EXPECT_EQ(*s.text.size, c.text);
        EXPECT_EQ(*s.text.weight, 500);
        EXPECT_EQ(*s.background, c.fill);
        EXPECT_EQ(*s.border_color, c.border);
        EXPECT_EQ(*s.text.color, c.label);
        // An empty label still gives the frame: padding and border around nothing.
        EXPECT_EQ(b.rect().width, 2 * c.pad_x + 2);
        EXPECT_GE(b.rect().height, c.min_h);
        if (c.disabled) {
            EXPECT_EQ(s.opacity, 0.55f);
            EXPECT_FALSE(s.cursor);
            EXPECT_FALSE(b.has_hover_style());
            EXPECT_EQ(b.click_listeners(), 0u);
            EXPECT_TRUE(probe.released());
        } else {
            EXPECT_EQ(s.cursor, ui::Cursor::Pointer);
            const ui::Style h = hovered_style(b.node());
            EXPECT_EQ(h.background, c.hover_fill);
            EXPECT_EQ(h.border_color, c.hover_border);
            EXPECT_EQ(h.text.color, c.label);
            EXPECT_EQ(b.click_listeners(), 1u);
        }
    }
}

// The line height is 1.25 times the font size, for example 12.5 * 1.25 = 15.625. These products
// are exact in binary floating point, so the line height can be compared with plain equality.
TEST(LinkButton, LineHeightUnderlineAndStates) {
    struct Case {
        float font_size;
        float line_height;
        bool disabled;
    };
    const std::vector<Case> cases = {{12, 15, false},        {12.5f, 15.625f, false}, {13, 16.25f, false},
                                     {13.5f, 16.875f, true}, {14, 17.5f, false},      {14.5f, 18.125f, true},
                                     {22, 27.5f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.font_size);
        Probe probe;
        LaidOut laid(
            ui::div().flex_row().child(link_button("retry", "Retry", c.disabled, probe.handler(), c.font_size)));
        probe.drop();
        ElementRef l = laid.find("retry");
        const ui::Style& s = l.node().style;
        EXPECT_EQ(*s.text.line_height, c.line_height);
        EXPECT_EQ(*s.text.size, c.font_size);
        // The extra 2 px are 1 px of bottom padding and 1 px of bottom border. The layout size is
        // read rather than rect(), because heights such as 17.625 would not survive pixel
        // snapping.
        EXPECT_FLOAT_EQ(l.node().layout.size.height, c.line_height + 2);
        EXPECT_EQ(s.border.bottom, 1);
        // The underline is drawn as a bottom border, so the other three sides must have no width.
        EXPECT_EQ(s.border.top + s.border.left + s.border.right, 0);
        EXPECT_EQ(px(s.padding.bottom), 1);
        EXPECT_EQ(px(s.padding.top), 0);
        EXPECT_EQ(*s.text.color, ink());
        EXPECT_EQ(*s.border_color, ink());
        // Weight and family stay unset so that the link takes them over from the text around it.
        EXPECT_FALSE(s.text.weight);
        EXPECT_FALSE(s.text.family);
        if (c.disabled) {
            // Links fade to 0.5, whereas the framed buttons above use 0.55.
            EXPECT_EQ(s.opacity, 0.5f);
            EXPECT_FALSE(s.cursor);
            EXPECT_FALSE(l.has_hover_style());
            EXPECT_EQ(l.click_listeners(), 0u);
            EXPECT_TRUE(probe.released());
        } else {
            EXPECT_EQ(s.cursor, ui::Cursor::Pointer);
            // The underline has to follow the text colour on hover, since it is a border with a
            // colour of its own.
            EXPECT_EQ(hovered_style(l.node()).text.color, accent());
            EXPECT_EQ(hovered_style(l.node()).border_color, accent());
            EXPECT_EQ(l.click_listeners(), 1u);
        }
    }
}

// Covers what the style checks cannot: that real pointer movement switches the drawn style and
// that a click reaches the handler. The probe is not dropped here, because its count is read at
// the end.
TEST(Buttons, HoverFollowsThePointerAndAClickCallsOnce) {
    ui::testing::TestApp t;
    Probe probe;
    // The window calls this function to build its content, and each build asks the probe for a
    // fresh handler. They share one count, so it does not matter which build's handler receives
    // the click.
    ui::Window& w = t.open_window([&](ui::Window&, ui::App&) -> ui::Element {
        return ui::div().flex_col().child(primary_button("go", "go", false, false, false, probe.handler()));
    });
    // Lets the window produce its first frame; find needs an element tree to search.
    t.run_until_idle();
    EXPECT_EQ(ui::testing::find(w, "go").style().background, ink());
    ASSERT_TRUE(ui::testing::move_to(w, "go"));
    t.run_until_idle();
    // Here style() reflects the pointer's position, unlike node().style, which holds the base
    // style in the tests above.
    EXPECT_EQ(ui::testing::find(w, "go").style().background, ink_hover());
    ASSERT_TRUE(ui::testing::click(w, "go"));
    t.run_until_idle();
    EXPECT_EQ(*probe.calls, 1);
}

// ---- Checkbox --------------------------------------------------------------

TEST(Checkbox, BoxLooksByStateAndLabelSize) {
    for (bool checked : {false, true}) {
        // 13.5 and 14 are ordinary label sizes; 40 makes the label taller than the 17 px box, so
        // the centring check has something to prove.
        for (float size : {13.5f, 14.0f, 40.0f}) {
            SCOPED_TRACE(std::to_string(checked) + " " + std::to_string(size));
            LaidOut laid(ui::div().flex_row().child(checkbox(
                "int-key-consent", checked, "Allow", [](const ui::ClickEvent&, ui::Window&, ui::App&) {}, size)));
            ElementRef row = laid.find("int-key-consent");
            EXPECT_EQ(row.node().style.cursor, ui::Cursor::Pointer);
            EXPECT_EQ(row.node().style.column_gap, 10);
            EXPECT_EQ(row.click_listeners(), 1u);
            EXPECT_FALSE(row.has_hover_style());
            // The row has a fixed child order that the tests rely on: the box first, then the
            // label.
            ElementRef box = row.child(0);
            EXPECT_EQ(box.rect().width, 17);
            EXPECT_EQ(box.rect().height, 17);
            EXPECT_EQ(box.node().style.radius.top_left, 4);
            EXPECT_EQ(*box.node().style.background, checked ? ink() : paper());
            EXPECT_EQ(*box.node().style.border_color, checked ? ink() : line());
            ElementRef label = row.child(1);
            EXPECT_EQ(*label.node().style.text.size, size);
            EXPECT_EQ(label.text(), "Allow");
            // The label starts after the 17 px box and the 10 px column gap.
            EXPECT_FLOAT_EQ(label.rect().x - box.rect().x, 17 + 10);
            // Centred against a taller label.
            EXPECT_FLOAT_EQ(box.node().layout.local.y + 8.5f,
                            label.node().layout.local.y + label.node().layout.size.height / 2);
            // The tick exists as a child only while checked; it is not hidden by colour. The
            // assertion guards the child(0) access below.
            ASSERT_EQ(box.child_count(), checked ? 1u : 0u);
            if (checked) {
                ElementRef tick = box.child(0);
                EXPECT_EQ(tick.node().text, "norvex/check.svg");
                EXPECT_EQ(tick.rect().width, 11);
                // An 11 px tick centred in a 17 px box leaves (17 - 11) / 2 = 3 px on each side,
                // border included.
                EXPECT_FLOAT_EQ(tick.rect().x - box.rect().x, 3);
                EXPECT_FLOAT_EQ(tick.rect().y - box.rect().y, 3);
                EXPECT_EQ(tick.node().style.text.color, paper());
            }
        }
    }
}

// The listener sits on the row, so a click that lands on the label has to reach it, and exactly
// once. A second listener on the label or the box would make the count 2.
TEST(Checkbox, AClickOnTheLabelGivesExactlyOneCall) {
    ui::testing::TestApp t;
    int calls = 0;
    ui::Window& w = t.open_window([&](ui::Window&, ui::App&) -> ui::Element {
        return ui::div().flex_col().child(checkbox(
            "saved-key-confirm", false, "i have saved my key",
            [&](const ui::ClickEvent&, ui::Window&, ui::App&) { ++calls; }, 14));
    });
    t.run_until_idle();
    ElementRef row = ui::testing::find(w, "saved-key-confirm");
    ElementRef label = row.child(1);
    const ui::Bounds r = label.rect();
    // Clicks at the centre of the label by coordinates. Clicking by the row's id would not say
    // which child was under the pointer.
    ui::testing::click_at(w, {r.x + r.width / 2, r.y + r.height / 2});
    t.run_until_idle();
    EXPECT_EQ(calls, 1);
    // The builder never flips the state itself.
    EXPECT_EQ(ui::testing::find(w, "saved-key-confirm").child(0).child_count(), 0u);
}

// ---- Credit link and legal footer ------------------------------------------

TEST(CreditLink, MarkLayersLabelAndOpensTheMakersSite) {
    ui::testing::TestApp t;
    ui::Window& w = t.open_window([&](ui::Window&, ui::App&) -> ui::Element {
        // A width of 60 px is too narrow for mark and label together, which puts shrinking
        // pressure on the mark.
        return ui::div().flex_row().w(60).child(
            credit_link("login-zbr-credit", i18n::tr(Locale::En, "A Zebrant product")));
    });
    t.run_until_idle();
    ElementRef row = ui::testing::find(w, "login-zbr-credit");
    const ui::Style& s = row.node().style;
    EXPECT_EQ(s.cursor, ui::Cursor::Pointer);
    EXPECT_EQ(*s.text.size, 13);
    EXPECT_EQ(*s.text.line_height, 16);
    EXPECT_EQ(*s.text.weight, 500);
    EXPECT_EQ(*s.text.color, muted());
    EXPECT_EQ(hovered_style(row.node()).text.color, ink());
    ElementRef mark = row.child(0);
    EXPECT_EQ(mark.rect().width, 24);  // never squeezed by the narrow row
    EXPECT_EQ(mark.child(0).node().text, "norvex/zbr-gold.svg");
    EXPECT_EQ(mark.child(0).node().style.text.color, gold());
    // The second layer must share the origin of the first, otherwise the two drawings that make up
    // the mark would appear side by side or shifted.
    ElementRef overlay = mark.child(1);
    EXPECT_EQ(overlay.rect().x, mark.rect().x);
    EXPECT_EQ(overlay.rect().y, mark.rect().y);
    EXPECT_EQ(overlay.child(0).node().text, "norvex/zbr-ink.svg");
    // This layer is tinted pure black, which differs from the ink() colour used for text.
    EXPECT_EQ(overlay.child(0).node().style.text.color, (ui::Hsla{0, 0, 0, 1}));
    // The displayed text begins with a lower-case letter although the lookup key begins with a
    // capital.
    EXPECT_EQ(row.child(1).text(), "a Zebrant product");
    // The negative top margin nudges the label up by 1 px against the mark.
    EXPECT_EQ(px(row.child(1).node().style.margin.top), -1);
    ASSERT_TRUE(ui::testing::click(w, "login-zbr-credit"));
    t.run_until_idle();
    // Comparing the whole list also proves that one click opened the address once and opened
    // nothing else.
    EXPECT_EQ(t.urls().opened(), std::vector<std::string>{std::string(maker_site_url())});
}

// Trailing slashes of the base are removed, however many there are, before the path is joined on.
// A base that is empty or made up of slashes leaves just the path and the locale query. A trailing
// space is not trimmed, and it also shields the slash before it from removal.
TEST(LegalFooter, AddressesTitlesAndIdsPerLocale) {
    EXPECT_EQ(legal_url("https://app.example///", "/terms", Locale::En), "https://app.example/terms?locale=en");
    EXPECT_EQ(legal_url("", "/terms", Locale::En), "/terms?locale=en");
    EXPECT_EQ(legal_url("///", "/privacy", Locale::Hu), "/privacy?locale=hu");
    EXPECT_EQ(legal_url("https://app.example/ ", "/terms", Locale::Ro), "https://app.example/ /terms?locale=ro");

    for (Locale locale : ALL_LOCALES) {
        SCOPED_TRACE(static_cast<int>(locale));
        // A fresh app per locale starts with an empty list of opened addresses, so the total of 3
        // below holds for each pass.
        ui::testing::TestApp t;
        // Refers to the app's live list, which grows with each click, so it need not be fetched
        // again. It must not outlive the app.
        const std::vector<std::string>& opened = t.urls().opened();
        ui::Window& w = t.open_window([&](ui::Window&, ui::App&) -> ui::Element {
            return ui::div().flex_col().child(legal_footer("inv", "https://app.example/", locale));
        });
        t.run_until_idle();
        // Whatever is neither English nor Hungarian counts as Romanian here, so adding a locale to
        // ALL_LOCALES means extending this line.
        const char* code = locale == Locale::En ? "en" : locale == Locale::Hu ? "hu" : "ro";
        // The key serves both as the end of the element id and as the path of the page; the title
        // is the text looked up for translation.
        const std::vector<std::pair<const char*, const char*>> links = {
            {"terms", "Terms and Conditions"}, {"privacy", "Privacy Policy"}, {"key-policy", "Key Policy"}};
        for (const auto& [key, title] : links) {
            // With the prefix "inv" this gives ids such as "inv-legal-terms".
            const std::string id = std::string("inv-legal-") + key;
            ElementRef link = ui::testing::find(w, id);
            ASSERT_TRUE(link);
            EXPECT_EQ(link.text(), i18n::tr(locale, title));
            EXPECT_EQ(link.node().style.cursor, ui::Cursor::Pointer);
            EXPECT_EQ(hovered_style(link.node()).text.color, ink());
            ASSERT_TRUE(ui::testing::click(w, id));
            t.run_until_idle();
            // The base handed to the footer already ends in a slash, so the key follows it
            // directly; a doubled slash in the result would fail here.
            EXPECT_EQ(opened.back(), std::string("https://app.example/") + key + "?locale=" + code);
        }
        EXPECT_EQ(opened.size(), 3u);
    }
    // The loop compares the footer with tr() itself and would pass even if tr() returned its key.
    // This fixed Romanian text proves that a translation really takes place.
    EXPECT_EQ(i18n::tr(Locale::Ro, "Privacy Policy"), "Politica de confidențialitate");
}

// ---- Select controls -------------------------------------------------------

TEST(SelectField, StatesOnTheElementTree) {
    struct Case {
        const char* name;
        bool open;
        bool disabled;
    };
    // Open and disabled vary independently, because a field can be disabled while its list is
    // still marked as open.
    for (const Case& c : std::vector<Case>{{"closed", false, false},
                                           {"open", true, false},
                                           {"disabled", false, true},
                                           {"open disabled", true, true}}) {
        SCOPED_TRACE(c.name);
        Probe probe;
        // 200 letters cannot fit into 300 px, which forces the value to be cut so that the
        // ellipsis can be checked.
        LaidOut laid(ui::div().w(300).flex_col().child(
            select_field("trade-holding-dd", std::string(200, 'x'), c.open, c.disabled, probe.handler())));
        probe.drop();
        ElementRef f = laid.find("trade-holding-dd");
        const ui::Style& s = f.node().style;
        EXPECT_EQ(f.rect().width, 300);
        // The height adds up from one 22 px line, 11 px of padding above and below and two 1 px
        // borders: 22 + 22 + 2 = 46.
        EXPECT_EQ(f.rect().height, 46);
        EXPECT_EQ(px(s.padding.top), 11);
        EXPECT_EQ(px(s.padding.left), 13);
        EXPECT_EQ(s.radius.top_left, 7);
        // The border depends on open alone, so a field that is both open and disabled still shows
        // the accent colour.
        EXPECT_EQ(*s.border_color, c.open ? accent() : line());
        EXPECT_EQ(*s.background, paper());
        EXPECT_EQ(*s.text.size, 16);
        EXPECT_EQ(*s.text.line_height, 22);
        ElementRef chevron = f.child(1);
        EXPECT_EQ(chevron.node().text, c.open ? "norvex/chevron-up.svg" : "norvex/chevron-down.svg");
        EXPECT_EQ(chevron.rect().width, 12);
        EXPECT_EQ(chevron.node().style.text.color, muted());
        // The chevron sits at the right edge: its 12 px, then 13 px of padding and 1 px of border
        // end at 300, so it starts at 274 even with an overlong value.
        EXPECT_FLOAT_EQ(chevron.rect().x + 12 + 13 + 1, 300);
        ElementRef value = f.child(0);
        // The value gets what is left of 300 after 2 px of borders, 26 px of padding, the 10 px
        // gap and the 12 px chevron, which is 250.
        EXPECT_FLOAT_EQ(value.rect().width, 300 - 2 - 26 - 10 - 12);
        // Guards the access to the first line, which would be out of range if no text had been
        // laid out.
        ASSERT_FALSE(value.child(0).lines().empty());
        EXPECT_TRUE(value.child(0).lines()[0].ends_with("…"));
        if (c.disabled) {
            EXPECT_EQ(s.opacity, 0.55f);
            EXPECT_FALSE(s.cursor);
            EXPECT_FALSE(f.has_hover_style());
            EXPECT_EQ(f.click_listeners(), 0u);
            EXPECT_TRUE(probe.released());
        } else {
            EXPECT_EQ(s.cursor, ui::Cursor::Pointer);
            // The hover colour replaces the border in either state, including the accent border of
            // an open field.
            EXPECT_EQ(hovered_style(f.node()).border_color, hover_border());
            EXPECT_EQ(f.click_listeners(), 1u);
        }
    }
}

// Compact and open are crossed in four rows to show that sizes follow the first flag and the
// border and chevron follow the second. The trace prints both as digits, so "10" is a compact,
// closed trigger.
TEST(SelectTrigger, SizesAndOpenState) {
    struct Case {
        bool compact;
        bool open;
        // The right padding is 1 px smaller than the left in both sizes, 9 against 10 and 11
        // against 12, so the two sides need separate columns.
        float min_h, pl, pr, py, text;
    };
    for (const Case& c : std::vector<Case>{{true, true, 32, 10, 9, 4, 13},
                                           {false, false, 38, 12, 11, 6, 14},
                                           {true, false, 32, 10, 9, 4, 13},
                                           {false, true, 38, 12, 11, 6, 14}}) {
        SCOPED_TRACE(std::to_string(c.compact) + std::to_string(c.open));
        LaidOut laid(ui::div().flex_row().child(select_trigger("dash-currency-select", "€", c.compact, c.open,
                                                               [](const ui::ClickEvent&, ui::Window&, ui::App&) {})));
        ElementRef tr = laid.find("dash-currency-select");
        const ui::Style& s = tr.node().style;
        EXPECT_EQ(px(s.min_height), c.min_h);
        EXPECT_EQ(px(s.padding.left), c.pl);
        EXPECT_EQ(px(s.padding.right), c.pr);
        EXPECT_EQ(px(s.padding.top), c.py);
        EXPECT_EQ(px(s.padding.bottom), c.py);
        EXPECT_EQ(*s.text.size, c.text);
        EXPECT_EQ(*s.border_color, c.open ? accent() : line());
        EXPECT_EQ(hovered_style(tr.node()).border_color, hover_border());
        EXPECT_EQ(s.cursor, ui::Cursor::Pointer);
        EXPECT_EQ(tr.click_listeners(), 1u);
        EXPECT_EQ(tr.child(1).node().text, c.open ? "norvex/chevron-up.svg" : "norvex/chevron-down.svg");
        EXPECT_EQ(tr.child(1).rect().width, 11);
        EXPECT_GE(tr.rect().height, c.min_h);
    }
}

// ---- Brand -----------------------------------------------------------------

TEST(BrandMark, BarsAtTheGivenSizes) {
    struct Case {
        float size;
        float width;
        std::vector<float> heights;
        float radius;
        float last_radius;
    };
    // The numbers scale with the size as if the mark were drawn on a grid of 250 units: bars 220
    // wide and 56, 46, 38, 30 and 24 high. At 150 px the first bar is 150 * 56 / 250 = 33.6 high
    // and 132 wide. The radii scale too but have lower limits: at 20 px they would be 1.12 and
    // 1.92, so 1.5 and 2.5 apply, and they remain even at size 0.
    const std::vector<Case> cases = {
        {28, 24.64f, {6.272f, 5.152f, 4.256f, 3.36f, 2.688f}, 1.568f, 2.688f},
        {150, 132, {33.6f, 27.6f, 22.8f, 18, 14.4f}, 8.4f, 14.4f},
        {180, 158.4f, {40.32f, 33.12f, 27.36f, 21.6f, 17.28f}, 10.08f, 17.28f},
        {20, 17.6f, {4.48f, 3.68f, 3.04f, 2.4f, 1.92f}, 1.5f, 2.5f},
        {0, 0, {0, 0, 0, 0, 0}, 1.5f, 2.5f},
    };
    // Listed from the top bar to the bottom one, in the order of the children.
    const std::vector<std::uint32_t> fills = {0xF4B400, 0x1E9E57, 0xA6D96A, 0xF2994A, 0xE5484D};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // The element must stay in a named variable, because the node reference taken from it is
        // used through the rest of the loop body.
        ui::Element mark = brand_mark(c.size);
        const ui::Node& n = mark.node();
        EXPECT_EQ(n.style.width, ui::px(c.size));
        EXPECT_EQ(n.style.height, ui::px(c.size));
        EXPECT_EQ(n.style.shrink, 0);
        EXPECT_EQ(n.style.direction, ui::FlexDirection::Column);
        // No gap is set on the bars; the space between them comes from distributing the leftover
        // height. The five bars take 194 of 250 units, which leaves 56 for four gaps.
        EXPECT_EQ(n.style.justify, ui::Justify::SpaceBetween);
        ASSERT_EQ(n.children.size(), 5u);
        for (std::size_t i = 0; i < 5; ++i) {
            const ui::Style& bar = n.children[i]->style;
            EXPECT_FLOAT_EQ(bar.width.value, c.width);
            EXPECT_FLOAT_EQ(bar.height.value, c.heights[i]);
            EXPECT_EQ(*bar.background, rgba_to_hsla(rgb_hex(fills[i])));
            // The first four bars have one radius on the corners checked, while the last is square
            // on top and rounded more strongly at the bottom.
            if (i < 4) {
                EXPECT_FLOAT_EQ(bar.radius.top_left, c.radius);
                EXPECT_FLOAT_EQ(bar.radius.bottom_right, c.radius);
            } else {
                EXPECT_EQ(bar.radius.top_left, 0);
                EXPECT_EQ(bar.radius.top_right, 0);
                EXPECT_FLOAT_EQ(bar.radius.bottom_left, c.last_radius);
                EXPECT_FLOAT_EQ(bar.radius.bottom_right, c.last_radius);
            }
        }
    }
    // The gaps at 28 px: 14 units each.
    LaidOut laid(ui::div().flex_row().child(brand_mark(28)));
    ElementRef m = laid.root().child(0);
    const ui::NodeLayout& first = m.child(0).node().layout;
    // 14 units of 250 at 28 px are 1.568 px. The tolerance absorbs the rounding that builds up
    // when layout adds and divides floats.
    EXPECT_NEAR(m.child(1).node().layout.local.y - (first.local.y + first.size.height), 1.568f, 1e-4);
    const ui::NodeLayout& last = m.child(4).node().layout;
    // The last bar has to end at the lower edge of the mark, which shows that bars and gaps
    // together use up the full 28 px.
    EXPECT_NEAR(last.local.y + last.size.height, 28, 1e-4);
}

// The row is only 20 px wide, less than the 28 px mark, so the mark's width shows that it does not
// shrink. The on_dark flag affects the colour of the name and nothing else that is checked here.
TEST(BrandHeader, MarkBesideTheName) {
    for (bool on_dark : {false, true}) {
        LaidOut laid(ui::div().flex_row().w(20).child(brand_header("Rubik", on_dark)));
        ElementRef header = laid.root().child(0);
        EXPECT_EQ(header.node().style.column_gap, 7);
        EXPECT_EQ(header.child(0).rect().width, 28);
        ElementRef name = header.child(1);
        EXPECT_EQ(name.text(), "Norvex");
        EXPECT_EQ(*name.node().style.text.family, "Rubik");
        EXPECT_EQ(*name.node().style.text.size, 20);
        EXPECT_EQ(*name.node().style.text.line_height, 20);
        EXPECT_EQ(*name.node().style.text.weight, 500);
        // The negative margin lifts the name by 1.5 px relative to the mark.
        EXPECT_EQ(px(name.node().style.margin.top), -1.5f);
        EXPECT_EQ(*name.node().style.text.color, on_dark ? paper() : ink());
    }
}

// ---- Containers ------------------------------------------------------------

TEST(Containers, CardNoticeBoxAndMenuRow) {
    // Puts the three containers under one 500 px column. The card holds a 900 px child to test
    // shrinking, and the notice has a 960 px limit that the column never lets it reach.
    LaidOut laid(ui::div()
                     .w(500)
                     .flex_col()
                     .child(ui::div().flex_row().child(card().id("card").child(ui::div().w(900))))
                     .child(notice_box().id("notice").max_w(960).child(ui::text("Saved")))
                     .child(menu_row().id("row").child(ui::text("EUR"))));
    ElementRef c = laid.find("card");
    EXPECT_EQ(px(c.node().style.padding.left), 24);
    EXPECT_EQ(c.node().style.radius.top_left, 12);
    EXPECT_EQ(*c.node().style.border_color, line());
    EXPECT_EQ(*c.node().style.background, paper());
    EXPECT_LE(c.rect().width, 500);  // shrinks below its content
    EXPECT_FALSE(c.node().style.cursor);

    ElementRef n = laid.find("notice");
    // The notice stretches to its parent's 500 px, since max_w is an upper limit and not a width.
    EXPECT_EQ(n.rect().width, 500);
    EXPECT_EQ(px(n.node().style.padding.top), 16);
    EXPECT_EQ(n.node().style.radius.top_left, 8);
    EXPECT_EQ(*n.node().style.border_color, parse_hex_color("#A7D4B8", 1));
    EXPECT_EQ(*n.node().style.background, parse_hex_color("#EEF7F1", 1));
    // text_style() gives the style in effect on the text child, which sets nothing itself, so
    // these checks show that the container's text settings are inherited.
    EXPECT_EQ(n.child(0).text_style().size, 14);
    EXPECT_EQ(n.child(0).text_style().line_height, 20);
    EXPECT_EQ(n.child(0).text_style().color, ink());

    ElementRef r = laid.find("row");
    EXPECT_EQ(px(r.node().style.padding.top), 6);
    EXPECT_EQ(px(r.node().style.padding.bottom), 6);
    EXPECT_EQ(px(r.node().style.padding.left), 0);
    // The row comes without fill, cursor or listener; a caller that wants a clickable entry has to
    // add them.
    EXPECT_FALSE(r.node().style.background);
    EXPECT_FALSE(r.node().style.cursor);
    EXPECT_EQ(r.click_listeners(), 0u);
    EXPECT_EQ(r.child(0).text_style().size, 13.5f);
    // The id "card" above came from the test's own id() call. A builder that set one itself would
    // give several cards the same id.
    EXPECT_FALSE(card().node_ref().id);
}

}  // namespace
}  // namespace norvex::theme
