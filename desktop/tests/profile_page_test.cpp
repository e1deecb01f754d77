// The profile page end to end: name, sign-in e-mail and password changes
// answered by the stand-in server, the server's refusals shown in their
// form, results that arrive after the page was opened again, and the
// account deletion that needs the name typed exactly.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>

#include "api/account.h"
#include "json/reader.h"
#include "json/writer.h"
#include "page_kit/navigation.h"
#include "pages/settings/profile/profile_page.h"
#include "security/keychain.h"
#include "support/view_harness.h"

namespace norvex {
namespace {

using testing::json_response;
using testing::LoggedRequest;

// Starts each test on the profile page of an unlocked view and drives it in one of two ways: by
// element id, as a user would, or by writing an input through its member pointer. The tests
// register the server's answers first, act, and then compare three places: the request log, the
// view's account and session, and the texts of the form concerned. The fixtures derived from it
// replace the waiting helpers where a request is held open.
class ProfilePageTest : public testing::UnlockedView {
protected:
    // The base set-up has to come first, because the clicks need its open, unlocked window. They
    // take the user's route through the menu, so a broken link on the way fails every test here.
    void SetUp() override {
        UnlockedView::SetUp();
        click("user-menu-trigger");
        click("menu-settings");
        click("settings-card-profile");
    }

