// Text inputs, focus, pop-ups, menus, dialogs and the desktop services.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "testing/ui_testing.h"

namespace norvex::ui {
namespace {

using testing::TestApp;

// A page with one input, and whatever else a test adds to it.
struct Page {
    TestApp t;
    Entity<TextInput> input;
    std::vector<InputEvent::Kind> events;
    Subscription sub;
    std::function<Element(Window&, App&)> extra;
    // Puts the page inside ancestors of the test's choosing.
    std::function<Div(Div)> wrap;

    explicit Page(TextInputOptions options = {}) {
        input = t.app().new_entity<TextInput>([&](Context<TextInput>& cx) { return TextInput(cx, options); });
        sub =
            t.app().subscribe<InputEvent>(input.id(), [this](const InputEvent& e, App&) { events.push_back(e.kind); });
    }
    ~Page() {
        sub.reset();
        input = {};
    }
    Window& open() {
        Window& w = t.open_window([this](Window& w, App& app) -> Element {
            Div page =
                div().id("page").p(20).flex_col().gap(10).child(div().w(300).child(text_field(input, "name", w, app)));
            if (extra) page = std::move(page).child(extra(w, app));
            return wrap ? wrap(std::move(page)) : std::move(page);
        });
        t.run_until_idle();
        return w;
    }
    std::string text() const { return std::string(input.read().text()); }
};

TEST(TextInput, TypingSelectionAndClipboard) {
    Page p;
    Window& w = p.open();
    ASSERT_TRUE(testing::mouse_down(w, "name"));
    EXPECT_EQ(w.focused_element(), "name");
    testing::type(w, "hello world");
    EXPECT_EQ(p.text(), "hello world");

    Modifiers shift;
    shift.shift = true;
    Modifiers ctrl_shift = shift;
    ctrl_shift.control = true;
    testing::press(w, Key::Left, ctrl_shift);  // selects "world"
    EXPECT_EQ(p.input.read().selected_text(), "world");
    testing::press_ctrl(w, 'c');
    EXPECT_EQ(p.t.clipboard().text(), "world");
    testing::press_ctrl(w, 'x');
    EXPECT_EQ(p.text(), "hello ");
    testing::press(w, Key::Home);
    testing::press_ctrl(w, 'v');
    EXPECT_EQ(p.text(), "worldhello ");
    testing::press(w, Key::End, shift);
    EXPECT_EQ(p.input.read().selected_text(), "hello ");
    testing::press(w, Key::Backspace);
    EXPECT_EQ(p.text(), "world");
    testing::press(w, Key::Left, shift);
    testing::press(w, Key::Delete);
    EXPECT_EQ(p.text(), "worl");
    testing::press_ctrl(w, 'z');
    EXPECT_EQ(p.text(), "world");
    testing::press_ctrl(w, 'a');
    testing::type(w, "é!");
    EXPECT_EQ(p.text(), "é!");
    testing::press(w, Key::Left);
    testing::press(w, Key::Backspace);  // removes the two bytes of "é"
    EXPECT_EQ(p.text(), "!");

    // A click places the caret (8 px per character at 16 px, 10 px padding, 1 px border).
    p.t.run_until_idle();
    const Bounds b = testing::find(w, "name").rect();
    w.mouse_down({MouseButton::Left, {b.x + 11 + 7.5f + 1, b.y + 10}, {}, 1});
    w.mouse_up({MouseButton::Left, {b.x + 11 + 7.5f + 1, b.y + 10}, {}, 1});
    EXPECT_EQ(p.input.read().caret(), 1u);
    // Dragging from the start selects what the pointer passes over.
    p.t.run_until_idle();
    w.mouse_down({MouseButton::Left, {b.x + 11, b.y + 10}, {}, 1});
    w.mouse_move({b.x + 11 + 8, b.y + 10});
    w.mouse_up({MouseButton::Left, {b.x + 11 + 8, b.y + 10}, {}, 1});
    EXPECT_EQ(p.input.read().selected_text(), "!");
    testing::press(w, Key::End);

    testing::press(w, Key::Enter);
    EXPECT_EQ(p.events.front(), InputEvent::Kind::Focus);
    EXPECT_EQ(p.events.back(), InputEvent::Kind::Enter);
}

// Lines pasted into a single-line field are joined by one space; a
// multi-line field keeps them.
TEST(TextInput, PastedLinesInASingleLineFieldAreJoinedByOneSpace) {
    struct Case {
        const char* pasted;
        bool multi_line;
        const char* kept;
    } cases[] = {
        {"Long-term\nETFs", false, "Long-term ETFs"},        {"Long-term\r\nETFs\r\n", false, "Long-term ETFs"},
        {"\nLong-term \n\n ETFs", false, "Long-term  ETFs"}, {"a\rb\n\nc", false, "a b c"},
        {"Long-term\r\nETFs", true, "Long-term\nETFs"},
    };
    for (const Case& c : cases) {
        Page p(TextInputOptions{.multi_line = c.multi_line, .placeholder = {}});
        Window& w = p.open();
        ASSERT_TRUE(testing::mouse_down(w, "name"));
        p.t.clipboard().write_text(c.pasted);
        testing::press_ctrl(w, 'v');
        EXPECT_EQ(p.text(), c.kept) << c.pasted;
    }
}

// The field's text scrolls sideways inside its 278 px (300 less border and
// padding); at the default 16 px every character is 8 px wide.
TEST(TextInput, SingleLineScrollsToKeepTheCaretInView) {
    Page p;
    Window& w = p.open();
    ASSERT_TRUE(testing::mouse_down(w, "name"));
    testing::type(w, std::string(50, 'x'));  // 400 px of text
    p.t.run_until_idle();
    auto caret = [&] { return testing::find(w, "name-caret").rect(); };
    const Bounds view = testing::find(w, "name-lines").rect();
    ASSERT_EQ(view.width, 278);
    EXPECT_EQ(caret().right(), view.right());  // the end is shown, flush right
    EXPECT_EQ(p.input.read().scroll_handle().offset().x, 400 + 1 - 278);

    // Moving back inside the shown part does not scroll; past its start it
    // scrolls just enough.
    for (int i = 0; i < 20; ++i) testing::press(w, Key::Left);
    p.t.run_until_idle();
    EXPECT_EQ(p.input.read().scroll_handle().offset().x, 123);
    EXPECT_EQ(caret().x, view.x + 30 * 8 - 123);
    testing::press(w, Key::Home);
    p.t.run_until_idle();
    EXPECT_EQ(p.input.read().scroll_handle().offset().x, 0);
    EXPECT_EQ(caret().x, view.x);

    // A click lands on the character under the pointer, scrolled or not.
    testing::press(w, Key::End);
    p.t.run_until_idle();
    testing::click_at(w, {view.x + 5, view.y + 5});  // 123 + 5 px into the text
    EXPECT_EQ(p.input.read().caret(), 16u);
}

// The field has no font of its own: family, size and weight come from its
// ancestors or from the caller's style on it, and the caret, the selection
// and the clicks are measured in that font.
TEST(TextInput, TakesTheInheritedFont) {
    TestApp t;
    auto input = t.app().new_entity<TextInput>([](Context<TextInput>& cx) { return TextInput(cx); });
    Window& w = t.open_window([&](Window& win, App& app) -> Element {
        return div().font_family("Rubik").font_weight(500).p(20).child(
            div().w(300).child(text_field(input, "email", win, app).text_size(20).line_height(22)));
    });
    t.run_until_idle();
    ASSERT_TRUE(testing::mouse_down(w, "email"));
    testing::type(w, "abcd");
    Modifiers shift;
    shift.shift = true;
    testing::press(w, Key::Left, shift);
    t.run_until_idle();
    const TextStyle& style = testing::find(w, "email-lines").text_style();
    EXPECT_EQ(style.family, "Rubik");
    EXPECT_EQ(style.weight, 500);
    EXPECT_EQ(style.size, 20);
    const Bounds view = testing::find(w, "email-lines").rect();
    EXPECT_EQ(view.height, 22);
    EXPECT_EQ(testing::find(w, "email-caret").rect().x, view.x + 3 * 10);  // 10 px a character
    EXPECT_EQ(testing::find(w, "email-caret").rect().height, 22 - 4);
    testing::click_at(w, {view.x + 21, view.y + 5});
    EXPECT_EQ(input.read().caret(), 2u);
    input = {};
}

TEST(TextInput, ALongPlaceholderStepsDownBeforeTheFieldCutsIt) {
    // The field shows 277 px of text: 300 less its padding, border and the
    // caret's pixel; at size 20 a character is 10 px wide.
    struct Case {
        std::size_t characters;
        float least;
        float want_size;
    } cases[] = {
        {5, 13, 20},  // fits as it is
        {40, 13, 13.5f},  // the largest half size that fits
        {60, 13, 13},  // at its least and cut by the field's edge, on one line
        {40, 0, 20},  // a theme without a least size keeps the field's
    };
    for (const Case& c : cases) {
        TestApp t;
        t.app().theme().placeholder_least_size = c.least;
        auto input = t.app().new_entity<TextInput>(
            [&](Context<TextInput>& cx) { return TextInput(cx, {.placeholder = std::string(c.characters, 'a')}); });
        Window& w = t.open_window([&](Window& win, App& app) -> Element {
            return div().p(20).child(div().w(300).child(text_field(input, "name", win, app).text_size(20)));
        });
        t.run_until_idle();
        const testing::ElementRef placeholder = testing::find(w, "name-placeholder").child(0);
        EXPECT_EQ(placeholder.text_style().size, c.want_size) << c.characters << " at least " << c.least;
        EXPECT_EQ(placeholder.lines().size(), 1u) << c.characters;
        input = {};
    }
}

// Unfocused, a field that asks for it shows its value from the start,
// stepped down and then cut with "…"; focused it scrolls at its own size,
// and a press after it was left lands on the character under the pointer.
TEST(TextInput, AnIdleFieldShowsItsValueFromTheStartSteppedDownThenCut) {
    struct Case {
        std::size_t characters;
        float want_size;
        bool cut;
    } cases[] = {
        {20, 20, false},  // 200 px fit the 277 px the field shows
        {40, 13.5f, false},  // the largest half size that fits
        {60, 13, true},  // at its least, cut with "…"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.characters);
        TestApp t;
        auto input = t.app().new_entity<TextInput>([](Context<TextInput>& cx) { return TextInput(cx); });
        auto other = t.app().new_entity<TextInput>([](Context<TextInput>& cx) { return TextInput(cx); });
        Window& w = t.open_window([&](Window& win, App& app) -> Element {
            return div()
                .p(20)
                .flex_col()
                .child(div().w(300).child(text_field(input, "amount", win, app, {.idle_least_size = 13}).text_size(20)))
                .child(div().w(300).child(text_field(other, "other", win, app)));
        });
        t.run_until_idle();
        ASSERT_TRUE(testing::mouse_down(w, "amount"));
        testing::type(w, std::string(c.characters, 'x'));
        ASSERT_TRUE(testing::mouse_down(w, "other"));
        t.run_until_idle();
        const testing::ElementRef shown = testing::find(w, "amount-lines").child(0).child(0);
        EXPECT_EQ(shown.text_style().size, c.want_size);
        const std::vector<std::string> lines = shown.lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].ends_with("…"), c.cut);
        EXPECT_EQ(input.read().scroll_handle().offset().x, 0) << "nothing is left scrolled";

