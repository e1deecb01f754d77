#pragma once
// The way between the pages: showing one, and the doors that open a page on
// something (the tax page on a year, the investments page on a holding).
// What a page prepares when it is entered is its own; the page dispatch
// asks it (page_hooks::page_opening), so no page names another to show it.

#include <cstdint>
#include <optional>
#include <string>

#include "main/norvex_view.h"

namespace norvex::page_kit {

// Shows `page` and closes any popup. Every door to a page comes through
// here, so the pages whose form is made from the account's data (tax
// settings, market data, profile, integrations) are prepared whichever door
// led to them; the tax settings keep the page they came from as their way
// back.
void show_page(NorvexView& view, Page page, NorvexView::Cx& cx);
// The annual tax page, on `year`.
void show_tax_year(NorvexView& view, std::int32_t year, NorvexView::Cx& cx);
// The investments page on the holding's detail, with the activity row
// `record_key` unfolded there when one is given.
void show_holding(NorvexView& view, std::string holding_id, std::optional<std::string> record_key, NorvexView::Cx& cx);
// The sidebar's and the menus' door: show_page, with the investments
// overview opening without a holding and the imports page on its list,
// loaded afresh.
void go_to_page(NorvexView& view, Page page, NorvexView::Cx& cx);
// The id of the scroll area the workspace shows the current page in.
std::string scroll_area_id(const NorvexView& view);

}  // namespace norvex::page_kit
