// Start-up: the font family choice, the embedded fonts, the window options,
// the first state of the view without and with a stored session, and the
// splash screen (splash.png).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "main/launch.h"
#include "pages/dashboard/dashboard_page.h"
#include "settings/i18n.h"
#include "support/damaged_preferences.h"
#include "support/view_harness.h"

namespace norvex {
namespace {

using testing::ViewHarness;

// Checks what the program shows and keeps from launch until its first state settles. The first
// tests call the launch helpers directly. The view tests put a token, key, server route or
// preferences file in place before the view opens, because opening it starts reading them. After
// `open()` the first state can still be seen with its work pending, and `run_until_idle()` lets
// that work finish; the tests that use `start()` look straight at the settled state. Several tests
// then read the preferences folder back from disk, so what was saved is checked as well as what is
// in memory.
TEST(FontFamilies, ChoiceAndFallbacks) {
    struct Case {
        std::vector<std::string> families;
        FontPair chosen;
    };
    // Each pair is the interface font, then the display font. An exact name beats a longer one
    // listed before it: "Figtree Light", "Figtree" gives "Figtree". Without an exact name a longer
    // one is taken, as with "Rubik Medium". A missing Rubik falls back to the interface font
    // already chosen, while a missing Figtree gives the system font and leaves Rubik in use.
    const Case cases[] = {
        {{"DejaVu Sans", "Rubik", "Figtree"}, {"Figtree", "Rubik"}},
        {{"Figtree Light", "Figtree", "Rubik Medium"}, {"Figtree", "Rubik Medium"}},
        {{"DejaVu Sans", "Figtree Medium", "Figtree SemiBold"}, {"Figtree Medium", "Figtree Medium"}},
        {{"DejaVu Sans", "Rubik"}, {".SystemUIFont", "Rubik"}},
        {{"DejaVu Sans"}, {".SystemUIFont", ".SystemUIFont"}},
        {{}, {".SystemUIFont", ".SystemUIFont"}},
    };
    for (const Case& c : cases) EXPECT_EQ(choose_font_families(c.families), c.chosen) << c.families.size();
}

TEST(Startup, TheEmbeddedFontsGiveFigtreeAndRubik) {
    ui::testing::TestApp t;
    const FontPair fonts = register_fonts(t.app());
    // The packaged faces name their family "Figtree Light" and "Rubik Light"
    // (their weights are 400 to 700 and 500): the prefix rule finds them.
    EXPECT_TRUE(fonts.ui_font_family.starts_with("Figtree")) << fonts.ui_font_family;
    EXPECT_TRUE(fonts.display_font_family.starts_with("Rubik")) << fonts.display_font_family;
    // The prefix alone would also accept a name that no loaded font carries, so the chosen family
    // must be among those the text system lists.
    const std::vector<std::string> known = ui::font_families();
    EXPECT_NE(std::find(known.begin(), known.end(), fonts.ui_font_family), known.end());
}

TEST(Startup, TheWindowOpensCentredAtItsSizeWithAMinimum) {
    const ui::WindowOptions options = main_window_options();
    EXPECT_EQ(options.size.width, 1320);
    EXPECT_EQ(options.size.height, 880);
    // An assertion that stops the test, because the next two lines dereference the optional.
    ASSERT_TRUE(options.min_size);
    EXPECT_EQ(options.min_size->width, 960);
    EXPECT_EQ(options.min_size->height, 640);
    EXPECT_EQ(options.title, "Norvex");
    EXPECT_TRUE(options.centered);
}

class StartupView : public ViewHarness {};

TEST_F(StartupView, WithoutAStoredTokenTheViewStartsSignedOut) {
    open();
    // Nothing has run between opening and this line, so the view still holds its first state; the
    // same fields are checked again once the tasks are done.
    EXPECT_EQ(view().session_phase, SessionPhase::Starting) << "while the keyring is read";
    EXPECT_TRUE(view().keyring_waiting);
    ASSERT_TRUE(t_.run_until_idle());
    EXPECT_EQ(view().session_phase, SessionPhase::SignedOut);
    EXPECT_FALSE(view().keyring_waiting);
    EXPECT_FALSE(view().auth_busy);
    EXPECT_FALSE(view().notice);
    EXPECT_EQ(view().page, Page::Dashboard);
    EXPECT_FALSE(view().open_popup);
    // Finished tasks may still be in the list, so each is asked whether it has ended instead of
    // expecting an empty list.
    EXPECT_TRUE(std::all_of(view().tasks.begin(), view().tasks.end(), [](const auto& t) { return t.finished(); }));
    EXPECT_EQ(view().display_currency, format::Currency::EUR);
    EXPECT_EQ(view().dashboard_page->doomsday_draft.currency, format::Currency::EUR);
    EXPECT_EQ(view().login_email_input.read().text(), "");
    EXPECT_EQ(view().login_password_input.read().placeholder(), "••••••••••");
    EXPECT_TRUE(view().login_password_input.read().masked());
    EXPECT_EQ(view().subscription_count(), 42u);
    EXPECT_EQ(view().preferences.server_url, server_.base_url());
}

TEST_F(StartupView, AStoredTokenRestoresTheSessionAndUnlocksWithTheRememberedKey) {
    const std::string token = server_.account().token;
    // Both the token and the key must be stored before `open()`. With the token alone the restore
    // would have no key to unlock with.
    store_token(token);
    remember_key();
    open();
    EXPECT_EQ(view().session_phase, SessionPhase::Starting);
    EXPECT_TRUE(view().auth_busy);
    // The account request needs the token, so it cannot have started while the keyring is still
    // being read.
    EXPECT_EQ(view().tasks.size(), 1u) << "the keyring's read";

    ASSERT_TRUE(t_.run_until_idle());
    ASSERT_TRUE(view().bearer_token);
    EXPECT_EQ(view().bearer_token->view(), token);
    EXPECT_EQ(view().session_phase, SessionPhase::Unlocked);
    EXPECT_FALSE(view().auth_busy);
    ASSERT_TRUE(view().personal_key);
    // Compared inside EXPECT_TRUE, so a failure reports only false and does not print the key.
    EXPECT_TRUE(*view().personal_key == testing::fake_personal_key());
    EXPECT_FALSE(view().account_loading);
    EXPECT_TRUE(view().dashboard) << view().account_error;
    EXPECT_EQ(view().account_generation, 1u);
    // The update check of every start runs beside the restore.
    const auto requests = server_.http().requests();
    // The request is found by its path, since its place in the log depends on how it interleaves
    // with the update check.
    const auto account_request =
        std::find_if(requests.begin(), requests.end(), [](const auto& r) { return r.path == "/api/v1/account"; });
    ASSERT_NE(account_request, requests.end());
    EXPECT_EQ(account_request->header("Authorization"), "Bearer " + token);
}

TEST_F(StartupView, AFailedRestoreForgetsTheStoredTokenSilently) {
    store_token(server_.account().token);
    // The token itself is good; only the server's answer fails. Even so the restore ends signed
    // out, the keyring entry is gone, and the server's "Down." does not reach `auth_error`.
    server_.http().route("GET", "/api/v1/account", testing::json_response(503, R"({"message":"Down."})"));
    start();
    EXPECT_EQ(view().session_phase, SessionPhase::SignedOut);
    EXPECT_FALSE(view().bearer_token);
    EXPECT_EQ(view().auth_error, "");
    EXPECT_TRUE(token_forgotten());
}

// The program starts from each damaged preferences file at once, with what
// the file still holds, and signing in keeps the file aside before the new
// one replaces it.
TEST_F(StartupView, ADamagedPreferencesFileStartsWithWhatItStillHolds) {
    const std::filesystem::path file = config_ / "Norvex" / "preferences.json";
    for (const testing::DamagedPreferences& damaged : testing::damaged_preferences()) {
        // The whole folder goes, not just the file, so that nothing written beside it in one round
        // is there in the next.
        std::filesystem::remove_all(file.parent_path());
        std::filesystem::create_directories(file.parent_path());
        damaged.make(file);
        start();
        EXPECT_EQ(view().session_phase, SessionPhase::SignedOut) << damaged.name;
        EXPECT_TRUE(shown("login-shell")) << damaged.name;
        Preferences expected = damaged.expected;
        expected.server_url = server_.base_url();
        EXPECT_EQ(view().preferences, expected) << damaged.name;
    }
}

TEST_F(StartupView, SigningInAfterADamagedFileKeepsItsRememberChoiceAndTheFile) {
    const std::filesystem::path file = config_ / "Norvex" / "preferences.json";
    std::filesystem::create_directories(file.parent_path());
    // Only `sidebar_collapsed` is damaged, holding text in place of a boolean. The refusal to
    // remember the key can still be read and must survive the sign-in's save.
    const std::string damaged = R"({"locale":"ro","sidebar_collapsed":"yes","remember_key_in_keychain":false})";
    testing::write_bytes(file, damaged);
    start();
    type_into("login-email", server_.account().email);
    type_into("login-password", server_.account().password);
    click("submit-login-btn");
    ASSERT_EQ(view().session_phase, SessionPhase::NeedsPersonalKey);
    type_into("personal-key-input", std::string(testing::fake_personal_key().to_hex().view()));
    click("submit-key-btn");
    ASSERT_EQ(view().session_phase, SessionPhase::Unlocked);
    EXPECT_FALSE(remembered_key()) << "remembering stays off";
    EXPECT_FALSE(Preferences::load().remember_key_in_keychain);

    // Collects the bytes of everything in the folder except the preferences file. Comparing with a
    // list of one checks two things together: exactly one other file exists, and it holds the
    // damaged text unchanged.
    std::vector<std::string> kept;
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
        if (entry.path() == file) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        kept.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    EXPECT_EQ(kept, std::vector<std::string>{damaged});
}

// The user is told once that settings were reset, in the language the file
// still gives, with the name of the old file kept aside.
TEST_F(StartupView, ADamagedPreferencesFileIsToldOnceWithWhereItWasKept) {
    const std::filesystem::path file = config_ / "Norvex" / "preferences.json";
    std::filesystem::create_directories(file.parent_path());
    const std::string damaged = R"({"locale":"ro","sidebar_collapsed":"yes"})";
    testing::write_bytes(file, damaged);
    start();

    std::vector<std::filesystem::path> kept;
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
        if (entry.path() != file) kept.push_back(entry.path());
    }
    ASSERT_EQ(kept.size(), 1u);
    std::ifstream in(kept[0], std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), damaged);
    // The expected text is built in Romanian, because `"locale":"ro"` is still readable in the
    // damaged file.
    const std::string told =
        i18n::tr_params(Locale::Ro,
                        "Your settings file could not be read, so some settings were reset. The old file was kept as "
                        "{path}.",
                        {{"path", kept[0].string()}});
    EXPECT_EQ(view().notice, told);
    EXPECT_NE(text_of("sign-in-notice").find(kept[0].string()), std::string::npos);
    EXPECT_EQ(Preferences::load().locale, Locale::Ro) << "what still read stays";

