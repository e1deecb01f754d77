#pragma once
// The account's data sets, loaded together. The inventory (both kinds,
// every page, in consistency rounds) and the portfolio with its tax settings
// and brokers are decoded here; the year's income, the exchange rates and
// their history, the saved doomsday scenario and the price-provider settings
// are handed on as the server gives them, for the job to open.

#include <asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/account.h"
#include "api/jobs/planning.h"
#include "api/jobs/requests.h"
#include "money/exchange_rates.h"
#include "net/client.h"
#include "planning/doomsday.h"
#include "planning/income_wire.h"
#include "planning/inventory.h"
#include "portfolio/decode.h"  // Portfolio, Broker
#include "portfolio/price_feeds.h"
#include "portfolio/wire.h"
#include "security/crypto.h"
#include "tax/tax.h"

namespace norvex::jobs {

inline constexpr int INVENTORY_ATTEMPTS = 3;
inline constexpr std::string_view INVENTORY_CHANGED_MESSAGE = "The inventory changed while loading. Please refresh.";

// Every page of one kind, in page and record order.
struct InventoryRecordPages {
    std::vector<inventory::WireItem> records;
    std::optional<std::string> updated_at;  // the last page's stamp
    bool consistent = true;  // every page carried the same stamp (or none)
};

struct LoadedInventoryRecords {
    std::vector<inventory::WireItem> assets;
    std::vector<inventory::WireItem> debts;
    std::optional<std::string> updated_at;
};

// GET /api/v1/assets or /api/v1/debts, then "?cursor=" with each next
// cursor; a cursor given twice ends the load.
asio::awaitable<ApiResult<InventoryRecordPages>> load_inventory_pages(api::NorvexClient client, InventoryKind kind);

// Both kinds together; a round whose pages disagree on the stamp is loaded
// again from the start, at most three rounds in all.
asio::awaitable<ApiResult<LoadedInventoryRecords>> load_inventory_records(api::NorvexClient client);

// The decoded inventory; both kinds carry the same stamp.
struct LoadedInventory {
    std::vector<inventory::Item> assets;
    std::vector<inventory::Item> debts;
    std::optional<std::string> updated_at;
};

// The inventory rounds, then every record opened in order; the first record
// that fails ends the load as Invalid with the decoder's message.
asio::awaitable<ApiResult<LoadedInventory>> load_inventory(api::NorvexClient client, const crypto::PersonalKey& key,
                                                           std::uint64_t account_id);

struct LoadedPortfolio {
    portfolio::Portfolio portfolio;
    tax::TaxSettings tax_settings;
    std::vector<portfolio::Broker> brokers;  // empty while the session has no tax residence
    // Broker records that do not open: listed as such, never in `brokers`.
    std::vector<portfolio::UnverifiedBroker> unverified_brokers;
};

// The portfolio (GET /api/v1/portfolio?include_dividends=1), then the session's tax settings, then (only when the
// session has a tax residence) GET /api/v1/brokers read for the residence in
// force on `today`. A decoder's failure is Invalid with its message; the
// brokers are not requested after one.
asio::awaitable<ApiResult<LoadedPortfolio>> load_portfolio(api::NorvexClient client,
                                                           const norvex::account::AccountSession& session,
                                                           const crypto::PersonalKey& key, std::uint64_t account_id,
                                                           std::string today);

// The seven loads, in flight together; each result is handed back as it
// came, and none stops another. `session` and `key` must outlive the load.
struct DashboardData {
    ApiResult<LoadedInventory> inventory;
    ApiResult<LoadedPortfolio> portfolio;
    ApiResult<income::WireIncomeResponse> income;  // realized sales included
    ApiResult<exchange_rates::ExchangeRates> exchange_rates;
    ApiResult<exchange_rates::RateHistory> rate_history;
    ApiResult<doomsday::WireDoomsdayScenario> doomsday_scenario;
    ApiResult<price_feeds::WirePriceProviders> price_providers;
};

asio::awaitable<DashboardData> load_dashboard_data(api::NorvexClient client,
                                                   const norvex::account::AccountSession& session,
                                                   const crypto::PersonalKey& key, std::uint64_t account_id,
                                                   std::string today, std::int32_t year);

// A change of the income page's year: that year's income with its realized
// sales and its exchange-rate history, in flight together.
struct IncomeYearRecords {
    ApiResult<income::WireIncomeResponse> income;
    ApiResult<exchange_rates::RateHistory> rate_history;
};

asio::awaitable<IncomeYearRecords> load_income_data(api::NorvexClient client, std::int32_t year);

}  // namespace norvex::jobs
