// The holding dialog's actions: opening it, its choices, the create,
// update or deletion and its result, and closing it.

#include <string>
#include <utility>

#include "api/jobs/creates.h"
#include "base/text.h"
#include "dialogs/holding_dialog.h"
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
using pm::ModalSelect;

// Takes the holding dialog from its opening to the result of its request. open_holding_modal fills
// a form and stores it in the view's portfolio dialogs, where the input handlers and
// choose_holding_option edit it. save_holding encodes it, marks it as saving and starts a task,
// whose outcome reaches on_save_holding_done. That drops the form, or makes it usable again with
// an error such as this message. The form can be gone or replaced by then, so a result is matched
// to it by its instance number.
constexpr std::string_view HOLDING_CONFLICT_MESSAGE =
    "This holding changed in another browser. Reload to see the latest details.";

// Switches the listing fields and the deletion's confirmation field together, so that none can be
// edited under a running request. save_holding turns them off, and a failed result turns them on
// again.
void disable_holding_inputs(HoldingForm& form, bool disabled, ui::App& app) {
    pm::set_inputs_disabled(
        {&form.ticker_input, &form.exchange_input, &form.name_input, &form.isin_input, &form.delete_confirm_input},
        disabled, app);
}

// Gives null when the holding dialog is closed. The pointer leads into the optional and is valid
// only until the form is reset or replaced, so each function fetches it anew.
HoldingForm* open_holding_form(NorvexView& view) {
    auto& form = view.portfolio_dialogs->holding_form;
    return form ? &*form : nullptr;
}

