/*
 * Checks how amounts in cents are converted between currencies with published rates, and how a
 * date selects the publication to use. Rates stay as text until they are read as units of 10^-8,
 * so a malformed one shows up as a conversion without a result. A dated conversion first picks a
 * publication from a one-year history, then converts with it and reports its date. The last tests
 * follow the same rules through income report lines and inventory items, where one entry without a
 * rate must not disturb the others.
 */
#include "money/exchange_rates.h"

#include <gtest/gtest.h>

#include "planning/income.h"
#include "planning/inventory.h"

namespace norvex::exchange_rates {
namespace {

using format::Currency;

// Each rate says how much of that currency equals one unit of the common base, so EUR "1" with RON
// "2" means one euro is 2 RON.
DatedRates publication(std::string date, RateMap rates) { return DatedRates{std::move(date), std::move(rates)}; }

TEST(RateUnits, ReadsDigitsWithAtMostEightDecimals) {
    struct Case {
        const char* text;
        std::optional<i128> units;
    };
    // Zero is refused in every spelling, since a rate also serves as a divisor. A trailing point
    // is accepted, unlike in the amount grammar of scaled, but a leading one is not. In the
    // longest accepted row 10^30 becomes 10^38 units, below the i128 limit of about 1.7 * 10^38.
    const Case cases[] = {
        {"4.9750", 497500000},
        {"0.00000001", 1},
        {"5.", 500000000},
        {"1", 100000000},
        {"390.25", 39025000000},
        {"0", std::nullopt},
        {"0.0", std::nullopt},
        {"0.00000000", std::nullopt},
        {".5", std::nullopt},
        {"1.123456789", std::nullopt},
        {"-1", std::nullopt},
        {"+1", std::nullopt},
        {"4,975", std::nullopt},
        {"1.2.3", std::nullopt},
        {"1e3", std::nullopt},
        {" 1", std::nullopt},
        {"", std::nullopt},
        {".", std::nullopt},
        // 31 whole digits fill the 128-bit range once scaled; 32 overflow it.
        {"1000000000000000000000000000000", int128::parse("100000000000000000000000000000000000000")},
        {"10000000000000000000000000000000", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rate_units(c.text), c.units) << c.text;
    }
}

TEST(ConvertCents, RoundsHalvesAwayFromZero) {
    // At 2 RON per euro, 1 cent becomes 0.5 and rounds to 1, -1 becomes -0.5 and rounds to -1, and
    // 3 become 1.5 and round to 2.
    const DatedRates halves = publication("2024-03-08", {{Currency::EUR, "1"}, {Currency::RON, "2"}});
    EXPECT_EQ(convert_cents(1, Currency::RON, Currency::EUR, &halves), 1);
    EXPECT_EQ(convert_cents(-1, Currency::RON, Currency::EUR, &halves), -1);
    EXPECT_EQ(convert_cents(3, Currency::RON, Currency::EUR, &halves), 2);

    const DatedRates ecb = publication(
        "2024-03-08",
        {{Currency::EUR, "1"}, {Currency::RON, "4.9750"}, {Currency::USD, "1.0850"}, {Currency::HUF, "390.25"}});
    // The amount is multiplied by the target rate and divided by the source rate: 10000 / 4.975 is
    // 2010.05, which rounds to 2010.
    EXPECT_EQ(convert_cents(10000, Currency::RON, Currency::EUR, &ecb), 2010);
    // Neither side is the base here: 12345 * 4.975 / 1.085 is about 56604.95. One rounding at the
    // end gives 56605, and the negative amount mirrors it.
    EXPECT_EQ(convert_cents(12345, Currency::USD, Currency::RON, &ecb), 56605);
    EXPECT_EQ(convert_cents(-12345, Currency::USD, Currency::RON, &ecb), -56605);
    EXPECT_EQ(convert_cents(100, Currency::EUR, Currency::HUF, &ecb), 39025);
    // 2 / 390.25 is about 0.005 cents, so a small amount can convert to a real 0, which is
    // different from having no value.
    EXPECT_EQ(convert_cents(2, Currency::HUF, Currency::EUR, &ecb), 0);
}

TEST(ConvertCents, NeedsReadableRatesForBothCurrencies) {
    const DatedRates no_euro = publication("2024-03-08", {{Currency::RON, "4.9750"}, {Currency::GBP, "0.85"}});
    // The USD rate has nine decimals, one more than can be read, while the other two entries are
    // fine.
    const DatedRates bad_usd =
        publication("2024-03-08", {{Currency::EUR, "1"}, {Currency::USD, "1.123456789"}, {Currency::RON, "4.97"}});
    const DatedRates eight_decimals = publication("2024-03-08", {{Currency::EUR, "1"}, {Currency::USD, "1.12345678"}});
    const DatedRates empty = publication("2024-03-08", {});

    // Zero converts to zero without looking at rates, even when none are loaded. A nonzero amount
    // in the same situation has no value.
    EXPECT_EQ(convert_cents(0, Currency::GBP, Currency::EUR, nullptr), 0);
    EXPECT_EQ(convert_cents(5, Currency::GBP, Currency::EUR, nullptr), std::nullopt);
    EXPECT_EQ(convert_cents(5, Currency::GBP, Currency::EUR, &empty), std::nullopt);
    // Equal currencies need no rate at all.
    EXPECT_EQ(convert_cents(777, Currency::CHF, Currency::CHF, &no_euro), 777);
    EXPECT_EQ(convert_cents(777, Currency::CHF, Currency::CHF, nullptr), 777);
    // The base currency has no built-in rate.
    EXPECT_EQ(convert_cents(100, Currency::EUR, Currency::RON, &no_euro), std::nullopt);
    // Cross rate through the common base, without the base in the map.
    EXPECT_EQ(convert_cents(8500, Currency::GBP, Currency::RON, &no_euro), 49750);
    // A malformed rate spoils only its own currency.
    EXPECT_EQ(convert_cents(100, Currency::USD, Currency::EUR, &bad_usd), std::nullopt);
    // Uses the same map as the failed USD conversion: 100 * 4.97 is 497.
    EXPECT_EQ(convert_cents(100, Currency::EUR, Currency::RON, &bad_usd), 497);
    EXPECT_TRUE(convert_cents(100, Currency::USD, Currency::EUR, &eight_decimals));
}

TEST(ConvertExact, KeepsTheUnroundedFraction) {
    const DatedRates ecb = publication("2024-03-08", {{Currency::EUR, "1"}, {Currency::RON, "4.9750"}});
    // The fraction is not reduced. The numerator is 10000 cents times the euro's 100,000,000
    // units, the denominator is the 497,500,000 units of 4.9750, and the caller can round later.
    EXPECT_EQ(convert_exact(10000, Currency::RON, Currency::EUR, &ecb), (Fraction{1000000000000, 497500000}));
    // Equal currencies give the amount over 1, with its sign kept in the numerator.
    EXPECT_EQ(convert_exact(-3, Currency::EUR, Currency::EUR, nullptr), (Fraction{-3, 1}));
}

TEST(ConvertExact, AnOverflowingProductIsNoConversion) {
    // A hostile or broken server rate must not wrap an amount.
    const DatedRates huge =
        publication("2024-03-08", {{Currency::EUR, "1"}, {Currency::HUF, "1000000000000000000000000000000"}});
    // The rate is 10^38 in units of 10^-8. Twice that is past 2^127 - 1, so there is no result,
    // whereas a single cent below still fits and gives 10^30.
    EXPECT_EQ(convert_exact(2, Currency::EUR, Currency::HUF, &huge), std::nullopt);
    EXPECT_EQ(convert_cents(int128::MIN, Currency::EUR, Currency::HUF, &huge), std::nullopt);
    EXPECT_EQ(convert_cents(1, Currency::EUR, Currency::HUF, &huge), int128::parse("1000000000000000000000000000000"));
}

// Sample history with publications on 6, 7 and 8 March, newest first, coverage through the 10th
// and the 11th marked provisional. Each day has a different RON rate, so a converted amount
// reveals which publication was used.
RateHistory history_2024() {
    RateHistory history;
    history.year = 2024;
    history.through = "2024-03-10";
    history.provisional_on = "2024-03-11";
    history.days = {publication("2024-03-08", {{Currency::EUR, "1"}, {Currency::RON, "2"}}),
                    publication("2024-03-07", {{Currency::EUR, "1"}, {Currency::RON, "4"}}),
                    publication("2024-03-06", {{Currency::EUR, "1"}, {Currency::RON, "5"}})};
    return history;
}

TEST(RatesOn, PicksTheLatestPublicationOfTheYear) {
    const RateHistory history = history_2024();
    struct Case {
        const char* date;
        const char* publication;  // nullptr: none
    };
    // A date uses the latest publication on or before it, so the 9th and 10th fall back to the
    // 8th. The provisional 11th does too, but the 12th lies beyond it and has none. A date before
    // the first publication, in another year or incomplete also finds nothing.
    const Case cases[] = {
        {"2024-03-09", "2024-03-08"},
        {"2024-03-07", "2024-03-07"},
        {"2024-03-11", "2024-03-08"},
        {"2024-03-10", "2024-03-08"},
        {"2024-03-12", nullptr},
        {"2023-12-29", nullptr},
        {"2024-03-05", nullptr},
        {"2024", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        const DatedRates* day = rates_on(c.date, &history);
        if (c.publication == nullptr) {
            EXPECT_EQ(day, nullptr) << c.date;
        } else {
            // Ends the test on a missing publication, because the next line dereferences the
            // pointer.
            ASSERT_NE(day, nullptr) << c.date;
            EXPECT_EQ(day->date, c.publication) << c.date;
        }
    }
    EXPECT_EQ(rates_on("2024-03-09", nullptr), nullptr);

    RateHistory empty = history;
    empty.days.clear();
    EXPECT_EQ(rates_on("2024-03-09", &empty), nullptr);

    // A history answers for its own year only, even when a publication of
    // that date is in it.
    RateHistory misfiled = history;
    misfiled.year = 2023;
    EXPECT_EQ(rates_on("2024-03-08", &misfiled), nullptr);
}

TEST(ValueOnDate, NotesThePublicationAndTheProvisionalDay) {
    const RateHistory history = history_2024();
    // 400 RON at 2 per euro is 200. The final flag is true only for the provisional day; the next
    // check uses the same publication for the 10th and expects false.
    EXPECT_EQ(value_on_date(400, Currency::RON, Currency::EUR, "2024-03-11", &history),
              (DatedConversion{200, "2024-03-08", true}));
    EXPECT_EQ(value_on_date(400, Currency::RON, Currency::EUR, "2024-03-10", &history),
              (DatedConversion{200, "2024-03-08", false}));
    // The 7th has its own rate of 4, so the same 400 RON is worth 100.
    EXPECT_EQ(value_on_date(400, Currency::RON, Currency::EUR, "2024-03-07", &history),
              (DatedConversion{100, "2024-03-07", false}));
    // No publication: no value, but 0 still converts to 0.
    EXPECT_EQ(value_on_date(400, Currency::RON, Currency::EUR, "2024-03-12", &history), DatedConversion{});
    // The zero result carries no publication date, since no rate was used to reach it.
    EXPECT_EQ(value_on_date(0, Currency::RON, Currency::EUR, "2024-03-12", &history),
              (DatedConversion{0, std::nullopt, false}));
    // A currency missing from the publication gives no value and no date.
    EXPECT_EQ(value_on_date(400, Currency::USD, Currency::EUR, "2024-03-11", &history), DatedConversion{});
    // The same currency needs neither history nor publication.
    EXPECT_EQ(value_on_date(400, Currency::RON, Currency::RON, "2024-03-11", &history),
              (DatedConversion{400, std::nullopt, false}));
    EXPECT_EQ(value_on_date(400, Currency::RON, Currency::RON, "1999-01-01", nullptr),
              (DatedConversion{400, std::nullopt, false}));
}

TEST(ExchangeRatesAsDated, KeepsOnlyDateAndRates) {
    // The rates and their date survive the conversion to DatedRates; the other three fields are
    // dropped.
    const ExchangeRates latest{"ECB", "EUR", "2024-03-08", {{Currency::RON, "4.9750"}}, true};
    EXPECT_EQ(latest.as_dated(), publication("2024-03-08", {{Currency::RON, "4.9750"}}));
}

TEST(ValueReportEntries, ValuesEachLineAtItsReceiptDateInOrder) {
    const RateHistory history = history_2024();
    income::ReportEntry salary;
    salary.id = "a";
    salary.amount_cents = 400;
    salary.currency = Currency::RON;
    salary.received_on = "2024-03-07";
    // The sale copies the salary's amount and currency, so only the receipt date can make their
    // values differ.
    income::ReportEntry sale = salary;
    sale.id = "b";
    sale.received_on = "2024-03-11";
    income::ReportEntry unconvertible = salary;
    unconvertible.id = "c";
    unconvertible.currency = Currency::GBP;

    const auto valued = income::value_report_entries({salary, sale, unconvertible}, Currency::EUR, &history);
    // The size is checked first because the lines below index into the result.
    ASSERT_EQ(valued.size(), 3u);
    EXPECT_EQ(valued[0].entry, salary);
    // The 7th has a rate of 4, so 400 cents become 100. The sale on the provisional 11th takes the
    // rate of 2 from the 8th and becomes 200.
    EXPECT_EQ(valued[0].conversion, (DatedConversion{100, "2024-03-07", false}));
    EXPECT_EQ(valued[1].entry, sale);
    EXPECT_EQ(valued[1].conversion, (DatedConversion{200, "2024-03-08", true}));
    EXPECT_EQ(valued[2].entry, unconvertible);
    // GBP is not in the publication. The entry still keeps its place in the list, with an empty
    // conversion.
    EXPECT_EQ(valued[2].conversion, DatedConversion{});
}

}  // namespace
}  // namespace norvex::exchange_rates

namespace norvex::inventory {
namespace {

using format::Currency;

TEST(ValueItems, ConvertsEachItemAndCountsUnreadableAmountsAsZero) {
    const exchange_rates::DatedRates rates{"2024-03-08", {{Currency::EUR, "1"}, {Currency::RON, "4.9750"}}};
    Item account;
    account.id = "a";
    account.amount = "100.00";
    account.currency = Currency::RON;
    Item typo = account;
    typo.id = "b";
    // This amount cannot be read and its currency has no rate either, which shows which of the two
    // conditions wins.
    typo.amount = "abc";
    typo.currency = Currency::USD;
    Item pounds = account;
    pounds.id = "c";
    pounds.amount = "5";
    pounds.currency = Currency::GBP;

    const auto valued = value_items({account, typo, pounds}, Currency::EUR, &rates);
    ASSERT_EQ(valued.size(), 3u);
    // "100.00" is 10000 cents, and divided by 4.9750 that rounds to 2010.
    EXPECT_EQ(valued[0], (ValuedItem{account, 2010}));
    // The unreadable amount counts as 0, and 0 needs no rate, so the missing USD rate does not
    // matter. The readable GBP amount below has no value for lack of one.
    EXPECT_EQ(valued[1], (ValuedItem{typo, 0}));
    EXPECT_EQ(valued[2], (ValuedItem{pounds, std::nullopt}));

    // Without any rates the unreadable item is still 0, while the RON item loses its value.
    const auto unloaded = value_items({typo, account}, Currency::EUR, nullptr);
    EXPECT_EQ(unloaded[0].value, 0);
    EXPECT_EQ(unloaded[1].value, std::nullopt);
}

}  // namespace
}  // namespace norvex::inventory
