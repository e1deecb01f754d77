#pragma once
// Background jobs of the shared runtime, as UI tasks await them:
//
//   JobOutcome<Result<Account, ApiError>> outcome =
//       co_await ui::await_runtime(jobs::load_account(std::move(client)));
//
// The job is handed to the runtime only when the task reaches the co_await
// (a task dropped before never starts it); dropping the task while it waits
// aborts the job, whose outcome is then never delivered. A job the caller
// spawned itself (to keep its abort handle) is awaited through its join handle.

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "net/runtime.h"
#include "task.h"

namespace norvex::ui {

namespace detail {

template <class T>
using ValueOf = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

template <class T>
JobOutcome<ValueOf<T>> from_runtime(runtime::JobOutcome<T> outcome) {
    if (!outcome) {
        return outcome.error() == runtime::JoinError::Cancelled ? JobFailure::Cancelled : JobFailure::Panicked;
    }
    if constexpr (std::is_void_v<T>) {
        return std::monostate{};
    } else {
        return std::move(outcome).value();
    }
}

}  // namespace detail

template <class T>
class RuntimeJob {
public:
    using value_type = detail::ValueOf<T>;

    // Not started yet: spawned on the runtime by start().
    explicit RuntimeJob(asio::awaitable<T> job) : pending_(std::move(job)) {}
    // Already running on the runtime.
    explicit RuntimeJob(runtime::JoinHandle<T> handle) : handle_(std::move(handle)) {}

    RuntimeJob(RuntimeJob&&) noexcept = default;
    RuntimeJob& operator=(RuntimeJob&&) noexcept = default;

    void start(JobDelivery<value_type> delivery) {
        if (!handle_) {
            handle_.emplace(runtime::spawn(std::move(*pending_)));
            pending_.reset();
        }
        // The handle stays where it is until cancel() or destruction, and
        // dropping it waits for a running completion callback: the worker
        // may read it from the callback.
        runtime::JoinHandle<T>* handle = &*handle_;
        auto shared = std::make_shared<JobDelivery<value_type>>(std::move(delivery));
        handle->on_complete([handle, shared] {
            if (auto outcome = handle->try_take()) (*shared)(detail::from_runtime<T>(std::move(*outcome)));
        });
    }

    void cancel() { handle_.reset(); }

private:
    std::optional<asio::awaitable<T>> pending_;
    std::optional<runtime::JoinHandle<T>> handle_;
};

// Inside a Task: runs `job` on the runtime and waits for its outcome.
template <class T>
auto await_runtime(asio::awaitable<T> job) {
    return await_job(RuntimeJob<T>(std::move(job)));
}

// Inside a Task: waits for a job already spawned on the runtime.
template <class T>
auto await_runtime(runtime::JoinHandle<T> handle) {
    return await_job(RuntimeJob<T>(std::move(handle)));
}

// The same with a deadline on the UI thread's clock (see await_job_within).
template <class T>
auto await_runtime_within(runtime::JoinHandle<T> handle, Duration limit) {
    return await_job_within(RuntimeJob<T>(std::move(handle)), limit);
}

}  // namespace norvex::ui
