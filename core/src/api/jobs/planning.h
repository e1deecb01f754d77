#pragma once
// The jobs that save the planning data: the income form (an entry, its
// deletion or the monthly spending of one currency), the tax settings, the
// doomsday scenario and an item of the inventory.

#include <asio/awaitable.hpp>

#include <cstdint>
#include <string>
#include <variant>

#include "api/jobs/requests.h"
#include "json/value.h"
#include "money/format.h"
#include "net/client.h"

namespace norvex::jobs {

struct SaveIncomeEntry {
    std::string id;
    json::Value payload;
};
struct DeleteIncomeEntry {
    std::string id;
    std::uint64_t account_id = 0;
    std::uint64_t revision = 0;
};
struct SaveMonthlySpending {
    format::Currency currency = format::Currency::EUR;
    json::Value payload;
};
using IncomeFormRequest = std::variant<SaveIncomeEntry, DeleteIncomeEntry, SaveMonthlySpending>;

enum class InventoryKind : std::uint8_t { Asset, Debt };

struct SaveInventoryItem {
    json::Value payload;
    bool exists = false;  // known to the server: PUT on its own path, else POST
};
struct DeleteInventoryItem {
    std::uint64_t account_id = 0;
    std::uint64_t revision = 0;
};
struct InventoryRequest {
    InventoryKind kind = InventoryKind::Asset;
    std::string id;
    std::variant<SaveInventoryItem, DeleteInventoryItem> change;
};

asio::awaitable<ApiResult<void>> save_income_form(api::NorvexClient client, IncomeFormRequest request);
// PUT /api/v1/account/tax-residence with the payload.
asio::awaitable<ApiResult<void>> save_tax_settings(api::NorvexClient client, json::Value payload);
// The revision the server gave the saved scenario.
asio::awaitable<ApiResult<std::uint64_t>> save_doomsday_scenario(api::NorvexClient client, std::uint64_t account_id,
                                                                 std::string scenario_encrypted,
                                                                 std::uint64_t revision);
asio::awaitable<ApiResult<void>> save_inventory_item(api::NorvexClient client, InventoryRequest request);

}  // namespace norvex::jobs