        const Bounds view = testing::find(w, "amount-lines").rect();
        testing::click_at(w, {view.x + 1, view.y + 5});
        t.run_until_idle();
        EXPECT_EQ(input.read().caret(), 0u) << "a press at the start puts the caret there";
        EXPECT_EQ(testing::find(w, "amount-lines").text_style().size, 20) << "focused, it is at its own size";
        input = {};
        other = {};
    }
}

// Blinking runs on the executor's clock: shown, hidden every half second,
// solid again after an edit, and no timer left running once unfocused.
TEST(TextInput, CaretBlinksWhileFocused) {
    Page p;
    Window& w = p.open();
    const Hsla shown = p.t.app().theme().caret;
    auto caret_fill = [&] {
        p.t.run_until_idle();
        testing::ElementRef caret = testing::find(w, "name-caret");
        return caret ? caret.style().background : std::nullopt;
    };
    EXPECT_FALSE(testing::find(w, "name-caret"));
    ASSERT_TRUE(testing::mouse_down(w, "name"));
    EXPECT_EQ(caret_fill(), shown);
    // A blink builds no frame: it repaints the caret's box alone.
    const std::uint64_t before_blink = w.frame_count();
    (void)w.take_paint_damage();
    p.t.advance(kCaretBlinkInterval);
    EXPECT_EQ(caret_fill(), transparent());
    EXPECT_EQ(w.frame_count(), before_blink);
    EXPECT_EQ(w.take_paint_damage(), testing::find(w, "name-caret").rect());
    const auto painted_fill = [&] {
        for (const BlinkingQuad& blinking : w.scene().blinking) {
            if (blinking.node == &testing::find(w, "name-caret").node())
                return std::get<QuadCommand>(w.scene().commands[blinking.command]).fill;
        }
        return std::optional<Hsla>();
    };
    EXPECT_EQ(painted_fill(), transparent());
    p.t.advance(kCaretBlinkInterval);
    EXPECT_EQ(caret_fill(), shown);
    EXPECT_EQ(painted_fill(), shown);
    EXPECT_EQ(w.frame_count(), before_blink);

    p.t.advance(kCaretBlinkInterval * 4 / 5);
    testing::type(w, "a");  // restarts the phase
    p.t.advance(kCaretBlinkInterval * 4 / 5);
    EXPECT_EQ(caret_fill(), shown);
    p.t.advance(kCaretBlinkInterval / 5);
    EXPECT_EQ(caret_fill(), transparent());
    p.input.update(p.t.app(), [&](TextInput& in, Context<TextInput>& cx) { in.focus(w, cx); });  // focused already
    EXPECT_EQ(caret_fill(), shown);

    w.blur();
    p.t.run_until_idle();
    EXPECT_FALSE(testing::find(w, "name-caret"));
    EXPECT_TRUE(p.input.read().caret_visible());
    const std::uint64_t frames = w.frame_count();
    p.t.advance(kCaretBlinkInterval * 4);
    EXPECT_EQ(w.frame_count(), frames);
}

