// UI tasks awaiting jobs of the real two-worker runtime.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

#include "runtime_job.h"
#include "testing/ui_testing.h"

namespace norvex::ui {
namespace {

using namespace std::chrono_literals;
using testing::TestApp;

// Follows a job from a UI task to the runtime's workers and back: await_answer hands it to
// await_runtime and, once resumed, records the value or failure in a shared Seen. The tests drive
// the UI side by hand, so they decide how far a task gets before it is cancelled. Flags and
// records are shared pointers because the coroutines keep their own hold on them.
struct Seen {
    bool resumed = false;
    std::optional<int> value;
    std::optional<JobFailure> failure;
};

asio::awaitable<int> answer_later(std::shared_ptr<std::atomic<bool>> started) {
    started->store(true);
    co_await runtime::sleep_for(20ms);
    co_return 42;
}

asio::awaitable<int> throws() {
    co_await runtime::sleep_for(1ms);
    // The awaiting task gets this as JobFailure::Panicked in its outcome, not as a throw.
    throw std::runtime_error("job broke");
}

Task await_answer(asio::awaitable<int> job, std::shared_ptr<Seen> seen) {
    JobOutcome<int> outcome = co_await await_runtime(std::move(job));
    seen->resumed = true;
    if (outcome.succeeded()) {
        seen->value = outcome.value();
    } else {
        seen->failure = outcome.failure();
    }
}

TEST(RuntimeJob, ATaskAwaitsAJobOnTheWorkers) {
    TestApp t;
    auto started = std::make_shared<std::atomic<bool>>(false);
    auto seen = std::make_shared<Seen>();
    TaskHandle task = t.app().spawn(await_answer(answer_later(started), seen));
    EXPECT_FALSE(started->load()) << "nothing runs before the task's first turn";
    ASSERT_TRUE(t.run_until_idle());
    EXPECT_TRUE(started->load());
    EXPECT_EQ(seen->value, 42);

    auto broken = std::make_shared<Seen>();
    TaskHandle second = t.app().spawn(await_answer(throws(), broken));
    ASSERT_TRUE(t.run_until_idle());
    EXPECT_EQ(broken->failure, JobFailure::Panicked);
}

TEST(RuntimeJob, ADroppedTaskNeverStartsOrAbortsItsJob) {
    TestApp t;
    auto started = std::make_shared<std::atomic<bool>>(false);
    auto seen = std::make_shared<Seen>();
    // An asio awaitable does not run until awaited or spawned, and a task cancelled before its
    // first turn never gets that far.
    t.app().spawn(await_answer(answer_later(started), seen)).cancel();
    ASSERT_TRUE(t.run_until_idle());
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(started->load());

    // A job spawned by its owner, awaited by a task that is dropped while it waits.
    auto slow = [](std::shared_ptr<std::atomic<bool>> flag) -> asio::awaitable<int> {
        co_await runtime::sleep_for(10min);
        flag->store(true);
        co_return 1;
    };
    auto finished = std::make_shared<std::atomic<bool>>(false);
    runtime::JoinHandle<int> handle = runtime::spawn(slow(finished));
    // Taken before the handle moves into the waiter, since the test watches the job's end through
    // it.
    runtime::AbortHandle abort = handle.abort_handle();
    auto waiter = [](runtime::JoinHandle<int> h, std::shared_ptr<Seen> s) -> Task {
        JobOutcome<int> outcome = co_await await_runtime(std::move(h));
        s->resumed = outcome.succeeded();
    };
    auto waiting = std::make_shared<Seen>();
    TaskHandle task = t.app().spawn(waiter(std::move(handle), waiting));
    // One turn brings the waiter to its co_await, so the cancel hits a task that is already
    // waiting.
    t.app().run_turn();
    task.cancel();
    // Two minutes is well short of the job's ten, so a finish in time cannot come from the sleep
    // running out.
    const auto deadline = std::chrono::steady_clock::now() + 2min;
    while (!abort.is_finished() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(abort.is_finished()) << "the job was aborted, not left to run for 10 min";
    EXPECT_FALSE(finished->load());
    ASSERT_TRUE(t.run_until_idle());
    EXPECT_FALSE(waiting->resumed);
}

}  // namespace
}  // namespace norvex::ui
