#pragma once
// UI tasks: C++20 coroutines that run on the UI thread, awaiting background
// jobs and timers between their turns.
//
//   ui::Task save_task(ui::WeakEntity<View> view, Client client) {
//       auto outcome = co_await ui::await_job(jobs::save(std::move(client)));
//       view.update([&](View& v, ui::Context<View>& cx) { v.on_save_done(std::move(outcome), cx); });
//   }
//   tasks.push_back(app.spawn(save_task(weak, client)));
//
// Lifetime rules:
// - A spawned task first runs at a later turn of the UI thread; dropped before
//   that, its body never runs, so its job never starts.
// - Dropping the handle of a task that waits for a job cancels the job and the
//   task never resumes: nothing after the co_await runs.
// - A task may drop its own handle while it runs (e.g. from a callback that
//   resets a session): it is destroyed at its next suspension, and it starts
//   nothing more.
// Write tasks as functions taking their inputs by value: a coroutine lambda's
// captures are not part of the coroutine and do not live long enough.

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

#include "executor.h"
#include "function.h"

namespace norvex::ui {

namespace detail {

class TaskCore : public std::enable_shared_from_this<TaskCore> {
public:
    TaskCore(ForegroundExecutor& executor, std::coroutine_handle<> frame) : executor_(executor), frame_(frame) {}
    ~TaskCore();

    void resume();
    void destroy_frame();
    void request_cancel();
    void detach();

    ForegroundExecutor& executor() { return executor_; }
    bool cancel_requested() const { return cancel_requested_; }
    bool finished() const { return !frame_; }
    bool running() const { return running_; }

private:
    ForegroundExecutor& executor_;
    std::coroutine_handle<> frame_;
    bool running_ = false;
    bool cancel_requested_ = false;
    std::shared_ptr<TaskCore> self_;  // keeps a detached task alive
};

}  // namespace detail

class [[nodiscard]] Task {
public:
    struct promise_type {
        detail::TaskCore* core = nullptr;
        Task get_return_object() { return Task(std::coroutine_handle<promise_type>::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        // Nothing in this code base throws across a task; a throw is a bug.
        void unhandled_exception() { std::terminate(); }
    };

    Task(Task&& other) noexcept : frame_(std::exchange(other.frame_, {})) {}
    Task& operator=(Task&&) = delete;
    ~Task() {
        if (frame_) frame_.destroy();
    }
    std::coroutine_handle<promise_type> release() { return std::exchange(frame_, {}); }

private:
    explicit Task(std::coroutine_handle<promise_type> frame) : frame_(frame) {}
    std::coroutine_handle<promise_type> frame_;
};

// Owns a spawned task: dropping it cancels the task.
class [[nodiscard]] TaskHandle {
public:
    TaskHandle() = default;
    explicit TaskHandle(std::shared_ptr<detail::TaskCore> core) : core_(std::move(core)) {}
    TaskHandle(TaskHandle&&) noexcept = default;
    TaskHandle& operator=(TaskHandle&& other) noexcept;
    ~TaskHandle() { cancel(); }

