// The sign-in screens end to end against the stand-in server: a new
// account's key is made, copied and its check stored; a remembered key goes
// straight to the workspace; a wrong key is refused; a refused token signs
// out; the language menu and the remember toggle; and screenshots of the
// login screen and both key-screen modes (login_{en,hu,ro}.png,
// key_new_{en,hu,ro}.png, key_unlock_{en,hu,ro}.png).

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api/jobs/account_data.h"
#include "money/format.h"
#include "security/crypto.h"
#include "settings/i18n.h"
#include "sign_in/sign_in.h"
#include "support/freed_memory_scan.h"
#include "support/view_harness.h"
#include "theme/theme.h"

namespace norvex {
namespace {

using testing::LoggedRequest;
using testing::ViewHarness;
namespace ut = ui::testing;

// Takes the sign-in through ViewHarness, which supplies the server, the key store, the app and the
// window. Some tests click and type as a user does; others call the view's methods directly to
// reach checks that a disabled button would hide, or to look at the state before any answer has
// arrived. For that, act_now() returns with work still pending, while act() waits until the app is
// idle. Key store deletes run on a thread of their own, so tests wait for the store before reading
// what is left. The last tests set the view's fields by hand and take screenshots.
const std::string WRONG_KEY_MESSAGE = "This key does not unlock this account. Check your saved copy and try again.";

// An account without a key yet: signing in makes one.
class NewAccountSignIn : public ViewHarness {
protected:
    // A plain FakeAccount has no key check, which is what sends the login on to the screen with a
    // newly made key.
    NewAccountSignIn() : ViewHarness({.account = testing::FakeAccount{}}) {}
};

// An account with its key check stored.
class SignIn : public ViewHarness {};

// Goes through the screens alone, without calling the view's methods, so the enabling of each
// button is tested together with what it does.
TEST_F(NewAccountSignIn, ANewAccountSignsInCopiesItsNewKeyStoresTheCheckAndOpensTheWorkspace) {
    start();
    ASSERT_TRUE(shown("login-shell"));
    EXPECT_FALSE(enabled("submit-login-btn"));
    type_into("login-email", "  " + server_.account().email + " ");
    EXPECT_FALSE(enabled("submit-login-btn")) << "no password yet";
    type_into("login-password", server_.account().password);
    EXPECT_EQ(text_of("login-password").find(server_.account().password), std::string::npos) << "masked";
    ASSERT_TRUE(enabled("submit-login-btn"));

    click("submit-login-btn");
    ASSERT_EQ(view().session_phase, SessionPhase::NeedsPersonalKey);
    EXPECT_EQ(view().login_password_input.read().text(), "") << "the password is wiped when it is sent";
    EXPECT_EQ(keychain::load_bearer_token(*store_, server_.base_url())->view(), server_.account().token);
    ASSERT_TRUE(shown("generated-key-box"));
    EXPECT_FALSE(shown("personal-key-input"));
    EXPECT_FALSE(shown("lost-key-box"));
    const std::string grouped = text_of("generated-key-box");
    // 16 groups of four digits and 15 spaces: 64 + 15 = 79.
    EXPECT_EQ(grouped.size(), 79u);
    EXPECT_EQ(grouped[4], ' ');

    click("copy-generated-key");
    const std::optional<std::string>& copied = t_.clipboard().text();
    ASSERT_TRUE(copied);
    ASSERT_EQ(copied->size(), 64u);
    EXPECT_EQ(copied->find_first_not_of("0123456789abcdef"), std::string::npos);
    // What was copied and what was shown must be the same digits, apart from the grouping.
    EXPECT_EQ(sign_in::grouped_key(*copied).view(), grouped);
    EXPECT_EQ(text_of("key-status"), "Key copied.");

    EXPECT_FALSE(enabled("submit-key-btn")) << "until the key is saved";
    click("saved-key-confirm");
    ASSERT_TRUE(enabled("submit-key-btn"));
    click("submit-key-btn");

    EXPECT_EQ(view().session_phase, SessionPhase::Unlocked);
    EXPECT_TRUE(shown("workspace-shell"));
    const std::optional<std::string> stored_check = server_.account().personal_key_check;
    ASSERT_TRUE(stored_check);
    // Starts from the clipboard text, because that is what the user will have to unlock with on
    // another computer.
    const crypto::PersonalKey key = *crypto::import_personal_key(*copied);
    EXPECT_TRUE(crypto::key_check_matches(key, server_.account().id, *stored_check));
    ASSERT_TRUE(remembered_key()) << "the toggle is on by default";
    EXPECT_TRUE(*remembered_key() == key);
    EXPECT_TRUE(view().generated_key_hex.empty());
    EXPECT_TRUE(view().dashboard) << view().account_error;
}

TEST_F(NewAccountSignIn, SignInOfAnAccountWithoutKeyCreatesOneAndUnlocksAfterTheServerStoredItsCheck) {
    start();
    // A login that goes ahead starts a task, so an unchanged count shows that the call returned
    // early.
    const std::size_t tasks_before = view().tasks.size();
    // An e-mail of spaces only sends nothing.
    set_input_text(view().login_email_input, "   ", t_.app());
    set_input_text(view().login_password_input, server_.account().password, t_.app());
    // Calls login() directly: its own check must hold even when the button's enabled state is
    // passed by.
    act_now([](NorvexView& v, NorvexView::Cx& cx) { v.login(cx); });
    EXPECT_EQ(view().tasks.size(), tasks_before);
    EXPECT_FALSE(view().auth_busy);

    set_input_text(view().login_email_input, "  " + server_.account().email + " ", t_.app());
    act_now([](NorvexView& v, NorvexView::Cx& cx) { v.login(cx); });
    // Looked at before the app runs on, while the request is still under way.
    EXPECT_TRUE(view().auth_busy);
    EXPECT_EQ(view().login_password_input.read().text(), "") << "the password input is emptied at once";
    ASSERT_TRUE(t_.run_until_idle());
    // The update check of every start runs beside the sign-in.
    std::string login_body;
    // Picks the login by its path, as its place among the logged requests is not fixed.
    for (const LoggedRequest& r : server_.http().requests())
        if (r.path == "/api/v1/auth/login") login_body = r.body;
    // The quotes close directly around the address, so the typed spaces must have been removed
    // before sending.
    EXPECT_NE(login_body.find(R"("email":")" + server_.account().email + "\""), std::string::npos);
    EXPECT_EQ(view().session_phase, SessionPhase::NeedsPersonalKey);
    EXPECT_TRUE(view().showing_new_key);
    EXPECT_EQ(view().generated_key_hex.size(), 64u);
    auto stored = keychain::load_bearer_token(*store_, server_.base_url());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->view(), server_.account().token);

