/*
 * Wraps the product server's market data endpoints as coroutines that give back either a typed
 * answer or an API error. The reads pass a fixed path to a shared helper, while the save builds a
 * JSON body, sends it and decodes the reply itself. No state is kept here; the client is taken by
 * value, so it lives in the coroutine's frame while the request is suspended.
 */
#include "market/market_data_requests.h"

#include <optional>
#include <string>
#include <utility>

namespace norvex::jobs::requests {

using api::Method;
using api::NorvexClient;

asio::awaitable<ApiResult<market_snapshots::BseSharesSnapshotResponse>> bse_shares(NorvexClient client) {
    co_return co_await get_answer<market_snapshots::BseSharesSnapshotResponse>(std::move(client),
                                                                               "/api/v1/market-data/bse/shares");
}

asio::awaitable<ApiResult<market_snapshots::BvbSharesSnapshotResponse>> bvb_shares(NorvexClient client) {
    co_return co_await get_answer<market_snapshots::BvbSharesSnapshotResponse>(std::move(client),
                                                                               "/api/v1/market-data/bvb/shares");
}

asio::awaitable<ApiResult<exchange_rates::ExchangeRates>> exchange_rates(NorvexClient client) {
    co_return co_await get_answer<exchange_rates::ExchangeRates>(std::move(client),
                                                                 "/api/v1/market-data/exchange-rates");
}

// The year goes into the path as plain decimal digits, without a range check here.
asio::awaitable<ApiResult<exchange_rates::RateHistory>> exchange_rate_history(NorvexClient client, std::int32_t year) {
    co_return co_await get_answer<exchange_rates::RateHistory>(
        std::move(client), "/api/v1/market-data/exchange-rates/history/" + std::to_string(year));
}

asio::awaitable<ApiResult<price_history::SavedPrices>> save_price_observations(NorvexClient client,
                                                                               std::uint64_t account_id,
                                                                               json::Array rows) {
    // The rows are moved into the body, so a caller that may have to send them again must keep its
    // own copy.
    json::Object body;
    body.insert("account_id", account_id);
    body.insert("quotes", std::move(rows));
    std::optional<json::Value> sent = json::Value(std::move(body));
    ApiResult<SecretString> answer = co_await client.send(Method::Put, "/api/v1/portfolio/prices", std::move(sent));
    co_return read_answer<price_history::SavedPrices>(answer);
}

}  // namespace norvex::jobs::requests
