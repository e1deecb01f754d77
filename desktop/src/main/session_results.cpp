// The result callbacks of the session's tasks: sign-in, session restore,
// key import and the account-data load.

#include <set>
#include <utility>

#include "main/account_snapshot.h"
#include "main/norvex_view.h"
#include "main/page_hooks.h"
#include "main/view_tasks.h"
#include "net/runtime.h"

namespace norvex {

namespace {

// The refresh notice is chosen here by language rather than looked up.
std::string_view data_refreshed_text(Locale locale) {
    switch (locale) {
    case Locale::Hu: return "Az adatok frissültek.";
    case Locale::Ro: return "Datele au fost actualizate.";
    case Locale::En: break;
    }
    return "Data refreshed.";
}

}  // namespace

void NorvexView::on_login_done(TaskOutcome<jobs::LoginResult> outcome, ui::Window&, Cx& cx) {
    auth_busy = false;
    if (!outcome.succeeded() || !outcome.value()) {
        auth_error = failure_message(outcome);
        cx.notify();
        return;
    }
    jobs::LoginResult& result = *outcome.value();
    bearer_token = SecretString(result.token.view());
    auth_busy = true;
    keyring_waiting = true;
    cx.notify();
    auto ask = [this, &result] {
        return environment->keyring->save_bearer_token(preferences.server_url, std::move(result.token));
    };
    auto done = [session = std::move(result.session)](NorvexView& v, std::optional<jobs::KeychainSave> saved,
                                                      Cx& vcx) mutable {
        v.on_token_remembered(std::move(saved), std::move(session), vcx);
    };
    ask_keyring(*this, cx, ask, std::move(done));
}

void NorvexView::on_token_remembered(std::optional<jobs::KeychainSave> saved, account::AccountSession session, Cx& cx) {
    keyring_waiting = false;
    auth_busy = false;
    // At a sign-in the account's language wins over the one chosen before
    // it, and everything already drawn (placeholders, the pages' texts)
    // follows it. A restored session keeps the language spoken last, which
    // the preferences hold: the account's may be older than the user's
    // last choice.
    set_locale(session.user.locale, cx);
    // A token the keyring cannot keep only means no restore at the next
    // start. Said before the check, whose read a silent keyring answers at
    // once: this is the trouble to tell.
    if (!saved || !*saved) tell_keyring_trouble(KEYRING_NOT_REMEMBERED, cx);
    check_personal_key(std::move(session), cx);
}

void NorvexView::on_restore_session_done(TaskOutcome<account::AccountSession> outcome, ui::Window&, Cx& cx) {
    auth_busy = false;
    if (outcome.succeeded() && outcome.value()) {
        // Without a file of its own (a first start) the program takes the
        // account's language, as at a sign-in.
        if (!preferences_from_file) set_locale(outcome.value()->user.locale, cx);
        check_personal_key(std::move(*outcome.value()), cx);
        return;
    }
    environment->keyring->delete_bearer_token(preferences.server_url);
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
            remember_key_then_unlock(*personal_key, cx);
            return;
        }
    }
    finish_unlock(cx);
}

// Groups deleted elsewhere must not stay collapsed in the preferences for
// ever: keep the loaded portfolio's group ids, and the empty id (the
// ungrouped holdings) while some holding has no group.
void NorvexView::forget_collapsed_groups_not_in(const portfolio::Portfolio& loaded, Cx& cx) {
    if (!account || preferences.collapsed_groups(account->user.id) == nullptr) return;
    std::set<std::string> present;
    for (const portfolio::PortfolioGroup& group : loaded.groups) present.insert(group.id);
    for (const portfolio::PortfolioHolding& holding : loaded.holdings) {
        if (!holding.group_id) present.insert(std::string());
    }
    const bool changed = preferences.retain_collapsed_groups(
        account->user.id, [&present](const std::string& id) { return present.contains(id); });
    if (changed) save_preferences(cx);
}

void NorvexView::on_load_account_data_done(TaskOutcome<jobs::AccountData> outcome, std::uint64_t generation,
                                           bool refresh, ui::Window&, Cx& cx) {
    if (generation != account_generation) return;
    account_loading = false;
    error_before_load.clear();
    // Closes with this call unless the figures the data starts keep it.
    std::shared_ptr<memory::LargeLoadWindow> window = std::move(load_memory_window);
    if (end_session_if_unauthorized(outcome, cx)) return;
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
    if (loaded.snapshot.portfolio) forget_collapsed_groups_not_in(loaded.snapshot.portfolio->portfolio, cx);
    // The data replaced go on a worker, once the pages let go of their
    // figures of them, and back to the system with what the load freed.
    std::shared_ptr<const dashboard::DashboardSnapshot> replaced = dashboard.share();
    dashboard = std::move(loaded.snapshot);
    dashboard_details = std::move(loaded.details);
    page_hooks::take_account_data(*this, data, cx);
    hand_back_on_worker(cx.app(), std::move(replaced));
    track_task(cx.spawn(release_after_load_task(std::move(window))));
    if (refresh) {
        show_notice(data_refreshed_text(preferences.locale), cx);
    } else {
        cx.notify();
    }
}

}  // namespace norvex
