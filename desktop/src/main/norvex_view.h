#pragma once
// NorvexView: the application's single root view. It holds the session, the
// account data as the newest load brought it, the chrome every screen shares
// (page, open popup, display currency, notice, tasks) and one member a page:
// each page's state lives in its own files under pages/ and is reached as
// `view.income_page->...` or, in generic code, `view.page_state<IncomePage>()`.
// Only the UI thread touches it.
//
// This header names the pages without including them, so that a page's
// header changes only what uses that page; the shell's page dispatch
// creates, resets and destroys them (main/page_hooks.h).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "api/account.h"
#include "api/jobs/account_data.h"
#include "api/jobs/session.h"
#include "base/secret.h"
#include "main/account_snapshot.h"
#include "main/font_registration.h"
#include "main/input_set.h"
#include "main/page_slots.h"
#include "main/shared_snapshot.h"
#include "main/view_types.h"
#include "net/client.h"
#include "planning/dashboard.h"
#include "program_allocator/program_allocator.h"
#include "security/crypto.h"
#include "settings/preferences.h"
#include "ui.h"

namespace norvex {

class NorvexView {
public:
    using Cx = ui::Context<NorvexView>;
    using Input = ui::Entity<ui::TextInput>;

    // Loads the preferences, builds the state and shows the splash while
    // it reads the stored bearer token; with one it restores the session.
    static NorvexView create(FontPair fonts, ViewEnvironment environment, Cx& cx);
    // A fresh state in phase SignedOut, with every page and its inputs.
    static NorvexView build_state(FontPair fonts, Preferences preferences, std::shared_ptr<ViewEnvironment> environment,
                                  Cx& cx);

    NorvexView(NorvexView&&) = default;
    NorvexView& operator=(NorvexView&&) = default;
    ~NorvexView();

    // ---- rendering (the shell, every frame) ---------------------------------
    ui::Element render(ui::Window& window, Cx& cx);
    ui::Element render_workspace(ui::Window& window, Cx& cx);
    ui::Element render_sidebar(Cx& cx);
    static ui::Div render_nav_item(bool collapsed, Locale locale, std::string element_id, Page page,
                                   std::string icon_path, std::string_view label_key, bool active,
                                   ui::WeakEntity<NorvexView> view);

    // ---- the pages ------------------------------------------------------------
    // The state of the page (or of the shared dialogs) of type P.
    template <class P>
    P& page_state() {
        return *slot<P>();
    }
    template <class P>
    const P& page_state() const {
        return *const_cast<NorvexView*>(this)->slot<P>();
    }

    // ---- notices, tasks and popups -------------------------------------------
    void show_notice(std::string_view message, Cx& cx, NoticeOrigin origin = {});
    void show_notice(std::string&& message, Cx& cx, NoticeOrigin origin = {}) {
        show_notice(std::string_view(message), cx, std::move(origin));
    }
    void show_notice(const char* message, Cx& cx, NoticeOrigin origin = {}) {
        show_notice(std::string_view(message), cx, std::move(origin));
    }
    // Whether the card `dialog` of the form `instance` draws the notice
    // beneath it: the notice is that open dialog's own.
    bool notice_beneath(std::string_view dialog, std::uint64_t instance) const;
    // The element showing the notice was drawn: its time starts.
    void notice_drawn(Cx& cx);
    void on_notice_timer(std::uint64_t generation, Cx& cx);
    void dismiss_notice(Cx& cx);
    void track_task(ui::TaskHandle task);
    // Opens `popup`, or closes it when it is the one open.
    void toggle_popup(OpenPopup popup, Cx& cx);
    // Closes the open popup when it is of `variant` (a press outside it).
    void close_popup(OpenPopup::Variant variant, Cx& cx);