    // Without the "saved" confirmation the submit is ignored.
    const std::size_t tasks_then = view().tasks.size();
    // The confirmation is still missing, so neither a task nor the busy state may follow.
    act_now([](NorvexView& v, NorvexView::Cx& cx) { v.import_personal_key(cx); });
    EXPECT_EQ(view().tasks.size(), tasks_then);
    EXPECT_FALSE(view().auth_busy);

    // The first upload fails; the retry sends the same check text.
    server_.http().route("PUT", "/api/v1/account/personal-key",
                         testing::json_response(500, R"({"message":"Broken."})"));
    // Set directly in place of the click on the confirmation box.
    view().new_key_saved_confirmed = true;
    act([](NorvexView& v, NorvexView::Cx& cx) { v.import_personal_key(cx); });
    EXPECT_EQ(view().session_phase, SessionPhase::NeedsPersonalKey);
    // The key is not in use until the server has stored its check; otherwise data could be sealed
    // with a key that the account knows nothing of.
    EXPECT_FALSE(view().personal_key);
    EXPECT_EQ(view().auth_error, "The service is unavailable. Please try again.");
    ASSERT_TRUE(view().pending_key_check);
    // Copied before the retry, because the next canned answer has to echo this text.
    const std::string check = *view().pending_key_check;

