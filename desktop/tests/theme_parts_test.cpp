// The kit's form fields, popup menu, brand, credit, legal footer and containers.

#include <gtest/gtest.h>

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

// ---- Popup menu and form fields ---------------------------------------------

TEST(PopupMenu, DrawsThePanelItsOptionsSayAndReportsAPressOutside) {
    // Both menus add to this one counter, so its value tells how many menus saw a press as
    // outside.
    ui::testing::TestApp t;
    int outside = 0;
    // Each menu is a child of a relative 100 by 30 anchor, which it is placed against. The ids
    // "anchor", "row-a" and "row-b" occur once per menu, so the fixed menu must stay first for the
    // position checks below to compare it with its own anchor.
    const auto build = [&](PopupMenuOptions options) {
        return ui::div().flex_col().child(ui::div().id("anchor").relative().w(100).h(30).child(
            popup_menu(std::move(options), [&](const ui::MouseDownEvent&, ui::Window&, ui::App&) { ++outside; })
                .child(menu_row().id("row-a").child(ui::text("a")))
                .child(menu_row().id("row-b").child(ui::text("b")))));
    };
    // The first menu sets its size and spacing; the second gives only an id and a minimum width,
    // so its other values show the defaults.
    ui::Window& w = t.open_window([&](ui::Window&, ui::App&) -> ui::Element {
        return ui::div()
            .flex_row()
            .child(build(
                {.id = "fixed", .offset = {0, 5}, .width = 160, .padding = 6, .corner_radius = radius::xl, .gap = 3}))
            .child(ui::div().w(300).child(build({.id = "by-content", .min_width = 124})))
            .child(ui::div().id("elsewhere").w(200).h(200));
    });
    t.run_until_idle();
    ElementRef fixed = ui::testing::find(w, "fixed");
    const ui::Style& s = fixed.node().style;
    EXPECT_EQ(fixed.rect().width, 160);
    EXPECT_EQ(px(s.padding.left), 6);
    EXPECT_EQ(s.radius.top_left, radius::xl);
    EXPECT_EQ(s.row_gap, 3);
    EXPECT_EQ(s.border.top, 1);
    EXPECT_EQ(*s.border_color, line());
    EXPECT_EQ(*s.background, paper());
    // Comparing the whole list also proves that there is exactly one shadow.
    EXPECT_EQ(s.shadows, std::vector<ui::BoxShadow>{popup_shadow()});
    const ui::Bounds anchor = ui::testing::find(w, "anchor").rect();
    EXPECT_FLOAT_EQ(fixed.rect().y, anchor.bottom() + 5) << "below its anchor by the offset";
    EXPECT_FLOAT_EQ(fixed.rect().x, anchor.x);

    ElementRef by_content = ui::testing::find(w, "by-content");
    EXPECT_EQ(by_content.rect().width, 124) << "narrow rows: the minimum width";
    // Padding 4, the lg radius and gap 2 are what a menu gets when its options leave them out.
    EXPECT_EQ(px(by_content.node().style.padding.top), 4);
    EXPECT_EQ(by_content.node().style.radius.top_left, radius::lg);
    EXPECT_EQ(by_content.node().style.row_gap, 2);

    // The menus report on the press itself, so mouse_down is enough and no release is needed.
    ASSERT_TRUE(ui::testing::mouse_down(w, "row-a"));
    EXPECT_EQ(outside, 1) << "a press in one menu is outside the other";
    // This area lies to the right of both menus, so the press is outside each of them and adds
    // two: 1 + 2 = 3.
    ASSERT_TRUE(ui::testing::mouse_down(w, "elsewhere"));
    EXPECT_EQ(outside, 3);
}

TEST(LabelledField, TheLabelStandsAboveTheField) {
    LaidOut laid(ui::div().w(300).child(labelled_field("email", ui::div().id("field").h(46))));
    // The labelled field is given no id here, so it is reached as the root's first child; its own
    // first child is the label.
    ElementRef row = laid.root().child(0);
    ElementRef label = row.child(0);
    EXPECT_EQ(label.text(), "email");
    EXPECT_EQ(*label.node().style.text.size, text_size::label);
    EXPECT_EQ(*label.node().style.text.weight, 500);
    EXPECT_EQ(*label.node().style.text.color, ink());
    ElementRef field = laid.find("field");
    // The 7 px gap runs from the label's bottom edge to the field's top edge.
    EXPECT_FLOAT_EQ(field.rect().y, label.rect().bottom() + 7);
    // The field sets no width of its own and must still fill the 300 px parent.
    EXPECT_EQ(field.rect().width, 300);
}

