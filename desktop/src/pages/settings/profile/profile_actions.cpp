// The profile page's four actions and their results. One runs at a time
// (profile_busy); the passwords travel in zeroing secrets from the input to
// the job.

#include <string>
#include <utility>

#include "api/jobs/profile.h"
#include "main/input_updates.h"
#include "main/view_tasks.h"
#include "page_kit/navigation.h"
#include "pages/settings/profile/profile_page.h"
#include "runtime_job.h"

namespace norvex {

namespace {

namespace write = input_entity_update;

// The first three texts go both into the form's message and into show_notice. The last is an error
// of the password form alone.
constexpr std::string_view PROFILE_SAVED = "Profile saved.";
constexpr std::string_view PASSWORD_CHANGED = "Password changed.";
constexpr std::string_view EMAIL_CHANGED = "Sign-in email changed.";
constexpr std::string_view PASSWORDS_DIFFER = "The new passwords do not match.";

SecretString read_secret(const NorvexView::Input& input) { return SecretString(input.read().text()); }

// ASCII letters compared without case, every other byte as it is.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Covers all seven inputs, not just those of the running action, so no form can be edited while a
// job runs. Every path that resets profile_busy also enables the inputs again.
void set_inputs_disabled(ProfilePage& page, bool disabled, ui::App& app) {
    for (NorvexView::Input* input : {&page.profile_name_input, &page.current_password_input, &page.new_password_input,
                                     &page.confirm_password_input, &page.profile_email_input,
                                     &page.email_password_input, &page.account_delete_confirm_input}) {
        input->update(app, [&](ui::TextInput& in, ui::Context<ui::TextInput>& cx) { in.set_disabled(disabled, cx); });
    }
}

// Awaits the job, then enters the view again through the weak handle, so that the callback gets a
// live view and context. The parameters are taken by value because a coroutine copies them into
// its frame: the caller has long returned when the job ends, and references to its locals would
// dangle.
template <class T, class Job, class Callback>
ui::Task profile_task(WeakView view, ui::App* app, Job job, Callback callback) {
    TaskOutcome<T> outcome = co_await ui::await_runtime(std::move(job));
    reenter_with_window(view, *app, std::move(outcome),
                        [&callback](NorvexView& v, TaskOutcome<T> o, ui::Window&, NorvexView::Cx& cx) {
                            callback(v, std::move(o), cx);
                        });
}

}  // namespace

bool ProfilePage::can_save_name(const NorvexView& view) const {
    if (profile_busy || !view.account) return false;
    const std::string name = read_input_text(profile_name_input);
    return !name.empty() && name != view.account->user.name;
}

bool ProfilePage::can_change_email(const NorvexView& view) const {
    if (profile_busy || !view.account) return false;
    const std::string email = read_input_text(profile_email_input);
    return !email.empty() && !equal_ignoring_ascii_case(email, view.account->user.email);
}

// An empty name never confirms: an account without a name would otherwise
// be deleted by a confirmation left blank.
bool ProfilePage::can_delete_account(const NorvexView& view) const {
    if (profile_busy || !view.account) return false;
    const std::string& name = view.account->user.name;
    // The raw text must match the name byte for byte, letter case included.
    return !name.empty() && account_delete_confirm_input.read().text() == name;
}

// Puts the form back to the account's current values and opens a new form instance. It may run
// while a job is still under way, so it also clears that job's busy mark and its lock on the
// inputs.
void ProfilePage::prepare_profile(NorvexView& view, NorvexView::Cx& cx) {
    ui::App& app = cx.app();
    // Text set from code must not be handled as the user's typing, so input events are suppressed
    // around the writes and let through again afterwards.
    view.suppress_input_events = true;
    write::set_text(profile_name_input, view.account ? view.account->user.name : "", app);
    write::set_text(profile_email_input, view.account ? view.account->user.email : "", app);
    for (const NorvexView::Input* input : {&current_password_input, &new_password_input, &confirm_password_input,
                                           &email_password_input, &account_delete_confirm_input}) {
        write::clear(*input, app);
    }
    view.suppress_input_events = false;
    set_inputs_disabled(*this, false, app);
    profile_texts = {};
    profile_busy.reset();
    // Each action captures this number when it starts. A save begun under 4 that ends after this
    // made it 5 still updates the account, but leaves the texts, the inputs and the busy mark to
    // the new form.
    ++form_instance;
    cx.notify();
}

void ProfilePage::back_to_settings(NorvexView& view, NorvexView::Cx& cx) {
    page_kit::show_page(view, Page::Settings, cx);
}

// All checks come before profile_busy is set, so an early return leaves the form unlocked. Once it
// is set, the way back is the result handler or prepare_profile.
void ProfilePage::save_profile(NorvexView& view, NorvexView::Cx& cx) {
    if (profile_busy || !view.account) return;
    Result<api::NorvexClient, api::ApiError> client = view.make_client();
    if (!client) return;
    std::string name = read_input_text(profile_name_input);
    if (name.empty()) return;
    profile_busy = ProfileAction::SaveName;
    profile_texts.name_error.clear();
    profile_texts.name_message.clear();
    set_inputs_disabled(*this, true, cx.app());
    cx.notify();
    view.track_task(cx.spawn(profile_task<account::AccountSession>(
        cx.weak_entity(), &cx.app(), jobs::save_profile(std::move(*client), view.account->user.id, std::move(name)),
        [instance = form_instance](NorvexView& v, TaskOutcome<account::AccountSession> o, NorvexView::Cx& c) {
            v.profile_page->on_save_profile_done(v, std::move(o), instance, c);
        })));
}

void ProfilePage::change_password(NorvexView& view, NorvexView::Cx& cx) {
    if (profile_busy || !view.account) return;
    Result<api::NorvexClient, api::ApiError> client = view.make_client();
    if (!client) return;
    SecretString current = read_secret(current_password_input);
    SecretString fresh = read_secret(new_password_input);
    SecretString confirmation = read_secret(confirm_password_input);
    // The confirmation needs no test of its own: the new password is not empty here, so a blank
    // confirmation fails the comparison below.
    if (current.empty() || fresh.empty()) return;
    // A mismatch is settled locally, before the busy mark and the lock, so the user can correct
    // the inputs at once and no job is started.
    if (fresh != confirmation) {
        profile_texts.password_error = PASSWORDS_DIFFER;
        cx.notify();
        return;
    }
    profile_busy = ProfileAction::ChangePassword;
    profile_texts.password_error.clear();
    profile_texts.password_message.clear();
    set_inputs_disabled(*this, true, cx.app());
    cx.notify();
    // The result is an optional token, so success has two forms: the password changed with a new
    // sign-in, or changed without one. The result handler treats them differently.
    view.track_task(cx.spawn(profile_task<std::optional<SecretString>>(
        cx.weak_entity(), &cx.app(),
        jobs::change_password(std::move(*client), view.account->user.id, std::move(current), std::move(fresh),
                              std::move(confirmation), view.account->user.email),
        [instance = form_instance](NorvexView& v, TaskOutcome<std::optional<SecretString>> o, NorvexView::Cx& c) {
            v.profile_page->on_change_password_done(v, std::move(o), instance, c);
        })));
}

void ProfilePage::change_email(NorvexView& view, NorvexView::Cx& cx) {
    if (profile_busy || !view.account) return;
    Result<api::NorvexClient, api::ApiError> client = view.make_client();
    if (!client) return;
    std::string email = read_input_text(profile_email_input);
    SecretString password = read_secret(email_password_input);
    // Only blanks are refused here. Whether the address differs from the account's is tested in
    // can_change_email.
    if (email.empty() || password.empty()) return;
    profile_busy = ProfileAction::ChangeEmail;
    profile_texts.email_error.clear();
    profile_texts.email_message.clear();
    set_inputs_disabled(*this, true, cx.app());
    cx.notify();
    view.track_task(cx.spawn(profile_task<account::AccountSession>(
        cx.weak_entity(), &cx.app(),
        jobs::change_email(std::move(*client), view.account->user.id, std::move(email), std::move(password)),
        [instance = form_instance](NorvexView& v, TaskOutcome<account::AccountSession> o, NorvexView::Cx& c) {
            v.profile_page->on_change_email_done(v, std::move(o), instance, c);
        })));
}

void ProfilePage::delete_account(NorvexView& view, NorvexView::Cx& cx) {
    // Checks busy, account and typed name again at the moment of the action, which also makes the
    // account access below valid.
    if (!can_delete_account(view)) return;
    Result<api::NorvexClient, api::ApiError> client = view.make_client();
    if (!client) return;
    // Copied because the result handler clears this account's preferences by id, and view.account
    // may have changed by then.
    const std::uint64_t account_id = view.account->user.id;
    profile_busy = ProfileAction::DeleteAccount;
    profile_texts.delete_account_error.clear();
    set_inputs_disabled(*this, true, cx.app());
    cx.notify();
    view.track_task(cx.spawn(profile_task<void>(
        cx.weak_entity(), &cx.app(),
        jobs::delete_account(std::move(*client), account_id, std::string(account_delete_confirm_input.read().text())),
        [account_id, instance = form_instance](NorvexView& v, TaskOutcome<void> o, NorvexView::Cx& c) {
            v.profile_page->on_delete_account_done(v, std::move(o), account_id, instance, c);
        })));
}

// ---- results ------------------------------------------------------------------

void ProfilePage::on_save_profile_done(NorvexView& view, TaskOutcome<account::AccountSession> outcome,
                                       std::uint64_t instance, NorvexView::Cx& cx) {
    // Comes first in each result handler: when the session is ended here, neither the account nor
    // the form may be touched afterwards.
    if (view.end_session_if_unauthorized(outcome, cx)) return;
    // Two layers must both hold: the task ran to its end, and the result it carries is a success.
    const bool saved = outcome.succeeded() && outcome.value();
    // The server has the new name whichever form is shown now.
    if (saved) view.account = std::move(*outcome.value());
    // The busy mark and the lock may now belong to an action of the newer form, so an old result
    // must not release them. The redraw is still needed for the account's new data.
    if (instance != form_instance) {
        cx.notify();
        return;
    }
    profile_busy.reset();
    set_inputs_disabled(*this, false, cx.app());
    if (!saved) {
        profile_texts.name_error = failure_message(outcome);
        cx.notify();
        return;
    }
    view.suppress_input_events = true;
    write::set_text(profile_name_input, view.account->user.name, cx.app());
    // A confirmation typed so far was meant for the old name, and deletion is now checked against
    // the new one.
    write::clear(account_delete_confirm_input, cx.app());
    view.suppress_input_events = false;
    profile_texts.name_message = PROFILE_SAVED;
    view.show_notice(PROFILE_SAVED, cx);
    cx.notify();
}

// Follows the same order as on_save_profile_done: session, account, form instance, then the form.
void ProfilePage::on_change_email_done(NorvexView& view, TaskOutcome<account::AccountSession> outcome,
                                       std::uint64_t instance, NorvexView::Cx& cx) {
    if (view.end_session_if_unauthorized(outcome, cx)) return;
    const bool changed = outcome.succeeded() && outcome.value();
    if (changed) view.account = std::move(*outcome.value());
    if (instance != form_instance) {
        cx.notify();
        return;
    }
    profile_busy.reset();
    set_inputs_disabled(*this, false, cx.app());
    if (!changed) {
        profile_texts.email_error = failure_message(outcome);
        cx.notify();
        return;
    }
    view.suppress_input_events = true;
    // Shows the address from the returned session, not the text that was typed.
    write::set_text(profile_email_input, view.account->user.email, cx.app());
    write::clear(email_password_input, cx.app());
    view.suppress_input_events = false;
    profile_texts.email_message = EMAIL_CHANGED;
    view.show_notice(EMAIL_CHANGED, cx);
    cx.notify();
}

// Unlike the name and email results, this one does not stop when the form has been replaced: the
// token must be dealt with either way. The shown flag therefore guards just the form's parts.
void ProfilePage::on_change_password_done(NorvexView& view, TaskOutcome<std::optional<SecretString>> outcome,
                                          std::uint64_t instance, NorvexView::Cx& cx) {
    if (view.end_session_if_unauthorized(outcome, cx)) return;
    const bool shown = instance == form_instance;
    if (shown) {
        profile_busy.reset();
        set_inputs_disabled(*this, false, cx.app());
    }
    if (!outcome.succeeded() || !outcome.value()) {
        if (shown) profile_texts.password_error = failure_message(outcome);
        cx.notify();
        return;
    }
    if (shown) {
        view.suppress_input_events = true;
        // The email form's password is cleared as well, since one typed there before the change is
        // the old password.
        for (const NorvexView::Input* input :
             {&current_password_input, &new_password_input, &confirm_password_input, &email_password_input}) {
            write::clear(*input, cx.app());
        }
        view.suppress_input_events = false;
    }
    // The old sign-in ended with the change: the new token is kept, or the
    // session ends, even when the form was left meanwhile.
    std::optional<SecretString>& token = *outcome.value();
    if (!token) {
        // The password changed but the new sign-in failed: the old token is
        // no longer worth keeping.
        view.sign_out(cx);
        return;
    }
    // A keyring that cannot be written leaves the new token for this run only.
    auto save = [&view, &token] {
        return view.environment->keyring->save_bearer_token(view.preferences.server_url, SecretString(token->view()));
    };
    auto done = [](NorvexView& v, std::optional<jobs::KeychainSave> saved, NorvexView::Cx& vcx) {
        // No answer and a failed save are told to the user in the same way.
        if (!saved || !*saved) v.tell_keyring_trouble(KEYRING_NOT_REMEMBERED, vcx);
    };
    ask_keyring(view, cx, save, done);
    view.bearer_token = std::move(*token);
    if (shown) {
        profile_texts.password_message = PASSWORD_CHANGED;
        view.show_notice(PASSWORD_CHANGED, cx);
    }
    cx.notify();
}

void ProfilePage::on_delete_account_done(NorvexView& view, TaskOutcome<void> outcome, std::uint64_t account_id,
                                         std::uint64_t instance, NorvexView::Cx& cx) {
    if (view.end_session_if_unauthorized(outcome, cx)) return;
    const bool deleted = outcome.succeeded() && outcome.value();
    // Just the form's state depends on the instance. A deletion that succeeded must end the
    // session even if the form was replaced meanwhile.
    if (instance == form_instance) {
        profile_busy.reset();
        set_inputs_disabled(*this, false, cx.app());
        if (!deleted) profile_texts.delete_account_error = failure_message(outcome);
    }
    if (!deleted) {
        cx.notify();
        return;
    }
    // The predicate refuses every group, so none of the deleted account's collapsed groups is
    // retained. Preferences are saved only when the call returns true.
    if (view.preferences.retain_collapsed_groups(account_id, [](const std::string&) { return false; })) {
        view.save_preferences(cx);
    }
    view.reset_session(true, cx);
    cx.notify();
}

}  // namespace norvex
