#pragma once
// The time stamps of market data: RFC 3339 date-times read from provider
// answers and written as UTC with milliseconds, and "YYYY-MM-DD" dates. The
// system's time-zone data is never consulted.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace norvex::price_feeds {

using UtcTime = std::chrono::sys_time<std::chrono::microseconds>;

struct ZonedTime {
    UtcTime instant;  // the moment, in UTC
    std::chrono::minutes offset{0};  // the offset the text was written in
};

// "YYYY-MM-DD", then "T", "t" or a space, "HH:MM:SS", an optional fraction
// (digits past the microsecond are dropped), then "Z", "z" or "+HH:MM" /
// "-HH:MM".
std::optional<ZonedTime> parse_rfc3339(std::string_view text);

// The same without the offset part, taken as it is (local to nobody).
std::optional<UtcTime> parse_naive_datetime(std::string_view text);

// "YYYY-MM-DDTHH:MM:SS.mmmZ", cut to whole milliseconds.
std::string format_rfc3339_millis(UtcTime time);

// A valid calendar date written exactly as "YYYY-MM-DD".
std::optional<std::chrono::sys_days> parse_canonical_date(std::string_view text);
std::string format_date(std::chrono::sys_days day);

// The UTC calendar date of the moment.
std::chrono::sys_days utc_day(UtcTime time);

// The last Sunday of the month; none for a year outside the calendar's range.
std::optional<std::chrono::sys_days> last_sunday_of_month(std::chrono::year year, std::chrono::month month);

}  // namespace norvex::price_feeds
