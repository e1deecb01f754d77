/*
 * Checks the text shown for dates, month names, countries and timestamps in English, Hungarian and
 * Romanian. Functions that take a calendar date or an explicit offset do not need the process's
 * time zone. Those that read a timestamp do, so their tests share a fixture that sets TZ and later
 * puts the old value back. Bad input degrades in steps: an unreadable time leaves the date, an
 * unreadable date comes back unchanged, and empty text becomes a dash.
 */
#include "money/format_dates.h"

#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "settings/i18n.h"

namespace norvex::format {
namespace {

using namespace std::chrono;

// These are macros so that they join with neighbouring string literals at compile time, which a
// constant could not do. The escapes are the UTF-8 bytes of the two characters.
#define EM_DASH "\xE2\x80\x94"
#define MIDDLE_DOT "\xC2\xB7"

// Pins the process's local time zone for one test and restores it after.
class FormatTimestamp : public ::testing::Test {
protected:
    // Replaces TZ for the whole process. The tzset call makes the C library read the new value, so
    // a test calls this before it formats anything.
    void use_zone(const char* tz) {
        setenv("TZ", tz, 1);
        tzset();
    }
    void SetUp() override {
        // Copies the text, because the pointer from getenv may stop being valid once setenv
        // changes the variable.
        if (const char* tz = std::getenv("TZ")) saved_ = tz;
    }
    // Runs after a failed assertion too, so a broken test does not leave its zone to the next one.
    void TearDown() override {
        if (saved_) {
            setenv("TZ", saved_->c_str(), 1);
        } else {
            // An unset TZ means the system default, which is not the same as an empty one, so it
            // is removed and not set to "".
            unsetenv("TZ");
        }
        // Without this the C library could go on using the test's zone after the variable is
        // restored.
        tzset();
    }

private:
    // Empty when TZ was not set before the test.
    std::optional<std::string> saved_;
};

// POSIX zone strings need no time-zone database; the sign is inverted.
constexpr const char* UTC_PLUS_TWO = "<+02>-2";
// Two hours ahead of UTC in winter and three in summer. Summer time runs from the last Sunday of
// March at 03:00 to the last Sunday of October at 04:00, both in local time.
constexpr const char* BUCHAREST_RULES = "EET-2EEST,M3.5.0/3,M10.5.0/4";

TEST(FormatDate, ShortMonthLayoutsAndCalendarCheck) {
    struct Case {
        Locale locale;
        const char* in;
        const char* out;
    };
    // Only the first ten characters are read as the date, so a time or other text after them is
    // ignored. They must have the exact digit layout and name a real day: 29 February passes in
    // 2024 but not in 2023. Anything else is returned as it came, and the year keeps its four
    // digits, as in 0001.
    const Case cases[] = {
        {Locale::En, "2024-03-05", "5 Mar 2024"},
        {Locale::Hu, "2024-03-05", "2024. márc. 5."},
        {Locale::Ro, "2024-03-05", "5 mart. 2024"},
        {Locale::Hu, "2024-05-01", "2024. máj. 1."},
        {Locale::Ro, "2024-05-01", "1 mai 2024"},
        {Locale::Hu, "2024-09-30", "2024. szept. 30."},
        {Locale::Ro, "2024-09-30", "30 sept. 2024"},
        {Locale::En, "2024-12-31T23:59:59Z", "31 Dec 2024"},  // as written, not local time
        {Locale::En, "2024-03-05 anything", "5 Mar 2024"},
        {Locale::En, "2024-02-29", "29 Feb 2024"},
        {Locale::En, "0001-01-01", "1 Jan 0001"},
        {Locale::En, "", EM_DASH},
        {Locale::Hu, "", EM_DASH},
        {Locale::En, "2024-02-30", "2024-02-30"},
        {Locale::En, "2023-02-29", "2023-02-29"},
        {Locale::En, "2024-13-01", "2024-13-01"},
        {Locale::En, "2024-00-10", "2024-00-10"},
        {Locale::En, "2024-01-00", "2024-01-00"},
        {Locale::En, "2024-3-5", "2024-3-5"},
        {Locale::En, "2024-03-0", "2024-03-0"},
        {Locale::En, "2024/03/05", "2024/03/05"},
        {Locale::En, "not a date", "not a date"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_date(c.locale, c.in), c.out) << c.in;
}

TEST(FormatDate, LongMonthNamesClamp) {
    EXPECT_EQ(month_long_name(Locale::En, 0), "january");
    EXPECT_EQ(month_long_name(Locale::En, 13), "december");
    // The extreme values check that the clamp to 1 to 12 comes before any index arithmetic;
    // subtracting 1 from this one would overflow.
    EXPECT_EQ(month_long_name(Locale::En, std::numeric_limits<std::int32_t>::min()), "january");
    EXPECT_EQ(month_long_name(Locale::En, std::numeric_limits<std::int32_t>::max()), "december");
    EXPECT_EQ(month_long_name(Locale::En, 5), "may");
    EXPECT_EQ(month_long_name(Locale::Hu, 5), "május");
    EXPECT_EQ(month_long_name(Locale::Ro, 5), "mai");
    EXPECT_EQ(month_long_name(Locale::Ro, 11), "noiembrie");
}

TEST(FormatCountry, FixedTableExactCodes) {
    EXPECT_EQ(country_name(Locale::Ro, "GB"), "Regatul Unit");
    EXPECT_EQ(country_name(Locale::Hu, "GB"), "Egyesült Királyság");
    EXPECT_EQ(country_name(Locale::En, "US"), "United States");
    // Comma-below T (U+021A, U+021B), not the cedilla forms.
    EXPECT_EQ(country_name(Locale::Ro, "NL"), "\xC8\x9A\xC4\x83rile de Jos");
    // The letter after each escape is not a hexadecimal digit, so it does not become part of the
    // escape.
    EXPECT_EQ(country_name(Locale::Ro, "CH"), "Elve\xC8\x9Bia");
    // Codes match only in full and in upper case; a lower-case, shorter, longer or padded code has
    // no name.
    for (const char* unknown : {"gb", "XX", "AUT", "", "G", "GB "}) {
        EXPECT_EQ(country_name(Locale::En, unknown), std::nullopt) << unknown;
    }
    // Each of these needs a name in every locale. A country added to the table has to be added
    // here too before this loop covers it.
    const char* codes[] = {"AT", "BE", "BG", "CA", "CH", "CY", "CZ", "DE", "DK", "EE", "ES",
                           "FI", "FR", "GB", "GR", "HR", "HU", "IE", "IT", "JP", "LT", "LU",
                           "LV", "MT", "NL", "NO", "PL", "PT", "RO", "SE", "SI", "SK", "US"};
    for (const char* code : codes) {
        for (Locale locale : ALL_LOCALES) EXPECT_TRUE(country_name(locale, code)) << code;
    }
}

TEST(FormatDateTime, AtAGivenOffset) {
    // The instant is in UTC and the offset is added for display, so 12:03:07 shows as 14:03:07.
    // The 250 milliseconds are dropped.
    const Timestamp plus_two{sys_days{2024y / March / 5} + 12h + 3min + 7s + 250ms, hours{2}};
    EXPECT_EQ(format_local_datetime(Locale::En, plus_two, "%H:%M:%S"), "5 Mar 2024, 14:03:07");
    EXPECT_EQ(format_local_datetime(Locale::Hu, plus_two, "%H:%M:%S"), "2024. márc. 5. 14:03:07");
    EXPECT_EQ(format_local_datetime(Locale::Ro, plus_two, "%H:%M"), "5 mart. 2024, 14:03");
    EXPECT_EQ(format_local_datetime(Locale::En, plus_two, "%H:%M:%S UTC%:z"), "5 Mar 2024, 14:03:07 UTC+02:00");

    // 02:00 on 1 March minus 5:30 is 20:30 the day before, which is 29 February in a leap year.
    // Both parts of the offset are negated together. In the format, "%%" prints one percent sign
    // and the unknown "%Q" stays as written.
    const Timestamp minus{sys_days{2024y / March / 1} + 2h, -(hours{5} + minutes{30})};
    EXPECT_EQ(format_local_datetime(Locale::En, minus, "%H:%M UTC%:z %% %Q"), "29 Feb 2024, 20:30 UTC-05:30 % %Q");
    const Timestamp utc{sys_days{2024y / March / 1}, seconds{0}};
    EXPECT_EQ(format_local_datetime(Locale::En, utc, "%H:%M:%S UTC%:z"), "1 Mar 2024, 00:00:00 UTC+00:00");
}

TEST_F(FormatTimestamp, TimestampsInTheLocalZone) {
    use_zone(UTC_PLUS_TWO);
    struct Case {
        Locale locale;
        const char* in;
        const char* format;
        const char* out;
    };
    // An offset in the text is first taken off to reach UTC, then the local two hours are added:
    // 09:03:07-05:00 is 14:03:07 UTC and shows as 16:03:07. Fractions are cut, so .999999999 does
    // not move the second on. The T form needs an offset written as Z or with a colon. In the
    // fallback rows the date is shown as written, without a shift to local time.
    const Case cases[] = {
        {Locale::En, "2024-03-05T23:30:00Z", "%H:%M", "6 Mar 2024, 01:30"},
        {Locale::En, "2024-03-05T12:03:07Z", "%H:%M:%S", "5 Mar 2024, 14:03:07"},
        {Locale::Hu, "2024-03-05T14:03:07.250+02:00", "%H:%M:%S", "2024. márc. 5. 14:03:07"},
        {Locale::En, "2024-03-05T09:03:07-05:00", "%H:%M:%S", "5 Mar 2024, 16:03:07"},
        {Locale::En, "2024-03-05t12:03:07z", "%H:%M:%S", "5 Mar 2024, 14:03:07"},
        {Locale::En, "2024-03-05 12:03:07+00:00", "%H:%M:%S", "5 Mar 2024, 14:03:07"},
        {Locale::En, "2024-03-05T12:03:07.999999999Z", "%H:%M:%S", "5 Mar 2024, 14:03:07"},
        // Without an offset the space form is UTC.
        {Locale::En, "2024-03-05 12:03:07", "%H:%M:%S", "5 Mar 2024, 14:03:07"},
        {Locale::Ro, "2024-03-05 22:03:07.5", "%H:%M", "6 mart. 2024, 00:03"},
        // Anything else falls back to the date.
        {Locale::En, "2024-03-05", "%H:%M", "5 Mar 2024"},
        {Locale::En, "2024-03-05T12:03:07", "%H:%M", "5 Mar 2024"},
        {Locale::En, "2024-03-05T24:00:00Z", "%H:%M", "5 Mar 2024"},
        {Locale::En, "2024-03-05T12:03:60Z", "%H:%M", "5 Mar 2024"},
        {Locale::En, "2024-03-05T12:03:07.Z", "%H:%M", "5 Mar 2024"},
        {Locale::En, "2024-03-05T12:03:07+0200", "%H:%M", "5 Mar 2024"},
        {Locale::En, "2024-03-05T12:03:07Z ", "%H:%M", "5 Mar 2024"},
        {Locale::En, "2024-03-05 12:03:07 ", "%H:%M", "5 Mar 2024"},
        {Locale::En, "2024-02-30T12:03:07Z", "%H:%M", "2024-02-30T12:03:07Z"},
        {Locale::En, "garbage", "%H:%M", "garbage"},
        {Locale::En, "", "%H:%M", EM_DASH},
    };
    for (const auto& c : cases) EXPECT_EQ(format_timestamp(c.locale, c.in, c.format), c.out) << c.in;
}

TEST_F(FormatTimestamp, OffsetFollowsTheZoneRulesAtTheInstant) {
    use_zone(BUCHAREST_RULES);
    // The offset belongs to the instant being shown and not to the moment the test runs, so one
    // zone gives +03:00 in July and +02:00 in January.
    EXPECT_EQ(format_quote_time(Locale::En, std::nullopt, "2024-07-01T12:00:00Z"), "1 Jul 2024, 15:00:00 UTC+03:00");
    EXPECT_EQ(format_quote_time(Locale::En, std::nullopt, "2024-01-15T12:00:00Z"), "15 Jan 2024, 14:00:00 UTC+02:00");
    // Either side of the spring change: 01:00 UTC is 04:00 summer time.
    EXPECT_EQ(format_timestamp(Locale::En, "2024-03-31T00:59:59Z", "%H:%M:%S"), "31 Mar 2024, 02:59:59");
    // One second after the line above, the local clock jumps from 02:59:59 to 04:00:00.
    EXPECT_EQ(format_timestamp(Locale::En, "2024-03-31T01:00:00Z", "%H:%M:%S"), "31 Mar 2024, 04:00:00");
}

TEST_F(FormatTimestamp, QuoteTimeWithItsQuoteDate) {
    use_zone(UTC_PLUS_TWO);
    // The quote date is appended only when it differs from the day already shown, here 4 March
    // against 5 March.
    EXPECT_EQ(format_quote_time(Locale::En, "2024-03-04", "2024-03-05T12:03:07Z"),
              "5 Mar 2024, 14:03:07 UTC+02:00 " MIDDLE_DOT " quote date " MIDDLE_DOT " 4 Mar 2024");
    // The quote date is compared with the local date, not the UTC one.
    EXPECT_EQ(format_quote_time(Locale::En, "2024-03-06", "2024-03-05T23:30:00Z"), "6 Mar 2024, 01:30:00 UTC+02:00");
    EXPECT_EQ(format_quote_time(Locale::Hu, "2024-03-05", "2024-03-05T12:03:07Z"), "2024. márc. 5. 14:03:07 UTC+02:00");
    // An empty quote date counts as none.
    EXPECT_EQ(format_quote_time(Locale::En, "", "2024-03-05T12:03:07Z"), "5 Mar 2024, 14:03:07 UTC+02:00");
    // When the time cannot be read, the quote date stands alone and without its label. With
    // neither, the result is a dash.
    EXPECT_EQ(format_quote_time(Locale::En, "2024-03-04", "yesterday"), "4 Mar 2024");
    EXPECT_EQ(format_quote_time(Locale::Ro, "2024-03-04", std::nullopt), "4 mart. 2024");
    EXPECT_EQ(format_quote_time(Locale::En, std::nullopt, "yesterday"), EM_DASH);
    EXPECT_EQ(format_quote_time(Locale::En, std::nullopt, std::nullopt), EM_DASH);
}

TEST_F(FormatTimestamp, QuoteDateLabelIsTranslated) {
    use_zone(UTC_PLUS_TWO);
    for (Locale locale : {Locale::Hu, Locale::Ro}) {
        const std::string label = i18n::tr(locale, "quote date");
        // The English text is the lookup key, so getting it back would mean there is no
        // translation and the search below would prove nothing.
        ASSERT_NE(label, "quote date");
        const std::string text = format_quote_time(locale, "2024-03-04", "2024-03-05T12:03:07Z");
        // Looks for the label between its two dots and not for the whole text, so the date layout
        // of each language does not matter here.
        EXPECT_NE(text.find(" " MIDDLE_DOT " " + label + " " MIDDLE_DOT " "), std::string::npos) << text;
    }
}

}  // namespace
}  // namespace norvex::format
