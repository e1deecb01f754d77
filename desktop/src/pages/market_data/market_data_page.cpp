/*
 * Holds the loaded provider settings and swaps them as a unit: keys are wiped before anything
 * replaces them, and a failed load leaves revision 0 beside its error. Rendering draws only the
 * titled placeholder.
 */
#include "pages/market_data/market_data_page.h"

#include <utility>

#include "settings/i18n.h"
#include "theme/theme.h"

namespace norvex {

void MarketDataState::reset() {
    ++generation;
    sync_token.cancel();
    // Replaced after the cancel, so work started later does not share the token just cancelled.
    sync_token = price_feeds::SyncCancelToken();
    saved_providers.zeroize_keys();
    providers_revision = 0;
    provider_settings_error.reset();
}

MarketDataPage MarketDataPage::create(NorvexView&, NorvexView::Cx&) { return {}; }

ui::Element MarketDataPage::render(NorvexView& view, ui::Window&, NorvexView::Cx&) {
    return theme::page_placeholder("page-title-9", i18n::tr(view.preferences.locale, "market data"));
}

void MarketDataPage::account_data_loaded(NorvexView&, jobs::AccountData& data, NorvexView::Cx&) {
    take_provider_settings(std::move(data.price_providers));
}

void MarketDataPage::take_provider_settings(Result<jobs::SavedPriceProviders, std::string> loaded) {
    // Done before the outcome is looked at, so a failed load leaves no earlier keys behind.
    market_data.saved_providers.zeroize_keys();
    if (loaded) {
        market_data.saved_providers = std::move(loaded->settings);
        market_data.providers_revision = loaded->revision;
        market_data.provider_settings_error.reset();
    } else {
        market_data.providers_revision = 0;
        market_data.provider_settings_error = std::move(loaded).error();
    }
}

}  // namespace norvex
