#pragma once
// Entities: the views and models of the application, owned by shared
// handles. Every entity has an id that is never reused; weak handles do not
// keep it alive. Observers (called after an entity is notified) and event
// subscriptions are RAII handles that may be dropped at any time, also while
// they are being called.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <typeindex>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "function.h"

namespace norvex::ui {

class App;
template <class T>
class Context;

using EntityId = std::uint64_t;

namespace detail {

struct ObserverRecord {
    bool alive = true;
    std::function<void(App&)> callback;
};

struct EventRecord {
    bool alive = true;
    std::type_index type;
    std::function<void(const void*, App&)> callback;
};

// Who listens to which entity, and which entities were notified since the
// last flush.
struct Registry {
    std::unordered_map<EntityId, std::vector<std::shared_ptr<ObserverRecord>>> observers;
    std::unordered_map<EntityId, std::vector<std::shared_ptr<EventRecord>>> subscribers;
    std::vector<EntityId> dirty;
    std::unordered_set<EntityId> dirty_set;
    EntityId next_id = 1;

    void forget(EntityId id);
};

struct EntityCellBase {
    EntityId id = 0;
    std::weak_ptr<Registry> registry;
    virtual ~EntityCellBase();
};

template <class T>
struct EntityCell final : EntityCellBase {
    std::optional<T> value;
    // The value goes first, so its own subscriptions end before the entity is forgotten.
    ~EntityCell() override { value.reset(); }
};

}  // namespace detail

// Ends an observation or subscription when dropped.
class [[nodiscard]] Subscription {
public:
    Subscription() = default;
    explicit Subscription(UniqueFunction<void()> end) : end_(std::move(end)) {}
    Subscription(Subscription&&) noexcept = default;
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            reset();
            end_ = std::move(other.end_);
        }
        return *this;
    }
    ~Subscription() { reset(); }
    void reset() {
        if (end_) {
            auto end = std::move(end_);
            end();
        }
    }

private:
    UniqueFunction<void()> end_;
};

template <class T>
class WeakEntity;

// A strong handle: the entity lives while one exists.
template <class T>
class Entity {
public:
    Entity() = default;
    EntityId id() const { return cell_ ? cell_->id : 0; }
    explicit operator bool() const { return cell_ != nullptr; }

    const T& read() const { return *cell_->value; }
    // Runs `f(T&, Context<T>&)` as one update; returns what it returns.
    template <class F>
    decltype(auto) update(App& app, F&& f) const;
    WeakEntity<T> downgrade() const;

    friend bool operator==(const Entity& a, const Entity& b) { return a.cell_ == b.cell_; }

private:
    friend class App;
    friend class WeakEntity<T>;
    explicit Entity(std::shared_ptr<detail::EntityCell<T>> cell) : cell_(std::move(cell)) {}
    T& value() const { return *cell_->value; }
    std::shared_ptr<detail::EntityCell<T>> cell_;
};

template <class T>
class WeakEntity {
public:
    WeakEntity() = default;
    EntityId id() const { return id_; }
    std::optional<Entity<T>> upgrade() const {
        if (auto cell = cell_.lock()) {
            if (cell->value) return Entity<T>(std::move(cell));
        }
        return std::nullopt;
    }
    bool alive() const { return upgrade().has_value(); }
    // Updates the entity if it still lives; false when it is gone.
    template <class F>
    bool update(App& app, F&& f) const;

private:
    friend class Entity<T>;
    WeakEntity(std::weak_ptr<detail::EntityCell<T>> cell, EntityId id) : cell_(std::move(cell)), id_(id) {}
    std::weak_ptr<detail::EntityCell<T>> cell_;
    EntityId id_ = 0;
};

template <class T>
WeakEntity<T> Entity<T>::downgrade() const {
    return WeakEntity<T>(cell_, id());
}

}  // namespace norvex::ui
