/*
 * Turns save requests for income, tax residence, the doomsday scenario and inventory items into
 * HTTP calls. Each job is a coroutine that takes its arguments by value, picks method and path,
 * awaits the client and reduces the answer to success, an error or a revision. Where a typed
 * answer is expected, it is decoded even if the caller gets no value from it, so an answer of the
 * wrong shape counts as a failure.
 */
#include "api/jobs/planning.h"

#include <utility>

#include "planning/doomsday.h"
#include "planning/income_wire.h"
#include "planning/inventory.h"

namespace norvex::jobs {

using api::Method;
using api::NorvexClient;
using api::url_encode;

namespace {

// Decodes the answer as T only to learn whether that works; the decoded value is dropped and just
// the error is passed on.
template <class T>
ApiResult<void> checked_as(const ApiResult<SecretString>& answer) {
    ApiResult<T> read = read_answer<T>(answer);
    if (!read) return fail(std::move(read).error());
    return {};
}

std::string inventory_path(InventoryKind kind) {
    return kind == InventoryKind::Asset ? "/api/v1/assets" : "/api/v1/debts";
}

}  // namespace

asio::awaitable<ApiResult<void>> save_income_form(NorvexClient client, IncomeFormRequest request) {
    if (auto* entry = std::get_if<SaveIncomeEntry>(&request)) {
        ApiResult<income::WireIncomeEntry> saved =
            co_await requests::save_income_entry(std::move(client), std::move(entry->id), std::move(entry->payload));
        if (!saved) co_return fail(std::move(saved).error());
        co_return ApiResult<void>{};
    }
    if (auto* deletion = std::get_if<DeleteIncomeEntry>(&request)) {
        co_return co_await requests::delete_income_entry(std::move(client), std::move(deletion->id),
                                                         deletion->account_id, deletion->revision);
    }
    // The two branches above have returned, so only the spending alternative can be left and
    // std::get cannot throw here.
    auto& spending = std::get<SaveMonthlySpending>(request);
    std::string path = "/api/v1/monthly-spending/" + std::string(format::currency_code(spending.currency));
    std::optional<json::Value> body = std::move(spending.payload);
    ApiResult<SecretString> answer = co_await client.send(Method::Put, std::move(path), std::move(body));
    co_return checked_as<income::WireSpending>(answer);
}

asio::awaitable<ApiResult<void>> save_tax_settings(NorvexClient client, json::Value payload) {
    std::optional<json::Value> body = std::move(payload);
    ApiResult<SecretString> answer =
        co_await client.send(Method::Put, "/api/v1/account/tax-residence", std::move(body));
    co_return drop_answer(answer);
}

asio::awaitable<ApiResult<std::uint64_t>> save_doomsday_scenario(NorvexClient client, std::uint64_t account_id,
                                                                 std::string scenario_encrypted,
                                                                 std::uint64_t revision) {
    json::Object object;
    object.insert("account_id", account_id);
    object.insert("scenario_encrypted", std::move(scenario_encrypted));
    object.insert("revision", revision);
    std::optional<json::Value> body = json::Value(std::move(object));
    ApiResult<SecretString> answer =
        co_await client.send(Method::Put, "/api/v1/account/doomsday-scenario", std::move(body));
    ApiResult<doomsday::WireDoomsdayScenario> saved = read_answer<doomsday::WireDoomsdayScenario>(answer);
    if (!saved) co_return fail(std::move(saved).error());
    // The caller gets the revision read from the answer, not the one it passed in.
    co_return saved->revision;
}

asio::awaitable<ApiResult<void>> save_inventory_item(NorvexClient client, InventoryRequest request) {
    const std::string collection = inventory_path(request.kind);
    // The item's own path: kind Debt with id "d1" gives "/api/v1/debts/d1".
    const std::string own = collection + "/" + url_encode(request.id);
    if (auto* save = std::get_if<SaveInventoryItem>(&request.change)) {
        std::optional<json::Value> body = std::move(save->payload);
        // A new item is posted to the collection path, which leaves request.id out of the call;
        // the server then sees an id only if the payload holds one.
        ApiResult<SecretString> answer = co_await client.send(save->exists ? Method::Put : Method::Post,
                                                              save->exists ? own : collection, std::move(body));
        co_return checked_as<inventory::WireItem>(answer);
    }
    // Deletion carries its revision in a body on the item's own path, and the answer is not
    // decoded into a type.
    const auto& deletion = std::get<DeleteInventoryItem>(request.change);
    json::Object object;
    object.insert("account_id", deletion.account_id);
    object.insert("revision", deletion.revision);
    std::optional<json::Value> body = json::Value(std::move(object));
    ApiResult<SecretString> answer = co_await client.send(Method::Delete, own, std::move(body));
    co_return drop_answer(answer);
}

}  // namespace norvex::jobs
