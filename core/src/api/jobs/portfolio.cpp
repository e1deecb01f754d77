/*
 * Sends the portfolio's changes to the server and reads back prices, price history and feed
 * revisions. Jobs differ mainly in how they treat the answer: send_value needs JSON, send_dropped
 * hands it to drop_answer, and the price and feed jobs decode it into a type with read_answer.
 * Dividends take another way, through the income entry requests shared with the income form. Feed
 * mappings are the one job here that sends several requests in a loop; price history loads a
 * single page per call.
 */
#include "api/jobs/portfolio.h"

#include <algorithm>
#include <utility>

namespace norvex::jobs {

using api::Method;
using api::NorvexClient;
using api::url_encode;

namespace {

// Wraps the object twice, first as a JSON value and then as the optional body that the client's
// send takes.
std::optional<json::Value> body_of(json::Object object) { return json::Value(std::move(object)); }

// The answer must read as JSON; its content is not used.
asio::awaitable<ApiResult<json::Value>> send_value(NorvexClient client, Method method, std::string path,
                                                   json::Value payload) {
    std::optional<json::Value> body = std::move(payload);
    co_return co_await client.send_json(method, std::move(path), std::move(body));
}

// For requests whose answer holds nothing the caller needs; unlike send_value it does not ask the
// client for JSON.
asio::awaitable<ApiResult<void>> send_dropped(NorvexClient client, Method method, std::string path,
                                              std::optional<json::Value> body) {
    ApiResult<SecretString> answer = co_await client.send(method, std::move(path), std::move(body));
    co_return drop_answer(answer);
}

// Keeps the error of a send_value call and throws its JSON away, for jobs that report only success
// or failure.
ApiResult<void> without_value(ApiResult<json::Value> answer) {
    if (!answer) return fail(std::move(answer).error());
    return {};
}

}  // namespace

json::Value group_order_row(const GroupOrderRow& row) {
    json::Object object;
    object.insert("id", row.id);
    object.insert("revision", row.revision);
    return object;
}

json::Value price_feed_row(const PriceFeedRow& row) {
    json::Object object;
    object.insert("instrument_id", row.instrument_id);
    object.insert("details_revision", row.details_revision);
    object.insert("price_feed_revision", row.price_feed_revision);
    object.insert("price_feed_encrypted", json::or_null(row.price_feed_encrypted));
    object.insert("provider", row.provider ? json::Value(price_feeds::provider_code(*row.provider)) : json::Value());
    return object;
}

asio::awaitable<ApiResult<json::Value>> save_group(NorvexClient client, std::string group_id, bool creating,
                                                   json::Value payload) {
    co_return co_await send_value(std::move(client), creating ? Method::Put : Method::Patch,
                                  "/api/v1/portfolio/groups/" + url_encode(group_id), std::move(payload));
}

asio::awaitable<ApiResult<void>> delete_group(NorvexClient client, std::uint64_t account_id, std::string group_id,
                                              std::uint64_t revision, std::vector<std::string> holding_ids) {
    // The array is added to the body even when there are no holdings, so the server then gets an
    // empty list rather than a missing field.
    json::Array ids;
    for (std::string& id : holding_ids) ids.emplace_back(std::move(id));
    json::Object body;
    body.insert("account_id", account_id);
    body.insert("revision", revision);
    body.insert("holding_ids", std::move(ids));
    co_return co_await send_dropped(std::move(client), Method::Delete,
                                    "/api/v1/portfolio/groups/" + url_encode(group_id), body_of(std::move(body)));
}

asio::awaitable<ApiResult<void>> move_group(NorvexClient client, std::uint64_t account_id,
                                            std::vector<GroupOrderRow> rows) {
    // A row holds only id and revision, no position, so the new order is expressed by the sequence
    // of the array alone. The rows must arrive here already sorted.
    json::Array groups;
    for (const GroupOrderRow& row : rows) groups.push_back(group_order_row(row));
    json::Object body;
    body.insert("account_id", account_id);
    body.insert("groups", std::move(groups));
    co_return co_await send_dropped(std::move(client), Method::Put, "/api/v1/portfolio/groups/order",
                                    body_of(std::move(body)));
}

asio::awaitable<ApiResult<void>> save_holding(NorvexClient client, std::string holding_id, HoldingSaveMode mode,
                                              json::Value payload) {
    std::string path = "/api/v1/portfolio/holdings/" + url_encode(holding_id);
    // Deletion also sends the caller's payload as its body, but its answer goes through
    // drop_answer. Create and Update go through send_value below, where an answer that is not JSON
    // is an error.
    if (mode == HoldingSaveMode::Delete) {
        co_return co_await send_dropped(std::move(client), Method::Delete, std::move(path), std::move(payload));
    }
    // Delete has returned above, so everything other than Create is an update and becomes PATCH.
    const Method method = mode == HoldingSaveMode::Create ? Method::Put : Method::Patch;
    co_return without_value(co_await send_value(std::move(client), method, std::move(path), std::move(payload)));
}

asio::awaitable<ApiResult<json::Value>> save_broker(NorvexClient client, std::string broker_id, json::Value payload) {
    co_return co_await send_value(std::move(client), Method::Put, "/api/v1/brokers/" + url_encode(broker_id),
                                  std::move(payload));
}

asio::awaitable<ApiResult<void>> remove_listing(NorvexClient client, std::uint64_t account_id,
                                                std::string instrument_id, std::uint64_t details_revision,
                                                std::uint64_t price_feed_revision) {
    // Two revisions go along because the instrument's details and its price feed are versioned
    // separately.
    json::Object body;
    body.insert("account_id", account_id);
    body.insert("details_revision", details_revision);
    body.insert("price_feed_revision", price_feed_revision);
    co_return co_await send_dropped(std::move(client), Method::Delete,
                                    "/api/v1/portfolio/instruments/" + url_encode(instrument_id),
                                    body_of(std::move(body)));
}

asio::awaitable<ApiResult<void>> save_trade(NorvexClient client, std::string holding_id, std::string trade_id,
                                            bool sale, TradeSaveRequest request) {
    // Both ids are encoded on their own before being joined: holding "h1", trade "t1" and sale
    // true give "/api/v1/portfolio/holdings/h1/sales/t1". Saving and deleting share this path and
    // differ in method and body.
    std::string path = "/api/v1/portfolio/holdings/" + url_encode(holding_id) + (sale ? "/sales/" : "/purchases/") +
                       url_encode(trade_id);
    // A JSON payload means save and always uses PUT, for a new trade as well as a changed one. The
    // pointer leads into request, which lives in the coroutine's frame.
    if (json::Value* payload = std::get_if<json::Value>(&request)) {
        co_return without_value(
            co_await send_value(std::move(client), Method::Put, std::move(path), std::move(*payload)));
    }
    const TradeDeletion& deletion = std::get<TradeDeletion>(request);
    json::Object body;
    body.insert("account_id", deletion.account_id);
    body.insert("revision", deletion.revision);
    body.insert("ledger_revision", deletion.ledger_revision);
    co_return co_await send_dropped(std::move(client), Method::Delete, std::move(path), body_of(std::move(body)));
}

asio::awaitable<ApiResult<void>> save_dividend(NorvexClient client, std::string entry_id, DividendSaveRequest request) {
    // A dividend is stored as an income entry, so entry_id names a resource under /api/v1/income
    // and the saved entry must decode as WireIncomeEntry. The decoded entry itself is not
    // returned.
    if (json::Value* payload = std::get_if<json::Value>(&request)) {
        ApiResult<income::WireIncomeEntry> saved =
            co_await requests::save_income_entry(std::move(client), std::move(entry_id), std::move(*payload));
        if (!saved) co_return fail(std::move(saved).error());
        co_return ApiResult<void>{};
    }
    const DividendDeletion deletion = std::get<DividendDeletion>(request);
    co_return co_await requests::delete_income_entry(std::move(client), std::move(entry_id), deletion.account_id,
                                                     deletion.revision);
}

asio::awaitable<ApiResult<price_history::SavedPrices>> save_prices(NorvexClient client, json::Value payload) {
    std::optional<json::Value> body = std::move(payload);
    ApiResult<SecretString> answer = co_await client.send(Method::Put, "/api/v1/portfolio/prices", std::move(body));
    co_return read_answer<price_history::SavedPrices>(answer);
}

asio::awaitable<ApiResult<price_history::PriceHistoryPage>> load_price_history(NorvexClient client,
                                                                               std::string instrument_id,
                                                                               std::optional<std::string> cursor) {
    // The path already has a query, so the cursor is joined with "&". Without a cursor the request
    // asks for the first page; following the cursors to later pages is left to the caller.
    std::string path = "/api/v1/portfolio/instruments/" + url_encode(instrument_id) + "/price-history?scope=all";
    if (cursor) path += "&cursor=" + url_encode(*cursor);
    ApiResult<SecretString> answer = co_await client.send(Method::Get, std::move(path), std::nullopt);
    co_return read_answer<price_history::PriceHistoryPage>(answer);
}

asio::awaitable<ApiResult<std::map<std::string, std::uint64_t>>> save_feed_mappings(NorvexClient client,
                                                                                    std::uint64_t account_id,
                                                                                    std::vector<PriceFeedRow> rows) {
    std::map<std::string, std::uint64_t> revisions;
    // With 1200 rows the batches cover 0 to 499, 500 to 999 and 1000 to 1199. An exact multiple
    // such as 1000 gives two batches and no empty third one. No rows means no request at all and a
    // successful empty map.
    for (std::size_t start = 0; start < rows.size(); start += FEED_BATCH_SIZE) {
        const std::size_t end = std::min(rows.size(), start + FEED_BATCH_SIZE);
        json::Array feeds;
        feeds.reserve(end - start);
        for (std::size_t index = start; index < end; ++index) feeds.push_back(price_feed_row(rows[index]));
        json::Object body;
        body.insert("account_id", account_id);
        body.insert("feeds", std::move(feeds));
        std::optional<json::Value> sent = body_of(std::move(body));
        ApiResult<SecretString> answer =
            co_await client.send(Method::Put, "/api/v1/portfolio/price-feeds", std::move(sent));
        ApiResult<price_feeds::SavedFeedsEnvelope> saved = read_answer<price_feeds::SavedFeedsEnvelope>(answer);
        // The error replaces the whole result: revisions collected from earlier batches are not
        // handed back, although the server has already stored them.
        if (!saved) co_return fail(std::move(saved).error());
        // Assignment overwrites, so if an instrument turns up in more than one answer, the
        // revision from the latest batch stays.
        for (auto& [instrument, revision] : saved->revisions) revisions[instrument] = revision;
    }
    co_return revisions;
}

}  // namespace norvex::jobs
