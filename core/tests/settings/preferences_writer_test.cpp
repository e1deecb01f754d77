#include "settings/preferences_writer.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/failing_writes.h"
#include "support/preferences_folder.h"

namespace norvex {
namespace {

namespace fs = std::filesystem;
using format::Currency;
// Where a save kept a damaged file aside, when it kept one.
using Kept = std::optional<fs::path>;

Preferences in(Currency currency) {
    Preferences p;
    p.display_currency = currency;
    return p;
}

class PreferencesWriterOnDisk : public testing::PreferencesFile {};

// Closed until opened once; waiting on it is waiting for an event.
class Latch {
public:
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

// A stand-in save that records what it was given, and holds the first save
// until `release` opens, after telling `entered`.
struct RecordedSaves {
    struct Save {
        std::optional<Currency> currency;
        fs::path path;
        friend bool operator==(const Save&, const Save&) = default;
    };

    PreferencesWriter::SaveFunction function() {
        return [this](const Preferences& values, const fs::path& path) -> SaveOutcome {
            {
                std::lock_guard lock(mutex);
                max_at_once = std::max(max_at_once, ++at_once);
            }
            if (!held_first) {
                held_first = true;
                entered.open();
                release.wait();
            }
            std::lock_guard lock(mutex);
            --at_once;
            saves.push_back({values.display_currency, path});
            return {.kept_aside = path / "kept"};
        };
    }

