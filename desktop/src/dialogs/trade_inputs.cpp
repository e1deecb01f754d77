// The trade dialog's text inputs: made when the dialog opens, with the
// handlers that keep the form and its derived values up to date.

#include "dialogs/trade_inputs.h"

#include <string>
#include <vector>

#include "base/text.h"
#include "dialogs/portfolio_dialogs.h"
#include "forms/options.h"
#include "main/input_updates.h"
#include "main/view_inputs.h"
#include "money/format.h"

namespace norvex {

namespace {

namespace write = input_entity_update;
using Input = NorvexView::Input;

TradeForm* editing_trade_form(NorvexView& view) {
    // Null while no trade dialog is open. The pointer leads into the optional itself, so it
    // dangles once the form is reset; look it up again after a call that could close the dialog.
    auto& form = view.portfolio_dialogs->trade_form;
    return form ? &*form : nullptr;
}

// The form's eleven own inputs, then the eight of its tax section. An input left out here would
// stay editable during a save.
std::vector<Input*> text_inputs(TradeForm& form) {
    return {&form.date_input,
            &form.sequence_input,
            &form.settled_input,
            &form.units_input,
            &form.price_input,
            &form.commission_input,
            &form.withheld_input,
            &form.exec_rate_input,
            &form.reference_input,
            &form.extra_fee_input,
            &form.extra_fee_rate_input,
            &form.tax.rate_input,
            &form.tax.band_days_input,
            &form.tax.long_rate_input,
            &form.tax.withholding_rate_input,
            &form.tax.credit_rate_input,
            &form.tax.domestic_portion_input,
            &form.tax.credit_limit_input,
            &form.tax.fx_input};
}

}  // namespace

// Nothing can be typed while a save runs.
void set_trade_inputs_disabled(TradeForm& form, bool disabled, ui::App& app) {
    for (Input* input : text_inputs(form)) {
        input->update(app, [&](ui::TextInput& in, ui::Context<ui::TextInput>& icx) { in.set_disabled(disabled, icx); });
    }
}

namespace {

using TradeHandler = void (*)(NorvexView&, TradeForm&, NorvexView::Cx&);

// The text is read before anything is written, and the form is looked up again after the sequence
// is cleared. Only the length decides whether a date is complete: "2024-03-1" has 9 characters and
// leaves the tax inputs alone, "2024-03-15" has 10 and passes the date on, unless the tax came
// from a saved calculation.
void on_date_changed(NorvexView& view, TradeForm& form, NorvexView::Cx& cx) {
    const std::string date = forms::read_trimmed(form.date_input);
    write::clear(form.sequence_input, cx.app());
    if (TradeForm* still = editing_trade_form(view)) {
        still->error.clear();
        if (date.size() == 10 && !still->keep_saved_tax) on_trade_date_changed(view, date, cx);
    }
    // Comes last so that the withholding is derived from whatever tax inputs the new date brought.
    refresh_trade_form(view, cx);
}

void on_amount_changed(NorvexView& view, TradeForm& form, NorvexView::Cx& cx) {
    form.error.clear();
    refresh_trade_form(view, cx);
}

// An emptied field gives the withholding back to the derivation (an edited
// purchase: to what it was stored with), which shows in it once the focus
// has left it.
void on_withheld_changed(NorvexView& view, TradeForm& form, NorvexView::Cx& cx) {
    // The override has to be settled before the refresh below, which writes a derived amount only
    // while there is none.
    std::string typed = format::canonical_decimal(forms::read_trimmed(form.withheld_input), view.preferences.locale);
    form.withheld_override = typed.empty() ? std::nullopt : std::optional<std::string>(std::move(typed));
    form.error.clear();
    refresh_trade_form(view, cx);
}

// For fields that no derived value depends on, so an old error is dropped without a refresh.
void on_plain_changed(NorvexView&, TradeForm& form, NorvexView::Cx&) { form.error.clear(); }

// The handler captures just a function pointer and finds the form when the event arrives, so an
// event that comes after closing meets no form instead of a dead reference.
void subscribe_trade(NorvexView& view, const Input& input, TradeHandler handler, NorvexView::Cx& cx) {
    view.portfolio_dialogs->dialog_subscriptions.push_back(
        cx.subscribe<ui::InputEvent>(input, [handler](NorvexView& v, const ui::InputEvent& event, NorvexView::Cx& vcx) {
            if (event.kind == ui::InputEvent::Kind::Enter) return save_trade_on_enter(v, vcx);
            // Writes made by code while the flag is up are not taken for typing; a derived amount
            // put into the withheld field that way does not turn into an override.
            if (event.kind != ui::InputEvent::Kind::Change || v.suppress_input_events) return;
            if (TradeForm* form = editing_trade_form(v)) handler(v, *form, vcx);
            vcx.notify();
        }));
}

// The text is only a view, often of a temporary that ends with the caller's statement, so it must
// not be kept.
Input new_input(NorvexView& view, std::string_view placeholder, bool translated, std::string_view text,
                NorvexView::Cx& cx) {
    Input input = make_dialog_input(view, {.placeholder = placeholder, .translated = translated}, cx);
    write::set_text(input, text, cx.app());
    return input;
}

}  // namespace

// Fills the inputs first and subscribes afterwards, so the starting texts reach none of these
// handlers. Subscriptions are only appended: a second call for the same dialog would run each
// handler twice per event. The tax section's inputs are not made here.
void create_trade_inputs(NorvexView& view, TradeForm& form, const std::string& today, NorvexView::Cx& cx) {
    const Locale locale = view.preferences.locale;
    const portfolio::Trade* trade = form.editing ? &*form.editing : nullptr;
    // Stored decimals are turned into the locale's editable form; dates and the reference go in as
    // stored.
    auto decimal = [&](const std::string& stored) { return format::editable_decimal(stored, locale); };
    view.suppress_input_events = true;
    form.date_input = new_input(view, "YYYY-MM-DD", false, trade ? trade->traded_on : today, cx);
    form.sequence_input = new_input(view, "", false, "", cx);
    form.settled_input = new_input(view, "optional", true, trade ? trade->settled_on : "", cx);
    form.units_input = new_input(view, "0", false, trade ? decimal(trade->units) : "", cx);
    form.price_input = new_input(view, "0.00", true, trade ? decimal(trade->unit_price) : "", cx);
    // A new trade starts with a commission of 0, while its units and price start empty.
    form.commission_input = new_input(view, "0.00", true, decimal(trade ? trade->commission : "0"), cx);
    form.withheld_input = new_input(view, "0.00", true, trade ? decimal(trade->withheld.value_or("")) : "", cx);
    // A new trade starts at a rate of 1, which leaves an amount unchanged.
    form.exec_rate_input = new_input(view, "", false, trade ? decimal(trade->execution_rate) : "1", cx);
    form.reference_input = new_input(view, "optional", true, trade ? trade->reference : "", cx);
    form.extra_fee_input = new_input(view, "0.00", true, trade ? decimal(trade->extra_fee) : "", cx);
    form.extra_fee_rate_input = new_input(view, "", false, trade ? decimal(trade->extra_fee_rate) : "1", cx);
    // No path may leave before this line: with the flag still up, later typing would be ignored.
    view.suppress_input_events = false;

    subscribe_trade(view, form.date_input, &on_date_changed, cx);
    for (const Input* input : {&form.sequence_input, &form.units_input, &form.price_input, &form.commission_input,
                               &form.exec_rate_input, &form.extra_fee_input, &form.extra_fee_rate_input}) {
        subscribe_trade(view, *input, &on_amount_changed, cx);
    }
    subscribe_trade(view, form.withheld_input, &on_withheld_changed, cx);
    // A second subscription on the same input, because the shared one passes on only Enter and
    // Change. Leaving the field is the moment to fill it, as doing so during typing would put text
    // back into a field just emptied.
    view.portfolio_dialogs->dialog_subscriptions.push_back(cx.subscribe<ui::InputEvent>(
        form.withheld_input, [](NorvexView& v, const ui::InputEvent& event, NorvexView::Cx& vcx) {
            if (event.kind != ui::InputEvent::Kind::Blur || !editing_trade_form(v)) return;
            show_untyped_withholding(v, vcx);
            vcx.notify();
        }));
    subscribe_trade(view, form.settled_input, &on_plain_changed, cx);
    subscribe_trade(view, form.reference_input, &on_plain_changed, cx);
}

}  // namespace norvex
