// The saves of the preferences leave the UI thread: a save that waits (the
// folder held by another copy of the program) does not stop the window from
// drawing and answering, quick changes leave the file with the last one,
// and a damaged file's answer that comes after its view is gone changes
// nothing.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "settings/preferences.h"
#include "settings/preferences_writer.h"
#include "support/damaged_preferences.h"
#include "support/view_harness.h"

namespace norvex {
namespace {

using format::Currency;

// Another copy of the program saving: the preferences folder's lock held.
class HeldFolder {
public:
    explicit HeldFolder(const std::filesystem::path& folder) {
        std::filesystem::create_directories(folder);
        fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        held_ = fd_ >= 0 && ::flock(fd_, LOCK_EX) == 0;
    }
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;
    ~HeldFolder() { let_go(); }

    bool held() const { return held_; }
    void let_go() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
    bool held_ = false;
};

class PreferencesSaves : public testing::UnlockedView {
protected:
    // Chooses the display currency in the dashboard's menu, as a user does,
    // without waiting for what the choice started.
    void choose_currency_now(Currency currency) {
        ASSERT_TRUE(ui::testing::click(window(), "dash-currency-select"));
        t_.run_ready();
        const std::string row = "dash-currency-select-opt-" + std::string(format::currency_code(currency));
        ASSERT_TRUE(ui::testing::click(window(), row)) << row;
        t_.run_ready();
    }
    std::filesystem::path folder() const { return config_ / "Norvex"; }
};

TEST_F(PreferencesSaves, ASaveWaitingForTheFolderLeavesTheWindowAnswering) {
    const std::uint64_t written = PreferencesWriter::shared().saves_written();
    HeldFolder other_copy(folder());
    ASSERT_TRUE(other_copy.held());

    // The save waits for the folder (at most a second before it goes ahead
    // without it, so how long it waits is the machine's, not checked here).
    choose_currency_now(Currency::HUF);
    EXPECT_EQ(view().display_currency, Currency::HUF) << "in force at once";
    EXPECT_EQ(text_of("dash-currency-select"), "HUF") << "drawn at once";

    // The window still takes clicks and keys.
    ASSERT_TRUE(ui::testing::click(window(), "dash-currency-select"));
    t_.run_ready();
    EXPECT_TRUE(shown("dash-currency-select-menu"));
    ui::testing::press(window(), ui::Key::Escape);
    t_.run_ready();
    EXPECT_FALSE(shown("dash-currency-select-menu"));

    other_copy.let_go();
    ASSERT_TRUE(t_.run_until_idle());
    EXPECT_GT(PreferencesWriter::shared().saves_written(), written);
    EXPECT_EQ(Preferences::load().display_currency, Currency::HUF);
}

TEST_F(PreferencesSaves, TwoQuickChangesLeaveTheFileWithTheLastOne) {
    choose_currency_now(Currency::HUF);
    choose_currency_now(Currency::CHF);
    EXPECT_EQ(view().display_currency, Currency::CHF);
    ASSERT_TRUE(t_.run_until_idle());
    EXPECT_EQ(Preferences::load().display_currency, Currency::CHF);

    // And while the first waits for the folder, so that the second joins it.
    {
        HeldFolder other_copy(folder());
        ASSERT_TRUE(other_copy.held());
        choose_currency_now(Currency::USD);
        choose_currency_now(Currency::GBP);
    }
    ASSERT_TRUE(t_.run_until_idle());
    EXPECT_EQ(Preferences::load().display_currency, Currency::GBP);
}

// The first save keeps a damaged file aside and the view tells where; a view
// gone before that save is done is told nothing, and the file is still
// kept aside and replaced.
TEST_F(PreferencesSaves, ADamagedFilesAnswerAfterItsViewIsGoneChangesNothing) {
    const std::filesystem::path file = folder() / "preferences.json";
    t_.app().close_window(window());
    view_ = {};
    ASSERT_TRUE(t_.run_until_idle());
    // The saves the first view asked for are written before the file is
    // damaged: its tasks went with it, the saves did not.
    PreferencesWriter::shared().flush();
    std::filesystem::create_directories(folder());
    testing::write_bytes(file, R"({"locale":"ro","sidebar_collapsed":"yes"})");
    {
        HeldFolder other_copy(folder());
        ASSERT_TRUE(other_copy.held());
        open();
        t_.app().close_window(window());
        view_ = {};
        t_.run_ready();
    }
    PreferencesWriter::shared().flush();
    ASSERT_TRUE(t_.run_until_idle());
    std::size_t kept = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder())) kept += entry.path() != file;
    EXPECT_EQ(kept, 1u);
    Preferences::LoadReport report;
    EXPECT_EQ(Preferences::load(report).locale, Locale::Ro);
    EXPECT_FALSE(report.damaged) << "replaced by the save";
}

}  // namespace
}  // namespace norvex
