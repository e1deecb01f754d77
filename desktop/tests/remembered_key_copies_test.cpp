// Whether the personal key is remembered is the preferences file's choice
// when the key is stored or used, and another copy of the program on the
// same settings folder may have changed it since this one read the file: a
// "don't remember" said there holds here, and a key stored against it is
// deleted. This copy's own choice, once made, holds too, even while a full
// disk keeps it from the file.

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "settings/i18n.h"
#include "settings/preferences.h"
#include "settings/preferences_writer.h"
#include "support/another_copy.h"
#include "support/failing_writes.h"
#include "support/view_harness.h"

namespace norvex {
namespace {

// Another copy of the program unticks "remember key" and saves.
void another_copy_stops_remembering() {
    PreferencesWriter::shared().flush();
    const int status = testing::in_another_copy([] {
        Preferences other = Preferences::load();
        other.remember_key_in_keychain = false;
        (void)other.save();
    });
    ASSERT_TRUE(testing::ended_well(status));
}

class RememberedKeyAcrossCopies : public testing::ViewHarness {
protected:
    void unlock_with_the_key() {
        type_into("personal-key-input", server_.account().key.to_hex().view());
        click("submit-key-btn");
    }
};

// Copy B shows the box ticked, copy A said since not to remember: B's
// unlock stores nothing, and B's box follows the choice in force.
TEST_F(RememberedKeyAcrossCopies, AnUnlockStoresNoKeyAnotherCopySaidNotToRemember) {
    store_token(server_.account().token);
    start();
    ASSERT_EQ(view().session_phase, SessionPhase::NeedsPersonalKey);
    ASSERT_TRUE(view().preferences.remember_key_in_keychain) << "the box is ticked";
    another_copy_stops_remembering();

    unlock_with_the_key();
    EXPECT_EQ(view().session_phase, SessionPhase::Unlocked) << "the unlock itself goes ahead";
    EXPECT_TRUE(key_forgotten()) << "no key stored against the file's choice";
    EXPECT_FALSE(view().preferences.remember_key_in_keychain);
    // This copy's next save keeps the choice.
    act([](NorvexView& v, NorvexView::Cx& cx) { v.set_display_currency(format::Currency::CHF, cx); });
    PreferencesWriter::shared().flush();
    const Preferences saved = Preferences::load();
    EXPECT_FALSE(saved.remember_key_in_keychain);
    EXPECT_EQ(saved.display_currency, format::Currency::CHF);
}

// At start a stored key is used only while the file says to remember it,
// whether the file said not to before this copy read it or after; one
// stored against that choice is deleted, and the key is asked for.
TEST_F(RememberedKeyAcrossCopies, AStartUsesAStoredKeyOnlyWhileTheFileSaysToRememberIt) {
    for (const bool said_before_the_start : {true, false}) {
        SCOPED_TRACE(said_before_the_start ? "said before the start" : "said after this copy read the file");
        view_ = {};
        PreferencesWriter::shared().flush();
        std::filesystem::remove_all(config_ / "Norvex");
        ASSERT_FALSE(Preferences().save().failure);
        store_token(server_.account().token);
        remember_key();
        if (said_before_the_start) another_copy_stops_remembering();
        open();
        if (!said_before_the_start) another_copy_stops_remembering();
        ASSERT_TRUE(t_.run_until_idle());

        EXPECT_EQ(view().session_phase, SessionPhase::NeedsPersonalKey);
        EXPECT_FALSE(view().personal_key);
        EXPECT_TRUE(key_forgotten());
        EXPECT_FALSE(view().preferences.remember_key_in_keychain) << "the box shows the choice in force";
        t_.app().close_window(window());
    }
}

// The file still says to remember the key when this copy's "don't" could
// not be written (a full disk): this copy's choice holds, and the user is
// told the save failed.
TEST_F(RememberedKeyAcrossCopies, ADontRememberThatAFullDiskKeptFromTheFileStillHolds) {
    store_token(server_.account().token);
    start();
    ASSERT_EQ(view().session_phase, SessionPhase::NeedsPersonalKey);
    {
        testing::FailingWrites full(ENOSPC);
        click("remember-keychain-toggle");
        PreferencesWriter::shared().flush();
        ASSERT_TRUE(t_.run_until_idle());
    }
    ASSERT_FALSE(view().preferences.remember_key_in_keychain);
    std::ifstream file(config_ / "Norvex" / "preferences.json", std::ios::binary);
    const std::string on_disk{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    EXPECT_NE(on_disk.find(R"("remember_key_in_keychain": true)"), std::string::npos) << "the file as it was";
    const std::string told =
        i18n::tr(view().preferences.locale, preferences::save_failure_text(SaveFailure::NoSpace));
    EXPECT_EQ(view().notice, told);
    EXPECT_NE(text_of("sign-in-notice").find(told), std::string::npos);

    unlock_with_the_key();
    EXPECT_EQ(view().session_phase, SessionPhase::Unlocked);
    EXPECT_TRUE(key_forgotten());
    // The disk has room again: the choice reaches the file before the end.
    PreferencesWriter::shared().finish();
    EXPECT_FALSE(Preferences::load().remember_key_in_keychain);
}

}  // namespace
}  // namespace norvex
