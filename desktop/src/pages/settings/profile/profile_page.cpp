/*
 * Builds the profile page and reacts to edits of its inputs. ProfilePage::create makes the seven
 * inputs from one table; render packs the view, the page and a weak handle into a Form, from which
 * the back link and the four cards are built anew at each draw. A click goes through on_view to a
 * ProfilePage method, while an edit goes to the change handler of its form, which clears that
 * form's texts and notifies. The cards share the single profile_busy mark, so one running action
 * disables the buttons of all four.
 */
#include "pages/settings/profile/profile_page.h"

#include <string>
#include <utility>

#include "main/listeners.h"
#include "main/view_inputs.h"
#include "pages/settings/settings_page.h"
#include "settings/i18n.h"
#include "theme/theme.h"

namespace norvex {

namespace {

namespace ts = theme::text_size;
using P = ProfilePage;
// An upper bound, not a fixed size: the cards take the full width and stop growing here.
constexpr float CARD_WIDTH = 768;

// Each row ties an input member to its options, its change handler and, in the fourth place, the
// method that the form's button also calls. The three password rows share one handler because they
// share one pair of texts, and so do the two e-mail rows. The deletion row has no fourth entry: no
// action is tied to that input, and the card's button is what leads to delete_account.
const InputRow<ProfilePage> INPUTS[] = {
    {&P::profile_name_input, {}, &P::on_name_changed, &P::save_profile},
    {&P::current_password_input, {.masked = true}, &P::on_password_changed, &P::change_password},
    {&P::new_password_input,
     {.masked = true, .placeholder = "at least 10 characters", .translated = true},
     &P::on_password_changed,
     &P::change_password},
    {&P::confirm_password_input, {.masked = true}, &P::on_password_changed, &P::change_password},
    {&P::profile_email_input, {}, &P::on_email_changed, &P::change_email},
    {&P::email_password_input, {.masked = true}, &P::on_email_changed, &P::change_email},
    {&P::account_delete_confirm_input, {}, &P::on_delete_confirmation_changed},
};

// What the card builders need for one draw. It holds references and is built on the stack in
// render, so nothing that runs later may keep it: click handlers take a copy of weak instead.
struct Form {
    const NorvexView& view;
    const ProfilePage& page;
    ui::Window& window;
    NorvexView::Cx& cx;
    ui::WeakEntity<NorvexView> weak;

