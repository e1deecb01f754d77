/*
 * Holds the root view's start, its notices and its popups. `create` loads the preferences, has
 * `build_state` assemble the view with its inputs and pages, and asks the keyring for a stored
 * token; the answer leads either to the login screen or to a task that restores the session.
 * Notices carry a generation number, by which a timer knows whether its notice is still the
 * current one. Methods that change what is shown ask for the redraw themselves.
 */
#include "main/norvex_view.h"

#include <filesystem>
#include <optional>
#include <utility>

#include "main/input_updates.h"
#include "main/page_hooks.h"
#include "main/view_inputs.h"
#include "main/view_tasks.h"
#include "settings/i18n.h"

namespace norvex {

namespace {

constexpr std::string_view EMAIL_EXAMPLE = "name@example.com";
constexpr std::string_view PASSWORD_DOTS = "••••••••••";
// The English text is also what the translation is looked up by, so changing it here alone loses
// the translations. `tell_preferences_kept_aside` fills in `{path}`.
constexpr std::string_view PREFERENCES_RESET =
    "Your settings file could not be read, so some settings were reset. The old file was kept as {path}.";

// Every change clears the screens' error line, even while the view writes
// the texts itself.
const InputRow<NorvexView> SIGN_IN_INPUTS[] = {
    {&NorvexView::login_email_input,
     {.placeholder = EMAIL_EXAMPLE, .always_react = true},
     &NorvexView::on_sign_in_input_changed,
     &NorvexView::login},
    {&NorvexView::login_password_input,
     {.masked = true, .placeholder = PASSWORD_DOTS, .always_react = true},
     &NorvexView::on_sign_in_input_changed,
     &NorvexView::login},
    {&NorvexView::personal_key_input,
     {.masked = true, .placeholder = "paste your 64-character key", .translated = true, .always_react = true},
     &NorvexView::on_sign_in_input_changed,
     &NorvexView::import_personal_key},
};

}  // namespace

// Tells how many of `first` and `second` mean something for a variant. The `<=` leans on the order
// of the enumeration: a variant placed at or before ImportNewBrokerCurrency counts as having one
// value.
int OpenPopup::payload_count(std::uint8_t variant) {
    if (variant <= ImportNewBrokerCurrency || variant == FormDropdown || variant == ModalSelect) return 1;
    if (variant == ImportTransactionRow || variant == TaxSettingsRow || variant == MarketDataRow) return 2;
    return 0;
}

// Compares only the values the variant uses: two FormDropdown popups with `first` 3 are equal
// whatever their `second` holds, while two TaxSettingsRow popups must agree in both.
bool operator==(const OpenPopup& a, const OpenPopup& b) {
    if (a.variant != b.variant) return false;
    const int payload = OpenPopup::payload_count(a.variant);
    return (payload < 1 || a.first == b.first) && (payload < 2 || a.second == b.second);
}

NorvexView::~NorvexView() = default;

NorvexView NorvexView::create(FontPair fonts, ViewEnvironment environment, Cx& cx) {
    auto shared_environment = std::make_shared<ViewEnvironment>(std::move(environment));
    Preferences::LoadReport found;
    Preferences preferences = Preferences::load(found);
    // The environment decides the server, whatever address the file held; the token is then looked
    // up for this address.
    preferences.server_url = shared_environment->server_url;
    NorvexView view = build_state(std::move(fonts), std::move(preferences), std::move(shared_environment), cx);
    view.preferences_from_file = found.from_file;
    if (found.damaged) view.tell_preferences_reset(cx);
    // The splash stays while the keyring is read.
    view.session_phase = SessionPhase::Starting;
    view.auth_busy = true;
    view.keyring_waiting = true;
    auto done = [](NorvexView& v, std::optional<std::optional<SecretString>> token, Cx& vcx) {
        v.on_stored_token_read(std::move(token), vcx);
    };
    ask_keyring(
        view, cx, [&view] { return view.environment->keyring->load_bearer_token(view.preferences.server_url); }, done);
    page_hooks::view_started(view, cx);
    return view;
}

// The outer optional is empty when the keyring gave no answer in time, the inner one when it holds
// no token. Both, and an empty token, end at the login screen, but only the missing answer is told
// as keyring trouble.
void NorvexView::on_stored_token_read(std::optional<std::optional<SecretString>> token, Cx& cx) {
    keyring_waiting = false;
    auth_busy = false;
    if (!token) tell_keyring_trouble(KEYRING_NOT_READ, cx);
    if (!token || !*token || (*token)->empty()) {
        session_phase = SessionPhase::SignedOut;
        cx.notify();
        return;
    }
    SecretString& stored = **token;
    // Busy again, now for the restore; the phase is left as it was, so the splash stays up.
    auth_busy = true;
    // The state takes its own copy first, because the task below moves `stored` away.
    bearer_token = SecretString(stored.view());
    track_task(cx.spawn(restore_session_task(cx.weak_entity(), &cx.app(), preferences.server_url, std::move(stored),
                                             preferences.locale)));
    cx.notify();
}

// Compares counts instead of clearing a flag: if the call was missed at count 4, the keyring is
// silent while the count is 4 and no longer once it reaches 5.
bool NorvexView::keyring_silent() const {
    return keyring_silent_at && environment->keyring->answered_calls() == *keyring_silent_at;
}

void NorvexView::tell_keyring_trouble(std::string_view message, Cx& cx) {
    if (keyring_trouble_told) return;
    keyring_trouble_told = true;
    show_notice(message, cx, {.warning = true});
}

void NorvexView::tell_preferences_reset(Cx& cx) {
    // Saved now, so that the file kept aside is there to name once the save
    // is done; a file that cannot be kept aside is not replaced, and nothing
    // was lost to tell.
    save_preferences(cx, true);
}

void NorvexView::tell_preferences_kept_aside(const std::filesystem::path& kept, Cx& cx) {
    // Lasting, so `notice_drawn` starts no timer and the path stays readable until the notice is
    // dismissed or replaced.
    show_notice(i18n::tr_params(preferences.locale, PREFERENCES_RESET, {{"path", kept.string()}}), cx,
                {.warning = true, .lasting = true});
}

NorvexView NorvexView::build_state(FontPair fonts, Preferences preferences,
                                   std::shared_ptr<ViewEnvironment> environment, Cx& cx) {
    NorvexView view;
    // Made only when absent, so a state built again on the same environment keeps its keyring and
    // that keyring's count of answered calls.
    if (!environment->keyring) environment->keyring = std::make_shared<jobs::Keyring>(environment->keychain);
    view.environment = std::move(environment);
    // Read before the next line moves the preferences away; without a stored choice the currency
    // is EUR.
    view.display_currency = preferences.display_currency.value_or(format::Currency::EUR);
    view.preferences = std::move(preferences);
    view.account_load_cancel = std::make_shared<std::atomic<bool>>(false);
    view.ui_font_family = std::move(fonts.ui_font_family);
    view.display_font_family = std::move(fonts.display_font_family);
    view.create_sign_in_inputs(cx);
    page_hooks::create_pages(view, cx);
    // The view owns the subscription, so the callback holds it weakly: it does not keep the view
    // alive, and does nothing once the view is gone.
    ui::WeakEntity<NorvexView> weak = cx.weak_entity();
    view.subscriptions.push_back(cx.app().observe_activation([weak](bool active, ui::App& app) {
        if (!active) return;
        weak.update(app, [](NorvexView& v, Cx& vcx) { v.refresh_on_activate(vcx); });
    }));
    return view;
}

void NorvexView::create_sign_in_inputs(Cx& cx) { create_inputs(*this, sign_in_inputs, SIGN_IN_INPUTS, *this, cx); }

void NorvexView::on_sign_in_input_changed(Cx&) { auth_error.clear(); }

std::size_t NorvexView::subscription_count() const {
    return subscriptions.size() + sign_in_inputs.subscription_count() + page_hooks::subscription_count(*this);
}

void NorvexView::show_notice(std::string_view message, Cx& cx, NoticeOrigin origin) {
    // An empty message leaves the notice already shown in place.
    if (message.empty()) return;
    std::optional<std::string_view> translated = i18n::translation_lookup(preferences.locale, message);
    // A text without a translation is shown as it came, which also lets already translated texts
    // through.
    notice = std::string(translated.value_or(message));
    notice_origin = std::move(origin);
    // Makes the timers of earlier notices stale: one started for generation 1 does nothing once
    // this is 2.
    ++notice_generation;
    cx.notify();
}

// A notice waiting behind a dialog is not read yet: its time runs from the
// first frame that shows it.
void NorvexView::notice_drawn(Cx& cx) {
    // Drawing repeats every frame, but a generation gets one timer. Both counters start at 0 and
    // the first notice is 1, so its first frame does start one.
    if (!notice || notice_origin.lasting || notice_timed_generation == notice_generation) return;
    notice_timed_generation = notice_generation;
    track_task(cx.spawn(notice_timer_task(cx.weak_entity(), &cx.app(), notice_generation)));
}

bool NorvexView::notice_beneath(std::string_view dialog, std::uint64_t instance) const {
    // The check for an empty name keeps a notice that belongs to no dialog from matching a card.
    return notice && !notice_origin.dialog.empty() && notice_origin.dialog == dialog &&
           notice_origin.instance == instance;
}

void NorvexView::on_notice_timer(std::uint64_t generation, Cx& cx) {
    if (generation != notice_generation) return;
    notice.reset();
    cx.notify();
}

// The generation stays as it is, so a timer still running for this notice will fire; it then
// resets an already empty notice, which does no harm.
void NorvexView::dismiss_notice(Cx& cx) {
    notice.reset();
    cx.notify();
}

void NorvexView::track_task(ui::TaskHandle task) {
    // Finished handles go out before the new one comes in, which keeps the list from growing with
    // every notice shown.
    std::erase_if(tasks, [](const ui::TaskHandle& t) { return t.finished(); });
    tasks.push_back(std::move(task));
}

void NorvexView::toggle_popup(OpenPopup popup, Cx& cx) {
    // The comparison includes the payload: toggling the dropdown of another row switches to that
    // row, and only the same one closes.
    if (open_popup && *open_popup == popup) {
        open_popup.reset();
    } else {
        open_popup = popup;
    }
    cx.notify();
}

void NorvexView::close_popup(OpenPopup::Variant variant, Cx& cx) {
    // Here the variant alone counts, whichever row the popup belongs to. A popup of another
    // variant stays open, and without a change there is no redraw.
    if (!open_popup || open_popup->variant != variant) return;
    open_popup.reset();
    cx.notify();
}

void set_input_text(const ui::Entity<ui::TextInput>& input, std::string_view text, ui::App& app) {
    input_entity_update::set_text(input, text, app);
}

}  // namespace norvex
