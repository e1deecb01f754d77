// The focused element stays wholly in view, its ring included and clear of
// the bar beneath the scroll area: after every paging key in a long list
// (built whole, or only the rows near the view), and when the program puts
// the focus on a field under the fold (a form's field, a dialog opening on
// its first one), though not when the pointer pressed a field half shown.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/ui_testing.h"

namespace norvex::ui {
namespace {

using testing::TestApp;

void nothing_happens(const ClickEvent&, Window&, App&) {}

// 300 rows of uneven heights (29 to 38 px, as a table's rows whose lines
// wrap) in a scroll area between a control above it and a bar beneath it
// that stays put, as a page's totals bar does.
struct PagedRows {
    TestApp t;
    bool windowed = false;
    std::vector<float> tops;
    Window* w = nullptr;

    explicit PagedRows(bool only_rows_near_view) : windowed(only_rows_near_view) {
        tops.push_back(0);
        for (int i = 0; i < 300; ++i) tops.push_back(tops.back() + 29 + static_cast<float>(i % 4) * 3);
    }
    Element row(std::size_t i) const {
        return div().id("row-" + std::to_string(i)).h(tops[i + 1] - tops[i]).flex_shrink_0().on_click(nothing_happens);
    }
    Window& open() {
        w = &t.open_window(
            [this](Window& win, App&) -> Element {
                Div rows = div().id("rows").w_full().flex_col();
                if (windowed) {
                    rows = rows_list("rows", rows_near_view(win, "area", "rows", tops),
                                     [this](std::size_t i) { return row(i); });
                } else {
                    for (std::size_t i = 0; i + 1 < tops.size(); ++i) rows = std::move(rows).child(row(i));
                }
                return div()
                    .size_full()
                    .flex_col()
                    .child(div().id("before").h(30).flex_shrink_0().on_click(nothing_happens))
                    .child(div().id("area").flex_1().min_h(0).overflow_y_scroll().p(8).child(std::move(rows)))
                    .child(div().id("bar").h(80).flex_shrink_0());
            },
            {600, 500});
        t.run_until_idle();
        return *w;
    }
    void press(Key key) {
        testing::press(*w, key);
        t.run_until_idle();
    }
    int focused_row() const {
        const std::string id = w->focused_element();
        return id.starts_with("row-") ? std::stoi(id.substr(4)) : -1;
    }
    // The focused row and its ring lie inside the area, above the bar.
    ::testing::AssertionResult ringed_in_view() const {
        if (focused_row() < 0) return ::testing::AssertionFailure() << "no row has the focus: " << w->focused_element();
        if (testing::find(*w, w->focused_element()).rect().intersects(testing::find(*w, "bar").rect()))
            return ::testing::AssertionFailure() << w->focused_element() << " lies under the bar";
        const std::string out = testing::focus_out_of_view(*w, "area");
        if (!out.empty()) return ::testing::AssertionFailure() << out;
        return ::testing::AssertionSuccess();
    }
};

// Each press of PageDown and PageUp, End and Home, moves the focus along
// with the page when the page leaves it out of view, or in view without
// room for its ring: the first row in view on the way down, the last on
// the way up; the row stays where it is while it stays in view.
TEST(FocusInView, EveryPagingKeyLeavesTheFocusedRowRingedInView) {
    for (const bool windowed : {false, true}) {
        SCOPED_TRACE(windowed ? "only the rows near the view built" : "every row built");
        PagedRows s(windowed);
        Window& w = s.open();
        ASSERT_TRUE(w.focus_element("row-0"));
        s.t.run_until_idle();
        int before = s.focused_row();
        for (int i = 0; i < 12; ++i) {
            s.press(Key::PageDown);
            EXPECT_TRUE(s.ringed_in_view()) << "PageDown " << i + 1;
            EXPECT_GT(s.focused_row(), before) << "PageDown " << i + 1;
            before = s.focused_row();
        }
        for (int i = 0; i < 6; ++i) {
            s.press(Key::PageUp);
            EXPECT_TRUE(s.ringed_in_view()) << "PageUp " << i + 1;
            EXPECT_LT(s.focused_row(), before) << "PageUp " << i + 1;
            before = s.focused_row();
        }
        s.press(Key::End);
        EXPECT_TRUE(s.ringed_in_view()) << "End";
        EXPECT_GT(s.focused_row(), 280);
        s.press(Key::Home);
        EXPECT_TRUE(s.ringed_in_view()) << "Home";
        EXPECT_LT(s.focused_row(), 20);

        // A row that stays in view keeps the focus: near the end, PageDown
        // moves the page only as far as the end.
        s.press(Key::End);
        ASSERT_TRUE(testing::wheel(w, "area", 0, -100));
        s.t.run_until_idle();
        const Bounds area = testing::find(w, "area").rect();
        std::string low;
        for (int i = 299; i >= 0 && low.empty(); --i) {
            const testing::ElementRef r = testing::find(w, "row-" + std::to_string(i));
            if (r && r.rect().bottom() <= area.bottom() - 10) low = "row-" + std::to_string(i);
        }
        ASSERT_TRUE(w.focus_element(low));
        s.t.run_until_idle();
        s.press(Key::PageDown);
        EXPECT_EQ(w.focused_element(), low);
        EXPECT_TRUE(s.ringed_in_view());
    }
}

// A form in a scroll area with a field under the fold, and a dialog whose
// first field lies under the fold of its body.
struct FieldsBelowTheFold {
    TestApp t;
    Entity<TextInput> far, first;
    bool dialog_open = false;
    Window* w = nullptr;

