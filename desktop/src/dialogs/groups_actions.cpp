// The groups dialog's actions: its modes, the name save, the deletion, the
// moves that save the order at once, the reload, and their results.

#include <algorithm>
#include <string>
#include <utility>

#include "api/jobs/creates.h"
#include "base/text.h"
#include "dialogs/groups_dialog.h"
#include "dialogs/portfolio_dialogs.h"
#include "dialogs/portfolio_modals.h"
#include "main/input_updates.h"
#include "main/page_hooks.h"
#include "main/task_outcomes.h"
#include "main/view_inputs.h"
#include "main/view_tasks.h"
#include "portfolio/payloads.h"
#include "runtime_job.h"
#include "security/crypto.h"
#include "settings/i18n.h"

namespace norvex {

namespace {

namespace write = input_entity_update;

// Shown when a change is refused as stale. It stays until the groups are reloaded: the cancel
// actions keep the error while needs_reload is set.
constexpr std::string_view GROUPS_CONFLICT_MESSAGE = "Groups changed in another browser. Reload groups to continue.";
constexpr std::string_view DISTINCT_NAME_MESSAGE = "Choose a distinct name for each group.";

// Tells the shared result handler which action it answers: it picks the success text and whether
// an id is released, an order restored or a group forgotten.
enum class GroupChange : std::uint8_t { Added, Renamed, Deleted, Ordered };

// Null when the dialog is closed. The pointer reaches into the optional, so it ends with the next
// reset or reopening; look it up again after any wait and do not keep it in a task.
GroupsEditor* open_editor(NorvexView& view) {
    auto& editor = view.portfolio_dialogs->groups_editor;
    return editor ? &*editor : nullptr;
}

// Used for comparing names only, never for saving: " Growth " and "growth" both become "growth"
// and count as the same name.
std::string lower_trimmed(std::string_view name) { return text::to_lower(text::trim(name)); }

// The name as it is saved: outer spaces go, upper and lower case stay as typed.
std::string trimmed_name(const GroupsEditor& editor) {
    return std::string(text::trim(editor.name_input.read().text()));
}

// Enter saves through the same path as the button, with save_group making all the checks. A change
// by the user clears the last error and status, since they speak of the earlier name.
void on_name_changed(NorvexView& view, const ui::InputEvent& event, NorvexView::Cx& cx) {
    GroupsEditor* editor = open_editor(view);
    if (!editor) return;
    if (event.kind == ui::InputEvent::Kind::Enter) {
        save_group(view, cx);
        return;
    }
    // Text written by start_create_group and start_rename_group also arrives as a change, and
    // suppress_input_events marks it as not typed.
    if (event.kind != ui::InputEvent::Kind::Change || view.suppress_input_events) return;
    editor->error.clear();
    editor->status.clear();
    cx.notify();
}

// What a group change's result needs of the change that started it.
struct GroupTask {
    // Set by the action that starts the task; the fields below matter only for the changes named
    // above them.
    GroupChange change = GroupChange::Added;
    // Deleted: the holdings moved to ungrouped.
    std::size_t moved = 0;
    // Ordered: the order before the move, put back when it is refused.
    std::vector<portfolio::PortfolioGroup> previous{};
    // Deleted: the group and the account it was deleted from.
    std::string group_id{};
    std::uint64_t account_id = 0;
    // Filled in by start from the open editor, so callers leave it out. on_group_saved compares it
    // to tell whether the same dialog is still open.
    std::uint64_t instance = 0;
};

// Declared ahead because group_task calls it, while its body needs the helpers further down.
void on_group_saved(NorvexView& view, TaskOutcome<void> outcome, GroupTask task, NorvexView::Cx& cx);

// Nothing can be typed into the name while it could not be saved: what is
// typed then would be dropped without a word.
void lock_name_while_busy(const GroupsEditor& editor, ui::App& app) {
    // Call it again after each change to what busy() depends on, as start, on_group_saved and
    // reload_groups do; otherwise the field keeps its earlier state.
    portfolio_modals::set_inputs_disabled({&editor.name_input}, editor.busy(), app);
}

// Waits for the job on the runtime, then enters the view again to apply the result. The view is
// held weakly, so a running request does not keep it alive. The lambda borrows task from this
// coroutine, so it has to run before the coroutine ends.
ui::Task group_task(WeakView view, ui::App* app, asio::awaitable<jobs::ApiResult<void>> job, GroupTask task) {
    TaskOutcome<void> outcome = co_await ui::await_runtime(std::move(job));
    reenter_with_window(view, *app, std::move(outcome),
                        [&task](NorvexView& v, TaskOutcome<void> o, ui::Window&, NorvexView::Cx& cx) {
                            on_group_saved(v, std::move(o), std::move(task), cx);
                        });
}

// A saved name's answer carries the stored group, which the reload brings too.
asio::awaitable<jobs::ApiResult<void>> save_name(api::NorvexClient client, std::string id, bool creating,
                                                 json::Value payload) {
    jobs::ApiResult<json::Value> saved =
        co_await jobs::save_group(std::move(client), std::move(id), creating, std::move(payload));
    // Only the error is carried over, so that all group jobs share one result type and one
    // handler.
    if (!saved) co_return Result<void, api::ApiError>(fail(saved.error()));
    co_return Result<void, api::ApiError>();
}

// Found stored under another name than the one typed now, the new group is
// renamed to it, from the create's own body.
jobs::NewRecordSave<void> new_group_save(const api::NorvexClient& client, const std::string& id,
                                         const json::Value& create, bool edit_found) {
    constexpr jobs::NewRecord::Kind kind = jobs::NewRecord::Kind::Group;
    // The save always names the record's kind and id; the follow-up edit is added only when the
    // caller says a stored group may have another name.
    jobs::NewRecordSave<void> save{{kind, id}};
    if (edit_found) {
        // The lambda copies client and id, since it runs after this function has returned. It
        // passes creating as false because the group already exists by then.
        save.edit_found = jobs::edit_by_resending<void>(
            kind, create, [=](json::Value body) { return save_name(client, id, false, std::move(body)); });
    }
    return save;
}

// The one way all four changes are sent. It marks the editor as saving, clears old messages and
// locks the name before spawning. The mode (creating, renaming or pending deletion) is left in
// place, so a failed request returns the user to the same step. Callers check busy() first; this
// function does not.
void start(NorvexView& view, GroupsEditor& editor, asio::awaitable<jobs::ApiResult<void>> job, GroupTask task,
           NorvexView::Cx& cx) {
    task.instance = editor.instance;
    editor.saving = true;
    editor.actions_open.reset();
    editor.error.clear();
    editor.status.clear();
    lock_name_while_busy(editor, cx.app());
    cx.notify();
    view.track_task(cx.spawn(group_task(cx.weak_entity(), &cx.app(), std::move(job), std::move(task))));
}

// The count goes in twice, as the text to insert and as a number: three moved holdings give "3"
// and 3.0.
std::string success_text(const NorvexView& view, GroupChange change, std::size_t moved) {
    const Locale locale = view.preferences.locale;
    switch (change) {
    case GroupChange::Added: return i18n::tr(locale, "Group added.");
    case GroupChange::Renamed: return i18n::tr(locale, "Group renamed.");
    case GroupChange::Ordered: return i18n::tr(locale, "Group order saved.");
    case GroupChange::Deleted:
        return i18n::tr_count(locale, "Group deleted. {count} holdings moved to Ungrouped.", std::to_string(moved),
                              static_cast<double>(moved));
    }
    return {};
}

// A deleted group leaves the dialog's list and the collapsed groups at once:
// the reload that follows may fail.
void forget_deleted_group(NorvexView& view, GroupsEditor* editor, const GroupTask& task, NorvexView::Cx& cx) {
    if (editor) {
        std::erase_if(editor->groups, [&](const portfolio::PortfolioGroup& g) { return g.id == task.group_id; });
    }
    // Uses the account the task was started for, since the view may show another one when the
    // answer arrives. Preferences are written only if the group was in fact collapsed.
    const bool changed = view.preferences.retain_collapsed_groups(
        task.account_id, [&](const std::string& id) { return id != task.group_id; });
    if (changed) view.save_preferences(cx);
}

// Takes the result of every group change. Success is announced and the account reloaded even if
// the dialog has been closed or reopened; the editor's own state is touched only when its instance
// matches. Failure ends the session if unauthorized, and otherwise is reported only in the dialog
// that sent the change.
void on_group_saved(NorvexView& view, TaskOutcome<void> outcome, GroupTask task, NorvexView::Cx& cx) {
    GroupsEditor* editor = open_editor(view);
    const bool started_here = editor && editor->instance == task.instance;
    const GroupChange change = task.change;
    if (outcome.succeeded() && outcome.value().has_value()) {
        const std::string text = success_text(view, change, task.moved);
        NoticeOrigin origin;
        if (started_here) {
            editor->saving = false;
            // The id and its record of unanswered names belong to one group. Now that it is
            // stored, the next new group must get a fresh id, or it would be sent as this one
            // again.
            if (change == GroupChange::Added) {
                editor->new_group_id.clear();
                editor->unanswered_names = {};
            }
            editor->creating = false;
            editor->renaming.reset();
            editor->pending_delete.reset();
            editor->status = text;
            lock_name_while_busy(*editor, cx.app());
            // The dialog stays open: the notice is its own.
            origin = {.dialog = std::string(GROUPS_CARD_ID), .instance = editor->instance};
        }
        // Done before the reload and outside the instance check, because the group is gone
        // whichever dialog is open now.
        if (change == GroupChange::Deleted) forget_deleted_group(view, editor, task, cx);
        view.show_notice(text, cx, std::move(origin));
        view.load_account_data(false, cx);
        cx.notify();
        return;
    }
    if (view.end_session_if_unauthorized(outcome, cx)) return;
    // The dialog that asked is gone, so its error and old order must not be put into another one.
    if (!started_here) {
        cx.notify();
        return;
    }
    editor->saving = false;
    // The group may have been stored although no answer came. Noting this lets the next save under
    // the same id expect to find it, perhaps under the earlier name.
    if (change == GroupChange::Added && answer_may_be_lost(outcome)) editor->unanswered_names.answer_lost();
    // move_group has already shown the new order, so a refusal puts back the list from before the
    // move.
    if (change == GroupChange::Ordered) editor->groups = std::move(task.previous);
    const bool conflict = refused_as_stale(outcome);
    // A stale refusal means the revisions held here are outdated. needs_reload is set before the
    // name is locked again below, so that the lock takes it into account.
    if (conflict) {
        editor->needs_reload = true;
        editor->error = std::string(GROUPS_CONFLICT_MESSAGE);
    } else {
        editor->error = failure_message(outcome);
    }
    lock_name_while_busy(*editor, cx.app());
    cx.notify();
}

// Does nothing when no window shows the view.
void focus_name(NorvexView& view, const GroupsEditor& editor, NorvexView::Cx& cx) {
    if (ui::Window* window = cx.app().window_showing(cx.entity_id()))
        window->focus(editor.name_input.read().focus_handle());
    (void)view;
}

}  // namespace

// Needs a loaded portfolio. The other dialogs' forms and subscriptions are dropped first, since
// dialog_subscriptions is shared and must then hold this dialog's alone. The editor works on its
// own copy of the groups, so a move can be shown and taken back without touching the dashboard.
void open_groups_modal(NorvexView& view, NorvexView::Cx& cx) {
    if (!view.dashboard || !view.dashboard->portfolio) return;
    PortfolioDialogs& dialogs = *view.portfolio_dialogs;
    dialogs.dialog_subscriptions.clear();
    dialogs.holding_form.reset();
    dialogs.trade_form.reset();
    dialogs.dividend_form.reset();
    view.open_popup.reset();
    page_hooks::dialog_news(view, {}, cx);
    GroupsEditor editor;
    editor.groups = view.dashboard->portfolio->portfolio.groups;
    // A new number for each opening, which keeps an answer meant for an earlier dialog from
    // changing this one.
    editor.instance = portfolio_modals::next_form_instance();
    editor.name_input = make_dialog_input(view, {.placeholder = "e.g. long-term ETFs", .translated = true}, cx);
    // The handler finds the editor through the view, so the subscription can be made before the
    // editor is moved into its place.
    dialogs.dialog_subscriptions.push_back(cx.subscribe<ui::InputEvent>(editor.name_input, &on_name_changed));
    // The window focuses the dialog's first field (the new group's name) as
    // it opens.
    dialogs.groups_editor = std::move(editor);
    cx.notify();
}

void close_groups_modal(NorvexView& view, NorvexView::Cx& cx) {
    GroupsEditor* editor = open_editor(view);
    // Refused while a change is running, so its result still finds the dialog that sent it.
    if (!editor || editor->saving) return;
    view.portfolio_dialogs->groups_editor.reset();
    view.portfolio_dialogs->dialog_subscriptions.clear();
    view.open_popup.reset();
    cx.notify();
}

// Adding, renaming and deleting exclude each other: each start sets its own mode and clears the
// other two. new_group_id is left alone, as an earlier attempt may still be unanswered.
void start_create_group(NorvexView& view, NorvexView::Cx& cx) {
    GroupsEditor* editor = open_editor(view);
    if (!editor || editor->busy()) return;
    editor->creating = true;
    editor->renaming.reset();
    editor->pending_delete.reset();
    editor->actions_open.reset();
    editor->error.clear();
    editor->status.clear();
    // The flag must surround the write, or clearing the field would be handled as typing.
    view.suppress_input_events = true;
    write::clear(editor->name_input, cx.app());
    view.suppress_input_events = false;
    focus_name(view, *editor, cx);
    cx.notify();
}

void start_rename_group(NorvexView& view, std::string group_id, NorvexView::Cx& cx) {
    GroupsEditor* editor = open_editor(view);
    if (!editor) return;
    // The menu closes even when the rename is refused, which is why the early return below still
    // notifies.
    editor->actions_open.reset();
    auto group = std::find_if(editor->groups.begin(), editor->groups.end(),
                              [&](const portfolio::PortfolioGroup& g) { return g.id == group_id; });
    if (editor->busy() || group == editor->groups.end()) {
        cx.notify();
        return;
    }
    editor->creating = false;
    editor->renaming = group_id;
    editor->pending_delete.reset();
    editor->error.clear();
    editor->status.clear();
    // The field starts with the current name, written under the flag so that it does not count as
    // typing.
    view.suppress_input_events = true;
    write::set_text(editor->name_input, group->name, cx.app());
    view.suppress_input_events = false;
    focus_name(view, *editor, cx);
    cx.notify();
}

void cancel_group_edit(NorvexView& view, NorvexView::Cx& cx) {
    GroupsEditor* editor = open_editor(view);
    if (!editor || editor->saving) return;
    editor->renaming.reset();
    editor->creating = false;
    // While a reload is needed the conflict message stays, since leaving the edit does not make
    // the groups current.
    if (!editor->needs_reload) editor->error.clear();
    cx.notify();
}

void toggle_group_actions(NorvexView& view, std::string group_id, NorvexView::Cx& cx) {
    GroupsEditor* editor = open_editor(view);
    if (!editor || editor->busy() || editor->editing()) return;
    // A second click on the same group closes its menu; a click on another moves the menu there,
    // so at most one is open.
    if (editor->actions_open == group_id) {
        editor->actions_open.reset();
    } else {
        editor->actions_open = std::move(group_id);
    }
    cx.notify();
}

// Only prepares the question; delete_group sends the request. The group with its revision and the
// ids of its holdings are copied now, so what is sent and the count reported afterwards are those
// of the moment the user asked.
void request_delete_group(NorvexView& view, std::string group_id, NorvexView::Cx& cx) {
    GroupsEditor* editor = open_editor(view);
    if (!editor) return;
    editor->actions_open.reset();
    auto group = std::find_if(editor->groups.begin(), editor->groups.end(),
                              [&](const portfolio::PortfolioGroup& g) { return g.id == group_id; });
    if (editor->busy() || group == editor->groups.end()) {
        cx.notify();
        return;
    }
    PendingGroupDelete pending{*group, {}};
    // Without a loaded portfolio the list stays empty and the question is still asked.
    if (view.dashboard && view.dashboard->portfolio) {
        for (const portfolio::PortfolioHolding& holding : view.dashboard->portfolio->portfolio.holdings) {
            if (holding.group_id == group_id) pending.holding_ids.push_back(holding.id);
        }
    }
    editor->pending_delete = std::move(pending);
    editor->renaming.reset();
    editor->creating = false;
    editor->error.clear();
    editor->status.clear();
    cx.notify();
}

void cancel_delete_group(NorvexView& view, NorvexView::Cx& cx) {
    GroupsEditor* editor = open_editor(view);
    if (!editor || editor->saving) return;
    editor->pending_delete.reset();
    if (!editor->needs_reload) editor->error.clear();
    cx.notify();
}

// Saves a new or a renamed group, whichever mode is set. The order is: check the name, settle id
// and revision, encode the payload, then send. A return before start leaves the mode and the typed
// name as they were.
void save_group(NorvexView& view, NorvexView::Cx& cx) {
    Result<api::NorvexClient, api::ApiError> client = view.make_client();
    GroupsEditor* editor = open_editor(view);
    if (!client || !view.account || !view.personal_key || !editor || editor->busy() || !editor->editing()) return;
    const std::string name = trimmed_name(*editor);
    // A name of spaces only is not sent.
    if (name.empty()) return;
    const std::string wanted = lower_trimmed(name);
    for (const portfolio::PortfolioGroup& group : editor->groups) {
        // The renamed group is not compared with itself, so changing "etfs" to "ETFs" is allowed.
        // When creating, renaming is empty and equals no id, so every group is compared.
        if (editor->renaming == group.id) continue;
        if (lower_trimmed(group.name) == wanted) {
            editor->error = std::string(DISTINCT_NAME_MESSAGE);
            cx.notify();
            return;
        }
    }
    std::string id;
    std::optional<std::uint64_t> revision;
    if (editor->creating) {
        // The id is made once and kept until a create succeeds. A retry after a lost answer
        // therefore names the same group and cannot add a second one.
        if (editor->new_group_id.empty()) {
            Result<std::string, crypto::CryptoError> fresh = crypto::new_uuid_v4();
            if (!fresh) return;
            editor->new_group_id = std::move(*fresh);
        }
        id = editor->new_group_id;
    } else {
        auto group = std::find_if(editor->groups.begin(), editor->groups.end(),
                                  [&](const portfolio::PortfolioGroup& g) { return g.id == *editor->renaming; });
        if (group == editor->groups.end()) return;
        id = group->id;
        // A rename sends the revision it was based on; a new group has none, and the optional
        // stays empty.
        revision = group->revision;
    }
    portfolio::Payload payload =
        portfolio::encode_group_payload(*view.personal_key, view.account->user.id, id, revision, name);
    if (!payload) {
        editor->error = payload.error();
        cx.notify();
        return;
    }
    const bool creating = editor->creating;
    std::optional<jobs::NewRecordSave<void>> created;
    if (creating) {
        // Recorded before sending. If "Growth" is sent without an answer and "Income" is typed
        // next, the group found under this id may still be called "Growth" and need renaming.
        editor->unanswered_names.sending(name);
        // Built before the call below moves id and payload away, as it needs both. For a rename,
        // created stays empty.
        created = new_group_save(*client, id, *payload, editor->unanswered_names.found_may_differ());
    }
    start(view, *editor,
          jobs::with_create_check(*client, std::move(created),
                                  save_name(*client, std::move(id), creating, std::move(*payload))),
          {.change = creating ? GroupChange::Added : GroupChange::Renamed}, cx);
}

// Sends what request_delete_group collected. No personal key is needed, unlike in save_group,
// because no name is encoded: only ids and a revision go out.
void delete_group(NorvexView& view, NorvexView::Cx& cx) {
    Result<api::NorvexClient, api::ApiError> client = view.make_client();
    GroupsEditor* editor = open_editor(view);
    if (!client || !view.account || !editor || !editor->pending_delete || editor->busy()) return;
    const PendingGroupDelete& pending = *editor->pending_delete;
    // The count, group and account are copied into the task, since the pending deletion or the
    // account may have changed when the answer comes.
    GroupTask task{.change = GroupChange::Deleted,
                   .moved = pending.holding_ids.size(),
                   .group_id = pending.group.id,
                   .account_id = view.account->user.id};
    start(view, *editor,
          jobs::delete_group(*client, view.account->user.id, pending.group.id, pending.group.revision,
                             pending.holding_ids),
          std::move(task), cx);
}

// Shows the new order at once and saves it; on_group_saved puts the old one back if that fails.
// target is the group's index in the finished list.
void move_group(NorvexView& view, std::string group_id, std::size_t target, NorvexView::Cx& cx) {
    Result<api::NorvexClient, api::ApiError> client = view.make_client();
    GroupsEditor* editor = open_editor(view);
    if (!client || !view.account || !editor || editor->busy() || editor->groups.empty()) return;
    auto found = std::find_if(editor->groups.begin(), editor->groups.end(),
                              [&](const portfolio::PortfolioGroup& g) { return g.id == group_id; });
    if (found == editor->groups.end()) return;
    const std::size_t from = static_cast<std::size_t>(found - editor->groups.begin());
    // Checked against the full list, so after the erase target is at most the end position, which
    // insert accepts.
    if (target == from || target >= editor->groups.size()) return;
    // Copied before anything is moved out of the list, or the restored order would hold an emptied
    // group.
    std::vector<portfolio::PortfolioGroup> previous = editor->groups;
    portfolio::PortfolioGroup moving = std::move(*found);
    // With A, B, C and A moved to 2, erasing leaves B, C and inserting at 2 gives B, C, A. Moving
    // C to 0 leaves A, B and gives C, A, B. The iterator found is invalid from here on.
    editor->groups.erase(found);
    editor->groups.insert(editor->groups.begin() + static_cast<std::ptrdiff_t>(target), std::move(moving));
    std::vector<jobs::GroupOrderRow> rows;
    // Every group is sent in its new order with the revision it was read at, not only the one that
    // moved.
    for (const portfolio::PortfolioGroup& group : editor->groups) rows.push_back({group.id, group.revision});
    start(view, *editor, jobs::move_group(*client, view.account->user.id, std::move(rows)),
          {.change = GroupChange::Ordered, .previous = std::move(previous)}, cx);
}

// Drops any edit or question in progress, as it rests on the old groups, and unlocks the name once
// needs_reload is cleared. It works without an open dialog too, and then only reloads the account
// data.
void reload_groups(NorvexView& view, NorvexView::Cx& cx) {
    if (GroupsEditor* editor = open_editor(view)) {
        if (editor->saving) return;
        editor->needs_reload = false;
        editor->pending_delete.reset();
        editor->renaming.reset();
        editor->creating = false;
        editor->error.clear();
        editor->status.clear();
        lock_name_while_busy(*editor, cx.app());
    }
    view.load_account_data(false, cx);
    cx.notify();
}

}  // namespace norvex
