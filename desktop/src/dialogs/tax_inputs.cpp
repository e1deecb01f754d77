/*
 * Creates, fills and reads back the text inputs of a tax form, reacts to typing in them, and
 * derives the tax inputs for a holding's sale or dividend from the loaded portfolio. A record
 * enters the inputs through fill_tax_inputs and leaves through read_tax_inputs, which starts from
 * the stored record so that choices without a text input survive. Fills made by the program run
 * with the view's suppress_input_events flag set, because the change handler would otherwise take
 * them for typing. That handler finds its form through the view's portfolio dialogs, trying the
 * trade form before the dividend form.
 */
#include "dialogs/tax_inputs.h"

#include <utility>

#include "base/text.h"
#include "dialogs/dividend_dialog.h"
#include "dialogs/portfolio_dialogs.h"
#include "dialogs/trade_dialog.h"
#include "forms/options.h"
#include "main/input_updates.h"
#include "main/view_inputs.h"
#include "money/format.h"
#include "settings/i18n.h"
#include "tax/calculator.h"

namespace norvex::portfolio_modals {

namespace {

namespace write = input_entity_update;

// The section's inputs in their fixed order, each with its placeholder key.
struct TaxInputSlot {
    // A pointer to member, so the one table serves whichever form is at hand through form.*input.
    NorvexView::Input TaxSectionForm::*input;
    std::string_view placeholder;
};

constexpr TaxInputSlot SLOTS[] = {
    {&TaxSectionForm::rate_input, ""},
    {&TaxSectionForm::band_days_input, "optional, e.g. 365"},
    {&TaxSectionForm::long_rate_input, ""},
    {&TaxSectionForm::withholding_rate_input, "optional"},
    {&TaxSectionForm::credit_rate_input, "optional"},
    {&TaxSectionForm::domestic_portion_input, "0.00"},
    {&TaxSectionForm::credit_limit_input, "0.00"},
    {&TaxSectionForm::fx_input, ""},
};

// A typed tax value refreshes the open trade or dividend dialog; with
// neither open nothing happens, not even a redraw.
void on_tax_input_changed(NorvexView& view, const ui::InputEvent& event, NorvexView::Cx& cx) {
    PortfolioDialogs& dialogs = *view.portfolio_dialogs;
    // Enter is handled before the suppression test, so the flag does not hold back a save.
    if (event.kind == ui::InputEvent::Kind::Enter) {
        if (dialogs.trade_form) return save_trade_on_enter(view, cx);
        if (dialogs.dividend_form) return save_dividend_on_enter(view, cx);
        return;
    }
    if (event.kind != ui::InputEvent::Kind::Change || view.suppress_input_events) return;
    if (dialogs.trade_form) {
        dialogs.trade_form->error.clear();
        refresh_trade_form(view, cx);
    } else if (dialogs.dividend_form) {
        dialogs.dividend_form->error.clear();
        refresh_dividend_form(view, cx);
    } else {
        return;
    }
    cx.notify();
}

}  // namespace

TaxSectionForm build_trade_tax_inputs(NorvexView& view, tax::TaxInputs inputs, bool per_sale_hint, NorvexView::Cx& cx) {
    const Locale locale = view.preferences.locale;
    TaxSectionForm form;
    form.inputs = std::move(inputs);
    const bool per_sale = form.inputs.policy.regime != tax::Regime::Annual;
    for (const TaxInputSlot& slot : SLOTS) {
        std::string_view placeholder = slot.placeholder;
        // The table leaves this placeholder empty because it depends on the call: "enter rate"
        // needs both the hint and a regime other than Annual.
        if (slot.input == &TaxSectionForm::rate_input) {
            placeholder = per_sale_hint && per_sale ? "enter rate" : "use residence rate";
        }
        // An empty placeholder, as for long_rate_input and fx_input, is not marked for
        // translation.
        form.*slot.input =
            make_dialog_input(view, {.placeholder = placeholder, .translated = !placeholder.empty()}, cx);
    }
    view.suppress_input_events = true;
    fill_tax_inputs(form, locale, cx.app());
    view.suppress_input_events = false;
    // The handlers last as long as this shared list, which drop_trade_form clears. An opener must
    // clear it before building the inputs, not after, or the new handlers go too.
    std::vector<ui::Subscription>& subscriptions = view.portfolio_dialogs->dialog_subscriptions;
    for (const TaxInputSlot& slot : SLOTS) {
        subscriptions.push_back(cx.subscribe<ui::InputEvent>(form.*slot.input, &on_tax_input_changed));
    }
    return form;
}

void fill_tax_inputs(const TaxSectionForm& form, Locale locale, ui::App& app) {
    const tax::TaxInputs& in = form.inputs;
    write::set_decimal(form.rate_input, in.policy.rate, locale, app);
    // Band days are written as plain text without locale formatting, and read_tax_inputs likewise
    // just trims them.
    write::set_text(form.band_days_input, in.policy.band_days, app);
    write::set_decimal(form.long_rate_input, in.policy.long_rate, locale, app);
    write::set_decimal(form.withholding_rate_input, in.policy.withholding_rate, locale, app);
    write::set_decimal(form.credit_rate_input, in.policy.credit_rate, locale, app);
    write::set_decimal(form.domestic_portion_input, in.domestic_portion.value_or(""), locale, app);
    write::set_decimal(form.credit_limit_input, in.credit_limit, locale, app);
    write::set_decimal(form.fx_input, in.fx, locale, app);
}

tax::TaxInputs read_tax_inputs(const TaxSectionForm& form, Locale locale) {
    tax::TaxInputs in = form.inputs;
    auto decimal = [&](const NorvexView::Input& input) {
        return format::canonical_decimal(forms::read_trimmed(input), locale);
    };
    in.policy.rate = decimal(form.rate_input);
    in.policy.band_days = forms::read_trimmed(form.band_days_input);
    in.policy.long_rate = decimal(form.long_rate_input);
    in.policy.withholding_rate = decimal(form.withholding_rate_input);
    in.policy.credit_rate = decimal(form.credit_rate_input);
    std::string portion = decimal(form.domestic_portion_input);
    // An emptied field means no portion at all, the reverse of value_or("") in the fill, so an
    // absent value survives the round trip.
    in.domestic_portion = portion.empty() ? std::nullopt : std::optional<std::string>(std::move(portion));
    in.credit_limit = decimal(form.credit_limit_input);
    in.fx = decimal(form.fx_input);
    return in;
}

void replace_tax_inputs(NorvexView& view, TaxSectionForm& form, tax::TaxInputs inputs, ui::App& app) {
    // Stored before the fill, because fill_tax_inputs takes its texts from form.inputs.
    form.inputs = std::move(inputs);
    view.suppress_input_events = true;
    fill_tax_inputs(form, view.preferences.locale, app);
    view.suppress_input_events = false;
}

tax::TaxInputs holding_tax_inputs(const portfolio::ValuationInputs& data, tax::TaxEventKind kind,
                                  const portfolio::PortfolioHolding& holding, std::string_view date,
                                  format::Currency currency, const std::optional<std::string>& source_override) {
    const portfolio::Instrument* instrument = nullptr;
    for (const portfolio::Instrument& candidate : data.portfolio.instruments) {
        if (candidate.id == holding.instrument_id) {
            instrument = &candidate;
            break;
        }
    }
    const portfolio::Broker* broker = nullptr;
    for (const portfolio::Broker& candidate : data.brokers) {
        if (candidate.id == holding.broker_id) {
            broker = &candidate;
            break;
        }
    }
    std::string source;
    // An override wins even when it is an empty string. The instrument's own countries are passed
    // over when empty, so income country "" with issuer country "DE" gives "DE".
    if (source_override) {
        source = *source_override;
    } else if (instrument && instrument->extras->income_country && !instrument->extras->income_country->empty()) {
        source = *instrument->extras->income_country;
    } else if (instrument && instrument->extras->issuer_country && !instrument->extras->issuer_country->empty()) {
        source = *instrument->extras->issuer_country;
    }
    tax::TaxScope scope;
    // An instrument that is not found leaves the scope at its defaults instead of failing the
    // call.
    if (instrument) {
        scope.instrument_id = instrument->id;
        scope.asset_type = instrument->asset_type;
    }
    // Stands for the sale periods when no broker matches, so the call gets an empty list rather
    // than reading through a null pointer.
    static const std::vector<tax::BrokerSalePeriod> no_periods;
    return tax::tax_inputs(data.tax_settings, data.profile_residence, holding.broker_id, source, date, kind, currency,
                           broker ? broker->sale_periods : no_periods, broker ? broker->legal_entity : "", scope);
}

}  // namespace norvex::portfolio_modals
