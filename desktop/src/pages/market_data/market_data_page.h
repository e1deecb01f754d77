#pragma once
// The market-data (price provider) settings page: its state, created and
// reset with the session, what it takes of each account load, and its
// render. It shows its title until its content is written.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/jobs/account_data.h"
#include "main/norvex_view.h"
#include "market/provider_quotes.h"
#include "market/providers.h"
#include "ui.h"

namespace norvex {

struct MarketDataState {
    // The provider settings as last loaded or saved, with their revision.
    price_feeds::PriceProviderSettings saved_providers;
    std::uint64_t providers_revision = 0;
    // Why the saved settings could not be read; the page cannot save then,
    // so a damaged stored value is never overwritten.
    std::optional<std::string> provider_settings_error;
    // Raised by every rebuild of the page and by reset; the page's tasks
    // apply a result only while it is unchanged.
    std::uint64_t generation = 0;
    // Shared with a running price synchronisation.
    price_feeds::SyncCancelToken sync_token;

    // Stops a running synchronisation, wipes every key held and empties the
    // state.
    void reset();
};

struct MarketDataPage {
    MarketDataState market_data;
    // The subscriptions of the page's inputs.
    std::vector<ui::Subscription> market_data_subscriptions;

    static MarketDataPage create(NorvexView& view, NorvexView::Cx& cx);
    void reset() { market_data.reset(); }
    ui::Element render(NorvexView& view, ui::Window& window, NorvexView::Cx& cx);

    // Takes the loaded provider settings, or why they could not be read.
    void account_data_loaded(NorvexView& view, jobs::AccountData& data, NorvexView::Cx& cx);
    void take_provider_settings(Result<jobs::SavedPriceProviders, std::string> loaded);
};

}  // namespace norvex