    // Replaces the failing answer for the same path, so the second attempt goes through.
    server_.http().route("PUT", "/api/v1/account/personal-key",
                         testing::json_response(200, R"({"personal_key_check":")" + check + R"("})"));
    act([](NorvexView& v, NorvexView::Cx& cx) { v.import_personal_key(cx); });
    EXPECT_EQ(view().session_phase, SessionPhase::Unlocked);
    EXPECT_TRUE(view().generated_key_hex.empty());
    EXPECT_FALSE(view().showing_new_key);
    EXPECT_TRUE(view().dashboard);
    std::vector<std::string> uploads;
    for (const LoggedRequest& r : server_.http().requests()) {
        if (r.path == "/api/v1/account/personal-key") uploads.push_back(r.body);
    }
    // Exactly the failed upload and the retry; the attempt without the confirmation sent nothing.
    ASSERT_EQ(uploads.size(), 2u);
    // The retry sends the check that was kept, not a newly made one, so both requests name the
    // same key.
    EXPECT_EQ(uploads[0], uploads[1]);
    EXPECT_TRUE(remembered_key()) << "remembered by default";
}

TEST_F(NewAccountSignIn, AWrongPasswordShowsTheServersMessageUntilTheNextEdit) {
    start();
    type_into("login-email", server_.account().email);
    type_into("login-password", "not it");
    click("submit-login-btn");
    EXPECT_EQ(view().session_phase, SessionPhase::SignedOut);
    ASSERT_TRUE(shown("login-error"));
    EXPECT_FALSE(text_of("login-error").empty());
    // The refused login must leave no token for a later start to use.
    EXPECT_TRUE(token_forgotten());
    type_into("login-password", "x");
    EXPECT_FALSE(shown("login-error"));
}

TEST_F(SignIn, AStoredTokenAndARememberedKeyOpenTheWorkspaceWithoutTheKeyScreen) {
    // The harness puts the token and the key in the store before it starts the view, so no key has
    // to be typed.
    unlock();
    EXPECT_TRUE(shown("workspace-shell"));
}

TEST_F(SignIn, EnteringAKeyChecksItLocallyAndHonoursTheRememberSetting) {
    struct Case {
        std::string typed;
        bool remember;
        SessionPhase phase;
        std::string error;
        bool remembered_after;
    };
    const std::string good(testing::fake_personal_key().to_hex().view());
    // Too short, well formed but wrong, and right. In the two refused cases the key seeded before
    // stays in the store; in the last one the setting is off, so unlocking removes it.
    const Case cases[] = {
        {"12ab", true, SessionPhase::NeedsPersonalKey, "Enter all 64 hexadecimal characters of your personal key.",
         true},
        {std::string(64, 'b'), true, SessionPhase::NeedsPersonalKey, WRONG_KEY_MESSAGE, true},
        {good, false, SessionPhase::Unlocked, "", false},
    };
    // Nothing is stored yet, so the view starts signed out; each case then hands it a session
    // directly.
    start();
    for (const Case& c : cases) {
        // A remembered key of another value, so that the screen asks.
        std::array<std::uint8_t, crypto::KEY_SIZE> other{};
        // Seeded again in each turn, so the last column tells a kept key from a removed one
        // whatever the turn before did.
        remember_key(crypto::PersonalKey(other));
        const account::AccountSession session = server_.session();
        act([&](NorvexView& v, NorvexView::Cx& cx) {
            v.preferences.remember_key_in_keychain = c.remember;
            // Runs the step that follows a login: the remembered key does not fit the account's
            // check, so the view has to ask for one.
            v.check_personal_key(session, cx);
        });
        ASSERT_EQ(view().session_phase, SessionPhase::NeedsPersonalKey);
        set_input_text(view().personal_key_input, c.typed, t_.app());
        act_now([](NorvexView& v, NorvexView::Cx& cx) { v.import_personal_key(cx); });
        // Checked before the app is run until idle, so neither the refusal nor the unlock may wait
        // for an answer from the server.
        EXPECT_EQ(view().session_phase, c.phase) << c.typed;
        EXPECT_EQ(view().auth_error, c.error);
        ASSERT_TRUE(t_.run_until_idle());
        // A delete is made on the keyring's thread, without a waiter.
        ASSERT_TRUE(keyring_done());
        EXPECT_EQ(remembered_key().has_value(), c.remembered_after);
    }
}

