/*
 * Reads, writes and shifts calendar dates. Parsing consumes a view from the front, piece by piece,
 * and gives up at the first piece that does not fit; writing pads each field. Canonical text is
 * simply the two run in sequence, so whatever parses comes out in one spelling.
 */
#include "base/calendar.h"

#include <cstdlib>

namespace norvex::calendar {

namespace {

using namespace std::chrono;

// Digits of [min, max] count at the front of `text`, which is advanced past
// them.
std::optional<std::int64_t> take_number(std::string_view& text, std::size_t min_digits, std::size_t max_digits) {
    std::size_t count = 0;
    std::int64_t value = 0;
    // Stopping at the maximum also keeps the value small. Surplus digits stay in the text and make
    // the caller's next check fail: "12024-01-01" without a sign yields 1202, then finds "4" where
    // "-" is due.
    while (count < text.size() && count < max_digits && text[count] >= '0' && text[count] <= '9') {
        value = value * 10 + (text[count] - '0');
        ++count;
    }
    if (count < min_digits) return std::nullopt;
    text.remove_prefix(count);
    return value;
}

bool take_char(std::string_view& text, char c) {
    if (text.empty() || text.front() != c) return false;
    text.remove_prefix(1);
    return true;
}

void append_padded(std::string& out, long long value, std::size_t width) {
    const std::string digits = std::to_string(value);
    // A value wider than the field is written whole, never cut.
    if (digits.size() < width) out.append(width - digits.size(), '0');
    out += digits;
}

}  // namespace

std::optional<Date> parse_date(std::string_view text) {
    std::int64_t sign = 1;
    std::size_t max_year_digits = 4;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        sign = text.front() == '-' ? -1 : 1;
        text.remove_prefix(1);
        // A signed year may be longer, within the range of the calendar type.
        max_year_digits = 5;
    }
    const auto year_value = take_number(text, 1, max_year_digits);
    if (!year_value || !take_char(text, '-')) return std::nullopt;
    const auto month_value = take_number(text, 1, 2);
    if (!month_value || !take_char(text, '-')) return std::nullopt;
    const auto day_value = take_number(text, 1, 2);
    if (!day_value || !text.empty()) return std::nullopt;

    const std::int64_t signed_year = sign * *year_value;
    // Five digits reach 99999, but the calendar's year ends at 32767, so the range is checked
    // before the narrowing cast.
    if (signed_year < static_cast<int>(year::min()) || signed_year > static_cast<int>(year::max())) {
        return std::nullopt;
    }
    const Date date{year(static_cast<int>(signed_year)), month(static_cast<unsigned>(*month_value)),
                    day(static_cast<unsigned>(*day_value))};
    // Two digits allow month 13, day 0 or 30 February; this is where they are refused.
    if (!date.ok()) return std::nullopt;
    return date;
}

std::string iso_date(const Date& date) {
    const int y = static_cast<int>(date.year());
    std::string out;
    if (y < 0) {
        out += '-';
    } else if (y > 9999) {
        out += '+';
    }
    // The sign is already written, so only the magnitude is padded: -1 gives "-0001".
    append_padded(out, std::llabs(y), 4);
    out += '-';
    append_padded(out, static_cast<unsigned>(date.month()), 2);
    out += '-';
    append_padded(out, static_cast<unsigned>(date.day()), 2);
    return out;
}

std::optional<std::string> canonical_date(std::string_view text) {
    const auto date = parse_date(text);
    if (!date) return std::nullopt;
    return iso_date(*date);
}

Date add_months_clamped(const Date& date, std::int64_t months) {
    // Moving year and month without the day carries across years and never forms an impossible
    // date: 30 November 2024 plus 3 is February 2025, whose last day, 28, then replaces 30.
    const year_month moved = date.year() / date.month() + std::chrono::months(months);
    const day last = year_month_day_last(moved.year(), month_day_last(moved.month())).day();
    return Date{moved.year(), moved.month(), date.day() <= last ? date.day() : last};
}

}  // namespace norvex::calendar
