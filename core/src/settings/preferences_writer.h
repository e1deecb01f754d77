#pragma once
// The one writer of the preferences file. A save takes the folder's lock,
// reads the file again and fsyncs the new one: milliseconds on a quiet disk,
// any time at all on a slow or network home folder, so no save runs on the
// thread that asks for it. The writer runs the saves one after another on a
// worker of the shared runtime, in the order they were asked for and never
// two at once (the file's merge state is the process's, one thread's at a
// time). Saves asked for while another is written are written together as
// the last values asked for, once that one is done.
//
//   PreferencesWriter::shared().save(preferences, preferences::file_path());
//
// A save that fails (a full disk) is told to its askers; the next save
// writes its changes too, as a failed save counts nothing as saved. A
// program finishes the writer before it ends: the last values asked for
// reach the file, and the last values that failed are tried once more.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "settings/preferences.h"

namespace norvex {

class PreferencesWriter {
public:
    // Runs once on the worker when the save that wrote the values is done,
    // with what it did (a save that failed is done too: it changed nothing
    // on disk).
    using Done = std::function<void(const SaveOutcome&)>;
    // How one save is made: Preferences::save_at, or a stand-in for tests.
    using SaveFunction = std::function<SaveOutcome(const Preferences&, const std::filesystem::path&)>;

    PreferencesWriter();
    explicit PreferencesWriter(SaveFunction save);
    PreferencesWriter(const PreferencesWriter&) = delete;
    PreferencesWriter& operator=(const PreferencesWriter&) = delete;
    // Waits for the saves asked for (flush).
    ~PreferencesWriter();

    // The process's writer of the preferences file.
    static PreferencesWriter& shared();

    // Returns at once; the values are saved to `path` after every save asked
    // for before. No path (no home folder): nothing is written, and `done`
    // runs at once with nothing kept and nothing failed.
    void save(Preferences values, std::optional<std::filesystem::path> path, Done done = {});

    // Blocks until every save asked for so far is done.
    void flush();
    // Before the program ends: the last values whose save failed, unless a
    // later save to their file was written, are written once more (the disk
    // may have room now); then flush.
    void finish();
    // Saves done since the writer was made (coalesced ones count once). A
    // save is counted before its askers are told that it is done.
    std::uint64_t saves_written() const;

private:
    struct Request {
        Preferences values;
        std::filesystem::path path;
        std::vector<Done> done;
    };

    struct Unsaved {
        Preferences values;
        std::filesystem::path path;
    };

    void write_queued();
    // With the mutex held: a save asked for, started when none is running.
    void queue(Preferences values, std::filesystem::path path, Done done);

    const SaveFunction save_;
    mutable std::mutex mutex_;
    std::condition_variable settled_;
    std::deque<Request> queued_;
    bool writing_ = false;
    std::uint64_t written_ = 0;
    // The last values whose save failed, while no later save to their file
    // has been written.
    std::optional<Unsaved> unsaved_;
};

}  // namespace norvex
