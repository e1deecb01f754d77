#pragma once
// Reloading the account after unlocking and on every refresh: the account
// request, the check that the session was neither reset nor replaced, the
// seven joined loads, the same check again, and the choice of which failures
// end the load. The records are handed on still encrypted.

#include <asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "account.h"
#include "api.h"
#include "jobs/dashboard_loads.h"
#include "jobs/requests.h"

namespace norvex::jobs {

inline constexpr std::string_view REQUEST_CANCELLED_MESSAGE = "Request cancelled.";

// Set by the view when it resets the session.
using CancelFlag = std::shared_ptr<std::atomic<bool>>;

struct AccountRecords {
    norvex::account::AccountSession session;
    std::chrono::year_month_day today;
    std::string today_text;  // "%Y-%m-%d"
    DashboardRecords records;
};

// Today's local calendar date.
std::chrono::year_month_day local_today();
std::string date_text(std::chrono::year_month_day date);

// Unauthorized from the account request ends the load; any other failure
// keeps the given session. A set flag, or another account answering, gives
// Invalid "Request cancelled.". After the loads: Unauthorized from the
// portfolio, and any failure of the inventory or the income, end the load.
asio::awaitable<ApiResult<AccountRecords>> load_account_records(api::NorvexClient client,
                                                                norvex::account::AccountSession session,
                                                                CancelFlag cancelled);

}  // namespace norvex::jobs