    // GET /api/v1/account answers with the session as `change` leaves it.
    void serve_session(const std::function<void(account::AccountSession&)>& change) {
        // The change is made on this local session and reaches the view only through the answer to
        // GET. A test can therefore tell a value read back from the server from the one it typed.
        account::AccountSession session = server_.session();
        change(session);
        server_.http().route("GET", "/api/v1/account",
                             json_response(200, account::account_session_record().write_json(session)));
    }
    // Replaces the whole text at once and needs no scrolling, whereas type() adds to what the
    // input already holds. The member pointer lets one helper serve each input of the page.
    void set_text(NorvexView::Input ProfilePage::*input, std::string_view text) {
        act([&](NorvexView& v, NorvexView::Cx& cx) { set_input_text(v.profile_page.get()->*input, text, cx.app()); });
    }
    // Scrolls the workspace until the element is on screen.
    void reveal(std::string_view id) {
        // Gives up after 60 turns of 120, a way of 7200, so a missing id cannot loop for ever. The
        // loop then ends without a failure of its own, and the caller's next step meets the
        // missing element. The wheel turns in one direction only.
        for (int i = 0; i < 60 && !ui::testing::center_of(window(), id); ++i) {
            // The scroll area's id ends in the number of the page shown, so the wheel reaches the
            // current page's area. A failed assertion here returns from reveal() alone; the
            // calling test goes on.
            ASSERT_TRUE(ui::testing::wheel(
                window(), "workspace-main-scroll-" + std::to_string(static_cast<unsigned>(view().page)), 0, 120));
            // The scroll has to be worked through before the loop looks for the element again, or
            // it would judge by the old positions.
            ASSERT_TRUE(t_.run_until_idle());
        }
    }
    void tap(std::string_view id) {
        reveal(id);
        click(id);
    }
    void type(std::string_view id, std::string_view text) {
        reveal(id);
        type_into(id, text);
    }
    // Adds one for each log entry whose method and path both match exactly. It covers the whole
    // log, so a count of 0 also rules out requests made before the step under test.
    std::size_t count(std::string_view method, std::string_view path) {
        std::size_t n = 0;
        for (const LoggedRequest& r : server_.http().requests()) n += r.method == method && r.path == path;
        return n;
    }
    // Runs through the whole log without stopping, so a later match replaces an earlier one. No
    // value means no such request was sent; a body that does not parse gives a default json::Value
    // instead, which keeps the two cases apart.
    std::optional<json::Value> last_body(std::string_view method, std::string_view path) {
        std::optional<json::Value> body;
        for (const LoggedRequest& r : server_.http().requests())
            if (r.method == method && r.path == path) {
                auto parsed = json::parse(r.body);
                body =
                    parsed ? std::optional<json::Value>(std::move(*parsed)) : std::optional<json::Value>(json::Value());
            }
        return body;
    }
    // Turns a member into text for comparing: a string as it is, anything else as compact JSON.
    // The number 7 and the string "7" thus both read "7", and a body that is no object reads
    // "(missing)" like an absent key.
    static std::string member(const json::Value& body, std::string_view key) {
        const json::Value* value = body.as_object() ? body.as_object()->find(key) : nullptr;
        if (value == nullptr) return "(missing)";
        if (value->is_string()) return *value->as_string();
        return json::to_compact(*value);
    }
    const ProfileTexts& texts() { return view().profile_page->profile_texts; }
};

// The name form and the e-mail form both send to this path; the tests tell them apart by the
// members of the body.
constexpr const char* PROFILE_PATH = "/api/v1/auth/user/profile-information";
constexpr const char* PASSWORD_PATH = "/api/v1/auth/user/password";

TEST_F(ProfilePageTest, OpensWithTheSessionsNameAndEmail) {
    EXPECT_EQ(view().page, Page::Profile);
    EXPECT_EQ(text_of("prof-name-inp"), "Ann");
    EXPECT_EQ(text_of("prof-email-inp"), "ann@example.com");
    for (const char* id : {"prof-name-inp", "prof-cur-pass-inp", "prof-new-pass-inp", "prof-conf-pass-inp",
                           "prof-email-inp", "prof-email-pass-inp", "prof-del-name-inp"}) {
        const ui::testing::ElementRef input = ui::testing::find(window(), id);
        ASSERT_TRUE(input) << id;
        EXPECT_EQ(input.rect().height, 46) << id << ": the form's input, as tall as its buttons and selects";
        EXPECT_EQ(input.text_style().size, 16) << id;
    }
    EXPECT_FALSE(enabled("prof-save-name-btn")) << "the name is unchanged";
    // The button compares the trimmed text with the account's name: "  Ann " becomes "Ann", which
    // is no change.
    set_text(&ProfilePage::profile_name_input, "  Ann ");
    EXPECT_FALSE(enabled("prof-save-name-btn")) << "spaces around it change nothing";
    set_text(&ProfilePage::profile_email_input, "ANN@example.com");
    EXPECT_FALSE(enabled("prof-save-email-btn")) << "letter case changes nothing";
    tap("profile-back-settings");
    EXPECT_EQ(view().page, Page::Settings);
}

// The three spellings show where each value comes from: " Bea " is typed, "Bea" is sent after
// trimming, and "Bea B." comes back from the account route. The PUT answers an empty object, so
// the form can only have the last one from reading the account again.
TEST_F(ProfilePageTest, SavesTheNameAndShowsWhatTheServerReturned) {
    server_.http().route("PUT", PROFILE_PATH, json_response(200, "{}"));
    serve_session([](account::AccountSession& s) { s.user.name = "Bea B."; });
    set_text(&ProfilePage::profile_name_input, " Bea ");
    tap("prof-save-name-btn");
    const std::optional<json::Value> body = last_body("PUT", PROFILE_PATH);
    ASSERT_TRUE(body);
    EXPECT_EQ(member(*body, "name"), "Bea");
    EXPECT_EQ(member(*body, "account_id"), "7");
    EXPECT_EQ(view().account->user.name, "Bea B.");
    EXPECT_EQ(text_of("prof-name-inp"), "Bea B.");
    EXPECT_EQ(text_of("prof-name-message"), "Profile saved.");
    // One more letter typed through the input is enough: the message belongs to the saved text and
    // goes with the first edit.
    type("prof-name-inp", "x");
    EXPECT_FALSE(shown("prof-name-message")) << "an edit clears the line";
}

TEST_F(ProfilePageTest, ChangesTheEmailWithThePassword) {
    server_.http().route("PUT", PROFILE_PATH, json_response(200, "{}"));
    serve_session([](account::AccountSession& s) { s.user.email = "bea@example.com"; });
    // Text in the other form's password input, put there before the e-mail is saved, shows at the
    // end that success clears the e-mail form's own password and nothing beyond it.
    type("prof-cur-pass-inp", "kept");
    set_text(&ProfilePage::profile_email_input, "bea@example.com");
    type("prof-email-pass-inp", "correct horse battery");
    tap("prof-save-email-btn");
    const std::optional<json::Value> body = last_body("PUT", PROFILE_PATH);
    ASSERT_TRUE(body);
    EXPECT_EQ(member(*body, "email"), "bea@example.com");
    EXPECT_EQ(member(*body, "current_password"), "correct horse battery");
    EXPECT_EQ(view().account->user.email, "bea@example.com");
    EXPECT_EQ(text_of("prof-email-message"), "Sign-in email changed.");
    EXPECT_TRUE(view().profile_page->email_password_input.read().text().empty());
    EXPECT_EQ(view().profile_page->current_password_input.read().text(), "kept") << "the password form keeps its text";
}

TEST_F(ProfilePageTest, ChangesThePasswordAndKeepsTheNewSignIn) {
    server_.http().route("PUT", PASSWORD_PATH, json_response(200, "{}"));
    // Accepts the new password alone, so a sign-in repeated with the old one would get the 422 and
    // leave the token unchanged. The checks on the body come before the comparison, as a body that
    // is no object has no password to read.
    server_.http().route("POST", "/api/v1/auth/login", [](const LoggedRequest& request) {
        auto body = json::parse(request.body);
        const json::Value* password = body && body->as_object() ? body->as_object()->find("password") : nullptr;
        if (password == nullptr || !password->is_string() || *password->as_string() != "new password 123")
            return json_response(422, R"({"message":"These credentials do not match our records."})");
        return json_response(200,
                             R"({"token_type":"Bearer","token":"fresh-token","expires_at":"2099-01-01T00:00:00Z"})");
    });
    type("prof-cur-pass-inp", "correct horse battery");
    type("prof-new-pass-inp", "new password 123");
    type("prof-conf-pass-inp", "new password 123");
    tap("prof-save-pass-btn");
    ASSERT_EQ(count("POST", "/api/v1/auth/login"), 1u) << "it signs in again with the new password";
    EXPECT_EQ(text_of("prof-pass-message"), "Password changed.");
    ASSERT_TRUE(view().bearer_token);
    EXPECT_EQ(view().bearer_token->view(), "fresh-token");
    // The token in memory and the stored one are checked separately: with the old one left in the
    // store, the next start would use a token the change has ended. It is looked up by the
    // server's address.
    const std::optional<SecretString> stored = keychain::load_bearer_token(*store_, server_.base_url());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->view(), "fresh-token");
    const ProfilePage& page = *view().profile_page;
    for (const NorvexView::Input* input :
         {&page.current_password_input, &page.new_password_input, &page.confirm_password_input})
        EXPECT_TRUE(input->read().text().empty());
}

// Goes through two refusals in turn. The first is found in the form itself, "new password 123"
// against "new password 12", and sends nothing; the second is the server's 422.
TEST_F(ProfilePageTest, PasswordRefusalsStayInTheirForm) {
    server_.http().route(
        "PUT", PASSWORD_PATH,
        json_response(422, R"({"message":"The provided password does not match your current password."})"));
    type("prof-cur-pass-inp", "wrong");
    type("prof-new-pass-inp", "new password 123");
    type("prof-conf-pass-inp", "new password 12");
    tap("prof-save-pass-btn");
    EXPECT_EQ(text_of("prof-pass-error"), "The new passwords do not match.");
    EXPECT_EQ(count("PUT", PASSWORD_PATH), 0u);

    // type() adds to the text there, so "new password 12" becomes "new password 123" and the next
    // attempt passes the form's own check.
    type("prof-conf-pass-inp", "3");
    EXPECT_FALSE(shown("prof-pass-error")) << "an edit clears the line";
    tap("prof-save-pass-btn");
    EXPECT_EQ(text_of("prof-pass-error"), "The provided password does not match your current password.");
    // A 422 is about the form and leaves the session alone, unlike the 401 that signs out in a
    // later test.
    EXPECT_EQ(view().session_phase, SessionPhase::Unlocked);
    EXPECT_EQ(view().profile_page->current_password_input.read().text(), "wrong") << "typed values stay";
    // The busy mark has to go after a refusal too, or the form could not be sent again.
    EXPECT_FALSE(view().profile_page->profile_busy);
}

// While a request is held the view never becomes idle: these act at once
// and run what is ready, drawn, without waiting for the jobs.
class HeldProfileRequests : public ProfilePageTest {
protected:
    template <class F>
    void now(F&& f) {
        act_now(std::forward<F>(f));
        t_.run_ready();
    }
    // Leaves the page for the settings and comes back, as its back link and
    // the settings card do.
    void reopen() {
        // Two separate steps, each drawn, so that the page is really left before it is shown
        // again.
        now([](NorvexView& v, NorvexView::Cx& cx) { page_kit::show_page(v, Page::Settings, cx); });
        now([](NorvexView& v, NorvexView::Cx& cx) { page_kit::show_page(v, Page::Profile, cx); });
    }
    // Starts the password change from the form shown and holds its request.
    bool change_password_held() {
        now([](NorvexView& v, NorvexView::Cx& cx) {
            ProfilePage& page = *v.profile_page;
            set_input_text(page.current_password_input, "correct horse battery", cx.app());
            set_input_text(page.new_password_input, "new password 123", cx.app());
            set_input_text(page.confirm_password_input, "new password 123", cx.app());
        });
        // The hold has to be in place before the change starts; otherwise the answer could arrive
        // before the test has reopened the page.
        server_.hold_route("PUT", PASSWORD_PATH);
        now([](NorvexView& v, NorvexView::Cx& cx) { v.profile_page->change_password(v, cx); });
        // False means the request did not arrive to be held, so callers assert on the result
        // before they go on.
        return run_until_held("PUT", PASSWORD_PATH);
    }
};

// A save that answers after the page was left and opened again brings the
// account up to date but leaves the form opened since alone: its inputs, its
// texts and the busy mark of the password change running from it.
TEST_F(HeldProfileRequests, AResultAfterThePageWasReopenedChangesOnlyTheAccount) {
    set_text(&ProfilePage::profile_name_input, "Bea");
    server_.hold_route("PUT", PROFILE_PATH);
    now([](NorvexView& v, NorvexView::Cx& cx) { v.profile_page->save_profile(v, cx); });
    ASSERT_TRUE(run_until_held("PUT", PROFILE_PATH));
    reopen();
    // The account still has its old name while the save is held, so the reopened form starts from
    // "Ann" and the typed "Bea" is gone.
    EXPECT_EQ(text_of("prof-name-inp"), "Ann");
    ASSERT_TRUE(change_password_held());

    server_.release_route("PUT", PROFILE_PATH);
    // The password request is still held at this point, so the view cannot become idle; the test
    // waits for the account's name to change instead.
    EXPECT_TRUE(t_.run_until([&] { return view().account->user.name == "Bea"; }));
    // The mark names the action that is running. A late save that simply cleared it would enable
    // the password button in the middle of a change.
    EXPECT_TRUE(view().profile_page->profile_busy == ProfileAction::ChangePassword) << "the running change stays busy";
    EXPECT_FALSE(enabled("prof-save-pass-btn"));
    EXPECT_TRUE(texts().name_message.empty());
    EXPECT_EQ(text_of("prof-name-inp"), "Ann") << "the reopened form keeps what it showed";
    EXPECT_NE(view().notice, "Profile saved.");

    // With the profile save answered, this was the last held request. Its form is still the one
    // shown, so this result does reach the texts.
    release_held("PUT", PASSWORD_PATH);
    EXPECT_EQ(text_of("prof-pass-message"), "Password changed.") << "the form's own result still applies";
    EXPECT_FALSE(view().profile_page->profile_busy);
    EXPECT_EQ(view().session_phase, SessionPhase::Unlocked);
}

// The password change's new sign-in is kept even when its form is gone by the
// time it answers: the old one ended with the change.
TEST_F(HeldProfileRequests, APasswordChangeAnsweringAfterThePageWasLeftKeepsTheNewSignIn) {
    // A fixed token that differs from the one the view started with shows that the sign-in after
    // the change was really taken over.
    server_.http().route(
        "POST", "/api/v1/auth/login",
        json_response(200, R"({"token_type":"Bearer","token":"fresh-token","expires_at":"2099-01-01T00:00:00Z"})"));
    ASSERT_TRUE(change_password_held());
    reopen();
    release_held("PUT", PASSWORD_PATH);
    ASSERT_TRUE(view().bearer_token);
    EXPECT_EQ(view().bearer_token->view(), "fresh-token");
    // The reopened form did not start the change, so it gets neither its message nor its busy
    // mark, although the token is kept.
    EXPECT_TRUE(texts().password_message.empty());
    EXPECT_FALSE(view().profile_page->profile_busy);
}

TEST_F(ProfilePageTest, AnUnauthorizedAnswerSignsOut) {
    server_.http().route("PUT", PROFILE_PATH, json_response(401, R"({"message":"Unauthenticated."})"));
    set_text(&ProfilePage::profile_name_input, "Bea");
    tap("prof-save-name-btn");
    EXPECT_EQ(view().session_phase, SessionPhase::SignedOut);
    EXPECT_TRUE(token_forgotten());
}

TEST_F(ProfilePageTest, DeletesTheAccountOnlyWithTheExactName) {
    server_.http().route("DELETE", "/api/v1/account", json_response(204, ""));
    // Empty, wrong in letter case, and with a space after it: the confirmation is neither trimmed
    // nor compared without case, in contrast to the name and e-mail forms.
    for (const char* typed : {"", "ann", "Ann "}) {
        SCOPED_TRACE(typed);
        set_text(&ProfilePage::account_delete_confirm_input, typed);
        EXPECT_FALSE(enabled("prof-delete-account-btn"));
        // Calls the method past the disabled button: the method has to make the check itself, and
        // not lean on the button's state.
        act([](NorvexView& v, NorvexView::Cx& cx) { v.profile_page->delete_account(v, cx); });
        EXPECT_EQ(count("DELETE", "/api/v1/account"), 0u);
    }
    set_text(&ProfilePage::account_delete_confirm_input, "Ann");
    tap("prof-delete-account-btn");
    const std::optional<json::Value> body = last_body("DELETE", "/api/v1/account");
    ASSERT_TRUE(body);
    EXPECT_EQ(member(*body, "confirmation_name"), "Ann");
    EXPECT_EQ(view().session_phase, SessionPhase::SignedOut);
    EXPECT_TRUE(token_forgotten());
    EXPECT_TRUE(key_forgotten());
}

class NamelessAccount : public testing::UnlockedView {
protected:
    // Static because it is called to build the base class's argument, before the fixture itself
    // exists.
    static testing::FakeAccount nameless() {
        testing::FakeAccount account = testing::account_with_key();
        account.name = "";
        return account;
    }
    NamelessAccount() : UnlockedView({.account = nameless()}) {}
};

// With an empty account name the untouched, empty confirmation equals it exactly, so the
// comparison alone would allow the deletion. Both the button and the method have to refuse the
// empty text as well.
TEST_F(NamelessAccount, AnEmptyConfirmationNeverDeletes) {
    act([](NorvexView& v, NorvexView::Cx& cx) { page_kit::show_page(v, Page::Profile, cx); });
    EXPECT_FALSE(enabled("prof-delete-account-btn"));
    act([](NorvexView& v, NorvexView::Cx& cx) { v.profile_page->delete_account(v, cx); });
    // Looks at the method of each logged request, whatever its path, so a deletion sent elsewhere
    // would show too.
    for (const LoggedRequest& r : server_.http().requests()) EXPECT_NE(r.method, "DELETE");
    EXPECT_EQ(view().session_phase, SessionPhase::Unlocked);
}

class ProfileScreenshots : public testing::ViewHarness {
protected:
    // Real fonts are asked for because these tests are about the drawn page and not about its
    // state.
    ProfileScreenshots() : ViewHarness({.account = testing::account_with_data(), .real_fonts = true}) {}
};

TEST_F(ProfileScreenshots, Page) {
    unlock();
    act([](NorvexView& v, NorvexView::Cx& cx) { page_kit::show_page(v, Page::Profile, cx); });
    // Written straight into the page's texts, which puts an error line and a success line into the
    // same picture without any request.
    act([](NorvexView& v, NorvexView::Cx&) {
        v.profile_page->profile_texts.password_error = "The new passwords do not match.";
        v.profile_page->profile_texts.name_message = "Profile saved.";
    });
    screenshot("profile_page_en");
    for (Locale locale : {Locale::Hu, Locale::Ro}) {
        act([locale](NorvexView& v, NorvexView::Cx& cx) { v.set_locale(locale, cx); });
        // Each locale but Hungarian gets the Romanian name here, so another language in the list
        // needs a name of its own or it would write over that picture.
        screenshot(locale == Locale::Hu ? "profile_page_hu" : "profile_page_ro");
    }
}

}  // namespace
}  // namespace norvex
