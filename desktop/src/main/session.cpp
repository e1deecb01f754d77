// The session lifecycle of the root view: signing in, the personal-key
// check, creating or entering the key, the account-data load and the income
// page's year load, the reset, the sign-out and lock, the refreshes and the
// language change; and the result callbacks of their tasks.

#include <set>
#include <utility>

#include "main/input_updates.h"
#include "main/norvex_view.h"
#include "main/view_tasks.h"
#include "settings/i18n.h"

namespace norvex {

namespace {

constexpr std::string_view KEY_NOT_REMEMBERED =
    "This browser cannot remember your key. Keep your saved copy for the next visit.";
constexpr std::string_view WRONG_KEY = "This key does not unlock this account. Check your saved copy and try again.";
constexpr std::string_view RELOAD_ACCOUNT = "Please reload your account.";
constexpr auto ACTIVATION_RELOAD_INTERVAL = std::chrono::seconds(3);

// The refresh notice is chosen here by language rather than looked up.
std::string_view data_refreshed_text(Locale locale) {
    switch (locale) {
    case Locale::Hu: return "Az adatok frissültek.";
    case Locale::Ro: return "Datele au fost actualizate.";
    case Locale::En: break;
    }
    return "Data refreshed.";
}

template <class T>
std::string failure_message(const TaskOutcome<T>& outcome) {
    if (!outcome.succeeded()) return std::string(SOMETHING_WENT_WRONG);
    return outcome.value().error().message;
}

SecretString copy_secret(std::string_view text) { return SecretString(text); }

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
    preferences.save();
    input_entity_update::clear(login_password_input, cx.app());
    auth_busy = true;
    auth_error.clear();
    cx.notify();
    track_task(cx.spawn(login_task(cx.weak_entity(), &cx.app(), environment->server_url, email, std::move(password),
                                   preferences.locale)));
}

void NorvexView::check_personal_key(account::AccountSession session, Cx& cx) {
    preferences.locale = session.user.locale;
    preferences.save();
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
    std::optional<crypto::PersonalKey> remembered =
        keychain::load_personal_key(*environment->keychain, preferences.server_url, session.user.id);
    if (remembered && crypto::key_check_matches(*remembered, session.user.id, *session.personal_key_check)) {
        personal_key = std::move(*remembered);
        account = std::move(session);
        session_phase = SessionPhase::Unlocked;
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
        if (!keychain::save_personal_key(*environment->keychain, preferences.server_url, account_id, *imported)) {
            key_storage_notice = std::string(KEY_NOT_REMEMBERED);
        }
    } else {
        keychain::delete_personal_key(*environment->keychain, preferences.server_url, account_id);
    }
    personal_key = std::move(*imported);
    input_entity_update::clear(personal_key_input, cx.app());
    auth_error.clear();
    session_phase = SessionPhase::Unlocked;
    load_account_data(false, cx);
}

void NorvexView::load_account_data(bool refresh, Cx& cx) {
    if (!account || !personal_key) return;
    Result<api::NorvexClient, api::ApiError> client = make_client();
    if (!client) return;
    last_account_load = cx.app().executor().now();
    ++account_generation;
    account_load_cancel->store(true, std::memory_order_release);
    account_load_cancel = std::make_shared<std::atomic<bool>>(false);
    account_loading = true;
    account_error.clear();
    cx.notify();
    track_task(cx.spawn(load_account_data_task(cx.weak_entity(), &cx.app(), std::move(*client), *account, *personal_key,
                                               account_load_cancel, account_generation, refresh)));
}

void NorvexView::reset_session(bool forget, Cx& cx) {
    // Dropping the tasks aborts every job they await.
    tasks.clear();
    account_load_cancel->store(true, std::memory_order_release);
    market_data.reset();
    generated_key_hex.clear();
    integrations.new_integration_key.clear();

    NorvexView fresh = build_state({ui_font_family, display_font_family}, preferences, environment, cx);
    fresh.update = std::move(update);
    if (!forget) {
        fresh.account = std::move(account);
        fresh.bearer_token = std::move(bearer_token);
    } else {
        keychain::delete_bearer_token(*environment->keychain, preferences.server_url);
        if (account) keychain::delete_personal_key(*environment->keychain, preferences.server_url, account->user.id);
    }
    // The old state goes here: its key is zeroed and its subscriptions end.
    *this = std::move(fresh);
}

void NorvexView::sign_out(Cx& cx) {
    Result<api::NorvexClient, api::ApiError> client = make_client();
    reset_session(true, cx);
    cx.notify();
    if (client) cx.spawn(sign_out_task(std::move(*client))).detach();
}

void NorvexView::lock(Cx& cx) {
    open_popup.reset();
    if (account) keychain::delete_personal_key(*environment->keychain, preferences.server_url, account->user.id);
    reset_session(false, cx);
    session_phase = SessionPhase::NeedsPersonalKey;
    cx.notify();
}

void NorvexView::refresh_data(Cx& cx) {
    if (session_phase != SessionPhase::Unlocked || account_loading || auth_busy) return;
    load_account_data(true, cx);
    // The dashboard's own year comes with the account data; another year
    // chosen on the income page has a load of its own.
    if (page == Page::Income && income_year && dashboard && *income_year != dashboard->year) {
        load_income_year(*income_year, cx);
    }
}

void NorvexView::refresh_on_activate(Cx& cx) {
    if (session_phase != SessionPhase::Unlocked || page == Page::Exports || account_loading || auth_busy) return;
    const bool dialog_open = inventory_form || income_form || price_form || broker_form || holding_form || trade_form ||
                             dividend_form || groups_editor;
    if (dialog_open || !price_history.instrument_id.empty()) return;
    if (last_account_load && cx.app().executor().now() - *last_account_load < ACTIVATION_RELOAD_INTERVAL) return;
    load_account_data(false, cx);
}

void NorvexView::set_locale(Locale locale, Cx& cx) {
    preferences.locale = locale;
    preferences.save();
    open_popup.reset();
    apply_placeholders(cx);
    recompute_dashboard_view();
    sync_scenario_inputs(cx);
    cx.notify();
}

// ---- result callbacks ---------------------------------------------------------

void NorvexView::on_login_done(TaskOutcome<jobs::LoginResult> outcome, ui::Window&, Cx& cx) {
    auth_busy = false;
    if (!outcome.succeeded() || !outcome.value()) {
        auth_error = failure_message(outcome);
        cx.notify();
        return;
    }
    jobs::LoginResult& result = *outcome.value();
    // A token the keyring cannot keep only means no restore at the next start.
    (void)keychain::save_bearer_token(*environment->keychain, preferences.server_url, result.token.view());
    bearer_token = std::move(result.token);
    check_personal_key(std::move(result.session), cx);
}

void NorvexView::on_restore_session_done(TaskOutcome<account::AccountSession> outcome, ui::Window&, Cx& cx) {
    auth_busy = false;
    if (outcome.succeeded() && outcome.value()) {
        check_personal_key(std::move(*outcome.value()), cx);
        return;
    }
    keychain::delete_bearer_token(*environment->keychain, preferences.server_url);
    bearer_token.reset();
    session_phase = SessionPhase::SignedOut;
    cx.notify();
}

void NorvexView::on_import_personal_key_done(TaskOutcome<account::PersonalKeyEnvelope> outcome, ui::Window&, Cx& cx) {
    auth_busy = false;
    if (!outcome.succeeded() || !outcome.value()) {
        personal_key.reset();
        auth_error = failure_message(outcome);
        cx.notify();
        return;
    }
    if (account && personal_key) {
        account->personal_key_check = std::move(outcome.value()->personal_key_check);
        if (preferences.remember_key_in_keychain) {
            (void)keychain::save_personal_key(*environment->keychain, preferences.server_url, account->user.id,
                                              *personal_key);
        }
    }
    generated_key_hex.clear();
    showing_new_key = false;
    session_phase = SessionPhase::Unlocked;
    load_account_data(false, cx);
}

// Groups deleted elsewhere must not stay collapsed in the preferences for
// ever: keep the loaded portfolio's group ids, and the empty id (the
// ungrouped holdings) while some holding has no group.
void NorvexView::forget_collapsed_groups_not_in(const portfolio::Portfolio& loaded) {
    if (!account || preferences.collapsed_groups(account->user.id) == nullptr) return;
    std::set<std::string> present;
    for (const portfolio::PortfolioGroup& group : loaded.groups) present.insert(group.id);
    for (const portfolio::PortfolioHolding& holding : loaded.holdings) {
        if (!holding.group_id) present.insert(std::string());
    }
    const bool changed = preferences.retain_collapsed_groups(
        account->user.id, [&present](const std::string& id) { return present.contains(id); });
    if (changed) preferences.save();
}

void NorvexView::on_load_account_data_done(TaskOutcome<jobs::AccountData> outcome, std::uint64_t generation,
                                           bool refresh, ui::Window&, Cx& cx) {
    if (generation != account_generation) return;
    account_loading = false;
    if (outcome.succeeded() && !outcome.value() && outcome.value().error().kind == api::ApiErrorKind::Unauthorized) {
        reset_session(true, cx);
        cx.notify();
        return;
    }
    if (!outcome.succeeded() || !outcome.value()) {
        account_error = failure_message(outcome);
        cx.notify();
        return;
    }
    // Only a reset drops the key, and it drops this load with it.
    if (!personal_key) return;
    jobs::AccountData& data = *outcome.value();
    account = data.session;
    LoadedDashboard loaded = take_dashboard_inputs(data, *personal_key);
    if (!preferences.display_currency) display_currency = loaded.snapshot.suggest_currency();
    take_saved_scenario(data.doomsday_scenario, loaded.snapshot);
    const std::optional<portfolio::ValuationInputs>& valuation = loaded.snapshot.portfolio;
    if (groups_editor && valuation) groups_editor->groups = valuation->portfolio.groups;
    if (valuation) forget_collapsed_groups_not_in(valuation->portfolio);
    take_provider_settings(std::move(data.price_providers));

    dashboard = std::move(loaded.snapshot);
    dashboard_details = std::move(loaded.details);
    dashboard_view = dashboard->compute_view(preferences.locale, display_currency, runway_scenario, doomsday_draft);
    sync_scenario_inputs(cx);
    if (refresh) {
        show_notice(data_refreshed_text(preferences.locale), cx);
    } else {
        cx.notify();
    }
}

// The loaded scenario replaces the saved copy unless a save finished after
// the load was asked for (a newer revision is held) or one is in flight;
// the draft follows unless the user has unsaved edits. The first load
// after unlocking always takes it: there is no dashboard yet.
void NorvexView::take_saved_scenario(const jobs::SavedDoomsdayScenario& loaded,
                                     const dashboard::DashboardSnapshot& snapshot) {
    if (!loaded.scenario) {
        doomsday_currency_error = loaded.scenario.error();
        return;
    }
    doomsday_currency_error.clear();
    if (loaded.revision < doomsday_revision || doomsday_saving) return;
    const bool unsaved_edits = dashboard.has_value() && doomsday_draft_changed();
    doomsday_revision = loaded.revision;
    saved_doomsday = *loaded.scenario;
    if (unsaved_edits) return;
    doomsday_draft = saved_doomsday ? *saved_doomsday : snapshot.default_doomsday_scenario(display_currency);
    doomsday_edited = false;
}

void NorvexView::take_provider_settings(Result<jobs::SavedPriceProviders, std::string> loaded) {
    market_data.saved_providers.zeroize_keys();
    if (loaded) {
        market_data.saved_providers = std::move(loaded->settings);
        market_data.providers_revision = loaded->revision;
        market_data.provider_settings_error.reset();
    } else {
        market_data.providers_revision = 0;
        market_data.provider_settings_error = std::move(loaded).error();
    }
}

void NorvexView::load_income_year(std::int32_t year, Cx& cx) {
    income_year = year;
    income_error.clear();
    if (dashboard && dashboard->year == year) {
        income_year_loading = false;
        cx.notify();
        return;
    }
    if (!account || !personal_key) return;
    Result<api::NorvexClient, api::ApiError> client = make_client();
    if (!client) return;
    ++income_generation;
    income_year_loading = true;
    cx.notify();
    track_task(cx.spawn(load_income_year_task(cx.weak_entity(), &cx.app(), std::move(*client), account->user.id,
                                              *personal_key, year, income_generation)));
}

void NorvexView::on_load_income_year_done(TaskOutcome<jobs::IncomeYearData> outcome, std::uint64_t generation,
                                          std::int32_t year, ui::Window&, Cx& cx) {
    if (generation != income_generation) return;
    income_year_loading = false;
    if (outcome.succeeded() && !outcome.value() && outcome.value().error().kind == api::ApiErrorKind::Unauthorized) {
        reset_session(true, cx);
        cx.notify();
        return;
    }
    if (!outcome.succeeded() || !outcome.value()) {
        income_error = failure_message(outcome);
        cx.notify();
        return;
    }
    income_year_data = std::move(*outcome.value());
    income_data_year = year;
    cx.notify();
}

}  // namespace norvex
