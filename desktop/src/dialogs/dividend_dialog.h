#pragma once
// The dividend dialog, which several pages open: its record (the dialog is
// open exactly while the view's portfolio dialogs hold it), its render and
// its actions. A saved dividend is an income entry of the account.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "dialogs/tax_inputs.h"
#include "main/norvex_view.h"
#include "main/unanswered_creates.h"
#include "money/format.h"
#include "portfolio/portfolio.h"
#include "tax/tax.h"
#include "ui.h"

namespace norvex {

struct DividendForm {
    std::optional<portfolio::Dividend> editing;
    NorvexView::Input date_input;
    NorvexView::Input gross_input;
    NorvexView::Input withheld_input;
    NorvexView::Input fees_input;
    NorvexView::Input credited_input;
    NorvexView::Input rate_input;
    std::string holding_id;
    // The edited dividend's id, or a fresh random one.
    std::string dividend_id;
    std::string error;  // an English key or a server message
    portfolio_modals::TaxSectionForm tax;
    // Amounts the user typed (canonical); while present the derived ones are
    // not written into their inputs.
    std::optional<std::string> withheld_override;
    std::optional<std::string> credited_override;
    std::uint64_t revision = 0;
    bool keep_saved_tax = false;
    bool confirm_delete = false;
    bool saving = false;
    bool conflict = false;
    format::Currency currency = format::Currency::EUR;
    std::uint64_t instance = 0;
    // What the creates of a new dividend sent whose answers went missing.
    UnansweredCreates<portfolio::Dividend> unanswered;

    bool locked() const { return saving || conflict; }
};

ui::Element render_dividend_dialog(NorvexView& view, const DividendForm& form, NorvexView::Cx& cx);

// Opens the dialog for a new dividend of the holding, or to edit `dividend`.
void open_dividend_modal(NorvexView& view, std::string holding_id, std::optional<portfolio::Dividend> dividend,
                         NorvexView::Cx& cx);
void close_dividend_modal(NorvexView& view, bool force, NorvexView::Cx& cx);
// Writes the derived withholding and credited amount into the inputs the
// user has not typed.
void refresh_dividend_form(NorvexView& view, NorvexView::Cx& cx);
void set_dividend_currency(NorvexView& view, format::Currency currency, NorvexView::Cx& cx);
void on_dividend_date_changed(NorvexView& view, std::string date, NorvexView::Cx& cx);
void edit_dividend_tax(NorvexView& view, const std::function<void(tax::TaxInputs&)>& change, NorvexView::Cx& cx);
void reload_dividend_tax_rule(NorvexView& view, NorvexView::Cx& cx);
void recalculate_dividend_withholding(NorvexView& view, NorvexView::Cx& cx);
void ask_delete_dividend(NorvexView& view, NorvexView::Cx& cx);
// Saves the previewed dividend, or deletes the edited one while confirming.
void save_dividend(NorvexView& view, NorvexView::Cx& cx);
// Enter in one of the dialog's fields: saves as the save button does while
// it is enabled (never a deletion).
void save_dividend_on_enter(NorvexView& view, NorvexView::Cx& cx);

}  // namespace norvex
