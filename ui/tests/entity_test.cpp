// Entities, notifications, observers and event subscriptions.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "testing/ui_testing.h"

namespace norvex::ui {
namespace {

using testing::TestApp;

struct Counter {
    int value = 0;
};

struct Changed {
    int value;
};

// The optional holds the only strong handle, so resetting it releases the entity at once: the weak
// handle then fails to upgrade, and its update returns false without running the callback.
TEST(Entity, IdsAreNeverReusedAndWeakHandlesDoNotKeepAlive) {
    TestApp t;
    App& app = t.app();
    std::optional<Entity<Counter>> first = app.insert_entity(Counter{});
    const EntityId first_id = first->id();
    WeakEntity<Counter> weak = first->downgrade();
    EXPECT_TRUE(weak.upgrade().has_value());
    first.reset();
    EXPECT_FALSE(weak.upgrade().has_value());
    EXPECT_FALSE(weak.update(app, [](Counter&, Context<Counter>&) { ADD_FAILURE() << "updated a released entity"; }));

    // Created after the release, when a recycled id would show up as one equal to or below the
    // first.
    const Entity<Counter> second = app.insert_entity(Counter{});
    EXPECT_GT(second.id(), first_id);
}

TEST(Entity, NotifyCoalescesIntoOneObserverCallAndOneRedraw) {
    TestApp t;
    App& app = t.app();
    const Entity<Counter> counter = app.insert_entity(Counter{});
    int observed = 0;
    // The observation lasts as long as this handle, so it has to stay in scope for the whole test.
    Subscription s = app.observe(counter.id(), [&](App&) { ++observed; });
    int renders = 0;
    Window& w = t.open_window([&](Window&, App&) -> Element {
        ++renders;
        return ui::div().child(std::to_string(counter.read().value));
    });
    ASSERT_TRUE(t.run_until_idle());
    // The first drawing has already rendered once; starting again from zero leaves only the redraw
    // that the notifications cause.
    renders = 0;

    // Three notifications inside one update raise the value to 3 but call the observer once, after
    // the callback returns. The redraw is only requested by then; the text "3" appears when the
    // loop next runs.
    counter.update(app, [&](Counter& c, Context<Counter>& cx) {
        for (int i = 0; i < 3; ++i) {
            ++c.value;
            cx.notify();
        }
        EXPECT_EQ(observed, 0) << "observers run when the update ends";
    });
    EXPECT_EQ(observed, 1);
    EXPECT_TRUE(w.needs_frame());
    ASSERT_TRUE(t.run_until_idle());
    EXPECT_EQ(renders, 1);
    EXPECT_EQ(testing::ElementRef(w.root()).text(), "3");
}

TEST(Entity, ObserversAndSubscriptionsMayBeDroppedWhileCalled) {
    TestApp t;
    App& app = t.app();
    const Entity<Counter> counter = app.insert_entity(Counter{});
    std::vector<std::string> calls;
    // Declared ahead of the callbacks, which capture both by reference and reset them while a
    // notification is being delivered.
    Subscription first, second;
    first = app.observe(counter.id(), [&](App&) {
        calls.push_back("first");
        second.reset();  // the next observer in line
        first.reset();  // itself, while it runs
    });
    second = app.observe(counter.id(), [&](App&) { calls.push_back("second"); });
    // The first call runs only the first observer, which removes the second before its turn and
    // then itself; the second call finds nobody, so the list holds a single "first".
    app.notify(counter.id());
    app.notify(counter.id());
    EXPECT_EQ(calls, (std::vector<std::string>{"first"}));

    calls.clear();
    Subscription a, b;
    a = app.subscribe<Changed>(counter.id(), [&](const Changed& e, App&) {
        calls.push_back("a" + std::to_string(e.value));
        b.reset();
        a.reset();
    });
    b = app.subscribe<Changed>(counter.id(), [&](const Changed&, App&) { calls.push_back("b"); });
    // Event 7 reaches the first subscriber inside emit, and that one drops both subscriptions;
    // event 8, sent in the same update, therefore adds nothing.
    counter.update(app, [&](Counter&, Context<Counter>& cx) {
        cx.emit(Changed{7});
        EXPECT_EQ(calls, (std::vector<std::string>{"a7"})) << "events arrive at once";
        cx.emit(Changed{8});
    });
    EXPECT_EQ(calls, (std::vector<std::string>{"a7"}));
}

struct Form {
    int edits = 0;
    bool suppress = false;
    std::vector<bool> seen_suppressed;
    Subscription on_input;
};

TEST(Entity, NestedUpdatesOfOtherEntitiesAndOfTheSameOne) {
    TestApp t;
    App& app = t.app();
    const Entity<Counter> input = app.insert_entity(Counter{});
    // The builder receives the context before the form exists, so the subscription can be stored
    // in the value it returns and ends together with the form.
    const Entity<Form> form = app.new_entity<Form>([&](Context<Form>& cx) {
        Form f;
        f.on_input = cx.subscribe<Changed>(input, [](Form& self, const Changed&, Context<Form>&) {
            ++self.edits;
            self.seen_suppressed.push_back(self.suppress);
        });
        return f;
    });

    // The form writes into the input while it is itself being updated; the
    // input's event reaches the form at once and sees the flag it was set under.
    form.update(app, [&](Form& f, Context<Form>& cx) {
        // The flag is true only around the nested update. The form's handler runs inside emit,
        // while this callback still holds the form, and records true.
        f.suppress = true;
        cx.update(input, [](Counter& c, Context<Counter>& icx) {
            c.value = 5;
            icx.emit(Changed{5});
        });
        f.suppress = false;
    });
    // Sent outside the form's update, so the handler records false. Nothing is assigned here,
    // which is why the input still reads 5.
    input.update(app, [](Counter&, Context<Counter>& icx) { icx.emit(Changed{6}); });
    EXPECT_EQ(form.read().edits, 2);
    EXPECT_EQ(form.read().seen_suppressed, (std::vector<bool>{true, false}));
    EXPECT_EQ(input.read().value, 5);
}

struct Watcher {
    int seen = 0;
    Subscription watch;
};

TEST(Entity, ContextObservationsEndWithEitherEntity) {
    TestApp t;
    App& app = t.app();
    std::optional<Entity<Counter>> model = app.insert_entity(Counter{});
    std::optional<Entity<Watcher>> watcher = app.new_entity<Watcher>([&](Context<Watcher>& cx) {
        Watcher w;
        w.watch = cx.observe(*model, [](Watcher& self, Context<Watcher>&) { ++self.seen; });
        return w;
    });
    app.notify(model->id());
    EXPECT_EQ(watcher->read().seen, 1);

    // Released model: its observers are forgotten with it.
    const EntityId old = model->id();
    // The id is copied first because the emptied optional can no longer give it; notifying that id
    // then reaches no one and the count stays 1.
    model.reset();
    app.notify(old);
    EXPECT_EQ(watcher->read().seen, 1);
    watcher.reset();  // its subscription ends after the model is gone: no crash
}

struct View {
    int renders = 0;
    Element render(Window&, Context<View>&) {
        ++renders;
        return ui::div().id("view");
    }
};

TEST(Entity, TheWindowShowingAViewIsFoundAtThatMoment) {
    TestApp t;
    App& app = t.app();
    const Entity<View> view = app.insert_entity(View{});
    Window& w = t.open_window(view);
    // Opening the window does not yet link it to the view; the lookup succeeds once a frame has
    // rendered it, and gives null again after the window is closed and the loop has run.
    EXPECT_EQ(app.window_showing(view.id()), nullptr) << "not drawn yet";
    ASSERT_TRUE(t.run_until_idle());
    EXPECT_EQ(app.window_showing(view.id()), &w);
    EXPECT_EQ(view.read().renders, 1);
    app.close_window(w);
    ASSERT_TRUE(t.run_until_idle());
    EXPECT_EQ(app.window_showing(view.id()), nullptr);
}

}  // namespace
}  // namespace norvex::ui
