/*
 * Creates the shared dialog state and brings open dialogs up to date when account data arrives or
 * is edited. Newly loaded data refreshes an open groups editor, then the price rows and the price
 * history; an edit refreshes the price rows alone. Translated placeholders are registered as
 * dialog inputs are made, so that they can later be rewritten together in another language.
 */
#include "dialogs/portfolio_dialogs.h"

#include <optional>
#include <vector>

#include "main/input_updates.h"
#include "main/view_inputs.h"
#include "settings/i18n.h"

namespace norvex {

namespace {

const InputRow<PortfolioDialogs> INPUTS[] = {
    {&PortfolioDialogs::quote_date_input,
     {.placeholder = "YYYY-MM-DD"},
     &PortfolioDialogs::on_quote_date_changed,
     &PortfolioDialogs::on_quote_date_enter},
};

}  // namespace

PortfolioDialogs PortfolioDialogs::create(NorvexView& view, NorvexView::Cx& cx) {
    PortfolioDialogs dialogs;
    create_inputs(dialogs, dialogs.inputs, INPUTS, view, cx);
    return dialogs;
}

void PortfolioDialogs::reset() {
    // The old token is cancelled before it is replaced, so that the next synchronisation starts
    // with one not yet cancelled.
    price_work.sync_token.cancel();
    price_work.sync_token = price_feeds::SyncCancelToken();
}

void DialogPlaceholders::add(const NorvexView::Input& input, std::string_view key) {
    // Clearing dead entries at each add keeps the list from growing as dialogs open and close.
    std::erase_if(inputs_, [](const auto& entry) { return !entry.first.alive(); });
    inputs_.emplace_back(input.downgrade(), key);
}

void DialogPlaceholders::apply(Locale locale, ui::App& app) const {
    for (const auto& [weak, key] : inputs_) {
        // An input whose dialog has closed no longer upgrades and is skipped.
        if (std::optional<NorvexView::Input> input = weak.upgrade()) {
            input_entity_update::set_placeholder(*input, i18n::tr(locale, key), app);
        }
    }
}

NorvexView::Input make_dialog_input(NorvexView& view, const InputOptions& options, NorvexView::Cx& cx) {
    NorvexView::Input input = make_input(options, view.preferences.locale, cx.app());
    if (options.translated && !options.placeholder.empty()) {
        view.portfolio_dialogs->dialog_placeholders.add(input, options.placeholder);
    }
    return input;
}

bool PortfolioDialogs::has_open_dialog() const {
    // The price history record is not optional, so an empty instrument_id marks it as closed.
    return price_form || holding_form || trade_form || dividend_form || groups_editor ||
           !price_history.instrument_id.empty();
}

void PortfolioDialogs::account_data_loaded(NorvexView& view, jobs::AccountData&, NorvexView::Cx& cx) {
    if (groups_editor && view.dashboard && view.dashboard->portfolio) {
        groups_editor->groups = view.dashboard->portfolio->portfolio.groups;
    }
    follow_loaded_listings(view, cx);
    reload_open_price_history(view, cx);
}

void PortfolioDialogs::loaded_data_edited(NorvexView& view, NorvexView::Cx& cx) { follow_loaded_listings(view, cx); }

void PortfolioDialogs::follow_loaded_listings(NorvexView& view, NorvexView::Cx& cx) {
    if (!price_form) return;
    price_form->follow_loaded(view);
    // None of its listings is loaded any more: nothing is left to price.
    if (price_form->rows.empty()) close_price_modal(view, cx);
    cx.notify();
}

}  // namespace norvex
