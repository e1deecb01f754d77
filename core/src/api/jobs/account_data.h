#pragma once
// Reloading the account after unlocking and on every refresh: the account
// request, the check that the session was neither reset nor replaced, the
// seven joined loads, the same check again, the choice of which failures
// end the load, and the opening of what was loaded. Also the reload of the
// income page's year.

#include <asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "api/account.h"
#include "api/jobs/dashboard_loads.h"
#include "api/jobs/requests.h"
#include "base/result.h"
#include "market/providers.h"
#include "money/exchange_rates.h"
#include "net/client.h"
#include "planning/doomsday.h"
#include "planning/income_report.h"
#include "security/crypto.h"

namespace norvex::jobs {

inline constexpr std::string_view REQUEST_CANCELLED_MESSAGE = "Request cancelled.";

// Set by the view when it resets the session.
using CancelFlag = std::shared_ptr<std::atomic<bool>>;

// The saved scenario: none when nothing is saved, or the message of a
// failed load or decode. The revision is 0 after a failed load.
struct SavedDoomsdayScenario {
    Result<std::optional<doomsday::DoomsdayScenario>, std::string> scenario = std::nullopt;
    std::uint64_t revision = 0;
};

struct SavedPriceProviders {
    price_feeds::PriceProviderSettings settings;
    std::uint64_t revision = 0;
};

struct AccountData {
    norvex::account::AccountSession session;  // reloaded, or the given one when the reload failed
    std::chrono::year_month_day today;  // its year is the current year
    std::string today_text;  // "%Y-%m-%d"
    std::optional<LoadedPortfolio> portfolio;  // none when it failed for a reason other than the session
    LoadedInventory inventory;
    income::IncomeReport income;  // the current year
    std::optional<exchange_rates::ExchangeRates> exchange_rates;
    std::optional<exchange_rates::RateHistory> rate_history;  // only the current year's
    SavedDoomsdayScenario doomsday_scenario;
    Result<SavedPriceProviders, std::string> price_providers = fail(std::string());
};

struct IncomeYearData {
    income::IncomeReport income;
    std::optional<exchange_rates::RateHistory> rate_history;  // only the requested year's
};

// Today's local calendar date.
std::chrono::year_month_day local_today();
std::string date_text(std::chrono::year_month_day date);

// Unauthorized from the account request ends the load; any other failure
// keeps the given session. A set flag, or another account answering, gives
// Invalid "Request cancelled."; the flag is read again once the seven loads
// have finished. After the loads: Unauthorized from the portfolio, any
// failure of the inventory or the income, and income that does not decode
// end the load; the other sets keep their failure in the result. `key` is
// the job's own copy, wiped when the job ends in any way.
asio::awaitable<ApiResult<AccountData>> load_account_data(api::NorvexClient client,
                                                          norvex::account::AccountSession session,
                                                          crypto::PersonalKey key, CancelFlag cancelled);

// The income of `year` with its realized sales, and that year's rate
// history when it loads. Income failures end the job.
asio::awaitable<ApiResult<IncomeYearData>> load_income_year(api::NorvexClient client, crypto::PersonalKey key,
                                                            std::uint64_t account_id, std::int32_t year);

}  // namespace norvex::jobs
