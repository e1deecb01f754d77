// What assistive technology sees of a frame: the window's snapshot of roles,
// names, values and states, and the same tree read through Qt's own
// accessibility interfaces, as Qt's AT-SPI bridge reads it for a screen reader.

#include <gtest/gtest.h>

#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>
#include <QAccessible>
#include <QAccessibleInterface>
#include <QGuiApplication>
#include <QWindow>

#include <optional>
#include <string>
#include <vector>

#include "testing/ui_testing.h"

namespace norvex::ui {
namespace {

// A small form: a heading, a text button, an icon button, a disabled button,
// a checkbox, a drop-down named by its label, an e-mail field, a password with its reveal control, two
// figures and a backdrop kept from assistive technology.
struct SignInScene {
    // Both entities belong to the app, so it must exist before the scene does. The e-mail
    // placeholder is the text the tree later reports as that field's description; the password has
    // an empty one and is masked.
    explicit SignInScene(App& app) {
        email = app.new_entity<TextInput>([](Context<TextInput>& cx) {
            return TextInput(cx, {.multi_line = false, .masked = false, .placeholder = "you@example.com"});
        });
        password = app.new_entity<TextInput>([](Context<TextInput>& cx) {
            return TextInput(cx, {.multi_line = false, .masked = true, .placeholder = ""});
        });
    }

    // Runs for each frame the window draws and reads the scene's fields afresh, so a test changes
    // a field, draws again and finds the new value in the tree. What was typed is kept in the two
    // entities, not here.
    Element render(Window& w, App& app) {
        // The listener holds a pointer to this scene, so the scene must stay in place while the
        // window can still deliver clicks.
        auto count = [this](const ClickEvent&, Window&, App&) { ++saves; };
        Div page =
            div()
                .flex_col()
                .child(div().id("title").role(Role::Heading).child("Prices"))
                .child(div().id("save").on_click(count).child(save_label))
                .child(div()
                           .id("menu")
                           .role(Role::Button)
                           .accessible_label("User menu")
                           .on_click(count)
                           .child(svg().path("norvex/user.svg").size(16)))
                .child(div().id("agree").role(Role::CheckBox).accessible_states({.checked = agreed}).child("I agree"))
                .child(div()
                           .id("currency")
                           .role(Role::ComboBox)
                           .accessible_label("Currency")
                           .on_click(count)
                           .child(div().child(currency)));
        // The builder is moved out, extended and assigned back, so the page stays usable whether
        // or not this branch runs. Leaving the button out of a later frame is how the Qt test
        // makes an element disappear.
        if (show_delete) {
            page = std::move(page).child(
                div().id("delete").role(Role::Button).accessible_states({.disabled = true}).child("Delete"));
        }
        // The figures' row has neither id nor role, so its two strings must surface as plain
        // static texts. The backdrop is clickable and has text, yet its Hidden role has to keep it
        // out of the tree.
        return std::move(page)
            .child(text_field(email, "email", w, app).accessible_label("E-mail"))
            .child(text_field(password, "password", w, app, {.reveal_toggle = true, .reveal_labels = {"show", "hide"}})
                       .accessible_label("Password"))
            .child(div().flex_row().child("Total").child(div().child("1 234 €")))
            .child(div().id("backdrop").role(Role::Hidden).on_click(count).child("never told"));
    }

