#pragma once
// Conversion of amounts between the six currencies with the euro reference
// rates of one publication, and the choice of the publication in force on a
// date. Rates stay as the server's decimal text and are read at every
// conversion; a conversion that cannot be made is absent, never zero.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/int128.h"
#include "json/fields.h"
#include "money/format.h"

namespace norvex::exchange_rates {

using format::Currency;
using int128::i128;

// How many units of each currency one unit of the base currency buys, as the
// server's decimal text ("4.9750").
using RateMap = std::map<Currency, std::string>;

// One publication: the argument of every conversion.
struct DatedRates {
    std::string date;  // "YYYY-MM-DD"
    RateMap rates;

    bool operator==(const DatedRates&) const = default;
};

// The daily publications of one calendar year, newest first.
struct RateHistory {
    std::int32_t year = 0;
    std::string through;  // last date the history covers
    std::optional<std::string> provisional_on;  // a later date answered with the newest publication
    std::vector<DatedRates> days;
    bool using_fallback = false;

    bool operator==(const RateHistory&) const = default;

    // The answer of GET /api/v1/market-data/exchange-rates/history/{year}.
    static json::JsonResult<RateHistory> read_body(std::string_view body);
};

// An exact conversion: numerator over a positive denominator.
struct Fraction {
    i128 numerator = 0;
    i128 denominator = 1;

    bool operator==(const Fraction&) const = default;
};

// A conversion made with the publication in force on a date.
struct DatedConversion {
    std::optional<i128> value;
    std::optional<std::string> rates_date;  // date of the publication used, when one was used
    bool provisional = false;  // the date asked for is the history's provisional day

    bool operator==(const DatedConversion&) const = default;
};

// The latest publication as the server answers it.
struct ExchangeRates {
    std::string source;
    std::string base;
    std::string date;
    RateMap rates;
    bool using_fallback = false;

    bool operator==(const ExchangeRates&) const = default;

    // The publication as the argument of a conversion (date and rates only).
    DatedRates as_dated() const;

    // The answer of GET /api/v1/market-data/exchange-rates.
    static json::JsonResult<ExchangeRates> read_body(std::string_view body);
};

// Rate text scaled by 10^8 ("4.9750" is 497500000). Absent for anything but
// digits with at most eight decimals, and for zero.
std::optional<i128> rate_units(std::string_view text);

// amount × rate(to) ÷ rate(from), unrounded. The same currency or a zero
// amount needs no rates; otherwise both currencies must carry a readable rate.
std::optional<Fraction> convert_exact(i128 cents, Currency from, Currency to, const DatedRates* rates);

// The exact conversion rounded to the cent, halves away from zero.
std::optional<i128> convert_cents(i128 cents, Currency from, Currency to, const DatedRates* rates);

// The latest publication on or before the date, within the history's year;
// the provisional day after the history's end is answered too. Points into
// the history.
const DatedRates* rates_on(std::string_view date, const RateHistory* history);

// Converts with the publication in force on the date.
DatedConversion value_on_date(i128 cents, Currency from, Currency to, std::string_view date,
                              const RateHistory* history);

// The JSON records as the server writes them. A map of rates is an object
// keyed by the six currency codes exactly (any other key fails the read),
// each rate a JSON string; a repeated code keeps the last rate.
const json::Record<DatedRates>& dated_rates_record();
const json::Record<RateHistory>& rate_history_record();
const json::Record<ExchangeRates>& exchange_rates_record();

}  // namespace norvex::exchange_rates
