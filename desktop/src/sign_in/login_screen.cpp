// The login screen: the language menu, the e-mail and password form and the
// promotional panel.

#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include "main/listeners.h"
#include "money/format.h"
#include "sign_in/sign_in.h"
#include "sign_in/sign_in_parts.h"
#include "theme/theme.h"

namespace norvex::sign_in {

namespace {

using Weak = ui::WeakEntity<NorvexView>;
namespace ts = theme::text_size;

// One entry of the language menu. The code ends the row's element id, so "hu" gives "lang-opt-hu".
// The name is what the language calls itself and is shown untranslated, so users can find their
// own language whatever the current locale is.
struct Language {
    Locale locale;
    const char* code;
    const char* name;
};
// Keep the rows in the numeric order of Locale: language_menu uses the enum value as an index into
// this table. A row out of place would put the wrong name on the trigger, although each row would
// still choose its own locale.
constexpr std::array<Language, 3> LANGUAGES{{
    {Locale::En, "en", "English"},
    {Locale::Hu, "hu", "Magyar"},
    {Locale::Ro, "ro", "Română"},
}};

// The promotional net worth: a fixed sample, not the user's (€482,960.00).
constexpr std::int64_t PROMO_NET_WORTH_CENTS = 48'296'000;

// The test for a popup comes first because open_popup may hold nothing. A different popup being
// open also counts as closed here.
bool language_menu_open(const NorvexView& view) {
    return view.open_popup && view.open_popup->variant == OpenPopup::LoginLanguage;
}

// A press on a row ends there: nothing under the menu sees it.
void keep_press_in_menu(const ui::MouseDownEvent&, ui::Window& window, ui::App&) { window.stop_propagation(); }

// One selectable language. The press is stopped at the row and the later click makes the choice,
// so the two handlers do separate jobs and both are needed. The locale is handed to on_view as a
// value to pass on to choose_language.
ui::Div language_row(const NorvexView& view, const Language& language, Weak weak) {
    const bool chosen = view.preferences.locale == language.locale;
    ui::Div row = ui::div()
                      .id(std::string("lang-opt-") + language.code)
                      .px(10)
                      .py(6)
                      .rounded(theme::radius::sm)
                      .flex_row()
                      .items_center()
                      .justify_between()
                      .gap(10)
                      .text_size(ts::small)
                      .text_color(theme::ink())
                      .on_mouse_down(ui::MouseButton::Left, keep_press_in_menu)
                      .on_click(on_view(weak, choose_language, language.locale))
                      .child(ui::text(language.name));
    // The shared choice styling is put on last, over the finished row, and marks the one whose
    // locale is the current preference.
    return theme::choice_entry(std::move(row), chosen);
}

// Builds the trigger and, while the popup is open, the menu beside it in the same wrapper. Open or
// closed is read from the view on each render; nothing is remembered here.
ui::Div language_menu(const NorvexView& view, Weak weak) {
    const bool open = language_menu_open(view);
    // The at() call throws for a locale that has no row in LANGUAGES, so a new Locale value needs
    // its row in the table as well.
    const Language& current = LANGUAGES.at(static_cast<std::size_t>(view.preferences.locale));
    ui::Div trigger =
        theme::select_trigger({.id = "auth-lang-trigger",
                               .label = current.name,
                               .compact = true,
                               .open = open,
                               .accessible_label = tr(view, "Language")},
                              on_view(weak, &NorvexView::toggle_popup, OpenPopup::of(OpenPopup::LoginLanguage)));
    // The wrapper is the positioned parent of the menu, which keeps the menu's corner and offset
    // tied to the trigger instead of to the whole panel.
    ui::Div wrapper = ui::div().id("auth-lang-popup").relative().child(std::move(trigger));
    if (!open) return wrapper;
    // The close handler names the popup it is meant for, so the request is about this menu and not
    // about whichever popup is open at that moment.
    ui::Div menu = theme::popup_menu(
        {.id = "auth-lang-menu", .corner = ui::Corner::BottomRight, .offset = {0, 5}, .min_width = 124},
        on_view(weak, &NorvexView::close_popup, OpenPopup::LoginLanguage));
    for (const Language& language : LANGUAGES) menu = std::move(menu).child(language_row(view, language, weak));
    return std::move(wrapper).child(std::move(menu));
}

// The submit button is off during a running sign-in and until both fields are filled. The e-mail
// is trimmed before the test and the password is not: an e-mail of three spaces counts as empty,
// while a password of three spaces counts as entered, since spaces may belong to it.
bool login_disabled(const NorvexView& view) {
    return view.auth_busy || view.login_password_input.read().text().empty() ||
           view.login_email_input.read().trimmed_text().empty();
}

// Stacks the form from top to bottom in the order of the child calls: heading, fields, messages,
// submit button, cancel link, notice. Each optional part is appended by moving the form through
// child() and assigning it back; without the assignment the form would be left moved-from.
ui::Div login_form(NorvexView& view, ui::Window& window, NorvexView::Cx& cx, Weak weak) {
    ui::Div heading = ui::div()
                          .flex_col()
                          .gap(8)
                          .mb(12)
                          .child(ui::div()
                                     .id("login-title")
                                     .role(ui::Role::Heading)
                                     .text_size(ts::display)
                                     .line_height(39)
                                     .text_color(theme::ink())
                                     .child(ui::text(tr(view, "welcome back"))))
                          .child(text_line(tr(view, "log in to see where you stand today"), ts::base, theme::muted()));
    ui::Div password = theme::secret_field(view.login_password_input, "login-password", window, cx.app(),
                                           {tr(view, "show"), tr(view, "hide")});
    // The e-mail field asks for the initial focus, so typing can start there without a click.
    ui::Div form = ui::div()
                       .w_full()
                       .max_w(400)
                       .flex_col()
                       .gap(18)
                       .child(std::move(heading))
                       .child(theme::labelled_field(
                           tr(view, "email"),
                           theme::form_input(view.login_email_input, "login-email", window, cx.app()).initial_focus()))
                       .child(theme::labelled_field(tr(view, "password"), std::move(password)));
    // The note and the error below hold translation keys, not finished text. They are translated
    // on each render and so follow a change of language made while they are showing.
    if (!view.session_ended_note.empty()) {
        form = std::move(form).child(
            text_line(tr(view, view.session_ended_note), ts::label, theme::ink()).id("login-session-ended"));
    }
    if (!view.auth_error.empty()) {
        form = std::move(form).child(
            text_line(tr(view, view.auth_error), ts::label, theme::error_text()).id("login-error"));
    }
    // The label and the disabled state both depend on auth_busy, so the button shows progress
    // exactly while a running sign-in keeps it from being pressed again.
    form =
        std::move(form).child(theme::primary_button({.id = "submit-login-btn",
                                                     .label = tr(view, view.auth_busy ? progress_text(view) : "log in"),
                                                     .disabled = login_disabled(view),
                                                     .full_width = true},
                                                    on_view(weak, &NorvexView::login)));
    // The submit button is disabled while busy, so the way to stop the attempt is a separate link
    // that exists only for that time.
    if (view.auth_busy) form = std::move(form).child(cancel_link(view, "cancel-sign-in-btn", weak));
    if (std::optional<ui::Div> notice = sign_in_notice(view, weak)) form = std::move(form).child(std::move(*notice));
    return form;
}

// The promotional panel. Its figures are samples and do not come from an account; the view is read
// just for the locale, which decides the wording and the money format.
ui::Div login_promo(const NorvexView& view) {
    const Locale locale = view.preferences.locale;
    // The row may wrap, with its own vertical gap, so long translated labels or figures move to a
    // second line in a narrow window.
    ui::Div stats = ui::div()
                        .mt(28)
                        .pt(20)
                        .border_t(1)
                        .border_color(theme::promo_line())
                        .flex_row()
                        .flex_wrap()
                        .gap_x(24)
                        .gap_y(16)
                        .child(promo_stat("login-stat-net-worth", tr(view, "net worth"),
                                          format::money(locale, PROMO_NET_WORTH_CENTS, format::Currency::EUR)))
                        .child(promo_stat("login-stat-runway", tr(view, "runway"), tr(view, "7.1 years")))
                        .child(promo_stat("login-stat-level", tr(view, "your level"), tr(view, "3 of 5")));
    return promo_panel(180).child(ui::div()
                                      .flex_col()
                                      .child(ui::div()
                                                 .text_size(ts::hero)
                                                 .line_height(44)
                                                 .text_color(theme::paper())
                                                 .child(ui::text(tr(view, "five levels."))))
                                      .child(ui::div()
                                                 .text_size(ts::hero)
                                                 .line_height(44)
                                                 .text_color(theme::promo_muted())
                                                 .child(ui::text(tr(view, "know which one you are on."))))
                                      .child(std::move(stats)));
}

}  // namespace

// Puts the form panel and the promotional panel side by side. The left panel spreads its three
// children, header row, form and footer, over the full height, so the form sits between the other
// two.
ui::Element render_login(NorvexView& view, ui::Window& window, NorvexView::Cx& cx) {
    // The handlers stay in the element tree after this call returns, so they get a weak handle and
    // do not keep the view alive.
    const Weak weak = cx.weak_entity();
    ui::Div panel = ui::div()
                        .id("login-panel")
                        .flex_grow(5)
                        .flex_basis(0)
                        .min_w(0)
                        .h_full()
                        .bg(theme::panel())
                        .py(36)
                        .px(48)
                        .flex_col()
                        .justify_between()
                        .child(ui::div()
                                   .w_full()
                                   .flex_row()
                                   .items_center()
                                   .justify_between()
                                   .child(theme::brand_header(view.ui_font_family, false))
                                   .child(language_menu(view, weak)))
                        .child(ui::div().w_full().flex_row().justify_center().child(login_form(view, window, cx, weak)))
                        .child(form_footer(view, "login"));
    return ui::div().id("login-shell").size_full().flex_row().child(std::move(panel)).child(login_promo(view));
}

}  // namespace norvex::sign_in
