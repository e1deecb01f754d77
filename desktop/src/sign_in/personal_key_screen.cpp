// The personal-key screen: a new key to save (new-key mode) or the key to
// enter (unlock mode), with the remember toggle and the promotional panel.

#include <array>
#include <string>
#include <utility>

#include "main/listeners.h"
#include "sign_in/sign_in.h"
#include "sign_in/sign_in_parts.h"
#include "theme/theme.h"

namespace norvex::sign_in {

namespace {

using Weak = ui::WeakEntity<NorvexView>;
namespace ts = theme::text_size;

// The generated key and the stored sample share this fixed-width font, so their characters line up
// in columns from one line to the next.
constexpr const char* MONO_FAMILY = "DejaVu Sans Mono";

// Imitates what the server holds: three lines of cipher-like text.
constexpr const char* STORED_SAMPLE =
    "q7Rk2VfX9mLa0TzE4uWc8NbY1sHd6JpG\n"
    "Xe3Lw9QaT0vK5rMz2BnC7yFh4UjD8sPo\n"
    "m1ZgR6tVq3KxE8aWc0LbN5uYd2HsJ9fT";

// The wording that differs between the two modes. The members hold translation keys, which go
// through tr() at the place where they are drawn; nothing here is ready to show as it stands.
struct KeyTexts {
    const char* step;
    const char* title;
    const char* promo_first;
    const char* promo_second;
    std::array<const char*, 3> points;
};

// The values are matched to the members by position, so a member added to KeyTexts or moved in it
// must be added or moved in both tables. All are plain strings, and the compiler would not notice
// two that were swapped.
constexpr KeyTexts NEW_KEY_TEXTS{
    "step 2 of 2",
    "your personal key",
    "your key stays with you.",
    "your balances stay encrypted.",
    {"generated on this device when you sign up", "kept in this browser, never sent to our servers",
     "needed again when you log in on another device"}};
// Used when a key has to be entered. It needs three points as well: a shorter list would still
// compile and leave a null pointer in the array for promo_points to translate.
constexpr KeyTexts UNLOCK_TEXTS{
    "one more step",
    "enter your personal key",
    "locked until you say so.",
    "your key opens it on this device.",
    {"the key is only ever used inside your browser", "with the right key your numbers appear instantly",
     "log out to remove the key from this browser"}};

// The one place where the mode picks its table, so the step, the title and the promotional texts
// cannot come from different modes in one render. The returned reference stays valid because both
// tables are constants that live as long as the program.
const KeyTexts& texts_of(const NorvexView& view) { return view.showing_new_key ? NEW_KEY_TEXTS : UNLOCK_TEXTS; }

// The line under the title. The new-key text is fixed, while the unlock text ends with the
// signed-in address in brackets, so that users can see which account the key is for.
std::string key_subtitle(const NorvexView& view) {
    if (view.showing_new_key) {
        return tr(view,
                  "this key encrypts your balances, quantities, item names and descriptions. it was generated in "
                  "your browser and is never sent to our servers.");
    }
    // The account may be unset, so it is tested before its user is read; an empty address stands
    // in for it. The address is joined on after translation because it must not become part of the
    // translation key.
    const std::string email = view.account ? view.account->user.email : std::string();
    return tr(view, "welcome back. this browser does not have your key yet, so your data is still locked.") + " (" +
           email + ")";
}

// The warning-coloured box used for the note on key loss and for the lost-key help. It takes texts
// that are already translated and sets no element id, so each caller adds its own to the returned
// Div.
ui::Div framed_note(std::string heading, std::string body) {
    return ui::div()
        .p(15)
        .rounded(theme::radius::lg)
        .border(1)
        .border_color(theme::warning_border())
        .bg(theme::warning_fill())
        .flex_col()
        .gap(4)
        .child(ui::div()
                   .text_size(ts::label)
                   .font_weight(600)
                   .text_color(theme::ink())
                   .child(ui::text(std::move(heading))))
        .child(
            ui::div().text_size(ts::note).line_height(20).text_color(theme::muted()).child(ui::text(std::move(body))));
}

// In new-key mode the button waits for the tick that says the key is saved, because going on
// without a copy could lose it. In unlock mode the tick is ignored and only a running request
// disables the button; the content of the key input is not looked at here.
bool key_submit_disabled(const NorvexView& view) {
    return view.auth_busy || (view.showing_new_key && !view.new_key_saved_confirmed);
}

// The title and subtitle for the current mode. Both are built from the view on each render, so a
// change of mode or language needs no extra step here.
ui::Div key_heading(const NorvexView& view) {
    return ui::div()
        .flex_col()
        .gap(10)
        .child(ui::div()
                   .id("key-title")
                   .text_size(ts::screen_title)
                   .line_height(38)
                   .font_weight(400)
                   .text_color(theme::ink())
                   .child(ui::text(tr(view, texts_of(view).title))))
        .child(ui::div()
                   .id("key-subtitle")
                   .text_size(ts::menu)
                   .line_height(21)
                   .text_color(theme::muted())
                   .child(ui::text(key_subtitle(view))));
}

// New-key mode: the key to save, its copy button, the warning and the
// confirmation, added to `form`.
ui::Div add_new_key_rows(ui::Div form, const NorvexView& view, Weak weak) {
    // The form is taken by value and handed back with the rows added, so the caller must assign
    // the result. The key is split into groups for reading only: the copy button goes through
    // copy_personal_key, which writes the key without the spaces.
    return std::move(form)
        .child(ui::div()
                   .id("generated-key-box")
                   .p(18)
                   .rounded(theme::radius::lg)
                   .border(1)
                   .border_color(theme::line())
                   .bg(theme::paper())
                   .font_family(MONO_FAMILY)
                   .font_weight(500)
                   .text_size(ts::field)
                   .line_height(28)
                   .text_color(theme::ink())
                   .child(ui::secret_text(grouped_key(view.generated_key_hex.view()).view())))
        .child(theme::secondary_button({.id = "copy-generated-key", .label = tr(view, "copy key")},
                                       on_view(weak, copy_personal_key)))
        .child(framed_note(tr(view, "we cannot recover this key for you"),
                           tr(view,
                              "if you lose it, nobody can read your data, including us. keep it in a "
                              "password manager."))
                   .id("key-warning"))
        .child(theme::checkbox({.id = "saved-key-confirm",
                                .label = tr(view, "i have saved my key in a safe place"),
                                .checked = view.new_key_saved_confirmed,
                                .font_size = ts::label},
                               on_view(weak, toggle_saved_key_confirmation)));
}

// Unlock mode: the key input with its hint.
ui::Div key_entry(NorvexView& view, ui::Window& window, NorvexView::Cx& cx) {
    // Typing goes straight to the key, as this is the screen's only text input. The new-key mode
    // has no input, and so nothing there asks for the focus.
    ui::Div field = theme::secret_field(view.personal_key_input, "personal-key-input", window, cx.app(),
                                        {tr(view, "show"), tr(view, "hide")})
                        .initial_focus();
    // The hint is appended to the labelled field itself and not to the form, so it follows the
    // field's own spacing and does not get the form's 18 px gap.
    return theme::labelled_field(tr(view, "personal key"), std::move(field))
        .child(text_line(tr(view, "64 characters: the numbers 0–9 and the letters a–f"), ts::hint, theme::muted()));
}

// Builds the form for both modes. The middle part is either the new key with its confirmation or
// the key input, and the rows after it are shared except for the lost-key note. The child calls
// set the order on screen, so moving a block moves what the user sees.
ui::Div key_form(NorvexView& view, ui::Window& window, NorvexView::Cx& cx, Weak weak) {
    ui::Div form = ui::div().w_full().max_w(420).flex_col().gap(18).child(key_heading(view));
    // Exactly one of the two branches adds its rows, so the generated key and the input for an
    // existing key are never in the same form.
    if (view.showing_new_key) {
        form = add_new_key_rows(std::move(form), view, weak);
    } else {
        form = std::move(form).child(key_entry(view, window, cx));
    }
    form = std::move(form).child(theme::checkbox({.id = "remember-keychain-toggle",
                                                  .label = std::string(remember_key_label(view.preferences.locale)),
                                                  .checked = view.preferences.remember_key_in_keychain,
                                                  .font_size = ts::note},
                                                 on_view(weak, toggle_remember_key)));
    // The keyring's notice is about remembering: under the toggle.
    if (std::optional<ui::Div> notice = sign_in_notice(view, weak)) form = std::move(form).child(std::move(*notice));
    // The copy status is empty until something sets it, and then it adds a line of its own. It
    // holds a translation key, as auth_error does below.
    if (!view.key_copy_status.empty()) {
        form =
            std::move(form).child(text_line(tr(view, view.key_copy_status), ts::note, theme::muted()).id("key-status"));
    }
    if (!view.auth_error.empty()) {
        form =
            std::move(form).child(text_line(tr(view, view.auth_error), ts::label, theme::error_text()).id("key-error"));
    }
    // A running request takes precedence over the mode. Otherwise the label is "continue" for a
    // new key and "unlock my data" for an entered one. These are still keys, translated when the
    // button is built.
    const std::string_view submit_label =
        view.auth_busy ? progress_text(view) : (view.showing_new_key ? "continue" : "unlock my data");
    // Both modes submit through import_personal_key, so that method has to tell a new key from an
    // entered one; the button passes no hint of the mode.
    form = std::move(form).child(theme::primary_button({.id = "submit-key-btn",
                                                        .label = tr(view, submit_label),
                                                        .disabled = key_submit_disabled(view),
                                                        .full_width = true},
                                                       on_view(weak, &NorvexView::import_personal_key)));
    // Offered only during a request, when the submit button above is disabled.
    if (view.auth_busy) form = std::move(form).child(cancel_link(view, "cancel-key-btn", weak));
    // Help for a lost key makes sense only where a key is asked for. In new-key mode its place is
    // taken by the warning that add_new_key_rows puts beside the key.
    if (!view.showing_new_key) {
        form = std::move(form).child(
            framed_note(tr(view, "lost your key?"),
                        tr(view,
                           "check your password manager, downloaded file or another unlocked browser. resetting "
                           "your account password cannot restore your personal key."))
                .id("lost-key-box"));
    }
    // The way out for someone who landed on the wrong account. It is added in both modes, and also
    // while a request is running.
    return std::move(form).child(
        ui::div()
            .flex_row()
            .items_center()
            .justify_center()
            .gap(6)
            .child(text_line(tr(view, "not you?"), ts::note, theme::muted()))
            .child(theme::link_button({.id = "key-screen-logout", .label = tr(view, "log out"), .font_size = ts::note},
                                      on_view(weak, &NorvexView::sign_out))));
}

// The numbered list at the foot of the promotional panel, one ruled row for each point of the
// current mode.
ui::Div promo_points(const NorvexView& view) {
    const KeyTexts& texts = texts_of(view);
    ui::Div points = ui::div().mt(24).flex_col();
    // The number is a literal zero followed by the index plus one, so the three rows read 01, 02
    // and 03. The zero is not real padding: a tenth row would read 010.
    for (std::size_t i = 0; i < texts.points.size(); ++i) {
        points =
            std::move(points).child(ui::div()
                                        .py(12)
                                        .border_t(1)
                                        .border_color(theme::promo_line())
                                        .flex_row()
                                        .items_center()
                                        .gap(20)
                                        .child(text_line("0" + std::to_string(i + 1), ts::hint, theme::promo_muted()))
                                        .child(text_line(tr(view, texts.points[i]), ts::label, theme::paper())));
    }
    return points;
}

// The dark panel of this screen: a card with the stored sample, two large lines from the mode's
// texts and the numbered points. The sample is a constant, so nothing of the user's data or key is
// drawn here.
ui::Div key_promo(const NorvexView& view) {
    const KeyTexts& texts = texts_of(view);
    ui::Div stored = ui::div()
                         .p(20)
                         .mb(24)
                         .rounded(theme::radius::xl)
                         .border(1)
                         .border_color(theme::promo_line())
                         .bg(theme::promo_card())
                         .flex_col()
                         .gap(10)
                         .child(text_line(tr(view, "what we store"), ts::hint, theme::promo_muted()))
                         .child(ui::div()
                                    .font_family(MONO_FAMILY)
                                    .text_size(ts::tiny)
                                    .line_height(20)
                                    .text_color(theme::promo_sample())
                                    .child(ui::text(STORED_SAMPLE)));
    return promo_panel(150)
        .id("key-promo")
        .child(ui::div()
                   .flex_col()
                   .child(std::move(stored))
                   .child(ui::div()
                              .text_size(ts::display)
                              .line_height(40)
                              .font_weight(400)
                              .text_color(theme::paper())
                              .child(ui::text(tr(view, texts.promo_first))))
                   .child(ui::div()
                              .text_size(ts::display)
                              .line_height(40)
                              .font_weight(400)
                              .text_color(theme::promo_muted())
                              .child(ui::text(tr(view, texts.promo_second))))
                   .child(promo_points(view)));
}

}  // namespace

// Lays out the form panel beside the promotional panel. The left panel scrolls by itself, because
// the key, the notes and the messages can be taller than the window. Its gap keeps the header,
// form and footer apart once there is no free height left to spread between them.
ui::Element render_personal_key(NorvexView& view, ui::Window& window, NorvexView::Cx& cx) {
    const Weak weak = cx.weak_entity();
    ui::Div panel = ui::div()
                        .id("key-left-scroll")
                        .flex_grow(5)
                        .flex_basis(0)
                        .min_w(0)
                        .h_full()
                        .overflow_y_scroll()
                        .bg(theme::panel())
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
                                   .child(text_line(tr(view, texts_of(view).step), ts::small, theme::muted())))
                        .child(ui::div().w_full().flex_row().justify_center().child(key_form(view, window, cx, weak)))
                        .child(form_footer(view, "key"));
    // The scrolling belongs to the left panel alone, so the promotional panel stays in place while
    // the form moves.
    return ui::div().id("personal-key-screen").size_full().flex_row().child(std::move(panel)).child(key_promo(view));
}

}  // namespace norvex::sign_in
