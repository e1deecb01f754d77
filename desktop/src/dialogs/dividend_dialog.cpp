/*
 * Draws the dividend dialog as a themed placeholder with a title in the view's language, without
 * reading the form. Opening it here clears the other portfolio forms, the subscriptions and any
 * popup, then stores a form holding just the holding id and the dividend being edited. The
 * remaining actions only ask for a redraw.
 */
#include "dialogs/dividend_dialog.h"

#include "dialogs/portfolio_dialogs.h"
#include "settings/i18n.h"
#include "theme/theme.h"

namespace norvex {

ui::Element render_dividend_dialog(NorvexView& view, const DividendForm&, NorvexView::Cx& cx) {
    return theme::dialog_placeholder("dividend-modal", i18n::tr(view.preferences.locale, "dividend"), cx.app());
}

void open_dividend_modal(NorvexView& view, std::string holding_id, std::optional<portfolio::Dividend> dividend,
                         NorvexView::Cx& cx) {
    PortfolioDialogs& dialogs = *view.portfolio_dialogs;
    dialogs.dialog_subscriptions.clear();
    dialogs.trade_form.reset();
    dialogs.holding_form.reset();
    dialogs.groups_editor.reset();
    view.open_popup.reset();
    DividendForm form;
    form.holding_id = std::move(holding_id);
    form.editing = std::move(dividend);
    dialogs.dividend_form = std::move(form);
    cx.notify();
}

void refresh_dividend_form(NorvexView&, NorvexView::Cx& cx) { cx.notify(); }

void edit_dividend_tax(NorvexView&, const std::function<void(tax::TaxInputs&)>&, NorvexView::Cx& cx) { cx.notify(); }

void reload_dividend_tax_rule(NorvexView&, NorvexView::Cx& cx) { cx.notify(); }

}  // namespace norvex
