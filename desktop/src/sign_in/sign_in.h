#pragma once
// The two screens shown before the workspace: the login screen (signed out)
// and the personal-key screen (key needed), in its new-key and unlock modes.
// Both are built afresh every frame from the root view and change nothing
// while they are built; their listeners run the actions below or the
// session's own (login, key import, sign-out) on the view.

#include <string>
#include <string_view>

#include "base/secret.h"
#include "main/norvex_view.h"
#include "ui.h"

namespace norvex::sign_in {

// The whole window while signed out; its root has id "login-shell".
ui::Element render_login(NorvexView& view, ui::Window& window, NorvexView::Cx& cx);
// The whole window while the personal key is needed.
ui::Element render_personal_key(NorvexView& view, ui::Window& window, NorvexView::Cx& cx);

// The key in groups of four characters joined by single spaces (the last
// group shorter when the length is not a multiple of four), in memory that
// is wiped: it is drawn every frame.
SecretString grouped_key(std::string_view key);

// The remember-key toggle's label, chosen by language rather than looked up.
std::string_view remember_key_label(Locale locale);
// What the screens show while they wait (an English key to translate): the
// system keyring, or the server.
std::string_view progress_text(const NorvexView& view);
// Under a step that is waiting: leaves it (NorvexView::cancel_sign_in).
ui::Div cancel_link(const NorvexView& view, std::string id, ui::WeakEntity<NorvexView> weak);

// ---- actions ----------------------------------------------------------------
void choose_language(NorvexView& view, Locale locale, NorvexView::Cx& cx);
// Puts the generated key, ungrouped, on the clipboard and says so.
void copy_personal_key(NorvexView& view, NorvexView::Cx& cx);
void toggle_saved_key_confirmation(NorvexView& view, NorvexView::Cx& cx);
// Flips the remember setting and saves the preferences at once.
void toggle_remember_key(NorvexView& view, NorvexView::Cx& cx);

}  // namespace norvex::sign_in
