#pragma once
// The application context: it owns the platform, the foreground executor,
// the windows and the entity registry. Everything here runs on the UI thread.
//
// Updates may nest (an update of one entity may update another, or the same
// one again). Notifications are collected and delivered when the outermost
// update ends: each notified entity's observers run once, then every window
// is redrawn once. Events (emit) reach their subscribers at once, in order.

#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <vector>

#include "assets.h"
#include "base/result.h"
#include "element.h"
#include "entity.h"
#include "executor.h"
#include "platform.h"
#include "services.h"
#include "task.h"
#include "theme.h"

namespace norvex::ui {

class Window;
using RootBuilder = std::function<Element(Window&, App&)>;

class App {
public:
    explicit App(std::unique_ptr<Platform> platform);
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // Creates an entity from `build(Context<T>&)`, which returns the value.
    template <class T, class F>
    Entity<T> new_entity(F&& build);
    template <class T>
    Entity<T> insert_entity(T value) {
        return new_entity<T>([&](Context<T>&) { return std::move(value); });
    }
    template <class T, class F>
    decltype(auto) update(const Entity<T>& entity, F&& f);

    // Marks the entity changed: its observers run and the windows redraw
    // once the current update ends.
    void notify(EntityId id);
    // `callback` runs after every notify of `id` (at most once per flush).
    Subscription observe(EntityId id, std::function<void(App&)> callback);
    template <class E>
    Subscription subscribe(EntityId emitter, std::function<void(const E&, App&)> callback);
    template <class E>
    void emit(EntityId emitter, const E& event);

    ForegroundExecutor& executor() { return *executor_; }
    TaskHandle spawn(Task task) { return ui::spawn(*executor_, std::move(task)); }

    Result<Window*, std::string> open_window(const WindowOptions& options, RootBuilder root);
    void close_window(Window& window);
    const std::vector<std::unique_ptr<Window>>& windows() const { return windows_; }
    // The open window whose last frame showed the entity as a view, if any.
    Window* window_showing(EntityId view) const;
    // Redraws every window (once).
    void refresh();
    // A blink phase changed: every window repaints what blinks in it.
    void repaint_blinking();

    Platform& platform() { return *platform_; }
    TextMeasurer& text_measurer() { return platform_->text_measurer(); }
    void set_asset_source(std::shared_ptr<AssetSource> assets) { assets_ = std::move(assets); }
    AssetSource* assets() const { return assets_.get(); }
    void quit() { platform_->quit(); }

    // The look of the controls this layer draws; filled once at launch.
    Theme& theme() { return theme_; }
    // Clipboard, links and file panels (fakes in tests, Qt in the application).
    Services& services() { return services_; }
    void set_services(Services services) { services_ = std::move(services); }

    // `callback(active)` whenever a window of the application gains or loses
    // the activation; backends report it with window_activation_changed.
    Subscription observe_activation(std::function<void(bool active, App&)> callback);
    void window_activation_changed(bool active);
    int run(std::function<void(App&)> on_launch) { return platform_->run(*this, std::move(on_launch)); }

    // One turn of the UI loop: runs the executor's ready work and delivers
    // the notifications it raised. Backends call it when woken.
    std::size_t run_turn();

    // Brackets work done on behalf of the UI (listeners, task turns): the
    // outermost bracket delivers notifications when it closes.
    class UpdateScope {
    public:
        explicit UpdateScope(App& app) : app_(app) { ++app_.update_depth_; }
        ~UpdateScope() {
            if (--app_.update_depth_ == 0) app_.flush_effects();
        }
        UpdateScope(const UpdateScope&) = delete;
        UpdateScope& operator=(const UpdateScope&) = delete;

    private:
        App& app_;
    };

private:
    void flush_effects();
    void dispatch_event(EntityId emitter, std::type_index type, const void* event);
    Subscription add_subscriber(EntityId emitter, std::type_index type, std::function<void(const void*, App&)> cb);
    EntityId allocate_id() { return registry_->next_id++; }