    // ---- session lifecycle -------------------------------------------------
    void login(Cx& cx);
    void check_personal_key(account::AccountSession session, Cx& cx);
    void import_personal_key(Cx& cx);
    void load_account_data(bool refresh, Cx& cx);
    // Rebuilds the whole state, every page included: an action that calls it
    // (or lock, sign_out, end_session_if_unauthorized) returns right after,
    // touching no page state it held.
    void reset_session(bool forget, Cx& cx);
    void sign_out(Cx& cx);
    void lock(Cx& cx);
    // Leaves a sign-in step that is taking long (the start, the sign-in, the
    // key's entry): what it started is dropped, its late answer with it,
    // nothing of it stays, and the form it came from is back.
    void cancel_sign_in(Cx& cx);
    void cancel_key_entry(Cx& cx);
    // Leaves the account's first load after unlocking, once it has waited
    // long (load_cancel_offered), for the key screen: the load is dropped
    // with whatever it brought, the session and a remembered key stay, and
    // unlocking again loads afresh.
    void cancel_account_load(Cx& cx);
    // Ends a refresh that has waited long (load_cancel_offered, with the
    // figures of an earlier load shown): its requests end, its late answers
    // apply nothing, the figures and a failure told before it stay, and the
    // pages and the menu's refresh take clicks again.
    void cancel_refresh(Cx& cx);
    // The load of `generation` has waited long: the first load's cards, or
    // the sidebar's loading line for a refresh, offer to leave it while it
    // still runs.
    void offer_load_cancel(std::uint64_t generation, Cx& cx);
    void refresh_data(Cx& cx);
    void refresh_on_activate(Cx& cx);
    void set_locale(Locale locale, Cx& cx);
    // Makes `currency` the display currency of every page and keeps it in
    // the preferences; the pages follow it (their display_currency_changed).
    void set_display_currency(format::Currency currency, Cx& cx);
    // The change handler of the sign-in screens' inputs.
    void on_sign_in_input_changed(Cx& cx);
    // A client for the server of the preferences with the session's token.
    Result<api::NorvexClient, api::ApiError> make_client() const;
    // Shows `message` about the system keyring, unless one was shown
    // already in this session.
    void tell_keyring_trouble(std::string_view message, Cx& cx);
    // Writes the preferences as they are now, on the preferences' writer off
    // the UI thread (the values in memory are the ones in force at once). A
    // save that failed is told; `tell_kept_aside`: so is a damaged file the
    // save kept aside.
    void save_preferences(Cx& cx, bool tell_kept_aside = false);
    void on_preferences_saved(const SaveOutcome& outcome, bool tell_kept_aside, Cx& cx);
    // A damaged preferences file: saved over now, the damaged one kept
    // aside, and the user told where once the save is done.
    void tell_preferences_reset(Cx& cx);
    void tell_preferences_kept_aside(const std::filesystem::path& kept, Cx& cx);
    // A refused token ends the session (forgetting it) and redraws; true then.
    template <class T>
    bool end_session_if_unauthorized(const TaskOutcome<T>& outcome, Cx& cx);
    // Ends a session the server no longer accepts; the login screen says
    // why, and that what an open dialog held was not saved.
    void end_refused_session(Cx& cx);

    // ---- result callbacks --------------------------------------------------
    void on_login_done(TaskOutcome<jobs::LoginResult> outcome, ui::Window& window, Cx& cx);
    void on_restore_session_done(TaskOutcome<account::AccountSession> outcome, ui::Window& window, Cx& cx);
    void on_import_personal_key_done(TaskOutcome<account::PersonalKeyEnvelope> outcome, ui::Window& window, Cx& cx);
    void forget_collapsed_groups_not_in(const portfolio::Portfolio& loaded, Cx& cx);
    void on_load_account_data_done(TaskOutcome<jobs::AccountData> outcome, std::uint64_t generation, bool refresh,
                                   ui::Window& window, Cx& cx);
    // The keyring's answers (none: no answer in time).
    void on_stored_token_read(std::optional<std::optional<SecretString>> token, Cx& cx);
    void on_token_remembered(std::optional<jobs::KeychainSave> saved, account::AccountSession session, Cx& cx);
    void on_remembered_key_read(std::optional<jobs::RememberedKey> key, account::AccountSession session, Cx& cx);
    void on_key_remembered(std::optional<jobs::PersonalKeySave> saved, crypto::PersonalKey key, Cx& cx);

    // ---- state --------------------------------------------------------------
    // Session and key
    SessionPhase session_phase = SessionPhase::SignedOut;
    Preferences preferences;
    std::optional<SecretString> bearer_token;
    // The preferences came from the file the program last wrote: their
    // language is the one spoken last, and a restored session keeps it.
    bool preferences_from_file = false;
    std::optional<account::AccountSession> account;
    std::optional<crypto::PersonalKey> personal_key;
    bool auth_busy = false;
    // Why the login screen is shown again (an English key), until the next
    // sign-in: the server ended the session.
    std::string session_ended_note;
    bool showing_new_key = false;
    bool new_key_saved_confirmed = false;
    SecretString generated_key_hex;
    std::optional<std::string> pending_key_check;
    std::string auth_error;
    std::string key_copy_status;
    std::string key_storage_notice;
    // A sign-in step waits for the system keyring: the screens say so.
    bool keyring_waiting = false;
    bool keyring_trouble_told = false;
    // A keyring call missed its deadline: the keyring's count of answered
    // calls then. Until it answers another, it counts as not answering and
    // every later call is answered at once as not made (ask_keyring),
    // whichever sign-in asks.
    std::optional<std::uint64_t> keyring_silent_at;
    bool keyring_silent() const;
    bool account_loading = false;
    // The load has run for LOAD_CANCEL_DELAY: the pages' loading cards
    // offer to leave a first load (page_kit::with_load_cancel), the
    // sidebar's loading line to stop a refresh.
    bool load_cancel_offered = false;
    std::string account_error;
    // What account_error said when the running load started: a stopped
    // refresh leaves the data as old as then.
    std::string error_before_load;
    std::uint64_t account_generation = 0;
    std::optional<ui::TimePoint> last_account_load;
    jobs::CancelFlag account_load_cancel;
    // The running load's task: dropping it ends the load's requests.
    ui::TaskHandle account_load_task;
    // From a load's start until the figures it starts are done (the release
    // after it): the heap takes the load's fresh memory by huge pages.
    std::shared_ptr<memory::LargeLoadWindow> load_memory_window;

