// What the preferences file does when a save fails (a full disk, a folder
// that may not be written), what killed saves leave behind, and what two
// copies of the program on one settings folder make of each other's
// choices: the folds of one account's groups, and whether the key may be
// remembered.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/local_file.h"
#include "settings/preferences.h"
#include "support/another_copy.h"
#include "support/failing_writes.h"
#include "support/preferences_folder.h"

namespace norvex {
namespace {

namespace fs = std::filesystem;
using format::Currency;
using testing::ended_well;
using testing::FailingWrites;
using testing::in_another_copy;

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class PreferencesSaveFailures : public testing::PreferencesFile {};

// A failed save says why, leaves the file and the folder as they were, and
// counts nothing as saved: the next save writes its changes too.
TEST_F(PreferencesSaveFailures, AFailedSaveSaysWhyAndTheNextSaveWritesItsChangesToo) {
    struct Case {
        int error;
        SaveFailure failure;
    };
    for (const Case& c : {Case{ENOSPC, SaveFailure::NoSpace}, Case{EDQUOT, SaveFailure::NoSpace},
                          Case{EACCES, SaveFailure::NotAllowed}, Case{EPERM, SaveFailure::NotAllowed},
                          Case{EROFS, SaveFailure::ReadOnly}, Case{EIO, SaveFailure::Other}}) {
        fs::remove_all(file_.parent_path());
        ASSERT_FALSE(Preferences().save().failure);
        const std::string before = read_file();
        Preferences mine = Preferences::load();
        mine.sidebar_collapsed = true;
        mine.display_currency = Currency::USD;
        {
            FailingWrites full(c.error);
            const SaveOutcome failed = mine.save();
            EXPECT_EQ(failed.failure, c.failure) << c.error;
        }
        EXPECT_EQ(read_file(), before) << c.error;
        EXPECT_EQ(names_in(file_.parent_path()), std::vector<std::string>{"preferences.json"}) << c.error;

        mine.locale = Locale::Ro;
        EXPECT_EQ(mine.save(), SaveOutcome{}) << c.error;
        const Preferences saved = Preferences::load();
        EXPECT_TRUE(saved.sidebar_collapsed) << c.error;
        EXPECT_EQ(saved.display_currency, Currency::USD) << c.error;
        EXPECT_EQ(saved.locale, Locale::Ro) << c.error;
    }
}

TEST_F(PreferencesSaveFailures, AFolderThatCannotBeMadeIsAFailure) {
    fs::create_directories(root_);
    std::ofstream(root_ / "Norvex") << "a file where the folder goes";
    const SaveOutcome failed = Preferences().save();
    ASSERT_TRUE(failed.failure);
    EXPECT_EQ(*failed.failure, SaveFailure::Other);
}

// Mounts a tmpfs of 64 KiB over `folder`, in a mount namespace of this
// process's own (nothing outside it sees the mount); false where the system
// allows none. Only in a process of one thread (a forked child).
bool mount_small_file_system(const fs::path& folder) {
    if (::unshare(CLONE_NEWNS) != 0) {
        // Without the privilege, a user namespace of its own gives it.
        const uid_t uid = ::geteuid();
        const gid_t gid = ::getegid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
        std::ofstream("/proc/self/setgroups") << "deny";
        std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
        std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
    }
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    return ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k,mode=0700") == 0;
}

// Fills the file system of `folder` to the last byte.
bool fill(const fs::path& folder) {
    const int fd = ::open((folder / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const std::string block(4096, 'x');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    const bool full = errno == ENOSPC;
    ::close(fd);
    return full;
}

// The child's exit status for each step of the full disk that goes wrong.
namespace full_disk {
constexpr int NO_MOUNT = 77;
constexpr int FIRST_SAVE = 10;
constexpr int NOT_FULL = 11;
constexpr int NOT_TOLD_FULL = 12;
constexpr int FILE_CHANGED = 13;
constexpr int TEMPORARY_LEFT = 14;
constexpr int LATER_SAVE_FAILED = 15;
constexpr int CHANGES_LOST = 16;
}  // namespace full_disk

// A real full file system: the write of the new file fails for want of
// room, which is told; once there is room again the next save writes what
// the failed one held.
TEST_F(PreferencesSaveFailures, OnAFullFileSystemTheSaveFailsAndTheNextOneWritesItsChanges) {
    fs::create_directories(file_.parent_path());
    const fs::path folder = file_.parent_path();
    const int status = in_another_copy([&] {
        if (!mount_small_file_system(folder)) ::_exit(full_disk::NO_MOUNT);
        if (Preferences().save().failure) ::_exit(full_disk::FIRST_SAVE);
        Preferences mine = Preferences::load();
        const std::string before = read_file();
        if (!fill(folder)) ::_exit(full_disk::NOT_FULL);
        mine.sidebar_collapsed = true;
        mine.display_currency = Currency::HUF;
        if (mine.save().failure != SaveFailure::NoSpace) ::_exit(full_disk::NOT_TOLD_FULL);
        if (read_file() != before) ::_exit(full_disk::FILE_CHANGED);
        if (names_in(folder) != std::vector<std::string>{"filler", "preferences.json"}) ::_exit(full_disk::TEMPORARY_LEFT);
        fs::remove(folder / "filler");
        mine.locale = Locale::En;
        if (mine.save().failure) ::_exit(full_disk::LATER_SAVE_FAILED);
        const Preferences saved = Preferences::load();
        if (!saved.sidebar_collapsed || saved.display_currency != Currency::HUF || saved.locale != Locale::En) {
            ::_exit(full_disk::CHANGES_LOST);
        }
    });
    if (WIFEXITED(status) && WEXITSTATUS(status) == full_disk::NO_MOUNT) GTEST_SKIP() << "no file system of its own may be mounted";
    EXPECT_TRUE(ended_well(status)) << "the step that went wrong: " << WEXITSTATUS(status);
}

// Leaves what a save killed after making its temporary file leaves.
void leave_temporary(const fs::path& folder, std::string_view name) {
    std::ofstream(folder / name) << R"({"locale": "r)";
}

class PreferencesLeftovers : public testing::PreferencesFile {};

// Saves killed half-way leave their temporary files; a load or a save
// removes them, and nothing else: not another copy's save being written,
// not a file of another name.
TEST_F(PreferencesLeftovers, ALoadOrASaveRemovesTheTemporaryFilesOfKilledSaves) {
    const fs::path folder = file_.parent_path();
    ASSERT_FALSE(Preferences().save().failure);
    const std::vector<std::string> others = {".preferences.json.ABC12", ".preferences.json.ABC1234",
                                             ".preferences.json.AB-123", "preferences.json.ABC123",
                                             ".other.json.ABC123"};
    for (const std::string& name : others) leave_temporary(folder, name);
    fs::create_directory(folder / ".preferences.json.Folder");
    std::vector<std::string> kept = others;
    kept.push_back(".preferences.json.Folder");
    kept.push_back("preferences.json");
    std::sort(kept.begin(), kept.end());

    for (const bool by_load : {true, false}) {
        for (const std::string_view name : {".preferences.json.a1B2c3", ".preferences.json.ZZZZZZ"}) {
            leave_temporary(folder, name);
        }
        // Another copy writing its save now: its temporary file is locked.
        const std::string writing = (folder / ".preferences.json.Wr1tng").string();
        leave_temporary(folder, ".preferences.json.Wr1tng");
        const local_file::Descriptor held(::open(writing.c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_EQ(::flock(held.get(), LOCK_EX | LOCK_NB), 0);

        if (by_load) {
            (void)Preferences::load();
        } else {
            ASSERT_FALSE(Preferences().save().failure);
        }
        std::vector<std::string> expected = kept;
        expected.push_back(".preferences.json.Wr1tng");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names_in(folder), expected) << (by_load ? "load" : "save");
        fs::remove(writing);
    }
}

// A load never waits: while another copy holds the folder for its save,
// the leftovers stay for the next load or save.
TEST_F(PreferencesLeftovers, ALoadLeavesThemWhileAnotherCopyHoldsTheFolder) {
    const fs::path folder = file_.parent_path();
    ASSERT_FALSE(Preferences().save().failure);
    leave_temporary(folder, ".preferences.json.a1B2c3");
    {
        const local_file::Descriptor other_copy(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ASSERT_EQ(::flock(other_copy.get(), LOCK_EX | LOCK_NB), 0);
        (void)Preferences::load();
        EXPECT_EQ(names_in(folder), (std::vector<std::string>{".preferences.json.a1B2c3", "preferences.json"}));
    }
    (void)Preferences::load();
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"preferences.json"});
}

class PreferencesCopies : public testing::PreferencesFile {};

// Two copies of the program folding and unfolding groups of one account:
// each save puts over the file the groups its copy changed, one by one.
TEST_F(PreferencesCopies, TwoCopiesFoldingGroupsOfOneAccountKeepEveryFold) {
    Preferences start;
    start.toggle_portfolio_group(7, "g-both");
    start.toggle_portfolio_group(7, "g-unfolded-there");
    ASSERT_FALSE(start.save().failure);
    Preferences first = Preferences::load();
    const int status = in_another_copy([] {
        Preferences second = Preferences::load();
        second.toggle_portfolio_group(7, "g-there");
        second.toggle_portfolio_group(7, "g-unfolded-there");
        (void)second.save();
    });
    ASSERT_TRUE(ended_well(status));

    first.toggle_portfolio_group(7, "g-here");
    ASSERT_FALSE(first.save().failure);
    // Read as another copy would, leaving this one's state with the file.
    const Preferences both = *Preferences::read_json(read_file());
    const std::set<std::string>* folded = both.collapsed_groups(7);
    ASSERT_TRUE(folded);
    EXPECT_EQ(*folded, (std::set<std::string>{"g-both", "g-here", "g-there"}));

    // Unfolding the last group there and here leaves the account no entry.
    ASSERT_TRUE(ended_well(in_another_copy([] {
        Preferences second = Preferences::load();
        second.toggle_portfolio_group(7, "g-both");
        second.toggle_portfolio_group(7, "g-there");
        (void)second.save();
    })));
    first.toggle_portfolio_group(7, "g-here");
    ASSERT_FALSE(first.save().failure);
    EXPECT_FALSE(Preferences::load().collapsed_groups(7));
    EXPECT_TRUE(Preferences::load().collapsed_portfolio_groups.empty());
}

// The choice whether to remember the key is the file's when it is used,
// unless this copy changed it since it read the file; and it remembers only
// while this copy says so too.
TEST_F(PreferencesCopies, TheKeyIsRememberedOnlyWhileTheFileAndThisCopySaySo) {
    EXPECT_TRUE(Preferences::load().remembers_key_now()) << "no file: the default";
    ASSERT_FALSE(Preferences().save().failure);
    Preferences mine = Preferences::load();
    EXPECT_TRUE(mine.remembers_key_now());

    ASSERT_TRUE(ended_well(in_another_copy([] {
        Preferences other = Preferences::load();
        other.remember_key_in_keychain = false;
        (void)other.save();
    })));
    EXPECT_TRUE(mine.remember_key_in_keychain) << "this copy's box still shows the old choice";
    EXPECT_FALSE(mine.remembers_key_now()) << "the other copy's later choice holds";

    // Chosen here after this copy read the file (its save not written yet):
    // this copy's choice is the one in force.
    Preferences now_mine = Preferences::load();
    EXPECT_FALSE(now_mine.remembers_key_now());
    now_mine.remember_key_in_keychain = true;
    EXPECT_TRUE(now_mine.remembers_key_now());
    now_mine.remember_key_in_keychain = false;
    ASSERT_TRUE(ended_well(in_another_copy([] {
        Preferences other = Preferences::load();
        other.remember_key_in_keychain = true;
        (void)other.save();
    })));
    EXPECT_FALSE(now_mine.remembers_key_now()) << "never stored while this copy says not to";
}

}  // namespace
}  // namespace norvex
