// The broker dialog's actions: opening it on a new or listed broker, the
// choices inside it, the save and its result.

#include <string>
#include <utility>

#include "api/jobs/creates.h"
#include "api/jobs/portfolio.h"
#include "main/input_updates.h"
#include "main/task_outcomes.h"
#include "main/view_tasks.h"
#include "money/format.h"
#include "page_kit/navigation.h"
#include "pages/brokers/brokers_page.h"
#include "portfolio/payloads.h"
#include "runtime_job.h"
#include "tax/calculator.h"

namespace norvex {

namespace {

namespace write = input_entity_update;

// Held as an English key in the form's error, like the other messages there, so the form itself
// carries no translated text.
constexpr std::string_view BROKER_CONFLICT_MESSAGE =
    "This broker changed in another browser. Close this form to load the latest details.";

// Everything is taken by value, since the coroutine runs on after save_broker has returned and the
// form it was started from may be closed by then.
ui::Task save_broker_task(WeakView view, ui::App* app, api::NorvexClient client, std::string broker_id,
                          json::Value payload, bool existed, std::uint64_t instance) {
    std::optional<jobs::NewRecord> created;
    // Copies broker_id before the job below moves it away. An edit leaves created empty, so only a
    // new broker hands a record to the create check.
    if (!existed) created = jobs::NewRecord{jobs::NewRecord::Kind::Broker, broker_id};
    TaskOutcome<json::Value> outcome = co_await ui::await_runtime(jobs::with_create_check(
        client, std::move(created), jobs::save_broker(client, std::move(broker_id), std::move(payload))));
    // existed and instance travel with the result: the broker's revision and the open form may
    // both be different by the time it arrives.
    reenter_with_window(
        view, *app, std::move(outcome),
        [existed, instance](NorvexView& v, TaskOutcome<json::Value> o, ui::Window&, NorvexView::Cx& cx) {
            v.brokers_page->on_save_broker_done(v, std::move(o), existed, instance, cx);
        });
}

// The country of the residence in force on the loaded data's day, when the
// decrypted tax settings are there.
std::optional<std::string> residence_country(const NorvexView& view) {
    if (!view.dashboard || !view.dashboard->portfolio) return std::nullopt;
    const tax::Residence* residence =
        tax::residence_on(view.dashboard->portfolio->tax_settings.periods, view.dashboard->today);
    // No residence period may cover that day, and then the payload is encoded without a country.
    if (residence == nullptr) return std::nullopt;
    return residence->country;
}

// Must list every text input of the dialog. One left out would still take typing during a save,
// and on_broker_input_changed drops that text because the form is locked.
void set_inputs_disabled(BrokersPage& page, bool disabled, ui::App& app) {
    for (NorvexView::Input* input :
         {&page.broker_name_input, &page.broker_entity_input, &page.broker_account_input, &page.broker_label_input,
          &page.broker_fee_input, &page.broker_effective_input, &page.broker_note_input}) {
        input->update(app, [&](ui::TextInput& in, ui::Context<ui::TextInput>& cx) { in.set_disabled(disabled, cx); });
    }
}

}  // namespace

void BrokersPage::open_broker_modal(NorvexView& view, std::optional<portfolio::Broker> broker, NorvexView::Cx& cx) {
    if (!broker) {
        // Making the empty broker can fail. The notice then stands alone: no form is stored and
        // the inputs keep their texts.
        Result<portfolio::Broker, std::string> made = portfolio::Broker::new_empty(view.display_currency);
        if (!made) {
            view.show_notice(made.error(), cx);
            return;
        }
        broker = std::move(*made);
    }
    BrokerForm form;
    form.broker = std::move(*broker);
    // A broker with a treatment brings its answer, date and note together. Without one only the
    // plain answer is known, and the date and note start empty.
    if (form.broker.treatment) {
        form.withholding = form.broker.treatment->withholding;
        form.effective_from = form.broker.treatment->effective_from;
        form.note = form.broker.treatment->note;
    } else {
        form.withholding = form.broker.withholding;
    }
    // Details that hold a date or a note start unfolded, so that stored values are not hidden from
    // whoever edits the broker.
    form.show_details = !form.effective_from.empty() || !form.note.empty();
    // Counts up before use, so the first opening is 1 and the default 0 belongs to no opened form.
    // Opening the same broker twice gives two numbers.
    form.instance = ++broker_form_instances;

    ui::App& app = cx.app();
    const Locale locale = view.preferences.locale;
    // The flag stays up around all seven writes. on_broker_input_changed reads every input at
    // once, so a run between two writes would put a mix of old and new texts into a form still
    // held.
    view.suppress_input_events = true;
    write::set_text(broker_name_input, form.broker.display_name, app);
    write::set_text(broker_entity_input, form.broker.legal_entity, app);
    write::set_text(broker_account_input, form.broker.account_name, app);
    write::set_text(broker_label_input, form.broker.account_label, app);
    write::set_decimal(broker_fee_input, form.broker.sale_fee_rate, locale, app);
    write::set_text(broker_effective_input, form.effective_from, app);
    write::set_text(broker_note_input, form.note, app);
    view.suppress_input_events = false;
    // A form closed during a save or after a conflict leaves the inputs disabled, since neither
    // way of closing turns them on again. Each opening has to do it.
    set_inputs_disabled(*this, false, app);

    brokers_message.clear();
    view.open_popup.reset();
    broker_form = std::move(form);
    cx.notify();
}

void BrokersPage::on_broker_input_changed(NorvexView& view, NorvexView::Cx&) {
    if (!broker_form || broker_form->locked()) return;
    portfolio::Broker& broker = broker_form->broker;
    broker.display_name = broker_name_input.read().text();
    broker.legal_entity = broker_entity_input.read().text();
    broker.account_name = broker_account_input.read().text();
    broker.account_label = broker_label_input.read().text();
    // The rate is kept in canonical form whatever the locale. The other texts are taken as typed.
    broker.sale_fee_rate = format::canonical_decimal(broker_fee_input.read().text(), view.preferences.locale);
    broker_form->effective_from = broker_effective_input.read().text();
    broker_form->note = broker_note_input.read().text();
    broker_form->error.clear();
}

void BrokersPage::save_broker(NorvexView& view, NorvexView::Cx& cx) {
    Result<api::NorvexClient, api::ApiError> client = view.make_client();
    if (!client || !view.account || !view.personal_key || !view.account->tax_residence_encrypted) return;
    // Enter in six of the inputs also calls this, so a second press during a save ends here
    // instead of sending the broker twice.
    if (!broker_form || broker_form->locked()) return;
    BrokerForm& form = *broker_form;
    // Built from the form's own three fields, because the dialog edits those and leaves
    // form.broker.treatment as it was loaded.
    const portfolio::BrokerTreatment treatment{form.withholding, form.effective_from, form.note};
    portfolio::Payload payload = portfolio::encode_broker_payload(*view.personal_key, view.account->user.id,
                                                                  *view.account->tax_residence_encrypted,
                                                                  residence_country(view), form.broker, treatment);
    // Nothing has been sent yet and the form is not locked, so the user can correct the input and
    // save again.
    if (!payload) {
        form.error = payload.error();
        cx.notify();
        return;
    }
    // Locks the form before the task starts. From here its copy stays as it was sent until
    // on_save_broker_done lets it go.
    form.saving = true;
    form.error.clear();
    view.open_popup.reset();
    set_inputs_disabled(*this, true, cx.app());
    cx.notify();
    // Revision 0 means the broker is not on the server yet, so it is saved as new; revision 3,
    // say, counts as an edit and ends in "Broker updated."
    view.track_task(cx.spawn(save_broker_task(cx.weak_entity(), &cx.app(), std::move(*client), form.broker.id,
                                              std::move(*payload), form.broker.revision != 0, form.instance)));
}

// Suppose form 4 is cancelled during its save and form 5 is opened. A success for 4 still shows
// its notice and reloads while 5 stays open; an ordinary failure for 4 is not shown at all.
void BrokersPage::on_save_broker_done(NorvexView& view, TaskOutcome<json::Value> outcome, bool existed,
                                      std::uint64_t instance, NorvexView::Cx& cx) {
    // A finished task without a value in it is treated as a failure.
    const bool succeeded = outcome.succeeded() && outcome.value().has_value();
    if (succeeded) {
        // The saved broker is on the server whatever the dialog shows now:
        // say so and reload, but close only the form that was saved.
        if (broker_form && broker_form->instance == instance) broker_form.reset();
        brokers_message = existed ? "Broker updated." : "Broker added.";
        view.show_notice(brokers_message, cx);
        view.load_account_data(false, cx);
        cx.notify();
        return;
    }
    // Comes before the form is compared, so that an ended session is dealt with even when the
    // dialog has been closed.
    if (view.end_session_if_unauthorized(outcome, cx)) return;
    // A failure speaks only to the form that started the save.
    if (!broker_form || broker_form->instance != instance) {
        cx.notify();
        return;
    }
    BrokerForm& form = *broker_form;
    form.saving = false;
    // Only a new broker takes this branch. The form is unlocked again, unlike after a stale edit.
    if (!existed && refused_as_conflict(outcome)) {
        form.error = std::string(CREATE_CONFLICT_MESSAGE);
        set_inputs_disabled(*this, false, cx.app());
    } else if (refused_as_stale(outcome)) {
        // The inputs stay disabled and locked() stays true, so closing the dialog is the only way
        // on.
        form.conflict = true;
        form.error = std::string(BROKER_CONFLICT_MESSAGE);
    } else {
        form.error = failure_message(outcome);
        set_inputs_disabled(*this, false, cx.app());
    }
    cx.notify();
}

// Also while saving: the save runs on, and its success still says so.
void BrokersPage::cancel_broker_modal(NorvexView& view, NorvexView::Cx& cx) {
    if (!broker_form) return;
    // Read before the reset, which destroys the form and the flag with it.
    const bool conflict = broker_form->conflict;
    broker_form.reset();
    view.open_popup.reset();
    if (conflict) view.load_account_data(false, cx);
    cx.notify();
}

void BrokersPage::drop_broker_modal(NorvexView& view, NorvexView::Cx& cx) {
    broker_form.reset();
    view.open_popup.reset();
    cx.notify();
}

void BrokersPage::choose_broker_country(NorvexView& view, std::string code, NorvexView::Cx& cx) {
    view.open_popup.reset();
    // A locked form keeps its country, though the menu closes either way.
    if (broker_form && !broker_form->locked()) broker_form->broker.entity_country = std::move(code);
    cx.notify();
}

// The currency menu stays as it is; the withholding choice closes any menu.
void BrokersPage::choose_broker_currency(NorvexView&, format::Currency currency, NorvexView::Cx& cx) {
    if (broker_form && !broker_form->locked()) broker_form->broker.base_currency = currency;
    cx.notify();
}

void BrokersPage::choose_withholding(NorvexView& view, std::string key, NorvexView::Cx& cx) {
    view.open_popup.reset();
    // Goes to the form's answer, not to broker.withholding; save_broker builds the treatment from
    // it.
    if (broker_form && !broker_form->locked()) broker_form->withholding = std::move(key);
    cx.notify();
}

// Works on a locked form too, as it changes only what is shown and nothing that is saved.
void BrokersPage::toggle_broker_details(NorvexView&, NorvexView::Cx& cx) {
    if (broker_form) broker_form->show_details = !broker_form->show_details;
    cx.notify();
}

void BrokersPage::open_tax_settings_from_brokers(NorvexView& view, NorvexView::Cx& cx) {
    page_kit::show_page(view, Page::TaxSettings, cx);
}

}  // namespace norvex
