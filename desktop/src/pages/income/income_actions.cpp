// The income dialog's actions: opening it on a new or a listed entry or on
// the monthly spending, the choices inside it, the save or deletion and its
// result.

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "api/jobs/creates.h"
#include "api/jobs/planning.h"
#include "base/text.h"
#include "main/input_updates.h"
#include "main/task_outcomes.h"
#include "main/view_tasks.h"
#include "money/format.h"
#include "pages/income/income_page.h"
#include "runtime_job.h"
#include "settings/i18n.h"

namespace norvex {

namespace {

namespace write = input_entity_update;

// Kept as an English message key, like every text put in a form's error; the dialog translates it
// when it draws. It tells the user to close the form because the form stays locked after this
// message.
constexpr std::string_view INCOME_CONFLICT_MESSAGE =
    "This record changed or was removed. Close the form to load the latest values.";
constexpr std::string_view CHANGES_SAVED = "Changes saved.";

using NewEntrySave = std::optional<jobs::NewRecordSave<void>>;

// Each argument is taken by value or as a weak handle, because the coroutine goes on after
// save_income_form has returned and cannot lean on its locals. The form itself is not passed
// either: only its instance number travels along, since another dialog may be open by the time the
// answer arrives.
ui::Task save_income_task(WeakView view, ui::App* app, api::NorvexClient client, jobs::IncomeFormRequest request,
                          NewEntrySave created, std::optional<std::int32_t> year, std::uint64_t instance) {
    // A new entry brings along in created what is needed to look for it and perhaps edit it; for
    // an edit, a deletion or the spending created is empty.
    SettledOutcome<void> settled = settled_outcome(co_await ui::await_runtime(
        jobs::settle_save(client, std::move(created), jobs::save_income_form(client, std::move(request)))));
    // The outcome is moved out while edited_found is read from the same struct. These are separate
    // members, so the order in which the arguments are evaluated does not matter.
    reenter_with_window(view, *app, std::move(settled.outcome),
                        [year, origin = SaveOrigin{instance, settled.edited_found}](
                            NorvexView& v, TaskOutcome<void> o, ui::Window&, NorvexView::Cx& cx) {
                            v.income_page->on_save_income_form_done(v, std::move(o), year, origin, cx);
                        });
}

// The year a saved entry belongs to: its date's first four digits.
std::optional<std::int32_t> entry_year(std::string_view received_on) {
    // Blanks around the date are dropped first, so " 2024-05-01" still yields 2024.
    const std::string_view date = text::trim(received_on);
    // Only the year part is judged here; whether the rest is a real date is not checked. The
    // caller has encoded the payload, with its own errors, before it asks for the year.
    if (date.size() < 4) return std::nullopt;
    std::int32_t year = 0;
    for (char c : date.substr(0, 4)) {
        if (c < '0' || c > '9') return std::nullopt;
        // Digits are gathered from the left: "2024" goes through 2, 20, 202 and 2024. With four
        // digits the largest result is 9999, far from overflowing.
        year = year * 10 + (c - '0');
    }
    return year;
}

// A new entry is listed under the year of its date, which may have changed
// since an earlier try whose answer went missing: each year a create was
// sent for is looked in.
// Found stored with other values than the form's, the entry is saved again
// as an edit of it, from the create's own body (its date may move it to
// another year).
jobs::NewRecordSave<void> new_entry_save(const api::NorvexClient& client, IncomeEntryForm& form,
                                         const jobs::SaveIncomeEntry& create, std::optional<std::int32_t> year) {
    // A reference to the form's own list, so the years outlast a failed try. If the first try was
    // dated 2024 and the second 2023, the second one is handed both years; a repeated year is
    // added once.
    std::vector<std::int32_t>& years = form.create_years;
    if (year && std::find(years.begin(), years.end(), *year) == years.end()) years.push_back(*year);
    constexpr jobs::NewRecord::Kind kind = jobs::NewRecord::Kind::IncomeEntry;
    jobs::NewRecordSave<void> save{{kind, form.draft->id, years}};
    // The edit is attached only when the form's record of unanswered creates says that a stored
    // entry could hold other values. The callback captures its client and the id by copy, because
    // it may run long after this function has returned.
    if (form.unanswered.found_may_differ()) {
        save.edit_found =
            jobs::edit_by_resending<void>(kind, create.payload, [client, id = create.id](json::Value body) {
                return jobs::save_income_form(client, jobs::SaveIncomeEntry{id, std::move(body)});
            });
    }
    return save;
}

// All three inputs are switched together, even for the spending, which shows the amount alone. The
// inputs belong to the page and outlive each form, so a form that ends disabled, after a save or a
// conflict, leaves them so until the next opening enables them.
void set_inputs_disabled(IncomePage& page, bool disabled, ui::App& app) {
    for (NorvexView::Input* input : {&page.income_source_input, &page.income_amount_input, &page.income_date_input}) {
        input->update(app, [&](ui::TextInput& in, ui::Context<ui::TextInput>& cx) { in.set_disabled(disabled, cx); });
    }
}

// Entries may not be dated after the loaded data's day; without loaded data,
// after today.
std::string latest_receipt_date(const NorvexView& view) {
    if (view.dashboard) return view.dashboard->today;
    return jobs::date_text(jobs::local_today());
}

}  // namespace

// When no draft can be made, the reason appears as a notice and no dialog opens. Otherwise the
// draft starts in the display currency and takes the same opening path as an edit.
void IncomePage::add_income_entry(NorvexView& view, NorvexView::Cx& cx) {
    Result<income::IncomeEntryDraft, std::string> draft =
        income::IncomeEntryDraft::new_today(view.display_currency, latest_receipt_date(view));
    if (!draft) {
        view.show_notice(draft.error(), cx);
        return;
    }
    open_income_modal(view, std::move(*draft), cx);
}

// The form treats the draft as stored when its revision is not zero, which is what later selects
// an edit instead of a create and shows the delete link.
void IncomePage::edit_income_entry(NorvexView& view, income::ReportEntry entry, NorvexView::Cx& cx) {
    open_income_modal(view, income::IncomeEntryDraft::from_report_entry(entry), cx);
}

// The inputs are filled from the draft before it is moved into the form, since its texts are gone
// from the parameter afterwards. A form that is already open is replaced without asking.
void IncomePage::open_income_modal(NorvexView& view, income::IncomeEntryDraft draft, NorvexView::Cx& cx) {
    ui::App& app = cx.app();
    const Locale locale = view.preferences.locale;
    // These writes come from the code, not from typing. While they run, income_form may still hold
    // an earlier form, and on_income_input_changed would copy half-filled inputs into it; the flag
    // must therefore enclose all the writes and be lowered right after them.
    view.suppress_input_events = true;
    write::set_placeholder(income_source_input, i18n::tr(locale, "e.g. employer or client"), app);
    write::set_text(income_source_input, draft.source, app);
    // The draft keeps its amount in canonical form and the input shows it in the locale's writing;
    // on_income_input_changed converts it back.
    write::set_placeholder_and_decimal(income_amount_input, i18n::tr(locale, "0.00"), draft.amount, locale, app);
    write::set_text(income_date_input, draft.received_on, app);
    view.suppress_input_events = false;
    set_inputs_disabled(*this, false, app);

    income_notice.clear();
    view.open_popup.reset();
    IncomeEntryForm form;
    form.draft = std::move(draft);
    // A new number for each opening. The result of a save begun in an earlier dialog then no
    // longer matches and cannot close or mark this one.
    form.instance = ++income_form_instances;
    income_form = std::move(form);
    if (ui::Window* window = app.window_showing(cx.entity_id())) {
        window->focus(income_source_input.read().focus_handle());
    }
    cx.notify();
}

// Opens the dialog on the stored spending with its revision, or, when there is none, on an empty
// one in the display currency. The form's draft is left unset, and that alone marks the form as a
// spending form everywhere else.
void IncomePage::open_spending_modal(NorvexView& view, std::optional<income::MonthlySpending> spending,
                                     NorvexView::Cx& cx) {
    IncomeEntryForm form;
    if (spending) {
        form.spending = {spending->amount, spending->revision, spending->currency};
    } else {
        form.spending.currency = view.display_currency;
    }
    ui::App& app = cx.app();
    const Locale locale = view.preferences.locale;
    view.suppress_input_events = true;
    // Only the amount input is written. The source and date inputs may keep texts from an earlier
    // entry, which does no harm: a spending form neither draws nor reads them.
    write::set_placeholder_and_decimal(income_amount_input, i18n::tr(locale, "0.00"), form.spending.amount, locale,
                                       app);
    view.suppress_input_events = false;
    set_inputs_disabled(*this, false, app);

    income_notice.clear();
    view.open_popup.reset();
    form.instance = ++income_form_instances;
    income_form = std::move(form);
    if (ui::Window* window = app.window_showing(cx.entity_id())) {
        window->focus(income_amount_input.read().focus_handle());
    }
    cx.notify();
}

// Copies the inputs into the form, so that saving works from the form and never from the inputs. A
// locked form is left alone, which keeps its values equal to what was sent.
void IncomePage::on_income_input_changed(NorvexView& view, NorvexView::Cx&) {
    if (!income_form || income_form->locked()) return;
    const std::string amount = format::canonical_decimal(income_amount_input.read().text(), view.preferences.locale);
    if (income_form->draft) {
        income::IncomeEntryDraft& draft = *income_form->draft;
        draft.source = income_source_input.read().text();
        draft.amount = amount;
        draft.received_on = read_input_text(income_date_input);
    } else {
        income_form->spending.amount = amount;
    }
    // An edit makes the last error out of date. A conflict message is not lost this way, because a
    // conflicted form is locked and has returned above.
    income_form->error.clear();
}

// Builds one of three requests (deletion, entry or spending), locks the form and starts the task
// whose result arrives in on_save_income_form_done. A payload that cannot be encoded stops here
// with its message in the form, which stays editable.
void IncomePage::save_income_form(NorvexView& view, bool delete_entry, NorvexView::Cx& cx) {
    Result<api::NorvexClient, api::ApiError> client = view.make_client();
    // A locked form sends nothing, so a second click during a save is ignored and a conflicted
    // form cannot be sent again. The key is required even for a deletion, which encodes no
    // payload.
    if (!client || !view.account || !view.personal_key || !income_form || income_form->locked()) return;
    IncomeEntryForm& form = *income_form;
    const std::uint64_t account_id = view.account->user.id;
    jobs::IncomeFormRequest request;
    std::optional<std::int32_t> year;
    NewEntrySave created;
    if (delete_entry) {
        // Only a stored entry can be deleted; the spending never is.
        if (!form.is_stored_entry()) return;
        // The revision tells which state of the entry is meant. Neither year nor created is set on
        // this path, so a deletion leaves the page on the year it was showing.
        request = jobs::DeleteIncomeEntry{form.draft->id, account_id, form.draft->revision};
    } else if (form.draft) {
        Result<json::Value, std::string> payload =
            income::encode_income_entry_payload(*view.personal_key, account_id, *form.draft, latest_receipt_date(view));
        if (!payload) {
            form.error = payload.error();
            cx.notify();
            return;
        }
        // The id was fixed in the draft, so another try at a new entry goes out under the same id
        // and can be recognised as the same entry.
        jobs::SaveIncomeEntry entry{form.draft->id, std::move(*payload)};
        year = entry_year(form.draft->received_on);
        if (!form.is_stored_entry()) {
            // The draft is handed to the record of unanswered creates before new_entry_save
            // consults that record. The entry must also still be whole at this point, as its
            // payload is read there; it is moved into the request only afterwards.
            form.unanswered.sending(*form.draft);
            created = new_entry_save(*client, form, entry, year);
        }
        request = std::move(entry);
    } else {
        Result<json::Value, std::string> payload =
            income::encode_monthly_spending_payload(*view.personal_key, account_id, form.spending);
        if (!payload) {
            form.error = payload.error();
            cx.notify();
            return;
        }
        request = jobs::SaveMonthlySpending{form.spending.currency, std::move(*payload)};
    }
    // The lock is set before the task is spawned, so no input or choice can change the form
    // between the sending and the answer.
    form.saving = true;
    form.error.clear();
    view.open_popup.reset();
    set_inputs_disabled(*this, true, cx.app());
    cx.notify();
    view.track_task(cx.spawn(save_income_task(cx.weak_entity(), &cx.app(), std::move(*client), std::move(request),
                                              std::move(created), year, form.instance)));
}

void IncomePage::on_save_income_form_done(NorvexView& view, TaskOutcome<void> outcome, std::optional<std::int32_t> year,
                                          SaveOrigin origin, NorvexView::Cx& cx) {
    // False when the dialog was closed or opened anew since the save began.
    const bool started_here = income_form && income_form->instance == origin.instance;
    // Two levels have to hold: the task itself finished, and the result it brought is not an
    // error.
    if (outcome.succeeded() && outcome.value().has_value()) {
        // The change is on the server whatever the dialog shows now: say so
        // and reload, but close only the form that was saved.
        if (started_here) income_form.reset();
        income_notice = std::string(CHANGES_SAVED);
        view.show_notice(income_notice, cx);
        // The page moves to the year of the saved entry. With 2025 on view, an entry saved with a
        // date in 2024 switches the list to 2024; the spending and deletions carry no year.
        if (year) income_year = *year;
        // The test reads the year the data held before this reload.
        const bool other_year = income_year && view.dashboard && *income_year != view.dashboard->year;
        view.load_account_data(false, cx);
        // A deletion in another year than the loaded data's must not leave
        // the deleted line on the page: that year is loaded again too.
        if (other_year) load_income_year(view, *income_year, cx);
        cx.notify();
        return;
    }
    // Checked before the instance, because an ended session concerns the whole view and not just
    // the form that met it.
    if (view.end_session_if_unauthorized(outcome, cx)) return;
    if (!started_here) {
        cx.notify();
        return;
    }
    IncomeEntryForm& form = *income_form;
    // Unlocks the form for another try; only the conflict case below locks it again.
    form.saving = false;
    const bool creating = form.draft && !form.is_stored_entry();
    // The create may have reached the server although no answer came. Noting this lets the next
    // try reckon with an entry that is already stored.
    if (creating && answer_may_be_lost(outcome)) form.unanswered.answer_lost();
    // The order of the tests matters. A refused create is reported as such and stays editable, but
    // once the entry was found and edited, the refusal concerns that edit and is left to the stale
    // test below.
    if (creating && !origin.edited_found && refused_as_conflict(outcome)) {
        form.error = std::string(CREATE_CONFLICT_MESSAGE);
        set_inputs_disabled(*this, false, cx.app());
    } else if (refused_as_stale(outcome)) {
        // The inputs are deliberately not enabled here: with conflict set the form stays locked,
        // and closing it is what remains.
        form.conflict = true;
        form.error = std::string(INCOME_CONFLICT_MESSAGE);
    } else {
        form.error = failure_message(outcome);
        set_inputs_disabled(*this, false, cx.app());
    }
    cx.notify();
}

// The conflict flag is read before the form is reset, since the reload depends on it. A running
// save keeps the dialog open.
void IncomePage::close_income_modal(NorvexView& view, NorvexView::Cx& cx) {
    if (!income_form || income_form->saving) return;
    const bool conflict = income_form->conflict;
    income_form.reset();
    view.open_popup.reset();
    if (conflict) view.load_account_data(false, cx);
    cx.notify();
}

// Like close_income_modal, but without the reload after a conflict; the dialog's frame uses it as
// its dismiss action.
void IncomePage::dismiss_income_modal(NorvexView& view, NorvexView::Cx& cx) {
    if (!income_form || income_form->saving) return;
    income_form.reset();
    view.open_popup.reset();
    cx.notify();
}

// The menu closes even when the form is locked or gone; only the change of currency depends on the
// form. The amount keeps its digits and is not converted.
void IncomePage::choose_income_currency(NorvexView& view, format::Currency currency, NorvexView::Cx& cx) {
    view.open_popup.reset();
    if (income_form && !income_form->locked()) {
        if (income_form->draft) {
            income_form->draft->currency = currency;
        } else {
            income_form->spending.currency = currency;
        }
        income_form->error.clear();
    }
    cx.notify();
}

void IncomePage::choose_income_type(NorvexView& view, std::string type, NorvexView::Cx& cx) {
    view.open_popup.reset();
    if (income_form && income_form->draft && !income_form->locked()) {
        // The proposal is worked out before type is moved into the draft, as the parameter cannot
        // be relied on after the move.
        const std::optional<income::IncomeClassification> proposed = income::proposed_classification(type);
        income_form->draft->type = std::move(type);
        // A type without a proposal leaves the current classification as it was, and a proposed
        // one can still be overridden through choose_income_classification.
        if (proposed) income_form->draft->passive = *proposed == income::IncomeClassification::Passive;
        income_form->error.clear();
    }
    cx.notify();
}

void IncomePage::choose_income_classification(NorvexView& view, bool passive, NorvexView::Cx& cx) {
    view.open_popup.reset();
    if (income_form && income_form->draft && !income_form->locked()) {
        income_form->draft->passive = passive;
        income_form->error.clear();
    }
    cx.notify();
}

void IncomePage::dialog_news(NorvexView& view, const page_hooks::DialogNews& news, NorvexView::Cx& cx) {
    if (!news.entries_changed) return;
    // Only a year other than the loaded data's is fetched here, and nothing happens while no year
    // is chosen or no data is loaded.
    if (income_year && view.dashboard && view.dashboard->year != *income_year) load_income_year(view, *income_year, cx);
}

}  // namespace norvex