TEST(TextInput, MultiLineEnterAndLineMovement) {
    TestApp t;
    auto area = t.app().new_entity<TextInput>([](Context<TextInput>& cx) { return TextInput(cx, {true, false, ""}); });
    std::vector<bool> enters;
    Subscription sub = t.app().subscribe<InputEvent>(area.id(), [&](const InputEvent& e, App&) {
        if (e.kind == InputEvent::Kind::Enter) enters.push_back(e.secondary);
    });
    Window& w = t.open_window([&](Window& win, App& app) -> Element { return text_field(area, "notes", win, app); });
    t.run_until_idle();
    ASSERT_TRUE(testing::mouse_down(w, "notes"));
    testing::type(w, "first line");
    testing::press(w, Key::Enter);
    testing::type(w, "ab");
    EXPECT_EQ(area.read().text(), "first line\nab");
    testing::press(w, Key::Up);
    EXPECT_EQ(area.read().caret(), 2u);  // same column on the line above
    testing::press(w, Key::End);
    testing::press(w, Key::Down);
    EXPECT_EQ(area.read().caret(), area.read().text().size());
    Modifiers ctrl;
    ctrl.control = true;
    testing::press(w, Key::Enter, ctrl);
    EXPECT_EQ(enters, std::vector<bool>{true});
    t.run_until_idle();
    EXPECT_EQ(testing::find(w, "notes").text(), "first lineab");  // two line rows
    sub.reset();
    area = {};
}

