// The Qt backend end to end: a window drawn in Qt's event loop, a task woken
// by work finished on another thread, a UI-thread timer, and quitting.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "testing/ui_testing.h"

namespace norvex::ui {
namespace {

using namespace std::chrono_literals;
using testing::FakeJob;

struct SmokeRun {
    std::optional<int> value;
    bool timer_done = false;
    std::uint64_t frames = 0;
};

Task smoke(App* app, Window* window, FakeJob<int> job, SmokeRun* run) {
    JobOutcome<int> outcome = co_await await_job(std::move(job));
    run->value = outcome.value();
    co_await sleep_for(30ms);
    run->timer_done = true;
    // Qt paints the window when it gets to it, however late under load.
    while (window->frame_count() == 0) co_await sleep_for(10ms);
    run->frames = window->frame_count();
    app->quit();
}

TEST(DesktopPlatform, RunsWindowsTasksAndTimersInQtsLoop) {
    App app(desktop_platform());
    SmokeRun run;
    FakeJob<int> job;
    auto control = job.control();
    std::vector<TaskHandle> tasks;
    std::thread worker;

    // Ends the loop should the test hang (Qt's start under the sanitizers on
    // a loaded machine takes seconds).
    std::mutex mutex;
    std::condition_variable finished;
    bool over = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (!finished.wait_for(lock, 2min, [&] { return over; })) app.executor().post([&app] { app.quit(); });
    });

    const int code = app.run([&](App& a) {
        WindowOptions options;
        options.size = {320, 200};
        options.min_size = Size{160, 100};
        options.title = "Norvex";
        auto window = a.open_window(options, [](Window&, App&) -> Element {
            return ui::div().size_full().bg(rgb(0xF4F1EA)).child(ui::div().id("hello").child("Hello"));
        });
        ASSERT_TRUE(window) << window.error();
        tasks.push_back(a.spawn(smoke(&a, window.value(), job, &run)));
        worker = std::thread([control]() mutable {
            while (!control.started()) std::this_thread::sleep_for(1ms);
            std::this_thread::sleep_for(10ms);
            control.finish(9);
        });
    });
    {
        std::lock_guard lock(mutex);
        over = true;
    }
    finished.notify_all();
    watchdog.join();
    if (worker.joinable()) worker.join();

    EXPECT_EQ(code, 0);
    EXPECT_EQ(run.value, 9) << "the worker's result woke the loop";
    EXPECT_TRUE(run.timer_done);
    EXPECT_GE(run.frames, 1u) << "the window was drawn";
    tasks.clear();
}

}  // namespace
}  // namespace norvex::ui