    std::unique_ptr<Platform> platform_;
    std::unique_ptr<ForegroundExecutor> executor_;
    std::shared_ptr<detail::Registry> registry_;
    std::shared_ptr<AssetSource> assets_;
    std::vector<std::unique_ptr<Window>> windows_;
    struct ActivationRecord {
        bool alive = true;
        std::function<void(bool, App&)> callback;
    };
    std::vector<std::shared_ptr<ActivationRecord>> activation_;
    Theme theme_;
    Services services_;
    int update_depth_ = 0;
    bool flushing_ = false;
};

// What an entity's update sees: the application and the entity itself.
template <class T>
class Context {
public:
    Context(App& app, Entity<T> self) : app_(app), self_(std::move(self)) {}

    App& app() { return app_; }
    operator App&() { return app_; }
    const Entity<T>& entity() const { return self_; }
    WeakEntity<T> weak_entity() const { return self_.downgrade(); }
    EntityId entity_id() const { return self_.id(); }

    // Requests a redraw and tells the entity's observers.
    void notify() { app_.notify(self_.id()); }
    template <class E>
    void emit(const E& event) {
        app_.emit(self_.id(), event);
    }

    // `f(T&, Context<T>&)` after every notify of `other`, while both live.
    template <class O, class F>
    Subscription observe(const Entity<O>& other, F f) {
        WeakEntity<T> weak = weak_entity();
        return app_.observe(other.id(), [weak, f = std::move(f)](App& app) mutable {
            weak.update(app, [&](T& self, Context<T>& cx) { f(self, cx); });
        });
    }
    // `f(T&, const E&, Context<T>&)` for every E that `emitter` emits.
    template <class E, class O, class F>
    Subscription subscribe(const Entity<O>& emitter, F f) {
        WeakEntity<T> weak = weak_entity();
        return app_.subscribe<E>(emitter.id(), [weak, f = std::move(f)](const E& event, App& app) mutable {
            weak.update(app, [&](T& self, Context<T>& cx) { f(self, event, cx); });
        });
    }

    TaskHandle spawn(Task task) { return app_.spawn(std::move(task)); }
    template <class O, class F>
    decltype(auto) update(const Entity<O>& other, F&& f) {
        return app_.update(other, std::forward<F>(f));
    }

private:
    App& app_;
    Entity<T> self_;
};

template <class T, class F>
Entity<T> App::new_entity(F&& build) {
    auto cell = std::make_shared<detail::EntityCell<T>>();
    cell->id = allocate_id();
    cell->registry = registry_;
    Entity<T> entity(cell);
    UpdateScope scope(*this);
    Context<T> cx(*this, entity);
    cell->value.emplace(build(cx));
    return entity;
}

template <class T, class F>
decltype(auto) App::update(const Entity<T>& entity, F&& f) {
    UpdateScope scope(*this);
    Context<T> cx(*this, entity);
    return f(entity.value(), cx);
}

template <class E>
Subscription App::subscribe(EntityId emitter, std::function<void(const E&, App&)> callback) {
    return add_subscriber(emitter, std::type_index(typeid(E)),
                          [callback = std::move(callback)](const void* event, App& app) {
                              callback(*static_cast<const E*>(event), app);
                          });
}

template <class E>
void App::emit(EntityId emitter, const E& event) {
    UpdateScope scope(*this);
    dispatch_event(emitter, std::type_index(typeid(E)), &event);
}

template <class T>
template <class F>
decltype(auto) Entity<T>::update(App& app, F&& f) const {
    return app.update(*this, std::forward<F>(f));
}

template <class T>
template <class F>
bool WeakEntity<T>::update(App& app, F&& f) const {
    auto strong = upgrade();
    if (!strong) return false;
    app.update(*strong, std::forward<F>(f));
    return true;
}

}  // namespace norvex::ui
