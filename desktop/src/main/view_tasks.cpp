/*
 * Coroutines that wait for a timer or a runtime job and then bring the result back to the view.
 * The job tasks that report share one shape: build the awaitable, await it through
 * ui::await_runtime, then pass the outcome to the view's matching callback through
 * reenter_with_window. The view is held weakly across the wait, so a pending task does not own it.
 * Timers and the account load also carry the generation they were started with, handed back beside
 * the result. Releasing load memory and signing out report to no view.
 */
#include "main/view_tasks.h"

#include <chrono>
#include <optional>
#include <utility>

#include "api/jobs/profile.h"
#include "api/jobs/session.h"
#include "api/jobs/timers.h"
#include "main/account_snapshot.h"
#include "main/norvex_view.h"
#include "runtime_job.h"

namespace norvex {

ui::Task notice_timer_task(WeakView view, ui::App* app, std::uint64_t generation) {
    co_await ui::sleep_for(jobs::NOTICE_DURATION);
    view.update(*app, [generation](NorvexView& v, NorvexView::Cx& cx) { v.on_notice_timer(generation, cx); });
}

ui::Task load_cancel_timer_task(WeakView view, ui::App* app, std::uint64_t generation) {
    co_await ui::sleep_for(LOAD_CANCEL_DELAY);
    view.update(*app, [generation](NorvexView& v, NorvexView::Cx& cx) { v.offer_load_cancel(generation, cx); });
}

namespace {

// Longer than the figures of the large sample take on a worker.
constexpr auto LOAD_SETTLING_TIME = std::chrono::seconds(2);

}  // namespace

// The window is held in the coroutine's frame for the whole two seconds. reset() gives up this
// task's share alone, so figures still holding the window keep it open beyond that point.
ui::Task release_after_load_task(std::shared_ptr<memory::LargeLoadWindow> window) {
    co_await ui::sleep_for(LOAD_SETTLING_TIME);
    // Closed first: the pages freed then go back split into small ones, and
    // none of what stays in use is gathered into huge pages again.
    window.reset();
    release_load_memory();
}

// Arguments are taken by value because the coroutine runs on after its caller has returned. The
// outcome is moved all the way through, since on_login_done takes the token and the session out of
// it.
ui::Task login_task(WeakView view, ui::App* app, std::string server_url, std::string email,
                    std::shared_ptr<SecretString> password, Locale locale) {
    asio::awaitable<jobs::ApiResult<jobs::LoginResult>> job =
        jobs::login(std::move(server_url), std::move(email), std::move(password), locale);
    TaskOutcome<jobs::LoginResult> outcome = co_await ui::await_runtime(std::move(job));
    auto callback = [](NorvexView& v, TaskOutcome<jobs::LoginResult> o, ui::Window& w, NorvexView::Cx& cx) {
        v.on_login_done(std::move(o), w, cx);
    };
    reenter_with_window(view, *app, std::move(outcome), callback);
}

ui::Task restore_session_task(WeakView view, ui::App* app, std::string server_url, SecretString token, Locale locale) {
    asio::awaitable<jobs::ApiResult<account::AccountSession>> job =
        jobs::restore_session(std::move(server_url), std::move(token), locale);
    TaskOutcome<account::AccountSession> outcome = co_await ui::await_runtime(std::move(job));
    auto callback = [](NorvexView& v, TaskOutcome<account::AccountSession> o, ui::Window& w, NorvexView::Cx& cx) {
        v.on_restore_session_done(std::move(o), w, cx);
    };
    reenter_with_window(view, *app, std::move(outcome), callback);
}

// The view keeps the key itself during the wait. On success on_import_personal_key_done copies the
// returned check value into the account, and on failure it drops the key.
ui::Task import_personal_key_task(WeakView view, ui::App* app, api::NorvexClient client, std::uint64_t account_id,
                                  std::string key_check) {
    asio::awaitable<jobs::ApiResult<account::PersonalKeyEnvelope>> job =
        jobs::import_personal_key(std::move(client), account_id, std::move(key_check));
    TaskOutcome<account::PersonalKeyEnvelope> outcome = co_await ui::await_runtime(std::move(job));
    auto callback = [](NorvexView& v, TaskOutcome<account::PersonalKeyEnvelope> o, ui::Window& w, NorvexView::Cx& cx) {
        v.on_import_personal_key_done(std::move(o), w, cx);
    };
    reenter_with_window(view, *app, std::move(outcome), callback);
}

ui::Task load_account_data_task(WeakView view, ui::App* app, api::NorvexClient client, account::AccountSession session,
                                crypto::PersonalKey key, jobs::CancelFlag cancelled, std::uint64_t generation,
                                bool refresh) {
    asio::awaitable<jobs::ApiResult<jobs::AccountData>> job =
        jobs::load_account_data(std::move(client), std::move(session), std::move(key), std::move(cancelled));
    TaskOutcome<jobs::AccountData> outcome = co_await ui::await_runtime(std::move(job));
    // Neither value goes to the job. A load started at generation 4 that ends when the view is at
    // 5 is dropped by on_load_account_data_done before it changes any state; refresh picks the
    // notice over a plain redraw.
    auto callback = [generation, refresh](NorvexView& v, TaskOutcome<jobs::AccountData> o, ui::Window& w,
                                          NorvexView::Cx& cx) {
        v.on_load_account_data_done(std::move(o), generation, refresh, w, cx);
    };
    reenter_with_window(view, *app, std::move(outcome), callback);
}

// The outcome is discarded, so a failed sign-out shows nothing.
ui::Task sign_out_task(api::NorvexClient client) {
    asio::awaitable<jobs::ApiResult<void>> job = jobs::sign_out(std::move(client));
    ui::JobOutcome<jobs::ApiResult<void>> outcome = co_await ui::await_runtime(std::move(job));
    (void)outcome;
}

}  // namespace norvex
