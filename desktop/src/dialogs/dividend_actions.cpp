// The dividend dialog's actions: opening it, its inputs, the derived
// amounts and tax rule, the save or deletion and its result.

#include <string>
#include <utility>

#include "api/jobs/creates.h"
#include "base/text.h"
#include "dialogs/dividend_dialog.h"
#include "dialogs/dividend_preview.h"
#include "dialogs/portfolio_dialogs.h"
#include "dialogs/portfolio_modals.h"
#include "forms/options.h"
#include "main/input_updates.h"
#include "main/page_hooks.h"
#include "main/task_outcomes.h"
#include "main/view_inputs.h"
#include "main/view_tasks.h"
#include "portfolio/payloads.h"
#include "runtime_job.h"
#include "security/crypto.h"

namespace norvex {

namespace {

namespace pm = portfolio_modals;
namespace write = input_entity_update;
using Input = NorvexView::Input;

// Shown when a save or deletion is refused as stale. The conflict flag set alongside it keeps
// locked() true, so this form sends nothing more.
constexpr std::string_view DIVIDEND_CONFLICT_MESSAGE =
    "This dividend changed in another browser. Reload to see the latest details.";

// Called with true as a save goes out and with false once it has failed, so the fields cannot
// drift from the request in flight. The list spans the statement fields and the tax section; an
// input left out of it would stay editable during a save.
void disable_dividend_inputs(DividendForm& form, bool disabled, ui::App& app) {
    const pm::TaxSectionForm& tax = form.tax;
    pm::set_inputs_disabled(
        {&form.date_input, &form.gross_input, &form.withheld_input, &form.fees_input, &form.credited_input,
         &form.rate_input, &tax.rate_input, &tax.band_days_input, &tax.long_rate_input, &tax.withholding_rate_input,
         &tax.credit_rate_input, &tax.domestic_portion_input, &tax.credit_limit_input, &tax.fx_input},
        disabled, app);
}

// The pointer leads into the view's optional and dangles once drop_dividend_form resets it, so
// callbacks look the form up again instead of keeping it.
DividendForm* open_dividend_form(NorvexView& view) {
    auto& form = view.portfolio_dialogs->dividend_form;
    return form ? &*form : nullptr;
}

// Null until the dashboard and its portfolio are both there; callers then leave without touching
// the form. A non-null result also proves that view.dashboard may be dereferenced.
const portfolio::ValuationInputs* dividend_loaded(const NorvexView& view) {
    return view.dashboard && view.dashboard->portfolio ? &*view.dashboard->portfolio : nullptr;
}

// Null when the loaded portfolio has no such holding. The form keeps only the holding's id and
// each action searches again, so a reload of the account data leaves no stale pointer behind.
const portfolio::PortfolioHolding* find_dividend_holding(const portfolio::ValuationInputs& data, std::string_view id) {
    for (const portfolio::PortfolioHolding& holding : data.portfolio.holdings) {
        if (holding.id == id) return &holding;
    }
    return nullptr;
}

const portfolio::Instrument* instrument_of(const portfolio::ValuationInputs& data,
                                           const portfolio::PortfolioHolding& holding) {
    for (const portfolio::Instrument& instrument : data.portfolio.instruments) {
        if (instrument.id == holding.instrument_id) return &instrument;
    }
    return nullptr;
}

// What the user typed, canonical; an emptied input gives the amount back to
// the derivation.
std::optional<std::string> typed(const Input& input, Locale locale) {
    std::string text = format::canonical_decimal(forms::read_trimmed(input), locale);
    return text.empty() ? std::nullopt : std::optional<std::string>(std::move(text));
}

using Handler = void (*)(NorvexView&, DividendForm&, NorvexView::Cx&);

// Clears the old error and refreshes the derived amounts in every case, but derives the tax rule
// again only under the condition below.
void on_date(NorvexView& view, DividendForm& form, NorvexView::Cx& cx) {
    form.error.clear();
    const std::string date = forms::read_trimmed(form.date_input);
    // Ten characters is the length of YYYY-MM-DD, so a half-typed date leaves the tax rule alone;
    // only the length is tested here. Tax inputs taken from a saved snapshot are not replaced by a
    // date change either.
    if (date.size() == 10 && !form.keep_saved_tax) on_dividend_date_changed(view, date, cx);
    refresh_dividend_form(view, cx);
}
// Serves gross and fees: both feed the derived amounts, and neither has an override of its own to
// record.
void on_amount(NorvexView& view, DividendForm& form, NorvexView::Cx& cx) {
    form.error.clear();
    refresh_dividend_form(view, cx);
}
// The override has to be stored before the refresh, which reads it. With a gross of 100.00, no
// fees and 15.00 typed here, the refresh then writes 85.00 as the credited amount, unless that one
// was typed too.
void on_withheld(NorvexView& view, DividendForm& form, NorvexView::Cx& cx) {
    form.withheld_override = typed(form.withheld_input, view.preferences.locale);
    form.error.clear();
    refresh_dividend_form(view, cx);
}
// Needs no refresh, since no other input is derived from the credited amount. Once emptied, the
// field gets its derived amount back when the focus leaves it.
void on_credited(NorvexView& view, DividendForm& form, NorvexView::Cx&) {
    form.credited_override = typed(form.credited_input, view.preferences.locale);
    form.error.clear();
}
// Used for the exchange rate, which neither derived amount depends on.
void on_plain(NorvexView&, DividendForm& form, NorvexView::Cx&) { form.error.clear(); }

// A derived amount is not written into the field being typed in: it shows
// there once the focus has left it.
void refresh_on_blur(NorvexView& view, const Input& input, NorvexView::Cx& cx) {
    view.portfolio_dialogs->dialog_subscriptions.push_back(
        cx.subscribe<ui::InputEvent>(input, [](NorvexView& v, const ui::InputEvent& event, NorvexView::Cx& vcx) {
            // The form is looked up when the event arrives, not captured, because the dialog may
            // have been closed since.
            if (event.kind != ui::InputEvent::Kind::Blur || !open_dividend_form(v)) return;
            refresh_dividend_form(v, vcx);
            vcx.notify();
        }));
}

// Wires one field: Enter tries to save, a change goes to the handler together with the form open
// at that moment, and other events are ignored. The subscription lives in dialog_subscriptions
// until the dialog is dropped or another one opens.
void subscribe_dividend(NorvexView& view, const Input& input, Handler handler, NorvexView::Cx& cx) {
    view.portfolio_dialogs->dialog_subscriptions.push_back(
        cx.subscribe<ui::InputEvent>(input, [handler](NorvexView& v, const ui::InputEvent& event, NorvexView::Cx& vcx) {
            if (event.kind == ui::InputEvent::Kind::Enter) return save_dividend_on_enter(v, vcx);
            // Texts written by the code are bracketed by suppress_input_events. Without this test
            // a derived amount would come back through on_withheld or on_credited and be stored as
            // if the user had typed it.
            if (event.kind != ui::InputEvent::Kind::Change || v.suppress_input_events) return;
            if (DividendForm* form = open_dividend_form(v)) handler(v, *form, vcx);
            vcx.notify();
        }));
}

// The form and its subscriptions go together, so no handler outlives the inputs it was made for.
// Pointers obtained from open_dividend_form must not be used after this.
void drop_dividend_form(NorvexView& view, NorvexView::Cx& cx) {
    view.portfolio_dialogs->dividend_form.reset();
    view.portfolio_dialogs->dialog_subscriptions.clear();
    view.open_popup.reset();
    cx.notify();
}

// A credited amount that follows from the statement stays derived.
std::optional<std::string> credited_as_typed(const portfolio::Dividend& dividend) {
    // Checked before the amounts are dereferenced as cents below; empty fees are allowed and count
    // as zero.
    const bool valid = pm::valid_statement_amount(dividend.gross) && pm::valid_statement_amount(dividend.withheld) &&
                       (dividend.fees.empty() || pm::valid_statement_amount(dividend.fees));
    if (valid) {
        const int128::i128 fees = dividend.fees.empty() ? 0 : *format::cents(dividend.fees);
        const int128::i128 derived = *format::cents(dividend.gross) - *format::cents(dividend.withheld) - fees;
        // With gross 100.00, withheld 15.00 and fees 1.00 the derived amount is 84.00. If that is
        // what was saved, no override results and the amount keeps following later edits; a saved
        // 83.50 is kept as typed. The comparison is between texts, so the saved amount has to be
        // written the way decimal_amount writes it.
        if (format::decimal_amount(derived) == dividend.amount) return std::nullopt;
    }
    return dividend.amount;
}

// The derived amounts go into the inputs the user has not typed, and never
// into the one being typed in; a recalculation the user asked for writes the
// withheld amount wherever the focus is.
void write_derived(NorvexView& view, DividendForm& form, bool withheld_asked, NorvexView::Cx& cx) {
    const portfolio::ValuationInputs* data = dividend_loaded(view);
    if (!data) return;
    std::optional<pm::DividendPreview> preview = pm::dividend_preview(*data, form, view.preferences.locale);
    if (!preview) return;
    const Locale locale = view.preferences.locale;
    // The window is needed to tell which input has the focus; without one the text is written
    // unconditionally.
    ui::Window* window = cx.app().window_showing(cx.entity_id());
    auto derive = [&](const Input& input, std::string_view amount, bool asked) {
        const std::string text = format::editable_decimal(amount, locale);
        if (window != nullptr && !asked) {
            write::set_text_unless_focused(input, text, *window, cx.app());
        } else {
            write::set_text(input, text, cx.app());
        }
    };
    // Raised around both writes so that their change events are not taken for typing, and lowered
    // again before returning. There is no early return in between, which would leave the view deaf
    // to input.
    view.suppress_input_events = true;
    if (!form.withheld_override) derive(form.withheld_input, preview->withheld, withheld_asked);
    // The credited amount is never forced, even on a requested recalculation: if its field has the
    // focus, the write waits for the blur.
    if (!form.credited_override) derive(form.credited_input, preview->credited, false);
    view.suppress_input_events = false;
}

// Gives nothing when the portfolio or the holding is gone. The form's currency is read here, so a
// caller changing the currency must store it first. A given source is passed on to the derivation;
// nullopt leaves the choice to it.
std::optional<tax::TaxInputs> derive_dividend_tax(const NorvexView& view, const DividendForm& form,
                                                  std::string_view date, const std::optional<std::string>& source) {
    const portfolio::ValuationInputs* data = dividend_loaded(view);
    if (!data) return std::nullopt;
    const portfolio::PortfolioHolding* holding = find_dividend_holding(*data, form.holding_id);
    if (!holding) return std::nullopt;
    return pm::holding_tax_inputs(*data, tax::TaxEventKind::Dividend, *holding, date, form.currency, source);
}

// True when the gross amount is usable but neither of the other two could be worked out, as with a
// gross of 100.00, nothing typed and a withholding policy of "unknown". The preview reports no
// error for this case, so save_dividend asks separately.
bool withholding_missing(const pm::DividendPreview& preview) {
    return preview.credited.empty() && preview.withheld.empty() && pm::valid_statement_amount(preview.gross);
}

// Runs back on the view when the request has ended, by which time the dialog may be closed or
// opened for another dividend. The news of a success concerns the whole account and is given
// regardless; changes to the form are made only if it is the one that sent the request.
void on_save_dividend_done(NorvexView& view, TaskOutcome<void> outcome, std::uint64_t instance, NorvexView::Cx& cx) {
    DividendForm* form = open_dividend_form(view);
    // Each opening gets its own instance number, so a form reopened for the same dividend is still
    // told apart from the one that saved. It is kept as a bool because the form pointer is dead
    // after the drop below.
    const bool started_here = form && form->instance == instance;
    if (outcome.succeeded() && outcome.value().has_value()) {
        if (started_here) drop_dividend_form(view, cx);
        view.show_notice("Dividend updated.", cx);
        view.load_account_data(false, cx);
        page_hooks::dialog_news(view, {.saved = "Dividend updated.", .entries_changed = true}, cx);
        cx.notify();
        return;
    }
    if (view.end_session_if_unauthorized(outcome, cx)) return;
    if (!started_here) {
        cx.notify();
        return;
    }
    form->saving = false;
    // A create whose answer is lost may have been stored all the same. Recording that lets the
    // next save of this form reckon with finding its dividend already there; edits and deletions
    // need no such record.
    if (!form->editing && answer_may_be_lost(outcome)) form->unanswered.answer_lost();
    disable_dividend_inputs(*form, false, cx.app());
    const bool conflict = refused_as_stale(outcome);
    if (conflict) {
        // Unlike other failures, which leave the form ready for another try, this keeps it locked
        // after saving has been cleared.
        form->conflict = true;
        form->error = std::string(DIVIDEND_CONFLICT_MESSAGE);
    } else {
        form->error = failure_message(outcome);
    }
    cx.notify();
}

// Found stored with other values than the form's, the new dividend is saved
// again as an edit of it, from the create's own body.
jobs::NewRecordSave<void> new_dividend_save(const api::NorvexClient& client, const std::string& entry_id,
                                            const jobs::DividendSaveRequest& request, bool edit_found) {
    constexpr jobs::NewRecord::Kind kind = jobs::NewRecord::Kind::Dividend;
    jobs::NewRecordSave<void> save{{kind, entry_id}};
    // Null when the request is a deletion rather than an encoded body; no edit is then prepared.
    const json::Value* create = std::get_if<json::Value>(&request);
    if (edit_found && create) {
        // Captures by value: client and entry_id are references here, while the callback is kept
        // in the returned object and can run after this function has ended.
        save.edit_found = jobs::edit_by_resending<void>(kind, *create, [=](json::Value body) {
            return jobs::save_dividend(client, entry_id, jobs::DividendSaveRequest(std::move(body)));
        });
    }
    return save;
}

// Parameters are taken by value because they must live in the coroutine across the wait, when the
// caller's objects may be gone. creating_edit_found has three states: nullopt for an edit or
// deletion, which skips the create check, false for a plain create, and true for one that may find
// a differing record to edit.
ui::Task save_dividend_task(WeakView view, ui::App* app, api::NorvexClient client, std::string entry_id,
                            jobs::DividendSaveRequest request, std::optional<bool> creating_edit_found,
                            std::uint64_t instance) {
    std::optional<jobs::NewRecordSave<void>> created;
    // Built before the next statement, which moves both entry_id and request away.
    if (creating_edit_found) created = new_dividend_save(client, entry_id, request, *creating_edit_found);
    // A refusal of the edit of a found dividend says the record changed, as a
    // refusal of any dividend save does.
    TaskOutcome<void> outcome = co_await ui::await_runtime(jobs::with_create_check(
        client, std::move(created), jobs::save_dividend(client, std::move(entry_id), std::move(request))));
    // The view is held weakly and the form is identified by its instance number, never by a
    // pointer carried over the wait.
    reenter_with_window(view, *app, std::move(outcome),
                        [=](NorvexView& v, TaskOutcome<void> o, ui::Window&, NorvexView::Cx& cx) {
                            on_save_dividend_done(v, std::move(o), instance, cx);
                        });
}

}  // namespace

// Whatever can refuse the opening is checked first, so a refusal leaves a dialog already open
// untouched. The form is then built locally, its inputs filled and subscribed, and it is moved
// into the view near the end.
void open_dividend_modal(NorvexView& view, std::string holding_id, std::optional<portfolio::Dividend> dividend,
                         NorvexView::Cx& cx) {
    const portfolio::ValuationInputs* data = dividend_loaded(view);
    if (!data) return;
    const portfolio::PortfolioHolding* holding = find_dividend_holding(*data, holding_id);
    const portfolio::Instrument* instrument = holding ? instrument_of(*data, *holding) : nullptr;
    if (!instrument) return;
    Result<std::string, crypto::CryptoError> fresh_id = crypto::new_uuid_v4();
    // Only a new dividend needs the random id; failing to make one does not stop an edit.
    if (!dividend && !fresh_id) return;
    PortfolioDialogs& dialogs = *view.portfolio_dialogs;
    // The portfolio dialogs share one subscription list, so it is emptied and the other forms
    // dropped before this dialog adds its own.
    dialogs.dialog_subscriptions.clear();
    dialogs.holding_form.reset();
    dialogs.trade_form.reset();
    dialogs.groups_editor.reset();
    view.open_popup.reset();
    page_hooks::dialog_news(view, {}, cx);

    const Locale locale = view.preferences.locale;
    const std::string today = view.dashboard->today;
    DividendForm form;
    form.holding_id = holding_id;
    form.instance = pm::next_form_instance();
    tax::TaxInputs tax_inputs;
    std::string date = today, gross, withheld, fees, credited, rate = "1";
    if (!dividend) {
        // The id is fixed at opening, not at saving, so each retry of a create goes out under the
        // same id and an earlier attempt that was stored can be recognised.
        form.dividend_id = std::move(*fresh_id);
        form.currency = instrument->listing.currency;
        tax_inputs =
            pm::holding_tax_inputs(*data, tax::TaxEventKind::Dividend, *holding, today, form.currency, std::nullopt);
    } else {
        form.dividend_id = dividend->id;
        form.revision = dividend->revision;
        form.currency = dividend->currency;
        // A saved withheld amount counts as typed, so opening the dialog does not replace it by
        // the derived one; an empty one stays derived.
        if (!dividend->withheld.empty()) form.withheld_override = dividend->withheld;
        form.credited_override = credited_as_typed(*dividend);
        // Saved tax inputs are shown as they were saved, and the flag keeps a date change from
        // replacing them. Without a snapshot the rule is derived for the day the dividend was
        // received, not for today.
        if (dividend->tax_snapshot) {
            tax_inputs = dividend->tax_snapshot->inputs;
            form.keep_saved_tax = true;
        } else {
            tax_inputs = pm::holding_tax_inputs(*data, tax::TaxEventKind::Dividend, *holding, dividend->received_on,
                                                form.currency, std::nullopt);
        }
        date = dividend->received_on;
        gross = format::editable_decimal(dividend->gross, locale);
        withheld = format::editable_decimal(dividend->withheld, locale);
        fees = format::editable_decimal(dividend->fees, locale);
        credited = format::editable_decimal(dividend->amount, locale);
        rate = format::editable_decimal(dividend->rate, locale);
        // Moved last, since the lines above still read from the dividend.
        form.editing = std::move(dividend);
    }
    auto make = [&](std::string_view placeholder, bool translated, const std::string& text) {
        Input input = make_dialog_input(view, {.placeholder = placeholder, .translated = translated}, cx);
        write::set_text(input, text, cx.app());
        return input;
    };
    view.suppress_input_events = true;
    form.date_input = make("YYYY-MM-DD", false, date);
    form.gross_input = make("0.00", true, gross);
    form.withheld_input = make("0.00", true, withheld);
    form.fees_input = make("0.00", true, fees);
    form.credited_input = make("0.00", true, credited);
    form.rate_input = make("", false, rate);
    view.suppress_input_events = false;
    // The handlers are attached after the initial texts are in place, so those texts do not count
    // as edits.
    subscribe_dividend(view, form.date_input, &on_date, cx);
    subscribe_dividend(view, form.gross_input, &on_amount, cx);
    subscribe_dividend(view, form.withheld_input, &on_withheld, cx);
    subscribe_dividend(view, form.fees_input, &on_amount, cx);
    subscribe_dividend(view, form.credited_input, &on_credited, cx);
    subscribe_dividend(view, form.rate_input, &on_plain, cx);
    // Only these two inputs receive derived amounts, so only they need filling in on blur.
    refresh_on_blur(view, form.withheld_input, cx);
    refresh_on_blur(view, form.credited_input, cx);
    form.tax = pm::build_trade_tax_inputs(view, std::move(tax_inputs), false, cx);
    // Copied out because the form is moved from on the next line, while the focus is set after the
    // refresh.
    const Input gross_input = form.gross_input;
    dialogs.dividend_form = std::move(form);
    // Has to follow the move into the view, because the refresh finds the form there.
    refresh_dividend_form(view, cx);
    if (ui::Window* window = cx.app().window_showing(cx.entity_id())) window->focus(gross_input.read().focus_handle());
    cx.notify();
}

// The form's state is only read to fill the arguments; the callback destroys the form, so nothing
// may touch it after the call.
void close_dividend_modal(NorvexView& view, bool force, NorvexView::Cx& cx) {
    DividendForm* form = open_dividend_form(view);
    if (!form) return;
    pm::close_modal(
        view, force, {form->saving, form->conflict, form->confirm_delete, form->error},
        [&] { drop_dividend_form(view, cx); }, cx);
}

// Does not request a redraw; the callers here do that themselves once they are done.
void refresh_dividend_form(NorvexView& view, NorvexView::Cx& cx) {
    DividendForm* form = open_dividend_form(view);
    if (!form) return;
    write_derived(view, *form, false, cx);
}

// Resets what depends on the currency: the rate, the tax inputs and, through the refresh, the
// derived amounts.
void set_dividend_currency(NorvexView& view, format::Currency currency, NorvexView::Cx& cx) {
    DividendForm* form = open_dividend_form(view);
    const portfolio::ValuationInputs* data = dividend_loaded(view);
    if (!form || !data || form->locked()) return;
    form->currency = currency;
    form->error.clear();
    const portfolio::PortfolioHolding* holding = find_dividend_holding(*data, form->holding_id);
    const portfolio::Instrument* instrument = holding ? instrument_of(*data, *holding) : nullptr;
    if (!instrument) return;
    view.suppress_input_events = true;
    // The rate converts to the instrument's listing currency. For an instrument listed in USD,
    // choosing USD gives "1", while choosing EUR empties the field for the user to fill in.
    write::set_text(form->rate_input, instrument->listing.currency == currency ? "1" : "", cx.app());
    view.suppress_input_events = false;
    tax::TaxInputs inputs;
    // A kept rule stays as it stands apart from its exchange rate, which is "1" if the filing
    // currency is the new one and is otherwise emptied.
    if (form->keep_saved_tax) {
        inputs = pm::read_tax_inputs(form->tax, view.preferences.locale);
        inputs.fx = inputs.filing == currency ? "1" : "";
    } else {
        // Dereferenced without a test because the derivation gives nothing only for a missing
        // portfolio or holding, and both were found above.
        inputs = *derive_dividend_tax(view, *form, forms::read_trimmed(form->date_input), std::nullopt);
    }
    pm::replace_tax_inputs(view, form->tax, std::move(inputs), cx.app());
    refresh_dividend_form(view, cx);
    cx.notify();
}

// Reads the source out of the tax section first and hands it to the new derivation, so that it
// survives the date change. If nothing can be derived, the section stays as it is. keep_saved_tax
// is not looked at here; on_date tests it before calling.
void on_dividend_date_changed(NorvexView& view, std::string date, NorvexView::Cx& cx) {
    DividendForm* form = open_dividend_form(view);
    if (!form) return;
    std::string source = pm::read_tax_inputs(form->tax, view.preferences.locale).source;
    std::optional<std::string> kept = source.empty() ? std::nullopt : std::optional<std::string>(std::move(source));
    if (std::optional<tax::TaxInputs> derived = derive_dividend_tax(view, *form, date, kept)) {
        pm::replace_tax_inputs(view, form->tax, std::move(*derived), cx.app());
    }
}

// Reads the whole tax section back, lets the callback alter it and writes it out again, so values
// typed into the section are carried through a change to one of them.
void edit_dividend_tax(NorvexView& view, const std::function<void(tax::TaxInputs&)>& change, NorvexView::Cx& cx) {
    DividendForm* form = open_dividend_form(view);
    if (!form || form->locked()) return;
    tax::TaxInputs inputs = pm::read_tax_inputs(form->tax, view.preferences.locale);
    change(inputs);
    form->error.clear();
    pm::replace_tax_inputs(view, form->tax, std::move(inputs), cx.app());
    refresh_dividend_form(view, cx);
    cx.notify();
}

void reload_dividend_tax_rule(NorvexView& view, NorvexView::Cx& cx) {
    DividendForm* form = open_dividend_form(view);
    if (!form || form->locked()) return;
    // From here on date changes derive the rule again, as for a new dividend. The source is not
    // carried over either, unlike on a date change.
    form->keep_saved_tax = false;
    form->error.clear();
    std::optional<tax::TaxInputs> derived =
        derive_dividend_tax(view, *form, forms::read_trimmed(form->date_input), std::nullopt);
    if (!derived) return;
    pm::replace_tax_inputs(view, form->tax, std::move(*derived), cx.app());
    refresh_dividend_form(view, cx);
    cx.notify();
}

void recalculate_dividend_withholding(NorvexView& view, NorvexView::Cx& cx) {
    if (DividendForm* form = open_dividend_form(view); form && !form->locked()) {
        // The override must go first, as write_derived skips an amount that has one. A gross of
        // 200.00 withheld at 15 percent then shows 30.00, even if the field has the focus.
        form->withheld_override.reset();
        form->error.clear();
        write_derived(view, *form, true, cx);
    }
    cx.notify();
}

// Deletes nothing yet: the flag turns the next save_dividend into a deletion and stops Enter from
// triggering it.
void ask_delete_dividend(NorvexView& view, NorvexView::Cx& cx) {
    DividendForm* form = open_dividend_form(view);
    if (!form || form->locked() || !form->editing) return;
    form->confirm_delete = true;
    form->error.clear();
    cx.notify();
}

void save_dividend_on_enter(NorvexView& view, NorvexView::Cx& cx) {
    const DividendForm* form = open_dividend_form(view);
    if (form && !form->locked() && !form->confirm_delete) save_dividend(view, cx);
}

// Builds the request first, and until that has succeeded the form changes only in its error text.
// Then it locks the form and starts the task, whose result arrives in on_save_dividend_done.
void save_dividend(NorvexView& view, NorvexView::Cx& cx) {
    Result<api::NorvexClient, api::ApiError> client = view.make_client();
    const portfolio::ValuationInputs* data = dividend_loaded(view);
    DividendForm* form = open_dividend_form(view);
    // The locked test keeps a second request from going out while one is under way, and any
    // request after a conflict.
    if (!client || !view.account || !view.personal_key || !data || !form || form->locked()) return;
    jobs::DividendSaveRequest request;
    if (form->confirm_delete) {
        if (!form->editing) return;
        request = jobs::DividendDeletion{view.account->user.id, form->revision};
    } else {
        std::optional<pm::DividendPreview> preview = pm::dividend_preview(*data, *form, view.preferences.locale);
        if (!preview) return;
        // The preview's own error takes precedence; the request for the withheld amount appears
        // only when there is none.
        if (!preview->error.empty() || withholding_missing(*preview)) {
            const bool asks_for_withheld = preview->error.empty();
            form->error = asks_for_withheld ? std::string(pm::WITHHELD_NEEDED_MESSAGE) : preview->error;
            // The message names the field to fill in: it is typed next.
            ui::Window* window = cx.app().window_showing(cx.entity_id());
            if (asks_for_withheld && window != nullptr) window->focus(form->withheld_input.read().focus_handle());
            cx.notify();
            return;
        }
        portfolio::Dividend dividend;
        dividend.id = form->dividend_id;
        dividend.revision = form->revision;
        dividend.received_on = preview->date;
        dividend.currency = form->currency;
        dividend.amount = preview->credited;
        dividend.gross = preview->gross;
        dividend.withheld = preview->withheld;
        dividend.fees = preview->fees;
        dividend.rate = preview->rate;
        dividend.tax_snapshot = preview->calculation;
        portfolio::Payload payload = portfolio::encode_dividend_payload(
            *view.personal_key, view.account->user.id, form->holding_id, preview->trading_currency, preview->title,
            dividend, view.dashboard->today);
        if (!payload) {
            form->error = payload.error();
            cx.notify();
            return;
        }
        request = std::move(*payload);
        // Recorded before the request leaves, so that a lost answer can later be matched with what
        // was sent. The payload is already encoded, so the dividend can be moved.
        if (!form->editing) form->unanswered.sending(std::move(dividend));
    }
    // Set before the task is spawned: from here locked() turns away Enter, the buttons' actions
    // and a second save.
    form->saving = true;
    form->error.clear();
    view.open_popup.reset();
    disable_dividend_inputs(*form, true, cx.app());
    cx.notify();
    std::optional<bool> creating_edit_found;
    // Left unset for edits and deletions. For a create it says whether an earlier attempt with
    // other values may be what is stored under this id.
    if (!form->editing && !form->confirm_delete) creating_edit_found = form->unanswered.found_may_differ();
    view.track_task(cx.spawn(save_dividend_task(cx.weak_entity(), &cx.app(), std::move(*client), form->dividend_id,
                                                std::move(request), creating_edit_found, form->instance)));
}

}  // namespace norvex