// The form keeps "nothing chosen" as an empty string, while the payload records want an empty
// optional.
std::optional<std::string> unless_empty(const std::string& text) {
    return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

// Handles the four listing fields. Enter saves, except while a deletion awaits confirmation:
// save_holding would then delete, and Enter in a listing field must not set that off.
void on_listing_input(NorvexView& view, const ui::InputEvent& event, NorvexView::Cx& cx) {
    HoldingForm* form = open_holding_form(view);
    if (event.kind == ui::InputEvent::Kind::Enter) {
        if (form && !form->confirm_delete) save_holding(view, cx);
        return;
    }
    // Text set by the program while suppress_input_events is on is no typing and must not clear
    // the error. Enter was dealt with above, so the flag doesn't hold it back.
    if (event.kind != ui::InputEvent::Kind::Change || view.suppress_input_events) return;
    if (form) form->error.clear();
    cx.notify();
}

// The confirmation field has its own handler, in which Enter does nothing; typing the ticker and
// pressing Enter therefore doesn't start the deletion.
void on_confirm_input(NorvexView& view, const ui::InputEvent& event, NorvexView::Cx& cx) {
    if (event.kind != ui::InputEvent::Kind::Change || view.suppress_input_events) return;
    if (HoldingForm* form = open_holding_form(view)) form->error.clear();
    cx.notify();
}

// The subscriptions listen to the form's own inputs and an open popup may belong to one of its
// selects, so they go together with the form.
void drop_holding_form(NorvexView& view, NorvexView::Cx& cx) {
    view.portfolio_dialogs->holding_form.reset();
    view.portfolio_dialogs->dialog_subscriptions.clear();
    view.open_popup.reset();
    cx.notify();
}

// Success is reported to the page even when the form is gone, because the change has been stored
// all the same. A failure is written only into the form that sent the request.
void on_save_holding_done(NorvexView& view, TaskOutcome<void> outcome, jobs::HoldingSaveMode mode,
                          std::string holding_id, std::uint64_t instance, NorvexView::Cx& cx) {
    HoldingForm* form = open_holding_form(view);
    // If form 7 sent the request, was closed and form 8 opened since, 7 differs from 8 and the new
    // form is left untouched.
    const bool started_here = form && form->instance == instance;
    // Both layers must hold: the task's outcome and the result it carries. Everything else falls
    // through to the failure handling below.
    if (outcome.succeeded() && outcome.value().has_value()) {
        // Dropping the form leaves the local pointer dangling, so nothing after this on the
        // success path may use it.
        if (started_here) drop_holding_form(view, cx);
        // Starts out with the text for an update. A create or a deletion replaces it and also
        // passes on the holding's id.
        page_hooks::DialogNews news{.saved = "Holding details saved."};
        if (mode == jobs::HoldingSaveMode::Create) {
            news.saved = "Holding added. Record a buy to enter your units and cost.";
            news.holding_created = holding_id;
        } else if (mode == jobs::HoldingSaveMode::Delete) {
            news.saved = "Holding deleted.";
            news.holding_deleted = holding_id;
        }
        view.show_notice(news.saved, cx);
        view.load_account_data(false, cx);
        page_hooks::dialog_news(view, news, cx);
        cx.notify();
        return;
    }
    // Checked before started_here, so that a refused session is noticed even when the form that
    // sent the request has been closed.
    if (view.end_session_if_unauthorized(outcome, cx)) return;
    if (!started_here) {
        cx.notify();
        return;
    }
    // The form keeps what was typed and becomes editable again, whatever the failure was.
    form->saving = false;
    disable_holding_inputs(*form, false, cx.app());
    // An id conflict counts only for a create and gets its own message. A stale refusal also sets
    // conflict, which close_holding_modal hands to the closing rules; other failures leave just
    // their message.
    if (mode == jobs::HoldingSaveMode::Create && refused_as_conflict(outcome)) {
        form->error = std::string(CREATE_CONFLICT_MESSAGE);
    } else if (refused_as_stale(outcome)) {
        form->conflict = true;
        form->error = std::string(HOLDING_CONFLICT_MESSAGE);
    } else {
        form->error = failure_message(outcome);
    }
    cx.notify();
}

// The request's data is taken by value, so it lives in the coroutine's frame across the await even
// if the dialog closes. The app is a plain pointer and must outlive the task.
ui::Task save_holding_task(WeakView view, ui::App* app, api::NorvexClient client, std::string holding_id,
                           jobs::HoldingSaveMode mode, json::Value payload, std::uint64_t instance) {
    // Only a create fills this record. Its id was made when the form opened, so saving the same
    // form again names the same holding.
    std::optional<jobs::NewRecord> created;
    if (mode == jobs::HoldingSaveMode::Create) created = jobs::NewRecord{jobs::NewRecord::Kind::Holding, holding_id};
    TaskOutcome<void> outcome = co_await ui::await_runtime(jobs::with_create_check(
        client, std::move(created), jobs::save_holding(client, holding_id, mode, std::move(payload))));
    // The view may have gone during the await, so it is reached through the weak handle. The
    // callback carries its own copies of the mode, the id and the instance.
    reenter_with_window(view, *app, std::move(outcome),
                        [=](NorvexView& v, TaskOutcome<void> o, ui::Window&, NorvexView::Cx& cx) {
                            on_save_holding_done(v, std::move(o), mode, holding_id, instance, cx);
                        });
}

// Reads the form into the record for a create or an update and leaves the form as it is. The key,
// the account and the portfolio are dereferenced without a check here, so the caller must have
// made sure of them, as save_holding does. A form that can't be encoded comes back as an error in
// the result.
portfolio::Payload encode(const NorvexView& view, const HoldingForm& form) {
    const crypto::PersonalKey& key = *view.personal_key;
    const std::uint64_t account_id = view.account->user.id;
    if (!form.editing()) {
        portfolio::HoldingEntry entry;
        entry.broker_id = form.broker_id;
        // Both ids go along: the one prepared for a new instrument and, if one was picked, that of
        // an existing instrument.
        entry.new_instrument_id = form.new_instrument_id;
        entry.existing_instrument_id = unless_empty(form.instrument_id);
        entry.ticker = std::string(form.ticker_input.read().text());
        entry.exchange = std::string(form.exchange_input.read().text());
        entry.name = std::string(form.name_input.read().text());
        entry.isin = std::string(form.isin_input.read().text());
        entry.asset_type = form.asset_type;
        entry.preferred_price = form.preferred_price;
        entry.listing_currency = form.currency;
        entry.group_id = unless_empty(form.group_id);
        entry.issuer_country = unless_empty(form.issuer_country);
        entry.income_country = unless_empty(form.income_country);
        return portfolio::encode_create_holding_payload(key, account_id, view.dashboard->portfolio->portfolio, entry);
    }
    // Relies on the instrument and the holding being set whenever the form is editing;
    // open_holding_modal fills the two together.
    const portfolio::Instrument& instrument = *form.instrument;
    portfolio::HoldingEdit edit;
    edit.broker_id = form.broker_id;
    edit.group_id = unless_empty(form.group_id);
    edit.instrument_id = instrument.id;
    edit.current_name = instrument.name;
    edit.current_name_encrypted = instrument.extras->name_encrypted;
    edit.ticker = std::string(form.ticker_input.read().text());
    edit.exchange = std::string(form.exchange_input.read().text());
    edit.name = std::string(form.name_input.read().text());
    edit.isin = std::string(form.isin_input.read().text());
    edit.asset_type = form.asset_type;
    edit.preferred_price = form.preferred_price;
    edit.listing_currency = form.currency;
    edit.issuer_country = unless_empty(form.issuer_country);
    edit.income_country = unless_empty(form.income_country);
    // These revisions were copied when the dialog opened and are not read from the present
    // dashboard. A change made elsewhere since then can thus be refused as stale instead of being
    // overwritten.
    edit.holding_revision = form.holding->details_revision;
    edit.instrument_revision = instrument.details_revision;
    return portfolio::encode_update_holding_payload(key, account_id, edit);
}

}  // namespace

