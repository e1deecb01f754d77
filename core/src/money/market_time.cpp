/*
 * Converts market time stamps between text and UTC time points. Both date-time parsers start with
 * date_time_at_start, which reads the common prefix and reports where it stopped; parse_rfc3339
 * then needs an offset in the remainder, while parse_naive_datetime needs the remainder to be
 * empty. Malformed text gives an empty optional, never a partial result. The routines that go from
 * a time point to a day or to text round down, so moments before 1970 land on the right day.
 */
#include "money/market_time.h"

#include <cstdio>

namespace norvex::price_feeds {

namespace {

using namespace std::chrono;

// Reads exactly `count` ASCII digits at `at`.
std::optional<int> digits(std::string_view text, std::size_t at, std::size_t count) {
    if (at + count > text.size()) return std::nullopt;
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

std::optional<sys_days> date_at_start(std::string_view text) {
    // Only the first ten characters are examined; callers decide what may follow.
    if (text.size() < 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    auto y = digits(text, 0, 4);
    auto m = digits(text, 5, 2);
    auto d = digits(text, 8, 2);
    if (!y || !m || !d) return std::nullopt;
    year_month_day date{year(*y), month(static_cast<unsigned>(*m)), day(static_cast<unsigned>(*d))};
    // Must precede the conversion, since sys_days would roll 2023-02-30 over to 2 March.
    if (!date.ok()) return std::nullopt;
    return sys_days(date);
}

// "YYYY-MM-DD?HH:MM:SS[.f]" at the start; the position after it.
struct DateTimePart {
    // The clock as written, with no offset applied yet.
    UtcTime time;
    std::size_t end = 0;
};

std::optional<DateTimePart> date_time_at_start(std::string_view text) {
    auto date = date_at_start(text);
    // From here on, positions up to 18 can be read without further checks.
    if (!date || text.size() < 19) return std::nullopt;
    const char separator = text[10];
    if (separator != 'T' && separator != 't' && separator != ' ') return std::nullopt;
    if (text[13] != ':' || text[16] != ':') return std::nullopt;
    auto h = digits(text, 11, 2);
    auto mi = digits(text, 14, 2);
    auto s = digits(text, 17, 2);
    // 60 stands for a leap second; it is counted into the next minute.
    if (!h || !mi || !s || *h > 23 || *mi > 59 || *s > 60) return std::nullopt;
    std::size_t at = 19;
    std::int64_t micros = 0;
    if (at < text.size() && text[at] == '.') {
        ++at;
        const std::size_t first = at;
        // Worth of the next digit in microseconds: ".25" adds 200000 and 50000. After six digits
        // it reaches 0, and later digits are consumed without effect.
        std::int64_t scale = 100000;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            if (scale > 0) {
                micros += (text[at] - '0') * scale;
                scale /= 10;
            }
            ++at;
        }
        if (at == first) return std::nullopt;
    }
    // Plain addition carries a second of 60 onward: 23:59:60 becomes 00:00:00 of the next day.
    UtcTime time = UtcTime(*date) + hours(*h) + minutes(*mi) + seconds(*s) + microseconds(micros);
    return DateTimePart{time, at};
}

}  // namespace

std::optional<ZonedTime> parse_rfc3339(std::string_view text) {
    auto part = date_time_at_start(text);
    if (!part) return std::nullopt;
    std::string_view rest = text.substr(part->end);
    if (rest == "Z" || rest == "z") return ZonedTime{part->time, minutes(0)};
    if (rest.size() != 6 || (rest[0] != '+' && rest[0] != '-') || rest[3] != ':') return std::nullopt;
    auto oh = digits(rest, 1, 2);
    auto om = digits(rest, 4, 2);
    if (!oh || !om || *oh > 23 || *om > 59) return std::nullopt;
    minutes offset = hours(*oh) + minutes(*om);
    if (rest[0] == '-') offset = -offset;
    // 14:00:00+02:00 gives the instant 12:00 UTC and an offset of 120 minutes.
    return ZonedTime{part->time - offset, offset};
}

std::optional<UtcTime> parse_naive_datetime(std::string_view text) {
    auto part = date_time_at_start(text);
    // Anything left over fails, so a text ending in "Z" is not accepted as naive.
    if (!part || part->end != text.size()) return std::nullopt;
    return part->time;
}

std::string format_rfc3339_millis(UtcTime time) {
    const auto millis = floor<milliseconds>(time);
    const sys_days day = floor<days>(millis);
    const year_month_day date(day);
    // The day was floored from the same value, so the clock is non-negative and its parts fit
    // their padded widths.
    const hh_mm_ss<milliseconds> clock(millis - day);
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()), static_cast<int>(clock.subseconds().count()));
    return buffer;
}

std::optional<sys_days> parse_canonical_date(std::string_view text) {
    // date_at_start accepts longer text, so the exact length is enforced here.
    if (text.size() != 10) return std::nullopt;
    auto date = date_at_start(text);
    if (!date) return std::nullopt;
    // Digits were required everywhere, so the text is its own canonical form.
    return date;
}

std::string format_date(sys_days day) {
    const year_month_day date(day);
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return buffer;
}

sys_days utc_day(UtcTime time) { return floor<days>(time); }

std::optional<sys_days> last_sunday_of_month(year y, month m) {
    // Month 13, for instance, gives none; the date arithmetic below needs valid parts.
    if (!y.ok() || !m.ok()) return std::nullopt;
    // Start at the month's last day and step back to a Sunday.
    sys_days day = sys_days(y / m / last);
    while (weekday(day) != Sunday) day -= days(1);
    return day;
}

}  // namespace norvex::price_feeds
