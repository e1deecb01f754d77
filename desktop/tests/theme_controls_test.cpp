// The kit's buttons, link, checkbox and select controls.

#include <gtest/gtest.h>

#include <memory>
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

// ---- Buttons ---------------------------------------------------------------

struct ButtonCase {
    // Goes into SCOPED_TRACE, so a failure inside the loop names the row it came from.
    const char* name;
    bool compact;
    bool disabled;
    bool full_width;
    // Expected pixels: pad_x is compared with both the left and the right padding, pad_y with the
    // top one, and text with the font size.
    float min_h, pad_x, pad_y, text;
};

// Each row builds one button in a 400 px wide parent. The declared style and the laid-out
// rectangle are both checked, since a style value alone does not show what the layout made of it.
TEST(PrimaryButton, SizesAndStates) {
    // Only compact changes the sizes: 46/22/10/15 becomes 38/16/8/14. The disabled and full width
    // rows keep the normal numbers, and the last row sets all three flags to show that they
    // combine.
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
        LaidOut laid(ui::div().w(400).child(primary_button({.id = "submit-login-btn",
                                                            .label = "log in",
                                                            .compact = c.compact,
                                                            .disabled = c.disabled,
                                                            .full_width = c.full_width},
                                                           probe.handler())));
        // Must run after the button has its handler and before released() is read below. An
        // enabled button is then expected to keep the handler alive, a disabled one not to.
        probe.drop();
        ElementRef b = laid.find("submit-login-btn");
        // An ASSERT leaves the whole test, so a missing button stops here before b.node() is used,
        // and the remaining rows are not run.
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
        // The minimum height is a floor, not a fixed height, so the rectangle may be taller but
        // never shorter.
        EXPECT_GE(b.rect().height, c.min_h);
        EXPECT_EQ(b.text(), "log in");
        // Full width means the parent's 400 px. Otherwise the check is on the style, which must
        // leave the width auto, and nothing is claimed about the laid-out width.
        if (c.full_width)
            EXPECT_EQ(b.rect().width, 400);
        else
            EXPECT_TRUE(s.width.is_auto());
        // Disabled is more than a faded look: there is no pointer cursor, no hover style and no
        // click listener, and the handler passed in is not kept.
        if (c.disabled) {
            EXPECT_EQ(s.opacity, 0.55f);
            EXPECT_FALSE(s.cursor);
            EXPECT_FALSE(b.has_hover_style());
            EXPECT_EQ(b.click_listeners(), 0u);
            EXPECT_TRUE(probe.released());
        } else {
            EXPECT_EQ(s.opacity, 1);
            EXPECT_EQ(s.cursor, ui::Cursor::Pointer);
            // Fill and border change together on hover, so the border never shows as a separate
            // outline. The label keeps its colour.
            EXPECT_EQ(hovered_style(b.node()).background, ink_hover());
            EXPECT_EQ(hovered_style(b.node()).border_color, ink_hover());
            EXPECT_EQ(hovered_style(b.node()).text.color, paper());
            EXPECT_EQ(b.click_listeners(), 1u);
            EXPECT_FALSE(probe.released());
        }
    }
}

