// The trade dialog's actions: opening it, the choices inside it, the
// derived withholding and tax rule, the save or deletion and its result.

#include <string>
#include <utility>

#include "api/jobs/creates.h"
#include "base/text.h"
#include "dialogs/dividend_dialog.h"
#include "dialogs/holding_dialog.h"
#include "dialogs/portfolio_dialogs.h"
#include "dialogs/portfolio_modals.h"
#include "dialogs/trade_dialog.h"
#include "dialogs/trade_inputs.h"
#include "dialogs/trade_preview.h"
#include "forms/options.h"
#include "main/input_updates.h"
#include "main/page_hooks.h"
#include "main/task_outcomes.h"
#include "main/view_tasks.h"
#include "money/format.h"
#include "portfolio/payloads.h"
#include "runtime_job.h"
#include "security/crypto.h"

namespace norvex {

namespace {

namespace pm = portfolio_modals;
namespace write = input_entity_update;
using Input = NorvexView::Input;

// Shown when a save or deletion is refused as stale; on_save_trade_done then also marks the form
// stale.
constexpr std::string_view TRADE_CONFLICT_MESSAGE =
    "This holding changed in another browser. Reload to see the latest trades.";
// The refusal save_trade gives for a sale whose extra fee has an amount but no currency.
constexpr std::string_view FEE_CURRENCY_MESSAGE = "Enter a fee currency and a positive conversion rate.";

// Points into the optional held by the dialogs, so the pointer dies with drop_trade_form or a
// reopened dialog. Look it up again in each action instead of keeping it.
TradeForm* open_trade_form(NorvexView& view) {
    auto& form = view.portfolio_dialogs->trade_form;
    return form ? &*form : nullptr;
}

// Null until both the dashboard and its portfolio are loaded.
const portfolio::ValuationInputs* trade_loaded(const NorvexView& view) {
    return view.dashboard && view.dashboard->portfolio ? &*view.dashboard->portfolio : nullptr;
}

// The result points into the portfolio passed in and must not be kept across a reload of the
// account data.
const portfolio::PortfolioHolding* find_trade_holding(const portfolio::Portfolio& portfolio, std::string_view id) {
    for (const portfolio::PortfolioHolding& holding : portfolio.holdings) {
        if (holding.id == id) return &holding;
    }
    return nullptr;
}

const portfolio::Instrument* find_instrument(const portfolio::Portfolio& portfolio, std::string_view id) {
    for (const portfolio::Instrument& instrument : portfolio.instruments) {
        if (instrument.id == id) return &instrument;
    }
    return nullptr;
}

// The holding a recorded trade belongs to: an edit is always sent there,
// whichever holding the page shows or the opener named.
const portfolio::PortfolioHolding* owner_of(const portfolio::Portfolio& portfolio, std::string_view trade_id) {
    for (const portfolio::PortfolioHolding& holding : portfolio.holdings) {
        for (const portfolio::Trade& trade : holding.trades) {
            if (trade.id == trade_id) return &holding;
        }
    }
    return nullptr;
}

// Destroys the form, so pointers from open_trade_form are dangling afterwards. The subscriptions
// go with it, since their handlers serve inputs that no longer belong to a dialog.
void drop_trade_form(NorvexView& view, NorvexView::Cx& cx) {
    PortfolioDialogs& dialogs = *view.portfolio_dialogs;
    dialogs.trade_form.reset();
    dialogs.dialog_subscriptions.clear();
    view.open_popup.reset();
    cx.notify();
}

// The tax inputs of a sale of the form's holding on `date`.
std::optional<tax::TaxInputs> derive_trade_tax(const NorvexView& view, const TradeForm& form, std::string_view date,
                                               const std::optional<std::string>& source) {
    const portfolio::ValuationInputs* data = trade_loaded(view);
    if (!data) return std::nullopt;
    const portfolio::PortfolioHolding* holding = find_trade_holding(data->portfolio, form.holding_id);
    // holding_tax_inputs would accept a missing instrument, but here it means there is nothing to
    // derive, and callers leave the current tax inputs alone.
    if (!holding || !find_instrument(data->portfolio, holding->instrument_id)) return std::nullopt;
    // The form's holding and execution currency are read here, so callers that change them must do
    // so before deriving.
    return pm::holding_tax_inputs(*data, tax::TaxEventKind::Sale, *holding, date, form.execution_currency, source);
}

// The derived withholding never goes into the field being typed in; a
// recalculation the user asked for writes it wherever the focus is.
void write_suggestion(NorvexView& view, TradeForm& form, bool asked, NorvexView::Cx& cx) {
    const portfolio::ValuationInputs* data = trade_loaded(view);
    if (!data) return;
    std::optional<pm::TradePreview> preview = pm::trade_preview(*data, form, view.preferences.locale);
    // Without a preview the field keeps its text.
    if (!preview) return;
    const std::string text = format::editable_decimal(preview->withheld_suggestion, view.preferences.locale);
    // With no window showing the view there is no focus to respect, and the text is written
    // directly.
    ui::Window* window = cx.app().window_showing(cx.entity_id());
    // Marks the write as the program's own, so that it is not handled as typing.
    view.suppress_input_events = true;
    if (window != nullptr && !asked) {
        write::set_text_unless_focused(form.withheld_input, text, *window, cx.app());
    } else {
        write::set_text(form.withheld_input, text, cx.app());
    }
    view.suppress_input_events = false;
}

// Found stored with other values than the form's, the new trade is saved
// again as an edit of it, from the create's own body, with the trade's and
// its holding's revisions the look-up read.
jobs::NewRecordSave<void> new_trade_save(const api::NorvexClient& client, const std::string& holding_id,
                                         const std::string& trade_id, bool sale, const jobs::TradeSaveRequest& request,
                                         bool edit_found) {
    constexpr jobs::NewRecord::Kind kind = jobs::NewRecord::Kind::Trade;
    jobs::NewRecordSave<void> save{{kind, trade_id}};
    // Null when the request is a deletion; there is then no body to send again.
    const json::Value* create = std::get_if<json::Value>(&request);
    if (edit_found && create) {
        // Captures copies, because the resend may run long after this function has returned.
        save.edit_found = jobs::edit_by_resending<void>(kind, *create, [=](json::Value body) {
            return jobs::save_trade(client, holding_id, trade_id, sale, jobs::TradeSaveRequest(std::move(body)));
        });
    }
    return save;
}

// The arguments the task sends are taken by value, since it runs on after save_trade has returned
// and the form may be closed meanwhile. creating_edit_found is empty for an edit or a deletion.
ui::Task save_trade_task(WeakView view, ui::App* app, api::NorvexClient client, std::string holding_id,
                         std::string trade_id, bool sale, jobs::TradeSaveRequest request,
                         std::optional<bool> creating_edit_found, std::uint64_t instance) {
    std::optional<jobs::NewRecordSave<void>> created;
    if (creating_edit_found) {
        // Must come before the save call below, which moves the holding id and the request away.
        created = new_trade_save(client, holding_id, trade_id, sale, request, *creating_edit_found);
    }
    // A refusal of the edit of a found trade says the holding changed, as a
    // refusal of any trade save does: whose answer it is makes no difference.
    TaskOutcome<void> outcome = co_await ui::await_runtime(
        jobs::with_create_check(client, std::move(created),
                                jobs::save_trade(client, std::move(holding_id), trade_id, sale, std::move(request))));
    // The instance travels with the answer, so the handler can tell the form that was saved from
    // one opened later.
    reenter_with_window(view, *app, std::move(outcome),
                        [=](NorvexView& v, TaskOutcome<void> o, ui::Window&, NorvexView::Cx& cx) {
                            on_save_trade_done(v, std::move(o), instance, cx);
                        });
}

}  // namespace

// Opens the dialog for a new trade, or for an edit when trade is given. Everything that can refuse
// is checked before the open dialogs are torn down, so a refusal leaves them as they were.
void open_trade_modal(NorvexView& view, std::optional<std::string> holding_id, std::optional<portfolio::Trade> trade,
                      NorvexView::Cx& cx) {
    const portfolio::ValuationInputs* data = trade_loaded(view);
    if (!data) return;
    const portfolio::Portfolio& portfolio = data->portfolio;
    const std::string today = view.dashboard->today;
    // A trade needs a holding, so an empty portfolio leads to the holding dialog instead.
    if (portfolio.holdings.empty()) {
        open_holding_modal(view, std::nullopt, cx);
        return;
    }
    const std::optional<std::string>& selected = page_hooks::shown_holding(view);
    // The first holding is the fallback. A requested id replaces it if it exists; the page's
    // holding counts just when no id was requested, so an unknown requested id ends at the first
    // holding, not at the page's.
    std::string chosen = portfolio.holdings.front().id;
    if (holding_id) {
        if (find_trade_holding(portfolio, *holding_id)) chosen = *holding_id;
    } else if (selected && find_trade_holding(portfolio, *selected)) {
        chosen = *selected;
    }
    if (trade) {
        // The owner of a recorded trade overrides the choice made above.
        if (const portfolio::PortfolioHolding* owner = owner_of(portfolio, trade->id)) chosen = owner->id;
    }
    // The lookup cannot fail: each way of setting chosen takes the id of a holding in this
    // portfolio.
    const portfolio::PortfolioHolding& holding = *find_trade_holding(portfolio, chosen);
    const portfolio::Instrument* instrument = find_instrument(portfolio, holding.instrument_id);
    if (!instrument) return;
    Result<std::string, crypto::CryptoError> fresh_id = crypto::new_uuid_v4();
    // The id is needed for a new trade alone, so a failed generation does not block an edit.
    if (!trade && !fresh_id) return;

    PortfolioDialogs& dialogs = *view.portfolio_dialogs;
    // Cleared before the inputs are built, because their handlers are added to this same list.
    dialogs.dialog_subscriptions.clear();
    dialogs.holding_form.reset();
    dialogs.dividend_form.reset();
    dialogs.groups_editor.reset();
    view.open_popup.reset();
    page_hooks::dialog_news(view, {}, cx);

    TradeForm form;
    form.holding_id = chosen;
    form.requested_holding_id = holding_id;
    // Identifies this opening of the dialog; a late save result is compared with it.
    form.instance = pm::next_form_instance();
    tax::TaxInputs tax_inputs;
    if (!trade) {
        form.trade_id = std::move(*fresh_id);
        form.execution_currency = instrument->listing.currency;
        // A new trade starts from the rule in effect today; on_trade_date_changed derives it again
        // for another date.
        tax_inputs = pm::holding_tax_inputs(*data, tax::TaxEventKind::Sale, holding, today, form.execution_currency,
                                            std::nullopt);
    } else {
        form.trade_id = trade->id;
        form.revision = trade->revision;
        form.is_sale = trade->type == portfolio::TradeType::Sell;
        // A trade without a recorded execution currency is taken as made in the listing's
        // currency.
        form.execution_currency = trade->execution_currency.value_or(instrument->listing.currency);
        form.extra_fee_currency = trade->extra_fee_currency;
        // The fee fields open when a currency was recorded or the fee is neither empty nor "0".
        form.extra_fee_enabled =
            trade->extra_fee_currency.has_value() || (!trade->extra_fee.empty() && trade->extra_fee != "0");
        // What the trade was saved with wins over the rule for its date. keep_saved_tax then stops
        // select_trade_holding from replacing it.
        if (trade->tax_snapshot) {
            tax_inputs = trade->tax_snapshot->inputs;
            form.keep_saved_tax = true;
        } else {
            tax_inputs = pm::holding_tax_inputs(*data, tax::TaxEventKind::Sale, holding, trade->traded_on,
                                                form.execution_currency, std::nullopt);
        }
        // A sale keeps what it recorded, also when that is nothing.
        if (form.is_sale) form.withheld_override = trade->withheld.value_or("");
        // Moved last, because the fields above are still read from trade. From here on
        // form.editing tells an edit from a new trade.
        form.editing = std::move(trade);
    }
    create_trade_inputs(view, form, today, cx);
    form.tax = pm::build_trade_tax_inputs(view, std::move(tax_inputs), true, cx);
    // The input handle and the flag are copied out first, since the form is moved away on the next
    // step.
    const Input units = form.units_input;
    const bool new_trade = !form.editing;
    // Stored before the refresh, because refresh_trade_form looks the form up through the view.
    dialogs.trade_form = std::move(form);
    if (new_trade) refresh_trade_form(view, cx);
    if (ui::Window* window = cx.app().window_showing(cx.entity_id())) window->focus(units.read().focus_handle());
    cx.notify();
}

// Hands the form's state to the shared closing logic; the form is dropped just if that logic calls
// the closure.
void close_trade_modal(NorvexView& view, bool force, NorvexView::Cx& cx) {
    TradeForm* form = open_trade_form(view);
    if (!form) return;
    pm::close_modal(
        view, force, {form->saving, form->stale, form->confirming_delete, form->error},
        [&] { drop_trade_form(view, cx); }, cx);
}

// Rewrites the suggested withholding after something it depends on has changed. A value in
// withheld_override stops it, and an edited sale starts with one, even if empty, until a
// recalculation clears it.
void refresh_trade_form(NorvexView& view, NorvexView::Cx& cx) {
    TradeForm* form = open_trade_form(view);
    // An edited purchase keeps the withholding text it was stored with.
    if (!form || form->withheld_override || (!form->is_sale && form->editing)) return;
    write_suggestion(view, *form, false, cx);
}

// Unlike refresh_trade_form, this also writes the suggestion for an edited purchase.
void show_untyped_withholding(NorvexView& view, NorvexView::Cx& cx) {
    TradeForm* form = open_trade_form(view);
    if (!form || form->withheld_override) return;
    write_suggestion(view, *form, false, cx);
}

void select_trade_holding(NorvexView& view, std::string holding_id, NorvexView::Cx& cx) {
    const portfolio::ValuationInputs* data = trade_loaded(view);
    TradeForm* form = open_trade_form(view);
    if (!data || !form || form->locked()) return;
    const portfolio::PortfolioHolding* holding = find_trade_holding(data->portfolio, holding_id);
    const portfolio::Instrument* instrument =
        holding ? find_instrument(data->portfolio, holding->instrument_id) : nullptr;
    // Covers an unknown holding too, since instrument is then null; nothing has been changed yet
    // at this point.
    if (!instrument) return;
    form->holding_id = std::move(holding_id);
    // Set before the tax is derived below, which reads the new holding and currency from the form.
    form->execution_currency = instrument->listing.currency;
    write::clear(form->sequence_input, cx.app());
    form->error.clear();
    view.suppress_input_events = true;
    // The execution currency has just become the listing's own, so the rate between the two is 1.
    write::set_text(form->exec_rate_input, "1", cx.app());
    view.suppress_input_events = false;
    // Tax inputs saved with a trade survive a change of holding until the user reloads the rule.
    if (!form->keep_saved_tax) {
        if (std::optional<tax::TaxInputs> derived =
                derive_trade_tax(view, *form, forms::read_trimmed(form->date_input), std::nullopt)) {
            pm::replace_tax_inputs(view, form->tax, std::move(*derived), cx.app());
        }
    }
    refresh_trade_form(view, cx);
    cx.notify();
}

// Sets the currency the trade was executed in and restarts its rate. With a USD listing, choosing
// USD writes "1" and choosing EUR empties the field for the user to fill.
void set_trade_currency(NorvexView& view, format::Currency currency, NorvexView::Cx& cx) {
    TradeForm* form = open_trade_form(view);
    if (!form || form->locked()) return;
    form->execution_currency = currency;
    form->error.clear();
    // Stays false when the portfolio, holding or instrument is not found, so the rate is left
    // empty rather than assumed to be 1.
    bool trading = false;
    if (const portfolio::ValuationInputs* data = trade_loaded(view)) {
        const portfolio::PortfolioHolding* holding = find_trade_holding(data->portfolio, form->holding_id);
        const portfolio::Instrument* instrument =
            holding ? find_instrument(data->portfolio, holding->instrument_id) : nullptr;
        trading = instrument && instrument->listing.currency == currency;
    }
    view.suppress_input_events = true;
    write::set_text(form->exec_rate_input, trading ? "1" : "", cx.app());
    view.suppress_input_events = false;
    refresh_trade_form(view, cx);
    cx.notify();
}

// Works like set_trade_currency, but for the fee's own rate; clearing the currency also empties
// the rate.
void set_trade_fee_currency(NorvexView& view, std::optional<format::Currency> currency, NorvexView::Cx& cx) {
    TradeForm* form = open_trade_form(view);
    if (!form || form->locked()) return;
    form->extra_fee_currency = currency;
    form->error.clear();
    bool trading = false;
    if (const portfolio::ValuationInputs* data = trade_loaded(view); data && currency) {
        const portfolio::PortfolioHolding* holding = find_trade_holding(data->portfolio, form->holding_id);
        const portfolio::Instrument* instrument =
            holding ? find_instrument(data->portfolio, holding->instrument_id) : nullptr;
        trading = instrument && instrument->listing.currency == *currency;
    }
    view.suppress_input_events = true;
    write::set_text(form->extra_fee_rate_input, trading ? "1" : "", cx.app());
    view.suppress_input_events = false;
    refresh_trade_form(view, cx);
    cx.notify();
}

void on_trade_date_changed(NorvexView& view, std::string date, NorvexView::Cx& cx) {
    TradeForm* form = open_trade_form(view);
    if (!form || !trade_loaded(view)) return;
    // The source country in the form is carried over to the new date's rule. An empty one becomes
    // nullopt, because holding_tax_inputs would take an empty string as a real override and skip
    // the instrument's countries.
    std::string source = pm::read_tax_inputs(form->tax, view.preferences.locale).source;
    std::optional<std::string> kept = source.empty() ? std::nullopt : std::optional<std::string>(std::move(source));
    // The rule is replaced even when it came from a saved trade, as a new date can bring another
    // rule. The suggestion is not refreshed and no redraw is asked for here.
    if (std::optional<tax::TaxInputs> derived = derive_trade_tax(view, *form, date, kept)) {
        pm::replace_tax_inputs(view, form->tax, std::move(*derived), cx.app());
    }
}

// Applies one choice from the tax section to the form's tax inputs.
void edit_trade_tax(NorvexView& view, const std::function<void(tax::TaxInputs&)>& change, NorvexView::Cx& cx) {
    TradeForm* form = open_trade_form(view);
    if (!form || form->locked()) return;
    // Typed texts are read back first, because replace_tax_inputs rewrites the inputs from the
    // record. A rate of 20 typed just before a country is picked is thus kept.
    tax::TaxInputs inputs = pm::read_tax_inputs(form->tax, view.preferences.locale);
    change(inputs);
    form->error.clear();
    pm::replace_tax_inputs(view, form->tax, std::move(inputs), cx.app());
    refresh_trade_form(view, cx);
    cx.notify();
}

void reload_trade_tax_rule(NorvexView& view, NorvexView::Cx& cx) {
    TradeForm* form = open_trade_form(view);
    if (!form || form->locked() || !trade_loaded(view)) return;
    // The saved values are given up on purpose here, so a later change of holding may derive the
    // rule anew.
    form->keep_saved_tax = false;
    form->error.clear();
    // No source is passed, so a country picked by hand gives way to the instrument's own.
    std::optional<tax::TaxInputs> derived =
        derive_trade_tax(view, *form, forms::read_trimmed(form->date_input), std::nullopt);
    if (!derived) return;
    pm::replace_tax_inputs(view, form->tax, std::move(*derived), cx.app());
    refresh_trade_form(view, cx);
    cx.notify();
}

void recalculate_trade_withholding(NorvexView& view, NorvexView::Cx& cx) {
    if (TradeForm* form = open_trade_form(view); form && !form->locked()) {
        // Without an override, later refreshes may write the field again.
        form->withheld_override.reset();
        form->error.clear();
        write_suggestion(view, *form, true, cx);
    }
    cx.notify();
}

// Flips the flag alone; the fee's amount, currency and rate stay in the form for when it is
// switched back on.
void toggle_trade_extra_fee(NorvexView& view, NorvexView::Cx& cx) {
    if (TradeForm* form = open_trade_form(view); form && !form->locked()) {
        form->extra_fee_enabled = !form->extra_fee_enabled;
        form->error.clear();
    }
    cx.notify();
}

void choose_trade_kind(NorvexView& view, bool sale, NorvexView::Cx& cx) {
    TradeForm* form = open_trade_form(view);
    // A save in flight carries the kind it started with.
    if (!form || form->saving) return;
    // Set before the refresh, which looks at the kind: an edited purchase turned into a sale now
    // gets a suggestion.
    form->is_sale = sale;
    form->error.clear();
    refresh_trade_form(view, cx);
    cx.notify();
}

// The id is taken by value, so it stays valid even if the caller's string goes away with the trade
// form dropped below.
void switch_trade_to_dividend(NorvexView& view, std::string holding_id, NorvexView::Cx& cx) {
    TradeForm* form = open_trade_form(view);
    if (!form || form->saving) return;
    drop_trade_form(view, cx);
    open_dividend_modal(view, std::move(holding_id), std::nullopt, cx);
}

// Sends nothing: it arms the flag that makes the next save_trade a deletion. A new trade has
// nothing stored to delete.
void ask_delete_trade(NorvexView& view, NorvexView::Cx& cx) {
    TradeForm* form = open_trade_form(view);
    if (!form || form->locked() || !form->editing) return;
    form->confirming_delete = true;
    form->error.clear();
    cx.notify();
}

// Enter is ignored while a deletion awaits confirmation, because save_trade would carry it out.
void save_trade_on_enter(NorvexView& view, NorvexView::Cx& cx) {
    const TradeForm* form = open_trade_form(view);
    if (form && !form->locked() && !form->confirming_delete) save_trade(view, cx);
}

// One path for creating, editing and deleting. It builds a request or a refusal, and the form is
// locked and a task started just when there is a request.
void save_trade(NorvexView& view, NorvexView::Cx& cx) {
    Result<api::NorvexClient, api::ApiError> client = view.make_client();
    const portfolio::ValuationInputs* data = trade_loaded(view);
    TradeForm* form = open_trade_form(view);
    if (!client || !view.account || !view.personal_key || !data || !form || form->locked()) return;
    const Locale locale = view.preferences.locale;
    const std::uint64_t account_id = view.account->user.id;
    jobs::TradeSaveRequest request;
    std::string holding_id = form->holding_id;
    if (form->confirming_delete) {
        if (!form->editing) return;
        // The owner is looked up in the data loaded now, so the id and the ledger revision sent
        // belong to the same holding. The trade's own revision is the one the form was opened
        // with.
        const portfolio::PortfolioHolding* holding = owner_of(data->portfolio, form->trade_id);
        if (!holding) return;
        holding_id = holding->id;
        request = jobs::TradeDeletion{account_id, form->revision, holding->ledger_revision};
    } else {
        std::optional<pm::TradePreview> preview = pm::trade_preview(*data, *form, locale);
        if (!preview) return;
        // Saved from the emptied withheld field (Enter, or a click that
        // leaves the focus there), the field still shows nothing: it shows
        // the amount being sent from now on.
        if (!form->withheld_override) write_suggestion(view, *form, true, cx);
        // One message is shown at a time: the trade's own error goes before a tax error.
        std::string refusal = !preview->error.empty() ? preview->error : preview->tax_error;
        if (refusal.empty() && form->is_sale && form->extra_fee_enabled && !form->extra_fee_currency) {
            // Brought to canonical form before the comparison, so the text is judged independently
            // of the locale's way of writing it. An empty or "0" fee needs no currency.
            const std::string fee = format::canonical_decimal(forms::read_trimmed(form->extra_fee_input), locale);
            if (!fee.empty() && fee != "0") refusal = std::string(FEE_CURRENCY_MESSAGE);
        }
        if (refusal.empty()) {
            portfolio::Payload payload = portfolio::encode_trade_payload(
                *view.personal_key, account_id, preview->trade, preview->holding.ledger_revision,
                preview->instrument.listing.currency, view.dashboard->today);
            if (payload) {
                request = std::move(*payload);
                // Notes what a new trade is sent with. If the answer is lost, found_may_differ is
                // consulted on the next attempt.
                if (!form->editing) form->unanswered.sending({preview->holding.id, preview->trade});
            } else {
                // Encoding can refuse as well, and its message takes the same way to the form as
                // the others.
                refusal = payload.error();
            }
        }
        // Nothing has been sent or locked yet, so the user can correct the form and save again.
        if (!refusal.empty()) {
            form->error = std::move(refusal);
            cx.notify();
            return;
        }
        holding_id = preview->holding.id;
    }
    // Set before the task starts, so that actions such as choose_trade_kind are refused while it
    // runs.
    form->saving = true;
    form->error.clear();
    view.open_popup.reset();
    set_trade_inputs_disabled(*form, true, cx.app());
    cx.notify();
    // Three states: empty for an edit or deletion, false for a creation, and true for a creation
    // whose id may already be stored with other values.
    std::optional<bool> creating_edit_found;
    if (!form->editing && !form->confirming_delete) creating_edit_found = form->unanswered.found_may_differ();
    view.track_task(cx.spawn(save_trade_task(cx.weak_entity(), &cx.app(), std::move(*client), std::move(holding_id),
                                             form->trade_id, form->is_sale, std::move(request), creating_edit_found,
                                             form->instance)));
}

// Receives the result of a save or deletion, perhaps after the dialog was closed or opened again
// for another trade.
void on_save_trade_done(NorvexView& view, TaskOutcome<void> outcome, std::uint64_t instance, NorvexView::Cx& cx) {
    TradeForm* form = open_trade_form(view);
    // If form 4 was saved and form 5 is open when the answer comes, form 5 must be neither closed
    // nor given the error.
    const bool started_here = form && form->instance == instance;
    // Two levels: the task itself has to finish, and the result it brings must not be an error.
    if (outcome.succeeded() && outcome.value().has_value()) {
        // The change is on the server whatever the dialog shows now: say so
        // and reload, but close only the form that was saved.
        if (started_here) drop_trade_form(view, cx);
        view.show_notice("Portfolio updated.", cx);
        view.load_account_data(false, cx);
        page_hooks::dialog_news(view, {.saved = "Portfolio updated.", .entries_changed = true}, cx);
        cx.notify();
        return;
    }
    // Checked before the form is touched, so an ended session does not also appear as a failed
    // save.
    if (view.end_session_if_unauthorized(outcome, cx)) return;
    if (!started_here) {
        cx.notify();
        return;
    }
    form->saving = false;
    // Just a new trade is tracked: after a lost answer it may or may not be stored, and the next
    // save of the same id has to allow for both.
    if (!form->editing && answer_may_be_lost(outcome)) form->unanswered.answer_lost();
    const bool conflict = refused_as_stale(outcome);
    if (conflict) {
        // The inputs stay disabled after a conflict, since the form rests on revisions that were
        // refused. Other failures enable them again for another try.
        form->stale = true;
        form->error = std::string(TRADE_CONFLICT_MESSAGE);
    } else {
        form->error = failure_message(outcome);
        set_trade_inputs_disabled(*form, false, cx.app());
    }
    cx.notify();
}

}  // namespace norvex