    // Looks the key up with the locale of the moment, so texts stored in English follow a change
    // of language at the next draw.
    std::string tr(std::string_view key) const { return i18n::tr(view.preferences.locale, key); }
    // Asks whether a value is present, not what it is: SaveName is 0 and still counts as busy.
    bool busy() const { return page.profile_busy.has_value(); }
    // An empty optional equals no action, so this is false for all four while nothing runs.
    bool busy_with(ProfileAction action) const { return page.profile_busy == action; }
};

ui::Div field(const Form& f, std::string label, const NorvexView::Input& input, std::string id) {
    return theme::labelled_field(std::move(label), theme::form_input(input, std::move(id), f.window, f.cx.app()));
}

ui::Div heading(std::string text, ui::Hsla color) {
    return ui::div().text_size(ts::card_title).font_weight(500).text_color(color).child(ui::text(std::move(text)));
}

// The common shell of the three editing forms. Callers append the fields, then the text lines,
// then the button, and the order of those calls is the order on screen.
ui::Div form_card(std::string id, ui::Div heading) {
    return theme::card().id(std::move(id)).w_full().max_w(CARD_WIDTH).flex_col().gap(16).child(std::move(heading));
}

// The error and the success line of a form, each only when it has a text.
ui::Div with_lines(const Form& f, ui::Div card, std::string id, const std::string& error, const std::string& message) {
    // The id is copied into each line's id, not moved, because both branches may need it:
    // "prof-name" gives "prof-name-error" and "prof-name-message". The card is moved into each
    // child call and must be assigned back.
    if (!error.empty()) {
        card = std::move(card).child(ui::div()
                                         .id(id + "-error")
                                         .text_size(ts::label)
                                         .text_color(theme::error_text())
                                         .child(ui::text(f.tr(error))));
    }
    if (!message.empty()) {
        card = std::move(card).child(ui::div()
                                         .id(id + "-message")
                                         .text_size(ts::label)
                                         .text_color(theme::success())
                                         .child(ui::text(f.tr(message))));
    }
    return card;
}

// The label depends on this form's own action, the disabling on any action. While ChangeEmail
// runs, the e-mail button reads "saving…", whereas the name and password buttons keep their idle
// label but are disabled too.
ui::Div save_button(const Form& f, std::string id, ProfileAction action, std::string_view idle, bool enabled,
                    ui::ClickHandler on_click) {
    return ui::div().flex_row().child(theme::primary_button({.id = std::move(id),
                                                             .label = f.tr(f.busy_with(action) ? "saving…" : idle),
                                                             .compact = true,
                                                             .disabled = f.busy() || !enabled},
                                                            std::move(on_click)));
}

ui::Div name_card(const Form& f) {
    const ProfileTexts& texts = f.page.profile_texts;
    ui::Div card = form_card("prof-name-card", heading(f.tr("profile details"), theme::ink()))
                       .child(field(f, f.tr("name"), f.page.profile_name_input, "prof-name-inp"));
    card = with_lines(f, std::move(card), "prof-name", texts.name_error, texts.name_message);
    // can_save_name is asked at every draw, so the button follows the typing only because
    // on_name_changed notifies.
    return std::move(card).child(save_button(f, "prof-save-name-btn", ProfileAction::SaveName, "save profile",
                                             f.page.can_save_name(f.view), on_view(f.weak, &P::save_profile)));
}

ui::Div password_card(const Form& f) {
    const ProfileTexts& texts = f.page.profile_texts;
    ui::Div card =
        form_card("prof-pass-card", heading(f.tr("change password"), theme::ink()))
            .child(field(f, f.tr("current password"), f.page.current_password_input, "prof-cur-pass-inp"))
            .child(field(f, f.tr("new password"), f.page.new_password_input, "prof-new-pass-inp"))
            .child(field(f, f.tr("confirm new password"), f.page.confirm_password_input, "prof-conf-pass-inp"));
    card = with_lines(f, std::move(card), "prof-pass", texts.password_error, texts.password_message);
    // Passes true for enabled, so only a running action disables this button. The card judges
    // nothing about the three inputs; a click reaches change_password whatever they hold.
    return std::move(card).child(save_button(f, "prof-save-pass-btn", ProfileAction::ChangePassword, "change password",
                                             true, on_view(f.weak, &P::change_password)));
}

ui::Div email_card(const Form& f) {
    const ProfileTexts& texts = f.page.profile_texts;
    ui::Div card = form_card("prof-email-card", heading(f.tr("change email"), theme::ink()))
                       .child(field(f, f.tr("sign-in email"), f.page.profile_email_input, "prof-email-inp"))
                       .child(field(f, f.tr("current password"), f.page.email_password_input, "prof-email-pass-inp"));
    card = with_lines(f, std::move(card), "prof-email", texts.email_error, texts.email_message);
    return std::move(card).child(save_button(f, "prof-save-email-btn", ProfileAction::ChangeEmail, "change email",
                                             f.page.can_change_email(f.view), on_view(f.weak, &P::change_email)));
}

// Built without form_card because the heading and the warning sit closer together (gap 6) than the
// other parts (gap 16).
ui::Div danger_card(const Form& f) {
    // Without an account the name is empty, and the prompt is still drawn.
    const std::string name = f.view.account ? f.view.account->user.name : std::string();
    const Locale locale = f.view.preferences.locale;
    ui::Div card =
        theme::card()
            .id("prof-delete-card")
            .w_full()
            .max_w(CARD_WIDTH)
            .flex_col()
            .gap(16)
            .child(ui::div()
                       .flex_col()
                       .gap(6)
                       .child(heading(f.tr("danger zone"), theme::danger_hover()))
                       .child(ui::div().w_full().text_size(ts::label).line_height(20).child(
                           ui::text(f.tr("Deleting your account permanently erases your profile and all your financial "
                                         "records. This cannot be undone.")))))
            .child(field(f,
                         i18n::tr_params(locale, "To confirm deletion, enter your profile name exactly: {name}.",
                                         {{"name", name}}),
                         f.page.account_delete_confirm_input, "prof-del-name-inp"));
    // A deletion has no success text, and the empty string keeps with_lines from adding that line.
    card = with_lines(f, std::move(card), "prof-delete", f.page.profile_texts.delete_account_error, "");
    // Only the label needs this; the button is disabled by any running action, or as long as
    // can_delete_account refuses.
    const bool deleting = f.busy_with(ProfileAction::DeleteAccount);
    return std::move(card).child(ui::div().flex_row().child(
        theme::danger_button({.id = "prof-delete-account-btn",
                              .label = f.tr(deleting ? "deleting…" : "permanently delete account"),
                              .disabled = f.busy() || !f.page.can_delete_account(f.view)},
                             on_view(f.weak, &P::delete_account))));
}

// The whole row takes the click, while the underline covers the word alone and not the arrow.
ui::Div back_link(const Form& f) {
    return ui::div()
        .id("profile-back-settings")
        .flex_row()
        .gap(6)
        .items_center()
        .cursor_pointer()
        .text_size(ts::label)
        .text_color(theme::ink())
        .on_click(on_view(f.weak, &P::back_to_settings))
        .child(theme::icon("norvex/arrow-left.svg", theme::ink(), 14, 14))
        .child(ui::div().underline().child(ui::text(f.tr("settings"))));
}

}  // namespace

// Leaves the form texts empty, profile_busy unset and form_instance at 0; the values from the
// session come later, with prepare_profile.
ProfilePage ProfilePage::create(NorvexView& view, NorvexView::Cx& cx) {
    ProfilePage page;
    create_inputs(page, page.inputs, INPUTS, view, cx);
    return page;
}

// The Form lives only for this call, which is enough because the cards are finished before it
// returns.
ui::Element ProfilePage::render(NorvexView& view, ui::Window& window, NorvexView::Cx& cx) {
    const Form f{view, *this, window, cx, cx.weak_entity()};
    return ui::div()
        .id("profile-page")
        .w_full()
        .pt(28)
        .pr(40)
        .pb(36)
        .pl(40)
        .flex_col()
        .items_start()
        .gap(16)
        .text_color(theme::ink())
        .child(back_link(f))
        .child(ui::div()
                   .id("page-title-7")
                   .role(ui::Role::Heading)
                   .mb(4)
                   .text_size(ts::workspace_title)
                   .line_height(35)
                   .font_weight(400)
                   .child(ui::text(f.tr("my profile"))))
        .child(name_card(f))
        .child(password_card(f))
        .child(email_card(f))
        .child(danger_card(f))
        .child(settings_views::settings_footer(view, "prof"));
}

// The notify is needed even when both texts were already empty: whether the save button is enabled
// is worked out in render from the input's present value.
void ProfilePage::on_name_changed(NorvexView&, NorvexView::Cx& cx) {
    profile_texts.name_error.clear();
    profile_texts.name_message.clear();
    cx.notify();
}

// Runs for any of the three password inputs, so correcting one of them removes an error that was
// about another.
void ProfilePage::on_password_changed(NorvexView&, NorvexView::Cx& cx) {
    profile_texts.password_error.clear();
    profile_texts.password_message.clear();
    cx.notify();
}

// Serves the address and its password input alike, and the redraw asks can_change_email again.
void ProfilePage::on_email_changed(NorvexView&, NorvexView::Cx& cx) {
    profile_texts.email_error.clear();
    profile_texts.email_message.clear();
    cx.notify();
}

// Clears one text only, as a deletion has no success line. The redraw lets can_delete_account
// compare the newly typed text.
void ProfilePage::on_delete_confirmation_changed(NorvexView&, NorvexView::Cx& cx) {
    profile_texts.delete_account_error.clear();
    cx.notify();
}

}  // namespace norvex
