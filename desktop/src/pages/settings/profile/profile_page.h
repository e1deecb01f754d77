#pragma once
// The profile page: the name, the password, the sign-in e-mail and the
// deletion of the account, four forms of which one runs at a time.

#include <cstdint>
#include <optional>
#include <string>

#include "api/account.h"
#include "base/secret.h"
#include "main/input_set.h"
#include "main/norvex_view.h"
#include "ui.h"

namespace norvex {

// The page's lines: an error and a success text for each of its three
// forms, and the account deletion's error. They hold English and are
// translated when drawn (a server's message shows as received).
struct ProfileTexts {
    std::string name_error;
    std::string name_message;
    std::string password_error;
    std::string password_message;
    std::string email_error;
    std::string email_message;
    std::string delete_account_error;
};

enum class ProfileAction : std::uint8_t { SaveName = 0, ChangePassword = 1, ChangeEmail = 2, DeleteAccount = 3 };

struct ProfilePage {
    using Input = NorvexView::Input;
    Input profile_name_input;
    Input current_password_input;
    Input new_password_input;
    Input confirm_password_input;
    Input profile_email_input;
    Input email_password_input;
    Input account_delete_confirm_input;
    InputSet inputs;
    ProfileTexts profile_texts;
    std::optional<ProfileAction> profile_busy;
    // Counts the openings of the page: a task captures the number of the
    // form it started from, and its result changes only that form, never
    // one opened since.
    std::uint64_t form_instance = 0;

    static ProfilePage create(NorvexView& view, NorvexView::Cx& cx);
    ui::Element render(NorvexView& view, ui::Window& window, NorvexView::Cx& cx);

    // Fills the inputs from the session and clears the texts; every door to
    // the page does it (page_kit::show_page).
    void prepare_profile(NorvexView& view, NorvexView::Cx& cx);
    void back_to_settings(NorvexView& view, NorvexView::Cx& cx);
    void save_profile(NorvexView& view, NorvexView::Cx& cx);
    void change_password(NorvexView& view, NorvexView::Cx& cx);
    void change_email(NorvexView& view, NorvexView::Cx& cx);
    void delete_account(NorvexView& view, NorvexView::Cx& cx);

    // What the buttons allow; the actions check the same.
    bool can_save_name(const NorvexView& view) const;
    bool can_change_email(const NorvexView& view) const;
    bool can_delete_account(const NorvexView& view) const;

    // What the account and the session gain from a result applies whatever
    // `instance` is; the form's texts, inputs and busy mark only while it is
    // still the form shown.
    void on_save_profile_done(NorvexView& view, TaskOutcome<account::AccountSession> outcome, std::uint64_t instance,
                              NorvexView::Cx& cx);
    void on_change_email_done(NorvexView& view, TaskOutcome<account::AccountSession> outcome, std::uint64_t instance,
                              NorvexView::Cx& cx);
    void on_change_password_done(NorvexView& view, TaskOutcome<std::optional<SecretString>> outcome,
                                 std::uint64_t instance, NorvexView::Cx& cx);
    void on_delete_account_done(NorvexView& view, TaskOutcome<void> outcome, std::uint64_t account_id,
                                std::uint64_t instance, NorvexView::Cx& cx);

    // A change clears the texts of its form.
    void on_name_changed(NorvexView& view, NorvexView::Cx& cx);
    void on_password_changed(NorvexView& view, NorvexView::Cx& cx);
    void on_email_changed(NorvexView& view, NorvexView::Cx& cx);
    void on_delete_confirmation_changed(NorvexView& view, NorvexView::Cx& cx);
};

}  // namespace norvex