TEST(TextInput, ProgrammaticSetEmitsChangeUnderTheCallersFlag) {
    struct View {
        bool suppress_input_events = false;
        std::vector<bool> seen;
    };
    TestApp t;
    auto input = t.app().new_entity<TextInput>([](Context<TextInput>& cx) { return TextInput(cx); });
    auto view = t.app().insert_entity(View{});
    Subscription sub = t.app().subscribe<InputEvent>(input.id(), [&](const InputEvent& e, App&) {
        if (e.kind == InputEvent::Kind::Change)
            view.update(t.app(), [](View& v, auto&) { v.seen.push_back(v.suppress_input_events); });
    });
    view.update(t.app(), [&](View& v, Context<View>& cx) {
        v.suppress_input_events = true;
        cx.update(input, [](TextInput& in, Context<TextInput>& icx) {
            in.set_placeholder("0,00", icx);
            in.set_text("12,50", icx);
        });
        EXPECT_EQ(v.seen, std::vector<bool>{true});  // already delivered
        v.suppress_input_events = false;
        cx.update(input, [](TextInput& in, Context<TextInput>& icx) { in.set_text("  7 ", icx); });
        cx.update(input, [](TextInput& in, Context<TextInput>& icx) { in.set_text("  7 ", icx); });  // unchanged
    });
    EXPECT_EQ(view.read().seen, (std::vector<bool>{true, false}));
    EXPECT_EQ(input.read().trimmed_text(), "7");
    EXPECT_EQ(input.read().placeholder(), "0,00");
    sub.reset();
}

// A text the program wrote is taken over by the user's first keystroke,
// however the user came into the field; once edited it is the user's text.
TEST(TextInput, TheProgramsTextIsSelectedWhenTheUserComesInUntilTheyEditIt) {
    Page p;
    Window& w = p.open();
    auto write = [&](std::string_view text) {
        p.t.app().update(p.input, [&](TextInput& in, Context<TextInput>& cx) { in.set_text(text, cx); });
        p.t.run_until_idle();
    };
    write("40.00");
    EXPECT_EQ(p.input.read().selected_text(), "") << "nothing is selected outside the field";
    ASSERT_TRUE(testing::click(w, "name"));
    EXPECT_EQ(p.input.read().selected_text(), "40.00");
    testing::type(w, "38");
    EXPECT_EQ(p.text(), "38");

    w.blur();
    write("12");
    testing::press(w, Key::Tab);
    ASSERT_EQ(w.focused_element(), "name");
    EXPECT_EQ(p.input.read().selected_text(), "12");
    w.blur();
    EXPECT_EQ(p.input.read().selected_text(), "") << "leaving drops the selection";

    // Edited, the text is the user's: a click places the caret again, and
    // writing the same text leaves the caret where it is.
    ASSERT_TRUE(testing::click(w, "name"));
    testing::press(w, Key::End);
    testing::type(w, "3");
    w.blur();
    p.t.run_until_idle();
    ASSERT_TRUE(testing::click(w, "name"));
    EXPECT_EQ(p.input.read().selected_text(), "");
    testing::press(w, Key::Home);
    write("123");
    EXPECT_EQ(p.input.read().caret(), 0u);
    testing::type(w, "0");
    EXPECT_EQ(p.text(), "0123");
}

