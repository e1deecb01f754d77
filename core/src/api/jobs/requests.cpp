/*
 * Holds the requests that several jobs share, plus the guard that keeps paged loading from running
 * on forever. Most functions here make one call and decode its answer through get_answer or
 * read_answer. context_pages is the exception: it follows cursors from page to page, checks the
 * running counts against the total of the first page, asks CursorGuard before each further page
 * and merges everything into one page at the end.
 */
#include "api/jobs/requests.h"

#include <cstddef>
#include <utility>
#include <vector>

#include "imports/context.h"

namespace norvex::jobs {

using api::ApiError;
using api::ApiErrorKind;
using api::Method;
using api::NorvexClient;
using api::url_encode;

// Call this once before loading each page after the first. It fails when the page limit is reached
// or when the server repeats a cursor, and remembers the cursor otherwise. The pages loaded so far
// are the used cursors plus one, so a limit of 3 would accept two cursors and refuse the third.
ApiResult<void> CursorGuard::follow(const std::string& cursor) {
    // The first page came without a cursor.
    if (used_.size() + 1 >= PAGE_LIMIT) {
        return fail(ApiError{ApiErrorKind::Invalid, std::string(api::UNEXPECTED_RESPONSE_MESSAGE)});
    }
    // insert reports false for a cursor seen before, which means the pages go round in a circle.
    // This case gets the message the guard was built with, not the general one above.
    if (!used_.insert(cursor).second) return fail(ApiError{ApiErrorKind::Invalid, message_});
    return {};
}

namespace requests {
asio::awaitable<ApiResult<norvex::account::AccountSession>> account(NorvexClient client) {
    co_return co_await get_answer<norvex::account::AccountSession>(std::move(client), "/api/v1/account");
}

asio::awaitable<ApiResult<norvex::account::LoginResponse>> login(NorvexClient client, std::string email,
                                                                 SecretString password) {
    SecretString body = norvex::account::LoginRequest::from_form(email, password.view()).write_json();
    // The body now holds the password, so this copy is wiped before the wait for the server. The
    // caller still has to wipe its own.
    password.clear();
    ApiResult<SecretString> answer = co_await client.send_secret(Method::Post, "/api/v1/auth/login", std::move(body));
    co_return read_answer<norvex::account::LoginResponse>(answer);
}

asio::awaitable<ApiResult<pending_imports::ImportsPageResponse>> imports_page(NorvexClient client,
                                                                              std::optional<std::string> cursor) {
    std::string path = "/api/v1/imports";
    // Without a cursor the path stays bare and asks for the first page.
    if (cursor) path += "?after=" + url_encode(*cursor);
    co_return co_await get_answer<pending_imports::ImportsPageResponse>(std::move(client), std::move(path));
}

asio::awaitable<ApiResult<income::WireIncomeEntry>> save_income_entry(NorvexClient client, std::string id,
                                                                      json::Value payload) {
    std::optional<json::Value> body = std::move(payload);
    ApiResult<SecretString> answer =
        co_await client.send(Method::Put, "/api/v1/income/" + url_encode(id), std::move(body));
    co_return read_answer<income::WireIncomeEntry>(answer);
}

asio::awaitable<ApiResult<void>> delete_income_entry(NorvexClient client, std::string id, std::uint64_t account_id,
                                                     std::uint64_t revision) {
    // The revision travels in the body of the DELETE, next to the account it belongs to. Both the
    // income form and the dividend job end up here.
    json::Object body;
    body.insert("account_id", account_id);
    body.insert("revision", revision);
    std::optional<json::Value> sent = json::Value(std::move(body));
    ApiResult<SecretString> answer =
        co_await client.send(Method::Delete, "/api/v1/income/" + url_encode(id), std::move(sent));
    co_return drop_answer(answer);
}

asio::awaitable<ApiResult<income::WireIncomeResponse>> income(NorvexClient client, std::int32_t year, bool realized) {
    std::string path = "/api/v1/income?year=" + std::to_string(year);
    // The parameter is left out when realized is false; it is not sent as 0.
    if (realized) path += "&include_realized=1";
    co_return co_await get_answer<income::WireIncomeResponse>(std::move(client), std::move(path));
}

asio::awaitable<ApiResult<doomsday::WireDoomsdayScenario>> doomsday_scenario(NorvexClient client) {
    co_return co_await get_answer<doomsday::WireDoomsdayScenario>(std::move(client),
                                                                  "/api/v1/account/doomsday-scenario");
}

asio::awaitable<ApiResult<price_feeds::WirePriceProviders>> price_providers(NorvexClient client) {
    co_return co_await get_answer<price_feeds::WirePriceProviders>(std::move(client),
                                                                   "/api/v1/account/price-providers");
}

asio::awaitable<ApiResult<pending_imports::PendingImport>> save_import_draft(NorvexClient client, std::string id,
                                                                             std::uint64_t draft_revision,
                                                                             std::string encrypted_draft) {
    // The draft is already encrypted by the caller and goes out as a plain string field next to
    // its revision.
    json::Object body;
    body.insert("draft_revision", draft_revision);
    body.insert("payload_encrypted", std::move(encrypted_draft));
    std::optional<json::Value> sent = json::Value(std::move(body));
    ApiResult<SecretString> answer =
        co_await client.send(Method::Put, "/api/v1/imports/" + url_encode(id) + "/draft", std::move(sent));
    co_return read_answer<pending_imports::PendingImport>(answer);
}

asio::awaitable<ApiResult<pending_imports::PendingImport>> save_import_mapping(NorvexClient client, std::string id,
                                                                               json::Value payload) {
    std::optional<json::Value> sent = std::move(payload);
    ApiResult<SecretString> answer =
        co_await client.send(Method::Put, "/api/v1/imports/" + url_encode(id) + "/mapping", std::move(sent));
    co_return read_answer<pending_imports::PendingImport>(answer);
}

asio::awaitable<ApiResult<pending_imports::AgentContextPage>> context_pages(NorvexClient client, std::string detail) {
    using pending_imports::AgentContextPage;
    // Later pages repeat this same query and only add their cursor, so area, detail and limit stay
    // equal throughout one run.
    const std::string first_path = "/api/v1/context?area=portfolio&detail=" + url_encode(detail) + "&limit=100";
    std::vector<AgentContextPage> pages;
    CursorGuard guard{std::string(PORTFOLIO_CHANGED_MESSAGE)};
    std::optional<std::string> cursor;
    std::size_t records = 0;
    for (;;) {
        std::string path = cursor ? first_path + "&cursor=" + url_encode(*cursor) : first_path;
        ApiResult<SecretString> answer = co_await client.send(Method::Get, std::move(path), std::nullopt);
        ApiResult<AgentContextPage> page = read_answer<AgentContextPage>(answer);
        if (!page) co_return fail(std::move(page).error());
        // Cursor and record counts must be taken before the page is moved into the list below.
        cursor = page->next_cursor;
        const std::size_t page_records = page->brokers.size() + page->groups.size() + page->instruments.size() +
                                         page->holdings.size() + page->transactions.size() + page->dividends.size();
        records += page_records;
        pages.push_back(std::move(*page));
        // A server that keeps handing out new cursors would otherwise be
        // followed without end: no snapshot holds more than its first page
        // announced, nor more pages than it has records (and one more).
        const std::size_t total = pages.front().pagination.total;
        // With a total of 250, pages of 100, 100 and 50 records pass: 250 records and two further
        // pages. A total of 2 allows three pages at most, even if some are empty, and a total of 0
        // allows just the first. The test comes before the end check, so the last page is covered
        // too.
        if (records > total || pages.size() - 1 > total) {
            co_return fail(ApiError{ApiErrorKind::Invalid, std::string(imports::CONTEXT_PAGES_MISFIT)});
        }
        if (!cursor) break;
        // Catches a repeated cursor at once, where the counts above might allow a few more rounds
        // of empty pages.
        if (auto followed = guard.follow(*cursor); !followed) co_return fail(std::move(followed).error());
    }
    // The list holds at least one page here, because the loop adds a page before it can break.
    // Pages that cannot be merged fail the whole load; no partial result is returned.
    auto merged = imports::merge_context_pages(std::move(pages));
    if (!merged) co_return fail(ApiError{ApiErrorKind::Invalid, std::move(merged).error()});
    co_return std::move(*merged);
}

}  // namespace requests
}  // namespace norvex::jobs
