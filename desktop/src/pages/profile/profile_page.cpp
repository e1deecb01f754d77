/*
 * Sets up the profile page's text inputs from one table and drops a form's old texts once its
 * contents change. create() fills a new page through create_inputs, which takes the view, the
 * table and the page's own input set. From then on the change handlers named in the table touch
 * nothing but profile_texts, while render() reads the locale and draws a titled placeholder.
 */
#include "pages/profile/profile_page.h"

#include "main/view_inputs.h"
#include "settings/i18n.h"
#include "theme/theme.h"

namespace norvex {

namespace {

using P = ProfilePage;

// Rows name page members through member pointers, so the table is tied to no page instance. Rows
// sharing a handler form one group: editing any of the three password inputs clears the same pair
// of texts.
const InputRow<ProfilePage> INPUTS[] = {
    {&P::profile_name_input, {}, &P::on_name_changed},
    {&P::current_password_input, {.masked = true}, &P::on_password_changed},
    {&P::new_password_input,
     {.masked = true, .placeholder = "at least 10 characters", .translated = true},
     &P::on_password_changed},
    {&P::confirm_password_input, {.masked = true}, &P::on_password_changed},
    {&P::profile_email_input, {}, &P::on_email_changed},
    {&P::email_password_input, {.masked = true}, &P::on_email_changed},
    {&P::account_delete_confirm_input, {}, &P::on_delete_confirmation_changed},
};

}  // namespace

ProfilePage ProfilePage::create(NorvexView& view, NorvexView::Cx& cx) {
    ProfilePage page;
    create_inputs(page, page.inputs, INPUTS, view, cx);
    return page;
}

ui::Element ProfilePage::render(NorvexView& view, ui::Window&, NorvexView::Cx&) {
    return theme::page_placeholder("page-title-7", i18n::tr(view.preferences.locale, "my profile"));
}

void ProfilePage::on_name_changed(NorvexView&, NorvexView::Cx&) {
    profile_texts.name_error.clear();
    profile_texts.name_message.clear();
}

void ProfilePage::on_password_changed(NorvexView&, NorvexView::Cx&) {
    profile_texts.password_error.clear();
    profile_texts.password_message.clear();
}

void ProfilePage::on_email_changed(NorvexView&, NorvexView::Cx&) {
    profile_texts.email_error.clear();
    profile_texts.email_message.clear();
}

void ProfilePage::on_delete_confirmation_changed(NorvexView&, NorvexView::Cx&) {
    profile_texts.delete_account_error.clear();
}

}  // namespace norvex
