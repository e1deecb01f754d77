/*
 * Moves the view between its pages: each door function describes how the page was reached, and one
 * shared routine closes the popup, lets the target page prepare and then switches.
 */
#include "page_kit/navigation.h"

#include <utility>

#include "main/page_hooks.h"

namespace norvex::page_kit {

namespace {

void enter(NorvexView& view, Page page, page_hooks::PageDoor door, NorvexView::Cx& cx) {
    view.open_popup.reset();
    door.from = view.page;
    // Runs before view.page changes, so the page's own preparation still sees the old page there,
    // as well as in door.from.
    page_hooks::page_opening(view, page, door, cx);
    view.page = page;
    cx.notify();
}

}  // namespace

void show_page(NorvexView& view, Page page, NorvexView::Cx& cx) { enter(view, page, {}, cx); }

void show_tax_year(NorvexView& view, std::int32_t year, NorvexView::Cx& cx) {
    enter(view, Page::Tax, {.tax_year = year}, cx);
}

void show_holding(NorvexView& view, std::string holding_id, std::optional<std::string> record_key, NorvexView::Cx& cx) {
    enter(view, Page::Portfolio, {.holding = std::move(holding_id), .unfold_record = std::move(record_key)}, cx);
}

void go_to_page(NorvexView& view, Page page, NorvexView::Cx& cx) { enter(view, page, {.from_menu = true}, cx); }

std::string scroll_area_id(const NorvexView& view) {
    // Each holding has its own id, so a holding "h1" scrolls in "holding-scroll-h1", apart from
    // the overview.
    if (view.page == Page::Portfolio) {
        const std::optional<std::string>& holding = page_hooks::shown_holding(view);
        if (holding) return "holding-scroll-" + *holding;
        return "investments-overview-scroll";
    }
    return "workspace-main-scroll-" + std::to_string(static_cast<unsigned>(view.page));
}

}  // namespace norvex::page_kit
