#pragma once
// Income lines of a year and their value in the display currency.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/int128.h"
#include "money/exchange_rates.h"
#include "money/format.h"

namespace norvex::income {

using format::Currency;
using int128::i128;

// Active work income, passive income, or a gain realized by a portfolio sale.
enum class IncomeClassification : std::uint8_t {
    Active = 0,
    Passive = 1,
    Realized = 2,
};

// One decrypted income line of a year: an income entry or a realized sale.
struct ReportEntry {
    i128 amount_cents = 0;
    std::string id;
    std::string type;
    std::string source;
    std::string detail;
    std::string amount;  // the amount as text, as stored or as written from the cents
    std::string received_on;  // "YYYY-MM-DD"
    std::optional<std::string> holding_id;
    std::uint64_t revision = 0;
    bool before_tax = false;  // a realized sale whose tax was not calculated
    IncomeClassification classification = IncomeClassification::Active;
    Currency currency = Currency::EUR;

    bool operator==(const ReportEntry&) const = default;
};

// A report line with its value at the rates of its receipt date.
struct ValuedReportEntry {
    ReportEntry entry;
    exchange_rates::DatedConversion conversion;

    bool operator==(const ValuedReportEntry&) const = default;
};

// Values each line, in order, in the display currency at the publication in
// force on its receipt date.
std::vector<ValuedReportEntry> value_report_entries(const std::vector<ReportEntry>& entries, Currency display,
                                                    const exchange_rates::RateHistory* history);

}  // namespace norvex::income