    FieldsBelowTheFold() {
        far = t.app().new_entity<TextInput>([](Context<TextInput>& cx) { return TextInput(cx); });
        first = t.app().new_entity<TextInput>([](Context<TextInput>& cx) { return TextInput(cx); });
    }
    ~FieldsBelowTheFold() {
        far = {};
        first = {};
    }
    Window& open() {
        w = &t.open_window(
            [this](Window& win, App& app) -> Element {
                Div page = div().size_full().flex_col();
                page = std::move(page).child(
                    div()
                        .id("go")
                        .role(Role::Button)
                        .h(30)
                        .child("go")
                        .on_click([this](const ClickEvent&, Window& w, App&) { w.focus(far.read().focus_handle()); }));
                page = std::move(page).child(
                    div()
                        .id("form")
                        .h(200)
                        .overflow_y_scroll()
                        .flex_col()
                        .child(div().h(400).flex_shrink_0())
                        .child(div().w(300).flex_shrink_0().child(text_field(far, "far", win, app)))
                        .child(div().h(400).flex_shrink_0()));
                if (!dialog_open) return page;
                DialogOptions o;
                o.id = "card";
                Div body = div()
                               .id("card-scroll")
                               .h(160)
                               .overflow_y_scroll()
                               .flex_col()
                               .child(div().id("card-intro").h(300).flex_shrink_0())
                               .child(div().w(260).flex_shrink_0().child(text_field(first, "first", win, app)))
                               .child(div().h(100).flex_shrink_0());
                Div card =
                    div().id("card").w(300).flex_col().child(std::move(body)).child(div().id("card-footer").h(60));
                return std::move(page).child(dialog_host(std::move(o), std::move(card), app));
            },
            {800, 600});
        t.run_until_idle();
        return *w;
    }
    bool wholly_inside(std::string_view id, std::string_view area) const {
        const Bounds a = testing::find(*w, area).rect();
        const Bounds b = testing::find(*w, id).rect();
        return b.y >= a.y && b.bottom() <= a.bottom();
    }
};

TEST(FocusInView, AFieldTheProgramFocusesIsScrolledIntoViewAndOneThePointerPressedIsNot) {
    FieldsBelowTheFold s;
    Window& w = s.open();
    ASSERT_FALSE(s.wholly_inside("far", "form"));
    ASSERT_TRUE(testing::click(w, "go"));
    s.t.run_until_idle();
    ASSERT_EQ(w.focused_element(), "far");
    EXPECT_TRUE(s.wholly_inside("far", "form")) << "a click that focuses a field far down shows it";

    // Half shown at the bottom of the area, a press keeps the page still.
    const Bounds form = testing::find(w, "form").rect();
    const Bounds field = testing::find(w, "far").rect();
    const float half_out = field.bottom() - form.bottom() + field.height / 2;
    ASSERT_TRUE(testing::wheel(w, "form", 0, -half_out));
    s.t.run_until_idle();
    w.blur();
    s.t.run_until_idle();
    const float offset = w.scroll_offset("form").y;
    ASSERT_TRUE(testing::mouse_down(w, "far"));
    s.t.run_until_idle();
    EXPECT_EQ(w.focused_element(), "far");
    EXPECT_EQ(w.scroll_offset("form").y, offset) << "the pointer pressed what it saw";

    s.dialog_open = true;
    w.invalidate();
    s.t.run_until_idle();
    ASSERT_EQ(w.focused_element(), "first") << "the dialog opens on its first field";
    EXPECT_TRUE(s.wholly_inside("first", "card-scroll")) << "above the footer, not under the fold";
}

}  // namespace
}  // namespace norvex::ui