    std::mutex mutex;
    int at_once = 0;
    int max_at_once = 0;
    bool held_first = false;  // the writer's worker alone
    Latch entered;
    Latch release;
    std::vector<Save> saves;
};

// The saves are written in the order asked for and one at a time; those
// asked for while one is written go as the last values asked for, each
// asker told of the save that wrote its values; a save for another file is
// never merged across, nor are the saves on either side of it.
TEST(PreferencesWriter, WritesInOrderOneAtATimeAndMergesWhatWaits) {
    RecordedSaves recorded;
    std::vector<std::pair<int, Kept>> told;
    std::mutex told_mutex;
    auto tell = [&](int asker) {
        return [&, asker](const SaveOutcome& outcome) {
            std::lock_guard lock(told_mutex);
            told.emplace_back(asker, outcome.kept_aside);
        };
    };
    {
        PreferencesWriter writer(recorded.function());
        writer.save(in(Currency::EUR), fs::path("/a"), tell(1));
        recorded.entered.wait();  // the first is being written, and save() came back
        writer.save(in(Currency::USD), fs::path("/a"), tell(2));
        writer.save(in(Currency::HUF), fs::path("/a"), tell(3));
        writer.save(in(Currency::CHF), fs::path("/b"));
        writer.save(in(Currency::GBP), fs::path("/a"), tell(4));
        EXPECT_EQ(writer.saves_written(), 0u);
        recorded.release.open();
        writer.flush();
        EXPECT_EQ(writer.saves_written(), 4u);
    }
    using Save = RecordedSaves::Save;
    const std::vector<Save> expected = {
        {Currency::EUR, "/a"}, {Currency::HUF, "/a"}, {Currency::CHF, "/b"}, {Currency::GBP, "/a"}};
    EXPECT_EQ(recorded.saves, expected);
    EXPECT_EQ(recorded.max_at_once, 1);
    const std::vector<std::pair<int, Kept>> told_expected = {
        {1, fs::path("/a/kept")}, {2, fs::path("/a/kept")}, {3, fs::path("/a/kept")}, {4, fs::path("/a/kept")}};
    EXPECT_EQ(told, told_expected);
}

// Whoever waits for a save's answer and then reads the count (a test that
// waited for the view's task) finds that save counted.
TEST(PreferencesWriter, ASaveIsCountedBeforeItsAskerIsTold) {
    RecordedSaves recorded;
    recorded.held_first = true;  // nothing held
    PreferencesWriter writer(recorded.function());
    std::vector<std::uint64_t> counted_when_told;
    std::mutex told_mutex;
    auto tell = [&](const SaveOutcome&) {
        std::lock_guard lock(told_mutex);
        counted_when_told.push_back(writer.saves_written());
    };
    writer.save(in(Currency::HUF), fs::path("/a"), tell);
    writer.flush();
    writer.save(in(Currency::USD), fs::path("/a"), tell);
    writer.flush();
    EXPECT_EQ(counted_when_told, (std::vector<std::uint64_t>{1, 2}));
}

TEST(PreferencesWriter, WithoutAPathNothingIsWrittenAndTheAskerIsToldAtOnce) {
    RecordedSaves recorded;
    PreferencesWriter writer(recorded.function());
    std::optional<SaveOutcome> told;
    writer.save(in(Currency::HUF), std::nullopt, [&](const SaveOutcome& outcome) { told = outcome; });
    ASSERT_TRUE(told);
    EXPECT_EQ(*told, SaveOutcome{}) << "nothing kept, nothing failed";
    writer.flush();
    EXPECT_TRUE(recorded.saves.empty());
    EXPECT_EQ(writer.saves_written(), 0u);
}

// A stand-in save that fails while `failing` says so, and records what it
// was given.
struct FailingSaves {
    PreferencesWriter::SaveFunction function() {
        return [this](const Preferences& values, const fs::path&) -> SaveOutcome {
            std::lock_guard lock(mutex);
            saves.push_back(values.display_currency);
            if (!failing) return {};
            return {.failure = SaveFailure::NoSpace};
        };
    }
    std::vector<std::optional<Currency>> recorded() {
        std::lock_guard lock(mutex);
        return saves;
    }
    std::mutex mutex;
    bool failing = false;
    std::vector<std::optional<Currency>> saves;
};

// A failed save is told to its askers; before the program ends the writer
// writes its values once more, unless a later save to the file was written.
TEST(PreferencesWriter, AFailedSaveIsToldAndWrittenOnceMoreBeforeTheProgramEnds) {
    FailingSaves disk;
    PreferencesWriter writer(disk.function());
    std::vector<SaveOutcome> told;
    std::mutex told_mutex;
    auto tell = [&](const SaveOutcome& outcome) {
        std::lock_guard lock(told_mutex);
        told.push_back(outcome);
    };
    auto set_failing = [&](bool failing) {
        std::lock_guard lock(disk.mutex);
        disk.failing = failing;
    };

    set_failing(true);
    writer.save(in(Currency::HUF), fs::path("/a"), tell);
    writer.flush();
    EXPECT_EQ(told, std::vector<SaveOutcome>{SaveOutcome{.failure = SaveFailure::NoSpace}});
    set_failing(false);
    writer.finish();
    writer.finish();
    using Saves = std::vector<std::optional<Currency>>;
    EXPECT_EQ(disk.recorded(), (Saves{Currency::HUF, Currency::HUF})) << "written again once, then done";

    // Still failing at the end: tried once, and the program ends.
    set_failing(true);
    writer.save(in(Currency::USD), fs::path("/a"), tell);
    writer.finish();
    EXPECT_EQ(disk.recorded(), (Saves{Currency::HUF, Currency::HUF, Currency::USD, Currency::USD}));

    // A later save that was written holds the newer values: nothing to redo.
    writer.save(in(Currency::CHF), fs::path("/a"), tell);
    writer.flush();
    set_failing(false);
    writer.save(in(Currency::GBP), fs::path("/a"), tell);
    writer.finish();
    EXPECT_EQ(disk.recorded(),
              (Saves{Currency::HUF, Currency::HUF, Currency::USD, Currency::USD, Currency::CHF, Currency::GBP}));
    std::lock_guard lock(told_mutex);
    ASSERT_EQ(told.size(), 4u);
    EXPECT_EQ(told[2].failure, SaveFailure::NoSpace);
    EXPECT_EQ(told[3], SaveOutcome{});
}

// Through the real file on a disk that fills: the failure is told, the file
// stays, and what failed reaches the file before the program ends.
TEST_F(PreferencesWriterOnDisk, WhatAFullDiskRefusedReachesTheFileBeforeTheProgramEnds) {
    ASSERT_FALSE(Preferences().save().failure);
    Preferences mine = Preferences::load();
    mine.sidebar_collapsed = true;
    mine.display_currency = Currency::HUF;
    PreferencesWriter writer;
    std::optional<SaveOutcome> told;
    {
        testing::FailingWrites full(ENOSPC);
        writer.save(mine, preferences::file_path(), [&](const SaveOutcome& outcome) { told = outcome; });
        writer.flush();
    }
    ASSERT_TRUE(told);
    EXPECT_EQ(told->failure, SaveFailure::NoSpace);
    EXPECT_EQ(read_file(), Preferences().write_pretty_json());
    writer.finish();
    EXPECT_EQ(Preferences::load(), mine);
}

// Through the real file: quick saves leave it with the last values, and a
// damaged file is kept aside by the first save, which says where.
TEST(PreferencesWriter, TheFileHoldsTheLastValuesAskedFor) {
    std::string pattern = (fs::temp_directory_path() / "norvex-writer-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path root = pattern;
    const fs::path file = root / "Norvex" / "preferences.json";
    fs::create_directories(file.parent_path());
    {
        std::FILE* damaged = std::fopen(file.c_str(), "w");
        ASSERT_NE(damaged, nullptr);
        std::fputs("{\"locale\":", damaged);
        std::fclose(damaged);
    }
    const char* saved_config = std::getenv("XDG_CONFIG_HOME");
    const std::optional<std::string> config = saved_config ? std::optional<std::string>(saved_config) : std::nullopt;
    ::setenv("XDG_CONFIG_HOME", root.c_str(), 1);
    Preferences::LoadReport report;
    (void)Preferences::load(report);
    EXPECT_TRUE(report.damaged);

    PreferencesWriter writer;
    std::vector<Kept> told;
    std::mutex told_mutex;
    for (Currency currency : format::ALL_CURRENCIES) {
        writer.save(in(currency), preferences::file_path(), [&](const SaveOutcome& outcome) {
            std::lock_guard lock(told_mutex);
            told.push_back(outcome.kept_aside);
        });
    }
    writer.flush();
    EXPECT_EQ(Preferences::load().display_currency, Currency::HUF);
    ASSERT_FALSE(told.empty());
    ASSERT_TRUE(told.front()) << "the first save kept the damaged file aside";
    EXPECT_EQ(told.front()->parent_path(), file.parent_path());
    EXPECT_TRUE(fs::is_regular_file(*told.front()));
    // Saves merged into the first share its answer; the later ones keep nothing.
    EXPECT_TRUE(std::all_of(told.begin(), told.end(), [&](const auto& kept) { return !kept || kept == told.front(); }));

    if (config) {
        ::setenv("XDG_CONFIG_HOME", config->c_str(), 1);
    } else {
        ::unsetenv("XDG_CONFIG_HOME");
    }
    fs::remove_all(root);
}

}  // namespace
}  // namespace norvex
