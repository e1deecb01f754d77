/*
 * Builds a currency select from plain options and keeps no state of its own: whether the list
 * shows is decided by the caller through the open option, and the trigger and outside presses
 * change it only through the view's toggle_popup and close_popup. A click on a row runs the
 * caller's choice function with that row's currency. The display-currency variant fills the
 * options from the view's open popup and display currency and passes select_display_currency as
 * the choice.
 */
#include "page_kit/currency_menu.h"

#include <utility>

#include "main/listeners.h"
#include "settings/i18n.h"
#include "theme/theme.h"

namespace norvex::page_kit {

namespace {

using Weak = ui::WeakEntity<NorvexView>;

// Closes the menu on a press anywhere but on it and on its trigger: the
// trigger's own click toggles, so closing here first would open it again.
ui::MouseDownHandler close_on_press_outside(std::string trigger_id, Weak view, OpenPopup::Variant variant) {
    // Only the variant goes to close_popup, not the payload numbers the trigger toggles with.
    auto close = on_view(view, &NorvexView::close_popup, variant);
    return
        [trigger_id = std::move(trigger_id), close](const ui::MouseDownEvent& event, ui::Window& window, ui::App& app) {
            // The trigger's bounds are looked up by element id at the moment of the press, so the
            // id must be the one the trigger was built with. If no bounds are found, the press
            // counts as outside and closes the menu.
            if (auto trigger = window.bounds_of(trigger_id); trigger && trigger->contains(event.position)) return;
            close(event, window, app);
        };
}

// A press on a row stays on the menu and reaches nothing behind it.
void keep_press(const ui::MouseDownEvent&, ui::Window& window, ui::App&) { window.stop_propagation(); }

// Nothing here closes the menu after a click, so a choice function that should close it has to
// reset the view's open popup itself, as select_display_currency does.
ui::Div currency_row(const CurrencyMenuOptions& options, format::Currency currency, Weak view, CurrencyChoice choose) {
    const bool chosen = currency == options.chosen;
    ui::Div row = theme::menu_row()
                      .id(options.id + "-opt-" + std::string(format::currency_code(currency)))
                      .px(10)
                      .rounded(theme::radius::sm)
                      .text_color(theme::ink())
                      .flex_row()
                      .items_center()
                      .justify_between()
                      .gap(12)
                      .on_mouse_down(ui::MouseButton::Left, keep_press)
                      .on_click(on_view(view, choose, currency))
                      .child(ui::text(std::string(format::currency_sign(currency))));
    return theme::choice_entry(std::move(row), chosen);
}

}  // namespace

ui::Div currency_menu(CurrencyMenuOptions options, Weak view, CurrencyChoice choose) {
    // Only accessible_label is moved out of the options; the id is copied because the popup, the
    // list, the outside-press check and the rows still read it below.
    ui::Div trigger = theme::select_trigger({.id = options.id,
                                             .label = std::string(format::currency_sign(options.chosen)),
                                             .compact = options.compact,
                                             .open = options.open,
                                             .accessible_label = std::move(options.accessible_label)},
                                            on_view(view, &NorvexView::toggle_popup, options.popup));
    ui::Div popup = ui::div().id(options.id + "-popup").relative().child(std::move(trigger));
    if (!options.open) return popup;

    // OpenPopup stores its variant as a plain byte, hence the cast back to the enum.
    ui::Div menu = theme::popup_menu(
        {.id = options.id + "-menu",
         .corner = ui::Corner::BottomRight,
         .offset = {0, 5},
         .min_width = 92,
         .padding = 4,
         .corner_radius = theme::radius::lg,
         .gap = 2},
        close_on_press_outside(options.id, view, static_cast<OpenPopup::Variant>(options.popup.variant)));
    for (format::Currency currency : format::ALL_CURRENCIES) {
        menu = std::move(menu).child(currency_row(options, currency, view, choose));
    }
    return std::move(popup).child(std::move(menu));
}

ui::Div display_currency_menu(std::string id, const NorvexView& view, Weak weak, bool compact) {
    const OpenPopup popup = OpenPopup::of(OpenPopup::DisplayCurrency);
    // With no popup open the comparison is not reached, so the empty optional is never
    // dereferenced.
    const bool open = view.open_popup && *view.open_popup == popup;
    return currency_menu({.id = std::move(id),
                          .popup = popup,
                          .chosen = view.display_currency,
                          .compact = compact,
                          .open = open,
                          .accessible_label = i18n::tr(view.preferences.locale, "show in")},
                         std::move(weak), select_display_currency);
}

void select_display_currency(NorvexView& view, format::Currency currency, NorvexView::Cx& cx) {
    view.open_popup.reset();
    view.set_display_currency(currency, cx);
}

}  // namespace norvex::page_kit
