#pragma once
// Dates ("YYYY-MM-DD"), timestamps (RFC 3339), month names and country names
// turned into display text for the three interface languages. The amounts
// of the format module are in format.h.
//
// Pure functions apart from the system's local time zone (localtime_r), which
// the timestamp routines consult; any thread.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/locale.h"

namespace norvex::format {

// An instant in UTC and the offset from UTC of the zone it is shown in.
struct Timestamp {
    std::chrono::sys_time<std::chrono::microseconds> instant;
    std::chrono::seconds offset{0};
};

// "5 Mar 2024" (en), "2024. márc. 5." (hu), "5 mart. 2024" (ro) from the first
// ten characters of the text; "—" for the empty text; any text that does not
// start with a calendar date comes back unchanged.
std::string format_date(Locale locale, std::string_view text);

// Lower-case full month name for sentences; the month is clamped to 1..12.
std::string_view month_long_name(Locale locale, std::int32_t month);

// Name of one of the 33 known upper-case ISO 3166 alpha-2 codes, else none.
std::optional<std::string_view> country_name(Locale locale, std::string_view code);

// Date and time at the timestamp's offset: "5 Mar 2024, 14:03:07" (en, ro),
// "2024. márc. 5. 14:03:07" (hu). The time format understands "%H", "%M",
// "%S", "%:z" (offset as "+02:00") and "%%"; every other character is copied.
std::string format_local_datetime(Locale locale, const Timestamp& timestamp, std::string_view time_format);

// An RFC 3339 timestamp, or "YYYY-MM-DD HH:MM:SS[.f]" taken as UTC, shown in
// the system's local time zone; any other text is shown as a date.
std::string format_timestamp(Locale locale, std::string_view text, std::string_view time_format);

// A quote's local time labelled with its UTC offset, followed by its quote date
// when that differs from the local date of the timestamp.
std::string format_quote_time(Locale locale, std::optional<std::string_view> quote_date,
                              std::optional<std::string_view> quote_timestamp);

}  // namespace norvex::format
