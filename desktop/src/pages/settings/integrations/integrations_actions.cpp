// The integrations page's actions and their results: the connection list,
// the context export, copies, integration keys, revokes and permissions.
// One `saving` flag keeps the key and connection writes one at a time.

#include <algorithm>
#include <atomic>
#include <string>
#include <utility>

#include "api/jobs/connections.h"
#include "api/jobs/exports.h"
#include "main/input_updates.h"
#include "main/view_tasks.h"
#include "market/price_sync.h"
#include "page_kit/export_folder.h"
#include "page_kit/navigation.h"
#include "pages/settings/integrations/integrations_page.h"
#include "runtime_job.h"
#include "settings/i18n.h"

namespace norvex {

namespace {

namespace write = input_entity_update;
using namespace integrations;

// These texts go into the form as they stand. The revoke notice is not among them because it
// carries a connection's name and is put together with the locale when the revoke succeeds.
constexpr std::string_view COPIED = "Copied.";
constexpr std::string_view CONTEXT_EXPORTED = "Context exported. Share it only with an assistant you trust.";
constexpr std::string_view UNLOCK_TO_EXPORT = "Unlock your personal key to export your portfolio context.";
constexpr std::string_view PERMISSIONS_UPDATED = "Assistant permissions updated.";

// Runs a job on the runtime and passes its outcome to the callback together with the page. T is
// the value type of the outcome and is named at each call, while Job and Callback are deduced. The
// parameters are taken by value because a coroutine keeps them in its frame across the wait; a
// reference could outlive its target. The page is looked up through the view on return, so no page
// pointer is held meanwhile.
template <class T, class Job, class Callback>
ui::Task integrations_task(WeakView view, ui::App* app, Job job, Callback callback) {
    TaskOutcome<T> outcome = co_await ui::await_runtime(std::move(job));
    reenter_with_window(view, *app, std::move(outcome),
                        [&callback](NorvexView& v, TaskOutcome<T> o, ui::Window&, NorvexView::Cx& cx) {
                            callback(*v.integrations_page, v, std::move(o), cx);
                        });
}

// Fetches and decrypts the context, then writes it where the user chose.
asio::awaitable<jobs::ApiResult<void>> export_and_write(api::NorvexClient client, std::string detail, std::string date,
                                                        crypto::PersonalKey key, std::uint64_t account_id,
                                                        format::Currency currency, std::string destination) {
    jobs::ApiResult<export_file::PlainText> context = co_await jobs::export_context(
        std::move(client), std::move(detail), std::move(date), std::move(key), account_id, currency);
    // A failed fetch or decryption returns its error here, before the write step has been given
    // the destination.
    if (!context) co_return fail(std::move(context).error());
    co_return co_await jobs::write_context_file(std::move(destination), std::move(*context));
}

// Gives each export attempt its own number, starting at 1. The counter belongs to the process and
// not to the page, so a page created later does not hand out a number that an answer still under
// way for an earlier page carries.
std::uint64_t next_export_id() {
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

// Locks or unlocks the connection name field. Creating, revoking and changing permissions all call
// it next to setting `saving`, and each completion must undo both, on failure as well, or the
// field stays locked.
void set_name_disabled(IntegrationsPage& page, bool disabled, ui::App& app) {
    page.integration_name_input.update(
        app, [&](ui::TextInput& in, ui::Context<ui::TextInput>& cx) { in.set_disabled(disabled, cx); });
}

}  // namespace

// Gives the day that expiry is judged against, that an export is dated with and that a revoke is
// recorded under. The dashboard's own date wins, so the page agrees with the rest of the view; the
// local date stands in while there is no dashboard or its date is empty.
std::string integrations_views::reference_date(const NorvexView& view) {
    if (view.dashboard && !view.dashboard->today.empty()) return view.dashboard->today;
    return price_feeds::today_local_str();
}

void IntegrationsPage::back_to_settings(NorvexView& view, NorvexView::Cx& cx) {
    page_kit::show_page(view, Page::Settings, cx);
}

// ---- the list -------------------------------------------------------------

void IntegrationsPage::load_if_needed(NorvexView& view, NorvexView::Cx& cx) {
    // Because `loaded` is also set after a failed load, repeated calls do not send the same
    // failing request again. A failed load is tried again through data_refreshed.
    if (!integrations.loading && !integrations.loaded) load_integrations(view, cx);
}

void IntegrationsPage::data_refreshed(NorvexView& view, NorvexView::Cx& cx) {
    // A refresh reloads even a loaded list, but just while this page is showing. It is skipped
    // during a write, since the answer replaces the whole connection list that the write's
    // completion is about to change.
    if (view.page == Page::Integrations && !integrations.loading && !integrations.saving) load_integrations(view, cx);
}

void IntegrationsPage::load_integrations(NorvexView& view, NorvexView::Cx& cx) {
    if (integrations.loading) return;
    Result<api::NorvexClient, api::ApiError> client = view.make_client();
    // Without a client neither flag is touched, so the next load_if_needed tries again.
    if (!client) return;
    integrations.loading = true;
    integrations.error.clear();
    cx.notify();
    view.track_task(cx.spawn(integrations_task<IntegrationsIndexResponse>(
        cx.weak_entity(), &cx.app(), jobs::load_integrations(std::move(*client)),
        [](IntegrationsPage& p, NorvexView& v, TaskOutcome<IntegrationsIndexResponse> o, NorvexView::Cx& c) {
            p.on_load_integrations_done(v, std::move(o), c);
        })));
}

void IntegrationsPage::on_load_integrations_done(NorvexView& view, TaskOutcome<IntegrationsIndexResponse> outcome,
                                                 NorvexView::Cx& cx) {
    integrations.loading = false;
    // Set before the outcome is examined, so it means that an attempt has finished, not that the
    // list arrived.
    integrations.loaded = true;
    // The flags above are settled first, so this early return does not leave the page marked as
    // loading.
    if (view.end_session_if_unauthorized(outcome, cx)) return;
    if (!outcome.succeeded() || !outcome.value()) {
        integrations.error = failure_message(outcome);
        cx.notify();
        return;
    }
    // Both values are moved out of the outcome, which is not used again. On failure the code has
    // already returned, so the previous list and address stay in place beside the error.
    IntegrationsIndexResponse& index = *outcome.value();
    integrations.mcp_url = std::move(index.mcp_url);
    integrations.connections = std::move(index.connections);
    cx.notify();
}

// ---- context export ---------------------------------------------------------

void IntegrationsPage::choose_context_detail(NorvexView& view, std::string detail, NorvexView::Cx& cx) {
    view.open_popup.reset();
    integrations.context_detail = std::move(detail);
    cx.notify();
}

// First half of an export: checks that one could run, then asks for a destination. Nothing is
// fetched and `exporting` stays false while the panel is open; on_export_destination starts the
// work.
void IntegrationsPage::export_context(NorvexView& view, NorvexView::Cx& cx) {
    if (integrations.exporting) return;
    // This client is thrown away. The call just avoids opening a panel for an export that could
    // not start, and a fresh client is made once a destination is chosen.
    if (!view.make_client()) return;
    if (!view.account || !view.personal_key) {
        integrations.export_error = UNLOCK_TO_EXPORT;
        cx.notify();
        return;
    }
    const std::shared_ptr<ui::FilePanels>& panels = cx.app().services().panels;
    if (!panels) return;
    const std::uint64_t id = next_export_id();
    // The newest request takes over the page. If request 4 and then request 5 open panels,
    // export_id is 5 and a file chosen for 4 is ignored.
    export_id = id;
    ui::WeakEntity<NorvexView> weak = cx.weak_entity();
    ui::App* app = &cx.app();
    // The answer may come much later, so the callback holds a weak handle and the number, and
    // finds the page again through the view instead of capturing `this`.
    panels->save_file(i18n::tr(view.preferences.locale, "export context"), page_kit::export_start_folder(),
                      "norvex-context.json", [weak, app, id](std::optional<std::filesystem::path> destination) {
                          weak.update(*app, [&](NorvexView& v, NorvexView::Cx& c) {
                              v.integrations_page->on_export_destination(v, std::move(destination), id, c);
                          });
                      });
}

void IntegrationsPage::on_export_destination(NorvexView& view, std::optional<std::filesystem::path> destination,
                                             std::uint64_t id, NorvexView::Cx& cx) {
    // A dismissed panel, a later export or a locked account start nothing.
    if (!destination || destination->empty() || id != export_id || integrations.exporting) return;
    // Checked again because the account or key may have gone while the panel was open; both are
    // dereferenced below.
    if (!view.account || !view.personal_key) return;
    Result<api::NorvexClient, api::ApiError> client = view.make_client();
    if (!client) return;
    integrations.exporting = true;
    integrations.export_error.clear();
    integrations.export_notice.clear();
    view.open_popup.reset();
    cx.notify();
    // Anything other than "full" counts as "reference", so an unset or unknown choice exports the
    // narrower detail.
    const std::string detail = integrations.context_detail == "full" ? "full" : "reference";
    // The job gets its own key, account id, currency and path as by-value parameters, so later
    // changes in the view do not reach an export already running. The number travels in the
    // callback to be compared on completion.
    view.track_task(cx.spawn(integrations_task<void>(
        cx.weak_entity(), &cx.app(),
        export_and_write(std::move(*client), detail, integrations_views::reference_date(view), *view.personal_key,
                         view.account->user.id, view.display_currency, destination->string()),
        [id](IntegrationsPage& p, NorvexView& v, TaskOutcome<void> o, NorvexView::Cx& c) {
            p.on_export_context_done(v, std::move(o), id, c);
        })));
}

void IntegrationsPage::on_export_context_done(NorvexView& view, TaskOutcome<void> outcome, std::uint64_t id,
                                              NorvexView::Cx& cx) {
    // An outcome with another number belongs to an export this page did not start, so it must not
    // clear `exporting` or set texts here.
    if (id != export_id) return;
    integrations.exporting = false;
    if (view.end_session_if_unauthorized(outcome, cx)) return;
    // Two layers can fail: the task itself, and the API result it carries. The second test is
    // valid only after the first has passed, which the short-circuit ensures.
    if (!outcome.succeeded() || !outcome.value()) {
        integrations.export_error = failure_message(outcome);
        cx.notify();
        return;
    }
    integrations.export_notice = CONTEXT_EXPORTED;
    view.show_notice(CONTEXT_EXPORTED, cx);
    cx.notify();
}

// ---- assistant setup and copies ---------------------------------------------

void IntegrationsPage::choose_assistant(NorvexView& view, std::string assistant, NorvexView::Cx& cx) {
    view.open_popup.reset();
    integrations.assistant = std::move(assistant);
    cx.notify();
}

void IntegrationsPage::copy_text(NorvexView& view, std::string text, NorvexView::Cx& cx) {
    if (const std::shared_ptr<ui::Clipboard>& clipboard = cx.app().services().clipboard) clipboard->write_text(text);
    integrations.notice = COPIED;
    integrations.notice_stays_out_of_view = true;
    view.show_notice(COPIED, cx);
    cx.notify();
}

// The key goes from its secret straight to the clipboard.
void IntegrationsPage::copy_created_key(NorvexView& view, NorvexView::Cx& cx) {
    if (integrations.created_key.empty()) return;
    if (const std::shared_ptr<ui::Clipboard>& clipboard = cx.app().services().clipboard)
        clipboard->write_text(integrations.created_key.view());
    integrations.notice = COPIED;
    integrations.notice_stays_out_of_view = true;
    view.show_notice(COPIED, cx);
    cx.notify();
}

void IntegrationsPage::dismiss_new_key(NorvexView&, NorvexView::Cx& cx) {
    // The card and copy_created_key both read this field, so after clearing it the key can be
    // neither shown nor copied from the page, and key_card goes back to the creation form.
    integrations.created_key.clear();
    cx.notify();
}

// ---- keys ---------------------------------------------------------------------

void IntegrationsPage::toggle_key_consent(NorvexView&, NorvexView::Cx& cx) {
    integrations.key_consent = !integrations.key_consent;
    cx.notify();
}

void IntegrationsPage::create_integration(NorvexView& view, NorvexView::Cx& cx) {
    // Repeats the button's own conditions, so a click delivered late cannot start a second write
    // or skip the consent.
    if (integrations.saving || !integrations.key_consent) return;
    // The name is sent trimmed. A name of blanks becomes empty and starts nothing, and being read
    // here it is the text at the moment of the click.
    std::string name = integration_name_input.read().trimmed_text();
    if (name.empty()) return;
    Result<api::NorvexClient, api::ApiError> client = view.make_client();
    if (!client) return;
    integrations.saving = true;
    integrations.error.clear();
    integrations.notice.clear();
    // Locked until the answer, since success clears the field and would wipe out a name typed in
    // the meantime.
    set_name_disabled(*this, true, cx.app());
    cx.notify();
    view.track_task(cx.spawn(integrations_task<CreateIntegrationKeyResponse>(
        cx.weak_entity(), &cx.app(), jobs::create_integration(std::move(*client), std::move(name)),
        [](IntegrationsPage& p, NorvexView& v, TaskOutcome<CreateIntegrationKeyResponse> o, NorvexView::Cx& c) {
            p.on_create_integration_done(v, std::move(o), c);
        })));
}

void IntegrationsPage::on_create_integration_done(NorvexView& view, TaskOutcome<CreateIntegrationKeyResponse> outcome,
                                                  NorvexView::Cx& cx) {
    // Both locks are released before the outcome is examined, so a failure leaves the typed name
    // and the consent in place for another try.
    integrations.saving = false;
    set_name_disabled(*this, false, cx.app());
    if (!outcome.succeeded() || !outcome.value()) {
        integrations.error = failure_message(outcome);
        cx.notify();
        return;
    }
    CreateIntegrationKeyResponse& created = *outcome.value();
    // A non-empty key switches key_card from the form to the new key. The connection is appended,
    // so it appears last until the list is loaded again.
    integrations.created_key = std::move(created.token);
    integrations.connections.push_back(std::move(created.connection));
    // Consent covers one key; the next one needs a new tick.
    integrations.key_consent = false;
    // Clearing the field from code must not be handled as the user's typing. The flag belongs to
    // the whole view, so it is lowered again right after the one write.
    view.suppress_input_events = true;
    write::clear(integration_name_input, cx.app());
    view.suppress_input_events = false;
    cx.notify();
}

// ---- connections --------------------------------------------------------------

void IntegrationsPage::start_revoke(NorvexView&, std::string id, NorvexView::Cx& cx) {
    // Holds a single id, so asking about another connection moves the question to that row.
    // Nothing is sent before revoke_integration.
    integrations.confirm_revoke = std::move(id);
    cx.notify();
}

void IntegrationsPage::cancel_revoke(NorvexView&, NorvexView::Cx& cx) {
    integrations.confirm_revoke.reset();
    cx.notify();
}

// Takes the name along with the id, because the notice on completion needs it even if the list has
// been replaced by then.
void IntegrationsPage::revoke_integration(NorvexView& view, std::string id, std::string name, NorvexView::Cx& cx) {
    if (integrations.saving) return;
    Result<api::NorvexClient, api::ApiError> client = view.make_client();
    if (!client) return;
    integrations.saving = true;
    integrations.error.clear();
    integrations.notice.clear();
    set_name_disabled(*this, true, cx.app());
    cx.notify();
    view.track_task(cx.spawn(
        integrations_task<void>(cx.weak_entity(), &cx.app(), jobs::revoke_integration(std::move(*client), id),
                                [id, name](IntegrationsPage& p, NorvexView& v, TaskOutcome<void> o, NorvexView::Cx& c) {
                                    p.on_revoke_integration_done(v, std::move(o), id, name, c);
                                })));
}

void IntegrationsPage::on_revoke_integration_done(NorvexView& view, TaskOutcome<void> outcome, std::string id,
                                                  std::string name, NorvexView::Cx& cx) {
    integrations.saving = false;
    set_name_disabled(*this, false, cx.app());
    // On failure confirm_revoke is kept, so the row still offers the confirm button beside the
    // error.
    if (!outcome.succeeded() || !outcome.value()) {
        integrations.error = failure_message(outcome);
        cx.notify();
        return;
    }
    // Marks the row here instead of reloading the list. connection_state looks at whether
    // revoked_at is set and not at the day. If the id is no longer listed the loop changes nothing
    // and the notice is still shown.
    const std::string revoked_on = integrations_views::reference_date(view);
    for (IntegrationConnection& connection : integrations.connections) {
        if (connection.id == id) {
            connection.revoked_at = revoked_on;
            break;
        }
    }
    integrations.confirm_revoke.reset();
    // Also takes a newly created key off the card, whichever connection was revoked.
    integrations.created_key.clear();
    integrations.notice = i18n::tr_params(view.preferences.locale, "Access revoked for {name}.", {{"name", name}});
    integrations.notice_stays_out_of_view = false;
    view.show_notice(integrations.notice, cx);
    cx.notify();
}

void IntegrationsPage::open_permission_editor(NorvexView&, std::string id, NorvexView::Cx& cx) {
    auto found = std::find_if(integrations.connections.begin(), integrations.connections.end(),
                              [&](const IntegrationConnection& c) { return c.id == id; });
    // The editor works on a copy, so ticking boxes leaves the connection and its summary unchanged
    // until the server accepts them. An id that is not in the list starts with no permissions.
    integrations.permission_edits =
        found == integrations.connections.end() ? std::vector<std::string>{} : found->capabilities;
    // The id is moved last, because the search above compares against it by reference.
    integrations.editing_permissions = std::move(id);
    // Consent given for an earlier edit does not carry over to this one.
    integrations.permissions_consent = false;
    cx.notify();
}

void IntegrationsPage::close_permission_editor(NorvexView&, NorvexView::Cx& cx) {
    // The edited codes are left behind without harm, since opening an editor overwrites them.
    integrations.editing_permissions.reset();
    cx.notify();
}

void IntegrationsPage::toggle_capability(NorvexView&, std::string code, NorvexView::Cx& cx) {
    std::vector<std::string>& codes = integrations.permission_edits;
    // Presence in the list means ticked. Starting from "portfolio:reference", toggling
    // "imports:write" gives both codes, and toggling it again gives back the first alone. Codes
    // the editor has no box for stay in the list.
    if (auto found = std::find(codes.begin(), codes.end(), code); found != codes.end()) {
        codes.erase(found);
    } else {
        codes.push_back(std::move(code));
    }
    cx.notify();
}

void IntegrationsPage::toggle_permissions_consent(NorvexView&, NorvexView::Cx& cx) {
    integrations.permissions_consent = !integrations.permissions_consent;
    cx.notify();
}

// Sends the full set of edited codes, not the differences, so a code the editor does not display
// goes back with the rest. It shares `saving` with creating and revoking, and needs the consent
// ticked in this editor.
void IntegrationsPage::update_integration_permissions(NorvexView& view, std::string id, NorvexView::Cx& cx) {
    if (integrations.saving || !integrations.permissions_consent) return;
    Result<api::NorvexClient, api::ApiError> client = view.make_client();
    if (!client) return;
    integrations.saving = true;
    integrations.error.clear();
    integrations.notice.clear();
    set_name_disabled(*this, true, cx.app());
    cx.notify();
    view.track_task(cx.spawn(integrations_task<IntegrationConnectionEnvelope>(
        cx.weak_entity(), &cx.app(),
        jobs::update_integration_permissions(std::move(*client), id, integrations.permission_edits),
        [id](IntegrationsPage& p, NorvexView& v, TaskOutcome<IntegrationConnectionEnvelope> o, NorvexView::Cx& c) {
            p.on_update_permissions_done(v, std::move(o), id, c);
        })));
}

void IntegrationsPage::on_update_permissions_done(NorvexView& view, TaskOutcome<IntegrationConnectionEnvelope> outcome,
                                                  std::string id, NorvexView::Cx& cx) {
    integrations.saving = false;
    set_name_disabled(*this, false, cx.app());
    // A failure leaves the editor open with its edits and consent, so the user can save again.
    if (!outcome.succeeded() || !outcome.value()) {
        integrations.error = failure_message(outcome);
        cx.notify();
        return;
    }
    for (IntegrationConnection& connection : integrations.connections) {
        if (connection.id == id) {
            // The server's connection replaces the row entirely, so what is shown is what was
            // stored and not what was ticked.
            connection = std::move(outcome.value()->connection);
            break;
        }
    }
    integrations.editing_permissions.reset();
    integrations.notice = PERMISSIONS_UPDATED;
    integrations.notice_stays_out_of_view = false;
    view.show_notice(PERMISSIONS_UPDATED, cx);
    cx.notify();
}

}  // namespace norvex
