// The view's saves of the preferences: every one goes to the process's
// writer (settings/preferences_writer.h), which writes them off the UI
// thread one after another. Each save is handed to the writer at once, and a
// task of the view awaits its answer, so a turn that waits for the view's
// jobs waits for its saves too; the answer (the damaged file kept aside)
// comes back only to the view that asked, and only while it lives. Dropping
// the task drops only the answer: the save itself still happens.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "main/norvex_view.h"
#include "main/view_tasks.h"
#include "settings/preferences_writer.h"

namespace norvex {

namespace {

using Kept = PreferencesWriter::Kept;

// The answer of a save handed to the writer: it may come before the task
// that waits for it has started, or after.
class SaveAnswer {
public:
    // On the writer's worker.
    void arrive(const Kept& kept) {
        std::unique_lock lock(mutex_);
        if (!delivery_) {
            kept_ = kept;
            return;
        }
        ui::JobDelivery<Kept> delivery = std::move(*delivery_);
        delivery_.reset();
        lock.unlock();
        delivery(kept);
    }
    // On the UI thread, from the waiting task.
    void await(ui::JobDelivery<Kept> delivery) {
        std::unique_lock lock(mutex_);
        if (!kept_) {
            delivery_.emplace(std::move(delivery));
            return;
        }
        Kept kept = std::move(*kept_);
        lock.unlock();
        delivery(std::move(kept));
    }

private:
    std::mutex mutex_;
    std::optional<Kept> kept_;
    std::optional<ui::JobDelivery<Kept>> delivery_;
};

// A save already handed to the writer, as a job the UI thread awaits.
class SaveJob {
public:
    using value_type = Kept;

    explicit SaveJob(std::shared_ptr<SaveAnswer> answer) : answer_(std::move(answer)) {}

    void start(ui::JobDelivery<Kept> delivery) { answer_->await(std::move(delivery)); }
    // The writer writes what it was given either way: a dropped task only
    // gives its answer up.
    void cancel() {}

private:
    std::shared_ptr<SaveAnswer> answer_;
};

ui::Task save_answer_task(WeakView view, ui::App* app, std::shared_ptr<SaveAnswer> answer, bool tell_kept) {
    ui::JobOutcome<Kept> outcome = co_await ui::await_job(SaveJob(std::move(answer)));
    if (!tell_kept || !outcome.succeeded() || !outcome.value()) co_return;
    const std::filesystem::path kept = *outcome.value();
    view.update(*app, [&](NorvexView& v, NorvexView::Cx& cx) { v.tell_preferences_kept_aside(kept, cx); });
}

}  // namespace

void NorvexView::save_preferences(Cx& cx, bool tell_kept_aside) {
    // Handed to the writer now, in the order asked for, with the path of
    // now: a task dropped before its first turn would never start it.
    auto answer = std::make_shared<SaveAnswer>();
    PreferencesWriter::shared().save(preferences, preferences::file_path(),
                                     [answer](const Kept& kept) { answer->arrive(kept); });
    track_task(cx.spawn(save_answer_task(cx.weak_entity(), &cx.app(), std::move(answer), tell_kept_aside)));
}

}  // namespace norvex
