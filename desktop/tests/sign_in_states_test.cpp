// The sign-in screens in each state a user meets on the way in, reached by
// typing and clicking against the stand-in server: the login busy and each
// of its error lines; the new key with its saved-copy confirmation ticked,
// busy while its check is stored and after the upload failed; the unlock
// screen busy while the keyring answers, and each of its error lines.

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "support/view_harness.h"

namespace norvex {
namespace {

constexpr std::string_view LOGIN_PATH = "/api/v1/auth/login";
constexpr std::string_view KEY_CHECK_PATH = "/api/v1/account/personal-key";

class SignInStates : public testing::ViewHarness {
protected:
    explicit SignInStates(testing::FakeAccount account = testing::FakeAccount{})
        : ViewHarness({.account = std::move(account), .real_fonts = true}) {}

    void speak(Locale locale) {
        act([locale](NorvexView& v, NorvexView::Cx& cx) { v.set_locale(locale, cx); });
    }
    // Types over what the field holds, as a user selecting it all does.
    void retype(std::string_view id, std::string_view text) {
        click(id);
        ui::testing::press_ctrl(window(), 'a');
        ui::testing::type(window(), text);
        ASSERT_TRUE(t_.run_until_idle());
    }
    void fill_login(std::string_view password) {
        retype("login-email", server_.account().email);
        retype("login-password", password);
    }
};

// A new account: the login, then the key made for it.
TEST_F(SignInStates, TheLoginAndTheNewKeyOnTheWayIn) {
    start();
    speak(Locale::En);
    fill_login("not the password");
    click("submit-login-btn");
    ASSERT_TRUE(shown("login-error"));
    screenshot_each_language("login_refused");

    server_.fail_route("POST", std::string(LOGIN_PATH), 503);
    fill_login(server_.account().password);
    click("submit-login-btn");
    ASSERT_EQ(view().auth_error, "The service is unavailable. Please try again.");
    screenshot_each_language("login_unavailable");

    fill_login(server_.account().password);
    ASSERT_TRUE(click_until_held("submit-login-btn", "POST", LOGIN_PATH));
    EXPECT_EQ(text_of("submit-login-btn"), "please wait…");
    screenshot_now("login_busy_en");
    release_held("POST", LOGIN_PATH);
    ASSERT_EQ(view().session_phase, SessionPhase::NeedsPersonalKey);
    ASSERT_TRUE(shown("generated-key-box"));

    click("saved-key-confirm");
    ASSERT_TRUE(enabled("submit-key-btn"));
    screenshot("key_new_confirmed_en");

    server_.fail_route("PUT", std::string(KEY_CHECK_PATH), 503);
    click("submit-key-btn");
    ASSERT_EQ(view().auth_error, "The service is unavailable. Please try again.");
    ASSERT_TRUE(shown("generated-key-box")) << "the key stays for another try";
    screenshot_each_language("key_new_upload-failed");

    ASSERT_TRUE(click_until_held("submit-key-btn", "PUT", KEY_CHECK_PATH));
    EXPECT_EQ(text_of("submit-key-btn"), "please wait…");
    screenshot_now("key_new_busy_en");
    release_held("PUT", KEY_CHECK_PATH);
    EXPECT_EQ(view().session_phase, SessionPhase::Unlocked);
}

// An account with its key check: the token is kept, the key is not.
class UnlockStates : public SignInStates {
protected:
    UnlockStates() : SignInStates(testing::account_with_key()) {}
};

TEST_F(UnlockStates, TheUnlockScreensErrorLinesAndItsWaitForTheKeyring) {
    store_token(server_.account().token);
    start();
    speak(Locale::En);
    ASSERT_TRUE(shown("personal-key-input"));

    click("submit-key-btn");
    ASSERT_EQ(view().auth_error, "Enter all 64 hexadecimal characters of your personal key.");
    screenshot_each_language("key_unlock_not-a-key");

    type_into("personal-key-input", std::string(64, 'b'));
    click("submit-key-btn");
    ASSERT_EQ(view().auth_error, "This key does not unlock this account. Check your saved copy and try again.");
    screenshot_each_language("key_unlock_wrong-key");

    // The right key, remembered: the screen waits for the keyring's answer.
    retype("personal-key-input", testing::fake_personal_key().to_hex().view());
    store_->hold_calls();
    ASSERT_TRUE(ui::testing::click(window(), "submit-key-btn"));
    for (int i = 0; i < 10 && !view().auth_busy; ++i) t_.app().run_turn();
    ASSERT_TRUE(view().auth_busy);
    window().draw();
    EXPECT_EQ(text_of("submit-key-btn"), "waiting for the system keyring…");
    screenshot_now("key_unlock_busy_en");
    store_->release_calls();
    ASSERT_TRUE(t_.run_until_idle());
    EXPECT_EQ(view().session_phase, SessionPhase::Unlocked);
}

}  // namespace
}  // namespace norvex
