// A standard header comes before the runtime's here on purpose: Asio's
// memory handling must not depend on the include order of the files that
// share its recycled coroutine frames.
#include <gtest/gtest.h>

#include "net/runtime.h"

#include <atomic>
#include <barrier>
#include <chrono>
#include <condition_variable>
#include <latch>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "api/jobs/timers.h"
#include "support/job_testing.h"

namespace norvex {
namespace {

using namespace std::chrono_literals;
using runtime::JoinError;

// Blocks its worker for a while without suspending, as a long computation
// would, and records which thread ran it and how many jobs ran with it.
// With `meet` 2, each job also blocks until two have run at once (a minute
// at most), so that both workers take part however late the system lets
// the second one run.
struct Occupancy {
    explicit Occupancy(int meet = 1) : meet(meet) {}

    const int meet;
    std::atomic<int> running{0};
    std::atomic<int> most{0};
    std::mutex mutex;
    std::condition_variable met;
    std::set<std::thread::id> threads;

    asio::awaitable<void> occupy() {
        const int now = ++running;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {}
        {
            std::unique_lock lock(mutex);
            threads.insert(std::this_thread::get_id());
            met.notify_all();
            met.wait_for(lock, 1min, [this] { return most.load() >= meet; });
        }
        std::this_thread::sleep_for(20ms);
        --running;
        co_return;
    }
};

TEST(Runtime, ThreadsRacingToSpawnFirstShareOneRuntimeOfTwoWorkers) {
    Occupancy occupancy(2);
    std::latch start(2);
    std::vector<runtime::JoinHandle<void>> handles[2];
    auto spawn_many = [&](int side) {
        start.arrive_and_wait();
        for (int i = 0; i < 8; ++i) handles[side].push_back(runtime::spawn(occupancy.occupy()));
    };
    std::thread first(spawn_many, 0);
    std::thread second(spawn_many, 1);
    first.join();
    second.join();
    for (auto& side : handles) {
        for (auto& handle : side) ASSERT_TRUE(testing::wait_for(handle).has_value());
    }
    // Two runtimes would have shown four worker threads.
    EXPECT_EQ(occupancy.threads.size(), 2u);
    EXPECT_EQ(occupancy.threads.count(std::this_thread::get_id()), 0u);
}

// Even while one worker is busy with a job, the task runs on both, once
// each, and not on the caller's thread.
TEST(Runtime, ATaskForEachWorkerRunsOnceOnEachOfTheTwo) {
    Occupancy busy;
    runtime::JoinHandle<void> job = runtime::spawn(busy.occupy());
    std::mutex mutex;
    std::vector<std::thread::id> ran;
    std::latch done(2);
    runtime::run_on_each_worker([&] {
        {
            std::lock_guard lock(mutex);
            ran.push_back(std::this_thread::get_id());
        }
        done.count_down();
    });
    done.wait();
    ASSERT_TRUE(testing::wait_for(job).has_value());
    ASSERT_EQ(ran.size(), 2u);
    EXPECT_NE(ran[0], ran[1]);
    EXPECT_NE(ran[0], std::this_thread::get_id());
    EXPECT_NE(ran[1], std::this_thread::get_id());
}

// Two threads asking at the same moment, round after round: were the
// halves of two meetings taken crosswise, each worker would wait for the
// other for good and the count would stop short.
TEST(Runtime, TasksForEachWorkerAskedFromTwoThreadsAtOnceAllRun) {
    constexpr int ROUNDS = 200;
    std::mutex mutex;
    std::condition_variable counted;
    int ran = 0;
    auto count = [&] {
        std::lock_guard lock(mutex);
        ++ran;
        counted.notify_all();
    };
    std::barrier start(2);
    auto ask = [&] {
        for (int round = 0; round < ROUNDS; ++round) {
            start.arrive_and_wait();
            runtime::run_on_each_worker(count);
        }
    };
    std::thread first(ask);
    std::thread second(ask);
    first.join();
    second.join();
    std::unique_lock lock(mutex);
    EXPECT_TRUE(counted.wait_for(lock, 60s, [&] { return ran == 2 * 2 * ROUNDS; })) << ran << " of " << 4 * ROUNDS;
}

TEST(Runtime, ManyJobsAllRunButNeverMoreThanTwoAtOnce) {
    Occupancy occupancy(2);
    std::vector<runtime::JoinHandle<void>> handles;
    for (int i = 0; i < 12; ++i) handles.push_back(runtime::spawn(occupancy.occupy()));
    int ended = 0;
    for (auto& handle : handles) {
        auto outcome = testing::wait_for(handle);
        ASSERT_TRUE(outcome.has_value());
        if (outcome->has_value()) ++ended;
    }
    EXPECT_EQ(ended, 12);
    EXPECT_EQ(occupancy.most.load(), 2);
}

asio::awaitable<int> answer() { co_return 42; }

asio::awaitable<int> failing() {
    co_await runtime::sleep_for(1ms);
    throw std::runtime_error("broken job");
}

TEST(Runtime, HandleReportsValueOrFailureAndIdsAreNeverReused) {
    auto first = runtime::spawn(answer());
    auto second = runtime::spawn(failing());
    EXPECT_NE(first.id(), second.id());
    EXPECT_EQ(first.abort_handle().id(), first.id());

    auto value = testing::wait_for(first);
    ASSERT_TRUE(value.has_value() && value->has_value());
    EXPECT_EQ(**value, 42);
    // The outcome is handed out once.
    EXPECT_FALSE(first.try_take().has_value());

    auto failure = testing::wait_for(second);
    ASSERT_TRUE(failure.has_value());
    ASSERT_FALSE(failure->has_value());
    EXPECT_EQ(failure->error(), JoinError::Failed);
}

TEST(Runtime, CallbackRegisteredAfterTheEndRunsAtOnce) {
    auto handle = runtime::spawn(answer());
    ASSERT_TRUE(testing::wait_for(handle).has_value());
    bool called = false;
    handle.on_complete([&] { called = true; });
    EXPECT_TRUE(called);
}

asio::awaitable<void> timer_that_marks(std::chrono::milliseconds duration, std::atomic<bool>& fired,
                                       std::atomic<bool>* started = nullptr) {
    if (started != nullptr) *started = true;
    co_await runtime::sleep_for(duration);
    fired = true;
}

TEST(Runtime, TimerWaitsItsDurationThenCompletes) {
    std::atomic<bool> fired{false};
    const auto started = std::chrono::steady_clock::now();
    auto outcome = testing::run_job(timer_that_marks(60ms, fired));
    ASSERT_TRUE(outcome.has_value() && outcome->has_value());
    EXPECT_TRUE(fired);
    EXPECT_GE(std::chrono::steady_clock::now() - started, 60ms);
}

TEST(Runtime, TimerDroppedBeforeItsInstantNeverFires) {
    std::atomic<bool> started{false};
    std::atomic<bool> fired{false};
    std::atomic<bool> called{false};
    std::optional<runtime::AbortHandle> abort;
    {
        auto handle = runtime::spawn(timer_that_marks(10min, fired, &started));
        abort = handle.abort_handle();
        handle.on_complete([&] { called = true; });
        ASSERT_TRUE(testing::eventually([&] { return started.load(); }));
    }
    // The cancellation reached the timer itself: the job ended long before
    // its instant.
    EXPECT_TRUE(testing::eventually([&] { return abort->is_finished(); }));
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(fired);
    EXPECT_FALSE(called);
}

TEST(Runtime, NamedTimerDroppedAtOnceNeverStarts) {
    std::atomic<bool> after{false};
    auto job = [&]() -> asio::awaitable<void> {
        co_await jobs::notice_timer();
        after = true;
    };
    std::optional<runtime::AbortHandle> abort;
    {
        auto handle = runtime::spawn(job());
        abort = handle.abort_handle();
    }
    EXPECT_TRUE(testing::eventually([&] { return abort->is_finished(); }));
    EXPECT_FALSE(after) << "it ended without waiting for its instant";
}

TEST(Runtime, AbortHandleCancelsAtTheNextSuspensionPoint) {
    std::atomic<bool> resumed{false};
    std::latch busy(1);
    std::latch release(1);
    auto job = [&]() -> asio::awaitable<int> {
        busy.count_down();
        release.wait();  // not a suspension point: the abort waits for the next one
        co_await runtime::sleep_for(10min);
        resumed = true;
        co_return 1;
    };
    auto handle = runtime::spawn(job());
    busy.wait();
    handle.abort_handle().abort();
    release.count_down();
    auto outcome = testing::wait_for(handle);
    ASSERT_TRUE(outcome.has_value());
    ASSERT_FALSE(outcome->has_value());
    EXPECT_EQ(outcome->error(), JoinError::Cancelled);
    EXPECT_FALSE(resumed);
}

TEST(Runtime, DetachedJobRunsToItsEnd) {
    std::atomic<bool> fired{false};
    runtime::spawn(timer_that_marks(10ms, fired)).detach();
    EXPECT_TRUE(testing::eventually([&] { return fired.load(); }));
}

TEST(Runtime, JobAwaitsAnotherAndCancellingItAbortsTheOther) {
    auto parent = [](std::chrono::milliseconds child_duration, std::atomic<bool>& child_fired,
                     std::atomic<bool>* child_started) -> asio::awaitable<runtime::JobOutcome<void>> {
        co_return co_await runtime::spawn(timer_that_marks(child_duration, child_fired, child_started)).join();
    };

    std::atomic<bool> quick{false};
    auto joined = testing::run_job(parent(5ms, quick, nullptr));
    ASSERT_TRUE(joined.has_value() && joined->has_value());
    EXPECT_TRUE(joined->value().has_value());
    EXPECT_TRUE(quick);

    std::atomic<bool> child_started{false};
    std::atomic<bool> slow{false};
    auto handle = runtime::spawn(parent(10min, slow, &child_started));
    ASSERT_TRUE(testing::eventually([&] { return child_started.load(); }));
    handle.abort_handle().abort();
    auto outcome = testing::wait_for(handle);
    ASSERT_TRUE(outcome.has_value());
    ASSERT_FALSE(outcome->has_value());
    EXPECT_EQ(outcome->error(), JoinError::Cancelled);
    EXPECT_FALSE(slow);
}

}  // namespace
}  // namespace norvex
