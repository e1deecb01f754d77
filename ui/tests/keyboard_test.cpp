// The window by keyboard alone: the tab order over every enabled control,
// Enter and Space, the ring, menus moved through by the arrows and by typing,
// where the focus goes when what held it is gone, and pop-ups that keep the
// pointer's presses to themselves.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "testing/ui_testing.h"

namespace norvex::ui {
namespace {

using testing::TestApp;

ClickHandler counting(int& clicks) {
    return [&clicks](const ClickEvent&, Window&, App&) { ++clicks; };
}

// A root that holds the focus between controls, two inputs (the second
// masked, with its reveal control) and whatever a test adds.
struct Screen {
    TestApp t;
    FocusHandle root_focus;
    Entity<TextInput> name, key;
    std::function<Element(Window&, App&)> extra;
    Window* w = nullptr;

    Screen() {
        name = t.app().new_entity<TextInput>([](Context<TextInput>& cx) { return TextInput(cx); });
        key = t.app().new_entity<TextInput>(
            [](Context<TextInput>& cx) { return TextInput(cx, {.masked = true, .placeholder = ""}); });
    }
    ~Screen() {
        name = {};
        key = {};
    }
    Window& open(Size size = {800, 600}) {
        w = &t.open_window(
            [this](Window& win, App& app) -> Element {
                Div page = div().id("root").track_focus(root_focus).size_full().p(20).flex_col().gap(10);
                page = std::move(page).child(div().w(300).child(text_field(name, "name", win, app)));
                if (extra) page = std::move(page).child(extra(win, app));
                return std::move(page).child(
                    div().w(300).child(text_field(key, "key", win, app, {.reveal_toggle = true})));
            },
            size);
        t.run_until_idle();
        return *w;
    }
    void press(Key k, Modifiers m = {}) {
        testing::press(*w, k, m);
        t.run_until_idle();
    }
    void type(std::string_view text) {
        testing::type(*w, text);
        t.run_until_idle();
    }
    void redraw() {
        w->invalidate();
        t.run_until_idle();
    }
    // The focused element after each Tab, until the focus comes back round.
    std::vector<std::string> walk(Modifiers m = {}) {
        std::vector<std::string> order{w->focused_element()};
        for (int i = 0; i < 40; ++i) {
            press(Key::Tab, m);
            if (w->focused_element() == order.front()) break;
            order.push_back(w->focused_element());
        }
        return order;
    }
};

// Tab reaches every enabled control in reading order: a parent before what
// it holds, a field before its reveal control, a pop-up's controls after
// the element it is anchored to; hidden, transparent and disabled elements
// are passed by, and the root's handle is left for the first control.
TEST(TabOrder, EveryEnabledControlInReadingOrder) {
    Screen s;
    int clicks = 0;
    s.extra = [&](Window& win, App& app) -> Element {
        return div()
            .flex_col()
            .gap(6)
            .child(div().id("save").w(80).h(30).on_click(counting(clicks)))
            .child(div()
                       .id("wrap")
                       .role(Role::Transparent)
                       .on_click(counting(clicks))
                       .child(div().id("link").role(Role::Link).on_click(counting(clicks)).child("more")))
            .child(div()
                       .id("off")
                       .role(Role::Button)
                       .accessible_states({.disabled = true})
                       .on_click(counting(clicks))
                       .child("off"))
            .child(div().id("backdrop").role(Role::Hidden).on_click(counting(clicks)).w(10).h(10))
            .child(div()
                       .id("row")
                       .on_click(counting(clicks))
                       .child(div().id("row-edit").role(Role::Link).on_click(counting(clicks)).child("edit")))
            .child(popover(
                "more-info", div().w(60).h(20).role(Role::Button).child("info"),
                [&](Window&, App&) -> Element {
                    return div().id("info-link").role(Role::Link).on_click(counting(clicks)).child("read");
                },
                win, app));
    };
    Window& w = s.open();
    w.focus(s.root_focus);
    s.press(Key::Tab);
    EXPECT_EQ(w.focused_element(), "name") << "the root's handle gives way to the first control";
    const std::vector<std::string> closed{"name", "save", "link", "row", "row-edit", "more-info", "key", "key-reveal"};
    EXPECT_EQ(s.walk(), closed);
    EXPECT_EQ(s.walk({.shift = true}),
              (std::vector<std::string>{"name", "key-reveal", "key", "more-info", "row-edit", "row", "link", "save"}));

    ASSERT_TRUE(testing::click(w, "more-info"));
    s.t.run_until_idle();
    ASSERT_TRUE(testing::find(w, "info-link"));
    EXPECT_EQ(s.walk(), (std::vector<std::string>{"name", "save", "link", "row", "row-edit", "more-info", "info-link",
                                                  "key", "key-reveal"}))
        << "an open pop-up's control follows its anchor";
    EXPECT_EQ(clicks, 0);
}

// Enter and Space click the focused control, the ring shows round it; a
// control locked while it holds the focus keeps it, without the ring, and
// takes no key; one that goes gives the focus to the root's handle.
TEST(TabOrder, EnterAndSpaceClickTheFocusedControlAndALockedOneTakesNoKey) {
    Screen s;
    int clicks = 0;
    bool locked = false, shown = true;
    s.extra = [&](Window&, App&) -> Element {
        if (!shown) return div();
        Div save = div().id("save").role(Role::Button).w(80).h(30).rounded(4).child("save");
        if (locked) return std::move(save).accessible_states({.disabled = true}).opacity(0.5f);
        return std::move(save).on_click(counting(clicks));
    };
    Window& w = s.open();
    ASSERT_TRUE(testing::mouse_down(w, "name"));
    s.press(Key::Tab);
    ASSERT_EQ(w.focused_element(), "save");
    EXPECT_TRUE(testing::shows_focus_ring(w, "save"));
    s.press(Key::Enter);
    s.type(" ");
    s.press(Key::Enter, {.control = true});
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(std::string(s.name.read().text()), "") << "the space typed nothing";

    locked = true;
    s.redraw();
    EXPECT_EQ(w.focused_element(), "save") << "locked, it keeps the focus";
    EXPECT_FALSE(testing::shows_focus_ring(w, "save"));
    s.press(Key::Enter);
    s.type("x");
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(std::string(s.name.read().text()), "");
    locked = false;
    s.redraw();
    EXPECT_TRUE(testing::shows_focus_ring(w, "save"));

    shown = false;
    s.redraw();
    EXPECT_EQ(w.focused_element(), "root") << "what held the focus is gone: the root's handle has it";
    s.press(Key::Tab);
    EXPECT_EQ(w.focused_element(), "key") << "Tab goes on from where it stood";
}

// A field locked while it holds the focus shows neither the ring nor the
// caret, takes no typing and asks for no frame to blink in.
TEST(TabOrder, ALockedFieldHoldsTheFocusWithoutRingOrCaret) {
    Screen s;
    Window& w = s.open();
    ASSERT_TRUE(testing::mouse_down(w, "name"));
    s.type("ab");
    ASSERT_TRUE(testing::find(w, "name-caret"));
    EXPECT_EQ(testing::find(w, "name").style().border_color, s.t.app().theme().ring);
    s.name.update(s.t.app(), [](TextInput& in, Context<TextInput>& cx) { in.set_disabled(true, cx); });
    s.t.run_until_idle();
    EXPECT_EQ(w.focused_element(), "name");
    EXPECT_FALSE(testing::find(w, "name-caret"));
    EXPECT_NE(testing::find(w, "name").style().border_color, s.t.app().theme().ring);
    s.type("c");
    EXPECT_EQ(std::string(s.name.read().text()), "ab");
    s.t.advance(kCaretBlinkInterval * 3);
    EXPECT_FALSE(w.needs_frame()) << "no caret blinks";
    s.name.update(s.t.app(), [](TextInput& in, Context<TextInput>& cx) { in.set_disabled(false, cx); });
    s.t.run_until_idle();
    EXPECT_TRUE(testing::find(w, "name-caret"));
    s.type("c");
    EXPECT_EQ(std::string(s.name.read().text()), "abc");
}

// Tab to a control below the fold of a scroll area scrolls it into view,
// its ring included.
TEST(TabOrder, TabScrollsTheFocusedControlIntoView) {
    Screen s;
    int clicks = 0;
    s.extra = [&](Window&, App&) -> Element {
        Div list = div().id("list").h(100).overflow_y_scroll().flex_col();
        for (int i = 0; i < 10; ++i)
            list = std::move(list).child(div().id("b" + std::to_string(i)).h(40).on_click(counting(clicks)));
        return list;
    };
    Window& w = s.open();
    ASSERT_TRUE(testing::mouse_down(w, "name"));
    for (int i = 0; i < 6; ++i) s.press(Key::Tab);
    ASSERT_EQ(w.focused_element(), "b5");
    const Bounds list = testing::find(w, "list").rect();
    const Bounds b = testing::find(w, "b5").rect();
    EXPECT_GE(b.y, list.y);
    EXPECT_LE(b.bottom(), list.bottom());
    EXPECT_GT(w.scroll_offset("list").y, 0);
}

// A list of 500 rows that builds only those in view, in a scroll area
// between a control before it and one after it.
struct LongListScreen : Screen {
    std::vector<float> tops;
    float row_height = 0;
    int clicks = 0;
    LongListScreen() {
        set_row_height(40);
        extra = [this](Window& win, App&) -> Element {
            const RowRange range = rows_near_view(win, "area", "rows", tops);
            Div rows = rows_list("rows", range, [this](std::size_t i) -> Element {
                return div().id("row-" + std::to_string(i)).h(row_height).on_click(counting(clicks));
            });
            return div()
                .id("area")
                .h(200)
                .overflow_y_scroll()
                .child(std::move(rows))
                .child(div().id("last").h(40).on_click(counting(clicks)));
        };
    }
    void set_row_height(float height) {
        row_height = height;
        tops.clear();
        for (int i = 0; i <= 500; ++i) tops.push_back(static_cast<float>(i) * height);
    }
    bool built(int row) { return static_cast<bool>(testing::find(*w, "row-" + std::to_string(row))); }
    // The row number of the focused element (-1: no row).
    int focused_row() {
        const std::string id = w->focused_element();
        return id.starts_with("row-") ? std::stoi(id.substr(4)) : -1;
    }
    bool focused_in_view() {
        const Bounds area = testing::find(*w, "area").rect();
        const Bounds b = testing::find(*w, w->focused_element()).rect();
        return b.y >= area.y && b.bottom() <= area.bottom();
    }
};

// When the paging keys, the wheel or the bar scroll the focused row out of
// the rows a long list builds, the focus moves with the page to a row in
// view (the nearest to where it was), so that Tab goes on from there: End
// and Tab reach the control after the list, Home and Shift+Tab the one
// before it.
TEST(TabOrder, TheFocusMovesWithThePageOfAListThatBuildsOnlyTheRowsInView) {
    LongListScreen s;
    Window& w = s.open({800, 600});
    ASSERT_TRUE(w.focus_element("row-1"));
    s.redraw();
    s.press(Key::End);
    ASSERT_FALSE(s.built(1)) << "the list builds only the rows in view";
    EXPECT_GE(s.focused_row(), 490) << w.focused_element();
    EXPECT_TRUE(s.focused_in_view());
    const int at_end = s.focused_row();
    s.press(Key::Tab);
    EXPECT_EQ(s.focused_row(), at_end + 1) << "Tab goes on from the row in view";
    for (int i = 0; i < 20 && w.focused_element() != "last"; ++i) s.press(Key::Tab);
    EXPECT_EQ(w.focused_element(), "last");

    s.press(Key::Tab, {.shift = true});
    ASSERT_EQ(s.focused_row(), 499);
    s.press(Key::Home);
    EXPECT_GE(s.focused_row(), 0) << w.focused_element();
    EXPECT_TRUE(s.focused_in_view());
    EXPECT_LE(s.focused_row(), 5) << "the last row in view of the top";
    for (int i = 0; i < 10 && w.focused_element() != "name"; ++i) s.press(Key::Tab, {.shift = true});
    EXPECT_EQ(w.focused_element(), "name") << "the control before the list";

    ASSERT_TRUE(w.focus_element("row-2"));
    s.redraw();
    s.press(Key::PageDown);
    s.press(Key::PageDown);
    s.press(Key::PageDown);
    ASSERT_FALSE(s.built(2));
    EXPECT_GT(s.focused_row(), 2) << w.focused_element();
    EXPECT_TRUE(s.focused_in_view());
    ASSERT_TRUE(testing::wheel(w, "area", 0, 4000));
    s.t.run_until_idle();
    EXPECT_GT(s.focused_row(), 90) << "the wheel moves it too: " << w.focused_element();
    EXPECT_TRUE(s.focused_in_view());
    EXPECT_EQ(s.clicks, 0);
}

// Rows that shrink while the list is scrolled to its end move the area's
// end, and the layout clamps the offset there: the rows at the new end are
// built in that same frame, and the focused row among them keeps the focus.
TEST(TabOrder, AFocusedRowAtTheEndKeepsTheFocusWhenTheRowsShrink) {
    LongListScreen s;
    Window& w = s.open({800, 600});
    ASSERT_TRUE(w.focus_element("row-1"));
    s.redraw();
    s.press(Key::End);
    const int focused = s.focused_row();
    ASSERT_GE(focused, 490) << w.focused_element();
    s.set_row_height(30);
    s.redraw();
    EXPECT_EQ(s.focused_row(), focused) << w.focused_element();
    EXPECT_TRUE(s.focused_in_view());
    EXPECT_TRUE(s.built(499)) << "the rows of the new end are built";
}

// An error that Enter brings into view keeps the field the user is in in
// view beside it where both fit, also when the wheel had taken it away.
TEST(TabOrder, AnAppearingErrorKeepsTheFocusedFieldInViewWhereBothFit) {
    Screen s;
    Entity<TextInput> amount = s.t.app().new_entity<TextInput>([](Context<TextInput>& cx) { return TextInput(cx); });
    bool error = false;
    s.extra = [&](Window& win, App& app) -> Element {
        Div form = div()
                       .id("form")
                       .h(200)
                       .overflow_y_scroll()
                       .flex_col()
                       .child(div().h(300).flex_shrink_0())
                       .child(div().w(300).flex_shrink_0().child(text_field(amount, "amount", win, app)))
                       .child(div().h(100).flex_shrink_0());
        if (error) form = std::move(form).child(div().id("error").h(20).flex_shrink_0().reveal_when_shown().child("wrong"));
        return std::move(form).child(div().h(600).flex_shrink_0());
    };
    Window& w = s.open({800, 700});
    Subscription on_enter = s.t.app().subscribe<InputEvent>(amount.id(), [&](const InputEvent& e, App&) {
        if (e.kind != InputEvent::Kind::Enter) return;
        error = true;
        w.invalidate();
    });
    for (int i = 0; i < 4 && w.focused_element() != "amount"; ++i) s.press(Key::Tab);
    ASSERT_EQ(w.focused_element(), "amount");
    ASSERT_TRUE(testing::wheel(w, "form", 0, 800));
    s.t.run_until_idle();
    s.press(Key::Enter);
    ASSERT_TRUE(testing::find(w, "error"));
    const Bounds form = testing::find(w, "form").rect();
    for (const std::string id : {"error", "amount"}) {
        const Bounds b = testing::find(w, id).rect();
        EXPECT_GE(b.y, form.y) << id;
        EXPECT_LE(b.bottom(), form.bottom()) << id;
    }
    amount = {};
}

struct MenuScreen : Screen {
    std::vector<std::string> chosen;
    MenuScreen() {
        extra = [this](Window& win, App& app) -> Element {
            auto items = [this] {
                std::vector<MenuItem> entries;
                for (const std::string label : {"Purchase", "Sale", "Savings", "Swap", "Dividend"}) {
                    entries.push_back(
                        {label, label == "Sale", [this, label](Window&, App&) { chosen.push_back(label); }});
                }
                return entries;
            };
            Div after = div().id("after").role(Role::Button).on_click([](const ClickEvent&, Window&, App&) {});
            return div()
                .flex_row()
                .gap(10)
                .child(dropdown_menu("kind", div().px(10).py(6).child("Kind"), items, win, app))
                .child(std::move(after).child("after"));
        };
    }
    void open_menu() {
        ASSERT_TRUE(w->focus_element("kind"));
        press(Key::Enter);
        ASSERT_TRUE(testing::find(*w, "kind-menu"));
    }
};

// An open menu holds the focus: the arrows move it past disabled entries and
// round the ends, Home and End jump, typed letters jump to the first entry
// starting with them (the same letter again to the next one); Enter chooses
// and the focus goes back to the trigger, as after Escape; Tab closes it and
// goes on from the trigger.
TEST(MenuKeys, ArrowsHomeEndTypingEnterEscapeAndTab) {
    MenuScreen s;
    Window& w = s.open();
    s.open_menu();
    EXPECT_EQ(w.focused_element(), "kind-item-0") << "an opening menu takes the focus";
    EXPECT_TRUE(testing::shows_focus_ring(w, "kind-item-0"));
    struct Step {
        Key key;
        std::string text;
        std::string focused;
    };
    const std::vector<Step> steps{
        {Key::Down, "", "kind-item-2"},  // past the disabled "Sale"
        {Key::Up, "", "kind-item-0"},         {Key::Up, "", "kind-item-4"},  // round the top
        {Key::Home, "", "kind-item-0"},       {Key::End, "", "kind-item-4"},
        {Key::Character, "s", "kind-item-2"},  // "Savings": "Sale" takes no focus
        {Key::Character, "s", "kind-item-3"},  // "s" again: the next one, "Swap"
    };
    for (const Step& step : steps) {
        if (step.key == Key::Character) {
            s.type(step.text);
        } else {
            s.press(step.key);
        }
        EXPECT_EQ(w.focused_element(), step.focused) << step.text;
    }
    s.t.advance(std::chrono::seconds(2));
    s.type("d");
    EXPECT_EQ(w.focused_element(), "kind-item-4");
    s.t.advance(std::chrono::seconds(2));
    s.type("P");
    EXPECT_EQ(w.focused_element(), "kind-item-0") << "case does not matter";
    EXPECT_EQ(std::string(s.name.read().text()), "") << "nothing typed left the menu";

    s.press(Key::Down);
    s.press(Key::Enter);
    EXPECT_EQ(s.chosen, std::vector<std::string>{"Savings"});
    EXPECT_FALSE(testing::find(w, "kind-menu"));
    EXPECT_EQ(w.focused_element(), "kind") << "back to the trigger";

    s.open_menu();
    s.press(Key::Escape);
    EXPECT_FALSE(testing::find(w, "kind-menu"));
    EXPECT_EQ(w.focused_element(), "kind");

    s.open_menu();
    s.press(Key::Tab);
    EXPECT_FALSE(testing::find(w, "kind-menu"));
    EXPECT_EQ(w.focused_element(), "after");
    EXPECT_EQ(s.chosen.size(), 1u);
}

// A menu opened by the pointer holds the focus too, so that what is typed
// then goes to it, not to the field that had the focus.
TEST(MenuKeys, AMenuOpenedByThePointerTakesTheKeys) {
    MenuScreen s;
    Window& w = s.open();
    ASSERT_TRUE(testing::mouse_down(w, "name"));
    ASSERT_TRUE(testing::click(w, "kind"));
    s.t.run_until_idle();
    s.type("sw");
    EXPECT_EQ(w.focused_element(), "kind-item-3");
    EXPECT_EQ(std::string(s.name.read().text()), "");
    s.press(Key::Escape);
    EXPECT_EQ(w.focused_element(), "name") << "back where the focus was";
}

// An open pop-up takes every press inside its box, also between its rows,
// whatever lies beneath, though it asked for nothing of the kind.
TEST(PopupPresses, AnOpenPopupKeepsPressesFromWhatLiesBeneath) {
    TestApp t;
    int beneath = 0, rows = 0;
    Window& w = t.open_window(
        [&](Window&, App&) -> Element {
            return div()
                .size_full()
                .child(div().id("anchor").w(60).h(20).child(
                    div()
                        .id("bare-popup")
                        .anchored()
                        .w(100)
                        .p(8)
                        .bg(rgb(0xFFFFFF))
                        .flex_col()
                        .gap(10)
                        .child(div().id("bare-row").h(20).on_click(counting(rows)))))
                .child(div().id("under").w(400).h(300).on_click(counting(beneath)));
        },
        {400, 400});
    t.run_until_idle();
    const Bounds popup = testing::find(w, "bare-popup").rect();
    ASSERT_TRUE(popup.intersects(testing::find(w, "under").rect()));
    testing::click_at(w, {popup.x + 3, popup.y + 3});  // its padding, clear of its row
    t.run_until_idle();
    EXPECT_EQ(beneath, 0);
    ASSERT_TRUE(testing::click(w, "bare-row"));
    t.run_until_idle();
    EXPECT_EQ(rows, 1);
    EXPECT_EQ(beneath, 0) << "the row's click goes no further";
}

// A tooltip never covers the menu its button opened.
TEST(PopupPresses, ATooltipHidesWhileAMenuIsOpen) {
    TestApp t;
    Window& w = t.open_window(
        [&](Window& win, App& app) -> Element {
            return div().p(20).child(dropdown_menu(
                "m", div().w(60).h(20).tooltip("More"),
                [] {
                    return std::vector<MenuItem>{{"manual", false, nullptr}};
                },
                win, app));
        },
        {400, 400});
    t.run_until_idle();
    ASSERT_TRUE(testing::move_to(w, "m"));
    t.advance(kTooltipDelay * 2);
    t.run_until_idle();
    ASSERT_TRUE(testing::find(w, "m-tooltip"));
    ASSERT_TRUE(testing::click(w, "m"));
    t.run_until_idle();
    ASSERT_TRUE(testing::find(w, "m-menu"));
    EXPECT_FALSE(testing::find(w, "m-tooltip"));
}

// A screen's first field takes the focus while no control holds it (the
// screen opening, another taking its place); where none is marked, the
// root's handle takes it from a field that went, whose caret stops.
TEST(FocusSettles, TheFirstFieldOfAScreenElseTheRoot) {
    TestApp t;
    FocusHandle root_focus;
    Entity<TextInput> a = t.app().new_entity<TextInput>([](Context<TextInput>& cx) { return TextInput(cx); });
    Entity<TextInput> b = t.app().new_entity<TextInput>([](Context<TextInput>& cx) { return TextInput(cx); });
    int screen = 0;
    Window& w = t.open_window([&](Window& win, App& app) -> Element {
        Div root = div().id("root").track_focus(root_focus).size_full();
        if (screen == 0) return std::move(root).child(div().w(200).child(text_field(a, "a", win, app).initial_focus()));
        if (screen == 1) return std::move(root).child(div().w(200).child(text_field(b, "b", win, app).initial_focus()));
        return std::move(root).child(div().id("page").on_click([](const ClickEvent&, Window&, App&) {}).child("page"));
    });
    t.run_until_idle();
    EXPECT_EQ(w.focused_element(), "a") << "the screen opens on its first field";
    screen = 1;
    w.invalidate();
    t.run_until_idle();
    EXPECT_EQ(w.focused_element(), "b");
    screen = 2;
    w.invalidate();
    t.run_until_idle();
    EXPECT_EQ(w.focused_element(), "root");
    t.advance(kCaretBlinkInterval * 3);
    EXPECT_FALSE(w.needs_frame()) << "the field that went blinks no more";
    a = {};
    b = {};
}

// A control that goes while it holds the focus (a retry link whose band
// goes when it is pressed) leaves the focus at its place: the root's handle
// holds it, and Tab goes on to what follows that place, Shift+Tab to what
// came before, or to the control itself when it is back by then. Where the
// program puts the focus, Tab starts from there instead.
TEST(FocusSettles, TabGoesOnFromWhereAControlThatWentStood) {
    Screen s;
    bool shown = true;
    int clicks = 0;
    s.extra = [&](Window&, App&) -> Element {
        Div band = div().flex_col().gap(6);
        if (shown) band = std::move(band).child(div().id("retry").role(Role::Link).on_click(counting(clicks)).child("retry"));
        return std::move(band).child(
            div().id("next").role(Role::Button).w(80).h(30).on_click(counting(clicks)).child("next"));
    };
    Window& w = s.open();
    auto lose_retry = [&] {
        shown = true;
        s.redraw();
        ASSERT_TRUE(w.focus_element("retry"));
        s.redraw();
        shown = false;
        s.redraw();
        ASSERT_EQ(w.focused_element(), "root");
    };
    struct Case {
        const char* what;
        std::function<void()> meanwhile;
        Modifiers keys;
        const char* focused;
    };
    const Case cases[] = {
        {"Tab", [] {}, {}, "next"},
        {"Shift+Tab", [] {}, {.shift = true}, "name"},
        {"Tab once it is back",
         [&] {
             shown = true;
             s.redraw();
         },
         {},
         "retry"},
        {"Tab from where the program put the focus", [&] { w.focus(s.root_focus); }, {}, "name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lose_retry();
        c.meanwhile();
        s.press(Key::Tab, c.keys);
        EXPECT_EQ(w.focused_element(), c.focused);
    }
}

// A dialog whose fields are drawn only after it opened (its body was still
// coming) focuses the first of them when they appear.
TEST(FocusSettles, ADialogWhoseFieldsComeLateFocusesTheFirst) {
    TestApp t;
    Entity<TextInput> field = t.app().new_entity<TextInput>([](Context<TextInput>& cx) { return TextInput(cx); });
    bool loaded = false;
    Window& w = t.open_window([&](Window& win, App& app) -> Element {
        DialogOptions o;
        o.id = "form";
        Div card = div().id("form").w(300).h(200);
        if (loaded) card = std::move(card).child(div().w(200).child(text_field(field, "first", win, app)));
        return div().size_full().child(dialog_host(std::move(o), std::move(card), app));
    });
    t.run_until_idle();
    EXPECT_EQ(w.focused_element(), "");
    loaded = true;
    w.invalidate();
    t.run_until_idle();
    EXPECT_EQ(w.focused_element(), "first");
    field = {};
}

void ignored(const ClickEvent&, Window&, App&) {}

// A dialog opened by a click focuses its first control without drawing the
// ring; the first key shows it, and the next press of the pointer hides it.
TEST(FocusRing, OnlyTheKeyboardsFocusIsDrawn) {
    Screen s;
    bool open = false;
    s.extra = [&](Window&, App& app) -> Element {
        Div opener = div()
                         .id("open")
                         .role(Role::Button)
                         .w(80)
                         .h(30)
                         .child("open")
                         .on_click([&open](const ClickEvent&, Window& w, App&) {
                             open = true;
                             w.invalidate();
                         });
        if (!open) return opener;
        DialogOptions o;
        o.id = "history";
        return div()
            .child(std::move(opener))
            .child(
                dialog_host(std::move(o),
                            div().id("history").w(300).h(200).child(
                                div().id("history-close").role(Role::Button).w(32).h(32).child("x").on_click(ignored)),
                            app));
    };
    Window& w = s.open();
    ASSERT_TRUE(testing::click(w, "open"));
    s.t.run_until_idle();
    ASSERT_EQ(w.focused_element(), "history-close");
    EXPECT_FALSE(testing::shows_focus_ring(w, "history-close")) << "opened by the pointer";
    s.press(Key::Tab);
    EXPECT_EQ(w.focused_element(), "history-close");
    EXPECT_TRUE(testing::shows_focus_ring(w, "history-close")) << "a key was used";
    ASSERT_TRUE(testing::mouse_down(w, "history"));
    s.t.run_until_idle();
    EXPECT_FALSE(testing::shows_focus_ring(w, "history-close"));
}

// Rows that stand closer together than the ring reaches, each with its own
// fill (a menu's): the focused row's ring is drawn whole, above the rows
// after it, also inside a list that clips and scrolls.
TEST(FocusRing, IsDrawnWholeAboveTheRowsAfterIt) {
    Screen s;
    s.extra = [](Window&, App&) -> Element {
        Div rows = div().id("rows").w(200).h(100).overflow_y_scroll().p(4).flex_col().gap(2);
        for (int i = 0; i < 6; ++i) {
            rows = std::move(rows).child(div()
                                             .id("row-" + std::to_string(i))
                                             .role(Role::Button)
                                             .h(28)
                                             .flex_shrink_0()
                                             .bg(rgb(0xFCFBF7))
                                             .on_click(ignored)
                                             .child("row"));
        }
        return rows;
    };
    Window& w = s.open();
    ASSERT_TRUE(testing::mouse_down(w, "name"));
    for (const char* row : {"row-0", "row-1", "row-2"}) {
        s.press(Key::Tab);
        ASSERT_EQ(w.focused_element(), row);
        EXPECT_TRUE(testing::shows_focus_ring(w, row)) << row;
    }
}

}  // namespace
}  // namespace norvex::ui
