// The doomsday scenario's save: 0.75 s after the last edit that leaves the
// draft valid and unsaved, at most one request at a time (a change made
// meanwhile is sent as soon as it returns), and the "scenario saved" mark
// for 3 s. Both timers hold the generation of the edit that started them
// and do nothing once a later edit raised it; they run on the UI
// executor's clock.

#include <utility>

#include "api/jobs/planning.h"
#include "api/jobs/timers.h"
#include "main/view_tasks.h"
#include "pages/dashboard/dashboard_page.h"
#include "runtime_job.h"

namespace norvex {

namespace {

ui::Task doomsday_autosave_timer_task(WeakView view, ui::App* app, std::uint64_t generation) {
    co_await ui::sleep_for(jobs::DOOMSDAY_AUTOSAVE_DELAY);
    view.update(*app, [generation](NorvexView& v, NorvexView::Cx& cx) {
        v.dashboard_page->on_doomsday_autosave_timer(v, generation, cx);
    });
}

ui::Task doomsday_saved_timer_task(WeakView view, ui::App* app, std::uint64_t generation) {
    co_await ui::sleep_for(jobs::DOOMSDAY_SAVED_DURATION);
    view.update(*app, [generation](NorvexView& v, NorvexView::Cx& cx) {
        v.dashboard_page->on_doomsday_saved_timer(v, generation, cx);
    });
}

// `sent` is the draft as it was sent: it becomes the saved copy, whatever
// was typed while the request ran.
ui::Task save_doomsday_scenario_task(WeakView view, ui::App* app, api::NorvexClient client, std::uint64_t account_id,
                                     std::string encrypted, std::uint64_t revision, DoomsdayDraft sent,
                                     std::uint64_t generation) {
    asio::awaitable<jobs::ApiResult<std::uint64_t>> job =
        jobs::save_doomsday_scenario(std::move(client), account_id, std::move(encrypted), revision);
    TaskOutcome<std::uint64_t> outcome = co_await ui::await_runtime(std::move(job));
    view.update(*app, [&](NorvexView& v, NorvexView::Cx& cx) {
        v.dashboard_page->on_save_doomsday_scenario_done(v, std::move(outcome), std::move(sent), generation, cx);
    });
}

}  // namespace

void DashboardPage::on_doomsday_changed(NorvexView& view, NorvexView::Cx& cx) {
    doomsday_saved_mark = false;
    doomsday_edited = true;
    recompute_dashboard_view(view, cx);
    cx.notify();
    if (!doomsday_draft_changed() || !doomsday::validate_doomsday_scenario(doomsday_draft)) return;
    ++doomsday_generation;
    view.track_task(cx.spawn(doomsday_autosave_timer_task(cx.weak_entity(), &cx.app(), doomsday_generation)));
}

void DashboardPage::save_doomsday_scenario(NorvexView& view, NorvexView::Cx& cx) {
    if (doomsday_saving || !doomsday_draft_changed() || !view.account || !view.personal_key) return;
    if (!doomsday::validate_doomsday_scenario(doomsday_draft)) return;
    Result<std::string, std::string> encrypted =
        doomsday::encode_doomsday_scenario(*view.personal_key, view.account->user.id, doomsday_draft);
    if (!encrypted) return;
    Result<api::NorvexClient, api::ApiError> client = view.make_client();
    if (!client) return;
    doomsday_saving = true;
    doomsday_save_error.clear();
    cx.notify();
    view.track_task(cx.spawn(save_doomsday_scenario_task(cx.weak_entity(), &cx.app(), std::move(*client),
                                                         view.account->user.id, std::move(*encrypted),
                                                         doomsday_revision, doomsday_draft, doomsday_generation)));
}

void DashboardPage::save_doomsday_now(NorvexView& view, NorvexView::Cx& cx) {
    doomsday_edited = true;
    save_doomsday_scenario(view, cx);
}

void DashboardPage::on_doomsday_autosave_timer(NorvexView& view, std::uint64_t generation, NorvexView::Cx& cx) {
    if (generation != doomsday_generation || !doomsday_draft_changed()) return;
    save_doomsday_scenario(view, cx);
}

// A refused save keeps the draft, which still counts as changed, and the
// user signed in: the card shows the message with its retry.
void DashboardPage::on_save_doomsday_scenario_done(NorvexView& view, TaskOutcome<std::uint64_t> outcome,
                                                   DoomsdayDraft sent, std::uint64_t generation, NorvexView::Cx& cx) {
    doomsday_saving = false;
    if (!outcome.succeeded() || !outcome.value()) {
        doomsday_save_error = failure_message(outcome);
        cx.notify();
        return;
    }
    doomsday_revision = *outcome.value();
    saved_doomsday = std::move(sent);
    if (doomsday_draft_changed()) {
        save_doomsday_scenario(view, cx);
        cx.notify();
        return;
    }
    doomsday_saved_mark = true;
    cx.notify();
    view.track_task(cx.spawn(doomsday_saved_timer_task(cx.weak_entity(), &cx.app(), generation)));
}

void DashboardPage::on_doomsday_saved_timer(NorvexView&, std::uint64_t generation, NorvexView::Cx& cx) {
    if (generation != doomsday_generation) return;
    doomsday_saved_mark = false;
    cx.notify();
}

}  // namespace norvex
