/*
 * Carries the investments page's actions over to the dialogs, price functions and pages that do
 * the work. The free functions keep no state: they pass on the view and the context, and move ids
 * and records into the call. An empty optional marks a new record or no particular holding or
 * listing. The two PortfolioPage methods at the end switch the page or open a holding instead.
 */
#include "pages/portfolio/portfolio_dialog_links.h"

#include "dialogs/dividend_dialog.h"
#include "dialogs/groups_dialog.h"
#include "dialogs/holding_dialog.h"
#include "dialogs/portfolio_dialogs.h"
#include "dialogs/price_dialog.h"
#include "dialogs/trade_dialog.h"
#include "main/page_hooks.h"
#include "page_kit/navigation.h"
#include "pages/portfolio/portfolio_page.h"

#include <utility>

namespace norvex {

namespace investments {

void open_groups_dialog(NorvexView& view, NorvexView::Cx& cx) { open_groups_modal(view, cx); }

void open_holding_dialog(NorvexView& view, std::optional<portfolio::PortfolioHolding> holding, NorvexView::Cx& cx) {
    open_holding_modal(view, std::move(holding), cx);
}

void open_new_trade(NorvexView& view, std::optional<std::string> holding_id, NorvexView::Cx& cx) {
    // The same dialog serves open_trade; the empty trade is what makes this a new one.
    open_trade_modal(view, std::move(holding_id), std::nullopt, cx);
}

void open_trade(NorvexView& view, std::string holding_id, portfolio::Trade trade, NorvexView::Cx& cx) {
    open_trade_modal(view, std::move(holding_id), std::move(trade), cx);
}

void open_dividend(NorvexView& view, std::string holding_id, std::optional<portfolio::Dividend> dividend,
                   NorvexView::Cx& cx) {
    open_dividend_modal(view, std::move(holding_id), std::move(dividend), cx);
}

void open_price_dialog(NorvexView& view, std::optional<std::string> instrument_id, NorvexView::Cx& cx) {
    open_price_modal(view, std::move(instrument_id), cx);
}

void sync_prices(NorvexView& view, std::optional<std::string> instrument_id, NorvexView::Cx& cx) {
    // The norvex:: prefix is needed, as the bare name would also find this function.
    norvex::sync_prices(view, std::move(instrument_id), cx);
}

bool prices_syncing(const NorvexView& view) {
    // Without dialog state nothing counts as syncing, and the first test keeps the second from
    // reading through it.
    return view.portfolio_dialogs && view.portfolio_dialogs->price_work.syncing;
}

void open_price_history(NorvexView& view, std::string instrument_id, NorvexView::Cx& cx) {
    load_price_history(view, std::move(instrument_id), false, cx);
}

void copy_rule_from_transaction(NorvexView& view, std::string holding_id, tax::TaxSnapshot snapshot,
                                NorvexView::Cx& cx) {
    page_hooks::copy_tax_rule(view, std::move(holding_id), std::move(snapshot), cx);
}

}  // namespace investments

void PortfolioPage::show_market_data(NorvexView& view, NorvexView::Cx& cx) {
    page_kit::show_page(view, Page::MarketData, cx);
}

void PortfolioPage::open_review_fix(NorvexView& view, std::string holding_id, Page target, NorvexView::Cx& cx) {
    // The portfolio page as target means the holding itself has to be opened. For another page
    // holding_id goes unused.
    if (target == Page::Portfolio) return open_holding(view, std::move(holding_id), cx);
    page_kit::show_page(view, target, cx);
}

}  // namespace norvex