TEST(SecretField, IsAFormInputWhoseEyeShowsAndHidesTheCharacters) {
    ui::testing::TestApp t;
    // The input is an entity made outside the builder, so its text and its shown or hidden state
    // survive each rebuild of the view.
    auto input = t.app().new_entity<ui::TextInput>([](ui::Context<ui::TextInput>& cx) {
        ui::TextInputOptions options;
        // Starts hidden, so the first click on the eye has to show the text.
        options.masked = true;
        return ui::TextInput(cx, options);
    });
    ui::Window& w = t.open_window([&](ui::Window& window, ui::App& app) -> ui::Element {
        return ui::div().w(400).child(secret_field(input, "login-password", window, app, {"show", "hide"}));
    });
    // The text is set before the first run to idle, so the field is already filled when it is
    // looked up.
    set_text_of(input, "secret", t.app());
    t.run_until_idle();
    ElementRef field = ui::testing::find(w, "login-password");
    ASSERT_TRUE(field);
    EXPECT_EQ(field.rect().height, field_box::height);
    EXPECT_EQ(field.rect().width, 400);
    EXPECT_EQ(field.text_style().size, text_size::field);
    EXPECT_EQ(field.text_style().line_height_px(), field_box::line_height);
    // The eye's id is the field's id with "-reveal" added.
    ElementRef eye = ui::testing::find(w, "login-password-reveal");
    ASSERT_TRUE(eye);
    EXPECT_EQ(eye.text(), "") << "an eye, not a word";
    // The eye stays inside the field's right padding; half a pixel is allowed for rounding.
    EXPECT_LE(eye.rect().right(), field.rect().right() - field_box::pad_x + 0.5f);
    // The text read from the drawn field must not contain the typed characters while it is masked.
    EXPECT_EQ(field.text().find("secret"), std::string::npos);
    ASSERT_TRUE(ui::testing::click(w, "login-password-reveal"));
    t.run_until_idle();
    // The input's state and the drawn text are checked separately, since either could change
    // without the other. The field is looked up again to read the tree after the click.
    EXPECT_TRUE(input.read().revealed());
    EXPECT_NE(ui::testing::find(w, "login-password").text().find("secret"), std::string::npos);
    // The same button toggles back, so a second click must hide the text again.
    ASSERT_TRUE(ui::testing::click(w, "login-password-reveal"));
    t.run_until_idle();
    EXPECT_FALSE(input.read().revealed());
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
    // The sizes fit a grid of 250 units: width 220, heights 56, 46, 38, 30 and 24, corner radius
    // 14, last radius 24. At 28 px a unit is 0.112, so the first bar is 56 * 0.112 = 6.272. The
    // radii have floors: at 20 px 14 units would be 1.12 and 24 units 1.92, but 1.5 and 2.5 are
    // used, even at size 0.
    const std::vector<Case> cases = {
        {28, 24.64f, {6.272f, 5.152f, 4.256f, 3.36f, 2.688f}, 1.568f, 2.688f},
        {150, 132, {33.6f, 27.6f, 22.8f, 18, 14.4f}, 8.4f, 14.4f},
        {180, 158.4f, {40.32f, 33.12f, 27.36f, 21.6f, 17.28f}, 10.08f, 17.28f},
        {20, 17.6f, {4.48f, 3.68f, 3.04f, 2.4f, 1.92f}, 1.5f, 2.5f},
        {0, 0, {0, 0, 0, 0, 0}, 1.5f, 2.5f},
    };
    // One fill per bar, from top to bottom, in the same order as the heights.
    const std::vector<std::uint32_t> fills = {0xF4B400, 0x1E9E57, 0xA6D96A, 0xF2994A, 0xE5484D};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        ui::Element mark = brand_mark(c.size);
        const ui::Node& n = mark.node();
        EXPECT_EQ(n.style.width, ui::px(c.size));
        EXPECT_EQ(n.style.height, ui::px(c.size));
        // A zero shrink factor keeps a narrow flex parent from squeezing the mark.
        EXPECT_EQ(n.style.shrink, 0);
        EXPECT_EQ(n.style.direction, ui::FlexDirection::Column);
        // No gap is set on the bars; the space left over is shared between them. At 28 px the bars
        // take 194 * 0.112 = 21.728, and the remaining 6.272 makes four gaps of 1.568.
        EXPECT_EQ(n.style.justify, ui::Justify::SpaceBetween);
        ASSERT_EQ(n.children.size(), 5u);
        for (std::size_t i = 0; i < 5; ++i) {
            const ui::Style& bar = n.children[i]->style;
            EXPECT_FLOAT_EQ(bar.width.value, c.width);
            EXPECT_FLOAT_EQ(bar.height.value, c.heights[i]);
            EXPECT_EQ(*bar.background, ui::rgb(fills[i]));
            // The first four bars are rounded on every corner. The last is square on top and
            // rounded below with its own larger radius, so it needs its own branch.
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
    EXPECT_NEAR(m.child(1).node().layout.local.y - (first.local.y + first.size.height), 1.568f, 1e-4);
    const ui::NodeLayout& last = m.child(4).node().layout;
    // The last bar ends on the mark's bottom edge, so bars and gaps together use up the whole 28
    // px.
    EXPECT_NEAR(last.local.y + last.size.height, 28, 1e-4);
}

TEST(BrandHeader, MarkBesideTheName) {
    for (bool on_dark : {false, true}) {
        // The 20 px parent is narrower than the 28 px mark, so the width check below proves that
        // the mark is not squeezed.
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
        // The negative margin lifts the name by 1.5 px against the mark.
        EXPECT_EQ(px(name.node().style.margin.top), -1.5f);
        // Only the name's colour follows on_dark; every other expectation is the same for both
        // values.
        EXPECT_EQ(*name.node().style.text.color, on_dark ? paper() : ink());
    }
}

// ---- Credit link and legal footer ------------------------------------------

TEST(CreditLink, MarkLayersLabelAndOpensTheMakersSite) {
    ui::testing::TestApp t;
    ui::Window& w = t.open_window([&](ui::Window&, ui::App&) -> ui::Element {
        // The caller translates the label before passing it in. The English text is not the key
        // itself: the key starts with a capital, the result checked below with a small letter.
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
    // The second layer starts at the mark's own corner, so it lies over the gold one instead of
    // beside it.
    ElementRef overlay = mark.child(1);
    EXPECT_EQ(overlay.rect().x, mark.rect().x);
    EXPECT_EQ(overlay.rect().y, mark.rect().y);
    EXPECT_EQ(overlay.child(0).node().text, "norvex/zbr-ink.svg");
    EXPECT_EQ(overlay.child(0).node().style.text.color, (ui::Hsla{0, 0, 0, 1}));
    EXPECT_EQ(row.child(1).text(), "a Zebrant product");
    EXPECT_EQ(px(row.child(1).node().style.margin.top), -1);
    ASSERT_TRUE(ui::testing::click(w, "login-zbr-credit"));
    t.run_until_idle();
    // Comparing the whole list proves that one click opened one address and nothing else.
    EXPECT_EQ(t.urls().opened(), std::vector<std::string>{std::string(maker_site_url())});
}

TEST(LegalFooter, AddressesTitlesAndIdsPerLocale) {
    // Every trailing slash of the base is dropped, so the path's own slash is the only one left
    // between them.
    EXPECT_EQ(legal_url("https://app.example///", "/terms", Locale::En), "https://app.example/terms?locale=en");
    // An empty base gives a relative address, and a base made only of slashes comes to the same
    // thing.
    EXPECT_EQ(legal_url("", "/terms", Locale::En), "/terms?locale=en");
    EXPECT_EQ(legal_url("///", "/privacy", Locale::Hu), "/privacy?locale=hu");
    // The base is not trimmed: the space at its end is not a slash, so stripping stops at once and
    // the slash before it stays.
    EXPECT_EQ(legal_url("https://app.example/ ", "/terms", Locale::Ro), "https://app.example/ /terms?locale=ro");

    for (Locale locale : ALL_LOCALES) {
        SCOPED_TRACE(static_cast<int>(locale));
        // A new app for each locale starts with an empty list of opened addresses, which the count
        // of three at the end relies on.
        ui::testing::TestApp t;
        // A reference, not a copy, so each click's address shows up in it without asking again.
        const std::vector<std::string>& opened = t.urls().opened();
        ui::Window& w = t.open_window([&](ui::Window&, ui::App&) -> ui::Element {
            return ui::div().flex_col().child(legal_footer("inv", "https://app.example/", locale));
        });
        t.run_until_idle();
        // Anything but En and Hu counts as "ro" here, so a locale added to ALL_LOCALES also needs
        // its own code in this line.
        const char* code = locale == Locale::En ? "en" : locale == Locale::Hu ? "hu" : "ro";
        // The key serves both as the end of the element id and as the path in the address; the
        // title is the key for the translation.
        const std::vector<std::pair<const char*, const char*>> links = {
            {"terms", "Terms and Conditions"}, {"privacy", "Privacy Policy"}, {"key-policy", "Key Policy"}};
        for (const auto& [key, title] : links) {
            const std::string id = std::string("inv-legal-") + key;
            ElementRef link = ui::testing::find(w, id);
            ASSERT_TRUE(link);
            EXPECT_EQ(link.text(), i18n::tr(locale, title));
            EXPECT_EQ(link.node().style.cursor, ui::Cursor::Pointer);
            EXPECT_EQ(hovered_style(link.node()).text.color, ink());
            ASSERT_TRUE(ui::testing::click(w, id));
            t.run_until_idle();
            // The footer was given a base ending in a slash, so this also proves that no double
            // slash gets into the opened address.
            EXPECT_EQ(opened.back(), std::string("https://app.example/") + key + "?locale=" + code);
        }
        EXPECT_EQ(opened.size(), 3u);
    }
    // The loop compares the footer with i18n::tr itself and would pass even if titles came back
    // untranslated. This line pins one real translation.
    EXPECT_EQ(i18n::tr(Locale::Ro, "Privacy Policy"), "Politica de confidențialitate");
}

// ---- Containers ------------------------------------------------------------

TEST(Containers, CardNoticeBoxAndMenuRow) {
    // The 900 px child would push the card past the 500 px parent unless the card may shrink, and
    // the notice's limit of 960 is wider than the parent, so the parent decides its width.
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
    // A card is a plain container: without a pointer cursor it does not look clickable.
    EXPECT_FALSE(c.node().style.cursor);

    ElementRef n = laid.find("notice");
    EXPECT_EQ(n.rect().width, 500);
    EXPECT_EQ(px(n.node().style.padding.top), 16);
    EXPECT_EQ(n.node().style.radius.top_left, 8);
    EXPECT_EQ(*n.node().style.border_color, parse_hex_color("#A7D4B8", 1));
    EXPECT_EQ(*n.node().style.background, parse_hex_color("#EEF7F1", 1));
    // The text sets no style of its own, so size, line height and colour must come down from the
    // box.
    EXPECT_EQ(n.child(0).text_style().size, 14);
    EXPECT_EQ(n.child(0).text_style().line_height, 20);
    EXPECT_EQ(n.child(0).text_style().color, ink());

    ElementRef r = laid.find("row");
    EXPECT_EQ(px(r.node().style.padding.top), 6);
    EXPECT_EQ(px(r.node().style.padding.bottom), 6);
    // A menu row brings only vertical padding and a text size. Side padding, background, cursor
    // and click handling are left to the caller, who would otherwise have to undo them.
    EXPECT_EQ(px(r.node().style.padding.left), 0);
    EXPECT_FALSE(r.node().style.background);
    EXPECT_FALSE(r.node().style.cursor);
    EXPECT_EQ(r.click_listeners(), 0u);
    EXPECT_EQ(r.child(0).text_style().size, 13.5f);
    // The id is left empty for the caller; a fixed one would be repeated by every card in a
    // window.
    EXPECT_FALSE(card().node_ref().id);
}

}  // namespace
}  // namespace norvex::theme
