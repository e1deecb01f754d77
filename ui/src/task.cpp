#include "task.h"

namespace norvex::ui {
namespace detail {

TaskCore::~TaskCore() { destroy_frame(); }

void TaskCore::resume() {
    if (!frame_ || running_) return;
    // The caller may hold the last reference (a detached task's own); keep
    // the core alive for the whole turn.
    auto keep = shared_from_this();
    running_ = true;
    frame_.resume();
    running_ = false;
    if (cancel_requested_ || (frame_ && frame_.done())) destroy_frame();
}

void TaskCore::destroy_frame() {
    if (!frame_) return;
    auto frame = std::exchange(frame_, {});
    executor_.unregister_task(this);
    // Destroying the frame runs the destructors of what it waits on, which
    // cancel the job or timer.
    frame.destroy();
    auto self = std::move(self_);
}

void TaskCore::request_cancel() {
    if (running_) {
        cancel_requested_ = true;  // destroyed by resume() once it suspends
    } else {
        destroy_frame();
    }
}

void TaskCore::detach() {
    if (frame_) self_ = shared_from_this();
}

void SleepAwaiter::await_suspend(std::coroutine_handle<Task::promise_type> frame) {
    TaskCore* core = frame.promise().core;
    if (core->cancel_requested()) return;
    std::weak_ptr<TaskCore> weak = core->weak_from_this();
    timer_ = core->executor().run_after(delay_, [weak] {
        if (auto c = weak.lock()) c->resume();
    });
}

}  // namespace detail

TaskHandle& TaskHandle::operator=(TaskHandle&& other) noexcept {
    if (this != &other) {
        cancel();
        core_ = std::move(other.core_);
    }
    return *this;
}

void TaskHandle::cancel() {
    if (auto core = std::move(core_)) core->request_cancel();
}

void TaskHandle::detach() {
    if (auto core = std::move(core_)) core->detach();
}

TaskHandle spawn(ForegroundExecutor& executor, Task task) {
    auto frame = task.release();
    auto core = std::make_shared<detail::TaskCore>(executor, frame);
    frame.promise().core = core.get();
    executor.register_task(core.get());
    executor.post([weak = std::weak_ptr<detail::TaskCore>(core)] {
        if (auto c = weak.lock()) c->resume();
    });
    return TaskHandle(std::move(core));
}

}  // namespace norvex::ui
