#include "executor.h"

#include <vector>

#include "task.h"

namespace norvex::ui {
namespace detail {

void Inbox::post(UniqueFunction<void()> work) {
    {
        std::lock_guard lock(mutex_);
        if (closed_) return;  // `work` is dropped outside the lock
        queue_.push_back(std::move(work));
    }
    posted_.notify_all();
    // The waker reaches the platform, which goes right after the inbox is
    // closed: it is called under a lock that close() takes as well, so once
    // close() returns no call is running and none can start.
    std::lock_guard wake_lock(waker_mutex_);
    if (waker_) waker_();
}

std::deque<UniqueFunction<void()>> Inbox::take() {
    std::lock_guard lock(mutex_);
    return std::exchange(queue_, {});
}

void Inbox::set_waker(std::function<void()> waker) {
    std::lock_guard lock(waker_mutex_);
    waker_ = std::move(waker);
}

bool Inbox::wait(Duration timeout) {
    std::unique_lock lock(mutex_);
    return posted_.wait_for(lock, timeout, [this] { return !queue_.empty() || closed_; });
}

void Inbox::close() {
    std::deque<UniqueFunction<void()>> dropped;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        dropped.swap(queue_);
    }
    posted_.notify_all();
    // Waits for a wake in progress; a post after this sees `closed_`.
    std::lock_guard wake_lock(waker_mutex_);
    waker_ = nullptr;
}

}  // namespace detail

TimerHandle::TimerHandle(TimerHandle&& other) noexcept
    : executor_(std::exchange(other.executor_, nullptr)), id_(std::exchange(other.id_, 0)) {}

TimerHandle& TimerHandle::operator=(TimerHandle&& other) noexcept {
    if (this != &other) {
        cancel();
        executor_ = std::exchange(other.executor_, nullptr);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

TimerHandle::~TimerHandle() { cancel(); }

void TimerHandle::cancel() {
    if (executor_) executor_->cancel_timer(id_);
    executor_ = nullptr;
}

bool TimerHandle::pending() const { return executor_ && executor_->timer_pending(id_); }

ForegroundExecutor::ForegroundExecutor(const TimeSource& time)
    : time_(time), inbox_(std::make_shared<detail::Inbox>()) {}

ForegroundExecutor::~ForegroundExecutor() {
    inbox_->close();
    // Tasks still alive (detached, or owned by something that outlives the
    // executor) end here; their waits cancel their jobs.
    while (!tasks_.empty()) {
        detail::TaskCore* core = *tasks_.begin();
        auto keep = core->shared_from_this();
        core->destroy_frame();
        tasks_.erase(core);
    }
    timers_.clear();
    deadlines_.clear();
}

void ForegroundExecutor::post(UniqueFunction<void()> work) { inbox_->post(std::move(work)); }

TimerHandle ForegroundExecutor::run_after(Duration delay, UniqueFunction<void()> work) {
    const std::uint64_t id = next_timer_++;
    const TimePoint deadline = now() + delay;
    timers_.emplace(id, Timer{deadline, std::move(work)});
    deadlines_.emplace(deadline, id);
    timers_changed();
    return TimerHandle(this, id);
}

void ForegroundExecutor::cancel_timer(std::uint64_t id) {
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    auto range = deadlines_.equal_range(it->second.deadline);
    for (auto d = range.first; d != range.second; ++d) {
        if (d->second == id) {
            deadlines_.erase(d);
            break;
        }
    }
    UniqueFunction<void()> dropped = std::move(it->second.work);
    timers_.erase(it);
    timers_changed();
}

std::size_t ForegroundExecutor::run_turn() {
    std::size_t ran = 0;
    for (auto& work : inbox_->take()) {
        work();
        ++ran;
    }
    // Only timers already due at the start of the turn run in it.
    const TimePoint cutoff = now();
    std::vector<std::uint64_t> due;
    for (auto it = deadlines_.begin(); it != deadlines_.end() && it->first <= cutoff; ++it) due.push_back(it->second);
    for (std::uint64_t id : due) {
        auto it = timers_.find(id);
        if (it == timers_.end()) continue;  // cancelled by an earlier timer of this turn
        UniqueFunction<void()> work = std::move(it->second.work);
        cancel_timer(id);
        work();
        ++ran;
    }
    return ran;
}

std::optional<TimePoint> ForegroundExecutor::next_deadline() const {
    if (deadlines_.empty()) return std::nullopt;
    return deadlines_.begin()->first;
}

void ForegroundExecutor::set_waker(std::function<void()> waker) { inbox_->set_waker(std::move(waker)); }

void ForegroundExecutor::set_timer_listener(std::function<void(std::optional<TimePoint>)> listener) {
    timer_listener_ = std::move(listener);
    timers_changed();
}

bool ForegroundExecutor::wait_for_post(Duration timeout) { return inbox_->wait(timeout); }

void ForegroundExecutor::timers_changed() {
    if (timer_listener_) timer_listener_(next_deadline());
}

}  // namespace norvex::ui
