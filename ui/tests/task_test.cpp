// UI tasks: starting, awaiting jobs and timers, cancelling by drop (also
// from inside the task itself), and waking the UI loop from a worker.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "testing/ui_testing.h"

namespace norvex::ui {
namespace {

using namespace std::chrono_literals;
using testing::FakeJob;
using testing::TestApp;

struct Probe {
    bool resumed = false;
    std::optional<int> value;
    std::optional<JobFailure> failure;
    std::string after_reset;
    bool second_resumed = false;
};

void record(Probe& probe, const JobOutcome<int>& outcome) {
    probe.resumed = true;
    if (outcome.succeeded()) {
        probe.value = outcome.value();
    } else {
        probe.failure = outcome.failure();
    }
}

Task await_one(FakeJob<int> job, std::shared_ptr<Probe> probe) {
    JobOutcome<int> outcome = co_await await_job(std::move(job));
    record(*probe, outcome);
}

TEST(Task, DroppedBeforeItsFirstTurnNeverStartsItsJob) {
    TestApp t;
    FakeJob<int> job;
    auto control = job.control();
    auto probe = std::make_shared<Probe>();
    {
        TaskHandle handle = t.app().spawn(await_one(job, probe));
        EXPECT_FALSE(control.started()) << "a task waits for a later turn";
    }
    ASSERT_TRUE(t.run_until_idle());
    EXPECT_FALSE(control.started());
    EXPECT_FALSE(control.finish(1));
    EXPECT_FALSE(probe->resumed);
}

TEST(Task, DroppedWhileWaitingCancelsTheJobAndNeverResumes) {
    TestApp t;
    FakeJob<int> job;
    auto control = job.control();
    auto probe = std::make_shared<Probe>();
    TaskHandle handle = t.app().spawn(await_one(job, probe));
    t.app().run_turn();
    EXPECT_TRUE(control.started());
    EXPECT_EQ(t.app().executor().jobs_in_flight(), 1);

    handle.cancel();
    EXPECT_TRUE(control.cancelled());
    EXPECT_EQ(t.app().executor().jobs_in_flight(), 0);
    // A late delivery from the job is ignored.
    EXPECT_TRUE(control.finish(42));
    ASSERT_TRUE(t.run_until_idle());
    EXPECT_FALSE(probe->resumed);
    EXPECT_TRUE(handle.finished());
}

TEST(Task, WorkFinishedOnAWorkerWakesTheUiLoop) {
    TestApp t;
    FakeJob<int> job;
    auto control = job.control();
    auto probe = std::make_shared<Probe>();
    TaskHandle handle = t.app().spawn(await_one(job, probe));
    t.app().run_turn();
    ASSERT_TRUE(control.started());
    std::thread worker([control]() mutable {
        std::this_thread::sleep_for(20ms);
        control.finish(7);
    });
    EXPECT_TRUE(t.run_until_idle());
    worker.join();
    EXPECT_TRUE(probe->resumed);
    EXPECT_EQ(probe->value, 7);
    EXPECT_TRUE(handle.finished());
}

TEST(Task, FailuresArriveAsFailures) {
    TestApp t;
    for (JobFailure failure : {JobFailure::Panicked, JobFailure::Cancelled}) {
        FakeJob<int> job;
        auto control = job.control();
        auto probe = std::make_shared<Probe>();
        TaskHandle handle = t.app().spawn(await_one(job, probe));
        t.app().run_turn();
        control.finish(failure);
        ASSERT_TRUE(t.run_until_idle());
        EXPECT_EQ(probe->failure, failure);
        EXPECT_FALSE(probe->value);
    }
}

Task await_within(FakeJob<int> job, Duration limit, std::shared_ptr<Probe> probe) {
    JobOutcome<int> outcome = co_await await_job_within(std::move(job), limit);
    record(*probe, outcome);
}

// The deadline runs on the UI thread's clock: a job that has not reported
// by then is cancelled and reported as timed out, and its late delivery
// changes nothing; one that reports first leaves no timer behind.
TEST(Task, AJobAwaitedWithinADeadline) {
    TestApp t;
    FakeJob<int> slow;
    auto slow_control = slow.control();
    auto late = std::make_shared<Probe>();
    TaskHandle slow_task = t.app().spawn(await_within(slow, 5s, late));
    t.app().run_turn();
    ASSERT_TRUE(slow_control.started());
    t.clock().advance(4999ms);
    EXPECT_FALSE(t.run_until_idle(10ms)) << "still waiting for the job";
    EXPECT_FALSE(late->resumed);
    t.clock().advance(1ms);
    t.app().run_turn();
    EXPECT_EQ(late->failure, JobFailure::TimedOut);
    EXPECT_TRUE(slow_control.cancelled());
    EXPECT_EQ(t.app().executor().jobs_in_flight(), 0);
    EXPECT_TRUE(slow_control.finish(1));
    ASSERT_TRUE(t.run_until_idle());
    EXPECT_FALSE(late->value);

    FakeJob<int> quick;
    auto quick_control = quick.control();
    auto early = std::make_shared<Probe>();
    TaskHandle quick_task = t.app().spawn(await_within(quick, 5s, early));
    t.app().run_turn();
    quick_control.finish(3);
    ASSERT_TRUE(t.run_until_idle());
    EXPECT_EQ(early->value, 3);
    EXPECT_FALSE(t.app().executor().next_deadline());
    EXPECT_FALSE(quick_control.cancelled());
}

struct Session {
    std::vector<TaskHandle> tasks;
};

// Like a result callback that resets the session: the task drops its own
// handle and then carries on to the end of the callback.
Task reset_from_inside(FakeJob<int> first, FakeJob<int> second, Session* session, std::shared_ptr<Probe> probe) {
    JobOutcome<int> outcome = co_await await_job(std::move(first));
    std::string local = "callback went on with value " + std::to_string(outcome.value());
    session->tasks.clear();
    probe->after_reset = local;
    co_await await_job(std::move(second));
    probe->second_resumed = true;
}

TEST(Task, MayBeDroppedFromInsideItsOwnCallback) {
    TestApp t;
    Session session;
    FakeJob<int> first, second;
    auto first_control = first.control();
    auto second_control = second.control();
    auto probe = std::make_shared<Probe>();
    session.tasks.push_back(t.app().spawn(reset_from_inside(first, second, &session, probe)));
    t.app().run_turn();
    first_control.finish(3);
    ASSERT_TRUE(t.run_until_idle());
    EXPECT_TRUE(session.tasks.empty());
    EXPECT_EQ(probe->after_reset, "callback went on with value 3");
    EXPECT_FALSE(second_control.started()) << "a dropped task starts nothing more";
    EXPECT_FALSE(probe->second_resumed);
    EXPECT_EQ(t.app().executor().jobs_in_flight(), 0);
}

Task notice_timer(std::shared_ptr<Probe> probe) {
    co_await sleep_for(3200ms);
    probe->resumed = true;
}

TEST(Task, ClosingTheInboxWaitsForAWakeInProgressAndStopsLaterOnes) {
    // A worker's post may be waking the loop at the very moment the
    // application shuts down: the platform the waker reaches must outlive
    // that call, and no call may start once the inbox is closed.
    auto inbox = std::make_shared<detail::Inbox>();
    std::atomic<bool> waking{false};
    std::atomic<bool> release{false};
    std::atomic<bool> closed{false};
    std::atomic<int> wakes_after_close{0};
    inbox->set_waker([&] {
        if (closed) ++wakes_after_close;
        waking = true;
        while (!release) std::this_thread::sleep_for(1ms);
    });
    std::thread worker([&] { inbox->post([] {}); });
    while (!waking) std::this_thread::sleep_for(1ms);

    std::atomic<bool> close_returned{false};
    std::thread closer([&] {
        inbox->close();
        close_returned = true;
    });
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(close_returned) << "close() returned while the waker still ran";
    release = true;
    closer.join();
    worker.join();
    EXPECT_TRUE(close_returned);

    closed = true;
    inbox->post([] {});
    EXPECT_EQ(wakes_after_close, 0);
    EXPECT_TRUE(inbox->take().empty());
}

TEST(Task, TimersRunOnTheUiThreadByTheClock) {
    TestApp t;
    auto probe = std::make_shared<Probe>();
    TaskHandle handle = t.app().spawn(notice_timer(probe));
    t.advance(3199ms);
    EXPECT_FALSE(probe->resumed);
    t.advance(1ms);
    EXPECT_TRUE(probe->resumed);

    // Dropped before its instant: the timer goes with it.
    auto dropped = std::make_shared<Probe>();
    TaskHandle second = t.app().spawn(notice_timer(dropped));
    ASSERT_TRUE(t.run_until_idle());
    EXPECT_TRUE(t.app().executor().next_deadline().has_value());
    second.cancel();
    EXPECT_FALSE(t.app().executor().next_deadline().has_value());
    t.advance(10s);
    EXPECT_FALSE(dropped->resumed);

    // Plain callbacks on a timer, cancelled by their handle.
    int fired = 0;
    TimerHandle keep = t.app().executor().run_after(750ms, [&] { ++fired; });
    TimerHandle drop = t.app().executor().run_after(750ms, [&] { fired += 10; });
    drop.cancel();
    t.advance(750ms);
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(keep.pending());
}

TEST(Task, DetachedTasksRunOnAndEndWithTheApplication) {
    auto done = std::make_shared<Probe>();
    FakeJob<int> pending;
    auto pending_control = pending.control();
    {
        TestApp t;
        FakeJob<int> job;
        auto control = job.control();
        t.app().spawn(await_one(job, done)).detach();
        t.app().run_turn();
        control.finish(5);
        ASSERT_TRUE(t.run_until_idle());
        EXPECT_EQ(done->value, 5);

        // Still waiting when the application goes: its job is cancelled.
        t.app().spawn(await_one(pending, std::make_shared<Probe>())).detach();
        t.app().run_turn();
        EXPECT_TRUE(pending_control.started());
    }
    EXPECT_TRUE(pending_control.cancelled());
    EXPECT_TRUE(pending_control.finish(1)) << "a delivery after the end is dropped safely";
}

// A window that asks for its next frame while drawing each one: the loop
// fails the test at once instead of drawing for good.
TEST(RunUntilIdle, AWindowAskingForFramesWithoutEndFailsTheTest) {
    TestApp t;
    int frames = 0;
    t.open_window([&](Window& window, App&) -> Element {
        ++frames;
        window.invalidate();
        return div();
    });
    bool idle = true;
    EXPECT_NONFATAL_FAILURE(idle = t.run_until_idle(), "the window keeps asking for frames");
    EXPECT_FALSE(idle);
    EXPECT_LT(frames, 1000);
}

// Work that posts more work and a frame every turn: never idle, the loop
// ends at its deadline.
TEST(RunUntilIdle, WorkWithoutEndStopsAtTheDeadline) {
    TestApp t;
    Window& w = t.open_window([](Window&, App&) -> Element { return div(); });
    std::function<void()> again = [&] {
        w.invalidate();
        t.app().executor().post([&] { again(); });
    };
    t.app().executor().post([&] { again(); });
    EXPECT_FALSE(t.run_until_idle(50ms));
}

}  // namespace
}  // namespace norvex::ui