    // The sign-in screens' inputs
    Input login_email_input;
    Input login_password_input;
    Input personal_key_input;
    InputSet sign_in_inputs;

    // Navigation and chrome
    Page page = Page::Dashboard;
    std::optional<OpenPopup> open_popup;
    format::Currency display_currency = format::Currency::EUR;
    bool investments_expanded = false;
    std::string ui_font_family;
    std::string display_font_family;
    ui::ScrollHandle workspace_scroll;
    // The root's focus handle: it holds the focus between controls (after
    // the key screen, when what held it is gone).
    ui::FocusHandle main_focus;
    ui::FocusHandle modal_focus;

    // Notices, tasks and guards
    std::optional<std::string> notice;
    NoticeOrigin notice_origin;
    std::uint64_t notice_generation = 0;
    // The generation whose time is running (it started when first drawn).
    std::uint64_t notice_timed_generation = 0;
    std::vector<ui::TaskHandle> tasks;
    bool suppress_input_events = false;
    // The view's own: the window-activation observer.
    std::vector<ui::Subscription> subscriptions;
    // Every subscription the state was built with: the view's, the sign-in
    // inputs' and the pages'.
    std::size_t subscription_count() const;

    // The account's data as the newest load brought it, decoded with the
    // key; absent until the first load after unlocking.
    SharedSnapshot dashboard;
    DashboardDetails dashboard_details;
    UpdateBlock update;

    // One member a page, and the dialogs several pages open.
    PagePtr<DashboardPage> dashboard_page;
    PagePtr<InventoryPage> inventory_page;
    PagePtr<PortfolioPage> portfolio_page;
    PagePtr<BrokersPage> brokers_page;
    PagePtr<TaxPage> tax_page;
    PagePtr<IncomePage> income_page;
    PagePtr<SettingsPage> settings_page;
    PagePtr<ProfilePage> profile_page;
    PagePtr<TaxSettingsPage> tax_settings_page;
    PagePtr<MarketDataPage> market_data_page;
    PagePtr<IntegrationsPage> integrations_page;
    PagePtr<ImportsPage> imports_page;
    PagePtr<ExportsPage> exports_page;
    PagePtr<PortfolioDialogs> portfolio_dialogs;

    std::shared_ptr<ViewEnvironment> environment;

private:
    NorvexView() = default;
    void create_sign_in_inputs(Cx& cx);
    // Waits for the keyring to keep `key` (the remember toggle is on), then
    // unlocks with it.
    void remember_key_then_unlock(crypto::PersonalKey key, Cx& cx);
    // The last step of every unlock on the personal-key screen.
    void finish_unlock(Cx& cx);
    void focus_workspace(Cx& cx);

    template <class P>
    PagePtr<P>& slot();
};

// Replaces the whole text of an input (its Change event follows at once).
void set_input_text(const ui::Entity<ui::TextInput>& input, std::string_view text, ui::App& app);

template <class P>
PagePtr<P>& NorvexView::slot() {
    if constexpr (std::is_same_v<P, DashboardPage>)
        return dashboard_page;
    else if constexpr (std::is_same_v<P, InventoryPage>)
        return inventory_page;
    else if constexpr (std::is_same_v<P, PortfolioPage>)
        return portfolio_page;
    else if constexpr (std::is_same_v<P, BrokersPage>)
        return brokers_page;
    else if constexpr (std::is_same_v<P, TaxPage>)
        return tax_page;
    else if constexpr (std::is_same_v<P, IncomePage>)
        return income_page;
    else if constexpr (std::is_same_v<P, SettingsPage>)
        return settings_page;
    else if constexpr (std::is_same_v<P, ProfilePage>)
        return profile_page;
    else if constexpr (std::is_same_v<P, TaxSettingsPage>)
        return tax_settings_page;
    else if constexpr (std::is_same_v<P, MarketDataPage>)
        return market_data_page;
    else if constexpr (std::is_same_v<P, IntegrationsPage>)
        return integrations_page;
    else if constexpr (std::is_same_v<P, ImportsPage>)
        return imports_page;
    else if constexpr (std::is_same_v<P, ExportsPage>)
        return exports_page;
    else
        return portfolio_dialogs;
}

template <class T>
bool NorvexView::end_session_if_unauthorized(const TaskOutcome<T>& outcome, Cx& cx) {
    if (!outcome.succeeded() || outcome.value() || outcome.value().error().kind != api::ApiErrorKind::Unauthorized) {
        return false;
    }
    end_refused_session(cx);
    return true;
}

}  // namespace norvex