TEST_F(SignIn, AWrongKeyIsRefusedAndTheRightOneUnlocks) {
    store_token(server_.account().token);
    start();
    ASSERT_EQ(view().session_phase, SessionPhase::NeedsPersonalKey);
    ASSERT_TRUE(shown("personal-key-input"));
    EXPECT_FALSE(shown("generated-key-box"));
    EXPECT_NE(text_of("key-subtitle").find("(" + server_.account().email + ")"), std::string::npos);

    // An empty field fails the check of the form before any comparison with the account's check.
    click("submit-key-btn");
    EXPECT_EQ(text_of("key-error"), "Enter all 64 hexadecimal characters of your personal key.");
    // Well formed, so it gets as far as the comparison and is refused there.
    type_into("personal-key-input", std::string(64, 'b'));
    EXPECT_FALSE(shown("key-error")) << "an edit clears the error";
    // The focus is still in the field after typing, so Enter submits from there without the
    // button.
    ut::press(window(), ui::Key::Enter);
    ASSERT_TRUE(t_.run_until_idle());
    EXPECT_EQ(text_of("key-error"), WRONG_KEY_MESSAGE);
    EXPECT_EQ(view().session_phase, SessionPhase::NeedsPersonalKey);
    EXPECT_TRUE(crypto::key_check_matches(testing::fake_personal_key(), server_.account().id,
                                          *server_.account().personal_key_check))
        << "the stored check is kept";
    // Nothing was remembered before, and a refused key must not become the first.
    EXPECT_TRUE(key_forgotten());

    // Sets the whole text at once, so nothing of the refused key can stay in the field.
    act([](NorvexView& v, NorvexView::Cx& cx) {
        set_input_text(v.personal_key_input, std::string(64, 'a'), cx.app());
    });
    click("submit-key-btn");
    EXPECT_EQ(view().session_phase, SessionPhase::Unlocked);
    EXPECT_EQ(view().personal_key_input.read().text(), "");
    EXPECT_TRUE(remembered_key());
}

// Frames are drawn again and again while a key is on screen: none may leave
// a copy of it in freed memory.
int freed_copies_over_frames(std::vector<std::string> secrets, const std::function<void()>& redraw) {
    testing::FreedMemoryScan scan;
    scan.start(std::move(secrets));
    for (int frame = 0; frame < 5; ++frame) redraw();
    return scan.stop();
}

TEST_F(NewAccountSignIn, TheNewKeyAndARevealedKeyAreDrawnWithoutUnwipedCopies) {
    // The scan depends on the sanitizer's allocator, so other builds skip the test and do not pass
    // it without a look.
    if (!testing::FreedMemoryScan::available()) GTEST_SKIP() << "needs the AddressSanitizer allocator";
    start();
    type_into("login-email", server_.account().email);
    type_into("login-password", server_.account().password);
    click("submit-login-btn");
    ASSERT_TRUE(shown("generated-key-box"));
    // These copies live until the test ends, so they are not freed memory and do not count as
    // finds.
    const std::string hex(view().generated_key_hex.view());
    const std::string grouped = text_of("generated-key-box");
    // notify() marks the view as changed, and act() runs until idle, so each call draws the key
    // again.
    const auto redraw = [this] { act([](NorvexView&, NorvexView::Cx& cx) { cx.notify(); }); };
    // Both forms are looked for: 24 plain digits, and the same 24 as shown, in six groups with
    // five spaces, 24 + 5 = 29 characters.
    EXPECT_EQ(freed_copies_over_frames({hex.substr(0, 24), grouped.substr(0, 29)}, redraw), 0);
}

// An account kept in Hungarian, signed in from an English login screen.
class HungarianAccountSignIn : public ViewHarness {
protected:
    // Called to build the base's argument, before the harness exists, hence static.
    static testing::FakeAccount hungarian_account() {
        testing::FakeAccount account = testing::account_with_key();
        account.locale = Locale::Hu;
        return account;
    }
    HungarianAccountSignIn() : ViewHarness({.account = hungarian_account()}) {}
};

