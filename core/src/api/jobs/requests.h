#pragma once
// The server requests that several jobs share (the market data ones stand
// with the price providers, in market_data_requests.h), each one asynchronous
// operation on a client of its own: the path and body are built here, the
// answer is read into its record, and an answer that does not read is
// Invalid with the client's "Unexpected server response.".

#include <asio/awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "api/account.h"
#include "base/result.h"
#include "base/secret.h"
#include "imports/pending.h"
#include "json/value.h"
#include "market/market_data_requests.h"
#include "net/answer.h"
#include "net/client.h"
#include "planning/doomsday.h"
#include "planning/income_wire.h"
#include "portfolio/price_feeds.h"

namespace norvex::jobs {

// The most pages one paged load follows: far more than any account fills,
// and few enough that a server handing out fresh cursors for ever ends
// quickly.
inline constexpr std::size_t PAGE_LIMIT = 1000;

// Remembers the cursors a paged load has followed: a server that hands back
// a cursor it gave before, or a new one each time, would otherwise keep the
// load going for ever.
class CursorGuard {
public:
    explicit CursorGuard(std::string message) : message_(std::move(message)) {}
    // Fails with the guard's message when the cursor was followed already,
    // and as an unexpected response once PAGE_LIMIT pages were loaded.
    ApiResult<void> follow(const std::string& cursor);

private:
    std::string message_;
    std::set<std::string> used_;
};

inline constexpr std::string_view PORTFOLIO_CHANGED_MESSAGE = "The portfolio changed. Reload before continuing.";

namespace requests {

// GET /api/v1/account
asio::awaitable<ApiResult<norvex::account::AccountSession>> account(api::NorvexClient client);

// POST /api/v1/auth/login; the e-mail address trimmed, the password as typed.
// The body is made in memory that is wiped.
asio::awaitable<ApiResult<norvex::account::LoginResponse>> login(api::NorvexClient client, std::string email,
                                                                 SecretString password);

// GET /api/v1/imports, with "?after={cursor}" for a later page.
asio::awaitable<ApiResult<pending_imports::ImportsPageResponse>> imports_page(api::NorvexClient client,
                                                                              std::optional<std::string> cursor);

// PUT /api/v1/income/{id} with the payload unchanged.
asio::awaitable<ApiResult<income::WireIncomeEntry>> save_income_entry(api::NorvexClient client, std::string id,
                                                                      json::Value payload);
// DELETE /api/v1/income/{id} with {"account_id","revision"}; any 2xx answer
// succeeds.
asio::awaitable<ApiResult<void>> delete_income_entry(api::NorvexClient client, std::string id, std::uint64_t account_id,
                                                     std::uint64_t revision);

// GET /api/v1/income?year={year}, with "&include_realized=1" when asked.
asio::awaitable<ApiResult<income::WireIncomeResponse>> income(api::NorvexClient client, std::int32_t year,
                                                              bool realized);
asio::awaitable<ApiResult<doomsday::WireDoomsdayScenario>> doomsday_scenario(api::NorvexClient client);
asio::awaitable<ApiResult<price_feeds::WirePriceProviders>> price_providers(api::NorvexClient client);

// PUT /api/v1/imports/{id}/draft with {"draft_revision","payload_encrypted"}.
asio::awaitable<ApiResult<pending_imports::PendingImport>> save_import_draft(api::NorvexClient client, std::string id,
                                                                             std::uint64_t draft_revision,
                                                                             std::string encrypted_draft);
// PUT /api/v1/imports/{id}/mapping with the payload unchanged.
asio::awaitable<ApiResult<pending_imports::PendingImport>> save_import_mapping(api::NorvexClient client, std::string id,
                                                                               json::Value payload);
// Every page of GET /api/v1/context?area=portfolio&detail={detail}&limit=100
// (then "&cursor={cursor}"), followed until a page has no next cursor and
// merged into one. A repeated cursor, more records than the first page
// announced and pages that do not fit together are Invalid, the last two with
// the merge's messages.
asio::awaitable<ApiResult<pending_imports::AgentContextPage>> context_pages(api::NorvexClient client,
                                                                            std::string detail);

}  // namespace requests
}  // namespace norvex::jobs
