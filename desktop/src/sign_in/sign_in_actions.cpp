// The sign-in screens' own actions and texts; signing in, the key import
// and the sign-out are the session's (main/session.cpp).

#include "sign_in/sign_in.h"

#include "main/listeners.h"
#include "settings/i18n.h"
#include "theme/theme.h"

namespace norvex::sign_in {

SecretString grouped_key(std::string_view key) {
    SecretString out;
    // One space per full group is always enough room: 64 characters reserve 80 and use 79, so the
    // appends never outgrow it.
    out.reserve(key.size() + key.size() / 4);
    for (std::size_t at = 0; at < key.size(); at += 4) {
        if (at != 0) out.push_back(' ');
        // substr stops at the end of the key, so 10 characters give groups of 4, 4 and 2; an empty
        // key never enters the loop.
        out.append(key.substr(at, 4));
    }
    return out;
}

std::string_view remember_key_label(Locale locale) {
    switch (locale) {
    case Locale::Hu: return "Kulcs megjegyzése a rendszer kulcstartójában ezen a számítógépen";
    case Locale::Ro: return "Salvează cheia în keyring-ul sistemului pe acest computer";
    // English leaves the switch for the final return, which also answers for a value no case
    // names.
    case Locale::En: break;
    }
    return "Remember key in the system keyring on this computer";
}

std::string_view progress_text(const NorvexView& view) {
    // Both texts are translation keys, so rewording one here, even its ellipsis, means changing
    // the translations too.
    return view.keyring_waiting ? "waiting for the system keyring…" : "please wait…";
}

ui::Div cancel_link(const NorvexView& view, std::string id, ui::WeakEntity<NorvexView> weak) {
    return ui::div().flex_row().justify_center().child(
        theme::link_button({.id = std::move(id), .label = i18n::tr(view.preferences.locale, "cancel")},
                           on_view(weak, &NorvexView::cancel_sign_in)));
}

void choose_language(NorvexView& view, Locale locale, NorvexView::Cx& cx) { view.set_locale(locale, cx); }

void copy_personal_key(NorvexView& view, NorvexView::Cx& cx) {
    const std::shared_ptr<ui::Clipboard>& clipboard = cx.app().services().clipboard;
    if (clipboard) clipboard->write_text(view.generated_key_hex.view());
    view.key_copy_status = "Key copied.";
    cx.notify();
}

void toggle_saved_key_confirmation(NorvexView& view, NorvexView::Cx& cx) {
    // Held on the view alone; unlike the remember toggle, no preferences are saved here.
    view.new_key_saved_confirmed = !view.new_key_saved_confirmed;
    cx.notify();
}

void toggle_remember_key(NorvexView& view, NorvexView::Cx& cx) {
    view.preferences.remember_key_in_keychain = !view.preferences.remember_key_in_keychain;
    // Must follow the flip, so that the new value is what gets saved.
    view.save_preferences(cx);
    cx.notify();
}

}  // namespace norvex::sign_in
