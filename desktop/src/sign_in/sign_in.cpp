/*
 * Draws the two sign-in screens, login and personal key, and holds the small actions behind their
 * controls. Each render reads the view's state and builds a fresh element tree; nothing is stored
 * here between renders. Clicks come back through on_view, which reaches the view by a weak handle,
 * changes it or calls one of its methods, and a notify then leads to the next render. The
 * personal-key screen has two modes, chosen by showing_new_key, which share one form and one
 * promotional panel but differ in texts, rows and the rule for the submit button.
 */
#include "sign_in/sign_in.h"

#include <array>
#include <functional>
#include <string>
#include <utility>

#include "money/format.h"
#include "settings/i18n.h"
#include "theme/theme.h"

namespace norvex::sign_in {

namespace {

using Weak = ui::WeakEntity<NorvexView>;

// INK is both the text colour on light surfaces and the background of the dark promotional panel,
// so a change to it shows in both places.
const ui::Hsla INK = ui::rgb(0x0E1116);
const ui::Hsla MUTED = ui::rgb(0x666A71);
// PAPER works the other way round: the fill of the light boxes and menus, and the main text colour
// on the dark panel.
const ui::Hsla PAPER = ui::rgb(0xFCFBF7);
const ui::Hsla BORDER = ui::rgb(0xDDD9CC);
// Marks the current language in the menu and is also the hover fill, so hovering over the chosen
// row does not change its background.
const ui::Hsla CHOSEN = ui::rgb(0xEBE7DC);
const ui::Hsla PANEL = ui::rgb(0xF4F1EA);
const ui::Hsla ERROR_TEXT = ui::rgb(0xA32E30);
const ui::Hsla WARNING_BORDER = ui::rgb(0xDFD3AD);
const ui::Hsla WARNING_FILL = ui::rgb(0xF6EFD9);
// The four PROMO colours belong to the dark panel and are picked to be read against INK, not
// against PANEL or PAPER.
const ui::Hsla PROMO_MUTED = ui::rgb(0xA1A3A5);
const ui::Hsla PROMO_LINE = ui::rgb(0x34383D);
const ui::Hsla PROMO_CARD = ui::rgb(0x171B21);
const ui::Hsla PROMO_SAMPLE = ui::rgb(0x9AB1A8);

// Fixed width keeps the groups of the generated key, and the lines of the stored sample, aligned
// under each other.
constexpr const char* MONO_FAMILY = "DejaVu Sans Mono";

// Imitates what the server holds: three lines of cipher-like text.
constexpr const char* STORED_SAMPLE =
    "q7Rk2VfX9mLa0TzE4uWc8NbY1sHd6JpG\n"
    "Xe3Lw9QaT0vK5rMz2BnC7yFh4UjD8sPo\n"
    "m1ZgR6tVq3KxE8aWc0LbN5uYd2HsJ9fT";

// A row of the language menu: the locale to set, the suffix of the row's element id and the name
// shown. The name is not translated, so it can be recognised from any current language.
struct Language {
    Locale locale;
    const char* code;
    const char* name;
};
// The order has to match the numeric values of Locale, because language_menu indexes the table
// with the current locale. The rows carry their locale themselves and would still work in another
// order, but the trigger would then show the wrong name.
constexpr std::array<Language, 3> LANGUAGES{{
    {Locale::En, "en", "English"},
    {Locale::Hu, "hu", "Magyar"},
    {Locale::Ro, "ro", "Română"},
}};

// The key is the English wording itself, as the calls below show. Changing a text in a call
// therefore changes the key that is looked up, and its translations have to be changed with it.
std::string tr(const NorvexView& view, std::string_view key) { return i18n::tr(view.preferences.locale, key); }

// Runs `f(view, cx)` as one update of the view; nothing when it is gone.
ui::ClickHandler on_view(Weak weak, std::function<void(NorvexView&, NorvexView::Cx&)> f) {
    // The handler owns its copy of the callable, as the click comes long after on_view has
    // returned. It does not ask for a redraw: a callable that changes the view must call
    // cx.notify() or a method that does.
    return [weak, f = std::move(f)](const ui::ClickEvent&, ui::Window&, ui::App& app) {
        weak.update(app, [&](NorvexView& view, NorvexView::Cx& cx) { f(view, cx); });
    };
}

// Returns the Div and not a finished Element, so callers can add to it: the error lines add an id
// and promo_stat adds a font weight.
ui::Div text_line(std::string text, float size, ui::Hsla color) {
    return ui::div().text_size(size).text_color(color).child(ui::text(std::move(text)));
}

// The kit's input with a control that shows or hides masked characters.
ui::Div secret_field(const NorvexView::Input& input, std::string id, const NorvexView& view, ui::Window& window,
                     ui::App& app) {
    // Taken once per render and used for the label as well as the click. A masked field has
    // revealed as false, so the control reads "show" and the click sets it to true.
    const bool revealed = input.read().revealed();
    // The click handler holds the input weakly, so a handler left in an old element tree does not
    // keep the input and its text alive.
    ui::WeakEntity<ui::TextInput> weak = input.downgrade();
    // Laid over the right end of the input. With top and bottom both at 0 it takes the input's
    // full height, which lets items_center put the word in the vertical middle.
    ui::Div toggle = ui::div()
                         .id(id + "-reveal")
                         .absolute()
                         .top(0)
                         .bottom(0)
                         .right(12)
                         .flex()
                         .items_center()
                         .text_size(12.5f)
                         .text_color(MUTED)
                         .cursor_pointer()
                         .hover(ui::HoverStyle().text_color(INK))
                         .on_click([weak, revealed](const ui::ClickEvent&, ui::Window&, ui::App& a) {
                             // This updates the input and not the view, since whether the
                             // characters are shown is the input's own state. The input's context
                             // goes along to set_revealed.
                             weak.update(a, [&](ui::TextInput& in, ui::Context<ui::TextInput>& cx) {
                                 // The new value comes from the state that was drawn, not from the
                                 // input's present one, so the click does what its label said. Two
                                 // clicks on the same drawn control set the same value twice and
                                 // do not flip it back.
                                 in.set_revealed(!revealed, cx);
                             });
                         })
                         .child(ui::text(tr(view, revealed ? "hide" : "show")));
    // The wrapper has to be relative for the control's absolute position to refer to this field.
    // The control is the later child, so it is drawn above the input and not under it.
    return ui::div()
        .relative()
        .w_full()
        .child(ui::text_field(input, std::move(id), window, app))
        .child(std::move(toggle));
}

// A label over its field in a column. The column is returned open, so key_form can append the hint
// as a third child, under the input.
ui::Div labelled_field(std::string label, ui::Element field) {
    return ui::div()
        .flex_col()
        .gap(7)
        .child(ui::div().text_size(14).font_weight(500).text_color(INK).child(ui::text(std::move(label))))
        .child(std::move(field));
}

// The prefix starts the element ids, which keeps the login footer and the personal-key footer
// apart although both are built here.
ui::Div footer(const NorvexView& view, std::string_view prefix) {
    return ui::div()
        .flex_col()
        .gap(8)
        .child(theme::credit_link(std::string(prefix) + "-zbr-credit", tr(view, "A Zebrant product")))
        .child(theme::legal_footer(prefix, view.preferences.server_url, view.preferences.locale));
}

// ---- login screen -------------------------------------------------------------

bool login_popup_open(const NorvexView& view) {
    // The optional is tested before its variant is read, because usually no popup is open. Some
    // other popup being open also gives false.
    return view.open_popup && view.open_popup->variant == OpenPopup::LoginLanguage;
}

// One row of the menu. The background, the weight and the check mark all follow from whether this
// is the current locale.
ui::Div language_row(const NorvexView& view, const Language& language, Weak weak) {
    const bool chosen = view.preferences.locale == language.locale;
    // A copy for the click handler to capture. Capturing the value leaves the handler independent
    // of the reference this function was given.
    const Locale locale = language.locale;
    ui::Div row =
        ui::div()
            .id(std::string("lang-opt-") + language.code)
            .px(10)
            .py(6)
            .rounded(5)
            .flex_row()
            .items_center()
            .justify_between()
            .gap(10)
            .text_size(13)
            .text_color(INK)
            .font_weight(chosen ? 500 : 400)
            .bg(chosen ? CHOSEN : PAPER)
            .cursor_pointer()
            .hover(ui::HoverStyle().bg(CHOSEN))
            .on_mouse_down(ui::MouseButton::Left,
                           [](const ui::MouseDownEvent&, ui::Window& w, ui::App&) { w.stop_propagation(); })
            .on_click(on_view(weak, [locale](NorvexView& v, NorvexView::Cx& cx) { choose_language(v, locale, cx); }))
            .child(ui::text(language.name));
    // Appended after the name, the check mark is pushed to the right edge by justify_between. The
    // colour is the same value as INK written out again for the icon helper, so the two have to be
    // changed together.
    if (chosen) row = std::move(row).child(theme::icon("norvex/check.svg", theme::rgb_hex(0x0E1116), 10, 10));
    return row;
}

// The trigger is always present, and the menu joins it only while the view says that this popup is
// open. Choosing, toggling and pressing outside each go through the view, so the next render
// decides what is shown.
ui::Div language_menu(const NorvexView& view, Weak weak) {
    const bool open = login_popup_open(view);
    // An index outside the table throws instead of reading past its end, so a Locale value added
    // without a row here fails as soon as the login screen is drawn.
    const Language& current = LANGUAGES.at(static_cast<std::size_t>(view.preferences.locale));
    ui::Div trigger = theme::select_trigger("auth-lang-trigger", current.name, true, open,
                                            on_view(weak, [](NorvexView& v, NorvexView::Cx& cx) {
                                                // toggle_popup gets no context and so cannot ask for
                                                // a redraw itself; the notify on the next line does
                                                // that.
                                                v.toggle_popup(OpenPopup::of(OpenPopup::LoginLanguage));
                                                cx.notify();
                                            }));
    // Relative, so that the menu is anchored to the trigger's box. The menu must therefore be
    // added to this wrapper and not to the panel.
    ui::Div wrapper = ui::div().id("auth-lang-popup").relative().child(std::move(trigger));
    if (!open) return wrapper;
    // Anchored by its bottom-right corner with a 5 px vertical offset. It is a child of the
    // wrapper but sits outside the normal flow, so opening it does not push the header row about.
    ui::Div menu = ui::div()
                       .id("auth-lang-menu")
                       .anchored(ui::Corner::BottomRight, {0, 5})
                       .min_w(124)
                       .p(4)
                       .rounded(8)
                       .border(1)
                       .border_color(BORDER)
                       .bg(PAPER)
                       .shadow(ui::BoxShadow{ui::hsla(0, 0, 0.04f, 0.07f), {0, 4}, 10, 0})
                       .flex_col()
                       .gap(2)
                       .on_mouse_down_out([weak](const ui::MouseDownEvent&, ui::Window&, ui::App& app) {
                           weak.update(app, [](NorvexView& v, NorvexView::Cx& cx) {
                               // By the time the press is handled the popup may already be closed
                               // or another one may be open. Without this test the reset below
                               // would close that other popup, and a press with nothing open would
                               // cause a needless redraw.
                               if (!login_popup_open(v)) return;
                               v.open_popup.reset();
                               cx.notify();
                           });
                       });
    // One row for each table entry, in table order; the current language stays in the list and is
    // only marked.
    for (const Language& language : LANGUAGES) menu = std::move(menu).child(language_row(view, language, weak));
    return std::move(wrapper).child(std::move(menu));
}

// Sign-in needs a password, an e-mail that is more than spaces, and no request already running.
// The password is compared untrimmed, because spaces can be a real part of it.
bool login_disabled(const NorvexView& view) {
    return view.auth_busy || view.login_password_input.read().text().empty() ||
           view.login_email_input.read().trimmed_text().empty();
}

// The heading and both fields are always there, while the error line appears only when there is
// one. It sits between the password and the button, so it pushes the button down instead of
// covering anything.
ui::Div login_form(NorvexView& view, ui::Window& window, NorvexView::Cx& cx, Weak weak) {
    ui::Div form =
        ui::div()
            .w_full()
            .max_w(400)
            .flex_col()
            .gap(18)
            .child(ui::div()
                       .flex_col()
                       .gap(8)
                       .mb(12)
                       .child(ui::div().text_size(36).line_height(39).text_color(INK).child(
                           ui::text(tr(view, "welcome back"))))
                       .child(text_line(tr(view, "log in to see where you stand today"), 15, MUTED)))
            .child(labelled_field(tr(view, "email"),
                                  ui::text_field(view.login_email_input, "login-email", window, cx.app())))
            .child(labelled_field(tr(view, "password"),
                                  secret_field(view.login_password_input, "login-password", view, window, cx.app())));
    // auth_error holds a translation key and is translated here, so an error already on screen
    // changes with the language.
    if (!view.auth_error.empty()) {
        form = std::move(form).child(text_line(tr(view, view.auth_error), 14, ERROR_TEXT).id("login-error"));
    }
    // A request in progress changes the label and, through login_disabled, switches the button
    // off, so a second click cannot start another login.
    return std::move(form).child(theme::primary_button(
        "submit-login-btn", tr(view, view.auth_busy ? "please wait…" : "log in"), false, login_disabled(view), true,
        on_view(weak, [](NorvexView& v, NorvexView::Cx& c) { v.login(c); })));
}

// The dark panel beside the form of both screens, the brand mark at its top.
ui::Div promo_panel(float brand_size) {
    // justify_between places the brand mark at the top and the block that the caller adds at the
    // bottom. The callers add one child each; with two, the first would end up in the middle.
    return ui::div().flex_grow(4).flex_basis(0).min_w(0).h_full().bg(INK).p(52).flex_col().justify_between().child(
        theme::brand_mark(brand_size));
}

// The promotional side of the login screen. Nothing in it depends on an account: the view supplies
// only the locale for the texts and the number format.
ui::Div login_promo(const NorvexView& view) {
    const Locale locale = view.preferences.locale;
    return promo_panel(180).child(
        ui::div()
            .flex_col()
            .child(ui::div().text_size(40).line_height(44).text_color(PAPER).child(ui::text(tr(view, "five levels."))))
            .child(ui::div()
                       .text_size(40)
                       .line_height(44)
                       .text_color(PROMO_MUTED)
                       .child(ui::text(tr(view, "know which one you are on."))))
            .child(
                ui::div()
                    .mt(28)
                    .pt(20)
                    .border_t(1)
                    .border_color(PROMO_LINE)
                    .flex_row()
                    .gap(24)
                    .child(promo_stat(tr(view, "net worth"), format::money(locale, 4829600000, format::Currency::EUR)))
                    .child(promo_stat(tr(view, "runway"), tr(view, "7.1 years")))
                    .child(promo_stat(tr(view, "your level"), tr(view, "3 of 5")))));
}

// ---- personal-key screen ----------------------------------------------------

struct KeyTexts {
    // The members are translation keys, turned into text by tr() when they are drawn. Their order
    // matters, since both tables below fill them by position.
    const char* step;
    const char* title;
    const char* promo_first;
    const char* promo_second;
    std::array<const char*, 3> points;
};

// The texts for a key that was just generated and still has to be saved.
constexpr KeyTexts NEW_KEY_TEXTS{
    "step 2 of 2",
    "your personal key",
    "your key stays with you.",
    "your balances stay encrypted.",
    {"generated on this device when you sign up", "kept in this browser, never sent to our servers",
     "needed again when you log in on another device"}};
// The texts for entering an existing key. Like the table above it must fill all three points, as
// key_promo goes through the whole array and a missing one would be a null pointer.
constexpr KeyTexts UNLOCK_TEXTS{
    "one more step",
    "enter your personal key",
    "locked until you say so.",
    "your key opens it on this device.",
    {"the key is only ever used inside your browser", "with the right key your numbers appear instantly",
     "log out to remove the key from this browser"}};

// Explains the current mode under the title. In unlock mode the address of the signed-in account
// follows the translated sentence, so that the user knows whose key is wanted.
std::string key_subtitle(const NorvexView& view) {
    if (view.showing_new_key) {
        return tr(view,
                  "this key encrypts your balances, quantities, item names and descriptions. it was generated in "
                  "your browser and is never sent to our servers.");
    }
    // The account is tested before it is read, and an unset one gives an empty address. Adding the
    // address outside tr() keeps the lookup key the same for every user.
    const std::string email = view.account ? view.account->user.email : std::string();
    return tr(view, "welcome back. this browser does not have your key yet, so your data is still locked.") + " (" +
           email + ")";
}

// A boxed note with a bold heading. Both texts arrive translated and are moved into the elements;
// the id is left to the caller, since the same box serves two purposes.
ui::Div framed_note(std::string heading, std::string body) {
    return ui::div()
        .p(15)
        .rounded(8)
        .border(1)
        .border_color(WARNING_BORDER)
        .bg(WARNING_FILL)
        .flex_col()
        .gap(4)
        .child(ui::div().text_size(14).font_weight(600).text_color(INK).child(ui::text(std::move(heading))))
        .child(ui::div().text_size(13.5f).line_height(20).text_color(MUTED).child(ui::text(std::move(body))));
}

// A running request blocks both modes. Beyond that, a new key needs the confirmation tick, while
// an entered key has no condition here: with showing_new_key false the tick is not even read.
bool key_submit_disabled(const NorvexView& view) {
    return view.auth_busy || (view.showing_new_key && !view.new_key_saved_confirmed);
}

// One form for both modes. The heading, the remember toggle, the messages, the button and the
// log-out line are shared; the rows between heading and toggle, and the lost-key note, depend on
// the mode. The form is moved through every step and assigned back, so a step whose result is
// dropped would lose all rows built before it.
ui::Div key_form(NorvexView& view, ui::Window& window, NorvexView::Cx& cx, Weak weak) {
    // Binding a reference is enough here, as both tables are constants that outlive the form.
    const KeyTexts& texts = view.showing_new_key ? NEW_KEY_TEXTS : UNLOCK_TEXTS;
    ui::Div form =
        ui::div().w_full().max_w(420).flex_col().gap(18).child(ui::div()
                                                                   .flex_col()
                                                                   .gap(10)
                                                                   .child(ui::div()
                                                                              .id("key-title")
                                                                              .text_size(34)
                                                                              .line_height(38)
                                                                              .font_weight(400)
                                                                              .text_color(INK)
                                                                              .child(ui::text(tr(view, texts.title))))
                                                                   .child(ui::div()
                                                                              .id("key-subtitle")
                                                                              .text_size(14.5f)
                                                                              .line_height(21)
                                                                              .text_color(MUTED)
                                                                              .child(ui::text(key_subtitle(view)))));
    // The new-key rows follow the order of the task: see the key, copy it, read the warning,
    // confirm. The tick at the end is what key_submit_disabled waits for.
    if (view.showing_new_key) {
        form =
            std::move(form)
                .child(ui::div()
                           .id("generated-key-box")
                           .p(18)
                           .rounded(8)
                           .border(1)
                           .border_color(BORDER)
                           .bg(PAPER)
                           .font_family(MONO_FAMILY)
                           .font_weight(500)
                           .text_size(16)
                           .line_height(28)
                           .text_color(INK)
                           .child(ui::text(grouped_key(view.generated_key_hex.view()))))
                .child(theme::secondary_button(
                    "copy-generated-key", tr(view, "copy key"), false, false,
                    on_view(weak, [](NorvexView& v, NorvexView::Cx& c) { copy_personal_key(v, c); })))
                .child(framed_note(tr(view, "we cannot recover this key for you"),
                                   tr(view,
                                      "if you lose it, nobody can read your data, including us. keep it in a "
                                      "password manager."))
                           .id("key-warning"))
                .child(theme::checkbox(
                    "saved-key-confirm", view.new_key_saved_confirmed, tr(view, "i have saved my key in a safe place"),
                    on_view(weak, [](NorvexView& v, NorvexView::Cx& c) { toggle_saved_key_confirmation(v, c); }), 14));
    } else {
        // The hint is added to the labelled field and so keeps that column's 7 px gap, not the
        // form's 18 px one.
        form = std::move(form).child(
            labelled_field(tr(view, "personal key"),
                           secret_field(view.personal_key_input, "personal-key-input", view, window, cx.app()))
                .child(text_line(tr(view, "64 characters: the numbers 0–9 and the letters a–f"), 12.5f, MUTED)));
    }
    // Present in both modes, because a new key and an entered key can both be remembered. The
    // label comes from remember_key_label and is already in the right language, so it does not go
    // through tr().
    form = std::move(form).child(
        theme::checkbox("remember-keychain-toggle", view.preferences.remember_key_in_keychain,
                        std::string(remember_key_label(view.preferences.locale)),
                        on_view(weak, [](NorvexView& v, NorvexView::Cx& c) { toggle_remember_key(v, c); }), 13.5f));
    // Filled by copy_personal_key; while it is empty no line and no gap is added.
    if (!view.key_copy_status.empty()) {
        form = std::move(form).child(text_line(tr(view, view.key_copy_status), 13.5f, MUTED).id("key-status"));
    }
    if (!view.auth_error.empty()) {
        form = std::move(form).child(text_line(tr(view, view.auth_error), 14, ERROR_TEXT).id("key-error"));
    }
    // Busy is tested first, so the waiting text replaces the label of either mode.
    const char* submit_label = view.auth_busy ? "please wait…" : (view.showing_new_key ? "continue" : "unlock my data");
    // Both modes call import_personal_key. The button says nothing about the mode, which that
    // method can read from the view.
    form = std::move(form).child(
        theme::primary_button("submit-key-btn", tr(view, submit_label), false, key_submit_disabled(view), true,
                              on_view(weak, [](NorvexView& v, NorvexView::Cx& c) { v.import_personal_key(c); })));
    if (!view.showing_new_key) {
        form = std::move(form).child(
            framed_note(tr(view, "lost your key?"),
                        tr(view,
                           "check your password manager, downloaded file or another unlocked browser. resetting "
                           "your account password cannot restore your personal key."))
                .id("lost-key-box"));
    }
    // The last row, in either mode: a user who signed in to the wrong account can leave without
    // entering or saving a key.
    return std::move(form).child(
        ui::div()
            .flex_row()
            .items_center()
            .justify_center()
            .gap(6)
            .child(text_line(tr(view, "not you?"), 13.5f, MUTED))
            .child(theme::link_button("key-screen-logout", tr(view, "log out"), false,
                                      on_view(weak, [](NorvexView& v, NorvexView::Cx& c) { v.sign_out(c); }), 13.5f)));
}

// The dark panel beside the key form, with texts that follow the same mode. The card shows the
// constant sample text, not anything read from the account.
ui::Div key_promo(const NorvexView& view) {
    const KeyTexts& texts = view.showing_new_key ? NEW_KEY_TEXTS : UNLOCK_TEXTS;
    ui::Div points = ui::div().mt(24).flex_col();
    // Numbers the points from one behind a fixed zero: indices 0, 1 and 2 give 01, 02 and 03. That
    // form holds up to nine points.
    for (std::size_t i = 0; i < texts.points.size(); ++i) {
        points = std::move(points).child(ui::div()
                                             .py(12)
                                             .border_t(1)
                                             .border_color(PROMO_LINE)
                                             .flex_row()
                                             .items_center()
                                             .gap(20)
                                             .child(text_line("0" + std::to_string(i + 1), 12.5f, PROMO_MUTED))
                                             .child(text_line(tr(view, texts.points[i]), 14, PAPER)));
    }
    return promo_panel(150)
        .id("key-promo")
        .child(ui::div()
                   .flex_col()
                   .child(ui::div()
                              .p(20)
                              .mb(24)
                              .rounded(10)
                              .border(1)
                              .border_color(PROMO_LINE)
                              .bg(PROMO_CARD)
                              .flex_col()
                              .gap(10)
                              .child(text_line(tr(view, "what we store"), 12.5f, PROMO_MUTED))
                              .child(ui::div()
                                         .font_family(MONO_FAMILY)
                                         .text_size(12)
                                         .line_height(20)
                                         .text_color(PROMO_SAMPLE)
                                         .child(ui::text(STORED_SAMPLE))))
                   .child(ui::div().text_size(36).line_height(40).font_weight(400).text_color(PAPER).child(
                       ui::text(tr(view, texts.promo_first))))
                   .child(ui::div()
                              .text_size(36)
                              .line_height(40)
                              .font_weight(400)
                              .text_color(PROMO_MUTED)
                              .child(ui::text(tr(view, texts.promo_second))))
                   .child(std::move(points)));
}

}  // namespace

// Defined outside the anonymous namespace, as are the functions below, so that other sources can
// link to them. Callers pass texts that are already translated or formatted.
ui::Div promo_stat(std::string label, std::string value) {
    // Sized by content before the rest is shared: the money figure is the
    // widest, and in Hungarian it would run into its neighbour otherwise.
    return ui::div()
        .flex_grow(1)
        .flex_shrink()
        .flex_col()
        .gap(6)
        .child(text_line(std::move(label), 13, PROMO_MUTED))
        .child(text_line(std::move(value), 21, PAPER).font_weight(500));
}

// Splits a key into groups of four for reading. The 64 characters of a full key become 16 groups
// with 15 spaces between them, 79 characters in all. The result is for display; copy_personal_key
// uses the key as it is stored.
std::string grouped_key(std::string_view key) {
    std::string out;
    // Each pass starts a new group. The space is written before every group but the first, so
    // there is none at either end, and an empty key gives an empty string.
    for (std::size_t at = 0; at < key.size(); at += 4) {
        if (at != 0) out.push_back(' ');
        // substr stops at the end of the view, so a last group may be shorter: "abcdef" becomes
        // "abcd ef" with no special case.
        out.append(key.substr(at, 4));
    }
    return out;
}

// The toggle's label, kept in the code for each locale. The views refer to string literals and
// stay valid for the whole run, so callers may hold on to them.
std::string_view remember_key_label(Locale locale) {
    // There is no default case, which lets the compiler warn when a new Locale value is not
    // handled. English leaves the switch and uses the return below, which also catches a value
    // outside the enum.
    switch (locale) {
    case Locale::Hu: return "Kulcs megjegyzése a rendszer kulcstartójában ezen a számítógépen";
    case Locale::Ro: return "Salvează cheia în keyring-ul sistemului pe acest computer";
    case Locale::En: break;
    }
    return "Remember key in the system keyring on this computer";
}

// Hands the choice to the view with the context. No notify here: set_locale receives cx and has
// the means to ask for the redraw.
void choose_language(NorvexView& view, Locale locale, NorvexView::Cx& cx) { view.set_locale(locale, cx); }

// Puts the generated key on the clipboard as one unbroken string, without the spaces that the
// screen shows, so that it can be pasted back into the key input as it is.
void copy_personal_key(NorvexView& view, NorvexView::Cx& cx) {
    const std::shared_ptr<ui::Clipboard>& clipboard = cx.app().services().clipboard;
    // The clipboard is a shared service that may be absent, so the pointer is tested before use.
    if (clipboard) clipboard->write_text(view.generated_key_hex.view());
    // Stored as a translation key; key_form translates it when it draws the status line.
    view.key_copy_status = "Key copied.";
    cx.notify();
}

// Flips the tick that key_submit_disabled checks in new-key mode. Taking the tick away again
// disables the button again.
void toggle_saved_key_confirmation(NorvexView& view, NorvexView::Cx& cx) {
    view.new_key_saved_confirmed = !view.new_key_saved_confirmed;
    // The tick and the button are both drawn from the view, so one redraw brings them into line.
    cx.notify();
}

// Changes the preference and nothing else: no key is stored or removed in this function.
void toggle_remember_key(NorvexView& view, NorvexView::Cx& cx) {
    // Flipped before the save, so that the new value is what gets written.
    view.preferences.remember_key_in_keychain = !view.preferences.remember_key_in_keychain;
    view.preferences.save();  // a failed save only loses the choice at the next start
    cx.notify();
}

// Lays out the login screen: the form panel grows by 5 and promo_panel by 4 from a basis of 0, so
// they share the width at about 5 to 4 whatever they contain. In a window of 1800 px that is
// roughly 1000 to 800. The zero minimum width lets the panel become narrower than its content and
// keeps that ratio.
ui::Element render_login(NorvexView& view, ui::Window& window, NorvexView::Cx& cx) {
    const Weak weak = cx.weak_entity();
    ui::Div panel = ui::div()
                        .id("login-panel")
                        .flex_grow(5)
                        .flex_basis(0)
                        .min_w(0)
                        .h_full()
                        .bg(PANEL)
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
                        .child(footer(view, "login"));
    return ui::div().id("login-shell").size_full().flex_row().child(std::move(panel)).child(login_promo(view));
}

// The same two-panel layout for the personal key, with the step text where the login screen has
// its language menu. The mode is read from the view in several places during one render and is not
// changed by any of them, so the parts agree with each other.
ui::Element render_personal_key(NorvexView& view, ui::Window& window, NorvexView::Cx& cx) {
    const Weak weak = cx.weak_entity();
    // This panel scrolls, unlike the login one, since its form has more rows and grows with each
    // message. When the content fills the height justify_between has nothing left to share out,
    // and the 32 px gap is what still separates header, form and footer.
    ui::Div panel =
        ui::div()
            .id("key-left-scroll")
            .flex_grow(5)
            .flex_basis(0)
            .min_w(0)
            .h_full()
            .overflow_y_scroll()
            .bg(PANEL)
            .py(36)
            .px(48)
            .flex_col()
            .justify_between()
            .gap(32)
            .child(ui::div()
                       .w_full()
                       .flex_row()
                       .items_center()
                       .justify_between()
                       .child(theme::brand_header(view.ui_font_family, false))
                       .child(text_line(tr(view, view.showing_new_key ? NEW_KEY_TEXTS.step : UNLOCK_TEXTS.step), 13,
                                        MUTED)))
            .child(ui::div().w_full().flex_row().justify_center().child(key_form(view, window, cx, weak)))
            .child(footer(view, "key"));
    // Only the left panel has a scroll area, so the promotional panel does not move with the form.
    return ui::div().id("personal-key-screen").size_full().flex_row().child(std::move(panel)).child(key_promo(view));
}

}  // namespace norvex::sign_in
