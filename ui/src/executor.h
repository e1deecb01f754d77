#pragma once
// The foreground executor: everything that must run on the UI thread (task
// turns, results of background work, timers) goes through it. Work may be
// posted from any thread; the backend is woken to run it at a later turn of
// its event loop.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_set>

#include "function.h"

namespace norvex::ui {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;
using Duration = Clock::duration;

// Where the executor reads the time: the steady clock in the application, a
// clock the test moves by hand in tests.
class TimeSource {
public:
    virtual ~TimeSource() = default;
    virtual TimePoint now() const = 0;
};

class SteadyTimeSource final : public TimeSource {
public:
    TimePoint now() const override { return Clock::now(); }
};

class ForegroundExecutor;

namespace detail {

// The thread-safe queue of posted work. Held in shared ownership so that a
// worker finishing after the executor is gone drops its result harmlessly.
class Inbox {
public:
    void post(UniqueFunction<void()> work);
    std::deque<UniqueFunction<void()>> take();
    void set_waker(std::function<void()> waker);
    bool wait(Duration timeout);
    void close();

private:
    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<UniqueFunction<void()>> queue_;
    bool closed_ = false;
    // Guards the waker and every call of it (see post).
    std::mutex waker_mutex_;
    std::function<void()> waker_;
};

class TaskCore;

}  // namespace detail

// Cancels its timer when dropped.
class TimerHandle {
public:
    TimerHandle() = default;
    TimerHandle(TimerHandle&& other) noexcept;
    TimerHandle& operator=(TimerHandle&& other) noexcept;
    ~TimerHandle();
    void cancel();
    // Lets the timer run without this handle (it can no longer be cancelled).
    void detach() { executor_ = nullptr; }
    bool pending() const;

private:
    friend class ForegroundExecutor;
    TimerHandle(ForegroundExecutor* executor, std::uint64_t id) : executor_(executor), id_(id) {}
    ForegroundExecutor* executor_ = nullptr;
    std::uint64_t id_ = 0;
};

class ForegroundExecutor {
public:
    explicit ForegroundExecutor(const TimeSource& time);
    ~ForegroundExecutor();
    ForegroundExecutor(const ForegroundExecutor&) = delete;
    ForegroundExecutor& operator=(const ForegroundExecutor&) = delete;

    // Any thread: runs `work` on the UI thread at a later turn.
    void post(UniqueFunction<void()> work);
    // UI thread: runs `work` once `delay` has passed.
    [[nodiscard]] TimerHandle run_after(Duration delay, UniqueFunction<void()> work);

    // UI thread: runs the work posted so far and the timers that are due;
    // returns how many ran. Work they post waits for the next turn.
    std::size_t run_turn();
    std::optional<TimePoint> next_deadline() const;
    TimePoint now() const { return time_.now(); }

    // Called from any thread after work is posted (the backend wakes its loop).
    void set_waker(std::function<void()> waker);
    // Called on the UI thread when the earliest timer changes.
    void set_timer_listener(std::function<void(std::optional<TimePoint>)> listener);
    // Blocks until work is posted or `timeout` passes (tests waiting for workers).
    bool wait_for_post(Duration timeout);

    // Background jobs that a task waits for and that have not reported yet.
    int jobs_in_flight() const { return jobs_in_flight_; }
    void job_started() { ++jobs_in_flight_; }
    void job_settled() { --jobs_in_flight_; }

    const std::shared_ptr<detail::Inbox>& inbox() const { return inbox_; }
    void register_task(detail::TaskCore* core) { tasks_.insert(core); }
    void unregister_task(detail::TaskCore* core) { tasks_.erase(core); }

private:
    friend class TimerHandle;
    void cancel_timer(std::uint64_t id);
    bool timer_pending(std::uint64_t id) const { return timers_.count(id) != 0; }
    void timers_changed();

    struct Timer {
        TimePoint deadline;
        UniqueFunction<void()> work;
    };
    const TimeSource& time_;
    std::shared_ptr<detail::Inbox> inbox_;
    std::map<std::uint64_t, Timer> timers_;  // by id; ids grow with time of creation
    std::multimap<TimePoint, std::uint64_t> deadlines_;
    std::uint64_t next_timer_ = 1;
    std::function<void(std::optional<TimePoint>)> timer_listener_;
    int jobs_in_flight_ = 0;
    std::unordered_set<detail::TaskCore*> tasks_;
};

}  // namespace norvex::ui
