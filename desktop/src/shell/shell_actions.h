#pragma once
// The shell's own actions: navigation and the sidebar's toggles. Each
// redraws the view.

#include <cstdint>
#include <string>

#include "main/norvex_view.h"

namespace norvex::shell {

// Overview, brokers and tax: the pages of the sidebar's investments group.
bool is_investments_page(Page page);

// Shows `page` and closes any popup. Every door to a page comes through
// here, so the pages whose form is made from the account's data (tax
// settings, market data, profile, integrations) are prepared whichever door
// led to them; the tax settings keep the page they came from as their way
// back.
void show_page(NorvexView& view, Page page, NorvexView::Cx& cx);
// The annual tax page, on `year`.
void show_tax_year(NorvexView& view, std::int32_t year, NorvexView::Cx& cx);
// The sidebar's and the menus' door: show_page, with the investments
// overview opening without a holding and the imports page on its list,
// loaded afresh.
void go_to_page(NorvexView& view, Page page, NorvexView::Cx& cx);
// Collapses or expands the sidebar and keeps the choice in the preferences;
// expanding on an investments page opens the investments group.
void set_sidebar_collapsed(NorvexView& view, bool collapsed, NorvexView::Cx& cx);
// Opens or closes the expanded sidebar's investments group.
void toggle_investments_group(NorvexView& view, NorvexView::Cx& cx);
// The user menu's refresh: closes the menu and reloads the account data.
void refresh_from_menu(NorvexView& view, NorvexView::Cx& cx);
// The id of the scroll area the shell shows the current page in.
std::string scroll_area_id(const NorvexView& view);

}  // namespace norvex::shell
