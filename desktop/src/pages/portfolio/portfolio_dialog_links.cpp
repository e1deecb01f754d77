#include "pages/portfolio/portfolio_dialog_links.h"

#include "pages/portfolio/portfolio_page.h"

namespace norvex {

namespace investments {

// The groups dialog connects here.
void open_groups_dialog(NorvexView&, NorvexView::Cx&) {}

// The holding dialog connects here.
void open_holding_dialog(NorvexView&, std::optional<portfolio::PortfolioHolding>, NorvexView::Cx&) {}

// The trade dialog connects here.
void open_new_trade(NorvexView&, std::optional<std::string>, NorvexView::Cx&) {}

// The trade dialog connects here.
void open_trade(NorvexView&, std::string, portfolio::Trade, NorvexView::Cx&) {}

// The dividend dialog connects here.
void open_dividend(NorvexView&, std::string, std::optional<portfolio::Dividend>, NorvexView::Cx&) {}

// The price dialog connects here.
void open_price_dialog(NorvexView&, std::optional<std::string>, NorvexView::Cx&) {}

// The price synchronisation connects here.
void sync_prices(NorvexView&, std::optional<std::string>, NorvexView::Cx&) {}

// The price synchronisation's running flag connects here.
bool prices_syncing(const NorvexView&) { return false; }

// The price history dialog connects here.
void open_price_history(NorvexView&, std::string, NorvexView::Cx&) {}

// The market-data page's preparation connects here.
void prepare_market_data(NorvexView&, NorvexView::Cx&) {}

// The tax settings page's preparation (which also shows that page) connects here.
void prepare_tax_settings(NorvexView&, Page, NorvexView::Cx&) {}

// The tax settings page's rule copy connects here.
void copy_rule_from_transaction(NorvexView&, std::string, tax::TaxSnapshot, NorvexView::Cx&) {}

}  // namespace investments

void PortfolioPage::show_market_data(NorvexView& view, NorvexView::Cx& cx) {
    view.open_popup.reset();
    investments::prepare_market_data(view, cx);
    view.page = Page::MarketData;
    cx.notify();
}

void PortfolioPage::open_review_fix(NorvexView& view, std::string holding_id, Page target, NorvexView::Cx& cx) {
    switch (target) {
    case Page::Portfolio: open_holding(view, std::move(holding_id), cx); return;
    case Page::TaxSettings: investments::prepare_tax_settings(view, Page::Portfolio, cx); break;
    default: view.page = target; break;
    }
    cx.notify();
}

}  // namespace norvex
