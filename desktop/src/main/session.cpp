// The session lifecycle of the root view: signing in, the personal-key
// check, creating or entering the key, the account-data load, the reset,
// the sign-out and lock, the refreshes and the language change. The result
// callbacks of their tasks are in session_results.cpp.

#include <utility>

#include "main/input_updates.h"
#include "main/norvex_view.h"
#include "main/page_hooks.h"
#include "main/view_tasks.h"
#include "settings/i18n.h"

namespace norvex {

namespace {

constexpr std::string_view KEY_NOT_REMEMBERED =
    "This browser cannot remember your key. Keep your saved copy for the next visit.";
constexpr std::string_view WRONG_KEY = "This key does not unlock this account. Check your saved copy and try again.";
constexpr std::string_view RELOAD_ACCOUNT = "Please reload your account.";
constexpr auto ACTIVATION_RELOAD_INTERVAL = std::chrono::seconds(3);
constexpr std::string_view SESSION_ENDED = "Your session has ended. Please log in again.";
constexpr std::string_view SESSION_ENDED_UNSAVED =
    "Your session has ended, so what you entered in the open form was not saved. Please log in again.";
constexpr std::string_view REFRESH_CANCELLED = "The refresh was cancelled.";
// The sidebar's refresh cancel, and the user menu's trigger above it.
constexpr std::string_view REFRESH_CANCEL_ID = "cancel-refresh-btn";
constexpr std::string_view USER_MENU_TRIGGER_ID = "user-menu-trigger";

SecretString copy_secret(std::string_view text) { return SecretString(text); }

// The choice in force when the keyring gets to the call: these preferences'
// unless another copy of the program has said since not to remember the key.
jobs::KeyWanted key_wanted_now(const Preferences& preferences) {
    return [preferences] { return preferences.remembers_key_now(); };
}

}  // namespace

Result<api::NorvexClient, api::ApiError> NorvexView::make_client() const {
    std::optional<SecretString> token;
    if (bearer_token) token = copy_secret(bearer_token->view());
    return api::NorvexClient::create(preferences.server_url, std::move(token), preferences.locale);
}

void NorvexView::login(Cx& cx) {
    if (auth_busy) return;
    const std::string email = read_input_text(login_email_input);
    auto password = std::make_shared<SecretString>(login_password_input.read().text());
    if (email.empty() || password->empty()) {
        password->clear();
        return;
    }
    preferences.server_url = environment->server_url;
    save_preferences(cx);
    // A keyring that answers again may fail this sign-in anew, and that is
    // told; a silent one was told about already.
    if (!keyring_silent()) keyring_trouble_told = false;
    input_entity_update::clear(login_password_input, cx.app());
    auth_busy = true;
    auth_error.clear();
    session_ended_note.clear();
    cx.notify();
    track_task(cx.spawn(login_task(cx.weak_entity(), &cx.app(), environment->server_url, email, std::move(password),
                                   preferences.locale)));
}

void NorvexView::check_personal_key(account::AccountSession session, Cx& cx) {
    if (!session.personal_key_check) {
        Result<SecretString, crypto::CryptoError> key_text = crypto::new_personal_key();
        account = std::move(session);
        session_phase = SessionPhase::NeedsPersonalKey;
        new_key_saved_confirmed = false;
        pending_key_check.reset();
        if (key_text) {
            showing_new_key = true;
            generated_key_hex.clear();
            generated_key_hex.append(key_text->view());
        } else {
            // No key is made from a random source that failed.
            showing_new_key = false;
            auth_error = std::string(crypto::error_message(key_text.error()));
        }
        cx.notify();
        return;
    }
    auth_busy = true;
    keyring_waiting = true;
    cx.notify();
    const std::uint64_t account_id = session.user.id;
    auto done = [session = std::move(session)](NorvexView& v, std::optional<jobs::RememberedKey> key,
                                               Cx& vcx) mutable {
        v.on_remembered_key_read(std::move(key), std::move(session), vcx);
    };
    auto ask = [this, account_id] {
        return environment->keyring->load_personal_key(preferences.server_url, account_id,
                                                       key_wanted_now(preferences));
    };
    ask_keyring(*this, cx, ask, std::move(done));
}

void NorvexView::on_remembered_key_read(std::optional<jobs::RememberedKey> key, account::AccountSession session,
                                        Cx& cx) {
    keyring_waiting = false;
    auth_busy = false;
    if (!key) tell_keyring_trouble(KEYRING_NOT_READ, cx);
    // The file says not to remember it (another copy said so): the box
    // shows that choice.
    if (key && key->unwanted) preferences.remember_key_in_keychain = false;
    std::optional<crypto::PersonalKey> remembered = key ? std::move(key->key) : std::nullopt;
    if (remembered && crypto::key_check_matches(*remembered, session.user.id, *session.personal_key_check)) {
        personal_key = std::move(*remembered);
        account = std::move(session);
        session_phase = SessionPhase::Unlocked;
        focus_workspace(cx);
        load_account_data(false, cx);
        return;
    }
    remembered.reset();
    showing_new_key = false;
    input_entity_update::clear(personal_key_input, cx.app());
    account = std::move(session);
    session_phase = SessionPhase::NeedsPersonalKey;
    cx.notify();
}

void NorvexView::import_personal_key(Cx& cx) {
    if (auth_busy) return;
    const bool create_mode = showing_new_key;
    if (create_mode && !new_key_saved_confirmed) return;
    if (!account) {
        session_phase = SessionPhase::SignedOut;
        cx.notify();
        return;
    }
    SecretString key_text =
        create_mode ? copy_secret(generated_key_hex.view()) : copy_secret(personal_key_input.read().text());
    Result<crypto::PersonalKey, crypto::CryptoError> imported = crypto::import_personal_key(key_text.view());
    key_text.clear();
    if (!imported) {
        auth_error = std::string(crypto::error_message(imported.error()));
        cx.notify();
        return;
    }
    const std::uint64_t account_id = account->user.id;
    if (create_mode) {
        if (!pending_key_check) {
            Result<std::string, crypto::CryptoError> check = crypto::make_key_check(*imported, account_id);
            if (!check) {
                auth_error = std::string(crypto::error_message(check.error()));
                cx.notify();
                return;
            }
            pending_key_check = std::move(*check);
        }
        Result<api::NorvexClient, api::ApiError> client = make_client();
        if (!client) return;
        auth_busy = true;
        auth_error.clear();
        personal_key = std::move(*imported);
        cx.notify();
        track_task(cx.spawn(
            import_personal_key_task(cx.weak_entity(), &cx.app(), std::move(*client), account_id, *pending_key_check)));
        return;
    }
    if (!account->personal_key_check) {
        auth_error = std::string(RELOAD_ACCOUNT);
        cx.notify();
        return;
    }
    if (!crypto::key_check_matches(*imported, account_id, *account->personal_key_check)) {
        auth_error = std::string(WRONG_KEY);
        cx.notify();
        return;
    }
    if (preferences.remember_key_in_keychain) {
        remember_key_then_unlock(std::move(*imported), cx);
        return;
    }
    environment->keyring->delete_personal_key(preferences.server_url, account_id);
    personal_key = std::move(*imported);
    finish_unlock(cx);
}

void NorvexView::remember_key_then_unlock(crypto::PersonalKey key, Cx& cx) {
    if (!account) return;
    auth_busy = true;
    keyring_waiting = true;
    auth_error.clear();
    cx.notify();
    const std::uint64_t account_id = account->user.id;
    auto ask = [this, account_id, &key] {
        return environment->keyring->save_personal_key(preferences.server_url, account_id, key,
                                                       key_wanted_now(preferences));
    };
    auto done = [key](NorvexView& v, std::optional<jobs::PersonalKeySave> saved, Cx& vcx) mutable {
        v.on_key_remembered(std::move(saved), std::move(key), vcx);
    };
    ask_keyring(*this, cx, ask, std::move(done));
}

void NorvexView::on_key_remembered(std::optional<jobs::PersonalKeySave> saved, crypto::PersonalKey key, Cx& cx) {
    keyring_waiting = false;
    auth_busy = false;
    if (!saved || !*saved) {
        key_storage_notice = std::string(KEY_NOT_REMEMBERED);
    } else if (**saved == jobs::KeyStored::Unwanted) {
        // Another copy said not to remember it since this one showed the box.
        preferences.remember_key_in_keychain = false;
    }
    personal_key = std::move(key);
    finish_unlock(cx);
}

void NorvexView::finish_unlock(Cx& cx) {
    generated_key_hex.clear();
    showing_new_key = false;
    input_entity_update::clear(personal_key_input, cx.app());
    auth_error.clear();
    session_phase = SessionPhase::Unlocked;
    focus_workspace(cx);
    load_account_data(false, cx);
}

// The sign-in screens' fields are gone: the focus is the root's, and Tab
// goes on to the sidebar.
void NorvexView::focus_workspace(Cx& cx) {
    if (ui::Window* window = cx.app().window_showing(cx.entity_id())) window->focus(main_focus);
}

void NorvexView::load_account_data(bool refresh, Cx& cx) {
    if (!account || !personal_key) return;
    Result<api::NorvexClient, api::ApiError> client = make_client();
    if (!client) return;
    last_account_load = cx.app().executor().now();
    ++account_generation;
    account_load_cancel->store(true, std::memory_order_release);
    account_load_cancel = std::make_shared<std::atomic<bool>>(false);
    load_memory_window = std::make_shared<memory::LargeLoadWindow>();
    account_loading = true;
    load_cancel_offered = false;
    error_before_load = std::exchange(account_error, {});
    cx.notify();
    // Replacing the handle drops a load still under way: its answer would
    // be of an older generation and apply nothing anyway.
    account_load_task = cx.spawn(load_account_data_task(cx.weak_entity(), &cx.app(), std::move(*client), *account,
                                                        *personal_key, account_load_cancel, account_generation, refresh));
    track_task(cx.spawn(load_cancel_timer_task(cx.weak_entity(), &cx.app(), account_generation)));
}

void NorvexView::offer_load_cancel(std::uint64_t generation, Cx& cx) {
    if (generation != account_generation || !account_loading) return;
    load_cancel_offered = true;
    cx.notify();
}

// The figures shown stay as they are: nothing of the refresh has been
// applied, so the state before it is whole. A failure told before it is
// still true (the data are as old as then) and is told again; the stop
// itself is no failure, only told as done.
void NorvexView::cancel_refresh(Cx& cx) {
    if (session_phase != SessionPhase::Unlocked || !account_loading || !dashboard || !load_cancel_offered) return;
    ui::Window* window = cx.app().window_showing(cx.entity_id());
    const bool focus_was_on_link = window != nullptr && window->focused_element() == REFRESH_CANCEL_ID;
    ++account_generation;
    account_load_cancel->store(true, std::memory_order_release);
    account_load_task.cancel();
    load_memory_window.reset();
    account_loading = false;
    load_cancel_offered = false;
    account_error = std::exchange(error_before_load, {});
    // The link is gone with the refresh; the keyboard goes on from the menu
    // it stood under rather than from the top of the window.
    if (focus_was_on_link) window->focus_element(USER_MENU_TRIGGER_ID);
    show_notice(REFRESH_CANCELLED, cx);
}

// As a lock, but what the keyring keeps stays: leaving a load that crawls is
// not asking to be forgotten. The reset drops the load's task, which aborts
// its requests, and every page state it could have filled.
void NorvexView::cancel_account_load(Cx& cx) {
    if (session_phase != SessionPhase::Unlocked || !account_loading || dashboard) return;
    reset_session(false, cx);
    session_phase = SessionPhase::NeedsPersonalKey;
    cx.notify();
}

void NorvexView::reset_session(bool forget, Cx& cx) {
    // Dropping the tasks aborts every job they await.
    tasks.clear();
    account_load_task.cancel();
    account_load_cancel->store(true, std::memory_order_release);
    page_hooks::reset_pages(*this);
    generated_key_hex.clear();

    NorvexView fresh = build_state({ui_font_family, display_font_family}, preferences, environment, cx);
    fresh.update = std::move(update);
    // The keyring's silence outlives the session: it is the keyring's.
    fresh.keyring_silent_at = keyring_silent_at;
    fresh.keyring_trouble_told = keyring_trouble_told && keyring_silent();
    if (!forget) {
        fresh.account = std::move(account);
        fresh.bearer_token = std::move(bearer_token);
        // Still the same sign-in.
        fresh.keyring_trouble_told = keyring_trouble_told;
    } else {
        // Queued behind any keyring call still under way, so that nothing
        // this session stored outlives it.
        environment->keyring->delete_bearer_token(preferences.server_url);
        if (account) environment->keyring->delete_personal_key(preferences.server_url, account->user.id);
    }
    // The old state goes here: its key is zeroed, its pages and
    // subscriptions end.
    *this = std::move(fresh);
}

void NorvexView::end_refused_session(Cx& cx) {
    const bool unsaved = page_hooks::has_open_dialog(*this);
    reset_session(true, cx);
    session_ended_note = std::string(unsaved ? SESSION_ENDED_UNSAVED : SESSION_ENDED);
    cx.notify();
}

void NorvexView::sign_out(Cx& cx) {
    Result<api::NorvexClient, api::ApiError> client = make_client();
    reset_session(true, cx);
    cx.notify();
    if (client) cx.spawn(sign_out_task(std::move(*client))).detach();
}

void NorvexView::cancel_sign_in(Cx& cx) {
    if (!auth_busy) return;
    switch (session_phase) {
    case SessionPhase::Starting:
        // The stored token stays: the next start tries it again.
        reset_session(false, cx);
        account.reset();
        bearer_token.reset();
        break;
    case SessionPhase::SignedOut: {
        // The e-mail stays in its field, for the next try; the password
        // was cleared when the sign-in began.
        const std::string email(login_email_input.read().text());
        // Past the server's answer the sign-in is undone as a sign-out:
        // nothing of it stays stored, here or on the server.
        if (bearer_token) {
            sign_out(cx);
        } else {
            reset_session(false, cx);
        }
        input_entity_update::set_text(login_email_input, email, cx.app());
        break;
    }
    case SessionPhase::NeedsPersonalKey: cancel_key_entry(cx); break;
    case SessionPhase::Unlocked: return;
    }
    cx.notify();
}

// A new key stays on the screen, with the check already made of it: the
// server may have taken that check before the answer was dropped, so a
// second try must send the same one.
void NorvexView::cancel_key_entry(Cx& cx) {
    const bool saving_key = keyring_waiting;
    const bool creating = showing_new_key;
    const bool confirmed = new_key_saved_confirmed;
    SecretString generated(generated_key_hex.view());
    std::optional<std::string> check = pending_key_check;
    reset_session(false, cx);
    session_phase = SessionPhase::NeedsPersonalKey;
    showing_new_key = creating;
    new_key_saved_confirmed = confirmed;
    generated_key_hex = std::move(generated);
    pending_key_check = std::move(check);
    // A save still queued or under way in the keyring is undone after it.
    if (saving_key && account) environment->keyring->delete_personal_key(preferences.server_url, account->user.id);
}

void NorvexView::lock(Cx& cx) {
    open_popup.reset();
    if (account) environment->keyring->delete_personal_key(preferences.server_url, account->user.id);
    reset_session(false, cx);
    session_phase = SessionPhase::NeedsPersonalKey;
    cx.notify();
}

void NorvexView::refresh_data(Cx& cx) {
    if (session_phase != SessionPhase::Unlocked || account_loading || auth_busy) return;
    load_account_data(true, cx);
    page_hooks::data_refreshed(*this, cx);
}

void NorvexView::refresh_on_activate(Cx& cx) {
    page_hooks::window_activated(*this, cx);
    if (session_phase != SessionPhase::Unlocked || page == Page::Exports || account_loading || auth_busy) return;
    if (page_hooks::has_open_dialog(*this)) return;
    if (last_account_load && cx.app().executor().now() - *last_account_load < ACTIVATION_RELOAD_INTERVAL) return;
    load_account_data(false, cx);
    page_hooks::reloaded_on_activate(*this, cx);
}

void NorvexView::set_locale(Locale locale, Cx& cx) {
    preferences.locale = locale;
    save_preferences(cx);
    open_popup.reset();
    sign_in_inputs.apply_placeholders(locale, cx.app());
    page_hooks::locale_changed(*this, cx);
    cx.notify();
}

void NorvexView::set_display_currency(format::Currency currency, Cx& cx) {
    display_currency = currency;
    preferences.display_currency = currency;
    save_preferences(cx);
    page_hooks::display_currency_changed(*this, cx);
    cx.notify();
}

}  // namespace norvex
