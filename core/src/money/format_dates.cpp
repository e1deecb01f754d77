/*
 * Parses date and timestamp text strictly, then renders it with per-language tables. A timestamp
 * passes through parse_instant, which joins the date, clock and offset parsers into one UTC
 * instant; local_offset_at supplies the zone offset, and format_local_datetime shifts the instant
 * and prints its two halves. Text that fails as a timestamp falls back to format_date, which hands
 * back what it cannot parse, so bad input still yields something to show. The month and country
 * tables depend on one shared language order.
 */
#include "money/format_dates.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "money/format.h"
#include "settings/i18n.h"

namespace norvex::format {
namespace {

using namespace std::chrono;

// Rows are picked by locale_index and columns by month minus one. The dots belong to the entries,
// because format_date adds none after the month; "mai" goes without one.
constexpr std::string_view SHORT_MONTHS[3][12] = {
    {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"},
    {"jan.", "febr.", "márc.", "ápr.", "máj.", "jún.", "júl.", "aug.", "szept.", "okt.", "nov.", "dec."},
    {"ian.", "feb.", "mart.", "apr.", "mai", "iun.", "iul.", "aug.", "sept.", "oct.", "nov.", "dec."},
};

// Same row order as SHORT_MONTHS. month_long_name returns views straight into these literals, so
// its results stay valid for the whole run.
constexpr std::string_view LONG_MONTHS[3][12] = {
    {"january", "february", "march", "april", "may", "june", "july", "august", "september", "october", "november",
     "december"},
    {"január", "február", "március", "április", "május", "június", "július", "augusztus", "szeptember", "október",
     "november", "december"},
    {"ianuarie", "februarie", "martie", "aprilie", "mai", "iunie", "iulie", "august", "septembrie", "octombrie",
     "noiembrie", "decembrie"},
};

struct Country {
    std::string_view code;
    std::string_view names[3];  // en, hu, ro
};

// Romanian names use the comma-below letters Ț/ț (U+021A, U+021B).
constexpr Country COUNTRIES[] = {
    {"AT", {"Austria", "Ausztria", "Austria"}},
    {"BE", {"Belgium", "Belgium", "Belgia"}},
    {"BG", {"Bulgaria", "Bulgária", "Bulgaria"}},
    {"CA", {"Canada", "Kanada", "Canada"}},
    {"CH", {"Switzerland", "Svájc", "Elve\u021Bia"}},
    {"CY", {"Cyprus", "Ciprus", "Cipru"}},
    {"CZ", {"Czechia", "Csehország", "Cehia"}},
    {"DE", {"Germany", "Németország", "Germania"}},
    {"DK", {"Denmark", "Dánia", "Danemarca"}},
    {"EE", {"Estonia", "Észtország", "Estonia"}},
    {"ES", {"Spain", "Spanyolország", "Spania"}},
    {"FI", {"Finland", "Finnország", "Finlanda"}},
    {"FR", {"France", "Franciaország", "Fran\u021Ba"}},
    {"GB", {"United Kingdom", "Egyesült Királyság", "Regatul Unit"}},
    {"GR", {"Greece", "Görögország", "Grecia"}},
    {"HR", {"Croatia", "Horvátország", "Croa\u021Bia"}},
    {"HU", {"Hungary", "Magyarország", "Ungaria"}},
    {"IE", {"Ireland", "Írország", "Irlanda"}},
    {"IT", {"Italy", "Olaszország", "Italia"}},
    {"JP", {"Japan", "Japán", "Japonia"}},
    {"LT", {"Lithuania", "Litvánia", "Lituania"}},
    {"LU", {"Luxembourg", "Luxemburg", "Luxemburg"}},
    {"LV", {"Latvia", "Lettország", "Letonia"}},
    {"MT", {"Malta", "Málta", "Malta"}},
    {"NL", {"Netherlands", "Hollandia", "\u021A\u0103rile de Jos"}},
    {"NO", {"Norway", "Norvégia", "Norvegia"}},
    {"PL", {"Poland", "Lengyelország", "Polonia"}},
    {"PT", {"Portugal", "Portugália", "Portugalia"}},
    {"RO", {"Romania", "Románia", "România"}},
    {"SE", {"Sweden", "Svédország", "Suedia"}},
    {"SI", {"Slovenia", "Szlovénia", "Slovenia"}},
    {"SK", {"Slovakia", "Szlovákia", "Slovacia"}},
    {"US", {"United States", "Egyesült Államok", "Statele Unite"}},
};

// Used as an unchecked index, so the values of Locale must be 0, 1, 2 in the table order en, hu,
// ro. A new language needs a row in both month tables and a name in each Country first.
std::size_t locale_index(Locale locale) { return static_cast<std::size_t>(locale); }

// Reads a fixed number of ASCII digits starting at `at`.
std::optional<int> digits_at(std::string_view text, std::size_t at, std::size_t count) {
    // Checked up front so that the loop can index without a test of its own.
    if (at + count > text.size()) return std::nullopt;
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        // "2024" grows as 2, 20, 202, 2024. Callers ask for at most four digits, so the int cannot
        // overflow.
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// Exactly "YYYY-MM-DD" naming a day the calendar has.
std::optional<year_month_day> parse_date(std::string_view text) {
    // The length test comes first because it makes positions 4 and 7 readable.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    const auto y = digits_at(text, 0, 4);
    const auto m = digits_at(text, 5, 2);
    const auto d = digits_at(text, 8, 2);
    if (!y || !m || !d) return std::nullopt;
    const year_month_day date{year{*y}, month{static_cast<unsigned>(*m)}, day{static_cast<unsigned>(*d)}};
    // The digits alone allow month 13 or day 0; ok() refuses those and also 2023-02-29, while
    // 2024-02-29 passes.
    if (!date.ok()) return std::nullopt;
    return date;
}

// The zero padding matters: format_date parses this text again, and format_quote_time compares it
// character by character with a quote date.
std::string iso_date(const year_month_day& date) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return buffer;
}

// "HH:MM:SS" with an optional "." and one or more fraction digits, from `at`
// to the returned position. Fractions finer than a microsecond are dropped.
struct ClockTime {
    microseconds since_midnight;
    std::size_t end;
};

std::optional<ClockTime> parse_clock(std::string_view text, std::size_t at) {
    if (at + 8 > text.size() || text[at + 2] != ':' || text[at + 5] != ':') return std::nullopt;
    const auto h = digits_at(text, at, 2);
    const auto m = digits_at(text, at + 3, 2);
    const auto s = digits_at(text, at + 6, 2);
    // Second 60 is refused, so a leap-second timestamp is not an instant here and gets displayed
    // as a plain date.
    if (!h || !m || !s || *h > 23 || *m > 59 || *s > 59) return std::nullopt;
    microseconds time = hours{*h} + minutes{*m} + seconds{*s};
    std::size_t end = at + 8;
    if (end < text.size() && text[end] == '.') {
        std::size_t digit_count = 0;
        std::int64_t micros = 0;
        // During the loop end rests on the last character consumed, at first the dot, which is why
        // the test looks one ahead.
        while (end + 1 < text.size() && text[end + 1] >= '0' && text[end + 1] <= '9') {
            // Digits after the sixth are still counted and stepped over, so the offset parser
            // starts behind them: ".1234567" gives 123456.
            if (digit_count < 6) micros = micros * 10 + (text[end + 1] - '0');
            ++digit_count;
            ++end;
        }
        if (digit_count == 0) return std::nullopt;
        // Scales a short fraction up to microseconds: ".5" leaves 5, and five rounds make it
        // 500000.
        for (std::size_t i = digit_count; i < 6; ++i) micros *= 10;
        time += microseconds{micros};
        ++end;  // past the last digit
    }
    return ClockTime{time, end};
}

// "Z", "z" or "+HH:MM"/"-HH:MM" making up the rest of the text.
std::optional<seconds> parse_offset(std::string_view rest) {
    if (rest == "Z" || rest == "z") return seconds{0};
    if (rest.size() != 6 || (rest[0] != '+' && rest[0] != '-') || rest[3] != ':') return std::nullopt;
    const auto h = digits_at(rest, 1, 2);
    const auto m = digits_at(rest, 4, 2);
    if (!h || !m || *h > 23 || *m > 59) return std::nullopt;
    const seconds magnitude = hours{*h} + minutes{*m};
    // The sign covers hours and minutes together: "-03:30" is -12600 seconds.
    return rest[0] == '-' ? -magnitude : magnitude;
}

// An RFC 3339 date-time with its offset, else "YYYY-MM-DD HH:MM:SS[.f]"
// taken as UTC.
std::optional<sys_time<microseconds>> parse_instant(std::string_view text) {
    // Ten characters of date, a separator and eight of clock; this also makes text[10] readable
    // below.
    if (text.size() < 19) return std::nullopt;
    const auto date = parse_date(text.substr(0, 10));
    if (!date) return std::nullopt;
    const char separator = text[10];
    const auto clock = parse_clock(text, 11);
    if (!clock) return std::nullopt;
    const sys_time<microseconds> wall = sys_days{*date} + clock->since_midnight;

    const std::string_view rest = text.substr(clock->end);
    if (separator == 'T' || separator == 't' || separator == ' ') {
        // The written clock is ahead of UTC by the offset, so it is subtracted: 12:00:00+02:00 is
        // 10:00 UTC.
        if (const auto offset = parse_offset(rest)) return wall - *offset;
    }
    // Only the space form may omit the offset. With "T" and no offset the text is not an instant.
    if (separator == ' ' && rest.empty()) return wall;
    return std::nullopt;
}

// Offset of the system's local time zone at a UTC instant. An instant that
// the C library cannot convert is shown at UTC.
seconds local_offset_at(sys_time<microseconds> instant) {
    // floor, not truncation, so that half a second before 1970 becomes second -1 instead of 0.
    const std::time_t t = static_cast<std::time_t>(floor<seconds>(instant).time_since_epoch().count());
    std::tm local{};
    if (localtime_r(&t, &local) == nullptr) return seconds{0};
    // Seconds east of UTC, with daylight saving as it applies at this instant, not as of now.
    return seconds{local.tm_gmtoff};
}

// Writes the last two decimal digits, so 7 becomes "07". The value must not be negative, or the
// characters would fall below '0'.
void append_two_digits(std::string& out, long long value) {
    out += static_cast<char>('0' + value / 10 % 10);
    out += static_cast<char>('0' + value % 10);
}

// The strftime-style subset the callers use: %H %M %S %:z %%.
std::string format_time(std::string_view pattern, const hh_mm_ss<microseconds>& time, seconds offset) {
    std::string out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const std::string_view ahead = pattern.substr(i);
        if (ahead.starts_with("%H")) {
            append_two_digits(out, time.hours().count());
        } else if (ahead.starts_with("%M")) {
            append_two_digits(out, time.minutes().count());
        } else if (ahead.starts_with("%S")) {
            append_two_digits(out, time.seconds().count());
        } else if (ahead.starts_with("%%")) {
            out += '%';
        } else if (ahead.starts_with("%:z")) {
            // The sign is printed separately, so the arithmetic runs on the magnitude: -12600
            // seconds is 210 minutes, printed as "-03:30".
            const long long total_minutes = std::abs(offset.count()) / 60;
            out += offset.count() < 0 ? '-' : '+';
            append_two_digits(out, total_minutes / 60);
            out += ':';
            append_two_digits(out, total_minutes % 60);
            // The conversion has three characters: two are skipped here and the third by the loop.
            // The continue avoids the extra step at the bottom.
            i += 2;
            continue;
        } else {
            // A "%" with an unknown letter also lands here, so "%Y" comes out as "%Y".
            out += pattern[i];
            continue;
        }
        ++i;  // the conversion letter
    }
    return out;
}

struct LocalDateTime {
    year_month_day date;
    hh_mm_ss<microseconds> time;
};

// Adding the offset makes the UTC clock read as local time: 23:30 at +02:00 becomes 01:30 on the
// next day. Flooring to days keeps the time of day non-negative before 1970 too.
LocalDateTime to_local(const Timestamp& timestamp) {
    const sys_time<microseconds> local = timestamp.instant + timestamp.offset;
    const sys_days day = floor<days>(local);
    return {year_month_day{day}, hh_mm_ss<microseconds>{local - day}};
}

std::string quote_date_label(Locale locale) { return i18n::tr(locale, "quote date"); }

}  // namespace

std::string format_date(Locale locale, std::string_view text) {
    if (text.empty()) return std::string(ABSENT);
    const auto date = parse_date(text.substr(0, 10));
    // Returns the whole text, not the ten characters that were tried.
    if (!date) return std::string(text);

    const std::string_view month = SHORT_MONTHS[locale_index(locale)][static_cast<unsigned>(date->month()) - 1];
    const std::string day = std::to_string(static_cast<unsigned>(date->day()));
    // Taken from the padded form so that a year such as 0987 keeps its leading zero.
    const std::string year = iso_date(*date).substr(0, 4);
    std::string out;
    if (locale == Locale::Hu) {
        out.append(year).append(". ").append(month).append(" ").append(day).append(".");
    } else {
        out.append(day).append(" ").append(month).append(" ").append(year);
    }
    return out;
}

std::string_view month_long_name(Locale locale, std::int32_t month) {
    const std::int32_t clamped = month < 1 ? 1 : (month > 12 ? 12 : month);
    return LONG_MONTHS[locale_index(locale)][clamped - 1];
}

std::optional<std::string_view> country_name(Locale locale, std::string_view code) {
    // The codes in the table are compared exactly, so "de" finds nothing.
    if (code.size() != 2) return std::nullopt;
    for (const auto& country : COUNTRIES) {
        if (country.code == code) return country.names[locale_index(locale)];
    }
    return std::nullopt;
}

std::string format_local_datetime(Locale locale, const Timestamp& timestamp, std::string_view time_format) {
    const LocalDateTime local = to_local(timestamp);
    // Going back through text lets format_date decide the month names and the order of the parts.
    std::string out = format_date(locale, iso_date(local.date));
    out += locale == Locale::Hu ? " " : ", ";
    out += format_time(time_format, local.time, timestamp.offset);
    return out;
}

std::string format_timestamp(Locale locale, std::string_view text, std::string_view time_format) {
    const auto instant = parse_instant(text);
    // The fallback still reads the first ten characters, so a valid date with an unreadable clock
    // shows as the date alone.
    if (!instant) return format_date(locale, text);
    return format_local_datetime(locale, Timestamp{*instant, local_offset_at(*instant)}, time_format);
}

std::string format_quote_time(Locale locale, std::optional<std::string_view> quote_date,
                              std::optional<std::string_view> quote_timestamp) {
    // A missing quote date is treated as empty, which format_date turns into the dash.
    const std::string_view date_text = quote_date.value_or("");
    if (!quote_timestamp) return format_date(locale, date_text);
    const auto instant = parse_instant(*quote_timestamp);
    if (!instant) return format_date(locale, date_text);

    // One offset serves the date, the clock and the printed "%:z", so the three agree.
    const Timestamp timestamp{*instant, local_offset_at(*instant)};
    std::string out = format_local_datetime(locale, timestamp, "%H:%M:%S UTC%:z");
    // Compared with the local date, not the UTC one: 2024-03-05T23:30:00Z at +02:00 falls on
    // 2024-03-06, so a quote date of 2024-03-05 is appended.
    if (!date_text.empty() && date_text != iso_date(to_local(timestamp).date)) {
        out.append(" \u00B7 ").append(quote_date_label(locale)).append(" \u00B7 ");
        out += format_date(locale, date_text);
    }
    return out;
}

}  // namespace norvex::format