    Entity<TextInput> email, password;
    std::string save_label = "Save";
    std::string currency = "EUR";
    bool agreed = true;
    bool show_delete = true;
    // Counts clicks on the save button, the user menu, the drop-down and the backdrop alike, so a
    // test that reads it must know which one it clicked.
    int saves = 0;
};

// One row of the expectation table. The key is the element's id, which is also how the tree looks
// its nodes up.
struct ExpectedNode {
    const char* key;
    Role role;
    const char* name;
};

// Checks one scene in three frames: as first drawn, with the password revealed, and after a change
// of label, checkbox and focus. The tree is fetched again after each redraw instead of reusing the
// earlier reference.
TEST(AccessibleTree, ExposesRolesNamesValuesAndStatesOfAScene) {
    testing::TestApp t;
    SignInScene form(t.app());
    Window& w = t.open_window([&](Window& win, App& app) { return form.render(win, app); });
    t.app().update(form.email, [](TextInput& in, Context<TextInput>& cx) { in.set_text("ann@example.com", cx); });
    // Seven characters, which is why seven dots are expected as the value below.
    t.app().update(form.password, [](TextInput& in, Context<TextInput>& cx) { in.set_text("hunter2", cx); });
    // The tree describes a drawn frame, so the pending turns and the draw have to run before it is
    // read.
    t.run_until_idle();

    const AccessibleTree& tree = w.accessible_tree();
    ASSERT_FALSE(tree.nodes.empty());
    // The window is node 0. Parents and the focused element are given as indexes into the same
    // list, so an index above 0 means a real element.
    EXPECT_EQ(tree.nodes.front().role, Role::Window);
    // The names come from different sources: "Prices" and "Save" from the text inside, "User menu"
    // from the label because an icon has no text, "Currency" from the label although the box shows
    // "EUR", and "show" from the first of the two reveal labels. The id "password-reveal" is not
    // set in the scene; the text field derives it from its own id.
    for (const ExpectedNode& e : std::vector<ExpectedNode>{{"title", Role::Heading, "Prices"},
                                                           {"save", Role::Button, "Save"},
                                                           {"menu", Role::Button, "User menu"},
                                                           {"agree", Role::CheckBox, "I agree"},
                                                           {"currency", Role::ComboBox, "Currency"},
                                                           {"delete", Role::Button, "Delete"},
                                                           {"email", Role::TextField, "E-mail"},
                                                           {"password", Role::TextField, "Password"},
                                                           {"password-reveal", Role::Button, "show"}}) {
        const AccessibleNode* n = tree.find(e.key);
        // Stops the test here on a missing node. The checks after the loop rely on that when they
        // dereference what find() returns for these same keys.
        ASSERT_NE(n, nullptr) << e.key;
        EXPECT_EQ(n->role, e.role) << e.key;
        EXPECT_EQ(n->name, e.name) << e.key;
    }
    // Gathers the static texts in tree order, so the comparison below also fixes that "Total"
    // comes before its figure.
    std::vector<std::string> texts;
    for (const AccessibleNode& n : tree.nodes) {
        if (n.role == Role::StaticText) texts.push_back(n.name);
        EXPECT_NE(n.name, "never told") << "a hidden element stays out of the tree";
        if (n.interactive) {
            EXPECT_FALSE(n.name.empty()) << n.key;
        }
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"Total", "1 234 €"})) << "texts inside controls make their names";

    EXPECT_TRUE(tree.find("agree")->has(access_bits::checked));
    EXPECT_EQ(tree.find("currency")->value, "EUR") << "a drop-down's choice is its value, its label its name";
    EXPECT_TRUE(tree.find("delete")->has(access_bits::disabled));
    EXPECT_EQ(tree.find("email")->value, "ann@example.com");
    EXPECT_EQ(tree.find("email")->description, "you@example.com") << "the placeholder describes the field";
    const AccessibleNode& password = *tree.find("password");
    EXPECT_TRUE(password.has(access_bits::masked));
    EXPECT_EQ(password.value, "•••••••") << "a secret is told as its dots";
    // The parent is a signed index into the node list, hence the cast before it is used as a
    // subscript.
    EXPECT_EQ(tree.nodes[static_cast<std::size_t>(tree.find("password-reveal")->parent)].key, "password")
        << "the reveal control is exposed inside its field";

    // Revealed, the characters show on screen but are still not told.
    ASSERT_TRUE(testing::click(w, "password-reveal"));
    // The click changes the field's state; the tree shows it once the next frame is drawn.
    t.run_until_idle();
    const AccessibleTree& revealed = w.accessible_tree();
    EXPECT_EQ(revealed.find("password")->value, "•••••••");
    // The control acts as a toggle: its label moves from "show" to "hide" and its checked state
    // tells that the password is revealed.
    EXPECT_EQ(revealed.find("password-reveal")->name, "hide");
    EXPECT_TRUE(revealed.find("password-reveal")->has(access_bits::checked));
    // Looks at each node and not just the field, because the revealed characters could also leak
    // as a static text or as the name of an enclosing element.
    for (const AccessibleNode& n : revealed.nodes) {
        EXPECT_EQ(n.name.find("hunter2"), std::string::npos) << n.key;
        EXPECT_EQ(n.value.find("hunter2"), std::string::npos) << n.key;
    }

