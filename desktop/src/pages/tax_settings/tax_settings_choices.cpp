// The tax settings form's listeners: the filter, the drop-downs and the
// choices in the rows, folding and removing rows.

#include <algorithm>
#include <string>
#include <utility>

#include "base/text.h"
#include "forms/options.h"
#include "main/input_updates.h"
#include "main/view_inputs.h"
#include "market/price_sync.h"
#include "money/format.h"
#include "page_kit/navigation.h"
#include "pages/tax_settings/tax_settings_page.h"
#include "pages/tax_settings/tax_settings_rows.h"
#include "settings/i18n.h"
#include "tax/calculator.h"
#include "tax/settings.h"

namespace norvex {

using tax_settings_rows::find_row;
using tax_settings_rows::loaded_broker;
using tax_settings_rows::RATE_PLACEHOLDER_PER_SALE;
using tax_settings_rows::RATE_PLACEHOLDER_RESIDENCE;

void TaxSettingsPage::leave_tax_settings(NorvexView& view, Page page, NorvexView::Cx& cx) {
    page_kit::show_page(view, page, cx);
}

// Only the stored filter value changes here; the periods and rules stay as they are, so switching
// filters cannot lose an edit in a row.
void TaxSettingsPage::choose_filter(NorvexView&, TaxSettingsFilter filter, NorvexView::Cx& cx) {
    tax_settings.filter = filter;
    cx.notify();
}

// Does nothing while the form is saving, so no drop-down can be opened or closed through this path
// until the save ends. The popup key is built from the drop-down kind and the row id, which tells
// the same drop-down in two rows apart.
void TaxSettingsPage::toggle_dropdown(NorvexView& view, TaxSettingsDropdown dropdown, std::uint64_t row,
                                      NorvexView::Cx& cx) {
    if (tax_settings.saving) return;
    view.toggle_popup(
        OpenPopup::of(OpenPopup::TaxSettingsRow, static_cast<std::uint32_t>(dropdown), static_cast<std::uint32_t>(row)),
        cx);
}

void TaxSettingsPage::close_dropdown(NorvexView& view, TaxSettingsDropdown dropdown, std::uint64_t row,
                                     NorvexView::Cx& cx) {
    // The key must be built with the same casts as in toggle_dropdown and Frame::open, or the
    // comparison below would never match.
    const OpenPopup key =
        OpenPopup::of(OpenPopup::TaxSettingsRow, static_cast<std::uint32_t>(dropdown), static_cast<std::uint32_t>(row));
    // A close request may arrive after another popup has taken the single open_popup slot. If row
    // 3 asks to close while row 5's drop-down is open, the keys differ and row 5 stays open.
    // Nothing changed in that case, so there is no notify.
    if (!view.open_popup || !(*view.open_popup == key)) return;
    view.open_popup.reset();
    cx.notify();
}

// Rows are looked up by id rather than by position, so a listener made before another row was
// removed still reaches its own row. An id that is no longer there leaves the list unchanged.
void TaxSettingsPage::toggle_residence_period(NorvexView&, std::uint64_t row, NorvexView::Cx& cx) {
    if (ResidencePeriodRow* found = find_row(tax_settings.periods, row)) found->expanded = !found->expanded;
    cx.notify();
}

// The pattern shared by the row choices: after_choice runs first, even when the row is gone, then
// the value is stored if the row is found, and the view is notified either way.
void TaxSettingsPage::choose_period_country(NorvexView& view, std::uint64_t row, std::string code, NorvexView::Cx& cx) {
    after_choice(view);
    if (ResidencePeriodRow* found = find_row(tax_settings.periods, row)) found->country = std::move(code);
    cx.notify();
}

// Turns the chosen code back into a format::Currency by comparing it with the code of each entry
// in ALL_CURRENCIES. A code that matches none leaves the period's currency as it was.
void TaxSettingsPage::choose_period_currency(NorvexView& view, std::uint64_t row, std::string code,
                                             NorvexView::Cx& cx) {
    after_choice(view);
    ResidencePeriodRow* found = find_row(tax_settings.periods, row);
    for (format::Currency currency : format::ALL_CURRENCIES) {
        if (found != nullptr && format::currency_code(currency) == code) found->currency = currency;
    }
    cx.notify();
}

// Erases by id, so an unknown id removes nothing. The notice is cleared in both cases, since it
// may speak of rows as they were before the removal.
void TaxSettingsPage::remove_residence_period(NorvexView&, std::uint64_t row, NorvexView::Cx& cx) {
    std::erase_if(tax_settings.periods, [row](const ResidencePeriodRow& period) { return period.id == row; });
    tax_settings.notice.clear();
    cx.notify();
}

// Sets all rules of one kind to the same state instead of flipping each. With three rules of which
// two are open, passing false for all_expanded opens all three, and passing true folds all three.
// Rules of other kinds keep their state.
void TaxSettingsPage::toggle_all_tax_rules(NorvexView&, tax::TaxEventKind kind, bool all_expanded, NorvexView::Cx& cx) {
    for (TaxRuleRow& rule : tax_settings.rules) {
        if (rule.kind == kind) rule.expanded = !all_expanded;
    }
    cx.notify();
}

void TaxSettingsPage::toggle_tax_rule(NorvexView&, std::uint64_t row, NorvexView::Cx& cx) {
    if (TaxRuleRow* found = find_row(tax_settings.rules, row)) found->expanded = !found->expanded;
    cx.notify();
}

void TaxSettingsPage::choose_tax_rule_broker(NorvexView& view, std::uint64_t row, std::string broker_id,
                                             NorvexView::Cx& cx) {
    after_choice(view);
    TaxRuleRow* found = find_row(tax_settings.rules, row);
    // A missing row ends the call here, because the lines below write to the row's input as well
    // as its fields.
    if (found == nullptr) {
        cx.notify();
        return;
    }
    // The lookup has to come before broker_id is moved into the row, as the moved-from string
    // could no longer be relied on. When no broker is found, the entity input is emptied so that
    // it does not keep the previous broker's legal entity.
    const portfolio::Broker* broker = loaded_broker(view, broker_id);
    found->broker_id = std::move(broker_id);
    // Written as the user's own edit: the input's subscription runs too.
    input_entity_update::set_text(found->entity_input, broker ? std::string_view(broker->legal_entity) : "", cx.app());
    cx.notify();
}

void TaxSettingsPage::choose_tax_rule_residence(NorvexView& view, std::uint64_t row, std::string code,
                                                NorvexView::Cx& cx) {
    after_choice(view);
    if (TaxRuleRow* found = find_row(tax_settings.rules, row)) found->residence = std::move(code);
    cx.notify();
}

// An empty code is a valid choice here: it is the id of the "all countries" entry that
// build_choices puts first in the sources list.
void TaxSettingsPage::choose_tax_rule_source(NorvexView& view, std::uint64_t row, std::string code,
                                             NorvexView::Cx& cx) {
    after_choice(view);
    if (TaxRuleRow* found = find_row(tax_settings.rules, row)) found->source = std::move(code);
    cx.notify();
}

void TaxSettingsPage::choose_tax_rule_asset_type(NorvexView& view, std::uint64_t row, std::string type,
                                                 NorvexView::Cx& cx) {
    after_choice(view);
    if (TaxRuleRow* found = find_row(tax_settings.rules, row)) {
        // A rule is narrowed by asset type or by instrument, not both, so choosing a type drops
        // the instrument. An empty type only clears the type: a rule that names an instrument
        // keeps it.
        if (!type.empty()) found->instrument_id.clear();
        found->asset_type = std::move(type);
    }
    cx.notify();
}

void TaxSettingsPage::choose_tax_rule_instrument(NorvexView& view, std::uint64_t row, std::string id,
                                                 NorvexView::Cx& cx) {
    after_choice(view);
    if (TaxRuleRow* found = find_row(tax_settings.rules, row)) {
        // The mirror of choose_tax_rule_asset_type. Choosing an instrument clears the asset type,
        // while the empty id of "all instruments" leaves the asset type alone.
        if (!id.empty()) found->asset_type.clear();
        found->instrument_id = std::move(id);
    }
    cx.notify();
}

void TaxSettingsPage::choose_tax_rule_regime(NorvexView& view, std::uint64_t row, std::string regime,
                                             NorvexView::Cx& cx) {
    after_choice(view);
    if (TaxRuleRow* found = find_row(tax_settings.rules, row)) {
        // Only the exact text "per-sale" selects PerSale; any other value, an empty one included,
        // becomes Annual.
        found->regime = regime == "per-sale" ? tax::Regime::PerSale : tax::Regime::Annual;
        // The placeholder follows the regime just stored, so this must come after the assignment.
        // Only the hint changes here; this code does not touch a rate already typed.
        input_entity_update::set_placeholder(
            found->rate_input,
            i18n::tr(view.preferences.locale,
                     found->regime == tax::Regime::PerSale ? RATE_PLACEHOLDER_PER_SALE : RATE_PLACEHOLDER_RESIDENCE),
            cx.app());
    }
    cx.notify();
}

void TaxSettingsPage::choose_tax_rule_loss_treatment(NorvexView& view, std::uint64_t row, std::string deductible,
                                                     NorvexView::Cx& cx) {
    after_choice(view);
    // The menu passes its choices as strings, so the flag is true for "1" and false for anything
    // else.
    if (TaxRuleRow* found = find_row(tax_settings.rules, row)) found->deductible = deductible == "1";
    cx.notify();
}

void TaxSettingsPage::choose_tax_rule_basis(NorvexView& view, std::uint64_t row, std::string basis,
                                            NorvexView::Cx& cx) {
    after_choice(view);
    if (TaxRuleRow* found = find_row(tax_settings.rules, row)) found->basis = std::move(basis);
    cx.notify();
}

void TaxSettingsPage::choose_tax_rule_withholding(NorvexView& view, std::uint64_t row, std::string value,
                                                  NorvexView::Cx& cx) {
    after_choice(view);
    if (TaxRuleRow* found = find_row(tax_settings.rules, row)) found->withholding = std::move(value);
    cx.notify();
}

void TaxSettingsPage::choose_tax_rule_credit(NorvexView& view, std::uint64_t row, std::string value,
                                             NorvexView::Cx& cx) {
    after_choice(view);
    if (TaxRuleRow* found = find_row(tax_settings.rules, row)) found->credit = std::move(value);
    cx.notify();
}

// Works like remove_residence_period, on the rules: the row goes by id, and the notice is cleared
// even if nothing was erased.
void TaxSettingsPage::remove_tax_rule(NorvexView&, std::uint64_t row, NorvexView::Cx& cx) {
    std::erase_if(tax_settings.rules, [row](const TaxRuleRow& rule) { return rule.id == row; });
    tax_settings.notice.clear();
    cx.notify();
}

void TaxSettingsPage::open_brokers_page(NorvexView& view, NorvexView::Cx& cx) {
    page_kit::show_page(view, Page::Brokers, cx);
}

}  // namespace norvex
