#include "dialogs/portfolio_dialogs.h"

#include <algorithm>

#include "main/view_inputs.h"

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
    price_work.sync_token.cancel();
    price_work.sync_token = price_feeds::SyncCancelToken();
}

bool PortfolioDialogs::has_open_dialog() const {
    return price_form || holding_form || trade_form || dividend_form || groups_editor ||
           !price_history.instrument_id.empty();
}

void PortfolioDialogs::account_data_loaded(NorvexView& view, jobs::AccountData&, NorvexView::Cx& cx) {
    if (groups_editor && view.dashboard && view.dashboard->portfolio) {
        groups_editor->groups = view.dashboard->portfolio->portfolio.groups;
    }
    reload_open_price_history(view, cx);
}

void PortfolioDialogs::loaded_data_edited(NorvexView& view, NorvexView::Cx& cx) {
    if (!price_form || !view.dashboard || !view.dashboard->portfolio) return;
    const std::vector<portfolio::Instrument>& loaded = view.dashboard->portfolio->portfolio.instruments;
    for (PriceFormRow& row : price_form->rows) {
        const auto found = std::find_if(loaded.begin(), loaded.end(),
                                        [&](const portfolio::Instrument& i) { return i.id == row.instrument.id; });
        if (found != loaded.end()) row.instrument = *found;
    }
    cx.notify();
}

}  // namespace norvex