    // A re-render: same keys, the new names and states, the focus.
    form.save_label = "Save prices";
    // These are plain fields that the app does not observe, so the invalidate() below is what asks
    // for a frame that shows them.
    form.agreed = false;
    t.app().update(form.email, [&](TextInput& in, Context<TextInput>& cx) { in.focus(w, cx); });
    w.invalidate();
    t.run_until_idle();
    const AccessibleTree& again = w.accessible_tree();
    EXPECT_EQ(again.find("save")->name, "Save prices");
    EXPECT_FALSE(again.find("agree")->has(access_bits::checked));
    // Guards the subscript on the next line: the index must be valid, and 0 would mean the window
    // itself instead of an element.
    ASSERT_GT(again.focused, 0);
    EXPECT_EQ(again.nodes[static_cast<std::size_t>(again.focused)].key, "email");
    EXPECT_TRUE(again.find("email")->focused);
}

// While a dialog is open it is modal, for a reader as for the pointer: the
// page behind it is out of reach, the dialog is told as modal, and a pop-up
// opened from it stays. Its radio buttons tell which one is chosen.
TEST(AccessibleTree, AnOpenDialogIsModalAndHidesThePageBehindIt) {
    // The three flags are captured by reference and read on each render. The test flips them
    // between frames to go from dialog with pop-up, to dialog alone, to the bare page.
    testing::TestApp t;
    bool dialog_open = true;
    bool menu_open = true;
    bool sell = false;
    Window& w = t.open_window([&](Window&, App& app) -> Element {
        // An empty listener is enough to make an element clickable, so the page button and the
        // choices count as controls without any effect to track.
        auto noop = [](const ClickEvent&, Window&, App&) {};
        // The id doubles as the visible text, which is why the loop below can compare a radio
        // button's name with its key.
        auto choice = [&](const char* id, bool chosen) {
            return div().id(id).role(Role::RadioButton).accessible_states({.checked = chosen}).on_click(noop).child(id);
        };
        Div page = div().size_full().child(div().id("page-save").on_click(noop).child("Save"));
        // With the dialog closed the page is returned without a dialog host, so nothing is left to
        // make it unreachable.
        if (!dialog_open) return page;
        Div card = div()
                       .id("card")
                       .role(Role::Dialog)
                       .accessible_label("Record")
                       .relative()
                       .w(200)
                       .child(div()
                                  .id("kind")
                                  .role(Role::Group)
                                  .accessible_label("kind")
                                  .child(choice("buy", !sell))
                                  .child(choice("sell", sell)));
        if (menu_open) {
            card = std::move(card).child(
                div().id("opener").child(popup(app).id("menu").role(Role::Menu).child(
                    div().id("option").role(Role::MenuItem).on_click(noop).child("Option"))));
        }
        DialogOptions options;
        options.id = "form";
        return std::move(page).child(dialog_host(std::move(options), std::move(card), app));
    });
    t.run_until_idle();

    const AccessibleTree& tree = w.accessible_tree();
    EXPECT_EQ(tree.find("page-save"), nullptr) << "the page behind the dialog is out of reach";
    const AccessibleNode* card = tree.find("card");
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->role, Role::Dialog);
    EXPECT_TRUE(card->has(access_bits::modal));
    EXPECT_NE(tree.find("option"), nullptr) << "a pop-up opened from the dialog stays";
    // The pop-up may hang in the tree beside the dialog instead of under it, so the walk below
    // accepts either of the two as an ancestor.
    const int card_index = tree.index_of("card");
    const int menu_index = tree.index_of("menu");
    // Starts at 1 because node 0 is the window, which lies above the dialog. From each node the
    // walk climbs parent by parent: "buy" goes to "kind" and then stops at "card", "option" stops
    // at "menu". A node of the page behind would climb to 0 and fail the check.
    for (std::size_t i = 1; i < tree.nodes.size(); ++i) {
        int at = static_cast<int>(i);
        while (at > 0 && at != card_index && at != menu_index) at = tree.nodes[static_cast<std::size_t>(at)].parent;
        EXPECT_GT(at, 0) << tree.nodes[i].key << " lies outside the dialog and its pop-up";
    }
    // The pairs decay their literals to const char*, so "buy" and "sell" share one pair type
    // despite their different lengths.
    for (const auto& [key, chosen] : {std::pair{"buy", true}, std::pair{"sell", false}}) {
        const AccessibleNode* radio = tree.find(key);
        ASSERT_NE(radio, nullptr) << key;
        EXPECT_EQ(radio->role, Role::RadioButton) << key;
        EXPECT_EQ(radio->name, key);
        // Holds for the unchosen button too: a reader must be able to tell "not chosen" from
        // "cannot be chosen".
        EXPECT_TRUE(radio->has(access_bits::checkable)) << key;
        EXPECT_EQ(radio->has(access_bits::checked), chosen) << key;
        EXPECT_EQ(tree.nodes[static_cast<std::size_t>(radio->parent)].key, "kind") << "the group holds its choices";
    }

    // Choosing the other button and closing the pop-up take one frame together; the dialog stays
    // open, so its radio buttons can still be looked up.
    sell = true;
    menu_open = false;
    w.invalidate();
    t.run_until_idle();
    EXPECT_FALSE(w.accessible_tree().find("buy")->has(access_bits::checked));
    EXPECT_TRUE(w.accessible_tree().find("sell")->has(access_bits::checked));

    dialog_open = false;
    w.invalidate();
    t.run_until_idle();
    const AccessibleTree& closed = w.accessible_tree();
    EXPECT_NE(closed.find("page-save"), nullptr) << "the page is back once the dialog closed";
    EXPECT_EQ(closed.find("card"), nullptr);
}

