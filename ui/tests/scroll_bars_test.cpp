// The bars of overflowing scroll areas (drawn, dragged, pressed) and the
// paging keys; the needs a table gives its columns, whatever rows a frame
// builds; and a caret's blink, which repaints the caret alone.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "testing/ui_testing.h"

namespace norvex::ui {
namespace {

using testing::TestApp;

// A list 100 high and 200 wide of `content` pixels of rows, a strip inside
// it 600 wide, and a second list beside it.
struct BarsPage {
    float content = 500;
    bool hide = false;
    // An element drawn over the list's bar, after the list.
    bool cover = false;
    int cover_clicks = 0;
    FocusHandle inside{};
    FocusHandle field{};
    FocusHandle beside{};
};

Element bars_page(BarsPage& page) {
    Div list = ui::div()
                   .id("list")
                   .h(100)
                   .w(200)
                   .overflow_y_scroll()
                   .child(ui::div().id("inside").h(20).track_focus(page.inside))
                   .child(ui::div().id("field").h(20).role(Role::TextField).track_focus(page.field))
                   .child(ui::div().id("strip").h(40).overflow_x_scroll().child(ui::div().w(600).h(40)))
                   .child(ui::div().h(page.content - 80));
    if (page.hide) list = std::move(list).hide_scroll_bars();
    Div root = ui::div()
                   .size_full()
                   .relative()
                   .flex_row()
                   .child(std::move(list))
                   .child(ui::div()
                              .id("beside")
                              .h(100)
                              .w(200)
                              .overflow_y_scroll()
                              .child(ui::div().id("beside-top").h(20).track_focus(page.beside))
                              .child(ui::div().h(980)));
    if (page.cover) {
        root = std::move(root).child(ui::div().id("cover").absolute().left(180).top(0).w(20).h(100).on_click(
            [&page](const ClickEvent&, Window&, App&) { ++page.cover_clicks; }));
    }
    return Element(std::move(root));
}

// The quads of the scene filled with the thumb's colour.
std::vector<Bounds> thumbs_drawn(Window& w) {
    std::vector<Bounds> out;
    for (const DrawCommand& command : w.scene().commands) {
        const auto* quad = std::get_if<QuadCommand>(&command);
        if (quad && quad->fill == w.app().theme().scroll_thumb) out.push_back(quad->bounds);
    }
    return out;
}

Node& node(Window& w, std::string_view id) { return testing::find(w, id).node(); }

TEST(ScrollBars, AThumbShowsWhileTheContentOverflowsAsLongAsTheViewIsToTheWhole) {
    const struct {
        float content;
        bool hide;
        std::optional<float> thumb_height;  // of the list's bar; none: no bar
    } cases[] = {
        {200, false, (100 - 2 * kScrollBarInset) * 100 / 200},
        {1000, false, kScrollThumbLeast},  // never shorter than this
        {100, false, std::nullopt},  // it all fits
        {200, true, std::nullopt},
    };
    for (const auto& c : cases) {
        TestApp t;
        BarsPage page{c.content, c.hide};
        Window& w = t.open_window([&](Window&, App&) { return bars_page(page); });
        ASSERT_TRUE(t.run_until_idle());
        const std::optional<ScrollThumb> thumb = scroll_thumb(node(w, "list"), true);
        ASSERT_EQ(thumb.has_value(), c.thumb_height.has_value()) << c.content;
        const std::vector<Bounds> drawn = thumbs_drawn(w);
        if (!thumb) {
            // The strip and the list beside still show theirs.
            EXPECT_EQ(drawn.size(), 2u) << c.content;
            continue;
        }
        EXPECT_FLOAT_EQ(thumb->bounds.height, *c.thumb_height) << c.content;
        EXPECT_EQ(thumb->bounds.right(), 200 - kScrollBarInset) << "at the area's far edge";
        EXPECT_NE(std::find(drawn.begin(), drawn.end(), thumb->bounds), drawn.end()) << c.content;
    }
    // Sideways: the strip's thumb is as wide as 200 is to 600.
    TestApp t;
    BarsPage page;
    Window& w = t.open_window([&](Window&, App&) { return bars_page(page); });
    ASSERT_TRUE(t.run_until_idle());
    const std::optional<ScrollThumb> strip = scroll_thumb(node(w, "strip"), false);
    ASSERT_TRUE(strip);
    EXPECT_FLOAT_EQ(strip->bounds.width, (200 - 2 * kScrollBarInset) * 200 / 600);
    EXPECT_FALSE(scroll_thumb(node(w, "strip"), true));
}

TEST(ScrollBars, DraggingTheThumbMovesTheContentAlongAndAPressOnTheTrackMovesAPage) {
    TestApp t;
    BarsPage page;
    Window& w = t.open_window([&](Window&, App&) { return bars_page(page); });
    ASSERT_TRUE(t.run_until_idle());
    const ScrollThumb thumb = *scroll_thumb(node(w, "list"), true);
    const Point grip{thumb.bounds.x + 2, thumb.bounds.y + 5};
    w.mouse_down({MouseButton::Left, grip, {}, 1});
    w.mouse_move({grip.x, grip.y + 20});
    ASSERT_TRUE(t.run_until_idle());
    EXPECT_FLOAT_EQ(w.scroll_offset("list").y, 20 * thumb.range / thumb.travel());
    w.mouse_move({grip.x, grip.y + 1000});
    ASSERT_TRUE(t.run_until_idle());
    EXPECT_FLOAT_EQ(w.scroll_offset("list").y, thumb.range) << "no further than the end";
    w.mouse_up({MouseButton::Left, {grip.x, grip.y + 1000}, {}, 1});
    w.mouse_move({grip.x, grip.y});
    ASSERT_TRUE(t.run_until_idle());
    EXPECT_FLOAT_EQ(w.scroll_offset("list").y, thumb.range) << "released, the pointer moves nothing";

    // Above the thumb, now at the end: a page up.
    const ScrollThumb at_end = *scroll_thumb(node(w, "list"), true);
    w.mouse_down({MouseButton::Left, {at_end.bounds.x + 2, at_end.track.y + 2}, {}, 1});
    w.mouse_up({MouseButton::Left, {at_end.bounds.x + 2, at_end.track.y + 2}, {}, 1});
    ASSERT_TRUE(t.run_until_idle());
    EXPECT_FLOAT_EQ(w.scroll_offset("list").y, thumb.range - 60);

    // What is drawn over the bar takes the press.
    page.cover = true;
    w.invalidate();
    ASSERT_TRUE(t.run_until_idle());
    testing::click_at(w, {at_end.bounds.x + 2, at_end.track.y + 2});
    ASSERT_TRUE(t.run_until_idle());
    EXPECT_EQ(page.cover_clicks, 1);
    EXPECT_FLOAT_EQ(w.scroll_offset("list").y, thumb.range - 60);
}

// A wide table in a page that scrolls: the table's sideways bar is drawn,
// and pressed, at the bottom of the part of the table in view, wherever the
// page is scrolled, and at the table's own bottom once that is in view.
TEST(ScrollBars, ASidewaysBarOfAnAreaTallerThanItsViewSitsAtTheBottomOfTheView) {
    TestApp t;
    Window& w = t.open_window([](Window&, App&) {
        return Element(ui::div().size_full().child(
            ui::div()
                .id("page")
                .h(100)
                .w(200)
                .overflow_y_scroll()
                .child(ui::div().h(30))
                .child(ui::div().id("table").h(500).overflow_x_scroll().child(ui::div().w(600).h(500)))
                .child(ui::div().h(50))));
    });
    ASSERT_TRUE(t.run_until_idle());
    const auto thumb_bottom = [&] {
        const std::vector<Bounds> drawn = thumbs_drawn(w);
        const auto sideways =
            std::find_if(drawn.begin(), drawn.end(), [](const Bounds& b) { return b.width > b.height; });
        return sideways == drawn.end() ? -1.0f : sideways->bottom();
    };
    EXPECT_FLOAT_EQ(thumb_bottom(), 100 - kScrollBarInset) << "at the page's visible bottom, not at 530";
    // A press on its track right of the thumb: a page sideways.
    const float track_y = 100 - kScrollBarInset - kScrollBarThickness / 2;
    testing::click_at(w, {150, track_y});
    ASSERT_TRUE(t.run_until_idle());
    EXPECT_GT(w.scroll_offset("table").x, 0) << "the press reached the bar where it is drawn";
    ASSERT_TRUE(testing::wheel(w, "page", 0, 1000));
    ASSERT_TRUE(t.run_until_idle());
    EXPECT_FLOAT_EQ(thumb_bottom(), 50 - kScrollBarInset) << "the table's own bottom, now in view";
}

TEST(ScrollKeys, PagingKeysScrollTheAreaHoldingTheFocusElseTheOneUnderThePointer) {
    TestApp t;
    BarsPage page;
    Window& w = t.open_window([&](Window&, App&) { return bars_page(page); });
    ASSERT_TRUE(t.run_until_idle());
    ASSERT_TRUE(testing::move_to(w, "list"));
    const struct {
        Key key;
        float list;  // the offsets after it
        float beside;
    } under_pointer[] = {
        {Key::PageDown, 60, 0}, {Key::PageDown, 120, 0}, {Key::End, 400, 0}, {Key::PageUp, 340, 0}, {Key::Home, 0, 0}};
    for (const auto& c : under_pointer) {
        testing::press(w, c.key);
        ASSERT_TRUE(t.run_until_idle());
        EXPECT_EQ(w.scroll_offset("list").y, c.list) << static_cast<int>(c.key);
        EXPECT_EQ(w.scroll_offset("beside").y, c.beside) << static_cast<int>(c.key);
    }
    // The focus in the list beside takes the keys, wherever the pointer is.
    w.focus(page.beside);
    testing::press(w, Key::End);
    ASSERT_TRUE(t.run_until_idle());
    EXPECT_EQ(w.scroll_offset("beside").y, 900);
    EXPECT_EQ(w.scroll_offset("list").y, 0);
    // In a text field Home and End move its caret; the pages still scroll.
    w.focus(page.field);
    testing::press(w, Key::End);
    testing::press(w, Key::PageDown);
    ASSERT_TRUE(t.run_until_idle());
    EXPECT_EQ(w.scroll_offset("list").y, 60);
}

// A table that builds some of its rows gives the columns what all of them
// need: the widths stay whichever rows are built.
TEST(TableNeeds, TheColumnsTakeTheNeedsOfRowsNotBuilt) {
    TableColumns columns({1, 1}, 10, {0, 150});
    testing::LaidOut laid(ui::div().w(300).child(ui::div()
                                                     .id("row")
                                                     .w_full()
                                                     .flex_row()
                                                     .gap(10)
                                                     .child(ui::div().id("a").in_columns(columns, 0).child("ab"))
                                                     .child(ui::div().id("b").in_columns(columns, 1).child("cd"))));
    EXPECT_EQ(laid.find("b").rect().width, 150);
    EXPECT_EQ(laid.find("a").rect().width, 300 - 10 - 150);
}

// A figure is measured once for every figure of its form, each then as wide
// as its own digits make it.
class WideEights final : public TextMeasurer {
public:
    float width(const FontRef&, std::string_view text) override {
        ++calls;
        float total = 0;
        for (char c : text) total += c == '8' ? 9 : 5;
        return total;
    }
    FontMetrics metrics(const FontRef& font) override { return {font.size * 0.8f, font.size * 0.2f, 1}; }
    int calls = 0;
};

TEST(TableNeeds, FiguresOfAFormAreMeasuredOnceAndWordsWrap) {
    WideEights measurer;
    ColumnNeeds needs(measurer, 3);
    TextStyle one_line;
    one_line.white_space = WhiteSpace::NoWrap;
    needs.text(0, one_line, "1.11");
    const int after_first = measurer.calls;
    needs.text(1, one_line, "8.88");
    needs.text(1, one_line, "2.34");
    EXPECT_EQ(measurer.calls, after_first) << "figures of one form are measured once";
    EXPECT_EQ(needs.widths()[0], 5 * 4 + 1) << "a pixel more than the figure";
    EXPECT_EQ(needs.widths()[1], 9 * 3 + 5 + 1) << "the wider of the two, by its own digits";
    TextStyle wrapping;
    needs.text(2, wrapping, "ab abcdef", 4);
    needs.at_least(2, 20);
    EXPECT_EQ(needs.widths()[2], 6 * 5 + 1 + 4) << "the widest word, with the cell's own room";
}

// A sideways bar lifted into the view of a taller area goes into the gap
// between two of its rows' texts, never over one.
TEST(ScrollBars, ALiftedSidewaysBarSitsBetweenTheRowsTexts) {
    TestApp t;
    Window& w = t.open_window([](Window&, App&) {
        Div rows = ui::div().id("table").h(500).overflow_x_scroll().flex_col();
        // Rows 30 high: a text 16 high in each, the 14 px between free.
        for (int i = 0; i < 16; ++i) {
            rows = std::move(rows).child(ui::div().w(600).h(30).py(7).flex_shrink_0().child(
                ui::div().text_size(10).line_height(16).child("row " + std::to_string(i))));
        }
        return Element(ui::div().size_full().child(
            ui::div().id("page").h(100).w(200).overflow_y_scroll().child(ui::div().h(30)).child(std::move(rows))));
    });
    ASSERT_TRUE(t.run_until_idle());
    const std::vector<Bounds> drawn = thumbs_drawn(w);
    const auto sideways = std::find_if(drawn.begin(), drawn.end(), [](const Bounds& b) { return b.width > b.height; });
    ASSERT_NE(sideways, drawn.end());
    // The rows' texts stand from 37 to 53, 67 to 83 and 97 to 113.
    EXPECT_LE(sideways->bottom(), 100) << "in view";
    EXPECT_GE(sideways->y, 83 + kScrollBarInset) << "below the second row's text";
    EXPECT_LE(sideways->bottom(), 97 - kScrollBarInset) << "above the third row's text";
}

}  // namespace
}  // namespace norvex::ui
