// The update check and install. Both tasks are detached from the session:
// a sign-out neither stops them nor drops their result, and the update
// state survives every session reset.

#include <utility>

#include "api/jobs/updates.h"
#include "base/text.h"
#include "main/version.h"
#include "main/view_tasks.h"
#include "pages/settings/settings_page.h"
#include "pages/settings/update_card.h"
#include "pages/settings/update_texts.h"
#include "runtime_job.h"

namespace norvex::updates {

namespace {

using update_manifest::DesktopUpdateManifest;
using CheckOutcome = TaskOutcome<std::optional<DesktopUpdateManifest>>;

constexpr std::string_view NO_PACKAGE = "No OTA package is available for this computer's architecture.";
constexpr std::string_view CANNOT_INSTALL_HERE =
    "Run Norvex from its installed program folder before installing updates.";

// Ends in one of three ways: the check failed, nothing newer is offered, or a newer release is
// stored. The checking mark is cleared before they part, since check_for_updates refuses to start
// while it is set.
void on_check_done(NorvexView& view, CheckOutcome outcome, bool user_started, NorvexView::Cx& cx) {
    UpdateBlock& update = view.update;
    const Locale locale = view.preferences.locale;
    update.update_checking = false;
    // Tests the task's own end first, then the result it carries. A failure leaves an offer from
    // an earlier check in place.
    if (!outcome.succeeded() || !outcome.value()) {
        // An automatic check fails quietly.
        if (user_started) update.update_error_text = failure_message(outcome);
        cx.notify();
        return;
    }
    std::optional<DesktopUpdateManifest>& found = *outcome.value();
    // Only a manifest that says the release is available offers it.
    const bool newer = found && found->available == true && !text::trim(found->version).empty() &&
                       updater::is_version_newer(found->version, APP_VERSION);
    // Withdraws an earlier offer and its error, also after an automatic check. Only a user who
    // asked is told that the version is the latest.
    if (!newer) {
        update.update_available.reset();
        update.update_error_text.clear();
        if (user_started) {
            update.update_status_text = update_texts::latest_version(locale, APP_VERSION);
            view.show_notice(update.update_status_text, cx);
        }
        cx.notify();
        return;
    }
    // Must be decided before the next line overwrites the announced version. If 2.0 was announced,
    // an automatic check that finds 2.0 again stays silent and one that finds 2.1 speaks up; a
    // check by the user is answered each time.
    const bool announce = user_started || update.update_announced_version != found->version;
    update.update_announced_version = found->version;
    update.update_error_text.clear();
    update.update_status_text.clear();
    // The manifest is moved out of found here, so the notice below reads the version from
    // update_available.
    update.update_available = std::move(*found);
    view.settings_page->install_target = view.environment->updates.detect_target();
    if (announce) view.show_notice(update_texts::available_notice(locale, update.update_available->version), cx);
    cx.notify();
}

// The parameters are taken by value because the coroutine suspends and outlives its caller. The
// weak view does not keep the window's state alive during the request, and app is used only once
// the upgrade has succeeded.
ui::Task check_task(WeakView view, ui::App* app, api::NorvexClient client, bool user_started) {
    CheckOutcome outcome = co_await ui::await_runtime(jobs::check_for_updates(std::move(client)));
    std::optional<ui::Entity<NorvexView>> strong = view.upgrade();
    if (!strong) co_return;
    app->update(*strong,
                [&](NorvexView& v, NorvexView::Cx& cx) { on_check_done(v, std::move(outcome), user_started, cx); });
}

// Success ends the application, so only a failure needs a text and a redraw. The offer stays after
// a failure, and clearing the installing mark lets the user try again.
void on_install_done(NorvexView& view, TaskOutcome<void> outcome, NorvexView::Cx& cx) {
    view.update.update_installing = false;
    if (outcome.succeeded() && outcome.value()) {
        // The job has scheduled the relaunch: leave nothing of the key behind.
        view.personal_key.reset();
        view.generated_key_hex.clear();
        cx.app().quit();
        return;
    }
    view.update.update_error_text = failure_message(outcome);
    cx.notify();
}

// Owns its package, version, folder and options, since the locals of install_update are gone by
// the time the job runs on.
ui::Task install_task(WeakView view, ui::App* app, api::NorvexClient client, update_manifest::DesktopOtaAsset package,
                      std::string version, std::filesystem::path folder, updater::InstallOptions options) {
    TaskOutcome<void> outcome = co_await ui::await_runtime(jobs::install_update(
        std::move(client), std::move(package), std::move(version), std::move(folder), std::move(options)));
    std::optional<ui::Entity<NorvexView>> strong = view.upgrade();
    if (!strong) co_return;
    app->update(*strong, [&](NorvexView& v, NorvexView::Cx& cx) { on_install_done(v, std::move(outcome), cx); });
}

}  // namespace

void check_for_updates(NorvexView& view, bool user_started, NorvexView::Cx& cx) {
    UpdateBlock& update = view.update;
    // One job at a time: a finishing check may replace or reset update_available, which an install
    // starts from.
    if (update.update_checking || update.update_installing) return;
    // A client that can't be made returns before anything is marked, so no check appears to run
    // and the interval does not start.
    Result<api::NorvexClient, api::ApiError> client = view.make_client();
    if (!client) return;
    update.update_checking = true;
    // Taken at the start, so a check that fails also counts towards the interval in
    // on_window_activated.
    update.last_update_check = cx.app().executor().now();
    // An automatic check leaves the texts alone, as the user may still be reading them.
    if (user_started) {
        update.update_status_text.clear();
        update.update_error_text.clear();
    }
    cx.notify();
    cx.spawn(check_task(cx.weak_entity(), &cx.app(), std::move(*client), user_started)).detach();
}

void check_by_user(NorvexView& view, NorvexView::Cx& cx) { check_for_updates(view, true, cx); }

// Runs its checks from cheap to costly: the marks, a package for this architecture, then the
// folder on disk. Each refusal returns before the installing mark is set.
void install_update(NorvexView& view, NorvexView::Cx& cx) {
    UpdateBlock& update = view.update;
    if (update.update_installing || update.update_checking || !update.update_available) return;
    std::optional<update_manifest::DesktopOtaAsset> package =
        update.update_available->select_ota(updater::PLATFORM_ARCH);
    if (!package) {
        update.update_error_text = NO_PACKAGE;
        cx.notify();
        return;
    }
    // Found again here: the folder may have changed since the card showed it.
    const updater::InstallTarget target = view.environment->updates.detect_target();
    view.settings_page->install_target = target;
    if (target.kind != updater::InstallTarget::Kind::Ready) {
        update.update_error_text = CANNOT_INSTALL_HERE;
        cx.notify();
        return;
    }
    Result<api::NorvexClient, api::ApiError> client = view.make_client();
    if (!client) return;
    // Set only after the last early return, because on_install_done is what clears it and runs
    // only for a started task.
    update.update_installing = true;
    update.update_error_text.clear();
    update.update_status_text.clear();
    cx.notify();
    updater::InstallOptions options;
    options.verification_key = view.environment->updates.verification_key;
    // The package and client are moved into the task, while the version is copied, as the card
    // still needs the manifest.
    cx.spawn(install_task(cx.weak_entity(), &cx.app(), std::move(*client), std::move(*package),
                          update.update_available->version, target.program_folder, std::move(options)))
        .detach();
}

// Does nothing without an offer or when the application has no URL opener.
void open_download(NorvexView& view, NorvexView::Cx& cx) {
    if (!view.update.update_available) return;
    const std::string url =
        view.update.update_available->preferred_download_url(view.preferences.server_url, updater::PLATFORM_ARCH);
    if (const std::shared_ptr<ui::UrlOpener>& urls = cx.app().services().urls) urls->open(url);
}

// Looks for the folder again because it may have been moved while another window was in use;
// without an offer nothing shows it.
void on_window_activated(NorvexView& view, NorvexView::Cx& cx) {
    if (view.update.update_available) {
        view.settings_page->install_target = view.environment->updates.detect_target();
        cx.notify();
    }
    // Also with a release found: a later one may replace it, or none be
    // offered any more.
    const std::optional<ui::TimePoint>& last = view.update.last_update_check;
    // Checks by the user set the same time, so they postpone the automatic one too. With no check
    // so far there is nothing to wait for.
    if (last && cx.app().executor().now() - *last < UPDATE_CHECK_INTERVAL) return;
    check_for_updates(view, false, cx);
}

}  // namespace norvex::updates
