#pragma once
// The profile page: its state with its inputs, created and reset with the
// session, and its render. It shows its title until its content is written.

#include <string>

#include "main/input_set.h"
#include "main/norvex_view.h"
#include "ui.h"

namespace norvex {

// The page's lines: an error and a success text for each of its three
// forms, and the account deletion's error.
struct ProfileTexts {
    std::string name_error;
    std::string name_message;
    std::string password_error;
    std::string password_message;
    std::string email_error;
    std::string email_message;
    std::string delete_account_error;
};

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

    static ProfilePage create(NorvexView& view, NorvexView::Cx& cx);
    ui::Element render(NorvexView& view, ui::Window& window, NorvexView::Cx& cx);

    // A change clears the texts of its form.
    void on_name_changed(NorvexView& view, NorvexView::Cx& cx);
    void on_password_changed(NorvexView& view, NorvexView::Cx& cx);
    void on_email_changed(NorvexView& view, NorvexView::Cx& cx);
    void on_delete_confirmation_changed(NorvexView& view, NorvexView::Cx& cx);
};

}  // namespace norvex
