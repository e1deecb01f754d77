// The screenshot harness's layout check: the faults it must find, the ones
// it must let pass, and how it names them. Fixed-width text: at size 10
// every character is 5 px wide and a line 16 px high.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/layout_check.h"
#include "testing/ui_testing.h"

namespace norvex::ui {
namespace {

// Wraps the text in a div of its own, so in a fault's path the text sits two steps below the named
// box: "card/0/0" is card, then this div, then the text. With 5 px a character, a case's text
// width is its length times five.
Div line(std::string text) { return div().text_size(10).line_height(16).child(ui::text(std::move(text))); }

// Lays the tree out without a window and checks its root node. The same 400 by 300 goes to both
// calls, so the bounds the check holds texts to are the ones the tree was laid out in.
std::vector<std::string> faults_of(Element tree) {
    testing::LaidOut laid(std::move(tree), {400, 300});
    return testing::layout_faults(laid.root().node(), {400, 300});
}

TEST(LayoutCheck, FindsTextsOverEachOtherOrOutOfTheirBox) {
    struct Case {
        const char* name;
        Div tree;
        // Empty means the tree must pass. Otherwise exactly one fault is expected, and every part
        // must occur in that one message.
        std::vector<std::string> want;  // a part of each fault, in order
    };
    // The widths are picked to miss or fit by a few characters. "1234567" is 35 px in a 30 px
    // cell, so it runs 5 px into b; "123456789" is 45 px in a 40 px card. "1,000,000" is also 45
    // px, in a 20 px cell, but it grows leftwards from the cell's right end and stays inside the
    // 100 px table, so it passes. The 90 x's take 450 px: they fit their 500 px div and leave only
    // the 400 px window. An ellipsis is let pass on a name, but not on a figure or on a select's
    // value.
    Case cases[] = {
        {"side by side", div().id("row").flex_row().gap(8).child(line("12.50")).child(line("HUF 9")), {}},
        {"a cell narrower than its figure",
         div()
             .id("row")
             .flex_row()
             .w(60)
             .child(div().id("a").w(30).child(line("1234567")))
             .child(div().id("b").w(30).child(line("89"))),
         {"a/0/0 \"1234567\"", "overlaps b/0/0 \"89\""}},
        {"a figure out of its card",
         div().id("card").w(40).border(1).child(line("123456789")),
         {"card/0/0 \"123456789\"", "leaves card"}},
        {"a name cut with an ellipsis where the text says so",
         div().id("card").w(40).border(1).child(line("Vanguard FTSE All-World").truncate()),
         {}},
        {"a figure cut with an ellipsis",
         div().id("card").w(40).border(1).child(line("HUF 99,549,264,253.15").truncate()),
         {"card/0/0 \"HUF 99,549,264,253.15\"", "is cut with \"…\""}},
        {"the value of a select cut with an ellipsis",
         div().id("choice").role(Role::ComboBox).w(40).border(1).child(line("paid towards the tax").truncate()),
         {"choice/0/0 \"paid towards the tax\"", "is cut with \"…\""}},
        {"clipped by a card that is not bordered",
         div().id("clip").w(40).overflow_hidden().child(line("123456789")),
         {"leaves clip"}},
        {"scrolled out of sight, or beyond the visible part of a scroll area",
         div()
             .id("list")
             .h(20)
             .overflow_y_scroll()
             .border(1)
             .child(line("one"))
             .child(line("two"))
             .child(line("three")),
         {}},
        {"right-aligned and wider than its cell",
         div().id("table").w(100).border(1).flex_row().justify_end().child(
             div().id("cell").w(20).text_right().child(line("1,000,000"))),
         {}},
        {"a text leaving the window", div().w(500).child(line(std::string(90, 'x'))), {"leaves the window"}},
    };
    // Not const, because each tree is moved out of its case into the check.
    for (Case& c : cases) {
        const std::vector<std::string> got = faults_of(std::move(c.tree));
        // An ASSERT, not an EXPECT: it ends the test on a wrong count, so the loop below never
        // calls front() on an empty list.
        ASSERT_EQ(got.size(), c.want.empty() ? 0u : 1u) << c.name << ": " << (got.empty() ? "" : got.front());
        for (const std::string& part : c.want)
            EXPECT_NE(got.front().find(part), std::string::npos) << c.name << ": " << got.front();
    }
}

// A dialog's texts may lie over the page's: each layer is checked alone.
TEST(LayoutCheck, ChecksEachLayerOnItsOwn) {
    testing::TestApp t;
    Window& w = t.open_window([](Window&, App&) -> Element {
        return div()
            .child(line("page text"))
            .child(div().dialog_layer().flex().flex_col().justify_center().child(
                div()
                    .child(line("dialog text"))
                    .child(div().id("note").w(10).border(1).child(line("too long for it")))));
    });
    t.run_until_idle();
    const std::vector<std::string> got = testing::layout_faults(w);
    // The note's 75 px of text in a 10 px box is the only fault wanted; a second one would mean
    // the page's text was held against the dialog's, or the dialog's other line was reported.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NE(got.front().find("layer: note/0/0 \"too long for it\""), std::string::npos) << got.front();
}

// A dialog's card stands centred in its layer, unless its content fills
// it: room kept beneath the card alone (for a notice) sets it high.
TEST(LayoutCheck, FindsADialogOffCentre) {
    struct Case {
        const char* name;
        float card_height;
        // Chooses the hand-built layer below instead of dialog_host, so that the card can stand at
        // the top.
        bool pinned_to_the_top;
        float room_above;
        // Room in px within the group that is centred. With 54 beneath a 120 px card the group is
        // 174 high and starts at 63 in the 300 px window, so the card's middle is at 123, not 150.
        // With 54 on both sides the group is 228 high, starts at 36, and the card's middle is back
        // at 150.
        float room_below;
        bool fault;
    } cases[] = {
        {"centred", 120, false, 0, 0, false},
        {"pinned to the top", 120, true, 0, 0, true},
        {"as tall as the window", 300, true, 0, 0, false},
        {"room beneath the card alone", 120, false, 0, 54, true},
        {"as much room above the card as beneath it", 120, false, 54, 54, false},
    };
    for (const Case& c : cases) {
        testing::TestApp t;
        Window& w = t.open_window(
            [&](Window&, App& app) -> Element {
                Div card = div().id("card").w(100).h(c.card_height);
                // The column around the card becomes what is centred, so the card inside it
                // carries the Dialog role to mark which box is the dialog.
                if (c.room_above > 0 || c.room_below > 0) {
                    card = div()
                               .flex_col()
                               .child(div().h(c.room_above))
                               .child(std::move(card).role(Role::Dialog))
                               .child(div().h(c.room_below));
                }
                if (!c.pinned_to_the_top) {
                    DialogOptions o;
                    o.id = "form";
                    return div().size_full().child(dialog_host(std::move(o), std::move(card), app));
                }
                // Nothing centres the column vertically, and the absolute child takes no room in
                // it, so the card starts at the top; items_center moves it sideways only. A 300 px
                // card still passes, as it fills the layer. The id matches the one expected of
                // dialog_host for "form", so both branches can be looked up by "form-host".
                return div().size_full().child(div()
                                                   .id("form-host")
                                                   .dialog_layer()
                                                   .flex()
                                                   .flex_col()
                                                   .items_center()
                                                   .child(div().absolute().inset_0())
                                                   .child(std::move(card)));
            },
            {400, 300});
        t.run_until_idle();
        const std::vector<std::string> got = testing::layout_faults(w);
        ASSERT_EQ(got.size(), c.fault ? 1u : 0u) << c.name << ": " << (got.empty() ? "" : got.front());
        if (c.fault) {
            EXPECT_NE(got.front().find(c.pinned_to_the_top ? "form-host" : "form-host card"), std::string::npos)
                << got.front();
            EXPECT_NE(got.front().find("is off centre"), std::string::npos) << got.front();
        }
    }
}

// The figures of one table column stepped down to different sizes, and a
// sideways bar drawn over a text, are faults; figures that step down
// together are not.
TEST(LayoutCheck, FindsAColumnInTwoSizesAndABarOverAText) {
    // One column, two rows. At size 20 a character is 10 px wide, so 16 of them need 160 px of the
    // 100 and must step down, while "aaaa" needs 40 and can keep its size. Without a fit for the
    // column each row decides alone; with one, both take the same step.
    const auto table = [](std::vector<float> fits) {
        const TableColumns columns({1}, 0, {}, std::move(fits));
        const auto row = [&](std::string id, std::string text) {
            return div().w_full().flex_row().child(div()
                                                       .id(std::move(id))
                                                       .in_columns(columns, 0)
                                                       .text_size(20)
                                                       .text_fit(10)
                                                       .child(ui::text(std::move(text))));
        };
        return div().w(100).flex_col().child(row("wide", std::string(16, 'a'))).child(row("short", "aaaa"));
    };
    std::vector<std::string> got = faults_of(table({}));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NE(got.front().find("step down apart in one column"), std::string::npos) << got.front();
    EXPECT_TRUE(faults_of(table({8})).empty()) << "stepped down together";

    // The last line of a table that scrolls sideways lies under its bar.
    got = faults_of(div().id("area").w(100).overflow_x_scroll().child(
        div().w(300).flex_col().child(line("first")).child(line("last"))));
    // Only the second line is hit: the first ends at 16 px, above the bar at the area's lower
    // edge.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NE(got.front().find("area's sideways bar"), std::string::npos) << got.front();
    EXPECT_NE(got.front().find("\"last\""), std::string::npos) << got.front();
    // The same tree with 10 px of padding under the last line, which leaves the bar a strip
    // without text.
    EXPECT_TRUE(faults_of(div().id("area").w(100).overflow_x_scroll().child(
                              div().w(300).pb(10).flex_col().child(line("first")).child(line("last"))))
                    .empty())
        << "with room under its last line";
}

}  // namespace
}  // namespace norvex::ui