// Finds the instrument the form refers to: the edited one, else the one picked, else one whose
// listing equals the typed text. The result is a copy and stays valid when the portfolio is
// replaced.
std::optional<portfolio::Instrument> existing_instrument(const portfolio::Portfolio& portfolio,
                                                         const HoldingForm& form) {
    if (form.editing()) return form.instrument;
    // A picked id that the portfolio doesn't hold gives nothing; the typed listing is not tried in
    // its place.
    if (!form.instrument_id.empty()) {
        for (const portfolio::Instrument& instrument : portfolio.instruments) {
            if (instrument.id == form.instrument_id) return instrument;
        }
        return std::nullopt;
    }
    // Only the typed side is normalized: " vwce " becomes "VWCE" and matches a stored ticker held
    // in upper case.
    const std::string ticker = text::to_upper(text::trim(form.ticker_input.read().text()));
    const std::string exchange = text::to_upper(text::trim(form.exchange_input.read().text()));
    for (const portfolio::Instrument& instrument : portfolio.instruments) {
        // All three parts must agree, so the same ticker on the same exchange in another currency
        // is another instrument.
        if (instrument.listing.ticker == ticker && instrument.listing.exchange == exchange &&
            instrument.listing.currency == form.currency) {
            return instrument;
        }
    }
    return std::nullopt;
}

