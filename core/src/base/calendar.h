#pragma once
// Calendar dates typed by the user or kept in settings: the lenient
// "year-month-day" reading (one or two digits for the month and the day),
// the canonical "YYYY-MM-DD" text, and moving a date by whole months.
//
// Pure functions; any thread.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace norvex::calendar {

using Date = std::chrono::year_month_day;

// The earliest date the forms accept, as canonical text.
inline constexpr std::string_view EARLIEST_DATE = "1000-01-01";

// A real calendar day written as a year of one to four digits (or a sign and
// more digits), "-", a month of one or two digits, "-", a day of one or two
// digits, and nothing else. "2024-5-7" reads as 7 May 2024.
std::optional<Date> parse_date(std::string_view text);

// "YYYY-MM-DD" for the years 0 to 9999; other years carry their sign and at
// least four digits ("+12024-01-01", "-0001-01-01"), which sort before every
// four-digit year.
std::string iso_date(const Date& date);

// The date the text names, written canonically; absent when it names none.
std::optional<std::string> canonical_date(std::string_view text);

// The date moved by `months` calendar months, the day of month kept but
// clamped to the target month's last day (31 January + 1 is the last day of
// February).
Date add_months_clamped(const Date& date, std::int64_t months);

}  // namespace norvex::calendar