// Both kinds go through the same checks, so the table carries the colours as well as the sizes. A
// new variant needs a row with its resting and its hover colours.
TEST(DangerAndSecondaryButtons, ColoursSizesAndStates) {
    struct Case {
        const char* name;
        bool secondary;
        bool compact;
        bool disabled;
        float min_h, pad_x, pad_y, text;
        // The label has no hover column because it must look the same in both states; the hover
        // check below compares with label again.
        ui::Hsla fill, border, label, hover_fill, hover_border;
    };
    // The danger button's hover colour, used for both fill and border. A secondary button changes
    // only its fill on hover, to sand(), and keeps the line() border.
    const ui::Hsla dark_red = parse_hex_color("#991B1B", 1);
    // The danger rows all have compact false, because the call below does not pass compact to
    // danger_button; setting it in such a row would change nothing in the button.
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
        // The button is kept in a variable so that the probe can be dropped before layout. It is
        // moved into the tree afterwards and must not be used again from here.
        ui::Div built =
            c.secondary ? secondary_button({.id = "b", .compact = c.compact, .disabled = c.disabled}, probe.handler())
                        : danger_button({.id = "b", .disabled = c.disabled}, probe.handler());
        probe.drop();
        // In a flex row the button is as wide as its content, which the frame check below depends
        // on. With no label that is 2 * 22 + 2 = 46 px at normal size and 2 * 16 + 2 = 34 px when
        // compact.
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
        // The hover columns of the disabled rows are not read: such a button must have no hover
        // style at all.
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

// The line height is 1.25 times the font size, fractions kept: 12 gives 15, 12.5 gives 15.625 and
// 14.5 gives 18.125. Rounding to whole pixels would break these rows.
TEST(LinkButton, LineHeightUnderlineAndStates) {
    struct Case {
        float font_size;
        float line_height;
        bool disabled;
    };
    // The expected line heights are all exact in binary floating point, which lets the loop
    // compare them with EXPECT_EQ.
    const std::vector<Case> cases = {{12, 15, false},        {12.5f, 15.625f, false}, {13, 16.25f, false},
                                     {13.5f, 16.875f, true}, {14, 17.5f, false},      {14.5f, 18.125f, true},
                                     {22, 27.5f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.font_size);
        Probe probe;
        LaidOut laid(ui::div().flex_row().child(link_button(
            {.id = "retry", .label = "Retry", .font_size = c.font_size, .disabled = c.disabled}, probe.handler())));
        probe.drop();
        ElementRef l = laid.find("retry");
        const ui::Style& s = l.node().style;
        EXPECT_EQ(*s.text.line_height, c.line_height);
        EXPECT_EQ(*s.text.size, c.font_size);
        // The underline is the text's, under each line: the box is as tall
        // as the lines and has no border.
        EXPECT_FLOAT_EQ(l.node().layout.size.height, c.line_height);
        // The underline is read from the text child's resolved style, not from the link's box.
        EXPECT_TRUE(l.child(0).text_style().underline);
        // Widths are not negative, so a zero sum means that none of the four sides has a border.
        EXPECT_EQ(s.border.top + s.border.bottom + s.border.left + s.border.right, 0);
        EXPECT_EQ(px(s.padding.bottom) + px(s.padding.top), 0);
        EXPECT_EQ(*s.text.color, ink());
        // Weight and family stay unset, so the link does not force a font of its own on the text
        // around it.
        EXPECT_FALSE(s.text.weight);
        EXPECT_FALSE(s.text.family);
        // A disabled link fades to 0.5, not to the 0.55 used by the buttons; the two values are
        // separate.
        if (c.disabled) {
            EXPECT_EQ(s.opacity, 0.5f);
            EXPECT_FALSE(s.cursor);
            EXPECT_FALSE(l.has_hover_style());
            EXPECT_EQ(l.click_listeners(), 0u);
            EXPECT_TRUE(probe.released());
        } else {
            EXPECT_EQ(s.cursor, ui::Cursor::Pointer);
            EXPECT_EQ(hovered_style(l.node()).text.color, accent()) << "the underline takes the text colour";
            EXPECT_EQ(l.click_listeners(), 1u);
        }
    }
}

// The tests above read styles from a laid-out tree. This one opens a window and drives it with
// pointer events, so hover and click pass through real dispatch.
TEST(Buttons, HoverFollowsThePointerAndAClickCallsOnce) {
    ui::testing::TestApp t;
    Probe probe;
    // The builder captures the probe by reference and asks it for a handler whenever it runs, so
    // the probe must outlive the window's use and is not dropped here.
    ui::Window& w = t.open_window([&](ui::Window&, ui::App&) -> ui::Element {
        return ui::div().flex_col().child(primary_button({.id = "go", .label = "go"}, probe.handler()));
    });
    t.run_until_idle();
    // This style() follows the pointer: the same call gives ink() now and ink_hover() after the
    // move. The button is looked up again each time, so the check sees the current tree.
    EXPECT_EQ(ui::testing::find(w, "go").style().background, ink());
    ASSERT_TRUE(ui::testing::move_to(w, "go"));
    t.run_until_idle();
    EXPECT_EQ(ui::testing::find(w, "go").style().background, ink_hover());
    ASSERT_TRUE(ui::testing::click(w, "go"));
    t.run_until_idle();
    // The earlier move must not count as a call; only the click does.
    EXPECT_EQ(*probe.calls, 1);
}

// ---- Checkbox --------------------------------------------------------------

TEST(Checkbox, BoxLooksByStateAndLabelSize) {
    // Both states run at three label sizes. At 40 the label is far taller than the 17 px box,
    // which is what makes the centring check meaningful.
    for (bool checked : {false, true}) {
        for (float size : {13.5f, 14.0f, 40.0f}) {
            SCOPED_TRACE(std::to_string(checked) + " " + std::to_string(size));
            LaidOut laid(ui::div().flex_row().child(
                checkbox({.id = "int-key-consent", .label = "Allow", .checked = checked, .font_size = size},
                         [](const ui::ClickEvent&, ui::Window&, ui::App&) {})));
            ElementRef row = laid.find("int-key-consent");
            EXPECT_EQ(row.node().style.cursor, ui::Cursor::Pointer);
            EXPECT_EQ(row.node().style.column_gap, 10);
            EXPECT_EQ(row.click_listeners(), 1u);
            // Unlike the buttons, the row has a pointer cursor and a listener but no hover style.
            EXPECT_FALSE(row.has_hover_style());
            // Child 0 is the box and child 1 the label; both tests of this control rely on that
            // order.
            ElementRef box = row.child(0);
            EXPECT_EQ(box.rect().width, 17);
            EXPECT_EQ(box.rect().height, 17);
            EXPECT_EQ(box.node().style.radius.top_left, 4);
            EXPECT_EQ(*box.node().style.background, checked ? ink() : paper());
            EXPECT_EQ(*box.node().style.border_color, checked ? ink() : line());
            ElementRef label = row.child(1);
            EXPECT_EQ(*label.node().style.text.size, size);
            EXPECT_EQ(label.text(), "Allow");
            // The box's 17 px plus the 10 px gap put the label 27 px to the right of the box's
            // left edge.
            EXPECT_FLOAT_EQ(label.rect().x - box.rect().x, 17 + 10);
            // Centred against a taller label.
            EXPECT_FLOAT_EQ(box.node().layout.local.y + 8.5f,
                            label.node().layout.local.y + label.node().layout.size.height / 2);
            // The tick exists only when checked; it is not merely hidden. The ASSERT also protects
            // the child(0) lookup below.
            ASSERT_EQ(box.child_count(), checked ? 1u : 0u);
            if (checked) {
                ElementRef tick = box.child(0);
                EXPECT_EQ(tick.node().text, "norvex/check.svg");
                EXPECT_EQ(tick.rect().width, 11);
                // An 11 px tick centred in a 17 px box leaves (17 - 11) / 2 = 3 px on each side,
                // measured from the box's outer edge.
                EXPECT_FLOAT_EQ(tick.rect().x - box.rect().x, 3);
                EXPECT_FLOAT_EQ(tick.rect().y - box.rect().y, 3);
                EXPECT_EQ(tick.node().style.text.color, paper());
            }
        }
    }
}

// The single listener sits on the row, so a press on the label must reach it once. A second
// listener on the label or the box would make the count 2.
TEST(Checkbox, AClickOnTheLabelGivesExactlyOneCall) {
    ui::testing::TestApp t;
    int calls = 0;
    // The options never set checked, whatever the count is. The state belongs to the caller, and
    // the last check of this test depends on that.
    ui::Window& w = t.open_window([&](ui::Window&, ui::App&) -> ui::Element {
        return ui::div().flex_col().child(
            checkbox({.id = "saved-key-confirm", .label = "i have saved my key", .font_size = 14},
                     [&](const ui::ClickEvent&, ui::Window&, ui::App&) { ++calls; }));
    });
    t.run_until_idle();
    ElementRef row = ui::testing::find(w, "saved-key-confirm");
    ElementRef label = row.child(1);
    // The click is aimed at the middle of the label rather than at the row's id, to prove that the
    // text itself is part of the target.
    const ui::Bounds r = label.rect();
    ui::testing::click_at(w, {r.x + r.width / 2, r.y + r.height / 2});
    t.run_until_idle();
    EXPECT_EQ(calls, 1);
    // The builder never flips the state itself.
    EXPECT_EQ(ui::testing::find(w, "saved-key-confirm").child(0).child_count(), 0u);
}

// ---- Select controls -------------------------------------------------------

TEST(SelectField, StatesOnTheElementTree) {
    struct Case {
        const char* name;
        bool open;
        bool disabled;
    };
    // Open and disabled are independent: open picks the border colour and the chevron, disabled
    // picks opacity, cursor and listeners. The last row sets both, so an open disabled field still
    // has the accent border.
    for (const Case& c : std::vector<Case>{{"closed", false, false},
                                           {"open", true, false},
                                           {"disabled", false, true},
                                           {"open disabled", true, true}}) {
        SCOPED_TRACE(c.name);
        Probe probe;
        // Long enough to need more than one line in the space left for the value, which is 250 px.
        const std::string long_choice =
            "VWCE · XETR · Vanguard FTSE All-World UCITS ETF (USD) Accumulating · Interactive Brokers · U1234567";
        LaidOut laid(ui::div().w(300).flex_col().child(
            select_field({.id = "trade-holding-dd", .value = long_choice, .open = c.open, .disabled = c.disabled},
                         probe.handler())));
        probe.drop();
        ElementRef f = laid.find("trade-holding-dd");
        const ui::Style& s = f.node().style;
        EXPECT_EQ(f.rect().width, 300);
        EXPECT_EQ(px(s.padding.top), 11);
        EXPECT_EQ(px(s.padding.left), 13);
        EXPECT_EQ(s.radius.top_left, 7);
        EXPECT_EQ(*s.border_color, c.open ? accent() : line());
        EXPECT_EQ(*s.background, paper());
        EXPECT_EQ(*s.text.size, 16);
        EXPECT_EQ(*s.text.line_height, 22);
        ElementRef chevron = f.child(1);
        EXPECT_EQ(chevron.node().text, c.open ? "norvex/chevron-up.svg" : "norvex/chevron-down.svg");
        EXPECT_EQ(chevron.rect().width, 12);
        EXPECT_EQ(chevron.node().style.text.color, muted());
        // Counting from the chevron's left edge: its 12 px, the 13 px right padding and the 1 px
        // border end at the field's 300 px edge, so it starts at 274.
        EXPECT_FLOAT_EQ(chevron.rect().x + 12 + 13 + 1, 300);
        ElementRef value = f.child(0);
        // The value gets what the rest leaves: 300 less 2 for borders, 26 for both paddings, 10
        // for the gap and 12 for the chevron, which is 250.
        EXPECT_FLOAT_EQ(value.rect().width, 300 - 2 - 26 - 10 - 12);
        // A long choice wraps, whole, and the field grows by its lines.
        const std::vector<std::string> lines = value.child(0).lines();
        // Without a real wrap the height check below would say nothing about growth, so a single
        // line ends the test.
        ASSERT_GT(lines.size(), 1u);
        for (const std::string& line : lines) EXPECT_FALSE(line.ends_with("…")) << line;
        // Borders, both 11 px paddings and 22 px for each line: two lines give 2 + 22 + 44 = 68.
        EXPECT_EQ(f.rect().height, 2 + 2 * 11 + 22 * static_cast<float>(lines.size()));
        if (c.disabled) {
            EXPECT_EQ(s.opacity, 0.55f);
            EXPECT_FALSE(s.cursor);
            EXPECT_FALSE(f.has_hover_style());
            EXPECT_EQ(f.click_listeners(), 0u);
            EXPECT_TRUE(probe.released());
        } else {
            EXPECT_EQ(s.cursor, ui::Cursor::Pointer);
            // The hover border also applies to an open field, where it takes the place of the
            // accent colour.
            EXPECT_EQ(hovered_style(f.node()).border_color, hover_border());
            EXPECT_EQ(f.click_listeners(), 1u);
        }
    }
}

// The one-line case of the same sum: 2 + 22 + 22 = 46, the minimum height of a normal button.
TEST(SelectField, AShortChoiceKeepsTheFieldsHeight) {
    LaidOut laid(ui::div().w(300).flex_col().child(select_field({.id = "inv-modal-curr-trigger", .value = "EUR"},
                                                                [](const ui::ClickEvent&, ui::Window&, ui::App&) {})));
    EXPECT_EQ(laid.find("inv-modal-curr-trigger").rect().height, 46);
}

TEST(SelectTrigger, SizesAndOpenState) {
    struct Case {
        bool compact;
        bool open;
        // pl and pr differ by one pixel in both sizes, so left and right are checked apart; py
        // stands for top and bottom alike.
        float min_h, pl, pr, py, text;
    };
    // All four combinations appear, to show that compact alone decides the sizes and open alone
    // decides the border colour and the chevron.
    for (const Case& c : std::vector<Case>{{true, true, 32, 10, 9, 4, 13},
                                           {false, false, 38, 12, 11, 6, 14},
                                           {true, false, 32, 10, 9, 4, 13},
                                           {false, true, 38, 12, 11, 6, 14}}) {
        // Each bool prints as a digit, so a trace of "10" means compact and closed.
        SCOPED_TRACE(std::to_string(c.compact) + std::to_string(c.open));
        LaidOut laid(ui::div().flex_row().child(
            select_trigger({.id = "dash-currency-select", .label = "€", .compact = c.compact, .open = c.open},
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
        // One pixel narrower than the 12 px chevron of the select field, in both sizes.
        EXPECT_EQ(tr.child(1).rect().width, 11);
        EXPECT_GE(tr.rect().height, c.min_h);
    }
}

}  // namespace
}  // namespace norvex::theme