TEST_F(HungarianAccountSignIn, TheKeyScreenFollowsTheAccountsLanguage) {
    start();
    type_into("login-email", server_.account().email);
    type_into("login-password", server_.account().password);
    click("submit-login-btn");
    ASSERT_EQ(view().session_phase, SessionPhase::NeedsPersonalKey);
    // The account's language is also written to the preferences on disk, so it lasts beyond this
    // run.
    EXPECT_EQ(Preferences::load().locale, Locale::Hu);
    EXPECT_EQ(view().personal_key_input.read().placeholder(), i18n::tr(Locale::Hu, "paste your 64-character key"));
    // Guards the check above: if the Hungarian text were the same as the English one, the match
    // would prove nothing.
    EXPECT_NE(i18n::tr(Locale::Hu, "paste your 64-character key"), "paste your 64-character key");
}

TEST_F(SignIn, ARevealedKeyIsDrawnWithoutUnwipedCopies) {
    if (!testing::FreedMemoryScan::available()) GTEST_SKIP() << "needs the AddressSanitizer allocator";
    store_token(server_.account().token);
    start();
    // Just needs to look like a key, as it is typed and revealed but not submitted.
    const std::string typed = "c0ffee15deadbeef0123456789abcdef0123456789abcdef0123456789abcdef";
    type_into("personal-key-input", typed);
    click("personal-key-input-reveal");
    // The plain digits must be on screen before the scan; a masked field would draw dots and the
    // scan would test nothing.
    ASSERT_EQ(text_of("personal-key-input"), typed);
    const auto redraw = [this] { act([](NorvexView&, NorvexView::Cx& cx) { cx.notify(); }); };
    // A revealed input shows the digits without grouping, so one form is enough here.
    EXPECT_EQ(freed_copies_over_frames({typed.substr(0, 24)}, redraw), 0);
}

TEST_F(SignIn, ARefusedTokenAtStartForgetsItAndShowsTheLoginScreen) {
    store_token("stale-token");
    start();
    EXPECT_EQ(view().session_phase, SessionPhase::SignedOut);
    EXPECT_TRUE(shown("login-shell"));
    // A token that is no longer accepted leads back to the login quietly, with no error for a
    // login the user did not make.
    EXPECT_FALSE(shown("login-error"));
    EXPECT_TRUE(token_forgotten());
}

TEST_F(SignIn, TheRememberToggleSavesEachFlipAndLogOutForgetsTheSession) {
    store_token(server_.account().token);
    start();
    ASSERT_TRUE(view().preferences.remember_key_in_keychain);
    EXPECT_NE(text_of("remember-keychain-toggle").find("Remember key in the system keyring on this computer"),
              std::string::npos);
    // On by default, so the clicks turn it off and then on; reading the file after each shows that
    // a flip does not wait for the unlock.
    for (bool expected : {false, true}) {
        click("remember-keychain-toggle");
        EXPECT_EQ(Preferences::load().remember_key_in_keychain, expected);
    }
    click("key-screen-logout");
    EXPECT_EQ(view().session_phase, SessionPhase::SignedOut);
    EXPECT_TRUE(shown("login-shell"));
    EXPECT_TRUE(token_forgotten());
}

TEST_F(SignIn, TheInputsAreFormSizedAndTheMaskedOnesCarryTheKitsEye) {
    store_token(server_.account().token);
    start();
    // A failed ASSERT in here ends the lambda and not the test, so the id in each message tells
    // which field was being checked.
    const auto expect_form_input = [this](const char* id, bool masked) {
        const ut::ElementRef field = ut::find(window(), id);
        ASSERT_TRUE(field) << id;
        EXPECT_EQ(field.rect().height, theme::field_box::height) << id;
        EXPECT_EQ(field.text_style().size, theme::text_size::field) << id;
        EXPECT_EQ(field.text_style().line_height_px(), theme::field_box::line_height) << id;
        EXPECT_EQ(field.text_style().weight, 400) << id;
        const ut::ElementRef eye = ut::find(window(), std::string(id) + "-reveal");
        // The eye exists exactly when the field is masked: the e-mail field must have none.
        ASSERT_EQ(static_cast<bool>(eye), masked) << id;
        if (masked) {
            EXPECT_EQ(eye.text(), "") << id << ": the kit's eye, no word";
        }
    };
    ASSERT_TRUE(shown("personal-key-input"));
    expect_form_input("personal-key-input", true);
    // The stored token opens the key screen first; logging out is the way to the login fields in
    // the same run.
    click("key-screen-logout");
    ASSERT_TRUE(shown("login-shell"));
    expect_form_input("login-email", false);
    expect_form_input("login-password", true);
}

