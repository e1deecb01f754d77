#pragma once
// The holding dialog, which several pages open: its record (the dialog is
// open exactly while the view's portfolio dialogs hold it), its render and
// its actions: add a holding, edit its details and its instrument's, or
// delete it with all its records.

#include <cstdint>
#include <optional>
#include <string>

#include "main/norvex_view.h"
#include "money/format.h"
#include "portfolio/portfolio.h"
#include "ui.h"

namespace norvex {

struct HoldingForm {
    // The holding being edited and its instrument; both absent when adding.
    std::optional<portfolio::PortfolioHolding> holding;
    std::optional<portfolio::Instrument> instrument;
    std::string holding_id;
    // The id a new instrument gets when the typed listing matches none.
    std::string new_instrument_id;
    // An existing instrument chosen while adding; empty for a new listing.
    std::string instrument_id;
    std::string asset_type = "ETF";
    format::Currency currency = format::Currency::EUR;
    std::string preferred_price = "last_trade";
    std::string issuer_country;  // empty: unspecified
    std::string income_country;  // empty: the issuer domicile
    std::string broker_id;
    std::string group_id;  // empty: ungrouped
    NorvexView::Input ticker_input;
    NorvexView::Input exchange_input;
    NorvexView::Input name_input;
    NorvexView::Input isin_input;
    NorvexView::Input delete_confirm_input;
    bool confirm_delete = false;
    bool saving = false;
    bool conflict = false;
    std::string error;  // English, shown translated
    std::uint64_t instance = 0;

    bool editing() const { return holding.has_value() && instrument.has_value(); }
    bool locked() const { return saving || conflict; }
};

ui::Element render_holding_dialog(NorvexView& view, const HoldingForm& form, NorvexView::Cx& cx);

// Opens the dialog to add a holding (none given) or to edit `holding`.
void open_holding_modal(NorvexView& view, std::optional<portfolio::PortfolioHolding> holding, NorvexView::Cx& cx);
void close_holding_modal(NorvexView& view, bool force, NorvexView::Cx& cx);
// Creates, updates or (while confirming) deletes the holding.
void save_holding(NorvexView& view, NorvexView::Cx& cx);
void ask_delete_holding(NorvexView& view, NorvexView::Cx& cx);
// The choices of the dialog's selects, by the select's key.
void choose_holding_option(NorvexView& view, std::uint32_t key, std::string value, NorvexView::Cx& cx);

// The instrument the typed or chosen listing names, if the account has it.
std::optional<portfolio::Instrument> existing_instrument(const portfolio::Portfolio& portfolio,
                                                         const HoldingForm& form);

}  // namespace norvex
