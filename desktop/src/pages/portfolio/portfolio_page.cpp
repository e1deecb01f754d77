#include "pages/portfolio/portfolio_page.h"

#include "dialogs/portfolio_dialogs.h"
#include "settings/i18n.h"
#include "theme/theme.h"

namespace norvex {

PortfolioPage PortfolioPage::create(NorvexView&, NorvexView::Cx&) { return {}; }

ui::Element PortfolioPage::render(NorvexView& view, ui::Window&, NorvexView::Cx& cx) {
    ui::Element page = theme::page_placeholder("page-title-2", i18n::tr(view.preferences.locale, "overview"));
    // The last price refresh's report: the overview's, or the open holding's.
    std::optional<std::string> instrument_id;
    if (selected_holding && view.dashboard && view.dashboard->portfolio) {
        for (const portfolio::PortfolioHolding& holding : view.dashboard->portfolio->portfolio.holdings) {
            if (holding.id == *selected_holding) instrument_id = holding.instrument_id;
        }
    }
    std::optional<ui::Element> report = render_price_report(view, instrument_id, cx);
    if (!report) return page;
    return ui::div().flex_col().child(std::move(page)).child(ui::div().px(40).child(std::move(*report)));
}

bool PortfolioPage::has_selected_holding(const NorvexView& view) const {
    if (!view.personal_key || view.session_phase != SessionPhase::Unlocked || view.page != Page::Portfolio) {
        return false;
    }
    if (!selected_holding || selected_holding->empty() || !view.dashboard || !view.dashboard->portfolio) return false;
    const std::string& shown_instrument = view.portfolio_dialogs->price_history.instrument_id;
    for (const portfolio::PortfolioHolding& holding : view.dashboard->portfolio->portfolio.holdings) {
        if (holding.id == *selected_holding && holding.instrument_id == shown_instrument) return true;
    }
    return false;
}

}  // namespace norvex
