#pragma once
// The jobs that save the portfolio's structure, activity and prices, and the
// one that reads an instrument's price history page by page. Payloads come
// built and encrypted from the caller; a job adds method and path, or a
// small body of revisions, and sends it.

#include <asio/awaitable.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "api/jobs/requests.h"
#include "json/value.h"
#include "net/client.h"
#include "portfolio/price_feeds.h"
#include "portfolio/price_history.h"

namespace norvex::jobs {

inline constexpr std::size_t FEED_BATCH_SIZE = 500;

struct GroupOrderRow {
    std::string id;
    std::uint64_t revision = 0;
};

// {"id","revision"}
json::Value group_order_row(const GroupOrderRow& row);

enum class HoldingSaveMode : std::uint8_t { Create = 0, Update = 1, Delete = 2 };

struct TradeDeletion {
    std::uint64_t account_id = 0;
    std::uint64_t revision = 0;  // the trade's
    std::uint64_t ledger_revision = 0;  // the holding's ledger
};
// A payload to save, or a deletion.
using TradeSaveRequest = std::variant<json::Value, TradeDeletion>;

struct DividendDeletion {
    std::uint64_t account_id = 0;
    std::uint64_t revision = 0;
};
using DividendSaveRequest = std::variant<json::Value, DividendDeletion>;

struct PriceFeedRow {
    std::string instrument_id;
    std::uint64_t details_revision = 0;
    std::uint64_t price_feed_revision = 0;
    std::optional<std::string> price_feed_encrypted;
    std::optional<price_feeds::ProviderId> provider;
};

// {"instrument_id","details_revision","price_feed_revision",
// "price_feed_encrypted","provider"}, absent values as null.
json::Value price_feed_row(const PriceFeedRow& row);

// Creating: PUT, renaming: PATCH on /api/v1/portfolio/groups/{id}.
asio::awaitable<ApiResult<json::Value>> save_group(api::NorvexClient client, std::string group_id, bool creating,
                                                   json::Value payload);
asio::awaitable<ApiResult<void>> delete_group(api::NorvexClient client, std::uint64_t account_id, std::string group_id,
                                              std::uint64_t revision, std::vector<std::string> holding_ids);
// Every group of the portfolio in its new order.
asio::awaitable<ApiResult<void>> move_group(api::NorvexClient client, std::uint64_t account_id,
                                            std::vector<GroupOrderRow> rows);
asio::awaitable<ApiResult<void>> save_holding(api::NorvexClient client, std::string holding_id, HoldingSaveMode mode,
                                              json::Value payload);
asio::awaitable<ApiResult<json::Value>> save_broker(api::NorvexClient client, std::string broker_id,
                                                    json::Value payload);
asio::awaitable<ApiResult<void>> remove_listing(api::NorvexClient client, std::uint64_t account_id,
                                                std::string instrument_id, std::uint64_t details_revision,
                                                std::uint64_t price_feed_revision);

// `sale` picks ".../sales/{trade}" over ".../purchases/{trade}".
asio::awaitable<ApiResult<void>> save_trade(api::NorvexClient client, std::string holding_id, std::string trade_id,
                                            bool sale, TradeSaveRequest request);
asio::awaitable<ApiResult<void>> save_dividend(api::NorvexClient client, std::string entry_id,
                                               DividendSaveRequest request);
asio::awaitable<ApiResult<price_history::SavedPrices>> save_prices(api::NorvexClient client, json::Value payload);
asio::awaitable<ApiResult<price_history::PriceHistoryPage>> load_price_history(api::NorvexClient client,
                                                                               std::string instrument_id,
                                                                               std::optional<std::string> cursor);
// Sends the rows in batches of FEED_BATCH_SIZE, in order, and merges the
// revisions of every batch. The first failing batch ends the job; batches
// sent before it stay saved on the server.
asio::awaitable<ApiResult<std::map<std::string, std::uint64_t>>> save_feed_mappings(api::NorvexClient client,
                                                                                    std::uint64_t account_id,
                                                                                    std::vector<PriceFeedRow> rows);

}  // namespace norvex::jobs
