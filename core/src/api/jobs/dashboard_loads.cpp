/*
 * Fetches the account's data and decodes the inventory and the portfolio with the caller's key.
 * load_dashboard_data starts seven loads together; the inventory one gathers pages, checks that
 * both kinds carry the same stamp and then decodes, while the portfolio one goes step by step
 * through positions, tax settings and brokers. Failures travel as values: a request's error is
 * handed on as it came, and a decoder's message is wrapped as Invalid. The key and the session are
 * held by reference across suspensions, so the caller must keep them alive until the load ends.
 */
#include "api/jobs/dashboard_loads.h"

#include <asio/experimental/awaitable_operators.hpp>

#include <tuple>

#include <utility>
#include "net/runtime.h"
#include "portfolio/decode.h"
#include "tax/calculator.h"
#include "tax/settings.h"

namespace norvex::jobs {

using api::ApiError;
using api::ApiErrorKind;
using api::Method;
using api::NorvexClient;
using namespace asio::experimental::awaitable_operators;

namespace {

std::string collection_path(InventoryKind kind) {
    return kind == InventoryKind::Asset ? "/api/v1/assets" : "/api/v1/debts";
}

ApiError decoding_error(std::string message) { return ApiError{ApiErrorKind::Invalid, std::move(message)}; }

// Each record is let go once it is decoded.
Result<std::vector<inventory::Item>, std::string> decode_items(const crypto::PersonalKey& key, std::uint64_t account_id,
                                                               inventory::ItemKind kind,
                                                               std::vector<inventory::WireItem> records) {
    // Items keep the order of the records. The first record that fails ends the decoding with its
    // error, and the items made so far are dropped.
    std::vector<inventory::Item> items;
    items.reserve(records.size());
    for (inventory::WireItem& record : records) {
        auto item = inventory::decode_item(key, account_id, kind, record);
        if (!item) return fail(std::move(item).error());
        items.push_back(std::move(*item));
        // Overwriting the record releases what it held, so the wire records shrink as the decoded
        // items grow. The vector was passed by value, so no caller sees the emptied entries.
        record = inventory::WireItem{};
    }
    return items;
}

asio::awaitable<ApiResult<std::vector<portfolio::WireBroker>>> load_broker_records(NorvexClient client) {
    ApiResult<SecretString> answer = co_await client.send(Method::Get, "/api/v1/brokers", std::nullopt);
    if (!answer) co_return fail(std::move(answer).error());
    auto brokers = portfolio::WireBroker::read_list_body(answer->view());
    if (!brokers) co_return fail(ApiError{ApiErrorKind::Invalid, std::string(api::UNEXPECTED_RESPONSE_MESSAGE)});
    co_return std::move(*brokers);
}

// The job runs on one of the runtime's two workers, in its strand; a task
// posted to the runtime itself, outside that strand, is free to run on the
// other one at the same time.
portfolio::SpareWorker the_other_worker() {
    // asio::post returns without running the task inside the call, so the poster can go on with
    // its own share of the work. The task runs outside the job's strand and must not count on it
    // for protection.
    return [](std::function<void()> task) { asio::post(runtime::io_context(), std::move(task)); };
}

}  // namespace

// Follows the cursors page by page and gathers the records into one list. Differing stamps do not
// stop it: the flag is cleared, the remaining pages are still read, and the caller decides whether
// to load again.
asio::awaitable<ApiResult<InventoryRecordPages>> load_inventory_pages(NorvexClient client, InventoryKind kind) {
    InventoryRecordPages pages;
    CursorGuard guard{std::string(INVENTORY_CHANGED_MESSAGE)};
    std::optional<std::string> cursor;
    // `updated_at` starts empty, so without this flag a first page that carries a stamp would
    // already count as a change.
    bool first = true;
    while (true) {
        std::string path = collection_path(kind);
        if (cursor) path += "?cursor=" + api::url_encode(*cursor);
        ApiResult<SecretString> answer = co_await client.send(Method::Get, std::move(path), std::nullopt);
        ApiResult<inventory::WireCollectionPage> page = read_answer<inventory::WireCollectionPage>(answer);
        if (!page) co_return fail(std::move(page).error());
        // Each page is compared with the one before it. Stamps A, B, A clear the flag at the
        // second page, and nothing sets it again. A page without a stamp after one that has it
        // also counts as different.
        if (!first && page->inventory_updated_at != pages.updated_at) pages.consistent = false;
        pages.updated_at = page->inventory_updated_at;
        first = false;
        for (inventory::WireItem& record : page->records) pages.records.push_back(std::move(record));
        if (!page->next) co_return pages;
        // Checked before the cursor is used: pages whose cursors lead back to each other would
        // otherwise keep this loop running forever.
        ApiResult<void> fresh = guard.follow(*page->next);
        if (!fresh) co_return fail(std::move(fresh).error());
        cursor = std::move(page->next);
    }
}

asio::awaitable<ApiResult<LoadedInventoryRecords>> load_inventory_records(NorvexClient client) {
    for (int attempt = 0; attempt < INVENTORY_ATTEMPTS; ++attempt) {
        // Both kinds are awaited to the end, as an error carried in a result does not cancel the
        // other load. If both fail, the error of the assets is the one returned. The client is
        // copied because a further round may need it.
        auto [assets, debts] = co_await (load_inventory_pages(client, InventoryKind::Asset) &&
                                         load_inventory_pages(client, InventoryKind::Debt));
        if (!assets) co_return fail(std::move(assets).error());
        if (!debts) co_return fail(std::move(debts).error());
        // Each kind can be consistent in itself and still not match the other: assets all stamped
        // A and debts all stamped B lead to another round. Two loads without a stamp compare equal
        // and are accepted.
        if (assets->consistent && debts->consistent && assets->updated_at == debts->updated_at) {
            LoadedInventoryRecords loaded{std::move(assets->records), std::move(debts->records),
                                          std::move(assets->updated_at)};
            co_return loaded;
        }
    }
    // Reached after three rounds that disagreed. A failed request does not get here, as it returns
    // at once without using up the other rounds.
    co_return fail(ApiError{ApiErrorKind::Invalid, std::string(INVENTORY_CHANGED_MESSAGE)});
}

// The largest answer by far: decoded as it is read, its holdings on both
// workers, with its text let go behind the reading, so that neither the
// text nor the wire records are ever held whole beside the portfolio.
asio::awaitable<ApiResult<portfolio::Portfolio>> load_portfolio_positions(NorvexClient client,
                                                                          const crypto::PersonalKey& key,
                                                                          std::uint64_t account_id) {
    ApiResult<SecretString> answer =
        co_await client.send(Method::Get, "/api/v1/portfolio?include_dividends=1", std::nullopt);
    if (!answer) co_return fail(std::move(answer).error());
    auto positions =
        portfolio::read_portfolio_positions(key, account_id, *answer, json::BodyText::Utf8, the_other_worker());
    // Two layers are checked in turn: the outer one is empty when the body could not be read as a
    // portfolio, the inner one holds the decoder's error. Both must be passed before the double
    // dereference below.
    if (!positions) co_return fail(ApiError{ApiErrorKind::Invalid, std::string(api::UNEXPECTED_RESPONSE_MESSAGE)});
    if (!*positions) co_return fail(decoding_error(std::move(*positions).error()));
    co_return std::move(**positions);
}

asio::awaitable<ApiResult<LoadedInventory>> load_inventory(NorvexClient client, const crypto::PersonalKey& key,
                                                           std::uint64_t account_id) {
    ApiResult<LoadedInventoryRecords> records = co_await load_inventory_records(std::move(client));
    if (!records) co_return fail(std::move(records).error());
    // Decoding starts only after both kinds have passed the stamp check, so no work is spent on a
    // round that is thrown away. The records are moved in, and the wire assets are gone before the
    // debts are decoded.
    auto assets = decode_items(key, account_id, inventory::ItemKind::Asset, std::move(records->assets));
    if (!assets) co_return fail(decoding_error(std::move(assets).error()));
    auto debts = decode_items(key, account_id, inventory::ItemKind::Debt, std::move(records->debts));
    if (!debts) co_return fail(decoding_error(std::move(debts).error()));
    LoadedInventory loaded{std::move(*assets), std::move(*debts), std::move(records->updated_at)};
    co_return loaded;
}

asio::awaitable<ApiResult<LoadedPortfolio>> load_portfolio(NorvexClient client,
                                                           const norvex::account::AccountSession& session,
                                                           const crypto::PersonalKey& key, std::uint64_t account_id,
                                                           std::string today) {
    ApiResult<portfolio::Portfolio> positions = co_await load_portfolio_positions(client, key, account_id);
    if (!positions) co_return fail(std::move(positions).error());
    std::optional<std::string_view> stored_settings;
    // A view into the session's own string, not a copy. Without saved settings the optional stays
    // empty and is passed to the decoder that way.
    if (session.tax_settings_encrypted) stored_settings = *session.tax_settings_encrypted;
    auto settings = tax::decode_tax_settings(key, account_id, stored_settings);
    if (!settings) co_return fail(decoding_error(std::move(settings).error()));

    LoadedPortfolio loaded{std::move(*positions), std::move(*settings), {}, {}};
    // Without a stored residence the load succeeds here with both broker lists empty, and the
    // brokers are not requested.
    if (!session.tax_residence_encrypted) co_return loaded;
    std::optional<std::string> residence;
    // The settings were moved into `loaded` above, so the periods are read from there. The country
    // is copied out, and `residence` stays empty when no period applies to `today`.
    if (const tax::Residence* current = tax::residence_on(loaded.tax_settings.periods, today)) {
        residence = current->country;
    }
    ApiResult<std::vector<portfolio::WireBroker>> brokers = co_await load_broker_records(std::move(client));
    if (!brokers) co_return fail(std::move(brokers).error());
    auto decoded =
        portfolio::decode_each_broker(key, account_id, *session.tax_residence_encrypted, residence, today, *brokers);
    // This is the failure of the whole decoding. Single brokers that do not open arrive in
    // `unverified` and leave the load a success.
    if (!decoded) co_return fail(decoding_error(std::move(decoded).error()));
    loaded.brokers = std::move(decoded->brokers);
    loaded.unverified_brokers = std::move(decoded->unverified);
    co_return loaded;
}

asio::awaitable<DashboardData> load_dashboard_data(NorvexClient client, const norvex::account::AccountSession& session,
                                                   const crypto::PersonalKey& key, std::uint64_t account_id,
                                                   std::string today, std::int32_t year) {
    // The results come back in the order of the operands, so the names on the left must keep the
    // same order as the calls. A load that fails returns its error as a value, which lets the
    // others finish; a thrown exception would cancel them. Each load gets its own copy of the
    // client, while `today` can be moved because just one of them takes it.
    auto [inventory, portfolio, income, rates, history, scenario, providers] = co_await (
        load_inventory(client, key, account_id) && load_portfolio(client, session, key, account_id, std::move(today)) &&
        requests::income(client, year, true) && requests::exchange_rates(client) &&
        requests::exchange_rate_history(client, year) && requests::doomsday_scenario(client) &&
        requests::price_providers(client));
    // Filled by position, so this order must follow the members of DashboardData.
    DashboardData data{std::move(inventory), std::move(portfolio), std::move(income),   std::move(rates),
                       std::move(history),   std::move(scenario),  std::move(providers)};
    co_return data;
}

asio::awaitable<IncomeYearRecords> load_income_data(NorvexClient client, std::int32_t year) {
    // Either result may hold an error while the other is good; both are returned, and the caller
    // must check each.
    auto [income, history] =
        co_await (requests::income(client, year, true) && requests::exchange_rate_history(client, year));
    IncomeYearRecords records{std::move(income), std::move(history)};
    co_return records;
}

}  // namespace norvex::jobs
