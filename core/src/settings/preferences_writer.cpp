#include "settings/preferences_writer.h"

#include <utility>

#include "net/runtime.h"

namespace norvex {

namespace {

asio::awaitable<void> run_on_worker(std::function<void()> work) {
    work();
    co_return;
}

}  // namespace

PreferencesWriter::PreferencesWriter()
    : PreferencesWriter(
          [](const Preferences& values, const std::filesystem::path& path) { return values.save_at(path); }) {}

PreferencesWriter::PreferencesWriter(SaveFunction save) : save_(std::move(save)) {}

PreferencesWriter::~PreferencesWriter() { flush(); }

PreferencesWriter& PreferencesWriter::shared() {
    // Never destroyed: a save still queued at static destruction would wait
    // for a runtime that may be gone. The program flushes it before it ends.
    static PreferencesWriter* const writer = new PreferencesWriter();
    return *writer;
}

void PreferencesWriter::save(Preferences values, std::optional<std::filesystem::path> path, Done done) {
    if (!path) {
        if (done) done(SaveOutcome{});
        return;
    }
    std::lock_guard lock(mutex_);
    queue(std::move(values), std::move(*path), std::move(done));
}

void PreferencesWriter::queue(Preferences values, std::filesystem::path path, Done done) {
    if (!queued_.empty() && queued_.back().path == path) {
        // Not started yet: it writes these values instead, for both askers.
        queued_.back().values = std::move(values);
    } else {
        queued_.push_back(Request{std::move(values), std::move(path), {}});
    }
    if (done) queued_.back().done.push_back(std::move(done));
    if (writing_) return;
    writing_ = true;
    runtime::spawn(run_on_worker([this] { write_queued(); })).detach();
}

// On one worker at a time: writing_ stays set until the queue is empty.
void PreferencesWriter::write_queued() {
    std::unique_lock lock(mutex_);
    while (!queued_.empty()) {
        Request request = std::move(queued_.front());
        queued_.pop_front();
        lock.unlock();
        SaveOutcome outcome;
        try {
            outcome = save_(request.values, request.path);
        } catch (...) {
            // Out of memory inside a save: the file is left as it was and
            // the later saves still go ahead.
            outcome.failure = SaveFailure::Other;
        }
        // Counted before the askers hear of it: whoever waits for an
        // answer and then reads the count finds this save in it.
        lock.lock();
        ++written_;
        if (outcome.failure) {
            unsaved_ = Unsaved{std::move(request.values), request.path};
        } else if (unsaved_ && unsaved_->path == request.path) {
            unsaved_.reset();
        }
        lock.unlock();
        for (const Done& done : request.done) done(outcome);
        lock.lock();
        settled_.notify_all();
    }
    writing_ = false;
    settled_.notify_all();
}

void PreferencesWriter::flush() {
    std::unique_lock lock(mutex_);
    settled_.wait(lock, [this] { return !writing_ && queued_.empty(); });
}

void PreferencesWriter::finish() {
    {
        std::unique_lock lock(mutex_);
        // What is still queued is newer than what failed.
        settled_.wait(lock, [this] { return !writing_ && queued_.empty(); });
        if (unsaved_) {
            Unsaved again = std::move(*unsaved_);
            unsaved_.reset();
            queue(std::move(again.values), std::move(again.path), {});
        }
    }
    flush();
}

std::uint64_t PreferencesWriter::saves_written() const {
    std::lock_guard lock(mutex_);
    return written_;
}

}  // namespace norvex
