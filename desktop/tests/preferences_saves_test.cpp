// The saves of the preferences leave the UI thread: a save that waits (the
// folder held by another copy of the program) does not stop the window from
// drawing and answering, quick changes leave the file with the last one,
// and a damaged file's answer that comes after its view is gone changes
// nothing. A save that fails is told and written again later; the notice
// that a damaged file was kept aside stays until the user closes it.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "settings/i18n.h"
#include "settings/preferences.h"
#include "settings/preferences_writer.h"
#include "support/damaged_preferences.h"
#include "support/failing_writes.h"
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

// The file's values as they are on disk, read without touching what this
// process last synced with it.
Preferences on_disk(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    json::JsonResult<Preferences> read = Preferences::read_json(text);
    return read ? *read : Preferences();
}

// On a full disk the screen follows the choices at once, the user is told
// in the language of the screen that they were not saved, and the next
// save writes them with its own; what no later save wrote reaches the file
// before the program ends.
TEST_F(PreferencesSaves, ChoicesAFullDiskRefusedAreToldAndWrittenLater) {
    const std::filesystem::path file = folder() / "preferences.json";
    for (const Locale locale : {Locale::En, Locale::Hu, Locale::Ro}) {
        SCOPED_TRACE(static_cast<int>(locale));
        act([locale](NorvexView& v, NorvexView::Cx& cx) { v.set_locale(locale, cx); });
        if (view().preferences.sidebar_collapsed) click("sidebar-toggle-collapsed");
        PreferencesWriter::shared().flush();
        const Preferences before = on_disk(file);
        {
            testing::FailingWrites full(ENOSPC);
            click("sidebar-toggle-expanded");
            choose_currency_now(Currency::USD);
            ASSERT_TRUE(t_.run_until_idle());
        }
        EXPECT_TRUE(view().preferences.sidebar_collapsed) << "the screen follows at once";
        EXPECT_EQ(view().display_currency, Currency::USD);
        const std::string told(preferences::save_failure_text(SaveFailure::NoSpace));
        ASSERT_TRUE(view().notice);
        EXPECT_EQ(*view().notice, i18n::tr(locale, told));
        if (locale != Locale::En) {
            EXPECT_NE(*view().notice, told) << "in the screen's language";
        }
        EXPECT_TRUE(shown("workspace-toast"));
        EXPECT_EQ(on_disk(file), before) << "the file as it was";

        choose_currency_now(Currency::GBP);
        ASSERT_TRUE(t_.run_until_idle());
        const Preferences saved = on_disk(file);
        EXPECT_TRUE(saved.sidebar_collapsed) << "the refused choice, written with the next";
        EXPECT_EQ(saved.display_currency, Currency::GBP);
    }

    {
        testing::FailingWrites full(ENOSPC);
        click("sidebar-toggle-collapsed");
        ASSERT_TRUE(t_.run_until_idle());
    }
    EXPECT_TRUE(on_disk(file).sidebar_collapsed);
    PreferencesWriter::shared().finish();
    EXPECT_FALSE(on_disk(file).sidebar_collapsed) << "written once more before the end";
}

// The notice of a damaged file kept aside, as the program draws it.
class KeptAsideNotice : public testing::ViewHarness {
protected:
    KeptAsideNotice() : ViewHarness(testing::HarnessOptions{.real_fonts = true}) {}

    // Starts with a damaged file that still says `locale`; the path of the
    // file the start kept aside.
    std::string start_after_damage(Locale locale) {
        if (window_ != nullptr) t_.app().close_window(window());
        view_ = {};
        PreferencesWriter::shared().flush();
        std::filesystem::remove_all(folder());
        std::filesystem::create_directories(folder());
        const std::string code(preferences::LOCALE_CODES[static_cast<std::size_t>(locale)]);
        testing::write_bytes(folder() / "preferences.json", R"({"locale":")" + code + R"(","remember_key_in_keychain":true,"sidebar_collapsed":"no")");
        store_token(server_.account().token);
        remember_key();
        start();
        PreferencesWriter::shared().flush();
        EXPECT_TRUE(t_.run_until_idle());
        for (const auto& entry : std::filesystem::directory_iterator(folder())) {
            if (entry.path().filename().string().starts_with("preferences.json.damaged-")) return entry.path().string();
        }
        ADD_FAILURE() << "nothing kept aside";
        return {};
    }
    std::filesystem::path folder() const { return config_ / "Norvex"; }
};

// It names where the old file is, which the user reads at their pace: it
// stays until closed, and its path breaks inside its box.
TEST_F(KeptAsideNotice, ItStaysUntilClosedAndItsPathWrapsInsideItsBox) {
    for (const Locale locale : {Locale::En, Locale::Hu, Locale::Ro}) {
        const std::string name(preferences::LOCALE_CODES[static_cast<std::size_t>(locale)]);
        SCOPED_TRACE(name);
        const std::string kept = start_after_damage(locale);
        ASSERT_EQ(view().session_phase, SessionPhase::Unlocked);
        ASSERT_TRUE(shown("workspace-toast"));
        ASSERT_TRUE(view().notice);
        EXPECT_NE(view().notice->find(kept), std::string::npos) << *view().notice;

        t_.advance(std::chrono::minutes(1));
        EXPECT_TRUE(shown("workspace-toast")) << "it does not go by itself";
        // The layout check of the first screenshot covers every language and
        // both window sizes: no text runs out of its box.
        screenshot("preferences_kept_aside_" + name);
        const ui::testing::ElementRef toast = ui::testing::find(window(), "workspace-toast");
        EXPECT_LE(toast.rect().x + toast.rect().width, window().viewport().width) << "inside the window";
        window().resize({960, 640});
        screenshot("preferences_kept_aside_960x640_" + name);
        window().resize({1320, 880});

        ASSERT_TRUE(ui::testing::click(window(), "workspace-toast"));
        ASSERT_TRUE(t_.run_until_idle());
        EXPECT_TRUE(shown("workspace-toast")) << "a click on its text keeps it";
        click("notice-close");
        EXPECT_FALSE(shown("workspace-toast"));
        EXPECT_FALSE(view().notice);
    }
}

}  // namespace
}  // namespace norvex