TEST(TextInput, MaskedNeverShowsItsTextAndWipesOnClear) {
    Page p(TextInputOptions{false, true, "password"});
    Window& w = p.open();
    ASSERT_TRUE(testing::mouse_down(w, "name"));
    testing::type(w, "hunter22");
    p.t.run_until_idle();
    for (const DrawCommand& c : w.scene().commands) {
        if (auto* text = std::get_if<TextCommand>(&c)) {
            EXPECT_EQ(text->shown().find("hunter"), std::string_view::npos);
        }
    }
    EXPECT_EQ(testing::find(w, "name").text(), "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022");

    testing::press_ctrl(w, 'a');
    testing::press_ctrl(w, 'c');
    EXPECT_FALSE(p.t.clipboard().text().has_value());  // a secret never reaches the clipboard
    testing::press(w, Key::End);
    testing::press_ctrl(w, 'z');
    EXPECT_EQ(p.text(), "hunter22");  // no undo history either

    p.input.update(p.t.app(), [](TextInput& in, Context<TextInput>& cx) { in.set_revealed(true, cx); });
    p.t.run_until_idle();
    EXPECT_EQ(testing::find(w, "name").text(), "hunter22");

    const char* buffer = p.input.read().text().data();
    p.input.update(p.t.app(), [](TextInput& in, Context<TextInput>& cx) { in.clear(cx); });
    EXPECT_EQ(p.input.read().text().data(), buffer);  // the same memory, kept for reuse
    for (int i = 0; i < 8; ++i) EXPECT_EQ(buffer[i], '\0') << i;
}

TEST(TextInput, RevealToggleShowsAndHidesTheCharacters) {
    TestApp t;
    auto key = t.app().new_entity<TextInput>([](Context<TextInput>& cx) { return TextInput(cx, {false, true, ""}); });
    Window& w = t.open_window(
        [&](Window& win, App& app) -> Element {
            return div()
                .size_full()
                .bg(rgb(0xF4F1EA))
                .p(20)
                .child(div().w(300).child(text_field(key, "key", win, app, {true})));
        },
        {340, 80});
    t.run_until_idle();
    ASSERT_TRUE(testing::click(w, "key"));
    testing::type(w, "hunter22");
    testing::press(w, Key::Home);
    t.run_until_idle();
    EXPECT_EQ(testing::find(w, "key-lines").text(), "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022");
    ASSERT_TRUE(testing::click(w, "key-reveal"));
    t.run_until_idle();
    EXPECT_EQ(testing::find(w, "key-lines").text(), "hunter22");
    EXPECT_EQ(w.focused_element(), "key");
    EXPECT_EQ(key.read().caret(), 0u);  // the press did not move the caret
    if (const char* dir = std::getenv("NORVEX_SCREENSHOTS")) {
        auto image = render_window(w, 2);
        ASSERT_TRUE(image.has_value()) << image.error();
        ASSERT_TRUE(save_png(*image, std::string(dir) + "/revealed-key.png").has_value());
    }
    ASSERT_TRUE(testing::click(w, "key-reveal"));
    t.run_until_idle();
    EXPECT_FALSE(key.read().revealed());
    key = {};
}

// A dialog holding a drop-down menu, over a page with an input.
struct DialogPage : Page {
    bool dialog_open = true;
    bool saving = false;
    int closes = 0;
    std::vector<std::string> chosen;
    Entity<TextInput> amount;

    DialogPage() {
        amount = t.app().new_entity<TextInput>([](Context<TextInput>& cx) { return TextInput(cx); });
        extra = [this](Window& w, App& app) -> Element {
            if (!dialog_open) return div();
            DialogOptions o;
            o.id = "trade-modal";
            o.can_cancel = [this](Window&, App&) { return !saving; };
            o.on_close = [this](Window& win, App&) {
                ++closes;
                dialog_open = false;
                win.invalidate();
            };
            o.on_confirm = [](Window&, App&) { return false; };
            Div card = div()
                           .id("trade-modal")
                           .w(400)
                           .p(20)
                           .flex_col()
                           .gap(8)
                           .overflow_hidden()
                           .rounded(12)
                           .bg(rgb(0xFCFBF7))
                           .child(text_field(amount, "amount", w, app))
                           .child(dropdown_menu(
                               "kind", div().px(10).py(6).child("Kind"),
                               [this] {
                                   return std::vector<MenuItem>{
                                       {"Purchase", false, [this](Window&, App&) { chosen.push_back("Purchase"); }},
                                       {"Sale", true, [this](Window&, App&) { chosen.push_back("Sale"); }}};
                               },
                               w, app));
            return dialog_host(std::move(o), std::move(card), app);
        };
    }
    ~DialogPage() { amount = {}; }
};