TEST_F(SignIn, TheLanguageMenuTogglesClosesOutsideAndTranslatesTheScreen) {
    start();
    click("auth-lang-trigger");
    ASSERT_TRUE(shown("lang-opt-hu"));
    // A point near the lower left corner of the window, outside the menu.
    ut::click_at(window(), {5, 870});
    ASSERT_TRUE(t_.run_until_idle());
    EXPECT_FALSE(shown("lang-opt-hu")) << "a press outside closes it";
    click("auth-lang-trigger");
    click("lang-opt-hu");
    EXPECT_FALSE(shown("lang-opt-hu"));
    // Read from disk, so the choice made on the login screen also holds for the next start.
    EXPECT_EQ(Preferences::load().locale, Locale::Hu);
    EXPECT_NE(text_of("login-shell").find(i18n::tr(Locale::Hu, "welcome back")), std::string::npos);
    EXPECT_NE(text_of("auth-lang-trigger").find("Magyar"), std::string::npos);
    click("auth-lang-trigger");
    // The heavier weight marks the language in use.
    EXPECT_EQ(ut::find(window(), "lang-opt-hu").style().text.weight, 500);
    EXPECT_EQ(ut::find(window(), "lang-opt-en").style().text.weight, 400);
}

// What a screen reader hears of the login screen and of the key screen: every
// control named in the screen's language, the fields by their labels, the
// password only as its dots, the language menu open and shut.
TEST_F(SignIn, TheSignInScreensNameEveryControlInEachLanguage) {
    start();
    for (const Locale locale : {Locale::En, Locale::Hu, Locale::Ro}) {
        SCOPED_TRACE(static_cast<int>(locale));
        act([locale](NorvexView& v, NorvexView::Cx& cx) { v.set_locale(locale, cx); });
        type_into("login-password", "Not it 42");
        // Compared with an empty list and not by size, so a failure prints the controls that lack
        // a name.
        EXPECT_EQ(ut::unnamed_controls(window()), std::vector<std::string>{});
        const ui::AccessibleTree& tree = window().accessible_tree();
        const ui::AccessibleNode* email = tree.find("login-email");
        ASSERT_NE(email, nullptr);
        EXPECT_EQ(email->role, ui::Role::TextField);
        EXPECT_EQ(email->name, i18n::tr(locale, "email"));
        const ui::AccessibleNode* password = tree.find("login-password");
        ASSERT_NE(password, nullptr);
        EXPECT_EQ(password->name, i18n::tr(locale, "password"));
        EXPECT_TRUE(password->has(ui::access_bits::masked));
        // The name of the field may be read out, its content may not: the value must not contain
        // the typed words. Later rounds type more into the same field, and the check still holds.
        EXPECT_EQ(password->value.find("Not it"), std::string::npos);
        EXPECT_EQ(tree.find("login-password-reveal")->name, i18n::tr(locale, "show"));
        EXPECT_EQ(tree.find("submit-login-btn")->role, ui::Role::Button);
        click("auth-lang-trigger");
        // The tree is asked for anew after the click, since the one above describes the screen
        // before the menu opened.
        EXPECT_TRUE(window().accessible_tree().find("auth-lang-trigger")->has(ui::access_bits::expanded));
        EXPECT_EQ(ut::unnamed_controls(window()), std::vector<std::string>{}) << "the language menu";
        // Closes the menu again, so the next language starts from the same state.
        click("auth-lang-trigger");
    }
    // The first start found no token. With one stored, a second start in the same test goes on to
    // the key screen.
    store_token(server_.account().token);
    start();
    ASSERT_TRUE(shown("personal-key-input"));
    EXPECT_EQ(ut::unnamed_controls(window()), std::vector<std::string>{}) << "the key screen";
    EXPECT_EQ(window().accessible_tree().find("personal-key-input")->name,
              i18n::tr(view().preferences.locale, "personal key"));
}

// ---- screenshots --------------------------------------------------------------

