#pragma once
// The one process-wide runtime that runs every background job: server and
// provider requests, file jobs and timers. It is an Asio io_context run by
// exactly two worker threads, built by the first call that needs it (from
// any thread, exactly once) and never shut down.
//
// A job is a C++20 coroutine (asio::awaitable). `spawn` starts it on a strand
// of its own, so a job runs on one worker at a time but may move between the
// two at each suspension point; everything a job holds must therefore be safe
// to hand between threads. The JoinHandle it returns reports the job's value,
// a failure (the job ended by an exception) or its cancellation. Dropping the
// handle aborts the job at its next suspension point and nothing is
// reported; cancelling unwinds the job's coroutines, whose pending operations
// (timers, requests) are cancelled through Asio's cancellation slots.
//
// Note for every coroutine in this program: g++ 12 destroys twice a lambda or
// a brace-initialised aggregate made as an argument inside a co_await
// expression (`co_await f([p] {...})`, `co_await f(Record{...})`), whether f
// is a coroutine or not. Name such an argument first and move it in. Types
// with constructors of their own (strings, shared pointers, JSON values) are
// not affected.

#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "base/result.h"

namespace norvex::runtime {

// The shared io_context; the first call builds the runtime. If it cannot be
// built the program stops at once with "failed to start the asynchronous
// runtime".
asio::io_context& io_context();

using Strand = asio::strand<asio::io_context::executor_type>;

// Identifies one spawned job; never reused within a process.
using JobId = std::uint64_t;

enum class JoinError : std::uint8_t {
    Failed,  // the job ended by an exception
    Cancelled,  // the job was aborted before it ended
};

template <class T>
using JobOutcome = Result<T, JoinError>;

// Sleeps on the runtime's timer driver until the instant; cancelled with the
// job that awaits it.
asio::awaitable<void> sleep_until(std::chrono::steady_clock::time_point instant);
asio::awaitable<void> sleep_for(std::chrono::steady_clock::duration duration);

// Runs `task` once on each worker thread, for what a thread can only do for
// itself (hand its allocator's free memory back); returns at once. Each
// worker's turn waits until the other has taken its own, so the two turns
// run on the two threads, at the same time. Any thread may call it, also
// several at once: the tasks meet one after another.
void run_on_each_worker(std::function<void()> task);

namespace detail {

JobId next_job_id();

// What every job shares with its handles, whatever its value type.
class JobCore : public std::enable_shared_from_this<JobCore> {
public:
    explicit JobCore(Strand strand);
    JobCore(const JobCore&) = delete;
    JobCore& operator=(const JobCore&) = delete;
    virtual ~JobCore() = default;

    JobId id() const { return id_; }
    const Strand& strand() const { return strand_; }
    bool finished() const;

    // Any thread. Marks the job as cancelled and cancels what it awaits on
    // its own strand; a job that already ended keeps its outcome.
    void request_abort();
    // Any thread: an abort was asked for (it may not have reached the job).
    bool abort_requested() const { return abort_requested_.load(std::memory_order_acquire); }

    // Any thread. `callback` runs exactly once when the outcome is ready: on
    // the worker that ends the job, or at once on the calling thread when the
    // job has already ended. It replaces an earlier callback. It must not
    // destroy the job's handle nor register another callback (dropping a
    // handle waits for a running callback); it should only hand the news on
    // (wake a loop, post a task) and may take the outcome.
    void set_on_complete(std::function<void()> callback);

    // Any thread. Once it returns, the callback is not running and never
    // will.
    void clear_on_complete();

    // Only on the job's strand, or before the job is spawned.
    asio::cancellation_slot cancellation_slot() { return signal_.slot(); }

protected:
    // Called once, on the job's strand, after the outcome was stored.
    void announce_finished();

    mutable std::mutex mutex_;  // guards finished_ and the derived outcome
    bool finished_ = false;

private:
    const JobId id_;
    const Strand strand_;
    std::atomic<bool> abort_requested_{false};
    asio::cancellation_signal signal_;
    std::mutex callback_mutex_;  // held while the callback runs
    std::function<void()> on_complete_;
};

template <class T>
class JobState final : public JobCore {
public:
    using JobCore::JobCore;

    // On the job's strand, once. An abort requested before the job ended
    // wins over whatever it produced.
    void finish(JobOutcome<T> outcome) {
        {
            std::lock_guard lock(mutex_);
            if (abort_requested()) {
                outcome_.emplace(fail(JoinError::Cancelled));
            } else {
                outcome_.emplace(std::move(outcome));
            }
            finished_ = true;
        }
        announce_finished();
    }

