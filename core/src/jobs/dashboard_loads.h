#pragma once
// The account's data sets as the server gives them, loaded together: the
// inventory (both kinds, every page, in consistency rounds), the portfolio
// answer, the year's income, the exchange rates and their history, the
// saved doomsday scenario and the price-provider settings. The records stay
// encrypted here; opening them is the decoders' work.

#include <asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api.h"
#include "doomsday.h"
#include "exchange_rates.h"
#include "income_wire.h"
#include "inventory.h"
#include "jobs/planning.h"
#include "jobs/requests.h"
#include "portfolio_wire.h"
#include "price_feeds.h"

namespace norvex::jobs {

inline constexpr int INVENTORY_ATTEMPTS = 3;
inline constexpr std::string_view INVENTORY_CHANGED_MESSAGE = "The inventory changed while loading. Please refresh.";

// Every page of one kind, in page and record order.
struct InventoryRecordPages {
    std::vector<inventory::WireItem> records;
    std::optional<std::string> updated_at;  // the last page's stamp
    bool consistent = true;                 // every page carried the same stamp (or none)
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

// The seven loads, in flight together; each result is handed back as it came.
struct DashboardRecords {
    ApiResult<LoadedInventoryRecords> inventory;
    ApiResult<portfolio::WirePortfolio> portfolio;
    ApiResult<income::WireIncomeResponse> income;
    ApiResult<exchange_rates::ExchangeRates> exchange_rates;
    ApiResult<exchange_rates::RateHistory> rate_history;
    ApiResult<doomsday::WireDoomsdayScenario> doomsday_scenario;
    ApiResult<price_feeds::WirePriceProviders> price_providers;
};

// GET /api/v1/portfolio?include_dividends=1
asio::awaitable<ApiResult<portfolio::WirePortfolio>> load_portfolio_record(api::NorvexClient client);

asio::awaitable<DashboardRecords> load_dashboard_records(api::NorvexClient client, std::int32_t year);

}  // namespace norvex::jobs
