#include "net/runtime.h"

#include <asio/executor_work_guard.hpp>
#include <asio/steady_timer.hpp>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <thread>

#include <pthread.h>

namespace norvex::runtime {

namespace {

constexpr int WORKER_THREADS = 2;

struct SharedRuntime {
    asio::io_context io{WORKER_THREADS};
    // Keeps the workers' run() going while no job is pending.
    asio::executor_work_guard<asio::io_context::executor_type> keep_running{io.get_executor()};
};

[[noreturn]] void stop_program() {
    std::fputs("failed to start the asynchronous runtime\n", stderr);
    std::abort();
}

void run_worker(asio::io_context& io) {
    // Named so that a debugger, a profiler or a test can tell the runtime's
    // threads from the others.
    pthread_setname_np(pthread_self(), "norvex-runtime");
    for (;;) {
        try {
            io.run();
            return;
        } catch (...) {
            // A completion handler let an exception escape; the worker keeps
            // serving the other jobs rather than the runtime losing a thread.
        }
    }
}

// Never freed: the workers run until the process ends.
SharedRuntime* build_runtime() noexcept {
    try {
        auto* runtime = new SharedRuntime;
        for (int i = 0; i < WORKER_THREADS; ++i) {
            std::thread([runtime] { run_worker(runtime->io); }).detach();
        }
        return runtime;
    } catch (...) {
        stop_program();
    }
}

}  // namespace

asio::io_context& io_context() {
    // The language guarantees one initialisation even when threads race.
    static SharedRuntime* const runtime = build_runtime();
    return runtime->io;
}

namespace {

// One meeting of the two workers at a time: were the halves of two meetings
// queued crosswise, each worker would wait in one for the other, which
// waits in the other, for good. A meeting's halves are posted only once
// both halves of the one before have been taken.
struct Meetings {
    std::mutex mutex;
    bool open = false;  // a meeting's halves are posted and not both taken
    std::deque<std::function<void()>> waiting;
};

Meetings& meetings() {
    static Meetings* const shared = new Meetings;  // never freed, as the runtime
    return *shared;
}

void post_meeting(std::function<void()> task);

// The meeting whose halves were both taken is over for the queue: the next
// one may be posted.
void open_next_meeting() {
    Meetings& m = meetings();
    std::function<void()> next;
    {
        std::lock_guard lock(m.mutex);
        if (m.waiting.empty()) {
            m.open = false;
            return;
        }
        next = std::move(m.waiting.front());
        m.waiting.pop_front();
    }
    post_meeting(std::move(next));
}

void post_meeting(std::function<void()> task) {
    struct Meeting {
        std::mutex mutex;
        std::condition_variable all_there;
        int arrived = 0;
        std::function<void()> task;
    };
    auto meeting = std::make_shared<Meeting>();
    meeting->task = std::move(task);
    for (int i = 0; i < WORKER_THREADS; ++i) {
        asio::post(io_context(), [meeting] {
            bool last = false;
            {
                std::unique_lock lock(meeting->mutex);
                last = ++meeting->arrived == WORKER_THREADS;
                meeting->all_there.notify_all();
                meeting->all_there.wait(lock, [&] { return meeting->arrived == WORKER_THREADS; });
            }
            if (last) open_next_meeting();
            meeting->task();
        });
    }
}

}  // namespace

void run_on_each_worker(std::function<void()> task) {
    Meetings& m = meetings();
    {
        std::lock_guard lock(m.mutex);
        if (m.open) {
            m.waiting.push_back(std::move(task));
            return;
        }
        m.open = true;
    }
    post_meeting(std::move(task));
}

asio::awaitable<void> sleep_until(std::chrono::steady_clock::time_point instant) {
    asio::steady_timer timer(co_await asio::this_coro::executor, instant);
    co_await timer.async_wait(asio::use_awaitable);
}

asio::awaitable<void> sleep_for(std::chrono::steady_clock::duration duration) {
    co_await sleep_until(std::chrono::steady_clock::now() + duration);
}

namespace detail {

JobId next_job_id() {
    static std::atomic<JobId> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

JobCore::JobCore(Strand strand) : id_(next_job_id()), strand_(std::move(strand)) {}

bool JobCore::finished() const {
    std::lock_guard lock(mutex_);
    return finished_;
}

void JobCore::request_abort() {
    if (finished()) return;  // nothing left to stop; the outcome stays
    if (abort_requested_.exchange(true, std::memory_order_acq_rel)) return;
    // The signal belongs to the job's strand: emitting there cannot race the
    // job installing or clearing its cancellation handlers.
    asio::post(strand_, [self = shared_from_this()] {
        if (!self->finished()) self->signal_.emit(asio::cancellation_type::terminal);
    });
}

void JobCore::set_on_complete(std::function<void()> callback) {
    std::lock_guard callback_lock(callback_mutex_);
    if (finished()) {
        on_complete_ = nullptr;
        if (callback) callback();
        return;
    }
    on_complete_ = std::move(callback);
}

void JobCore::clear_on_complete() {
    std::lock_guard callback_lock(callback_mutex_);
    on_complete_ = nullptr;
}

void JobCore::announce_finished() {
    std::lock_guard callback_lock(callback_mutex_);
    std::function<void()> callback = std::move(on_complete_);
    on_complete_ = nullptr;
    if (callback) callback();
}

}  // namespace detail

}  // namespace norvex::runtime