TEST(Dialog, EscapeClosesTheOpenDropDownFirst) {
    DialogPage p;
    Window& w = p.open();
    ASSERT_TRUE(testing::click(w, "kind"));
    p.t.run_until_idle();
    ASSERT_TRUE(testing::find(w, "kind-menu"));
    ASSERT_TRUE(testing::click(w, "kind-item-1"));  // disabled: nothing happens
    EXPECT_TRUE(p.chosen.empty());
    EXPECT_TRUE(w.popover_open("kind"));

    testing::press(w, Key::Escape);
    p.t.run_until_idle();
    EXPECT_FALSE(testing::find(w, "kind-menu"));
    EXPECT_EQ(p.closes, 0);
    EXPECT_TRUE(testing::find(w, "trade-modal"));

    testing::press(w, Key::Enter);  // the dialog refuses to close on Enter
    p.saving = true;
    testing::press(w, Key::Escape);  // nor while saving
    EXPECT_EQ(p.closes, 0);
    p.saving = false;
    testing::press(w, Key::Escape);
    p.t.run_until_idle();
    EXPECT_EQ(p.closes, 1);
    EXPECT_FALSE(testing::find(w, "trade-modal"));

    // Reopened: a menu item chosen closes the menu and runs its action.
    p.dialog_open = true;
    w.invalidate();
    p.t.run_until_idle();
    ASSERT_TRUE(testing::click(w, "kind"));
    p.t.run_until_idle();
    ASSERT_TRUE(testing::click(w, "kind-item-0"));
    p.t.run_until_idle();
    EXPECT_EQ(p.chosen, std::vector<std::string>{"Purchase"});
    EXPECT_FALSE(testing::find(w, "kind-menu"));
}

// Overlays are drawn apart from the tree yet read as part of it: a dialog's
// text and a menu's items take the family and weight the window's root
// gives every text, and what an ancestor of the overlay sets on top.
TEST(Dialog, LayersTakeTheTextSettingsOfTheirPlaceInTheTree) {
    DialogPage p;
    p.wrap = [](Div page) { return div().font_family("Rubik").font_weight(500).child(std::move(page)); };
    Window& w = p.open();
    ASSERT_TRUE(testing::click(w, "kind"));
    p.t.run_until_idle();
    const TextStyle& root = testing::find(w, "page").text_style();
    ASSERT_EQ(root.family, "Rubik");
    for (const char* id : {"trade-modal", "kind-item-0", "amount-lines"}) {
        const testing::ElementRef e = testing::find(w, id);
        ASSERT_TRUE(e) << id;
        EXPECT_EQ(e.text_style().family, root.family) << id;
        EXPECT_EQ(e.text_style().weight, 500) << id;
    }
    EXPECT_EQ(testing::find(w, "kind-item-0").text_style().color, p.t.app().theme().popover_foreground)
        << "the menu's own colour stays";
}

TEST(Dialog, FocusMovesInAndReturnsToThePage) {
    DialogPage p;
    p.dialog_open = false;
    Window& w = p.open();
    ASSERT_TRUE(testing::mouse_down(w, "name"));
    EXPECT_EQ(w.focused_element(), "name");

    p.dialog_open = true;
    w.invalidate();
    p.t.run_until_idle();
    EXPECT_EQ(w.focused_element(), "amount");
    EXPECT_EQ(p.events.back(), InputEvent::Kind::Blur);
    testing::press(w, Key::Tab);  // stays inside the dialog: on to its menu's button
    EXPECT_EQ(w.focused_element(), "kind");
    testing::press(w, Key::Tab);
    EXPECT_EQ(w.focused_element(), "amount");

    // The wheel over the backdrop stops there.
    ASSERT_TRUE(testing::wheel(w, "trade-modal-host", 0, 40));

    testing::press(w, Key::Escape);
    p.t.run_until_idle();
    EXPECT_EQ(p.closes, 1);
    EXPECT_EQ(w.focused_element(), "name");
    EXPECT_EQ(p.events.back(), InputEvent::Kind::Focus);
}

