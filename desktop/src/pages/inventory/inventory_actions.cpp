// The asset and debt dialog's actions: opening it, the choices inside it,
// the save or deletion and its result.

#include <string>
#include <utility>

#include "api/jobs/creates.h"
#include "api/jobs/planning.h"
#include "main/input_updates.h"
#include "main/task_outcomes.h"
#include "main/view_tasks.h"
#include "money/format.h"
#include "pages/inventory/inventory_page.h"
#include "runtime_job.h"
#include "settings/i18n.h"

namespace norvex {

namespace {

namespace write = input_entity_update;

// Shown when an edit or deletion is refused as stale. The inputs stay disabled then, and
// close_inventory_modal does the reload that the text promises.
constexpr std::string_view ITEM_CONFLICT_MESSAGE =
    "This item changed or was removed in another browser. Close this form to load the latest inventory.";

using NewItemSave = std::optional<jobs::NewRecordSave<void>>;

// A new item found stored with other values than the form's is saved again
// as an edit of it, from the create's own body.
NewItemSave new_item_save(const api::NorvexClient& client, const jobs::InventoryRequest& request, bool edit_found) {
    const jobs::NewRecord::Kind kind =
        request.kind == jobs::InventoryKind::Debt ? jobs::NewRecord::Kind::Debt : jobs::NewRecord::Kind::Asset;
    jobs::NewRecordSave<void> save{{kind, request.id}};
    // Null when the request is a deletion, which has no body to send again.
    const auto* create = std::get_if<jobs::SaveInventoryItem>(&request.change);
    if (edit_found && create) {
        // The resend may run after this function has returned and the request has been moved away,
        // so the client, kind and id are captured by value. The final true marks the body as a
        // change to an existing item.
        save.edit_found = jobs::edit_by_resending<void>(
            kind, create->payload, [client, kind = request.kind, id = request.id](json::Value body) {
                return jobs::save_inventory_item(client, {kind, id, jobs::SaveInventoryItem{std::move(body), true}});
            });
    }
    return save;
}

// The parameters are taken by value so that the coroutine owns them while it waits; references to
// the caller's locals would dangle after the first suspension.
ui::Task save_item_task(WeakView view, ui::App* app, api::NorvexClient client, jobs::InventoryRequest request,
                        NewItemSave created, bool is_asset, bool deleting, std::uint64_t instance) {
    SettledOutcome<void> settled = settled_outcome(co_await ui::await_runtime(
        jobs::settle_save(client, std::move(created), jobs::save_inventory_item(client, std::move(request)))));
    // The result returns through the weak view, together with the instance number of the form that
    // sent it and whether the save ended as an edit of a found item.
    reenter_with_window(view, *app, std::move(settled.outcome),
                        [=, edited = settled.edited_found](NorvexView& v, TaskOutcome<void> o, ui::Window&,
                                                           NorvexView::Cx& cx) {
                            v.inventory_page->on_save_inventory_item_done(v, std::move(o), is_asset, deleting,
                                                                          {instance, edited}, cx);
                        });
}

std::string_view saved_text(bool is_asset, bool deleted) {
    if (is_asset) return deleted ? "Asset deleted." : "Asset saved.";
    return deleted ? "Debt deleted." : "Debt saved.";
}

// The inputs are enabled when a form opens, disabled while a save runs, and enabled again after a
// failure that can be retried. A stale item leaves them disabled.
void set_inputs_disabled(InventoryPage& page, bool disabled, ui::App& app) {
    for (NorvexView::Input* input :
         {&page.inventory_name_input, &page.inventory_amount_input, &page.inventory_quantity_input,
          &page.inventory_payments_input, &page.inventory_description_input}) {
        input->update(app, [&](ui::TextInput& in, ui::Context<ui::TextInput>& cx) { in.set_disabled(disabled, cx); });
    }
}

}  // namespace

void InventoryPage::open_inventory_modal(NorvexView& view, inventory::ItemKind kind,
                                         std::optional<inventory::Item> item, NorvexView::Cx& cx) {
    // No item means a new one, in the display currency. If it can't be made, a notice says so and
    // the current form and inputs stay untouched.
    if (!item) {
        Result<inventory::Item, std::string> made = inventory::Item::empty(kind, view.display_currency);
        if (!made) {
            view.show_notice(made.error(), cx);
            return;
        }
        item = std::move(*made);
    }
    ui::App& app = cx.app();
    const Locale locale = view.preferences.locale;
    const bool debt = kind == inventory::ItemKind::Debt;
    // The inputs are filled one by one, while on_item_input_changed reads all five together.
    // Letting it run in between would mix old and new values in a form that is still open.
    view.suppress_input_events = true;
    write::set_placeholder(inventory_name_input, i18n::tr(locale, debt ? "e.g. car loan" : "e.g. savings account"),
                           app);
    write::set_text(inventory_name_input, item->name, app);
    write::set_placeholder_and_decimal(inventory_amount_input, i18n::tr(locale, "0.00"), item->amount, locale, app);
    write::set_decimal(inventory_quantity_input, item->quantity, locale, app);
    write::set_text(inventory_payments_input, item->payments_remaining, app);
    write::set_text(inventory_description_input, item->description, app);
    view.suppress_input_events = false;
    // The previous form may have left them disabled, after a successful save or a conflict.
    set_inputs_disabled(*this, false, app);

    inventory_message.clear();
    view.open_popup.reset();
    InventoryItemForm form;
    form.item = std::move(*item);
    form.kind = kind;
    // Each opening gets its own number, so a late answer to an earlier form isn't taken for this
    // one's, even when both show the same item.
    form.instance = ++inventory_form_instances;
    inventory_form = std::move(form);
    if (ui::Window* window = app.window_showing(cx.entity_id())) {
        window->focus(inventory_name_input.read().focus_handle());
    }
    cx.notify();
}

// Copies all five inputs into the form's item, whichever one changed. Amount and quantity are
// stored in canonical form rather than as typed in the user's locale. A locked form ignores the
// change, so its item keeps the values being saved.
void InventoryPage::on_item_input_changed(NorvexView& view, NorvexView::Cx&) {
    if (!inventory_form || inventory_form->locked()) return;
    const Locale locale = view.preferences.locale;
    inventory::Item& item = inventory_form->item;
    item.name = inventory_name_input.read().text();
    item.amount = format::canonical_decimal(inventory_amount_input.read().text(), locale);
    item.quantity = format::canonical_decimal(inventory_quantity_input.read().text(), locale);
    item.payments_remaining = read_input_text(inventory_payments_input);
    item.description = inventory_description_input.read().text();
    inventory_form->error.clear();
}

// Sends a creation, an edit or a deletion. It does nothing without a client, account, personal key
// and unlocked form.
void InventoryPage::save_inventory_item(NorvexView& view, bool delete_item, NorvexView::Cx& cx) {
    Result<api::NorvexClient, api::ApiError> client = view.make_client();
    if (!client || !view.account || !view.personal_key || !inventory_form || inventory_form->locked()) return;
    InventoryItemForm& form = *inventory_form;
    // Revision 0 marks an item that has not been stored yet.
    const bool exists = form.item.revision != 0;
    // A deletion takes two steps: ask_delete_item must have set the confirmation first.
    if (delete_item && (!exists || !form.confirm_delete)) return;

    jobs::InventoryRequest request;
    request.kind = form.is_debt() ? jobs::InventoryKind::Debt : jobs::InventoryKind::Asset;
    request.id = form.item.id;
    if (delete_item) {
        request.change = jobs::DeleteInventoryItem{view.account->user.id, form.item.revision};
    } else {
        // Works on a copy. If 3 was typed and the type then changed to one without quantity, the
        // payload has none, but the form still holds the 3 should the user switch back.
        inventory::Item item = form.item;
        // Cash is counted in money: a quantity typed before the type changed is not sent.
        if (!form.is_debt() && !asset_type_has_quantity(item.type)) item.quantity.clear();
        Result<json::Value, std::string> payload =
            inventory::encode_item_payload(*view.personal_key, view.account->user.id, form.kind, item);
        // Nothing has been sent and the form isn't marked as saving yet, so the user can correct
        // it and try again.
        if (!payload) {
            form.error = payload.error();
            cx.notify();
            return;
        }
        request.change = jobs::SaveInventoryItem{std::move(*payload), exists};
        // Remembers the values sent, in case the answer gets lost. The item is moved here, so the
        // payload must be encoded before this.
        if (!exists) form.unanswered.sending(std::move(item));
    }
    NewItemSave created;
    // Asked after the values above are recorded. Edits and deletions pass an empty optional.
    if (!exists) created = new_item_save(*client, request, form.unanswered.found_may_differ());
    form.saving = true;
    form.error.clear();
    view.open_popup.reset();
    set_inputs_disabled(*this, true, cx.app());
    cx.notify();
    // The form's number goes along rather than a reference, because open_inventory_modal can
    // replace the form while the task runs.
    view.track_task(cx.spawn(save_item_task(cx.weak_entity(), &cx.app(), std::move(*client), std::move(request),
                                            std::move(created), !form.is_debt(), delete_item, form.instance)));
}

void InventoryPage::on_save_inventory_item_done(NorvexView& view, TaskOutcome<void> outcome, bool is_asset,
                                                bool deleted, SaveOrigin origin, NorvexView::Cx& cx) {
    const bool started_here = inventory_form && inventory_form->instance == origin.instance;
    // Two levels must both hold: the task finished, and the save itself returned no error.
    if (outcome.succeeded() && outcome.value().has_value()) {
        // The change is on the server whatever the dialog shows now: say so
        // and reload, but close only the form that was saved.
        if (started_here) inventory_form.reset();
        inventory_message = std::string(saved_text(is_asset, deleted));
        view.show_notice(inventory_message, cx);
        view.load_account_data(false, cx);
        cx.notify();
        return;
    }
    // Comes before the check on the form, since an expired session concerns the whole view.
    if (view.end_session_if_unauthorized(outcome, cx)) return;
    // A failure that belongs to another form must not unlock or mark the one now open.
    if (!started_here) {
        cx.notify();
        return;
    }
    InventoryItemForm& form = *inventory_form;
    form.saving = false;
    const bool creating = form.item.revision == 0;
    // Kept on the form so that the next attempt can allow for the first one having been stored
    // after all.
    if (creating && answer_may_be_lost(outcome)) form.unanswered.answer_lost();
    // A refused creation can be corrected, so the inputs open again. If the save had already
    // turned into an edit of a found item, this branch is skipped and the stale check decides.
    if (creating && !origin.edited_found && refused_as_conflict(outcome)) {
        form.error = std::string(CREATE_CONFLICT_MESSAGE);
        set_inputs_disabled(*this, false, cx.app());
    } else if (refused_as_stale(outcome)) {
        form.conflict = true;
        form.error = std::string(ITEM_CONFLICT_MESSAGE);
    } else {
        form.error = failure_message(outcome);
        set_inputs_disabled(*this, false, cx.app());
    }
    cx.notify();
}

// What closing does depends on the state: after a conflict it also reloads the account's data,
// from the delete confirmation it only steps back to the form, and otherwise it closes. A running
// save blocks it.
void InventoryPage::close_inventory_modal(NorvexView& view, NorvexView::Cx& cx) {
    if (!inventory_form || inventory_form->saving) return;
    if (inventory_form->conflict) {
        inventory_form.reset();
        view.open_popup.reset();
        view.load_account_data(false, cx);
    } else if (inventory_form->confirm_delete) {
        inventory_form->confirm_delete = false;
        inventory_form->error.clear();
    } else {
        inventory_form.reset();
        view.open_popup.reset();
    }
    cx.notify();
}

// Leaves at once, also from the delete confirmation, where close_inventory_modal would only step
// back.
void InventoryPage::close_item_dialog(NorvexView& view, NorvexView::Cx& cx) {
    if (!inventory_form || inventory_form->saving) return;
    inventory_form.reset();
    view.open_popup.reset();
    cx.notify();
}

void InventoryPage::ask_delete_item(NorvexView&, NorvexView::Cx& cx) {
    if (!inventory_form || inventory_form->locked() || inventory_form->item.revision == 0) return;
    inventory_form->confirm_delete = true;
    inventory_form->error.clear();
    cx.notify();
}

// The popup closes even if the form is locked, but only an unlocked form takes the choice. The
// quantity is left alone here; save_inventory_item drops it for types that have none.
void InventoryPage::choose_item_type(NorvexView& view, std::string type, NorvexView::Cx& cx) {
    view.open_popup.reset();
    if (inventory_form && !inventory_form->locked()) {
        inventory_form->item.type = std::move(type);
        inventory_form->error.clear();
    }
    cx.notify();
}

// Only the currency changes; the typed amount is kept and not converted.
void InventoryPage::choose_item_currency(NorvexView& view, format::Currency currency, NorvexView::Cx& cx) {
    view.open_popup.reset();
    if (inventory_form && !inventory_form->locked()) {
        inventory_form->item.currency = currency;
        inventory_form->error.clear();
    }
    cx.notify();
}

void InventoryPage::choose_item_liquidity(NorvexView& view, inventory::Liquidity liquidity, NorvexView::Cx& cx) {
    view.open_popup.reset();
    if (inventory_form && !inventory_form->locked()) {
        inventory_form->item.liquidity = liquidity;
        inventory_form->error.clear();
    }
    cx.notify();
}

}  // namespace norvex