    // The first window is closed and its handle dropped before the second start. The old copy is
    // still in the folder then, so the notice must depend on the state of the preferences file and
    // not on that copy.
    t_.app().close_window(window());
    view_ = {};
    ASSERT_TRUE(t_.run_until_idle());
    start();
    EXPECT_FALSE(view().notice) << "told once: the file is whole again";
}

// Settings kept through a link (a dotfiles folder) hold: the choice not to
// remember the key is read through it, and the saves go to the linked file.
TEST_F(StartupView, TheChoiceNotToRememberTheKeyHoldsThroughALinkedFile) {
    const std::filesystem::path file = config_ / "Norvex" / "preferences.json";
    const std::filesystem::path kept = config_ / "dotfiles" / "norvex.json";
    std::filesystem::create_directories(file.parent_path());
    std::filesystem::create_directories(kept.parent_path());
    testing::write_bytes(kept, R"({"locale":"en","remember_key_in_keychain":false})");
    // The target comes first, then the link. The program only ever sees the link's path.
    std::filesystem::create_symlink(kept, file);
    start();
    type_into("login-email", server_.account().email);
    type_into("login-password", server_.account().password);
    click("submit-login-btn");
    ASSERT_EQ(view().session_phase, SessionPhase::NeedsPersonalKey);
    type_into("personal-key-input", std::string(testing::fake_personal_key().to_hex().view()));
    click("submit-key-btn");
    ASSERT_EQ(view().session_phase, SessionPhase::Unlocked);
    EXPECT_TRUE(key_forgotten()) << "the key is not remembered";
    // `symlink_status` looks at the link itself, where `status` would follow it. A save that put a
    // new file in the link's place would fail here.
    EXPECT_TRUE(std::filesystem::is_symlink(std::filesystem::symlink_status(file)));
    EXPECT_FALSE(Preferences::load().remember_key_in_keychain);
    std::ifstream in(kept, std::ios::binary);
    // The file began as one compact line with two fields, so it can match the pretty form of the
    // loaded preferences only if a save has rewritten it.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), Preferences::load().write_pretty_json())
        << "the sign-in's save went to the linked file";
}

class StartupScreenshot : public ViewHarness {
protected:
    // The picture depends on the typefaces, so this fixture asks the harness for the real fonts.
    StartupScreenshot() : ViewHarness({.real_fonts = true}) {}
};

TEST_F(StartupScreenshot, Splash) {
    open();
    // Phase and language are set by hand, so the picture does not depend on how far the start has
    // come. Plain assignments do not redraw the view; `notify()` asks for that.
    act([](NorvexView& v, NorvexView::Cx& cx) {
        v.session_phase = SessionPhase::Starting;
        v.preferences.locale = Locale::Hu;
        cx.notify();
    });
    screenshot("splash");
}

}  // namespace
}  // namespace norvex
