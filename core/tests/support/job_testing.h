#pragma once
// Waiting for a job from a test's own thread, the way a UI loop is woken:
// through the handle's completion callback.

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

#include "net/runtime.h"

namespace norvex::testing {

// How long a test waits for a job by default: far past what any job of a
// test takes, under the sanitizers on a loaded machine.
inline constexpr std::chrono::milliseconds JOB_WAIT = std::chrono::minutes(2);

// Whether `condition` came to hold within `limit`, looked at every
// millisecond: for what another thread does without telling anyone.
inline bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = JOB_WAIT) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The job's outcome, or none when it did not end in time.
template <class T>
std::optional<runtime::JobOutcome<T>> wait_for(runtime::JoinHandle<T>& handle,
                                               std::chrono::milliseconds timeout = JOB_WAIT) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> ended = done->get_future();
    handle.on_complete([done] { done->set_value(); });
    if (ended.wait_for(timeout) != std::future_status::ready) return std::nullopt;
    return handle.try_take();
}

// Spawns the job on the shared runtime and waits for its outcome.
template <class T>
std::optional<runtime::JobOutcome<T>> run_job(asio::awaitable<T> job, std::chrono::milliseconds timeout = JOB_WAIT) {
    runtime::JoinHandle<T> handle = runtime::spawn(std::move(job));
    return wait_for(handle, timeout);
}

// What the job returned. One that does not end in time, fails or is
// cancelled throws, so that the running test fails there with the reason
// instead of going on without a value.
template <class T>
T job_result(asio::awaitable<T> job, std::chrono::milliseconds timeout = JOB_WAIT) {
    std::optional<runtime::JobOutcome<T>> outcome = run_job(std::move(job), timeout);
    if (!outcome) throw std::runtime_error("the job did not end in time");
    if (!outcome->has_value()) {
        throw std::runtime_error(outcome->error() == runtime::JoinError::Cancelled ? "the job was cancelled"
                                                                                   : "the job failed");
    }
    return std::move(**outcome);
}

}  // namespace norvex::testing
