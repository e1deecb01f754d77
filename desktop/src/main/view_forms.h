#pragma once
// The records of the pages and dialogs that the root view holds. A dialog is
// open exactly while its record is present in the view; each record grows
// with the page or dialog that edits it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "market/provider_quotes.h"
#include "market/providers.h"
#include "money/format.h"
#include "planning/doomsday.h"
#include "planning/income_runway.h"
#include "portfolio/portfolio.h"
#include "security/secret.h"

namespace norvex {

struct InventoryItemForm {};
struct IncomeEntryForm {};
struct PriceForm {};
struct BrokerForm {};
struct HoldingForm {};
struct TradeForm {};
struct DividendForm {};
struct GroupsEditor {
    // A copy of the portfolio's groups in the order the dialog shows them.
    std::vector<portfolio::PortfolioGroup> groups;
};

// The price history dialog is open while it names an instrument.
struct PriceHistoryPager {
    std::string instrument_id;
};

struct TaxSettingsForm {
    // The tax settings could not be read; the page cannot be saved then.
    std::optional<std::string> load_error;
};

struct IntegrationsForm {
    std::string error;
    // The key of a connection just created, shown once.
    SecretString new_integration_key;
    bool loading = false;
    bool busy = false;
};

// The runway card's what-if amounts; absent means the loaded figure.
using RunwayScenario = income::RunwayScenario;

// The doomsday scenario being edited, and its saved copy.
using DoomsdayDraft = doomsday::DoomsdayScenario;

// The market-data page's state. Only what the account load and the session
// reset need lives here yet; the page adds its editors.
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
    void reset() {
        ++generation;
        sync_token.cancel();
        sync_token = price_feeds::SyncCancelToken();
        saved_providers.zeroize_keys();
        providers_revision = 0;
        provider_settings_error.reset();
    }
};

// The profile page's lines: an error and a success text for each of its
// three forms, and the account deletion's error.
struct ProfileTexts {
    std::string name_error;
    std::string name_message;
    std::string password_error;
    std::string password_message;
    std::string email_error;
    std::string email_message;
    std::string delete_account_error;
};

}  // namespace norvex
