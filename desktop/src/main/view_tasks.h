#pragma once
// The UI tasks of the session: each hands one job to the runtime, awaits it
// and brings its outcome back into the root view on the UI thread. A task
// holds only a weak handle of the view; when the view is gone (or, for the
// tasks that need it, no window shows it any more) the outcome is dropped.
// Dropping a task's handle aborts the job it awaits. The pages write their
// own tasks the same way, with reenter_with_window.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "api/account.h"
#include "api/jobs/account_data.h"
#include "base/locale.h"
#include "base/secret.h"
#include "main/account_snapshot.h"
#include "main/norvex_view.h"
#include "net/client.h"
#include "program_allocator/program_allocator.h"
#include "runtime_job.h"
#include "security/crypto.h"
#include "ui.h"

namespace norvex {

using WeakView = ui::WeakEntity<NorvexView>;

// Re-enters the view with its window and runs `callback(view, outcome,
// window, cx)`; nothing happens when the view is released or shown by no
// window.
template <class Outcome, class Callback>
void reenter_with_window(const WeakView& view, ui::App& app, Outcome&& outcome, Callback&& callback) {
    std::optional<ui::Entity<NorvexView>> strong = view.upgrade();
    if (!strong) return;
    ui::Window* window = app.window_showing(view.id());
    if (window == nullptr) return;
    app.update(*strong, [&](NorvexView& v, NorvexView::Cx& cx) { callback(v, std::move(outcome), *window, cx); });
}

// How long a sign-in step waits for the system keyring (which may be
// showing a prompt) before it goes on without it.
inline constexpr std::chrono::seconds KEYRING_DEADLINE{30};
// What the view tells, once a session, when the keyring failed it.
inline constexpr std::string_view KEYRING_NOT_READ = "The system keyring did not answer in time.";
inline constexpr std::string_view KEYRING_NOT_REMEMBERED =
    "The system keyring did not answer, so this sign-in is not remembered on this computer.";

// Awaits a keyring call for at most KEYRING_DEADLINE, then runs
// `done(view, answer, cx)`; the answer is none when the keyring did not
// answer in time, and the view's keyring then counts as silent. Dropping
// the task gives the answer up.
template <class T, class Done>
ui::Task keyring_task(WeakView view, ui::App* app, runtime::JoinHandle<T> call, Done done) {
    ui::JobOutcome<T> outcome = co_await ui::await_runtime_within(std::move(call), KEYRING_DEADLINE);
    std::optional<T> answer;
    if (outcome.succeeded()) answer.emplace(std::move(outcome).value());
    view.update(*app, [&](NorvexView& v, NorvexView::Cx& cx) {
        if (!answer) v.keyring_silent_at = v.environment->keyring->answered_calls();
        done(v, std::move(answer), cx);
    });
}

namespace detail {
template <class Handle>
struct KeyringAnswer;
template <class T>
struct KeyringAnswer<runtime::JoinHandle<T>> {
    using type = T;
};
}  // namespace detail

// Makes the keyring call `ask()` (a function of jobs::Keyring giving its
// handle) and awaits it with keyring_task. While the keyring is silent the
// call is not made: `done` runs at once with no answer, as after a missed
// deadline, so a keyring that does not answer costs one deadline, however
// many starts and sign-ins ask it before it answers again.
template <class Ask, class Done>
void ask_keyring(NorvexView& view, NorvexView::Cx& cx, Ask ask, Done done) {
    using T = typename detail::KeyringAnswer<std::invoke_result_t<Ask&>>::type;
    if (view.keyring_silent()) {
        done(view, std::optional<T>(), cx);
        return;
    }
    view.track_task(cx.spawn(keyring_task(cx.weak_entity(), &cx.app(), ask(), std::move(done))));
}

namespace detail {
template <class Held>
asio::awaitable<void> let_go(Held) {
    co_return;
}
}  // namespace detail

// Lets go of `held` on a worker, where what it alone kept is freed: a set
// of figures over thousands of holdings takes the UI thread longer to free
// than a frame has.
template <class... Held>
void release_on_worker(Held&&... held) {
    runtime::spawn(detail::let_go(std::make_tuple(std::forward<Held>(held)...))).detach();
}

namespace detail {
// The allocator's window stays open from before the worker frees `held`
// until each thread has handed back its share (release_load_memory): pages
// freed while it is open go back to the system at once, and those freed
// outside it are handed back only when their thread next allocates near
// them, which after a one-off release may never be.
template <class Held>
ui::Task hand_back_task(Held held) {
    const memory::ReleaseWindow window;
    (void)co_await ui::await_runtime(let_go(std::move(held)));
    release_load_memory();
}
}  // namespace detail

// release_on_worker for what may be the last to hold a replaced data set
// (the data before a reload, figures of them): what it alone kept goes
// back to the system, not only to the allocator, and with it what every
// thread freed meanwhile.
template <class... Held>
void hand_back_on_worker(ui::App& app, Held&&... held) {
    app.spawn(detail::hand_back_task(std::make_tuple(std::forward<Held>(held)...))).detach();
}

// Waits 3.2 s on the UI thread's timer, then clears the notice of
// `generation` unless a newer one replaced it.
ui::Task notice_timer_task(WeakView view, ui::App* app, std::uint64_t generation);
// How long the account's load runs before it offers to leave it (the first
// load on its cards, a refresh under the user's name): long past what a
// usual account takes, so that the link does not flash by.
inline constexpr std::chrono::seconds LOAD_CANCEL_DELAY{3};
// Waits LOAD_CANCEL_DELAY on the UI thread's timer, then offers the cancel
// of the load of `generation` (NorvexView::offer_load_cancel).
ui::Task load_cancel_timer_task(WeakView view, ui::App* app, std::uint64_t generation);
// A while after a load, when the computations it started (the dashboard's
// and the annual tax page's figures) are done: what they and the first
// frames of the new data freed is handed back too, on every thread. A thread
// that goes idle after freeing hands nothing back by itself: its allocator
// acts on its delay only at the thread's next allocation. The load's window
// of huge pages (may be none) closes then.
ui::Task release_after_load_task(std::shared_ptr<memory::LargeLoadWindow> window);
ui::Task login_task(WeakView view, ui::App* app, std::string server_url, std::string email,
                    std::shared_ptr<SecretString> password, Locale locale);
ui::Task restore_session_task(WeakView view, ui::App* app, std::string server_url, SecretString token, Locale locale);
ui::Task import_personal_key_task(WeakView view, ui::App* app, api::NorvexClient client, std::uint64_t account_id,
                                  std::string key_check);
ui::Task load_account_data_task(WeakView view, ui::App* app, api::NorvexClient client, account::AccountSession session,
                                crypto::PersonalKey key, jobs::CancelFlag cancelled, std::uint64_t generation,
                                bool refresh);
// Detached: it never comes back into the view and ignores its outcome.
ui::Task sign_out_task(api::NorvexClient client);

}  // namespace norvex
