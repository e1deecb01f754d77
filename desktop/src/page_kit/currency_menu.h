#pragma once
// The currency select of the workspace pages: a trigger that shows the
// chosen currency's sign and, while open, a list of the six currencies with
// a mark beside the chosen one. The display-currency selects (dashboard,
// income, inventory, portfolio overview, holding detail) share one popup
// value, so at most one of them is open, and a choice there becomes the
// display currency of the whole workspace. The doomsday card builds the same
// menu with a popup value and a choice of its own.

#include <string>
#include <string_view>

#include "main/norvex_view.h"
#include "money/format.h"
#include "ui.h"

namespace norvex::page_kit {

// What a row does with its currency.
using CurrencyChoice = void (*)(NorvexView& view, format::Currency currency, NorvexView::Cx& cx);

struct CurrencyMenuOptions {
    // The trigger's; the popup is "{id}-popup", the list "{id}-menu" and the
    // rows "{id}-opt-{code}" ("dash-currency-select-opt-USD").
    std::string id{};
    // The value the trigger toggles in NorvexView::open_popup.
    OpenPopup popup = OpenPopup::of(OpenPopup::DisplayCurrency);
    format::Currency chosen = format::Currency::EUR;
    bool compact = false;
    bool open = false;
    // The label shown beside the trigger, which names it to assistive
    // technology (the chosen sign is its value).
    std::string accessible_label{};
};

// The trigger inside its popup element, with the list while open. A press
// outside the list (the trigger excepted, whose click toggles) closes it.
ui::Div currency_menu(CurrencyMenuOptions options, ui::WeakEntity<NorvexView> view, CurrencyChoice choose);

// The display-currency select `id` as the view shows it now, named by the
// "show in" its pages show beside it.
ui::Div display_currency_menu(std::string id, const NorvexView& view, ui::WeakEntity<NorvexView> weak,
                              bool compact = false);

// A row of a display-currency menu: closes the menu, then makes `currency`
// the display currency.
void select_display_currency(NorvexView& view, format::Currency currency, NorvexView::Cx& cx);

}  // namespace norvex::page_kit
