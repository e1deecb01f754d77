// Flex layout: the cases screens rely on. Text is measured by the fixed
// measurer: at text size 10 every character is 5 px wide.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "testing/ui_testing.h"

namespace norvex::ui {
namespace {

using testing::LaidOut;

ui::Div box(std::string id, float w, float h) { return ui::div().id(std::move(id)).w(w).h(h); }

void expect_rect(LaidOut& t, const std::string& id, Bounds want) {
    const auto e = t.find(id);
    ASSERT_TRUE(e) << id;
    EXPECT_EQ(e.rect(), want) << id << " is at " << e.rect().x << "," << e.rect().y << " " << e.rect().width << "x"
                              << e.rect().height;
}

TEST(Layout, GrowSharesFreeSpaceByFractionalFactors) {
    struct Case {
        float a, b;
        float want_a, want_b;
    } cases[] = {
        {1, 2, 200, 400},  // shares from a basis of 0
        {1.5f, 0.5f, 450, 150},  // fractional factors
        {0.25f, 0.25f, 150, 150},  // factors below 1 in total take only their share of the space
        {0, 1, 0, 600},
    };
    for (const auto& c : cases) {
        LaidOut t(ui::div()
                      .flex_row()
                      .w(600)
                      .h(10)
                      .child(ui::div().id("a").flex_grow(c.a).flex_basis(0))
                      .child(ui::div().id("b").flex_grow(c.b).flex_basis(0)));
        EXPECT_EQ(t.find("a").rect().width, c.want_a) << c.a << " : " << c.b;
        EXPECT_EQ(t.find("b").rect().width, c.want_b) << c.a << " : " << c.b;
    }
}

TEST(Layout, GrowRespectsMaximumAndGivesTheRestToOthers) {
    LaidOut t(
        ui::div().flex_row().w(600).child(ui::div().id("a").flex_1().max_w(100)).child(ui::div().id("b").flex_1()));
    EXPECT_EQ(t.find("a").rect().width, 100);
    EXPECT_EQ(t.find("b").rect().width, 500);
}

TEST(Layout, WrapBreaksLinesWithBothGaps) {
    auto row = ui::div().id("row").flex_row().flex_wrap().gap_x(10).gap_y(5).w(250);
    for (int i = 0; i < 5; ++i) row.child(box("i" + std::to_string(i), 100, 20));
    LaidOut t(std::move(row));
    expect_rect(t, "i0", {0, 0, 100, 20});
    expect_rect(t, "i1", {110, 0, 100, 20});
    expect_rect(t, "i2", {0, 25, 100, 20});
    expect_rect(t, "i3", {110, 25, 100, 20});
    expect_rect(t, "i4", {0, 50, 100, 20});
    EXPECT_EQ(t.find("row").rect().height, 70);
}

TEST(Layout, JustifyAndAlign) {
    LaidOut t(ui::div()
                  .flex_row()
                  .w(300)
                  .h(100)
                  .justify_between()
                  .items_center()
                  .child(box("a", 50, 20))
                  .child(box("b", 50, 40))
                  .child(box("c", 50, 60)));
    expect_rect(t, "a", {0, 40, 50, 20});
    expect_rect(t, "b", {125, 30, 50, 40});
    expect_rect(t, "c", {250, 20, 50, 60});

    LaidOut centred(ui::div().flex_row().w(300).justify_center().child(box("a", 50, 10)).child(box("b", 50, 10)));
    expect_rect(centred, "a", {100, 0, 50, 10});
    LaidOut end(ui::div().flex_col().h(100).w(40).justify_end().items_end().child(box("a", 20, 10)));
    expect_rect(end, "a", {20, 90, 20, 10});
}

TEST(Layout, StretchFillsTheCrossAxisUnlessSized) {
    LaidOut t(ui::div()
                  .flex_row()
                  .w(300)
                  .h(80)
                  .p(5)
                  .child(ui::div().id("stretched").w(50))
                  .child(ui::div().id("sized").w(50).h(20))
                  .child(ui::div().id("margined").w(50).my(10)));
    expect_rect(t, "stretched", {5, 5, 50, 70});
    expect_rect(t, "sized", {55, 5, 50, 20});
    expect_rect(t, "margined", {105, 15, 50, 50});
}

TEST(Layout, MinWidthZeroLetsContentShrink) {
    const std::string wide(60, 'x');  // 300 px of text that does not wrap
    LaidOut at_content(
        ui::div().flex_row().w(200).text_size(10).child(ui::div().id("cell").flex_1().whitespace_nowrap().child(wide)));
    EXPECT_EQ(at_content.find("cell").rect().width, 300) << "an automatic minimum keeps the content's width";

    LaidOut shrunk(ui::div().flex_row().w(200).text_size(10).child(
        ui::div().id("cell").flex_1().min_w(0).whitespace_nowrap().child(wide)));
    EXPECT_EQ(shrunk.find("cell").rect().width, 200);

    LaidOut cut(
        ui::div().flex_row().w(200).text_size(10).child(ui::div().id("cell").flex_1().min_w(0).truncate().child(wide)));
    const auto text = cut.find("cell").child(0);
    ASSERT_EQ(text.lines().size(), 1u);
    EXPECT_EQ(text.lines()[0], std::string(39, 'x') + "\u2026");
    EXPECT_LE(text.node().layout.text.width, 200);
}

TEST(Layout, TextWrapsAtItsContainersWidth) {
    LaidOut t(ui::div().w(60).text_size(10).line_height(12).child(ui::div().id("p").child("aaaa bbbb cccc dddd")));
    const auto text = t.find("p").child(0);
    EXPECT_EQ(text.lines(), (std::vector<std::string>{"aaaa bbbb", "cccc dddd"}));
    EXPECT_EQ(t.find("p").rect().height, 24);
}

TEST(Layout, ANonBreakingJoinMovesToTheNextLineWhole) {
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    } cases[] = {
        {"aaaa bbbb · cc dd", {"aaaa bbbb ·", "cc dd"}},
        {"aaaa bbbb " + no_break("· cc dd"), {"aaaa bbbb", no_break("· cc dd")}},
        {"aa " + no_break("· cc dd"), {"aa " + no_break("· cc dd")}},  // fits whole on the first line
    };
    for (const Case& c : cases) {
        LaidOut t(ui::div().w(60).text_size(10).child(ui::div().id("p").child(c.text)));
        EXPECT_EQ(t.find("p").child(0).lines(), c.lines) << c.text;
    }
    LaidOut narrow(ui::div().w(10).flex_row().text_size(10).child(ui::div().id("p").child("a " + no_break("b c"))));
    EXPECT_EQ(narrow.find("p").rect().width, 15) << "the joined words are its widest word";
}

// A text that wraps in a container that puts its content at the end ends
// every line there, as a short text in its place would; the container's own
// text alignment, or one set further in, wins.
TEST(Layout, WrappedLinesEndWhereTheirContainerPutsItsContent) {
    auto cell = [](ui::Div d) { return std::move(d).id("cell").w(45).text_size(10).child("ab abcdefgh"); };
    struct Case {
        const char* name;
        ui::Div cell;
        float second_line_x;  // "abcdefgh" is 40 px wide in the 45 px cell; "ab" 10 px
        float first_line_x;
    };
    Case cases[] = {
        {"row justified to the end", cell(ui::div().flex_row().justify_end()), 5, 35},
        {"column with its items at the end", cell(ui::div().flex_col().items_end()), 5, 35},
        {"row justified to the start", cell(ui::div().flex_row()), 0, 0},
        {"explicit left alignment", cell(ui::div().flex_row().justify_end().text_left()), 0, 0},
        {"a row aligned at the end across, not along", cell(ui::div().flex_row().items_end()), 0, 0},
    };
    for (Case& c : cases) {
        LaidOut t(ui::div().child(std::move(c.cell)));
        std::vector<float> xs;
        for (const DrawCommand& command : t.scene().commands) {
            if (const auto* text = std::get_if<TextCommand>(&command)) xs.push_back(text->origin.x);
        }
        ASSERT_EQ(xs.size(), 2u) << c.name;
        EXPECT_EQ(xs[0], c.first_line_x) << c.name;
        EXPECT_EQ(xs[1], c.second_line_x) << c.name;
    }
    // Inherited through the elements between, unless one of them says otherwise.
    LaidOut nested(ui::div().w(45).flex_row().justify_end().text_size(10).child(
        ui::div().id("link").flex().items_center().child("ab abcdefgh")));
    EXPECT_EQ(nested.find("link").child(0).text_style().align, TextAlign::Right);
}

// A word wider than its line stays whole and runs out of its box, unless
// the text breaks long words: then it breaks after the last "/" that falls
// within the line (a file's path), else where the line ends; short words
// still wrap at spaces.
TEST(Layout, LongWordsBreakAtASlashWithinTheLineWhenAskedTo) {
    struct Case {
        std::string text;
        bool break_long_words;
        std::vector<std::string> lines;  // 12 characters to a line of 60 px
    } cases[] = {
        {"kept as /home/user/.config/preferences.json", false, {"kept as", "/home/user/.config/preferences.json"}},
        {"kept as /home/user/.config/preferences.json", true, {"kept as", "/home/user/", ".config/", "preferences.", "json"}},
        {"abcdefghijklmnopqrstuvwxyz", true, {"abcdefghijkl", "mnopqrstuvwx", "yz"}},
        {"/abcdefghijklmnop", true, {"/abcdefghijk", "lmnop"}},
        {"Árvíztűrő/tükörfúrógép", true, {"Árvíztűrő/", "tükörfúrógép"}},
        {"aaaa bbbb cccc dddd", true, {"aaaa bbbb", "cccc dddd"}},
    };
    for (const Case& c : cases) {
        ui::Div paragraph = ui::div().id("p").child(c.text);
        if (c.break_long_words) paragraph = std::move(paragraph).break_long_words();
        LaidOut t(ui::div().w(60).text_size(10).child(std::move(paragraph)));
        EXPECT_EQ(t.find("p").child(0).lines(), c.lines) << c.text;
        if (c.break_long_words) {
            EXPECT_LE(t.find("p").rect().width, 60) << c.text;
        }
    }
    // It asks no more room than its widest character, so a row can make
    // room for what stands beside it.
    LaidOut row(ui::div().flex_row().w(40).text_size(10).child(
        ui::div().id("p").break_long_words().child("/home/user/.config")).child(box("b", 30, 10).flex_shrink_0()));
    EXPECT_EQ(row.find("p").rect().width, 10);
}

TEST(Layout, ShrinkingStopsAtTheLongestWord) {
    LaidOut t(ui::div()
                  .flex_row()
                  .w(60)
                  .text_size(10)
                  .child(ui::div().id("a").child("abcdefgh ij"))
                  .child(box("b", 50, 10).flex_shrink_0()));
    // The text can wrap down to "abcdefgh" (40 px); the fixed box keeps its 50 px and the row overflows.
    EXPECT_EQ(t.find("a").rect().width, 40);
    expect_rect(t, "b", {40, 0, 50, 10});
}

TEST(Layout, AbsoluteOverlaysThePaddingBox) {
    LaidOut t(ui::div()
                  .id("shell")
                  .relative()
                  .w(400)
                  .h(300)
                  .p(10)
                  .border(2)
                  .child(box("flow", 50, 50))
                  .child(ui::div().id("overlay").absolute().inset_0())
                  .child(ui::div().id("toast").absolute().right(28).bottom(24).w(100).h(40))
                  .child(box("after", 50, 50)));
    expect_rect(t, "overlay", {2, 2, 396, 296});
    expect_rect(t, "toast", {2 + 396 - 28 - 100, 2 + 296 - 24 - 40, 100, 40});
    // Absolute children take no room from the others.
    expect_rect(t, "after", {12, 62, 50, 50});
}

TEST(Layout, PercentagesOfTheContainingContentBox) {
    LaidOut t(ui::div()
                  .w(500)
                  .h(200)
                  .p(10)
                  .child(ui::div().id("half").w(pct(50)).h(pct(25)))
                  .child(ui::div().flex_row().w_full().child(ui::div().id("third").w(pct(100.0f / 3)).h(5))));
    expect_rect(t, "half", {10, 10, 240, 45});
    EXPECT_EQ(t.find("third").rect().width, 160);

    // Against an automatic height a percentage height is automatic.
    LaidOut indefinite(ui::div().w(100).child(ui::div().id("c").h(pct(50)).child(box("x", 10, 30))));
    EXPECT_EQ(indefinite.find("c").rect().height, 30);
}

TEST(Layout, NegativeAndAutoMargins) {
    LaidOut t(ui::div()
                  .flex_row()
                  .w(400)
                  .child(box("a", 100, 10))
                  .child(box("b", 100, 10).ml(-20))
                  .child(box("c", 50, 10).ml_auto()));
    expect_rect(t, "a", {0, 0, 100, 10});
    expect_rect(t, "b", {80, 0, 100, 10});
    expect_rect(t, "c", {350, 0, 50, 10});

    LaidOut column(ui::div()
                       .w(200)
                       .child(box("top", 10, 10))
                       .child(box("pulled", 10, 10).mt(-4))
                       .child(ui::div().id("centred").w(100).h(5).mx_auto()));
    expect_rect(column, "pulled", {0, 6, 10, 10});
    expect_rect(column, "centred", {50, 16, 100, 5});
}

TEST(Layout, SizesIncludePaddingAndBorderAndMinimumsHold) {
    LaidOut t(ui::div().flex_row().child(ui::div()
                                             .id("button")
                                             .flex()
                                             .items_center()
                                             .justify_center()
                                             .min_h(46)
                                             .px(22)
                                             .py(10)
                                             .border(1)
                                             .text_size(10)
                                             .line_height(12)
                                             .child("ok")));
    // 22 + 22 padding, 1 + 1 border around 10 px of text; at least 46 tall.
    EXPECT_EQ(t.find("button").rect(), (Bounds{0, 0, 56, 46}));
    const auto label = t.find("button").child(0);
    EXPECT_EQ(label.rect().y, 17);
}

TEST(Layout, BaselineAlignmentLinesUpTexts) {
    LaidOut t(ui::div()
                  .flex_row()
                  .items_baseline()
                  .child(ui::div().id("big").text_size(20).line_height(20).child("A"))
                  .child(ui::div().id("small").text_size(10).line_height(10).child("a")));
    // Baselines at 16 (0.8 × 20) and 8 (0.8 × 10): the small text moves down by 8.
    EXPECT_EQ(t.find("big").rect().y, 0);
    EXPECT_EQ(t.find("small").rect().y, 8);
}

TEST(Layout, AutomaticHeightsFitTheContentNotTheWindow) {
    LaidOut t(ui::div().id("root").flex_col().child(box("a", 10, 600)).child(box("b", 10, 600)), {100, 880});
    EXPECT_EQ(t.find("root").rect().height, 1200);
    expect_rect(t, "b", {0, 600, 10, 600});
}

TEST(Layout, ColumnShrinksItemsThatMayShrinkAndScrollAreasKeepContent) {
    LaidOut t(ui::div()
                  .flex_col()
                  .h(100)
                  .w(50)
                  .child(ui::div().id("scroll").flex_1().min_h(0).overflow_y_scroll().child(box("long", 50, 300)))
                  .child(box("footer", 50, 20).flex_shrink_0()));
    expect_rect(t, "scroll", {0, 0, 50, 80});
    expect_rect(t, "footer", {0, 80, 50, 20});
    EXPECT_EQ(t.find("scroll").node().layout.content.height, 300);
}

// Rows that share table columns line up, each column takes its share but
// never less than its widest cell, a cell may span columns, and a table
// whose columns need more than its scroll area takes what they need.
TEST(Layout, TableColumnsLineUpAndMakeRoomForTheirWidestCell) {
    const auto table = [](float width, std::string wide) {
        const TableColumns columns({1, 1, 1}, 10);
        auto cell = [&](std::string id, std::size_t column, std::string text) {
            return ui::div()
                .id(std::move(id))
                .in_columns(columns, column)
                .whitespace_nowrap()
                .text_size(10)
                .child(ui::text(std::move(text)));
        };
        return ui::div().id("scroll").w(width).flex_row().overflow_x_scroll().child(
            ui::div()
                .id("table")
                .flex_grow(1)
                .flex_shrink_0()
                .flex_col()
                .child(ui::div()
                           .w_full()
                           .flex_row()
                           .gap(10)
                           .child(cell("a0", 0, "a"))
                           .child(cell("a1", 1, std::move(wide)))
                           .child(cell("a2", 2, "c")))
                .child(ui::div()
                           .w_full()
                           .flex_row()
                           .gap(10)
                           .child(ui::div().id("b01").in_columns(columns, 0, 2))
                           .child(cell("b2", 2, "z"))));
    };
    {
        LaidOut t(table(320, std::string(30, 'x')));  // 150 px wide
        expect_rect(t, "a1", {85, 0, 150, 16});
        expect_rect(t, "a0", {0, 0, 75, 16});
        EXPECT_EQ(t.find("b01").rect().width, 235) << "two columns and the gap between them";
        EXPECT_EQ(t.find("b2").rect().x, t.find("a2").rect().x);
        EXPECT_EQ(t.find("a2").rect().width, 75);
    }
    {
        LaidOut t(table(320, "y"));  // all three share alike
        EXPECT_EQ(t.find("a0").rect().width, t.find("a1").rect().width);
        EXPECT_EQ(t.find("table").rect().width, 320);
    }
    {
        LaidOut t(table(100, std::string(30, 'x')));  // needs 5 + 150 + 5 and the gaps
        EXPECT_EQ(t.find("table").rect().width, 180);
        expect_rect(t, "a2", {175, 0, 5, 16});
        EXPECT_EQ(t.find("scroll").node().layout.content.width, 180);
    }
}

// A text that may step down takes the largest size (in half pixels) at
// which it fits on one line, its line height in proportion; at its least
// size it wraps, and it asks no more room than its widest word there.
TEST(Layout, TextStepsDownASizeBeforeItWraps) {
    struct Case {
        float box;
        float want_size, want_line_height;
        std::size_t want_lines;
    } cases[] = {
        {200, 20, 30, 1},  // fits at its own size
        {152, 16, 24, 1},
        {120, 12.5f, 18.75f, 1},
        {60, 10, 15, 2},  // at its least size, on two lines
    };
    for (const Case& c : cases) {
        LaidOut t(ui::div().w(c.box).child(
            ui::div().id("figure").text_size(20).line_height(30).text_fit(10).child(ui::text("aaaa bbbb cccc dddd"))));
        const testing::ElementRef figure = t.find("figure").child(0);
        EXPECT_EQ(figure.text_style().size, c.want_size) << c.box;
        EXPECT_EQ(figure.text_style().line_height, c.want_line_height) << c.box;
        EXPECT_EQ(figure.lines().size(), c.want_lines) << c.box;
    }
    LaidOut narrow(ui::div().w(10).flex_row().child(
        ui::div().id("figure").text_size(20).text_fit(10).child(ui::text("aaaa bbbb"))));
    EXPECT_EQ(narrow.find("figure").rect().width, 20) << "its widest word at its least size";
}

// Texts that step down together take one size: the largest at which the
// widest of their set fits, whether they stand in equal boxes side by side
// (a row of tiles) or in one column of a table, whose fit its rows give.
TEST(Layout, TextsThatStepDownTogetherTakeOneSize) {
    // At size s a character is s / 2 wide: 16 characters are 8 px wide per
    // pixel of size, and fit 100 px at 12.5.
    const std::string wide(16, 'a');
    const auto tile = [](std::string id, std::string text, std::optional<float> fit) {
        ui::Div figure = ui::div().id(std::move(id)).text_size(20).text_fit(10);
        if (fit) figure = std::move(figure).text_fit_together(*fit);
        return ui::div().w(100).flex_shrink_0().child(std::move(figure).child(ui::text(std::move(text))));
    };
    for (const std::optional<float> fit : {std::optional<float>(), std::optional<float>(8)}) {
        LaidOut t(ui::div().flex_row().child(tile("wide", wide, fit)).child(tile("short", "aaaa", fit)));
        EXPECT_EQ(t.find("wide").child(0).text_style().size, 12.5f);
        EXPECT_EQ(t.find("short").child(0).text_style().size, fit ? 12.5f : 20.0f) << "together or alone";
        EXPECT_EQ(t.find("short").child(0).lines().size(), 1u);
    }

    const TableColumns columns({1}, 0, {}, {8});
    const auto row = [&](std::string id, std::string text) {
        return ui::div().w_full().flex_row().child(ui::div()
                                                       .id(std::move(id))
                                                       .in_columns(columns, 0)
                                                       .text_size(20)
                                                       .text_fit(10)
                                                       .child(ui::text(std::move(text))));
    };
    LaidOut table(ui::div().w(100).flex_col().child(row("short", "aaaa")).child(row("other", "aaaaaa")));
    EXPECT_EQ(table.find("short").child(0).text_style().size, 12.5f) << "as the widest row, not built here";
    EXPECT_EQ(table.find("other").child(0).text_style().size, 12.5f);
}

// Where the row has room for all of them, columns take their preferred
// widths (a figure on one line) before the shares; where it has not, the
// column that gives up the most goes back to its need first.
TEST(Layout, TableColumnsTakeTheirPreferredWidthsWhereTheRowHasRoom) {
    const auto widths = [](float row) {
        const TableColumns columns({1, 1, 1}, 0, {10, 10, 10}, {}, {20, 80, 40});
        LaidOut t(ui::div()
                      .w(row)
                      .flex_row()
                      .child(ui::div().id("a").in_columns(columns, 0))
                      .child(ui::div().id("b").in_columns(columns, 1))
                      .child(ui::div().id("c").in_columns(columns, 2)));
        return std::vector<float>{t.find("a").rect().width, t.find("b").rect().width, t.find("c").rect().width};
    };
    EXPECT_EQ(widths(150), (std::vector<float>{30, 80, 40})) << "the rest to the column whose share is larger";
    EXPECT_EQ(widths(140), (std::vector<float>{20, 80, 40})) << "just room for every preference";
    EXPECT_EQ(widths(100), (std::vector<float>{30, 30, 40})) << "the widest preference given up first";
    EXPECT_EQ(widths(60), (std::vector<float>{20, 20, 20})) << "back to their needs, then shared";
}

}  // namespace
}  // namespace norvex::ui
