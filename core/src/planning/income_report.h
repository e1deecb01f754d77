#pragma once
// A year of income as the income page and the dashboard use it: the
// server's entries and the realized sales of portfolio holdings, decrypted,
// checked and sorted newest first, with the saved monthly spending.
//
// Pure functions; any thread (the loading jobs call the decoder).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "planning/income.h"
#include "planning/income_wire.h"
#include "security/crypto.h"

namespace norvex::income {

// The saved monthly spending, its amount decrypted.
struct MonthlySpending {
    std::string amount;
    std::uint64_t revision = 0;
    Currency currency = Currency::EUR;

    bool operator==(const MonthlySpending&) const = default;
};

struct IncomeReport {
    std::vector<ReportEntry> entries;  // newest first, then by id
    std::optional<MonthlySpending> spending;
    std::uint64_t pending_dividends = 0;  // dividends whose amount is still "pending"
    std::uint64_t stale_sales = 0;  // sales whose saved tax no longer fits their trades
    std::int32_t first_year = 0;  // year of the account's first income

    bool operator==(const IncomeReport&) const = default;
};

// The year's report, or the message of the first record that fails.
Result<IncomeReport, std::string> decode_income(const crypto::PersonalKey& key, std::uint64_t account_id,
                                                std::int32_t year, const WireIncomeResponse& response);

// The field paths of an income entry and of the monthly spending.
std::string income_field_path(std::string_view entry_id, std::string_view field);
std::string monthly_spending_path(Currency currency);

}  // namespace norvex::income