// A clickable is told as it is drawn: a link when every text it shows is
// underlined (an icon beside it or not, the underline set on it or on a box
// inside it), else a button. Texts of a control inside it are that
// control's, and a role the builder gave wins.
TEST(AccessibleTree, AClickableDrawnAsALinkIsALink) {
    // Each child of the page is one case of the link rule, and the table after the draw gives the
    // role expected for its id.
    testing::TestApp t;
    Window& w = t.open_window([&](Window&, App&) -> Element {
        auto noop = [](const ClickEvent&, Window&, App&) {};
        // An icon has no text, so it neither makes a link nor prevents one: "back" is still a
        // link, while "icon-only" has no underlined text to go by and stays a button.
        auto arrow = [] { return svg().path("norvex/arrow-right.svg").size(13); };
        return div()
            .flex_col()
            .child(div().id("underlined").underline().on_click(noop).child("review annual tax"))
            .child(div().id("back").on_click(noop).child(arrow()).child(div().underline().child("investments")))
            .child(div().id("plain").on_click(noop).child("save"))
            .child(div().id("icon-only").on_click(noop).child(arrow()))
            .child(div()
                       .id("mixed")
                       .on_click(noop)
                       .child(div().underline().child("details"))
                       .child(div().child("3 causes")))
            .child(div()
                       .id("row")
                       .on_click(noop)
                       .child(div().child("Growth"))
                       .child(div().id("row-link").underline().on_click(noop).child("open")))
            .child(div()
                       .id("hidden-plain")
                       .on_click(noop)
                       .child(div().underline().child("brokers"))
                       .child(div().role(Role::Hidden).child("decoration")))
            .child(div().id("told-button").role(Role::Button).underline().on_click(noop).child("details"));
    });
    t.run_until_idle();

    const AccessibleTree& tree = w.accessible_tree();
    // "mixed" is a button because "3 causes" is not underlined. "row" is one because of "Growth",
    // while its inner "open" counts for "row-link" alone. In "hidden-plain" the plain text is
    // hidden from readers, so just the underlined "brokers" decides. "told-button" keeps its
    // explicit role although its text is underlined.
    for (const auto& [key, role] : std::vector<std::pair<const char*, Role>>{{"underlined", Role::Link},
                                                                             {"back", Role::Link},
                                                                             {"plain", Role::Button},
                                                                             {"icon-only", Role::Button},
                                                                             {"mixed", Role::Button},
                                                                             {"row", Role::Button},
                                                                             {"row-link", Role::Link},
                                                                             {"hidden-plain", Role::Link},
                                                                             {"told-button", Role::Button}}) {
        const AccessibleNode* n = tree.find(key);
        ASSERT_NE(n, nullptr) << key;
        EXPECT_EQ(n->role, role) << key;
    }
    // The arrow adds nothing to the name, and the text is found although it sits in a nested box.
    EXPECT_EQ(tree.find("back")->name, "investments");
}

