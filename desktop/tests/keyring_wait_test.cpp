// Waiting for the system keyring: the window keeps drawing and answering
// while a keyring call is pending, the sign-in and the start-up go on after
// it or after the deadline (saying so once and remembering nothing), and a
// late answer applies nothing. Against a store in memory that holds its
// calls, and against the private Secret Service with a prompt nobody
// answers (screenshots keyring_waiting_splash_hu.png, keyring_notice_login_*.png).

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "main/view_tasks.h"
#include "settings/i18n.h"
#include "support/held_keyring.h"
#include "support/view_harness.h"

namespace norvex {
namespace {

using namespace std::chrono_literals;
namespace ut = ui::testing;

class KeyringWait : public testing::ViewHarness {
protected:
    explicit KeyringWait(testing::HarnessOptions options = {}) : ViewHarness(std::move(options)) {}
    ~KeyringWait() override { store_->release_calls(); }

    // Runs the UI loop (drawing what changed), without waiting for the
    // keyring, until `arrived` finds what it looks for (another thread's
    // work), then draws what is ready.
    bool run_until(const std::function<bool()>& arrived) {
        if (!t_.run_until(arrived)) return false;
        t_.run_ready();
        return true;
    }
    // The keyring's thread has reached the store with a call, which waits.
    bool pending_in_keyring() {
        return run_until([this] { return store_->wait_until_held(1, 0ms); }) && store_->held_calls() == 1;
    }
    void submit_sign_in() {
        type_into("login-email", server_.account().email);
        type_into("login-password", server_.account().password);
        ASSERT_TRUE(ut::click(window(), "submit-login-btn"));
    }
    void pass_the_deadline() {
        t_.clock().advance(KEYRING_DEADLINE);
        ASSERT_TRUE(t_.run_until_idle());
    }
    // A click is handled and drawn while the keyring call is pending.
    void window_answers(std::string_view trigger, std::string_view shown_after) {
        ASSERT_TRUE(ut::click(window(), trigger));
        t_.run_ready();
        EXPECT_TRUE(shown(shown_after)) << shown_after;
    }
    std::string notice_text(std::string_view english) { return i18n::tr(view().preferences.locale, english); }
};

TEST_F(KeyringWait, TheSignInWaitsForTheKeyringWhileTheWindowKeepsAnswering) {
    start();
    store_->hold_calls();
    submit_sign_in();
    ASSERT_TRUE(pending_in_keyring());
    EXPECT_EQ(view().session_phase, SessionPhase::SignedOut);
    EXPECT_EQ(text_of("submit-login-btn"), notice_text("waiting for the system keyring…"));
    window_answers("auth-lang-trigger", "auth-lang-menu");
    window_answers("lang-opt-ro", "login-shell");
    EXPECT_EQ(view().preferences.locale, Locale::Ro);
    EXPECT_EQ(text_of("submit-login-btn"), "se așteaptă keyring-ul sistemului…");

    store_->release_calls();
    ASSERT_TRUE(t_.run_until_idle());
    EXPECT_EQ(view().session_phase, SessionPhase::NeedsPersonalKey) << "no key is remembered";
    EXPECT_FALSE(view().keyring_waiting);
    EXPECT_FALSE(view().notice);
    EXPECT_EQ(keychain::load_bearer_token(*store_, server_.base_url())->view(), server_.account().token);
}

// The token's save waits past the deadline: the sign-in goes on, says so
// once, and nothing more waits on the keyring while it is still held.
TEST_F(KeyringWait, PastTheDeadlineTheSignInGoesOnWithoutRememberingAndSaysSoOnce) {
    start();
    store_->hold_calls();
    submit_sign_in();
    ASSERT_TRUE(pending_in_keyring());
    pass_the_deadline();
    EXPECT_EQ(view().session_phase, SessionPhase::NeedsPersonalKey);
    EXPECT_EQ(view().notice, notice_text(KEYRING_NOT_REMEMBERED));
    EXPECT_TRUE(shown("sign-in-notice")) << "the notice shows on the key screen";
    EXPECT_EQ(store_->item_count(), 0u);

    type_into("personal-key-input", testing::fake_personal_key().to_hex().view());
    click("submit-key-btn");
    EXPECT_EQ(view().session_phase, SessionPhase::Unlocked);
    EXPECT_EQ(view().key_storage_notice,
              "This browser cannot remember your key. Keep your saved copy for the next visit.");
    EXPECT_EQ(view().notice_generation, 1u) << "said once";
    EXPECT_EQ(store_->held_calls(), 1u) << "only the token's save waited";

    // The keyring answers at last: the late save applies nothing here.
    store_->release_calls();
    ASSERT_TRUE(t_.run_until_idle());
    EXPECT_EQ(view().session_phase, SessionPhase::Unlocked);
    EXPECT_TRUE(key_forgotten());
}

// Signing out while the key's save waits: the late save is made, then the
// sign-out's delete after it, and the view stays signed out.
TEST_F(KeyringWait, ALateAnswerAfterSigningOutAppliesNothingAndIsForgotten) {
    store_token(server_.account().token);
    start();
    ASSERT_EQ(view().session_phase, SessionPhase::NeedsPersonalKey);
    store_->hold_calls();
    type_into("personal-key-input", testing::fake_personal_key().to_hex().view());
    ASSERT_TRUE(ut::click(window(), "submit-key-btn"));
    ASSERT_TRUE(pending_in_keyring());
    EXPECT_EQ(text_of("submit-key-btn"), notice_text("waiting for the system keyring…"));
    window_answers("key-screen-logout", "login-shell");
    EXPECT_EQ(view().session_phase, SessionPhase::SignedOut);

    store_->release_calls();
    ASSERT_TRUE(t_.run_until_idle());
    ASSERT_TRUE(keyring_done()) << "the save, then the sign-out's delete";
    EXPECT_EQ(store_->item_count(), 0u);
    EXPECT_EQ(view().session_phase, SessionPhase::SignedOut);
    EXPECT_FALSE(view().personal_key);
    EXPECT_FALSE(view().notice);
}

// Once a call missed its deadline the keyring counts as not answering until
// it answers again: the key's save and a new sign-in are answered at once as
// not made and nothing more is said; once the late call is answered, the
// keyring is asked again.
TEST_F(KeyringWait, AfterAMissedDeadlineTheKeyringIsNotWaitedForAgainUntilItAnswers) {
    start();
    store_->hold_calls();
    submit_sign_in();
    ASSERT_TRUE(pending_in_keyring());
    pass_the_deadline();
    ASSERT_EQ(view().session_phase, SessionPhase::NeedsPersonalKey);

    type_into("personal-key-input", testing::fake_personal_key().to_hex().view());
    click("submit-key-btn");
    EXPECT_EQ(view().session_phase, SessionPhase::Unlocked) << "nothing waited for the keyring";
    EXPECT_FALSE(view().keyring_waiting);
    EXPECT_EQ(store_->held_calls(), 1u) << "the key's save was not asked for";
    EXPECT_EQ(view().notice_generation, 1u) << "said once";

    act_now([](NorvexView& v, NorvexView::Cx& cx) { v.sign_out(cx); });
    t_.run_ready();
    submit_sign_in();
    ASSERT_TRUE(run_until([this] { return view().session_phase == SessionPhase::NeedsPersonalKey; }));
    EXPECT_EQ(store_->held_calls(), 1u) << "the new sign-in did not wait either";
    EXPECT_FALSE(view().notice) << "nor was it told again";

    // The late save is answered at last: the keyring speaks again.
    store_->release_calls();
    ASSERT_TRUE(keyring_done());
    act([](NorvexView& v, NorvexView::Cx& cx) { v.sign_out(cx); });
    ASSERT_TRUE(keyring_done());
    submit_sign_in();
    ASSERT_TRUE(t_.run_until_idle());
    ASSERT_TRUE(keyring_done());
    const std::optional<SecretString> token = keychain::load_bearer_token(*store_, server_.base_url());
    ASSERT_TRUE(token) << "a sign-in after the answer asks the keyring again";
    EXPECT_EQ(token->view(), server_.account().token);
}

// A start whose keyring does not answer costs one deadline; the service then
// gives the read up without an answer (as D-Bus ends a call nobody answers),
// and the sign-in that follows waits for the keyring no more: one wait in
// all, told once.
TEST_F(KeyringWait, AKeyringSilentAtTheStartCostsTheSignInNoWaitOfItsOwn) {
    store_token(server_.account().token);
    store_->hold_calls();
    open();
    ASSERT_TRUE(pending_in_keyring());
    pass_the_deadline();
    ASSERT_EQ(view().session_phase, SessionPhase::SignedOut);
    EXPECT_EQ(view().notice, notice_text(KEYRING_NOT_READ));
    store_->time_out_held_calls();
    ASSERT_TRUE(keyring_done());

    submit_sign_in();
    ASSERT_TRUE(run_until([this] { return view().session_phase == SessionPhase::NeedsPersonalKey; }));
    EXPECT_EQ(store_->held_calls(), 0u) << "nothing more was asked of the keyring";
    EXPECT_FALSE(view().keyring_waiting);
    EXPECT_EQ(view().notice_generation, 1u) << "told once";
}

TEST_F(KeyringWait, TheStartWaitsOnTheSplashForTheStoredToken) {
    store_token(server_.account().token);
    remember_key();
    store_->hold_calls();
    open();
    ASSERT_TRUE(pending_in_keyring());
    EXPECT_EQ(view().session_phase, SessionPhase::Starting);
    EXPECT_EQ(text_of("splash-progress"), notice_text("waiting for the system keyring…"));
    act_now([](NorvexView& v, NorvexView::Cx& cx) { v.set_locale(Locale::Ro, cx); });
    t_.run_ready();
    EXPECT_EQ(text_of("splash-progress"), "se așteaptă keyring-ul sistemului…") << "the splash is drawn";

    store_->release_calls();
    ASSERT_TRUE(t_.run_until_idle());
    EXPECT_EQ(view().session_phase, SessionPhase::Unlocked);
    EXPECT_TRUE(view().dashboard) << view().account_error;
}

TEST_F(KeyringWait, AStartWhoseKeyringDoesNotAnswerShowsTheLoginScreen) {
    store_token(server_.account().token);
    store_->hold_calls();
    open();
    ASSERT_TRUE(pending_in_keyring());
    pass_the_deadline();
    EXPECT_EQ(view().session_phase, SessionPhase::SignedOut);
    EXPECT_FALSE(view().bearer_token);
    EXPECT_EQ(view().notice, notice_text(KEYRING_NOT_READ));
    // A failure, told in the form: it covers none of the promotional panel.
    ASSERT_TRUE(shown("sign-in-notice"));
    EXPECT_FALSE(shown("workspace-toast"));
    EXPECT_TRUE(view().notice_origin.warning);
    const ui::Bounds notice = ui::testing::find(window(), "sign-in-notice").rect();
    const ui::Bounds panel = ui::testing::find(window(), "login-panel").rect();
    EXPECT_TRUE(notice.x >= panel.x && notice.right() <= panel.right() && notice.y >= panel.y &&
                notice.bottom() <= panel.bottom())
        << "inside the sign-in panel";
    EXPECT_EQ(ui::testing::find(window(), "sign-in-notice").text(), "!" + notice_text(KEYRING_NOT_READ));
    const auto requests = server_.http().requests();
    EXPECT_TRUE(
        std::none_of(requests.begin(), requests.end(), [](const auto& r) { return r.path == "/api/v1/account"; }));
}

class KeyringWaitScreens : public KeyringWait {
protected:
    KeyringWaitScreens() : KeyringWait({.real_fonts = true}) {}
};

TEST_F(KeyringWaitScreens, SplashAndNotice) {
    store_token(server_.account().token);
    store_->hold_calls();
    open();
    ASSERT_TRUE(pending_in_keyring());
    screenshot_now("keyring_waiting_splash_hu");
    pass_the_deadline();
    screenshot("keyring_notice_login_hu");
    act([](NorvexView& v, NorvexView::Cx& cx) { v.set_locale(Locale::En, cx); });
    act([](NorvexView& v, NorvexView::Cx& cx) { v.show_notice(KEYRING_NOT_REMEMBERED, cx, {.warning = true}); });
    screenshot("keyring_notice_login_en");
    act([](NorvexView& v, NorvexView::Cx& cx) {
        v.session_phase = SessionPhase::NeedsPersonalKey;
        cx.notify();
    });
    screenshot("keyring_notice_key_en");
}

// The real Secret Service with a locked collection whose prompt nobody
// answers: the store's save and the start-up read wait on it.
class KeyringWaitOnTheSecretService : public KeyringWait {
protected:
    void SetUp() override {
        if (!testing::private_secret_service()) GTEST_SKIP() << "NORVEX_TEST_SECRET_SERVICE is not 1";
        std::string why;
        held_ = testing::HeldKeyring::create(why);
        ASSERT_TRUE(held_) << why;
        environment_.keychain = std::make_shared<keychain::SecretServiceStore>(held_->collection());
    }
    bool prompt_waits() {
        return run_until([this] { return held_->wait_for_prompt(0ms); }) && held_->prompts_shown() == 1;
    }
    std::unique_ptr<testing::HeldKeyring> held_;
};

TEST_F(KeyringWaitOnTheSecretService, TheSignInGoesOnPastAPromptNobodyAnswers) {
    start();
    ASSERT_EQ(view().session_phase, SessionPhase::SignedOut);
    ASSERT_TRUE(held_->lock());
    submit_sign_in();
    ASSERT_TRUE(prompt_waits());
    EXPECT_TRUE(view().keyring_waiting);
    window_answers("auth-lang-trigger", "auth-lang-menu");

    pass_the_deadline();
    EXPECT_EQ(view().session_phase, SessionPhase::NeedsPersonalKey);
    EXPECT_EQ(view().notice, notice_text(KEYRING_NOT_REMEMBERED));

    held_->dismiss_prompts();
    ASSERT_TRUE(keyring_done());
    EXPECT_EQ(held_->prompts_shown(), 0u);
    ASSERT_TRUE(t_.run_until_idle());
    EXPECT_EQ(view().session_phase, SessionPhase::NeedsPersonalKey);
    EXPECT_EQ(view().notice_generation, 1u);
    EXPECT_FALSE(keychain::load_bearer_token(*environment_.keychain, server_.base_url()));
}

TEST_F(KeyringWaitOnTheSecretService, TheStartReadsPastAPromptNobodyAnswers) {
    ASSERT_TRUE(keychain::save_bearer_token(*environment_.keychain, server_.base_url(), server_.account().token));
    ASSERT_TRUE(held_->lock());
    open();
    ASSERT_TRUE(prompt_waits());
    EXPECT_EQ(view().session_phase, SessionPhase::Starting);
    pass_the_deadline();
    EXPECT_EQ(view().session_phase, SessionPhase::SignedOut);
    EXPECT_EQ(view().notice, notice_text(KEYRING_NOT_READ));
    held_->dismiss_prompts();
    ASSERT_TRUE(t_.run_until_idle());
    EXPECT_EQ(view().session_phase, SessionPhase::SignedOut);
}

}  // namespace
}  // namespace norvex
