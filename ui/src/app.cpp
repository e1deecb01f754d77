/*
 * Delivers change notifications and events between entities and turns them into window redraws. A
 * notify queues an entity id; when the update depth returns to zero, flush_effects drains that
 * queue through the observers and then invalidates the windows. Events skip the queue and go
 * straight to the subscribers of their type. Both walk a copy of the record list and test each
 * record's alive flag, so callbacks may change the lists while they run.
 */
#include "app.h"

#include <algorithm>

#include "window.h"

namespace norvex::ui {
namespace {

template <class R>
void erase_record(std::unordered_map<EntityId, std::vector<std::shared_ptr<R>>>& lists, EntityId id, const R* record) {
    // An id whose last record goes loses its map entry too, so lists never keeps empty vectors.
    auto it = lists.find(id);
    if (it == lists.end()) return;
    auto& list = it->second;
    list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& r) { return r.get() == record; }), list.end());
    if (list.empty()) lists.erase(it);
}

}  // namespace

App::App(std::unique_ptr<Platform> platform)
    : platform_(std::move(platform)),
      executor_(std::make_unique<ForegroundExecutor>(platform_->time())),
      registry_(std::make_shared<detail::Registry>()) {
    // The executor's callbacks hold a bare pointer to the platform, so the executor must be
    // destroyed first, as the destructor does.
    Platform* p = platform_.get();
    executor_->set_waker([p] { p->wake(); });
    executor_->set_timer_listener([p](std::optional<TimePoint> deadline) { p->timer_changed(deadline); });
}

App::~App() {
    // Windows hold trees whose listeners hold entities; tasks hold entities
    // and jobs. Both go before the registry and the platform.
    windows_.clear();
    executor_.reset();
}

void App::notify(EntityId id) {
    // The set drops duplicates while the vector keeps order: notifying 7, 3, 7 in one update
    // leaves dirty as 7, 3.
    if (registry_->dirty_set.insert(id).second) registry_->dirty.push_back(id);
    if (update_depth_ == 0) flush_effects();
}

Subscription App::observe(EntityId id, std::function<void(App&)> callback) {
    auto record = std::make_shared<detail::ObserverRecord>();
    record->callback = std::move(callback);
    registry_->observers[id].push_back(record);
    // The weak pointer lets a Subscription outlive the App: cancelling then only clears the flag.
    std::weak_ptr<detail::Registry> registry = registry_;
    return Subscription([registry, id, record] {
        record->alive = false;
        if (auto r = registry.lock()) erase_record(r->observers, id, record.get());
    });
}

Subscription App::add_subscriber(EntityId emitter, std::type_index type, std::function<void(const void*, App&)> cb) {
    auto record = std::make_shared<detail::EventRecord>(detail::EventRecord{true, type, std::move(cb)});
    registry_->subscribers[emitter].push_back(record);
    std::weak_ptr<detail::Registry> registry = registry_;
    return Subscription([registry, emitter, record] {
        record->alive = false;
        if (auto r = registry.lock()) erase_record(r->subscribers, emitter, record.get());
    });
}

void App::dispatch_event(EntityId emitter, std::type_index type, const void* event) {
    auto it = registry_->subscribers.find(emitter);
    if (it == registry_->subscribers.end()) return;
    // A copy: subscribers may subscribe or unsubscribe while being called.
    const auto list = it->second;
    // A subscriber added during the dispatch is not in the copy and misses this event. The type
    // must match before the call, because the callback casts the untyped pointer back to its own
    // event type.
    for (const auto& record : list) {
        if (record->alive && record->type == type) record->callback(event, *this);
    }
}

void App::flush_effects() {
    if (flushing_) return;
    flushing_ = true;
    // Keeps the depth above zero, so updates made by observers only queue their ids instead of
    // starting a nested flush.
    ++update_depth_;
    bool notified = false;
    while (!registry_->dirty.empty()) {
        // The batch is taken and the set cleared before any observer runs, so an id notified again
        // from a callback lands in the next pass. Observers that keep notifying each other would
        // keep this loop going.
        const std::vector<EntityId> ids = std::exchange(registry_->dirty, {});
        registry_->dirty_set.clear();
        notified = true;
        for (EntityId id : ids) {
            auto it = registry_->observers.find(id);
            if (it == registry_->observers.end()) continue;
            const auto list = it->second;
            for (const auto& record : list) {
                if (record->alive) record->callback(*this);
            }
        }
    }
    --update_depth_;
    flushing_ = false;
    if (notified) refresh();
}

std::size_t App::run_turn() {
    UpdateScope scope(*this);
    return executor_->run_turn();
}

// The window joins the list only once its native side is attached; on failure it is destroyed here
// and the error returned.
Result<Window*, std::string> App::open_window(const WindowOptions& options, RootBuilder root) {
    auto window = std::make_unique<Window>(*this, std::move(root), options);
    auto native = platform_->open_window(*window, options);
    if (!native) return fail(std::move(native).error());
    window->attach(std::move(native).value());
    Window* raw = window.get();
    windows_.push_back(std::move(window));
    raw->invalidate();
    return raw;
}

void App::close_window(Window& window) {
    // The window may be closing from one of its own listeners: it goes at
    // the next turn, not while its tree is in use.
    Window* target = &window;
    // The pointer is only compared, never dereferenced, when the task runs.
    executor_->post([this, target] {
        windows_.erase(
            std::remove_if(windows_.begin(), windows_.end(), [&](const auto& w) { return w.get() == target; }),
            windows_.end());
    });
}

Window* App::window_showing(EntityId view) const {
    for (const auto& w : windows_) {
        if (w->shows(view)) return w.get();
    }
    return nullptr;
}

void App::refresh() {
    for (const auto& w : windows_) w->invalidate();
}

void App::repaint_blinking() {
    for (const auto& w : windows_) w->repaint_blinking();
}

}  // namespace norvex::ui

namespace norvex::ui {

// Cancelling only clears the flag; the record stays in the list until the next activation change
// sweeps it out.
Subscription App::observe_activation(std::function<void(bool active, App&)> callback) {
    auto record = std::make_shared<ActivationRecord>();
    record->callback = std::move(callback);
    activation_.push_back(record);
    std::weak_ptr<ActivationRecord> weak = record;
    return Subscription([weak] {
        if (auto r = weak.lock()) r->alive = false;
    });
}

void App::window_activation_changed(bool active) {
    UpdateScope scope(*this);
    std::erase_if(activation_, [](const auto& r) { return !r->alive; });
    const auto records = activation_;
    for (const auto& r : records) {
        if (r->alive) r->callback(active, *this);
    }
}

}  // namespace norvex::ui
