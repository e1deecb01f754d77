#pragma once
// The record-a-transaction dialog, which several pages open: its record (the
// dialog is open exactly while the view's portfolio dialogs hold it), its
// render and its actions. The actions take the view first, so a page binds
// them in one line: on_view(weak, &open_trade_modal, holding_id, trade).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "api/jobs/portfolio.h"
#include "dialogs/tax_inputs.h"
#include "main/norvex_view.h"
#include "main/unanswered_creates.h"
#include "money/format.h"
#include "portfolio/portfolio.h"
#include "ui.h"

namespace norvex {

namespace theme {
struct LongChoiceList;
}

struct TradeForm {
    std::string holding_id;
    // The edited trade's id, or a fresh random one for a new trade.
    std::string trade_id;
    std::string error;  // an English message key or a server message; empty: none
    portfolio_modals::TaxSectionForm tax;
    std::optional<portfolio::Trade> editing;
    // The holding the opener named, kept as given.
    std::optional<std::string> requested_holding_id;
    // The tax withheld as the user typed it (canonical), or the edited
    // sale's own: while present no derived withholding is written.
    std::optional<std::string> withheld_override;
    NorvexView::Input date_input;
    NorvexView::Input sequence_input;
    NorvexView::Input settled_input;
    NorvexView::Input units_input;
    NorvexView::Input price_input;
    NorvexView::Input commission_input;
    NorvexView::Input withheld_input;
    NorvexView::Input exec_rate_input;
    NorvexView::Input reference_input;
    NorvexView::Input extra_fee_input;
    NorvexView::Input extra_fee_rate_input;
    std::uint64_t revision = 0;
    bool is_sale = false;
    bool extra_fee_enabled = false;
    // The tax inputs came from the edited trade's saved calculation: a new
    // date or holding does not derive them again.
    bool keep_saved_tax = false;
    bool confirming_delete = false;
    bool saving = false;
    // The server said the holding changed elsewhere: nothing more is sent,
    // and cancel reloads the account data.
    bool stale = false;
    format::Currency execution_currency = format::Currency::EUR;
    std::optional<format::Currency> extra_fee_currency;
    // Which opening of the dialog this is: a save's result applies only to it.
    std::uint64_t instance = 0;
    // What the creates of a new trade sent whose answers went missing: the
    // holding it was sent to and the trade as encoded.
    UnansweredCreates<std::pair<std::string, portfolio::Trade>> unanswered;

    bool locked() const { return saving || stale; }
};

// The holding drop-down's entries for the loaded data and the language;
// none while they are being made.
std::shared_ptr<const theme::LongChoiceList> trade_holding_choices(const NorvexView& view);
// Starts making the entries on a worker when those kept are not for the
// loaded data and the language, and none are on their way.
void prepare_trade_holding_choices(NorvexView& view, NorvexView::Cx& cx);
ui::Element render_trade_dialog(NorvexView& view, const TradeForm& form, NorvexView::Cx& cx);

// Opens the dialog: with nothing for any holding, with a holding id for that
// holding, with a holding id and one of its trades to edit it.
void open_trade_modal(NorvexView& view, std::optional<std::string> holding_id, std::optional<portfolio::Trade> trade,
                      NorvexView::Cx& cx);
// Without force: after a conflict closes and reloads, else steps back from a
// delete confirmation, else closes. With force it closes whatever.
void close_trade_modal(NorvexView& view, bool force, NorvexView::Cx& cx);
// Writes the derived withholding unless the user typed one.
void refresh_trade_form(NorvexView& view, NorvexView::Cx& cx);
// The withheld field left without a typed amount shows the one the save
// sends: the derived one, or an edited purchase's stored one.
void show_untyped_withholding(NorvexView& view, NorvexView::Cx& cx);
void select_trade_holding(NorvexView& view, std::string holding_id, NorvexView::Cx& cx);
void set_trade_currency(NorvexView& view, format::Currency currency, NorvexView::Cx& cx);
void set_trade_fee_currency(NorvexView& view, std::optional<format::Currency> currency, NorvexView::Cx& cx);
void on_trade_date_changed(NorvexView& view, std::string date, NorvexView::Cx& cx);
void edit_trade_tax(NorvexView& view, const std::function<void(tax::TaxInputs&)>& change, NorvexView::Cx& cx);
void reload_trade_tax_rule(NorvexView& view, NorvexView::Cx& cx);
void recalculate_trade_withholding(NorvexView& view, NorvexView::Cx& cx);
void toggle_trade_extra_fee(NorvexView& view, NorvexView::Cx& cx);
void choose_trade_kind(NorvexView& view, bool sale, NorvexView::Cx& cx);
// Leaves for the dividend dialog of the same holding.
void switch_trade_to_dividend(NorvexView& view, std::string holding_id, NorvexView::Cx& cx);
void ask_delete_trade(NorvexView& view, NorvexView::Cx& cx);
// Saves the previewed trade, or deletes the edited one while confirming.
void save_trade(NorvexView& view, NorvexView::Cx& cx);
// Enter in one of the dialog's fields: saves as the save button does while
// it is enabled (never a deletion).
void save_trade_on_enter(NorvexView& view, NorvexView::Cx& cx);
void on_save_trade_done(NorvexView& view, TaskOutcome<void> outcome, std::uint64_t instance, NorvexView::Cx& cx);

}  // namespace norvex