// A dialog stays centred whatever its height does (a card that loads, a
// confirmation in place of a form), up to the host's padding when it is
// taller than the window, and is centred anew in a resized window.
TEST(Dialog, StaysCentredAsItsHeightChanges) {
    TestApp t;
    bool open = true;
    float height = 200;
    Window& w = t.open_window(
        [&](Window&, App& app) -> Element {
            Div page = div().id("page").size_full();
            if (!open) return page;
            DialogOptions o;
            o.id = "form";
            o.padding = Edges<float>::all(20);
            return std::move(page).child(dialog_host(std::move(o), div().id("form").w(300).h(height), app));
        },
        {800, 600});
    ASSERT_TRUE(t.run_until_idle());
    auto top = [&] { return testing::find(w, "form").rect().y; };
    EXPECT_EQ(top(), 200) << "opens centred";

    struct Step {
        float height;
        float top;
    } steps[] = {
        {240, 180},  // an error line comes
        {160, 220},  // and goes
        {500, 50},  {600, 20},  // taller than the window: at the host's padding
        {200, 200},  // back where it stood
    };
    for (const Step& step : steps) {
        height = step.height;
        w.invalidate();
        ASSERT_TRUE(t.run_until_idle());
        EXPECT_EQ(top(), step.top) << "height " << step.height;
    }

    w.resize({800, 400});
    ASSERT_TRUE(t.run_until_idle());
    EXPECT_EQ(top(), 100) << "centred in the resized window";

    open = false;
    w.invalidate();
    ASSERT_TRUE(t.run_until_idle());
    open = true;
    height = 100;
    w.invalidate();
    ASSERT_TRUE(t.run_until_idle());
    EXPECT_EQ(top(), 150) << "a dialog opened again is centred again";
}

// A select box between two fields: Tab stops on it in reading order, Enter
// and Space click it, the ring shows round it while it has the focus, and
// its handle goes with it.
TEST(TabStop, ControlsTakeTheFocusAndEnterOrSpaceClickThem) {
    Page p;
    int clicks = 0;
    bool shown = true;
    p.extra = [&](Window&, App&) -> Element {
        Div row = div().flex_col().gap(10);
        if (shown) {
            row = std::move(row).child(div()
                                           .id("kind")
                                           .w(120)
                                           .h(30)
                                           .border(1)
                                           .border_color(rgb(0xDDD9CC))
                                           .on_click([&](const ClickEvent&, Window&, App&) { ++clicks; })
                                           .tab_stop());
        }
        return row;
    };
    Window& w = p.open();
    ASSERT_TRUE(testing::mouse_down(w, "name"));
    testing::press(w, Key::Tab);
    p.t.run_until_idle();
    ASSERT_EQ(w.focused_element(), "kind");
    EXPECT_TRUE(testing::shows_focus_ring(w, "kind"));

    testing::press(w, Key::Enter);
    testing::type(w, " ");
    testing::press(w, Key::Enter, {.control = true});  // not an activation
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(p.text(), "") << "the space clicked the control and typed nothing";

    testing::press(w, Key::Tab);
    p.t.run_until_idle();
    EXPECT_EQ(w.focused_element(), "name") << "wraps round to the field";
    EXPECT_FALSE(testing::shows_focus_ring(w, "kind"));
    EXPECT_EQ(testing::find(w, "kind").style().border_color, rgb(0xDDD9CC));

    testing::press(w, Key::Tab);
    p.t.run_until_idle();
    ASSERT_EQ(w.focused_element(), "kind");
    shown = false;
    w.invalidate();
    p.t.run_until_idle();
    EXPECT_EQ(w.focused_element(), "") << "a control that is gone holds no focus";
}

TEST(Popup, EscapesAnOverflowHiddenCardAndStaysInTheWindow) {
    TestApp t;
    Window& w = t.open_window(
        [](Window& win, App& app) -> Element {
            return div()
                .size_full()
                .bg(rgb(0xEBE7DC))
                .p(40)
                .child(div()
                           .id("card")
                           .w(240)
                           .h(80)
                           .overflow_hidden()
                           .rounded(12)
                           .bg(rgb(0xFCFBF7))
                           .p(10)
                           .child(popover(
                               "more", div().w(60).h(24).bg(rgb(0x0E1116)),
                               [](Window&, App&) -> Element {
                                   return div().id("menu-body").w(200).h(150).bg(rgb(0x176D48));
                               },
                               win, app)));
        },
        {400, 300});
    t.run_until_idle();
    ASSERT_TRUE(testing::click(w, "more"));
    t.run_until_idle();
    const Bounds card = testing::find(w, "card").rect();
    const Bounds popup = testing::find(w, "more-popup").rect();
    EXPECT_GT(popup.bottom(), card.bottom());  // drawn below the card's clip
    EXPECT_EQ(popup.x, testing::find(w, "more").rect().x);
    EXPECT_EQ(popup.y, testing::find(w, "more").rect().bottom() + 4);

    auto image = render_window(w);
    ASSERT_TRUE(image.has_value()) << image.error();
    const Rgba8 inside_popup_below_card =
        image->pixel(static_cast<int>(popup.x + 100), static_cast<int>(card.bottom() + 40));
    EXPECT_EQ(inside_popup_below_card, to_rgba8(rgb(0x176D48)));
    if (const char* dir = std::getenv("NORVEX_SCREENSHOTS")) {
        ASSERT_TRUE(save_png(*image, std::string(dir) + "/popup.png").has_value());
    }

    // A press outside closes it.
    testing::click_at(w, {390, 290});
    t.run_until_idle();
    EXPECT_FALSE(testing::find(w, "more-popup"));

    // Where it fits on neither side it is kept inside the window.
    w.resize({400, 200});
    t.run_until_idle();
    ASSERT_TRUE(testing::click(w, "more"));
    t.run_until_idle();
    EXPECT_EQ(testing::find(w, "more-popup").rect().bottom(), 200);
}