class SignInScreenshots : public ViewHarness {
protected:
    // Line breaks and screenshots depend on the width of the letters, so this fixture uses the
    // real fonts.
    SignInScreenshots() : ViewHarness({.real_fonts = true}) {}
};

// The promotional figures are fixed samples in the user's formatting, each
// on one line even in the smallest window; the © line is never translated.
TEST_F(SignInScreenshots, ThePromoFiguresAndTheCopyrightLine) {
    start();
    window().resize({960, 640});
    // Built from today's date, so the expected text moves on with the year.
    const std::string copyright = "© " + std::to_string(static_cast<int>(jobs::local_today().year())) + " Norvex";
    for (const auto& [locale, code] :
         {std::pair{Locale::En, "en"}, std::pair{Locale::Hu, "hu"}, std::pair{Locale::Ro, "ro"}}) {
        SCOPED_TRACE(code);
        act([locale](NorvexView& v, NorvexView::Cx& cx) { v.set_locale(locale, cx); });
        // The amount is fixed and only its writing follows the language, so the expected text
        // comes from the same formatter.
        EXPECT_EQ(text_of("login-stat-net-worth-value"), format::money(locale, 48'296'000, format::Currency::EUR));
        EXPECT_EQ(text_of("login-stat-level-value"), i18n::tr(locale, "3 of 5"));
        for (const char* stat : {"login-stat-net-worth-value", "login-stat-runway-value", "login-stat-level-value"}) {
            // A figure that wrapped would have two or more lines here, which a comparison of its
            // text alone would not show.
            EXPECT_EQ(ut::find(window(), stat).child(0).lines().size(), 1u) << stat;
        }
        EXPECT_EQ(text_of("login-copyright"), copyright);
        screenshot(std::string("login_960x640_") + code);
    }
}

TEST_F(SignInScreenshots, TheLoginScreenAndBothKeyScreenModes) {
    start();
    for (const auto& [locale, code] :
         {std::pair{Locale::En, "en"}, std::pair{Locale::Hu, "hu"}, std::pair{Locale::Ro, "ro"}}) {
        // Sets the fields directly, without a login, so that each picture shows the same state in
        // each language.
        act([locale](NorvexView& v, NorvexView::Cx& cx) {
            v.session_phase = SessionPhase::SignedOut;
            v.preferences.locale = locale;
            set_input_text(v.login_email_input, "ann@example.com", cx.app());
            set_input_text(v.login_password_input, "secret", cx.app());
            // Set after the inputs are filled, because an edit clears the error line.
            v.auth_error = "The service is unavailable. Please try again.";
            v.open_popup = OpenPopup::of(OpenPopup::LoginLanguage);
            // Fields written by hand do not cause a draw; this asks for one.
            cx.notify();
        });
        screenshot(std::string("login_") + code);
        act([](NorvexView& v, NorvexView::Cx& cx) {
            // The popup and the error belong to the login picture and would otherwise show up on
            // the key screen.
            v.open_popup.reset();
            v.auth_error.clear();
            v.session_phase = SessionPhase::NeedsPersonalKey;
            // An empty session with just an e-mail address is enough for drawing this screen; no
            // request is made with it.
            v.account = account::AccountSession{};
            v.account->user.email = "ann@example.com";
            v.showing_new_key = true;
            // A fixed sample, so the picture does not change from run to run as it would with a
            // generated key.
            v.generated_key_hex = SecretString("3f94c38e1e07431493aabaa04dffe39e018a3b462b2887275ced6493f4ad960e");
            v.key_copy_status = "Key copied.";
            cx.notify();
        });
        screenshot(std::string("key_new_") + code);
        act([](NorvexView& v, NorvexView::Cx& cx) {
            // Both key screens share one phase; this flag alone switches from the new key to the
            // field for an existing one.
            v.showing_new_key = false;
            v.key_copy_status.clear();
            set_input_text(v.personal_key_input, "3f9a0c1d", cx.app());
            v.auth_error = "This key does not unlock this account. Check your saved copy and try again.";
            cx.notify();
        });
        screenshot(std::string("key_unlock_") + code);
    }
}

}  // namespace
}  // namespace norvex
