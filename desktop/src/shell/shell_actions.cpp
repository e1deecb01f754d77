#include "shell/shell_actions.h"

#include "pages/imports/imports_page.h"
#include "pages/portfolio/portfolio_page.h"
#include "pages/settings/integrations/integrations_page.h"
#include "pages/settings/market_data/market_data_page.h"
#include "pages/settings/profile/profile_page.h"
#include "pages/tax/tax_page.h"
#include "pages/tax_settings/tax_settings_page.h"

namespace norvex::shell {

bool is_investments_page(Page page) { return page == Page::Portfolio || page == Page::Brokers || page == Page::Tax; }

void show_page(NorvexView& view, Page page, NorvexView::Cx& cx) {
    view.open_popup.reset();
    switch (page) {
    case Page::TaxSettings: {
        TaxSettingsPage& tax_settings = *view.tax_settings_page;
        const Page back = view.page == Page::TaxSettings ? tax_settings.tax_settings.return_page : view.page;
        tax_settings.prepare_tax_settings(view, back, cx);
        break;
    }
    case Page::MarketData: view.market_data_page->prepare_market_data(view, cx); break;
    case Page::Profile: view.profile_page->prepare_profile(view, cx); break;
    case Page::Integrations: view.integrations_page->load_if_needed(view, cx); break;
    default: break;
    }
    view.page = page;
    cx.notify();
}

void show_tax_year(NorvexView& view, std::int32_t year, NorvexView::Cx& cx) {
    view.tax_page->choose_year(view, year, cx);
    show_page(view, Page::Tax, cx);
}

void go_to_page(NorvexView& view, Page page, NorvexView::Cx& cx) {
    if (page == Page::Imports) return view.imports_page->open_list(view, cx);
    if (page == Page::Portfolio) view.portfolio_page->selected_holding.reset();
    show_page(view, page, cx);
}

void set_sidebar_collapsed(NorvexView& view, bool collapsed, NorvexView::Cx& cx) {
    view.preferences.sidebar_collapsed = collapsed;
    view.preferences.save();
    view.open_popup.reset();
    if (!collapsed && is_investments_page(view.page)) view.investments_expanded = true;
    cx.notify();
}

void toggle_investments_group(NorvexView& view, NorvexView::Cx& cx) {
    view.investments_expanded = !view.investments_expanded;
    cx.notify();
}

void refresh_from_menu(NorvexView& view, NorvexView::Cx& cx) {
    view.open_popup.reset();
    view.refresh_data(cx);
    cx.notify();
}

}  // namespace norvex::shell