    // Drops the task now (or, when it is the task that runs, at its next
    // suspension); a job it waits for is cancelled.
    void cancel();
    // Lets the task run to its end on its own.
    void detach();
    bool finished() const { return !core_ || core_->finished(); }

private:
    std::shared_ptr<detail::TaskCore> core_;
};

TaskHandle spawn(ForegroundExecutor& executor, Task task);

// Why a job ended without its value. TimedOut: the awaiting task's deadline
// passed first, and the job was cancelled.
enum class JobFailure : std::uint8_t { Panicked, Cancelled, TimedOut };

// What a background job reports: its own value (which may itself be a
// Result with the job's error) or a failure.
template <class T>
class JobOutcome {
public:
    JobOutcome(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    JobOutcome(JobFailure failure) : state_(std::in_place_index<1>, failure) {}

    bool succeeded() const { return state_.index() == 0; }
    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    JobFailure failure() const { return std::get<1>(state_); }

private:
    std::variant<T, JobFailure> state_;
};

// What a job calls, once, from any thread, when it ends.
template <class T>
using JobDelivery = UniqueFunction<void(JobOutcome<T>)>;

// A unit of background work: `start` hands it to its runner (the job then
// calls the delivery once, from any thread); `cancel` asks it to stop, after
// which its delivery, if it still comes, is ignored.
template <class J>
concept Job = requires(J& job, JobDelivery<typename J::value_type> delivery) {
    job.start(std::move(delivery));
    job.cancel();
};

namespace detail {

template <class T>
struct JobWait {
    bool abandoned = false;  // UI thread only
    std::optional<JobOutcome<T>> outcome;
};

template <Job J>
class JobAwaiter {
public:
    using T = typename J::value_type;
    explicit JobAwaiter(J job, std::optional<Duration> limit = std::nullopt) : job_(std::move(job)), limit_(limit) {}
    JobAwaiter(const JobAwaiter&) = delete;
    JobAwaiter& operator=(const JobAwaiter&) = delete;
    ~JobAwaiter() {
        if (wait_ && !wait_->outcome) {
            wait_->abandoned = true;
            core_->executor().job_settled();
            job_.cancel();
        }
    }

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<Task::promise_type> frame) {
        core_ = frame.promise().core;
        // A task cancelled during its own turn starts nothing more.
        if (core_->cancel_requested()) return;
        wait_ = std::make_shared<JobWait<T>>();
        ForegroundExecutor& executor = core_->executor();
        executor.job_started();
        std::weak_ptr<Inbox> inbox = executor.inbox();
        std::weak_ptr<TaskCore> weak_core = core_->weak_from_this();
        ForegroundExecutor* executor_ptr = &executor;
        job_.start(JobDelivery<T>([inbox, weak_core, wait = wait_, executor_ptr](JobOutcome<T> outcome) mutable {
            auto target = inbox.lock();
            if (!target) return;
            target->post([weak_core, wait = std::move(wait), executor_ptr, outcome = std::move(outcome)]() mutable {
                if (wait->abandoned || wait->outcome) return;
                wait->outcome.emplace(std::move(outcome));
                executor_ptr->job_settled();
                if (auto core = weak_core.lock()) core->resume();
            });
        }));
        if (limit_) timer_ = executor.run_after(*limit_, [this] { time_out(); });
    }
    JobOutcome<T> await_resume() { return std::move(*wait_->outcome); }

private:
    // On the UI thread, when the deadline passed before the job reported.
    void time_out() {
        if (wait_->abandoned || wait_->outcome) return;
        wait_->outcome.emplace(JobFailure::TimedOut);
        core_->executor().job_settled();
        job_.cancel();
        core_->resume();
    }

    J job_;
    std::optional<Duration> limit_;
    TimerHandle timer_;  // cancelled with the awaiter
    TaskCore* core_ = nullptr;
    std::shared_ptr<JobWait<T>> wait_;
};

class SleepAwaiter {
public:
    explicit SleepAwaiter(Duration delay) : delay_(delay) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<Task::promise_type> frame);
    void await_resume() const noexcept {}

private:
    Duration delay_;
    TimerHandle timer_;
};

}  // namespace detail

// Inside a Task: starts `job` and waits for its outcome.
template <Job J>
detail::JobAwaiter<J> await_job(J job) {
    return detail::JobAwaiter<J>(std::move(job));
}

// Inside a Task: as await_job, but a job that has not reported once `limit`
// has passed on the UI thread's clock is cancelled, and the outcome is
// JobFailure::TimedOut.
template <Job J>
detail::JobAwaiter<J> await_job_within(J job, Duration limit) {
    return detail::JobAwaiter<J>(std::move(job), limit);
}

// Inside a Task: waits on the UI thread's timer.
inline detail::SleepAwaiter sleep_for(Duration delay) { return detail::SleepAwaiter(delay); }

}  // namespace norvex::ui