// With a holding the dialog edits it, without one it creates. The form is built as a local and
// stored at the very end, so returning early for an unknown instrument or a failed id leaves no
// half-filled form behind.
void open_holding_modal(NorvexView& view, std::optional<portfolio::PortfolioHolding> holding, NorvexView::Cx& cx) {
    if (!view.dashboard || !view.dashboard->portfolio) return;
    const portfolio::ValuationInputs& data = *view.dashboard->portfolio;
    PortfolioDialogs& dialogs = *view.portfolio_dialogs;
    // The trade, dividend and groups dialogs give way to this one, and their records are dropped
    // before the new form is made.
    dialogs.dialog_subscriptions.clear();
    dialogs.trade_form.reset();
    dialogs.dividend_form.reset();
    dialogs.groups_editor.reset();
    view.open_popup.reset();
    page_hooks::dialog_news(view, {}, cx);

    HoldingForm form;
    if (holding) {
        // Points into the dashboard's data and is used only within this call; the form keeps a
        // copy of the instrument.
        const portfolio::Instrument* instrument = nullptr;
        for (const portfolio::Instrument& candidate : data.portfolio.instruments) {
            if (candidate.id == holding->instrument_id) {
                instrument = &candidate;
                break;
            }
        }
        if (!instrument) return;
        form.instrument = *instrument;
        form.holding_id = holding->id;
        form.broker_id = holding->broker_id;
        form.group_id = holding->group_id.value_or("");
        form.asset_type = instrument->asset_type;
        form.preferred_price = instrument->preferred_price;
        form.issuer_country = instrument->extras->issuer_country.value_or("");
        form.income_country = instrument->extras->income_country.value_or("");
        form.currency = instrument->listing.currency;
        // Moved last, because the lines above still read from the holding.
        form.holding = std::move(holding);
    } else {
        // The id is made at opening and not at saving, so that repeated saves of one form can't
        // create two different holdings.
        Result<std::string, crypto::CryptoError> id = crypto::new_uuid_v4();
        if (!id) return;
        form.holding_id = std::move(*id);
        // Preselects only what is unambiguous. One broker is chosen, two are left open; a page
        // filter of exactly one group sets that group, unless it is the "__ungrouped__" marker,
        // which is no group's id.
        if (data.brokers.size() == 1) form.broker_id = data.brokers.front().id;
        const std::vector<std::string>& filter = page_hooks::chosen_groups(view);
        if (filter.size() == 1 && filter.front() != "__ungrouped__") form.group_id = filter.front();
    }
    Result<std::string, crypto::CryptoError> instrument_id = crypto::new_uuid_v4();
    if (!instrument_id) return;
    form.new_instrument_id = std::move(*instrument_id);
    form.instance = pm::next_form_instance();

    auto make = [&](std::string_view placeholder, const std::string& text) {
        NorvexView::Input input =
            make_dialog_input(view, {.placeholder = placeholder, .translated = !placeholder.empty()}, cx);
        write::set_text(input, text, cx.app());
        return input;
    };
    // Points into the local form, so it may be used only until the form is moved into the dialogs
    // below.
    const portfolio::Instrument* shown = form.instrument ? &*form.instrument : nullptr;
    // Filling in the starting texts must not count as typing, so input events are ignored for the
    // duration. The flag has to be turned off again, or later typing would no longer clear errors.
    view.suppress_input_events = true;
    form.ticker_input = make("e.g. VWCE", shown ? shown->listing.ticker : "");
    form.exchange_input = make("e.g. XETR", shown ? shown->listing.exchange : "");
    form.name_input = make("e.g. Vanguard FTSE All-World", shown ? shown->name : "");
    form.isin_input = make("optional", shown ? shown->extras->isin.value_or("") : "");
    form.delete_confirm_input = make("", "");
    view.suppress_input_events = false;
    // Subscribing takes the inputs from the local form and so has to come before the form is
    // moved. The confirmation field is left out here because of its different handling of Enter.
    for (const NorvexView::Input* input :
         {&form.ticker_input, &form.exchange_input, &form.name_input, &form.isin_input}) {
        dialogs.dialog_subscriptions.push_back(cx.subscribe<ui::InputEvent>(*input, &on_listing_input));
    }
    dialogs.dialog_subscriptions.push_back(cx.subscribe<ui::InputEvent>(form.delete_confirm_input, &on_confirm_input));
    // The window focuses the dialog's first field as it opens.
    dialogs.holding_form = std::move(form);
    cx.notify();
}

// Passes the form's state to the closing rules in pm::close_modal, with the actual drop as a
// callback. Does nothing when no holding form is open.
void close_holding_modal(NorvexView& view, bool force, NorvexView::Cx& cx) {
    HoldingForm* form = open_holding_form(view);
    if (!form) return;
    pm::close_modal(
        view, force, {form->saving, form->conflict, form->confirm_delete, form->error},
        [&] { drop_holding_form(view, cx); }, cx);
}

