#pragma once
// Waiting for a job from a test's own thread, the way a UI loop is woken:
// through the handle's completion callback.

#include <chrono>
#include <future>
#include <memory>
#include <optional>

#include "api/runtime.h"

namespace norvex::testing {

// The job's outcome, or none when it did not end in time.
template <class T>
std::optional<runtime::JobOutcome<T>> wait_for(runtime::JoinHandle<T>& handle,
                                               std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> ended = done->get_future();
    handle.on_complete([done] { done->set_value(); });
    if (ended.wait_for(timeout) != std::future_status::ready) return std::nullopt;
    return handle.try_take();
}

// Spawns the job on the shared runtime and waits for its outcome.
template <class T>
std::optional<runtime::JobOutcome<T>> run_job(asio::awaitable<T> job,
                                              std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    runtime::JoinHandle<T> handle = runtime::spawn(std::move(job));
    return wait_for(handle, timeout);
}

}  // namespace norvex::testing
