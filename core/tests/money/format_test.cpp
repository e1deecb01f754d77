/*
 * Pins the exact bytes that money, percentages, decimal amounts and unit counts are shown as in
 * English, Hungarian and Romanian. Most tests walk a table of inputs with their expected text and
 * compare the two whole, so a changed separator, space or sign shows up as a failed row. Two kinds
 * of input go through here: amounts held as whole cents in a 128-bit integer, and decimals held as
 * text that are regrouped or rounded without becoming floating-point numbers. The later tests
 * build on the earlier ones, since a unit count is first shortened, then given its separators,
 * then placed in a plural phrase. Text that is not a plain decimal mostly comes back unchanged
 * rather than as an error.
 */
#include "money/format.h"

#include <gtest/gtest.h>

#include "settings/i18n.h"

namespace norvex::format {
namespace {

using int128::i128;

// Written out rather than taken from the header, so a wrong constant there
// cannot hide a wrong byte in the output.
#define NBSP "\xC2\xA0"
// U+2212, three bytes in UTF-8. It is not the ASCII hyphen, which decimal_amount writes and
// format_decimal leaves as it finds it.
#define MINUS "\xE2\x88\x92"
// Stands in for a value that has no text, such as an absent amount or a gain on a base of zero.
#define EM_DASH "\xE2\x80\x94"

// The amount is in cents, so -5 is split into 0 whole and 05 hundredths and reads 0.05. The minus
// comes first in all three languages, ahead of even a leading currency sign.
TEST(FormatMoney, WorkedExamplesInEveryLanguage) {
    struct Case {
        Locale locale;
        i128 cents;
        Currency currency;
        const char* text;
    };
    // English puts € and $ directly before the digits, but a currency shown by its code gets a
    // no-break space after it. Hungarian and Romanian put sign or code last, after a no-break
    // space. Hungarian also groups with that space, so 123456789 cents has three of them: two
    // between groups and one before the €.
    const Case cases[] = {
        {Locale::En, 123456789, Currency::EUR, "€1,234,567.89"},
        {Locale::En, 123456789, Currency::USD, "$1,234,567.89"},
        {Locale::En, 123456789, Currency::RON, "RON" NBSP "1,234,567.89"},
        {Locale::En, 123456789, Currency::HUF, "HUF" NBSP "1,234,567.89"},
        {Locale::En, -5, Currency::EUR, MINUS "€0.05"},
        {Locale::En, -5, Currency::USD, MINUS "$0.05"},
        {Locale::En, -5, Currency::RON, MINUS "RON" NBSP "0.05"},
        {Locale::En, -5, Currency::HUF, MINUS "HUF" NBSP "0.05"},
        {Locale::Hu, 123456789, Currency::EUR, "1" NBSP "234" NBSP "567,89" NBSP "€"},
        {Locale::Hu, 123456789, Currency::USD, "1" NBSP "234" NBSP "567,89" NBSP "$"},
        {Locale::Hu, 123456789, Currency::RON, "1" NBSP "234" NBSP "567,89" NBSP "RON"},
        {Locale::Hu, -5, Currency::EUR, MINUS "0,05" NBSP "€"},
        {Locale::Hu, -5, Currency::HUF, MINUS "0,05" NBSP "HUF"},
        {Locale::Ro, 123456789, Currency::EUR, "1.234.567,89" NBSP "€"},
        {Locale::Ro, 123456789, Currency::HUF, "1.234.567,89" NBSP "HUF"},
        {Locale::Ro, -5, Currency::USD, MINUS "0,05" NBSP "$"},
        {Locale::Ro, -5, Currency::RON, MINUS "0,05" NBSP "RON"},
        {Locale::En, 0, Currency::EUR, "€0.00"},
        {Locale::Hu, 0, Currency::EUR, "0,00" NBSP "€"},
        {Locale::En, -1, Currency::USD, MINUS "$0.01"},
        {Locale::Hu, 100000, Currency::HUF, "1" NBSP "000,00" NBSP "HUF"},
        {Locale::En, 12345, Currency::GBP, "GBP" NBSP "123.45"},
        {Locale::Ro, 12345, Currency::CHF, "123,45" NBSP "CHF"},
        {Locale::En, 100000, Currency::EUR, "€1,000.00"},
        {Locale::En, 99999, Currency::EUR, "€999.99"},
        // The extremes of the amount type, the most negative one included.
        {Locale::En, int128::MIN, Currency::EUR, MINUS "€1,701,411,834,604,692,317,316,873,037,158,841,057.28"},
        {Locale::En, int128::MAX, Currency::USD, "$1,701,411,834,604,692,317,316,873,037,158,841,057.27"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(money(c.locale, c.cents, c.currency), c.text)
            << int128::to_string(c.cents) << " " << currency_code(c.currency) << " locale "
            << static_cast<int>(c.locale);
    }
    // An absent amount is a lone dash with no currency beside it, which keeps it apart from a real
    // zero such as €0.00.
    for (Locale locale : ALL_LOCALES) EXPECT_EQ(money(locale, std::nullopt, Currency::EUR), EM_DASH);
}

// This form has no grouping, no currency and a dot in any case, so 123456789 cents is 1234567.89.
// The last row needs care in the code: the most negative value has no positive counterpart in the
// same type, so simply negating it before taking the digits would overflow.
TEST(FormatMoney, PlainAmountTextKeepsAsciiMinus) {
    EXPECT_EQ(decimal_amount(-12345), "-123.45");
    EXPECT_EQ(decimal_amount(7), "0.07");
    EXPECT_EQ(decimal_amount(0), "0.00");
    EXPECT_EQ(decimal_amount(123456789), "1234567.89");
    EXPECT_EQ(decimal_amount(int128::MIN), "-1701411834604692317316873037158841057.28");
}

// The second argument limits the digits before the decimal point, not the length of the text.
// Twelve nines with two decimals pass, while a one followed by twelve zeros has thirteen digits
// and fails.
TEST(FormatAmount, CheckWithTwelveWholeDigits) {
    for (const char* valid : {"0", "0.5", "0.05", "999999999999.99", "007", "12.3"}) {
        EXPECT_TRUE(valid_amount_str(valid, 12)) << valid;
    }
    // A point needs digits on both sides and at most two after it. Signs, spaces, commas and
    // exponents are refused, and so is a digit outside ASCII, which a Unicode-aware digit check
    // would let through.
    for (const char* invalid : {"", ".", ".5", "5.", "5.123", "1,5", "-1", "+1", " 1", "1 ", "1 000", "1000000000000",
                                "1.2.3", "1..2", "1e3", "١"}) {
        EXPECT_FALSE(valid_amount_str(invalid, 12)) << invalid;
    }
}

// Parsing works by place, so one decimal counts tens of cents: 12.5 is 1200 + 50 = 1250, while
// 1.05 is 105. A third decimal is refused and not rounded, because an amount typed by a user must
// not change silently.
TEST(FormatAmount, CentParser) {
    struct Case {
        const char* text;
        std::optional<i128> cents;
    };
    // The longest accepted whole part has 24 digits. With its two decimals that makes 26 nines,
    // still well inside 128 bits, so the multiplication by 100 cannot overflow.
    const Case cases[] = {
        {"12", 1200},
        {"12.5", 1250},
        {"0.05", 5},
        {"1.5", 150},
        {"007", 700},
        {"1.05", 105},
        {"1.555", std::nullopt},
        {"-1", std::nullopt},
        {"12.", std::nullopt},
        {"", std::nullopt},
        {"999999999999999999999999.99", *int128::parse("99999999999999999999999999")},
        {"1000000000000000000000000", std::nullopt},  // 25 whole digits
    };
    for (const auto& c : cases) EXPECT_EQ(cents(c.text), c.cents) << c.text;
}

// Only the look of the text changes: digits are neither added, dropped nor rounded. A leading
// sign, < or > is kept and the digits after it are grouped, so >1000 in Romanian becomes >1.000.
TEST(FormatDecimal, SeparatorsOnly) {
    struct Case {
        Locale locale;
        const char* in;
        const char* out;
    };
    // Text of another shape comes back whole, not half converted: 1234. keeps its four digits
    // ungrouped, although 1234567 is grouped.
    const Case cases[] = {
        {Locale::En, "1234567.5", "1,234,567.5"},
        {Locale::Hu, "1234567.5", "1" NBSP "234" NBSP "567,5"},
        {Locale::Ro, "1234567.5", "1.234.567,5"},
        {Locale::En, "1234567", "1,234,567"},
        {Locale::En, MINUS "1234.56", MINUS "1,234.56"},
        {Locale::En, "-12", "-12"},
        {Locale::Hu, "-1234", "-1" NBSP "234"},
        {Locale::En, "0.00000001", "0.00000001"},
        {Locale::Hu, "0.00000001", "0,00000001"},
        {Locale::En, "<0.01", "<0.01"},
        {Locale::Hu, "<0.01", "<0,01"},
        {Locale::Ro, ">1000", ">1.000"},
        // A forty-digit text is only regrouped, never read as a number.
        {Locale::En, "1234567890123456789012345678901234567890.5",
         "1,234,567,890,123,456,789,012,345,678,901,234,567,890.5"},
        {Locale::En, "abc", "abc"},
        {Locale::En, "12a", "12a"},
        {Locale::En, "1234.", "1234."},
        {Locale::En, ".5", ".5"},
        {Locale::En, "1.2.3", "1.2.3"},
        {Locale::En, "", ""},
        {Locale::En, "-", "-"},
        {Locale::En, "<-1", "<-1"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_decimal(c.locale, c.in), c.out) << c.in;
}

// Rounds halves away from zero to two decimals, then drops trailing zeros: 1.005 gives 1.01, while
// 1.0049 gives 1.00 and so 1. The rounding has to work on the decimal digits, because 1.005 as a
// double lies slightly below its written value and would round down.
TEST(FormatDecimal, ShortenedToTwoDecimals) {
    struct Case {
        const char* in;
        const char* out;
    };
    // A value that is not zero but would round to zero reads <0.01, and loses its minus on the
    // way, as -0.004 shows. A written zero stays a zero, and -0.00 keeps its sign. In the last row
    // the value in hundredths is exactly 2 to the power of 128, which would wrap to zero in
    // 128-bit arithmetic.
    const Case cases[] = {
        {"1.005", "1.01"},
        {"1.0049", "1"},
        {"0.004", "<0.01"},
        {"-0.004", "<0.01"},
        {"0.005", "0.01"},
        {"0", "0"},
        {"12.", "12"},
        {"abc", "abc"},
        {"1.999", "2"},
        {"3.00", "3"},
        {"2.50", "2.5"},
        {"1234567.891", "1234567.89"},
        {"-0.00", "-0"},
        {"-1.5", "-1.5"},
        {"0.000", "0"},
        {"0.0001", "<0.01"},
        {".5", ".5"},
        {"1.2.3", "1.2.3"},
        {"", ""},
        {"-", "-"},
        {"+1", "+1"},
        {"1,5", "1,5"},
        // Whole parts too large for 128 bits are shown as they came.
        {"1701411834604692317316873037158841057271", "1701411834604692317316873037158841057271"},
        {"3402823669209384634633746074317682114.56", "3402823669209384634633746074317682114.56"},
    };
    for (const auto& c : cases) EXPECT_EQ(display_decimal_raw(c.in), c.out) << c.in;
}

// For crypto only the separators change, so 0.00123 keeps its digits. For stock and etf the text
// is shortened first and gets its separators after that, which is why 0.004 ends as <0,01 in
// Hungarian.
TEST(FormatDecimal, UnitsByAssetType) {
    EXPECT_EQ(format_units(Locale::En, "0.00123", "crypto"), "0.00123");
    EXPECT_EQ(format_units(Locale::En, "0.00123", "stock"), "<0.01");
    EXPECT_EQ(format_units(Locale::En, "1234567.891", "etf"), "1,234,567.89");
    EXPECT_EQ(format_units(Locale::Hu, "1234567.891", "crypto"), "1" NBSP "234" NBSP "567,891");
    EXPECT_EQ(format_units(Locale::En, "12.", "crypto"), "12.");
    EXPECT_EQ(format_units(Locale::En, "12.", "stock"), "12");
    EXPECT_EQ(format_units(Locale::Hu, "0.004", "stock"), "<0,01");
    EXPECT_EQ(format_units(Locale::En, "0.5", "Crypto"), "0.5");
}

// A count of units reads in the plural form its stored value asks for.
TEST(FormatDecimal, UnitsCountInTheirPluralForm) {
    // The stored text is used twice, once for the digits shown and once for the plural form.
    // 1.00000000 is shown as 1 and takes the singular, while 0.004 is shown as <0.01 and still
    // counts as 0.004. Romanian adds "de" at 20, and Hungarian has the same noun form for 1 and
    // 12.
    struct Case {
        Locale locale;
        const char* stored;
        const char* shown;
    } cases[] = {
        {Locale::En, "1.00000000", "1 unit"}, {Locale::En, "1.5", "1.5 units"},   {Locale::En, "2", "2 units"},
        {Locale::En, "0.004", "<0.01 units"}, {Locale::Ro, "1", "1 unitate"},     {Locale::Ro, "2", "2 unități"},
        {Locale::Ro, "20", "20 de unități"},  {Locale::Ro, "1.5", "1,5 unități"}, {Locale::Hu, "1", "1 egység"},
        {Locale::Hu, "12", "12 egység"},
    };
    for (const Case& c : cases) {
        // The count must come from the stored text and not from the shown one: Romanian shows 1.5
        // as 1,5, which plural_count does not read as a decimal.
        EXPECT_EQ(
            i18n::tr_count(c.locale, "{count} units", format_units(c.locale, c.stored, "etf"), plural_count(c.stored)),
            c.shown)
            << c.stored;
    }
    // Text that is not a decimal from end to end counts as zero. The leading 1.5 of 1.5x is not
    // used on its own.
    EXPECT_EQ(plural_count("1,5"), 0.0) << "not a stored decimal";
    EXPECT_EQ(plural_count("1.5x"), 0.0);
}

TEST(FormatPercent, LayoutAndGain) {
    EXPECT_EQ(format_percent(Locale::En, "12.34"), "12.34%");
    EXPECT_EQ(format_percent(Locale::Hu, "12.34"), "12,34%");
    EXPECT_EQ(format_percent(Locale::Ro, "12.34"), "12,34" NBSP "%");

    // An absent change is distinct from a change of 0: the first has no text, the second is 0.00%.
    struct Case {
        Locale locale;
        std::optional<i128> change;
        i128 base;
        const char* text;
    };
    // The result is change divided by base, times 100, rounded to two decimals: 2 / 3 gives
    // 66.67%. The sign follows the quotient, so -5 on a base of -1000 is a positive 0.50%, and 0
    // on a negative base carries no minus. Where the largest value meets the most negative one the
    // ratio falls just short of 1 and rounds to 100.00.
    const Case cases[] = {
        {Locale::En, 1234, 10000, "12.34%"},
        {Locale::Hu, 1234, 10000, "12,34%"},
        {Locale::Ro, 1234, 10000, "12,34" NBSP "%"},
        {Locale::En, -1, 3, MINUS "33.33%"},
        {Locale::En, 2, 3, "66.67%"},
        {Locale::En, 5, -1000, MINUS "0.50%"},
        {Locale::En, 0, 5, "0.00%"},
        {Locale::En, 0, -5, "0.00%"},
        {Locale::En, -5, -1000, "0.50%"},
        {Locale::En, 1234567, 100, "1,234,567.00%"},
        {Locale::En, 0, 0, EM_DASH},
        {Locale::En, std::nullopt, 100, EM_DASH},
        // Past 128 bits in the intermediate product, exact all the same.
        {Locale::En, int128::MIN, int128::MIN, "100.00%"},
        {Locale::En, int128::MAX, int128::MIN, MINUS "100.00%"},
        {Locale::En, int128::MAX, int128::MAX / 2, "200.00%"},
        {Locale::En, int128::MAX / 3, int128::MAX, "33.33%"},
        // A percentage too large for 128 bits has no text.
        {Locale::En, int128::MIN, 1, EM_DASH},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(gain_percent(c.locale, c.change, c.base), c.text)
            << (c.change ? int128::to_string(*c.change) : "absent") << " / " << int128::to_string(c.base);
    }
}

// editable_decimal prepares stored text for an input field and canonical_decimal turns typed text
// back. Each swaps one separator and adds no grouping, since grouped text could not be turned back
// by a single swap.
TEST(FormatEditing, DecimalCommaBothWays) {
    EXPECT_EQ(editable_decimal("1234.5", Locale::En), "1234.5");
    EXPECT_EQ(editable_decimal("1234.5", Locale::Hu), "1234,5");
    EXPECT_EQ(editable_decimal("1234.5", Locale::Ro), "1234,5");
    EXPECT_EQ(editable_decimal(".5", Locale::Hu), ",5");
    EXPECT_EQ(editable_decimal("12.", Locale::Ro), "12,");
    // The swap happens only for bare digits around a single point. A sign, a space, a letter or a
    // second point leaves the text as it is, for a later check to judge.
    for (const char* unchanged : {"12", "-12.5", "1.2.3", "1a.5", " 1.5", ""}) {
        EXPECT_EQ(editable_decimal(unchanged, Locale::Hu), unchanged);
    }
    EXPECT_EQ(canonical_decimal("1234,5", Locale::Hu), "1234.5");
    EXPECT_EQ(canonical_decimal("1234,5", Locale::Ro), "1234.5");
    EXPECT_EQ(canonical_decimal("1234,5", Locale::En), "1234,5");
    EXPECT_EQ(canonical_decimal("12,5", Locale::Hu), "12.5");
    // The way back is as strict. In Romanian 12.5 keeps its point and 1,234,5 keeps both commas,
    // so the function never guesses which mark was meant as the decimal one.
    for (const char* unchanged : {"1,234,5", "-12,5", "12.5", " 12,5", "12,5 "}) {
        EXPECT_EQ(canonical_decimal(unchanged, Locale::Ro), unchanged);
    }
}

// The first group takes what is left over, one to three digits, so 123456 gets no separator in
// front. The separator is a code point that is written out as UTF-8, two bytes for U+00A0 and
// three for U+2009.
TEST(FormatGrouping, GroupsOfThreeFromTheRight) {
    EXPECT_EQ(group_digits("1234567", U','), "1,234,567");
    EXPECT_EQ(group_digits("123", U','), "123");
    EXPECT_EQ(group_digits("1234", U','), "1,234");
    EXPECT_EQ(group_digits("123456", U'.'), "123.456");
    EXPECT_EQ(group_digits("", U','), "");
    EXPECT_EQ(group_digits("1234", U'\u00A0'), "1" NBSP "234");
    // The expected literal is broken after \x89 because a hex escape takes in all the hex digits
    // that follow, and would swallow the 234.
    EXPECT_EQ(group_digits("1234", U'\u2009'),
              "1\xE2\x80\x89"
              "234");
}

}  // namespace
}  // namespace norvex::format
