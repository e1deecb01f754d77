/*
 * Opens the holding dialog as a fresh record, dropping any trade, dividend or groups record and
 * the input subscriptions first, then notifies the view.
 */
#include "dialogs/holding_dialog.h"

#include "dialogs/portfolio_dialogs.h"
#include "settings/i18n.h"
#include "theme/theme.h"

namespace norvex {

ui::Element render_holding_dialog(NorvexView& view, const HoldingForm&, NorvexView::Cx& cx) {
    return theme::dialog_placeholder("holding-modal", i18n::tr(view.preferences.locale, "holding"), cx.app());
}

void open_holding_modal(NorvexView& view, std::optional<portfolio::PortfolioHolding> holding, NorvexView::Cx& cx) {
    // Without a loaded portfolio nothing is touched, so an open dialog keeps its record and
    // subscriptions.
    if (!view.dashboard || !view.dashboard->portfolio) return;
    PortfolioDialogs& dialogs = *view.portfolio_dialogs;
    dialogs.dialog_subscriptions.clear();
    dialogs.trade_form.reset();
    dialogs.dividend_form.reset();
    dialogs.groups_editor.reset();
    view.open_popup.reset();
    HoldingForm form;
    form.holding = std::move(holding);
    dialogs.holding_form = std::move(form);
    cx.notify();
}

}  // namespace norvex