// Qt only hands events on while its platform accessibility is active: a
// screen reader's bus turns it on; here the test does.
QPlatformAccessibility* platform_accessibility() {
    // Uses Qt's private headers, which carry no compatibility promise between Qt versions. The
    // result is null without a platform integration or when the platform offers no accessibility,
    // so callers must check it.
    QPlatformIntegration* integration = QGuiApplicationPrivate::platformIntegration();
    return integration ? integration->accessibility() : nullptr;
}

// The name is copied while the event is being handled. A recorded "Save prices" therefore also
// shows that the interface already answered with its new name when the event was sent.
struct Heard {
    QAccessible::Event type;
    QString name;
};
// Qt takes a plain function pointer as its update handler, which cannot capture anything, so the
// events are collected in this static list. It outlives a single test and has to be cleared before
// use.
std::vector<Heard>& heard() {
    static std::vector<Heard> events;
    return events;
}
// While installed, this handler receives the events in place of Qt's usual delivery to the
// platform. An event without an interface is recorded with an empty name.
void hear(QAccessibleEvent* event) {
    QAccessibleInterface* iface = event->accessibleInterface();
    heard().push_back({event->type(), iface ? iface->text(QAccessible::Name) : QString()});
}

// Searches depth first, parent before children, and returns the first interface whose name matches
// exactly. `from` must not be null.
QAccessibleInterface* find_named(QAccessibleInterface* from, const QString& name) {
    // A window whose title equals the name is passed over, but its children are still searched.
    if (from->text(QAccessible::Name) == name && from->role() != QAccessible::Window) return from;
    for (int i = 0; i < from->childCount(); ++i) {
        if (QAccessibleInterface* found = find_named(from->child(i), name)) return found;
    }
    return nullptr;
}

// Matches an event at any position since the list was last cleared; order and repetitions do not
// matter.
bool heard_event(QAccessible::Event type, const QString& name) {
    for (const Heard& h : heard()) {
        if (h.type == type && h.name == name) return true;
    }
    return false;
}

