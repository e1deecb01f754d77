/*
 * Loads the signed-in account's data and opens its encrypted parts with the personal key. The
 * coroutines wait for the network answers, then pass them to small helpers that decode them and
 * settle what a failure means: income errors end a load, while scenario and provider errors travel
 * inside the result as messages. The full load checks after each wait that the session is still
 * wanted, and moves the answers into the result only once nothing can end it any more.
 */
#include "api/jobs/account_data.h"

#include <cstdio>
#include <ctime>
#include <utility>

namespace norvex::jobs {

using api::ApiError;
using api::ApiErrorKind;

namespace {

// Shares the kind Invalid with income that does not decode, so only the message tells a cancelled
// load from that failure.
ApiError cancelled_error() { return ApiError{ApiErrorKind::Invalid, std::string(REQUEST_CANCELLED_MESSAGE)}; }

// An empty CancelFlag counts as not cancelled. The acquire load makes writes done before a release
// store of the flag visible here.
bool is_set(const CancelFlag& flag) { return flag && flag->load(std::memory_order_acquire); }

// A failed request keeps its error kind, so Unauthorized still reaches the caller as such; a
// failed decode becomes Invalid with the decoder's message.
ApiResult<income::IncomeReport> decode_income_answer(const crypto::PersonalKey& key, std::uint64_t account_id,
                                                     std::int32_t year,
                                                     const ApiResult<income::WireIncomeResponse>& loaded) {
    if (!loaded) return fail(loaded.error());
    auto report = income::decode_income(key, account_id, year, *loaded);
    if (!report) return fail(ApiError{ApiErrorKind::Invalid, std::move(report).error()});
    return std::move(*report);
}

// Moves the history out of `loaded`, so call it once per answer. An answer for 2024 when 2025 was
// asked for gives none, just as a failed load does.
std::optional<exchange_rates::RateHistory> history_of_year(ApiResult<exchange_rates::RateHistory>& loaded,
                                                           std::int32_t year) {
    if (!loaded || loaded->year != year) return std::nullopt;
    return std::move(*loaded);
}

SavedDoomsdayScenario saved_scenario(const crypto::PersonalKey& key, std::uint64_t account_id,
                                     const ApiResult<doomsday::WireDoomsdayScenario>& loaded) {
    SavedDoomsdayScenario saved;
    if (!loaded) {
        saved.scenario = fail(loaded.error().message);
        return saved;
    }
    // Set before decoding, so a scenario that cannot be opened still carries its revision:
    // revision 7 with unreadable text gives an error message and 7, not 0.
    saved.revision = loaded->revision;
    if (!loaded->scenario_encrypted) return saved;
    auto scenario = doomsday::decode_doomsday_scenario(key, account_id, *loaded->scenario_encrypted);
    if (scenario) {
        // A filled optional means a scenario was saved; the default nullopt, returned above, is
        // also a success and means nothing was.
        saved.scenario = std::optional<doomsday::DoomsdayScenario>(std::move(*scenario));
    } else {
        saved.scenario = fail(std::move(scenario).error());
    }
    return saved;
}

// Here a failure leaves only the message: unlike the scenario, the revision is lost when the rows
// do not decode.
Result<SavedPriceProviders, std::string> saved_providers(const crypto::PersonalKey& key, std::uint64_t account_id,
                                                         const ApiResult<price_feeds::WirePriceProviders>& loaded) {
    if (!loaded) return fail(loaded.error().message);
    auto settings = price_feeds::decode_provider_rows(key, account_id, loaded->providers);
    if (!settings) return fail(std::move(settings).error());
    return SavedPriceProviders{std::move(*settings), loaded->revision};
}

}  // namespace

std::chrono::year_month_day local_today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_year counts from 1900 and tm_mon from 0, so 9 March 2025 arrives as 125, 2, 9.
    return std::chrono::year_month_day{std::chrono::year{local.tm_year + 1900},
                                       std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)},
                                       std::chrono::day{static_cast<unsigned>(local.tm_mday)}};
}