    std::optional<JobOutcome<T>> take() {
        std::lock_guard lock(mutex_);
        std::optional<JobOutcome<T>> taken = std::move(outcome_);
        outcome_.reset();
        return taken;
    }

private:
    std::optional<JobOutcome<T>> outcome_;
};

template <class T>
asio::awaitable<void> run_job(std::shared_ptr<JobState<T>> state, asio::awaitable<T> job) {
    std::optional<JobOutcome<T>> outcome;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(job);
            outcome.emplace();
        } else {
            outcome.emplace(co_await std::move(job));
        }
    } catch (...) {
        outcome.emplace(fail(JoinError::Failed));
    }
    state->finish(std::move(*outcome));
}

}  // namespace detail

// Cancels a job from anywhere, without owning its outcome. Copyable.
class AbortHandle {
public:
    JobId id() const { return core_->id(); }
    bool is_finished() const { return core_->finished(); }
    // The job stops at its next suspension point and reports Cancelled,
    // unless it had already ended.
    void abort() const { core_->request_abort(); }
    // Any thread: the job was given up (aborted, or its handle dropped),
    // even before the job itself has heard of it.
    bool abort_requested() const { return core_->abort_requested(); }

private:
    template <class T>
    friend class JoinHandle;
    explicit AbortHandle(std::shared_ptr<detail::JobCore> core) : core_(std::move(core)) {}
    std::shared_ptr<detail::JobCore> core_;
};

// Owns a spawned job's outcome. Move-only; dropping it aborts the job unless
// it was detached. A handle has one waiter: either a completion callback
// (for a loop outside the runtime, such as the UI thread's) or `join` (for a
// job that awaits another).
template <class T>
class [[nodiscard]] JoinHandle {
public:
    JoinHandle(JoinHandle&& other) noexcept : state_(std::move(other.state_)) {}
    JoinHandle& operator=(JoinHandle&& other) noexcept {
        if (this != &other) {
            release();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    JoinHandle(const JoinHandle&) = delete;
    JoinHandle& operator=(const JoinHandle&) = delete;
    ~JoinHandle() { release(); }

    JobId id() const { return state_->id(); }
    AbortHandle abort_handle() const { return AbortHandle(state_); }
    bool is_finished() const { return state_->finished(); }

    // See detail::JobCore::set_on_complete: runs once, on a worker thread or
    // at once when the job has already ended; then `try_take` gives the
    // outcome.
    void on_complete(std::function<void()> callback) { state_->set_on_complete(std::move(callback)); }

    // The outcome, the first time it is asked for after the job ended.
    std::optional<JobOutcome<T>> try_take() { return state_->take(); }

    // Awaits the outcome from inside another job; the handle moves into the
    // awaiting operation. Cancelling the awaiting job aborts this one too.
    asio::awaitable<JobOutcome<T>> join() && { return join_owned(std::move(*this)); }

    // Lets the job run to its end; nobody receives its outcome.
    void detach() && { state_.reset(); }

private:
    template <class U>
    friend JoinHandle<U> spawn(asio::awaitable<U> job);
    explicit JoinHandle(std::shared_ptr<detail::JobState<T>> state) : state_(std::move(state)) {}

    static asio::awaitable<JobOutcome<T>> join_owned(JoinHandle owned) {
        std::shared_ptr<detail::JobState<T>> state = owned.state_;
        // Named, not a temporary in the co_await: see the note on g++ 12 at
        // the top of this file.
        auto initiation = [state](auto handler) {
            auto slot = asio::get_associated_cancellation_slot(handler);
            if (slot.is_connected()) {
                slot.assign([state](asio::cancellation_type) { state->request_abort(); });
            }
            auto executor = asio::get_associated_executor(handler);
            auto waiting = std::make_shared<decltype(handler)>(std::move(handler));
            state->set_on_complete([executor, waiting, slot]() mutable {
                asio::post(executor, [waiting, slot]() mutable {
                    slot.clear();
                    std::move (*waiting)();
                });
            });
        };
        co_await asio::async_initiate<const asio::use_awaitable_t<>&, void()>(std::move(initiation),
                                                                              asio::use_awaitable);
        co_return std::move(*state->take());
    }

    void release() {
        if (state_ == nullptr) return;
        state_->clear_on_complete();
        state_->request_abort();
        state_.reset();
    }

    std::shared_ptr<detail::JobState<T>> state_;
};

// Starts the job on the shared runtime (building it if needed).
template <class T>
JoinHandle<T> spawn(asio::awaitable<T> job) {
    auto state = std::make_shared<detail::JobState<T>>(asio::make_strand(io_context()));
    asio::co_spawn(state->strand(), detail::run_job(state, std::move(job)),
                   asio::bind_cancellation_slot(state->cancellation_slot(), [](std::exception_ptr) {}));
    return JoinHandle<T>(std::move(state));
}

}  // namespace norvex::runtime
