// The view's saves of the preferences: every one goes to the process's
// writer (settings/preferences_writer.h), which writes them off the UI
// thread one after another. Each save is handed to the writer at once, and a
// task of the view awaits its answer, so a turn that waits for the view's
// jobs waits for its saves too; the answer (the damaged file kept aside, a
// save that failed) comes back only to the view that asked, and only while
// it lives. Dropping the task drops only the answer: the save itself still
// happens.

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

using Outcome = SaveOutcome;

// The answer of a save handed to the writer: it may come before the task
// that waits for it has started, or after.
class SaveAnswer {
public:
    // On the writer's worker.
    void arrive(const Outcome& outcome) {
        std::unique_lock lock(mutex_);
        if (!delivery_) {
            outcome_ = outcome;
            return;
        }
        ui::JobDelivery<Outcome> delivery = std::move(*delivery_);
        delivery_.reset();
        lock.unlock();
        delivery(outcome);
    }
    // On the UI thread, from the waiting task.
    void await(ui::JobDelivery<Outcome> delivery) {
        std::unique_lock lock(mutex_);
        if (!outcome_) {
            delivery_.emplace(std::move(delivery));
            return;
        }
        Outcome outcome = std::move(*outcome_);
        lock.unlock();
        delivery(std::move(outcome));
    }

private:
    std::mutex mutex_;
    std::optional<Outcome> outcome_;
    std::optional<ui::JobDelivery<Outcome>> delivery_;
};

// A save already handed to the writer, as a job the UI thread awaits.
class SaveJob {
public:
    using value_type = Outcome;

    explicit SaveJob(std::shared_ptr<SaveAnswer> answer) : answer_(std::move(answer)) {}

    void start(ui::JobDelivery<Outcome> delivery) { answer_->await(std::move(delivery)); }
    // The writer writes what it was given either way: a dropped task only
    // gives its answer up.
    void cancel() {}

private:
    std::shared_ptr<SaveAnswer> answer_;
};

ui::Task save_answer_task(WeakView view, ui::App* app, std::shared_ptr<SaveAnswer> answer, bool tell_kept) {
    ui::JobOutcome<Outcome> outcome = co_await ui::await_job(SaveJob(std::move(answer)));
    if (!outcome.succeeded()) co_return;
    const Outcome saved = std::move(outcome).value();
    if (!saved.failure && !(tell_kept && saved.kept_aside)) co_return;
    view.update(*app, [&](NorvexView& v, NorvexView::Cx& cx) { v.on_preferences_saved(saved, tell_kept, cx); });
}

}  // namespace

void NorvexView::save_preferences(Cx& cx, bool tell_kept_aside) {
    // Handed to the writer now, in the order asked for, with the path of
    // now: a task dropped before its first turn would never start it.
    auto answer = std::make_shared<SaveAnswer>();
    PreferencesWriter::shared().save(preferences, preferences::file_path(),
                                     [answer](const Outcome& outcome) { answer->arrive(outcome); });
    track_task(cx.spawn(save_answer_task(cx.weak_entity(), &cx.app(), std::move(answer), tell_kept_aside)));
}

void NorvexView::on_preferences_saved(const SaveOutcome& outcome, bool tell_kept_aside, Cx& cx) {
    // Both at once (a damaged file on a full disk): the failure is told, as
    // the settings in force are on no disk.
    if (outcome.failure) {
        show_notice(preferences::save_failure_text(*outcome.failure), cx, {.warning = true});
    } else if (tell_kept_aside && outcome.kept_aside) {
        tell_preferences_kept_aside(*outcome.kept_aside, cx);
    }
}

}  // namespace norvex