std::string date_text(std::chrono::year_month_day date) {
    // Ten characters and the terminator for a four-digit year; even the lowest chrono year, as in
    // "-32767-12-31", fits.
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return text;
}

asio::awaitable<ApiResult<AccountData>> load_account_data(api::NorvexClient client,
                                                          norvex::account::AccountSession session,
                                                          crypto::PersonalKey key, CancelFlag cancelled) {
    // `key` lives in this frame and wipes itself when the frame goes, also
    // when the job is aborted at a suspension point.
    const std::uint64_t given_id = session.user.id;
    ApiResult<norvex::account::AccountSession> reloaded = co_await requests::account(client);
    // Tested before the flag, so an expired session is reported as Unauthorized even if the load
    // was cancelled meanwhile.
    if (!reloaded && reloaded.error().kind == ApiErrorKind::Unauthorized) co_return fail(std::move(reloaded).error());
    if (reloaded) session = std::move(*reloaded);
    // given_id was taken before the reload could replace the session: given 7 and answered 9, the
    // load stops before any data is requested. After a failed reload the ids are equal and only
    // the flag counts.
    if (is_set(cancelled) || session.user.id != given_id) co_return fail(cancelled_error());

    // Read once and used for the request, the income year and the rate history, so a load that
    // runs past midnight on 31 December does not mix two years.
    const std::chrono::year_month_day today = local_today();
    const std::int32_t year = static_cast<int>(today.year());
    const std::uint64_t account_id = session.user.id;
    DashboardData loaded = co_await load_dashboard_data(client, session, key, account_id, date_text(today), year);
    if (is_set(cancelled)) co_return fail(cancelled_error());

    // Other portfolio failures pass here and leave the field empty below. This check comes first,
    // so an expired session wins over an inventory or income error.
    if (!loaded.portfolio && loaded.portfolio.error().kind == ApiErrorKind::Unauthorized) {
        co_return fail(loaded.portfolio.error());
    }
    Result<SavedPriceProviders, std::string> providers = saved_providers(key, account_id, loaded.price_providers);
    if (!loaded.inventory) co_return fail(loaded.inventory.error());
    ApiResult<income::IncomeReport> income = decode_income_answer(key, account_id, year, loaded.income);
    if (!income) co_return fail(std::move(income).error());

    // The values follow the member order of AccountData and are evaluated left to right. The
    // session is moved out first, which is why the later calls use the account_id copied earlier.
    AccountData data{std::move(session),
                     today,
                     date_text(today),
                     std::nullopt,
                     std::move(*loaded.inventory),
                     std::move(*income),
                     std::nullopt,
                     history_of_year(loaded.rate_history, year),
                     saved_scenario(key, account_id, loaded.doomsday_scenario),
                     std::move(providers)};
    if (loaded.portfolio) data.portfolio = std::move(*loaded.portfolio);
    if (loaded.exchange_rates) data.exchange_rates = std::move(*loaded.exchange_rates);
    co_return data;
}

// Reads no cancel flag and does not reload the account, so the caller must pass the id that
// belongs to `key` and decide whether the result is still wanted.
asio::awaitable<ApiResult<IncomeYearData>> load_income_year(api::NorvexClient client, crypto::PersonalKey key,
                                                            std::uint64_t account_id, std::int32_t year) {
    IncomeYearRecords loaded = co_await load_income_data(std::move(client), year);
    ApiResult<income::IncomeReport> income = decode_income_answer(key, account_id, year, loaded.income);
    if (!income) co_return fail(std::move(income).error());
    // A rate history that failed or is for another year becomes none here and does not end the
    // job.
    IncomeYearData data{std::move(*income), history_of_year(loaded.rate_history, year)};
    co_return data;
}

}  // namespace norvex::jobs
