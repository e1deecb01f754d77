#pragma once
// The product server's market data that the price providers and the price
// sync ask for: the exchanges' share lists, the exchange rates, and the save
// of fetched prices. Each is one asynchronous request on a client of its own.

#include <asio/awaitable.hpp>

#include <cstdint>

#include "json/value.h"
#include "market/snapshots.h"
#include "money/exchange_rates.h"
#include "net/answer.h"
#include "net/client.h"
#include "portfolio/price_history.h"

namespace norvex::jobs::requests {

// GET /api/v1/market-data/bse/shares and /bvb/shares
asio::awaitable<ApiResult<market_snapshots::BseSharesSnapshotResponse>> bse_shares(api::NorvexClient client);
asio::awaitable<ApiResult<market_snapshots::BvbSharesSnapshotResponse>> bvb_shares(api::NorvexClient client);

// GET /api/v1/market-data/exchange-rates
asio::awaitable<ApiResult<exchange_rates::ExchangeRates>> exchange_rates(api::NorvexClient client);
// GET /api/v1/market-data/exchange-rates/history/{year}
asio::awaitable<ApiResult<exchange_rates::RateHistory>> exchange_rate_history(api::NorvexClient client,
                                                                              std::int32_t year);

// PUT /api/v1/portfolio/prices with {"account_id","quotes"}.
asio::awaitable<ApiResult<price_history::SavedPrices>> save_price_observations(api::NorvexClient client,
                                                                               std::uint64_t account_id,
                                                                               json::Array rows);

}  // namespace norvex::jobs::requests