// Only turns the dialog into its confirmation; the request is sent by save_holding once it finds
// confirm_delete set. A form that creates has nothing stored to delete.
void ask_delete_holding(NorvexView& view, NorvexView::Cx& cx) {
    HoldingForm* form = open_holding_form(view);
    if (!form || form->locked() || !form->editing()) return;
    form->confirm_delete = true;
    form->error.clear();
    cx.notify();
}

// The select's key arrives as a plain number and is cast back to its enum value. A key that
// belongs to none of the cases changes no field. Choices are ignored while a request runs.
void choose_holding_option(NorvexView& view, std::uint32_t key, std::string value, NorvexView::Cx& cx) {
    HoldingForm* form = open_holding_form(view);
    if (!form || form->saving) return;
    switch (static_cast<ModalSelect>(key)) {
    case ModalSelect::HoldingInstrument:
        form->instrument_id = std::move(value);
        // A country chosen for the previous instrument would otherwise stay with the new one.
        form->income_country.clear();
        form->error.clear();
        break;
    case ModalSelect::HoldingAssetType:
        form->asset_type = std::move(value);
        form->error.clear();
        break;
    case ModalSelect::HoldingCurrency:
        // A code that isn't recognized leaves the currency as it was.
        if (auto currency = pm::currency_from_code(value)) form->currency = *currency;
        form->error.clear();
        break;
    // This choice and the group's leave a shown error standing, unlike the others.
    case ModalSelect::HoldingPreferredPrice: form->preferred_price = std::move(value); break;
    case ModalSelect::HoldingIssuer:
        form->issuer_country = std::move(value);
        form->error.clear();
        break;
    case ModalSelect::HoldingIncomeCountry:
        form->income_country = std::move(value);
        form->error.clear();
        break;
    case ModalSelect::HoldingBroker:
        form->broker_id = std::move(value);
        form->error.clear();
        break;
    case ModalSelect::HoldingGroup: form->group_id = std::move(value); break;
    default: break;
    }
    cx.notify();
}

// Sends the create, the update or the deletion, chosen by editing() and confirm_delete. The checks
// at the top return silently, and they are what allows encode to dereference the key, the account
// and the portfolio.
void save_holding(NorvexView& view, NorvexView::Cx& cx) {
    Result<api::NorvexClient, api::ApiError> client = view.make_client();
    HoldingForm* form = open_holding_form(view);
    if (!client || !view.account || !view.personal_key || !view.dashboard || !view.dashboard->portfolio || !form ||
        form->locked()) {
        return;
    }
    jobs::HoldingSaveMode mode = form->editing() ? jobs::HoldingSaveMode::Update : jobs::HoldingSaveMode::Create;
    json::Value payload;
    if (form->confirm_delete) {
        if (!form->editing()) return;
        // The typed ticker confirms a deletion of recorded trades or dividends.
        const bool has_records = !form->holding->trades.empty() || !form->holding->dividends.empty();
        // Apart from surrounding blanks the ticker must match exactly, so "vwce" doesn't confirm
        // "VWCE". A holding without trades and dividends needs no typing.
        if (has_records && forms::read_trimmed(form->delete_confirm_input) != form->instrument->listing.ticker) return;
        mode = jobs::HoldingSaveMode::Delete;
        payload = portfolio::encode_delete_holding_payload(view.account->user.id, *form->holding, *form->instrument);
    } else {
        // A failed encoding is shown while the form is still unlocked, so the entry can be
        // corrected and saved again; no request has been started.
        portfolio::Payload encoded = encode(view, *form);
        if (!encoded) {
            form->error = encoded.error();
            cx.notify();
            return;
        }
        payload = std::move(*encoded);
    }
    // Set only once the payload is ready, because nothing from here on returns early and would
    // leave the form stuck in saving.
    form->saving = true;
    form->error.clear();
    view.open_popup.reset();
    disable_holding_inputs(*form, true, cx.app());
    cx.notify();
    // The task gets the form's id and instance number and no pointer to the form, which may be
    // gone before the answer arrives.
    view.track_task(cx.spawn(save_holding_task(cx.weak_entity(), &cx.app(), std::move(*client), form->holding_id, mode,
                                               std::move(payload), form->instance)));
}

}  // namespace norvex
