// The imports page's server actions and their results: the list and its
// further pages, opening an import for review, the proposal upload, the draft
// save of the positions step, the approval and the rejection. Every result is
// applied only while the review's generation is the one its task started
// with.

#include <atomic>
#include <filesystem>
#include <utility>

#include "api/jobs/account_data.h"
#include "main/view_tasks.h"
#include "page_kit/navigation.h"
#include "pages/imports/imports_page.h"
#include "runtime_job.h"
#include "settings/i18n.h"

namespace norvex {

namespace {

using Cx = NorvexView::Cx;
using ApproveOutcome = ui::JobOutcome<Result<void, jobs::ApproveImportFailure>>;

// Shown as the page's error when an import or the list is asked for without an account or a
// personal key.
constexpr std::string_view UNLOCK_TO_REVIEW = "Unlock your personal key to review imports.";
// Set before the uploaded import is loaded, and still there afterwards because load_pending_import
// leaves the notice alone.
constexpr std::string_view PROPOSAL_READY =
    "Your proposal is ready to review. Nothing has been added to your portfolio yet.";
// Goes with a jump back to the first step, when the choices differ from those last saved as a
// draft.
constexpr std::string_view POSITIONS_CHANGED = "The position assignments changed. Approve them again before saving.";
constexpr std::string_view IMPORT_SAVED = "Import saved. Your portfolio is up to date.";
constexpr std::string_view IMPORT_REJECTED = "Import rejected. Your portfolio was not changed.";

// Generations are unique in the process, so a result of a task started
// before a session reset never matches the fresh page.
std::uint64_t next_generation() {
    // Counting up before returning makes 1 the first number, so 0 is never handed out and can mean
    // "no file panel open". Panels draw from the same counter, so a panel's number never equals a
    // generation. The atomic makes each number unique even if two threads ask at once.
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

template <class F>
void with_imports_page(const WeakView& weak, ui::App& app, F&& f) {
    // The weak handle may outlive its view, for example behind a file panel that is answered late.
    // In that case `f` does not run and nothing is touched. Unlike imports_task, this path does
    // not ask for a window.
    std::optional<ui::Entity<NorvexView>> view = weak.upgrade();
    if (!view) return;
    app.update(*view, [&](NorvexView& v, Cx& cx) { f(*v.imports_page, v, cx); });
}

// The task frame of every imports job: await it, then hand the outcome to
// `done(page, view, outcome, cx)` while a window shows the view.
template <class Job, class Done>
ui::Task imports_task(WeakView view, ui::App* app, Job job, Done done) {
    // The parameters are taken by value because a coroutine keeps its own copies across the wait;
    // references to the caller's locals would dangle once the action had returned. `app` is a
    // plain pointer, so the application has to outlive the task.
    auto outcome = co_await ui::await_runtime(std::move(job));
    reenter_with_window(view, *app, std::move(outcome),
                        [&done](NorvexView& v, auto o, ui::Window&, Cx& cx) { done(*v.imports_page, v, o, cx); });
}

// Prefers the day the dashboard was made for, so the review and the dashboard agree on "today".
// The computer's own date serves only while there is no dashboard or its date is empty.
std::string reference_date(const NorvexView& view) {
    if (view.dashboard && !view.dashboard->today.empty()) return view.dashboard->today;
    return jobs::date_text(jobs::local_today());
}

// Has to hold before a job is built that takes the key or the user id, since the callers then
// dereference both without a further check.
bool unlocked(const NorvexView& view) { return view.account && view.personal_key; }

// Names the state of the account data that the review was worked out against; it goes along with
// both the draft save and the approval.
std::optional<std::string> context_snapshot(const ImportReview& review) {
    if (!review.context) return std::nullopt;
    return review.context->snapshot_revision;
}

}  // namespace

// Expired, rejected and committed are the states with nothing left to decide, so data_refreshed
// may reload such an import without disturbing a review.
bool is_terminal_import_state(std::string_view state) {
    return state == pending_imports::STATE_EXPIRED || state == pending_imports::STATE_REJECTED ||
           state == pending_imports::STATE_COMMITTED;
}

// Without a fresh number here, two pages created in one run would start with the same generation,
// and a late result meant for the first could be applied to the second.
ImportsPage ImportsPage::create(NorvexView&, Cx&) {
    ImportsPage page;
    page.review.generation = next_generation();
    return page;
}

// The flag is what the actions check before they start; disabling the inputs keeps the user from
// typing into a review whose values are already on their way. Only inputs that exist at the time
// of the call are changed. An action that sets it relies on its result handler, or on the next
// load_pending_import, to clear it.
void ImportsPage::set_busy(bool busy, ui::App& app) {
    review.busy = busy;
    auto apply = [&](const NorvexView::Input& input) {
        input.update(app, [&](ui::TextInput& in, ui::Context<ui::TextInput>& icx) { in.set_disabled(busy, icx); });
    };
    // Instruments and brokers have several inputs for each ref, groups just one, hence the two
    // nested loops and the single one.
    for (const auto& [ref, inputs] : review.instrument_inputs)
        for (const NorvexView::Input& input : inputs) apply(input);
    for (const auto& [ref, inputs] : review.broker_inputs)
        for (const NorvexView::Input& input : inputs) apply(input);
    for (const auto& [ref, input] : review.group_inputs) apply(input);
}

// Clears the notice itself because load_pending_import does not: that one is also used right after
// an upload, an approval or a rejection, whose message has to stay visible.
void ImportsPage::open_list(NorvexView& view, Cx& cx) {
    review.notice.clear();
    load_pending_import(view, std::nullopt, cx);
    // The load may return early without asking for a redraw, when no client can be made; the
    // cleared notice still has to disappear.
    cx.notify();
}

void ImportsPage::open_import(NorvexView& view, std::string import_id, Cx& cx) {
    load_pending_import(view, std::move(import_id), cx);
}

// Retries what was on screen: the open import if there is one, otherwise the list. It does nothing
// while busy, because a load starts a new generation and the running action's result would then be
// dropped.
void ImportsPage::reload_after_error(NorvexView& view, Cx& cx) {
    if (review.busy) return;
    load_pending_import(view, review.import ? std::optional<std::string>(review.import->id) : std::nullopt, cx);
}

void ImportsPage::data_refreshed(NorvexView& view, Cx& cx) {
    // A load already under way brings newer data anyway, a busy page is waiting for a result that
    // a reload would discard, and an open dialog must not have its import changed beneath it.
    if (view.page != Page::Imports || review.loading || review.busy || has_open_dialog()) return;
    if (!review.import) return load_pending_import(view, std::nullopt, cx);
    // An import that still has its encrypted payload and is not finished is left alone: a reload
    // would withdraw the user's consent and drop a retained commit in the middle of a review.
    if (!review.import->payload_encrypted || is_terminal_import_state(review.import->state))
        load_pending_import(view, review.import->id, cx);
}

// Narrower than data_refreshed for an open import: only a draft without its payload is loaded
// again, so a finished one stays as it is.
void ImportsPage::reloaded_on_activate(NorvexView& view, Cx& cx) {
    if (view.page != Page::Imports || review.loading || review.busy) return;
    if (!review.import) return load_pending_import(view, std::nullopt, cx);
    if (review.import->state == pending_imports::STATE_DRAFT && !review.import->payload_encrypted)
        load_pending_import(view, review.import->id, cx);
}

// The one entry for loading: an id opens that import, nullopt returns to the list. It may be
// called while another task runs, since the new generation makes that task's result void. The
// notice is kept on purpose, so callers that want it gone clear it first.
void ImportsPage::load_pending_import(NorvexView& view, std::optional<std::string> import_id, Cx& cx) {
    Result<api::NorvexClient, api::ApiError> client = view.make_client();
    if (!client) return;
    if (!unlocked(view)) {
        review.error = std::string(UNLOCK_TO_REVIEW);
        cx.notify();
        return;
    }
    // From here on results of earlier tasks no longer match. If generation 7 was running and 8 is
    // set here, the result carrying 7 is ignored.
    review.generation = next_generation();
    review.loading = true;
    // The handler of an overtaken task returns before it clears the flag, so the flag has to be
    // cleared here; otherwise the page would stay locked.
    set_busy(false, cx.app());
    review.error.clear();
    review.review_error.clear();
    // The retained commit and both consents belong to the review as it was before this load, and
    // must not carry over to what arrives.
    review.failed_commit.reset();
    review.final_consent = false;
    review.reject_open = false;
    review.reject_consent = false;
    // Only the way back to the list empties the review at once. With an id the previous content
    // stays in place until the result comes. The test has to come before the job is built, because
    // the id is moved into it.
    if (!import_id) {
        review.import.reset();
        review.context.reset();
        review.proposal.reset();
        review.prepared.reset();
        import_subscriptions.clear();
    }
    cx.notify();
    // The key and the account are dereferenced here, which the unlocked() check above permits. The
    // generation is captured by value, so the task keeps the number it started with even when the
    // page moves on.
    view.track_task(cx.spawn(
        imports_task(cx.weak_entity(), &cx.app(),
                     jobs::load_pending_import(std::move(*client), reference_date(view), std::move(import_id),
                                               *view.personal_key, view.account->user.id),
                     [generation = review.generation](ImportsPage& page, NorvexView& v, auto& outcome, Cx& vcx) {
                         page.on_load_pending_import_done(v, std::move(outcome), generation, vcx);
                     })));
}

// Fetches the next page of the list. No cursor means there is no further page. It keeps the
// current generation, since it adds to what is shown; the busy flag is what stops a second click
// from fetching the same page twice.
void ImportsPage::load_imports(NorvexView& view, Cx& cx) {
    if (review.busy || !review.next_cursor) return;
    Result<api::NorvexClient, api::ApiError> client = view.make_client();
    if (!client) return;
    set_busy(true, cx.app());
    cx.notify();
    view.track_task(cx.spawn(
        imports_task(cx.weak_entity(), &cx.app(), jobs::load_imports(std::move(*client), review.next_cursor),
                     [generation = review.generation](ImportsPage& page, NorvexView& v, auto& outcome, Cx& vcx) {
                         page.on_load_imports_done(v, std::move(outcome), generation, vcx);
                     })));
}

void ImportsPage::on_load_imports_done(NorvexView&, TaskOutcome<pending_imports::ImportsPageResponse> outcome,
                                       std::uint64_t generation, Cx& cx) {
    // A stale result must not clear the busy flag either: by now the flag may belong to a newer
    // action.
    if (generation != review.generation) return;
    set_busy(false, cx.app());
    // Two things have to go well: the job itself has to finish, and the Result it carries has to
    // hold a value.
    if (outcome.succeeded() && outcome.value()) {
        pending_imports::ImportsPageResponse& page = *outcome.value();
        for (PendingImport& import : page.imports) review.pending_imports.push_back(std::move(import));
        // The new cursor replaces the old one only on success. After a failure the old cursor and
        // the rows so far remain, so the same page can be asked for again.
        review.next_cursor = std::move(page.next_cursor);
    } else {
        review.error = failure_message(outcome);
    }
    cx.notify();
}

// Runs in three stages: checks and the file panel here, the upload job once a file is chosen, then
// on_upload_import_proposal_done. The page is not marked busy while the panel is open, so it can
// change in the meantime; the generation captured at the click tells whether it did.
void ImportsPage::upload_import_proposal(NorvexView& view, bool replace, Cx& cx) {
    if (review.busy || !unlocked(view)) return;
    // This client is thrown away; it only avoids asking for a file when no upload could follow.
    // The one that is used is made after the choice, because the session may have changed by then.
    if (!view.make_client()) return;
    const std::shared_ptr<ui::FilePanels>& panels = cx.app().services().panels;
    if (!panels) return;
    std::optional<PendingImport> replacing;
    // Remembers the import to replace as it was at the click. If a replacement is asked for but no
    // import is open, this stays empty.
    if (replace && review.import) replacing = review.import;
    ui::App* app = &cx.app();
    // The panel takes a number of its own and leaves review.generation as it is, so opening a
    // panel does not void running work.
    const std::uint64_t panel = next_generation();
    review.open_panel = panel;
    panels->open_file(
        i18n::tr(view.preferences.locale, "import proposal file"),
        [weak = cx.weak_entity(), app, replacing = std::move(replacing), generation = review.generation,
         panel](std::optional<std::filesystem::path> path) mutable {
            with_imports_page(weak, *app, [&](ImportsPage& page, NorvexView& v, Cx& vcx) {
                // Only the newest panel clears the mark. If panel 12 is answered after panel 13
                // was opened, open_panel stays 13.
                if (page.review.open_panel == panel) page.review.open_panel = 0;
                if (!path || path->empty()) return;  // cancelled: nothing else changes
                if (!page.on_proposal_file_chosen(generation, vcx) || !unlocked(v)) return;
                Result<api::NorvexClient, api::ApiError> client = v.make_client();
                if (!client) {
                    // No task will follow, so no result handler would take the busy mark off
                    // again.
                    page.set_busy(false, vcx.app());
                    return;
                }
                v.track_task(vcx.spawn(imports_task(
                    vcx.weak_entity(), &vcx.app(),
                    jobs::upload_import_proposal(std::move(*client), std::move(*path), std::move(replacing),
                                                 *v.personal_key, v.account->user.id),
                    [generation](ImportsPage& p, NorvexView& pv, auto& outcome, Cx& pcx) {
                        p.on_upload_import_proposal_done(pv, std::move(outcome), generation, pcx);
                    })));
            });
        });
}

// False means that the page has moved on or started something else while the panel was open, and
// nothing was changed. True means that the page is now marked busy and its old messages are gone.
bool ImportsPage::on_proposal_file_chosen(std::uint64_t generation, Cx& cx) {
    if (generation != review.generation || review.busy) return false;
    set_busy(true, cx.app());
    review.error.clear();
    review.notice.clear();
    cx.notify();
    return true;
}

void ImportsPage::on_upload_import_proposal_done(NorvexView& view, TaskOutcome<PendingImport> outcome,
                                                 std::uint64_t generation, Cx& cx) {
    if (generation != review.generation) return;
    set_busy(false, cx.app());
    if (!outcome.succeeded() || !outcome.value()) {
        review.error = failure_message(outcome);
        cx.notify();
        return;
    }
    // The notice is set first and outlasts the load below, which clears errors but not notices.
    // The load also starts a new generation, so this upload's number is spent.
    review.notice = std::string(PROPOSAL_READY);
    page_kit::show_page(view, Page::Imports, cx);
    load_pending_import(view, outcome.value()->id, cx);
}

// Works the review out again from the proposal, the account context and the user's choices,
// without a server call. Afterwards at most one of `prepared` and `review_error` is filled, so an
// outdated result never stands beside an error.
void ImportsPage::refresh_import_review(NorvexView&, Cx&) {
    // Counted up before the early returns, so a failed or empty attempt also counts as a change of
    // the rows.
    ++review.rows_revision;
    // Having nothing loaded yet is not a mistake of the user, so the error is cleared rather than
    // set.
    if (!review.proposal || !review.context) {
        review.prepared.reset();
        review.review_error.clear();
        return;
    }
    // prepare_import gets a copy, which is taken over only on success. After a failure the user's
    // choices are still exactly as entered and can be corrected.
    imports::ImportChoices normalised = review.choices;
    Result<imports::PreparedImport, std::string> prepared =
        imports::prepare_import(*review.proposal, *review.context, normalised);
    if (!prepared) {
        review.prepared.reset();
        review.review_error = std::move(prepared).error();
        return;
    }
    review.choices = std::move(normalised);
    review.prepared = std::move(*prepared);
    review.review_error.clear();
}

// The consent and the retained commit were given for the choices before the change, so both are
// dropped before the review is worked out again. The user then has to agree to the new result.
void ImportsPage::after_review_change(NorvexView& view, Cx& cx) {
    review.final_consent = false;
    review.failed_commit.reset();
    refresh_import_review(view, cx);
    cx.notify();
}

void ImportsPage::save_import_draft(NorvexView& view, Cx& cx) {
    // `prepared` exists only when the last refresh succeeded, so choices that do not add up cannot
    // be saved as a draft.
    if (review.busy || !review.prepared || !review.import) return;
    Result<api::NorvexClient, api::ApiError> client = view.make_client();
    if (!client || !unlocked(view) || !review.proposal || !review.context) return;
    set_busy(true, cx.app());
    review.error.clear();
    review.notice.clear();
    view.open_popup.reset();
    cx.notify();
    // The proposal, the import, the draft text and the choices go along together with the snapshot
    // they were made against. The review cannot be edited through its inputs until the result
    // arrives, because set_busy has disabled them.
    view.track_task(cx.spawn(imports_task(
        cx.weak_entity(), &cx.app(),
        jobs::save_import_draft(std::move(*client), *review.proposal, *review.import, review.draft_text,
                                context_snapshot(review), review.choices, *view.personal_key, view.account->user.id),
        [generation = review.generation](ImportsPage& page, NorvexView& v, auto& outcome, Cx& vcx) {
            page.on_save_import_draft_done(v, std::move(outcome), generation, vcx);
        })));
}

void ImportsPage::on_save_import_draft_done(NorvexView&, TaskOutcome<jobs::SavedImportReview> outcome,
                                            std::uint64_t generation, Cx& cx) {
    if (generation != review.generation) return;
    set_busy(false, cx.app());
    if (!outcome.succeeded() || !outcome.value()) {
        review.error = failure_message(outcome);
        cx.notify();
        return;
    }
    jobs::SavedImportReview& saved = *outcome.value();
    // Takes over the import as the save returned it, so that later requests start from its
    // revision and not from the one before the save.
    review.import = std::move(saved.pending);
    review.draft_text = std::move(saved.draft_text);
    // Keeps the text of the saved position choices; approve_import compares the current choices
    // with it.
    review.approved_choices = std::move(saved.position_choices);
    // Steps count from 0, so this is the second one, the transactions. The final consent always
    // has to be given there afresh.
    review.step = 1;
    review.final_consent = false;
    cx.notify();
}

// The last step: it needs the user's consent, a complete review and at least one transaction to
// import. Several of the checks simply return without a message.
void ImportsPage::approve_import(NorvexView& view, Cx& cx) {
    if (review.busy || !review.final_consent) return;
    Result<api::NorvexClient, api::ApiError> client = view.make_client();
    if (!client || !unlocked(view)) return;
    if (!review.import || !review.proposal || !review.context || !review.prepared) return;
    if (review.prepared->importable_transaction_count == 0) return;
    // Compares the choices as written text with the text kept from the last draft save. If a
    // position was given another group after that save, the two texts differ, and the user is sent
    // back to step 0 to save the positions again before anything is sent.
    if (imports::write_position_choices_json(review.choices.positions) != review.approved_choices) {
        review.step = 0;
        review.error = std::string(POSITIONS_CHANGED);
        cx.notify();
        return;
    }
    set_busy(true, cx.app());
    review.error.clear();
    review.notice.clear();
    view.open_popup.reset();
    cx.notify();
    // The members are filled by position, so this order has to follow the request type.
    // failed_commit is empty on a first attempt; after a failure that retained a commit, it lets
    // the next attempt continue with that one.
    jobs::ApproveImportRequest request{
        review.import->id,        *review.import,   *review.proposal,           review.draft_text,   review.choices,
        context_snapshot(review), *review.prepared, review.context->account_id, review.failed_commit};
    view.track_task(cx.spawn(imports_task(
        cx.weak_entity(), &cx.app(),
        jobs::approve_import(std::move(*client), std::move(request), *view.personal_key, view.account->user.id),
        [generation = review.generation](ImportsPage& page, NorvexView& v, auto& outcome, Cx& vcx) {
            page.on_approve_import_done(v, std::move(outcome), generation, vcx);
        })));
}

// Tells three cases apart: the job did not finish, it finished with a failure that may carry data
// for the next attempt, or the import was saved.
void ImportsPage::on_approve_import_done(NorvexView& view, ApproveOutcome outcome, std::uint64_t generation, Cx& cx) {
    if (generation != review.generation) return;
    set_busy(false, cx.app());
    // Here there is no failure object to read, so the message is a general one and a commit
    // retained earlier stays in place.
    if (!outcome.succeeded()) {
        review.error = std::string(SOMETHING_WENT_WRONG);
        cx.notify();
        return;
    }
    if (!outcome.value()) {
        jobs::ApproveImportFailure& failure = outcome.value().error();
        // Replaced only when this attempt retained something; otherwise a commit kept from an
        // earlier attempt is still held.
        if (failure.retained) review.failed_commit = std::move(failure.retained);
        // A save that went through moved the revisions on: the next attempt
        // starts from them, and a retained commit still matches them.
        if (failure.pending) review.import = std::move(failure.pending);
        review.error = std::move(failure.error.message);
        cx.notify();
        return;
    }
    // The import is in, so there is nothing left to retry, and a retained commit must not reach a
    // later approval.
    review.failed_commit.reset();
    review.notice = std::string(IMPORT_SAVED);
    view.show_notice(IMPORT_SAVED, cx);
    // The portfolio has changed on the server, so the view's account data is fetched again. The
    // reload of the import below then shows its new state; without an open import a redraw is
    // enough to show the notice.
    view.load_account_data(false, cx);
    if (review.import) {
        load_pending_import(view, review.import->id, cx);
    } else {
        cx.notify();
    }
}

// Has a consent of its own, separate from the one for approval. The personal key is not needed,
// since the job gets only the import's id and its draft revision.
void ImportsPage::reject_import(NorvexView& view, Cx& cx) {
    if (review.busy || !review.reject_consent || !review.import) return;
    Result<api::NorvexClient, api::ApiError> client = view.make_client();
    if (!client) return;
    set_busy(true, cx.app());
    review.error.clear();
    view.open_popup.reset();
    cx.notify();
    // The id is captured for the handler, which reopens the same import by it and does not have to
    // look at the review again.
    view.track_task(
        cx.spawn(imports_task(cx.weak_entity(), &cx.app(),
                              jobs::reject_import(std::move(*client), review.import->id, review.import->draft_revision),
                              [generation = review.generation, id = review.import->id](ImportsPage& page, NorvexView& v,
                                                                                       auto& outcome, Cx& vcx) {
                                  page.on_reject_import_done(v, std::move(outcome), id, generation, vcx);
                              })));
}

void ImportsPage::on_reject_import_done(NorvexView& view, TaskOutcome<PendingImport> outcome, std::string import_id,
                                        std::uint64_t generation, Cx& cx) {
    if (generation != review.generation) return;
    set_busy(false, cx.app());
    if (!outcome.succeeded() || !outcome.value()) {
        review.error = failure_message(outcome);
        cx.notify();
        return;
    }
    // The notice is set both on the page and in the view, and the page's one survives the reload
    // below, which then shows the import in its rejected state.
    review.notice = std::string(IMPORT_REJECTED);
    view.show_notice(IMPORT_REJECTED, cx);
    view.load_account_data(false, cx);
    load_pending_import(view, std::move(import_id), cx);
}

// The flag is set before the page changes, so it already holds when the portfolio is shown.
void ImportsPage::view_portfolio(NorvexView& view, Cx& cx) {
    view.investments_expanded = true;
    page_kit::go_to_page(view, Page::Portfolio, cx);
}

// Going back also drops the open review and its notice: open_list clears the message and loads
// with nullopt, which empties the import, the context and the proposal.
void ImportsPage::back_to_list(NorvexView& view, Cx& cx) { open_list(view, cx); }

}  // namespace norvex
