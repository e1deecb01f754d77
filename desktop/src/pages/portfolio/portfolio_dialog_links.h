#pragma once
// Where the investments page hands over to the dialogs and pages that other
// parts of the program own (the trade, holding, dividend, groups and price
// dialogs, the price history, the price synchronisation, the market-data and
// tax settings pages). Each button of the page calls one of these, so the
// page's files name no other page's or dialog's state.

#include <optional>
#include <string>

#include "main/norvex_view.h"
#include "portfolio/portfolio.h"
#include "tax/tax.h"

namespace norvex::investments {

void open_groups_dialog(NorvexView& view, NorvexView::Cx& cx);
// The holding dialog on a copy of `holding`, or for a new holding.
void open_holding_dialog(NorvexView& view, std::optional<portfolio::PortfolioHolding> holding, NorvexView::Cx& cx);
// The trade dialog for a new trade of the holding (with none: the
// record-a-transaction dialog), or on `trade`.
void open_new_trade(NorvexView& view, std::optional<std::string> holding_id, NorvexView::Cx& cx);
void open_trade(NorvexView& view, std::string holding_id, portfolio::Trade trade, NorvexView::Cx& cx);
// The dividend dialog for a new dividend of the holding, or on `dividend`.
void open_dividend(NorvexView& view, std::string holding_id, std::optional<portfolio::Dividend> dividend,
                   NorvexView::Cx& cx);
// The price dialog for one listing, or for every held listing.
void open_price_dialog(NorvexView& view, std::optional<std::string> instrument_id, NorvexView::Cx& cx);
void sync_prices(NorvexView& view, std::optional<std::string> instrument_id, NorvexView::Cx& cx);
bool prices_syncing(const NorvexView& view);
void open_price_history(NorvexView& view, std::string instrument_id, NorvexView::Cx& cx);
void copy_rule_from_transaction(NorvexView& view, std::string holding_id, tax::TaxSnapshot snapshot,
                                NorvexView::Cx& cx);

}  // namespace norvex::investments
