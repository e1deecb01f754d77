/*
 * Loads the dashboard's records from the server with coroutines. One walk follows the cursors of a
 * single inventory kind, two walks side by side make an inventory round, and the rounds run beside
 * the six other requests. Request failures travel as ApiResult values, not exceptions, so one
 * failed load leaves the others running and reaches the caller in its own field.
 */
#include "jobs/dashboard_loads.h"

#include <asio/experimental/awaitable_operators.hpp>

#include <tuple>
#include <utility>

namespace norvex::jobs {

using api::ApiError;
using api::ApiErrorKind;
using api::Method;
using api::NorvexClient;
using namespace asio::experimental::awaitable_operators;

namespace {

// Any kind but Asset gets the debts path, so a further kind would need its own case here.
std::string collection_path(InventoryKind kind) {
    return kind == InventoryKind::Asset ? "/api/v1/assets" : "/api/v1/debts";
}

}  // namespace

asio::awaitable<ApiResult<InventoryRecordPages>> load_inventory_pages(NorvexClient client, InventoryKind kind) {
    InventoryRecordPages pages;
    CursorGuard guard{std::string(INVENTORY_CHANGED_MESSAGE)};
    std::optional<std::string> cursor;
    bool first = true;
    while (true) {
        std::string path = collection_path(kind);
        if (cursor) path += "?cursor=" + api::url_encode(*cursor);
        ApiResult<SecretString> answer = co_await client.send(Method::Get, std::move(path), std::nullopt);
        ApiResult<inventory::WireCollectionPage> page = read_answer<inventory::WireCollectionPage>(answer);
        if (!page) co_return fail(std::move(page).error());
        // Comparing neighbours is enough, because the flag is never set back: stamps A, B, A end
        // as inconsistent although the first and last agree. The first page has no predecessor to
        // compare with.
        if (!first && page->inventory_updated_at != pages.updated_at) pages.consistent = false;
        pages.updated_at = page->inventory_updated_at;
        first = false;
        for (inventory::WireItem& record : page->records) pages.records.push_back(std::move(record));
        if (!page->next) co_return pages;
        // The guard has to see the cursor before its text is moved away below.
        ApiResult<void> fresh = guard.follow(*page->next);
        if (!fresh) co_return fail(std::move(fresh).error());
        cursor = std::move(page->next);
    }
}

asio::awaitable<ApiResult<LoadedInventoryRecords>> load_inventory_records(NorvexClient client) {
    for (int attempt = 0; attempt < INVENTORY_ATTEMPTS; ++attempt) {
        auto [assets, debts] = co_await (load_inventory_pages(client, InventoryKind::Asset) &&
                                         load_inventory_pages(client, InventoryKind::Debt));
        // A failed request ends the load without another round; if both kinds failed, the assets
        // error is returned.
        if (!assets) co_return fail(std::move(assets).error());
        if (!debts) co_return fail(std::move(debts).error());
        // Assets all at stamp A and debts all at B are each consistent, yet the round is dropped.
        // Two absent stamps compare equal and pass.
        if (assets->consistent && debts->consistent && assets->updated_at == debts->updated_at) {
            LoadedInventoryRecords loaded{std::move(assets->records), std::move(debts->records),
                                          std::move(assets->updated_at)};
            co_return loaded;
        }
    }
    co_return fail(ApiError{ApiErrorKind::Invalid, std::string(INVENTORY_CHANGED_MESSAGE)});
}

asio::awaitable<ApiResult<portfolio::WirePortfolio>> load_portfolio_record(NorvexClient client) {
    ApiResult<SecretString> answer =
        co_await client.send(Method::Get, "/api/v1/portfolio?include_dividends=1", std::nullopt);
    co_return read_answer<portfolio::WirePortfolio>(answer);
}

asio::awaitable<DashboardRecords> load_dashboard_records(NorvexClient client, std::int32_t year) {
    // The names bind in operand order and the braces below fill DashboardRecords by position, so
    // all three orders must change together.
    auto [inventory, portfolio, income, rates, history, scenario, providers] =
        co_await (load_inventory_records(client) && load_portfolio_record(client) &&
                  requests::income(client, year, true) && requests::exchange_rates(client) &&
                  requests::exchange_rate_history(client, year) && requests::doomsday_scenario(client) &&
                  requests::price_providers(client));
    DashboardRecords records{std::move(inventory), std::move(portfolio), std::move(income), std::move(rates),
                             std::move(history),   std::move(scenario),  std::move(providers)};
    co_return records;
}

}  // namespace norvex::jobs