// A 60 × 24 trigger placed in a 400 × 300 window opens a pop-up of the given
// size: it goes where it was asked, flips to the other side of the trigger
// where only that side has room, and is clamped into the window where
// neither has.
TEST(Popup, FlipsToTheSideThatFitsElseIsClamped) {
    struct Case {
        const char* name;
        Point trigger;
        Corner anchor;
        Size size;
        Point expected;
    };
    const Case cases[] = {
        {"below, left edges aligned", {20, 20}, Corner::BottomLeft, {200, 150}, {20, 48}},
        {"above, right edges aligned", {300, 250}, Corner::TopRight, {200, 150}, {160, 96}},
        {"no room below: above", {20, 250}, Corner::BottomLeft, {200, 150}, {20, 96}},
        {"no room on the right: right-aligned", {300, 20}, Corner::BottomLeft, {200, 150}, {160, 48}},
        {"no room above: below", {300, 20}, Corner::TopRight, {200, 150}, {160, 48}},
        {"no room on the left: left-aligned", {20, 20}, Corner::BottomRight, {200, 150}, {20, 48}},
        {"room on neither side: clamped", {20, 120}, Corner::BottomLeft, {450, 200}, {0, 100}},
    };
    for (const Case& c : cases) {
        TestApp t;
        Window& w = t.open_window(
            [&c](Window& win, App& app) -> Element {
                return div().size_full().relative().child(
                    div()
                        .absolute()
                        .left(c.trigger.x)
                        .top(c.trigger.y)
                        .child(popover(
                            "more", div().w(60).h(24),
                            [&c](Window&, App&) -> Element { return div().w(c.size.width - 10).h(c.size.height - 10); },
                            win, app, {c.anchor, {0, 4}})));
            },
            {400, 300});
        t.run_until_idle();
        ASSERT_TRUE(testing::click(w, "more"));
        t.run_until_idle();
        const Bounds popup = testing::find(w, "more-popup").rect();
        EXPECT_EQ((Point{popup.x, popup.y}), c.expected) << c.name;
        EXPECT_EQ((Size{popup.width, popup.height}), c.size) << c.name;
    }
}

TEST(Tooltip, ShowsAfterTheHoverDelay) {
    TestApp t;
    Window& w = t.open_window([](Window&, App&) -> Element {
        return div().p(20).child(div().id("save").w(80).h(30).tooltip("Save the trade"));
    });
    t.run_until_idle();
    ASSERT_TRUE(testing::move_to(w, "save"));
    t.advance(std::chrono::milliseconds(300));
    t.run_until_idle();
    EXPECT_FALSE(testing::find(w, "save-tooltip"));
    t.advance(std::chrono::milliseconds(300));
    t.run_until_idle();
    EXPECT_EQ(testing::find(w, "save-tooltip").text(), "Save the trade");
    w.mouse_move({900, 800});
    t.run_until_idle();
    EXPECT_FALSE(testing::find(w, "save-tooltip"));
}

TEST(Services, UrlOpenerOpensOnlyWebLinks) {
    TestApp t;
    UrlOpener& urls = *t.app().services().urls;
    for (const char* refused : {"file:///etc/passwd", "javascript:alert(1)", "ftp://example.com", "mailto:a@b.c",
                                "https:", "http://exa mple.com", "", "example.com"}) {
        EXPECT_FALSE(urls.open(refused)) << refused;
    }
    EXPECT_TRUE(urls.open("https://example.com/docs"));
    EXPECT_TRUE(urls.open("HTTP://localhost:8080/"));
    EXPECT_EQ(t.urls().opened(), (std::vector<std::string>{"https://example.com/docs", "HTTP://localhost:8080/"}));
}

}  // namespace
}  // namespace norvex::ui
