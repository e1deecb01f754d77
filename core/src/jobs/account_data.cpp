/*
 * Reloads the account session and then the dashboard records, and supplies the local date that
 * goes with them. The loading coroutine checks for cancellation after each wait, because the flag
 * may be set while it is suspended.
 */
#include "jobs/account_data.h"

#include <cstdio>
#include <ctime>
#include <utility>

namespace norvex::jobs {

using api::ApiError;
using api::ApiErrorKind;

namespace {

ApiError cancelled_error() { return ApiError{ApiErrorKind::Invalid, std::string(REQUEST_CANCELLED_MESSAGE)}; }

// A null flag counts as not set, so a caller may pass none.
bool is_set(const CancelFlag& flag) { return flag && flag->load(std::memory_order_acquire); }

}  // namespace

std::chrono::year_month_day local_today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // Writes into the caller's buffer instead of the shared one localtime uses.
    localtime_r(&now, &local);
    // tm_year counts from 1900 and tm_mon from 0: 124 and 2 give March 2024.
    return std::chrono::year_month_day{std::chrono::year{local.tm_year + 1900},
                                       std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)},
                                       std::chrono::day{static_cast<unsigned>(local.tm_mday)}};
}

std::string date_text(std::chrono::year_month_day date) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return text;
}

asio::awaitable<ApiResult<AccountRecords>> load_account_records(api::NorvexClient client,
                                                                norvex::account::AccountSession session,
                                                                CancelFlag cancelled) {
    // Kept before session is overwritten below, otherwise the comparison would always match.
    const std::uint64_t account_id = session.user.id;
    ApiResult<norvex::account::AccountSession> reloaded = co_await requests::account(client);
    if (!reloaded && reloaded.error().kind == ApiErrorKind::Unauthorized) co_return fail(std::move(reloaded).error());
    if (reloaded) session = std::move(*reloaded);
    if (is_set(cancelled) || session.user.id != account_id) co_return fail(cancelled_error());

    // Read once, so the requested year and the returned date agree even if midnight passes during
    // the load.
    const std::chrono::year_month_day today = local_today();
    DashboardRecords records = co_await load_dashboard_records(client, static_cast<int>(today.year()));
    if (is_set(cancelled)) co_return fail(cancelled_error());
    // Other portfolio failures stay inside the records for the receiver to handle.
    if (!records.portfolio && records.portfolio.error().kind == ApiErrorKind::Unauthorized) {
        co_return fail(records.portfolio.error());
    }
    if (!records.inventory) co_return fail(records.inventory.error());
    if (!records.income) co_return fail(records.income.error());
    AccountRecords loaded{std::move(session), today, date_text(today), std::move(records)};
    co_return loaded;
}

}  // namespace norvex::jobs