// Runs on the real desktop platform, without the harness and its fake clock, so the test calls
// draw() itself wherever a new frame is needed.
TEST(QtAccessibility, PublishesTheTreeAndFollowsItsFrames) {
    App app(desktop_platform());
    // Asked for after the app is built, since the lookup goes through the platform integration of
    // the running Qt application.
    QPlatformAccessibility* platform = platform_accessibility();
    if (!platform) GTEST_SKIP() << "this Qt platform has no accessibility";
    heard().clear();
    // Installed before accessibility is switched on and before the window opens, so that no event
    // of this window goes past it. The previous handler is kept to be put back at the end.
    const QAccessible::UpdateHandler previous = QAccessible::installUpdateHandler(hear);
    platform->setActive(true);

    SignInScene form(app);
    WindowOptions options;
    options.size = {480, 400};
    options.title = "Norvex";
    auto opened = app.open_window(options, [&](Window& win, App& a) { return form.render(win, a); });
    // Unlike in the headless harness, opening a native window can fail; the error text becomes the
    // failure message.
    ASSERT_TRUE(opened) << opened.error();
    Window& w = *opened.value();
    app.update(form.email, [](TextInput& in, Context<TextInput>& cx) { in.set_text("ann@example.com", cx); });
    w.draw();
    auto* native = dynamic_cast<QWindow*>(w.native());
    ASSERT_NE(native, nullptr);

    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(native);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->role(), QAccessible::Window);
    EXPECT_EQ(root->text(QAccessible::Name), "Norvex");
    // Where a client starts: the application lists the window.
    QAccessibleInterface* application = QAccessible::queryAccessibleInterface(qApp);
    ASSERT_NE(application, nullptr);
    bool listed = false;
    // Comparing pointers works because Qt caches one interface per object, so the application's
    // child and the interface queried from the window are the same instance.
    for (int i = 0; i < application->childCount(); ++i) listed = listed || application->child(i) == root;
    EXPECT_TRUE(listed) << "the application's interface lists the window";

    QAccessibleInterface* save = find_named(root, "Save");
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(save->role(), QAccessible::Button);
    // The button sits inside the page's column box, yet its parent is the window: a box without a
    // role of its own adds no level to the tree.
    EXPECT_EQ(save->parent(), root);
    ASSERT_NE(save->actionInterface(), nullptr);
    // The action is carried out within the call, so the counter can be checked right after it,
    // without a turn of the event loop.
    save->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(form.saves, 1) << "the press action clicks the button";

    QAccessibleInterface* email = find_named(root, "E-mail");
    ASSERT_NE(email, nullptr);
    EXPECT_EQ(email->role(), QAccessible::EditableText);
    EXPECT_TRUE(email->state().editable);
    ASSERT_NE(email->textInterface(), nullptr);
    EXPECT_EQ(email->textInterface()->text(0, -1), "ann@example.com");
    QAccessibleInterface* password = find_named(root, "Password");
    ASSERT_NE(password, nullptr);
    EXPECT_TRUE(password->state().passwordEdit);
    QAccessibleInterface* agree = find_named(root, "I agree");
    ASSERT_NE(agree, nullptr);
    EXPECT_EQ(agree->role(), QAccessible::CheckBox);
    EXPECT_TRUE(agree->state().checked);
    QAccessibleInterface* removed = find_named(root, "Delete");
    ASSERT_NE(removed, nullptr);
    EXPECT_TRUE(removed->state().disabled);
    // The id is kept because the interface is to be destroyed with its element. After the next
    // draw the pointer must not be used, while the id can still be looked up.
    const QAccessible::Id removed_id = QAccessible::uniqueId(removed);
    QAccessibleInterface* currency = find_named(root, "Currency");
    ASSERT_NE(currency, nullptr);
    EXPECT_EQ(currency->role(), QAccessible::ComboBox);
    ASSERT_NE(currency->textInterface(), nullptr) << "a reader reads the choice as the drop-down's text";
    EXPECT_EQ(currency->textInterface()->text(0, -1), "EUR");

    // The next frame: the interfaces stay, with the new names and states;
    // a removed element's interface goes with it.
    form.save_label = "Save prices";
    form.agreed = false;
    form.show_delete = false;
    form.currency = "HUF";
    // Text and focus change in one update, so a single frame has to bring both to the interface
    // and announce each of them.
    app.update(form.email, [&](TextInput& in, Context<TextInput>& cx) {
        in.set_text("ann@example.org", cx);
        in.focus(w, cx);
    });
    w.draw();
    // The pointers fetched before this frame are used again on purpose: the checks hold only if
    // the same interface objects live on and answer with the new data. A client keeps its
    // references across frames in the same way.
    EXPECT_TRUE(save->isValid());
    EXPECT_EQ(save->text(QAccessible::Name), "Save prices");
    EXPECT_FALSE(agree->state().checked);
    EXPECT_EQ(email->textInterface()->text(0, -1), "ann@example.org");
    EXPECT_TRUE(email->state().focused);
    EXPECT_EQ(root->focusChild(), email);
    // Looking up the id of the removed "Delete" button yields null, which shows that its interface
    // was taken out of Qt's registry.
    EXPECT_EQ(QAccessible::accessibleInterface(removed_id), nullptr);
    EXPECT_EQ(currency->textInterface()->text(0, -1), "HUF");

    EXPECT_TRUE(heard_event(QAccessible::Focus, "E-mail")) << "the focus change was announced";
    // Events are matched by the name at the time they were sent, hence the new label here. The
    // drop-down is still found as "Currency", because the change from EUR to HUF touches its value
    // and not its name.
    EXPECT_TRUE(heard_event(QAccessible::NameChanged, "Save prices"));
    EXPECT_TRUE(heard_event(QAccessible::StateChanged, "I agree"));
    EXPECT_TRUE(heard_event(QAccessible::TextUpdated, "E-mail"));
    EXPECT_TRUE(heard_event(QAccessible::ValueChanged, "Currency")) << "the new choice was announced";

    // The active flag and the handler are shared by the whole process, so both are put back for
    // the tests that run after this one.
    platform->setActive(false);
    QAccessible::installUpdateHandler(previous);
}

}  // namespace
}  // namespace norvex::ui
