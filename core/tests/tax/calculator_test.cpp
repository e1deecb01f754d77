/*
 * Checks the tax rules with exact figures, from rounding and dates up to yearly totals. The
 * helpers build a rule, a sale event and a set of inputs that are complete by default, so a test
 * changes just the field it is about. Settings and a date resolve to inputs, an event plus inputs
 * gives a snapshot, and snapshots wrapped in records are summed into annual groups. Event amounts
 * are whole cents held as text. The last test collects such records from a portfolio and compares
 * saved calculations with its trades.
 */
#include "portfolio/tax_records.h"
#include "tax/calculator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "portfolio/portfolio.h"

namespace norvex::tax {
namespace {

using format::Currency;

// Builds a sale rule for residence RO that is open to every narrower match. An empty source,
// entity, asset type or instrument leaves that aspect unrestricted, so tests narrow the rule by
// filling in one field.
BrokerRule rule(std::string from, std::string source = "") {
    BrokerRule r;
    r.broker_id = "broker";
    r.residence = "RO";
    r.source = std::move(source);
    r.from = std::move(from);
    r.kind = TaxEventKind::Sale;
    return r;
}

// Builds a sale whose cash equals its tax base, or is 0 when the base is missing. Cash has to be
// read from `base` before `base` is moved into the event, otherwise it would come from a
// moved-from string.
TaxEvent sale_event(std::optional<std::string> base, std::optional<std::string> withheld) {
    TaxEvent event;
    event.kind = TaxEventKind::Sale;
    event.date = "2024-06-01";
    event.currency = Currency::EUR;
    event.cash = base.value_or("0");
    event.base = std::move(base);
    event.withheld = std::move(withheld);
    return event;
}

// Fills in residence, source, filing currency and fx so that none of them raises a review item.
// Filing is EUR, the same currency `sale_event` uses, which is why the rate is 1. Regime, credit
// and basis keep their defaults until a test sets them.
TaxInputs complete_inputs(std::string rate, std::string withholding) {
    TaxInputs inputs;
    inputs.policy.rate = std::move(rate);
    inputs.policy.withholding = std::move(withholding);
    inputs.residence = "RO";
    inputs.source = "DE";
    inputs.filing = Currency::EUR;
    inputs.fx = "1";
    return inputs;
}

// Amounts are cents and rates are percentages. 1235 at 10 % is 123.5 and becomes 124, while 1234
// gives 123.4 and becomes 123. A negative amount gives no tax, not a negative one.
TEST(TaxAtRate, RoundsHalfUpToTheCent) {
    struct Case {
        i128 amount;
        const char* rate;
        i128 tax;
    };
    // The two rows with the largest 128-bit value guard against overflow in the intermediate
    // product. At 100 % the value must come back unchanged, and at 0.00000001 % it is divided by
    // 10^10, leaving a fraction of .588 that rounds the last digit up to 2.
    for (const Case& c :
         std::vector<Case>{{1234, "10", 123},
                           {1235, "10", 124},
                           {-500, "10", 0},
                           {1000, "100", 1000},
                           {5, "10", 1},
                           {4, "10", 0},
                           {int128::MAX, "100", int128::MAX},
                           {int128::MAX, "0.00000001", *int128::parse("17014118346046923173168730372")}}) {
        auto tax = tax_at_rate(c.amount, c.rate);
        ASSERT_TRUE(tax) << c.rate;
        EXPECT_EQ(*tax, c.tax) << int128::to_string(c.amount) << " at " << c.rate;
    }
    // Eight decimals are still readable, so this rate passes parsing and is stopped by the range
    // check. The next case fails earlier, because the percent sign is not part of a decimal
    // number, and therefore gets a different message.
    auto over = tax_at_rate(1000, "100.00000001");
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), "Tax percentages must be between 0 and 100.");
    auto unreadable = tax_at_rate(1000, "10%");
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error(), "Enter a decimal number with up to 8 decimal places.");
}

TEST(CalendarDates, OnlyRealDatesInTheFixedForm) {
    // 2000 is a leap year because it divides by 400. Year 0000 and year 9999 mark the ends of what
    // four digits can express.
    for (const char* date : {"2024-02-29", "2000-02-29", "2023-12-31", "2023-04-30", "0000-01-01", "9999-12-31"}) {
        EXPECT_TRUE(is_valid_date(date)) << date;
    }
    // 1900 divides by 100 but not by 400, so it has no 29 February. The later entries have the
    // wrong shape: missing padding, a trailing space, other separators, or a letter or sign where
    // a digit belongs. The trailing-space entry has the right length, so checking the length alone
    // would let it through.
    for (const char* date :
         {"2023-02-29", "1900-02-29", "2024-02-30", "2023-04-31", "2023-13-01", "2023-00-10", "2023-01-00", "2024-2-01",
          "2024-02-1 ", "2024/02/01", "20240201", "", "2024-0a-01", "+024-02-01"}) {
        EXPECT_FALSE(is_valid_date(date)) << date;
    }
    // Days are counted from 1970-01-01 as day 0. 2024-01-01 is day 19723, and 31 days of January
    // plus 29 of February lead to 19783, so the second value also proves that the leap day is
    // counted.
    EXPECT_EQ(parse_date_days("1970-01-02"), 1);
    EXPECT_EQ(parse_date_days("2024-03-01"), 19783);
}

// The period in force is the one with the latest start that is not after the date. A date before
// the first start, or an empty list, gives a null pointer. Otherwise the result points into the
// caller's list, so it must not outlive that list.
TEST(ResidenceOn, PeriodInForce) {
    const std::vector<Residence> periods = {{"2020-01-01", "HU", Currency::HUF, "15", "15"},
                                            {"2022-01-01", "RO", Currency::RON, "8", "10"},
                                            {"2022-01-01", "DE", Currency::EUR, "", ""}};
    EXPECT_EQ(residence_on(periods, "2019-12-31"), nullptr);
    EXPECT_EQ(residence_on(periods, "2021-06-01"), &periods[0]);
    EXPECT_EQ(residence_on(periods, "2022-01-01"), &periods[2]) << "the later listed of one start date";
    EXPECT_EQ(residence_on({}, "2024-01-01"), nullptr);
}

TEST(ApplicableTaxRule, MostSpecificThenLatestThenFirst) {
    // Each of the first four rules narrows a different aspect and all share one start date, so the
    // date cannot decide between them. `future` matches the instrument but starts in 2030, after
    // the date used in the lookup.
    BrokerRule by_entity = rule("2020-01-01");
    by_entity.entity = "Entity";
    BrokerRule by_source = rule("2020-01-01", "DE");
    BrokerRule by_asset = rule("2020-01-01");
    by_asset.asset_type = "ETF";
    BrokerRule by_instrument = rule("2020-01-01");
    by_instrument.instrument_id = "inst";
    BrokerRule later = rule("2021-01-01");
    BrokerRule earlier = rule("2020-01-01");
    BrokerRule future = rule("2030-01-01");
    future.instrument_id = "inst";

    const TaxScope scope{std::string("inst"), std::string("ETF")};
    // Returns the index of the winning rule, or -1 when none applies. The lookup gives a pointer
    // into `settings.rules`, so the index must be taken before another call replaces that vector.
    const auto winner = [&](std::vector<BrokerRule> rules, std::string_view source = "DE") {
        static TaxSettings settings;
        settings.rules = std::move(rules);
        const BrokerRule* found =
            applicable_tax_rule(settings, "RO", "broker", source, "2024-01-01", TaxEventKind::Sale, "Entity", scope);
        return found == nullptr ? -1 : static_cast<int>(found - settings.rules.data());
    };
    // Removing the winner each time exposes the next rank: instrument, then asset type, then
    // source, then entity. An entity rule in turn beats a plain one. With equal specificity the
    // later start wins, and with equal starts too, the first listed wins. That is the opposite of
    // `residence_on`, where the last listed wins a tie.
    EXPECT_EQ(winner({by_entity, by_source, by_asset, by_instrument}), 3);
    EXPECT_EQ(winner({by_entity, by_source, by_asset}), 2);
    EXPECT_EQ(winner({by_entity, by_source}), 1);
    EXPECT_EQ(winner({earlier, by_entity}), 1);
    EXPECT_EQ(winner({earlier, later}), 1);
    EXPECT_EQ(winner({earlier, rule("2020-01-01")}), 0);
    EXPECT_EQ(winner({future}), -1);
    EXPECT_EQ(winner({by_source}, ""), -1) << "a rule for DE does not match an unknown source";
    BrokerRule dividend = earlier;
    dividend.kind = TaxEventKind::Dividend;
    EXPECT_EQ(winner({dividend}), -1);
}

TEST(TaxInputs, ResolvedFromPeriodsRulesAndBrokerAnswers) {
    TaxSettings settings;
    settings.periods = {{"2022-01-01", "HU", Currency::HUF, "15", "12"}};
    // `settings` is captured by reference, so rules added further down take effect in later calls
    // of this lambda.
    const auto inputs = [&](std::string_view date, TaxEventKind kind, std::vector<BrokerSalePeriod> answers = {},
                            std::string_view profile = "") {
        return tax_inputs(settings, profile, "broker", "DE", date, kind, Currency::EUR, answers, "", TaxScope{});
    };

    // The date lies before the only period, so there is no residence. Filing then falls back to
    // the event currency, EUR, and since no conversion is needed the rate is 1.
    TaxInputs before = inputs("2021-01-01", TaxEventKind::Sale, {}, "RO");
    EXPECT_EQ(before.residence, "") << "periods exist, so the profile country is not used";
    EXPECT_EQ(before.filing, Currency::EUR);
    EXPECT_EQ(before.fx, "1");
    EXPECT_EQ(before.policy.rate, "");

    // HU files in HUF while the event is in EUR, and no rate is passed in, so fx stays empty
    // instead of being assumed to be 1. The policy rate comes from the period: 12 for sales and 15
    // for dividends.
    TaxInputs sale = inputs("2024-01-01", TaxEventKind::Sale);
    EXPECT_EQ(sale.residence, "HU");
    EXPECT_EQ(sale.filing, Currency::HUF);
    EXPECT_EQ(sale.fx, "");
    EXPECT_EQ(sale.policy.rate, "12");
    EXPECT_EQ(sale.source, "DE");
    EXPECT_EQ(inputs("2024-01-01", TaxEventKind::Dividend).policy.rate, "15");

    // Both answers are for HU, and the one dated 2023-01-01 is the latest in force on the sale
    // date, so "yes" overrides the undated "no". That switches the sale to the per-sale regime.
    TaxInputs withholding_broker =
        inputs("2024-01-01", TaxEventKind::Sale, {{"HU", "", "no"}, {"HU", "2023-01-01", "yes"}});
    EXPECT_EQ(withholding_broker.policy.regime, Regime::PerSale);
    EXPECT_EQ(withholding_broker.policy.rate, "") << "no annual default rate under the per-sale regime";
    // The "yes" belongs to RO and is ignored for a resident of HU. The undated "no" remains, which
    // settles the withholding treatment as "none" and keeps the annual regime.
    TaxInputs non_withholding =
        inputs("2024-01-01", TaxEventKind::Sale, {{"HU", "", "no"}, {"RO", "2023-01-01", "yes"}});
    EXPECT_EQ(non_withholding.policy.withholding, "none");
    EXPECT_EQ(non_withholding.policy.regime, Regime::Annual);

    // The period would supply a sale rate of 12. A rule rate of "0" must stay distinct from an
    // empty one, because just the empty rate is replaced by the period's default.
    BrokerRule exempt = rule("2020-01-01");
    exempt.residence = "HU";
    exempt.policy.rate = "0";
    settings.rules = {exempt};
    EXPECT_EQ(inputs("2024-01-01", TaxEventKind::Sale).policy.rate, "0") << "an explicit exemption is kept";

    // Without any periods the profile country decides the residence, and RO brings RON as filing
    // currency. No rate follows from it, since default rates are stored in periods.
    TaxSettings none;
    TaxInputs profile =
        tax_inputs(none, "RO", "broker", "", "2024-01-01", TaxEventKind::Sale, Currency::EUR, {}, "", TaxScope{});
    EXPECT_EQ(profile.residence, "RO");
    EXPECT_EQ(profile.filing, Currency::RON);
    EXPECT_EQ(profile.policy.rate, "");
}

// Compares every figure of a snapshot with the expected one. A missing optional means the figure
// could not be determined, which is different from "0". The review list then names what has to be
// supplied, and its order is part of the result.
TEST(CalculateTax, FiguresAndReviewItems) {
    struct Case {
        const char* name;
        TaxEvent event;
        TaxInputs inputs;
        std::optional<std::string> calculated, domestic, credit, due, income;
        std::vector<std::string> review;
    };
    // With full credit, foreign withholding counts against the resident tax, but no further than
    // that tax. 500 withheld on a tax of 100 gives a credit of 100 and nothing due, and income is
    // 1000 - 500 = 500.
    TaxInputs full_credit = complete_inputs("10", "foreign");
    full_credit.policy.credit = "full";
    // The resident share is a decimal amount in currency units, unlike the cents of the event:
    // "2.00" is 200 cents. Of 500 withheld, 200 is domestic and the other 300 is foreign and
    // credited, leaving 1000 - 200 - 300 = 500 due. Without the share the split is unknown, so
    // everything except the calculated tax stays empty.
    TaxInputs mixed = complete_inputs("10", "mixed");
    mixed.policy.credit = "full";
    mixed.domestic_portion = "2.00";
    TaxInputs mixed_without_share = mixed;
    mixed_without_share.domestic_portion = std::nullopt;
    // The limit is in currency units too, so "0.5" allows 50 cents of the 400 withheld. Due is
    // 1000 - 50 = 950, and income is 10000 - 400 - 950 = 8650.
    TaxInputs limited = complete_inputs("10", "foreign");
    limited.policy.credit = "limited";
    limited.credit_limit = "0.5";
    // A missing filing rate raises a review item but does not block the figures, because they are
    // worked out in the currency of the event.
    TaxInputs other_currency = complete_inputs("10", "none");
    other_currency.filing = Currency::RON;
    other_currency.fx = "";
    // Event and filing currency are both EUR, so the 7 has to be replaced by 1. The check after
    // the loop reads the corrected rate from the snapshot.
    TaxInputs same_currency = complete_inputs("10", "none");
    same_currency.fx = "7";
    TaxInputs missing = complete_inputs("", "unknown");
    missing.residence = "";
    missing.source = "";

    // In the domestic row, 300 of the 1000 tax is already paid by withholding, so 700 is due and
    // income is 10000 - 300 - 700 = 9000. In the last row the unknown treatment is not listed,
    // because the withheld amount itself is still missing.
    const std::vector<Case> cases = {
        {"loss", sale_event("-1000", "0"), complete_inputs("10", "none"), "0", "0", "0", "0", "0", {}},
        {"withholding not entered",
         sale_event("1000", std::nullopt),
         complete_inputs("10", "none"),
         "100",
         std::nullopt,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         {"actual withholding"}},
        {"unknown treatment",
         sale_event("1000", "500"),
         complete_inputs("10", "unknown"),
         "100",
         std::nullopt,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         {"withholding treatment"}},
        {"domestic withholding",
         sale_event("10000", "300"),
         complete_inputs("10", "domestic"),
         "1000",
         "300",
         "0",
         "700",
         "9000",
         {}},
        {"full credit", sale_event("10000", "400"), full_credit, "1000", "0", "400", "600", "9000", {}},
        {"foreign above resident tax", sale_event("1000", "500"), full_credit, "100", "0", "100", "0", "500", {}},
        {"mixed", sale_event("10000", "500"), mixed, "1000", "200", "300", "500", "9000", {}},
        {"mixed without resident share",
         sale_event("10000", "500"),
         mixed_without_share,
         "1000",
         std::nullopt,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         {"resident share of withholding"}},
        {"limited credit", sale_event("10000", "400"), limited, "1000", "0", "50", "950", "8650", {}},
        {"unknown filing rate",
         sale_event("1000", "0"),
         other_currency,
         "100",
         "0",
         "0",
         "100",
         "900",
         {"filing exchange rate"}},
        {"same currency forces fx 1", sale_event("1000", "0"), same_currency, "100", "0", "0", "100", "900", {}},
        {"everything missing",
         sale_event(std::nullopt, std::nullopt),
         missing,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         {"tax residence", "source country", "tax base", "actual withholding"}},
    };
    for (const Case& c : cases) {
        auto snapshot = calculate_tax(c.event, c.inputs);
        ASSERT_TRUE(snapshot) << c.name << ": " << snapshot.error();
        EXPECT_EQ(snapshot->version, 1) << c.name;
        EXPECT_EQ(snapshot->calculated, c.calculated) << c.name;
        EXPECT_EQ(snapshot->domestic, c.domestic) << c.name;
        EXPECT_EQ(snapshot->credit, c.credit) << c.name;
        EXPECT_EQ(snapshot->due, c.due) << c.name;
        EXPECT_EQ(snapshot->income, c.income) << c.name;
        EXPECT_EQ(snapshot->review, c.review) << c.name;
        EXPECT_EQ(snapshot->event, c.event) << c.name;
    }
    auto fx = calculate_tax(sale_event("1000", "0"), same_currency);
    ASSERT_TRUE(fx);
    EXPECT_EQ(fx->inputs.fx, "1");
}

// The "credited" basis taxes the cash received, not the gross base. 16 % of 8000 is 1280. The
// credit rate is still applied to the gross 10000, so 1000 of the 1500 withheld counts and 280 is
// due. Income is 8000 - 280 = 7720: the withheld tax is not subtracted again from the credited
// cash.
TEST(CalculateTax, CreditedDividendBasisKeepsTheGrossCap) {
    TaxEvent dividend;
    dividend.kind = TaxEventKind::Dividend;
    dividend.date = "2024-06-01";
    dividend.base = "10000";
    dividend.cash = "8000";
    dividend.withheld = "1500";
    TaxInputs inputs = complete_inputs("16", "foreign");
    inputs.policy.basis = "credited";
    inputs.policy.credit = "limited";
    inputs.policy.credit_rate = "10";
    auto snapshot = calculate_tax(dividend, inputs);
    ASSERT_TRUE(snapshot) << snapshot.error();
    EXPECT_EQ(snapshot->base, "8000");
    EXPECT_EQ(snapshot->calculated, "1280");
    EXPECT_EQ(snapshot->credit, "1000") << "10 % of the gross 10000, not of the credited cash";
    EXPECT_EQ(snapshot->due, "280");
    EXPECT_EQ(snapshot->income, "7720");
}

// A sale can draw on lots from both sides of the holding limit, and the tax is then weighted by
// units. Two of three units were held 400 days and pay 1 %, one was held 100 days and pays 3 %.
// 10000 * (2 * 1 + 1 * 3) / 3 / 100 is 166.67, rounded to 167.
TEST(CalculateTax, HoldingPeriodBands) {
    TaxInputs inputs = complete_inputs("3", "none");
    inputs.policy.regime = Regime::PerSale;
    inputs.policy.band_days = "365";
    inputs.policy.long_rate = "1";
    TaxEvent event = sale_event("10000", "0");
    event.date = "2024-06-01";
    event.matches = std::vector<Acquisition>{{"2023-04-28", "2"}, {"2024-02-22", "1"}};  // 400 and 100 days
    auto snapshot = calculate_tax(event, inputs);
    ASSERT_TRUE(snapshot) << snapshot.error();
    EXPECT_EQ(snapshot->calculated, "167");

    event.matches = std::vector<Acquisition>{{"2023-06-02", "1"}};  // exactly 365 days: the long rate
    snapshot = calculate_tax(event, inputs);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->calculated, "100");

    // Without matched lots the holding time is unknown. The calculation still succeeds, but
    // neither rate may be assumed, so tax and due stay empty and a review item asks for the dates.
    event.matches = std::nullopt;
    snapshot = calculate_tax(event, inputs);
    ASSERT_TRUE(snapshot);
    EXPECT_FALSE(snapshot->calculated);
    EXPECT_FALSE(snapshot->due);
    EXPECT_EQ(snapshot->review, std::vector<std::string>{"holding-period rate or acquisition dates"});
}

// Separates unusable input from missing input: a missing value yields a snapshot with review
// items, a malformed or contradictory one yields an error and no snapshot.
TEST(CalculateTax, MalformedInputsFail) {
    struct Case {
        const char* name;
        TaxEvent event;
        TaxInputs inputs;
        std::string message;
    };
    // The band is read as a whole number of days under the per-sale regime, so each band case
    // needs that regime and a long rate along with matched lots.
    const auto banded = [](std::string band_days) {
        TaxInputs inputs = complete_inputs("3", "none");
        inputs.policy.regime = Regime::PerSale;
        inputs.policy.band_days = std::move(band_days);
        inputs.policy.long_rate = "1";
        return inputs;
    };
    TaxEvent lots = sale_event("1000", "0");
    lots.matches = std::vector<Acquisition>{{"2023-01-01", "1"}};
    TaxEvent bad_lot_date = lots;
    bad_lot_date.matches = std::vector<Acquisition>{{"2023-02-30", "1"}};
    TaxEvent bad_sale_date = lots;
    bad_sale_date.date = "2024/06/01";
    // Filing must differ from the event currency here. With EUR on both sides the rate would be
    // set to 1 and the zero would never be checked.
    TaxInputs zero_fx = complete_inputs("10", "none");
    zero_fx.filing = Currency::RON;
    zero_fx.fx = "0";
    // "6.00" is 600 cents, more than the 500 withheld in the case that uses it.
    TaxInputs mixed = complete_inputs("10", "mixed");
    mixed.domestic_portion = "6.00";
    TaxEvent bad_cash = sale_event("1000", "0");
    bad_cash.cash = "+";
    // `sale_event` copies the base into cash, so cash is reset to a readable value. That leaves
    // the fractional base as the one amount that is not a whole number of cents.
    TaxEvent bad_base = sale_event("1.5", "0");
    bad_base.cash = "0";

    const std::vector<Case> cases = {
        {"leading zero band", lots, banded("0365"), "Enter the holding period in whole days."},
        {"fraction band", lots, banded("365.5"), "Enter the holding period in whole days."},
        {"band too long", lots, banded("100000"), "Enter the holding period in whole days."},
        {"bad lot date", bad_lot_date, banded("365"), "Invalid acquisition date."},
        {"bad sale date", bad_sale_date, banded("365"), "Invalid sale date."},
        {"zero fx", sale_event("1000", "0"), zero_fx, "Enter a positive filing exchange rate."},
        {"bad cash", bad_cash, complete_inputs("10", "none"), "Invalid cash."},
        {"bad base", bad_base, complete_inputs("10", "none"), "Invalid base."},
        {"bad withheld", sale_event("1000", "5 "), complete_inputs("10", "none"), "Invalid withheld."},
        {"withheld without treatment", sale_event("1000", "500"), complete_inputs("10", "none"),
         "A positive withholding needs a domestic or foreign treatment."},
        {"resident share above withholding", sale_event("1000", "500"), mixed,
         "Resident withholding exceeds total withholding."},
        {"rate above 100", sale_event("1000", "0"), complete_inputs("101", "none"),
         "Tax percentages must be between 0 and 100."},
    };
    for (const Case& c : cases) {
        auto snapshot = calculate_tax(c.event, c.inputs);
        ASSERT_FALSE(snapshot) << c.name;
        EXPECT_EQ(snapshot.error(), c.message) << c.name;
    }
}

// Runs `calculate_tax` so that the record carries a real snapshot, with nothing withheld. An
// EXPECT is used because the ASSERT macros of GoogleTest return without a value and do not compile
// in a function that returns a record.
AnnualTaxRecord annual_record(std::string key, std::string base, std::string rate, bool deductible,
                              std::string source = "DE") {
    AnnualTaxRecord record;
    record.key = std::move(key);
    record.holding_id = "h-" + record.key;
    record.asset_type = "ETF";
    TaxInputs inputs = complete_inputs(rate, "none");
    inputs.source = std::move(source);
    inputs.policy.deductible = deductible;
    auto snapshot = calculate_tax(sale_event(base, "0"), inputs);
    EXPECT_TRUE(snapshot);
    record.snapshot = *snapshot;
    return record;
}

// Deductible losses reduce the gains before the rate is applied: 10 % of 1000 - 300 is 70.
// Otherwise the loss is left out and the tax is 100. `reserved` remains 100 in both runs, the sum
// of what the two sales owe when taken separately.
TEST(AnnualTax, NetsDeductibleLossesOncePerGroup) {
    for (bool deductible : {true, false}) {
        auto groups =
            annual_tax({annual_record("a", "1000", "10", deductible), annual_record("b", "-300", "10", deductible)});
        ASSERT_EQ(groups.size(), 1u);
        const AnnualTaxGroup& group = groups[0];
        EXPECT_EQ(group.key, "2024/RO/EUR/DE/annual/securities");
        EXPECT_EQ(group.kind, AnnualTaxGroupKind::Annual);
        EXPECT_EQ(group.gains, 1000);
        EXPECT_EQ(group.losses, deductible ? 300 : 0);
        EXPECT_EQ(group.calculated, deductible ? 70 : 100);
        EXPECT_EQ(group.due, deductible ? 70 : 100);
        EXPECT_EQ(group.reserved, 100);
        EXPECT_EQ(group.count, 2u);
        EXPECT_EQ(group.records.size(), 2u);
    }
}

// With two rates in one group no single rate fits the net amount, so the tax is the sum 100 + 160
// and a message reports the conflict. Rates are compared as numbers, so "10" and "10.0" do not
// conflict.
TEST(AnnualTax, ConflictingRatesKeepThePerSaleSums) {
    auto groups = annual_tax({annual_record("a", "1000", "10", false), annual_record("b", "1000", "16", false)});
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].messages, std::vector<std::string>{std::string(CONFLICTING_ANNUAL_RATES_MESSAGE)});
    EXPECT_EQ(groups[0].calculated, 260);
    auto compatible = annual_tax({annual_record("a", "1000", "10", false), annual_record("b", "1000", "10.0", false)});
    EXPECT_TRUE(compatible[0].messages.empty());
}

// The groups do not follow input order: the empty source comes first, then DE with annual before
// per-sale, then US. The fields are changed after calculation, since grouping reads regime and fx
// from the inputs kept in the snapshot.
TEST(AnnualTax, GroupingAndContributions) {
    AnnualTaxRecord unknown_source = annual_record("c", "-500", "10", true, "");
    unknown_source.snapshot.review.clear();  // only its key matters here
    AnnualTaxRecord stale = annual_record("d", "4000", "10", false);
    stale.stale = true;
    AnnualTaxRecord per_sale = annual_record("e", "-200", "10", true);
    per_sale.snapshot.inputs.policy.regime = Regime::PerSale;
    AnnualTaxRecord converted = annual_record("f", "1000", "10", false, "US");
    converted.snapshot.inputs.fx = "4.97";
    AnnualTaxRecord half = annual_record("g", "333", "10", false, "US");
    half.snapshot.inputs.fx = "0.5";

    auto groups =
        annual_tax({annual_record("a", "1000", "10", true), unknown_source, stale, per_sale, converted, half});
    ASSERT_EQ(groups.size(), 4u);
    EXPECT_EQ(groups[0].key, "2024/RO/EUR/h-c/annual/securities") << "an unknown source is keyed by the holding";
    EXPECT_EQ(groups[0].source, "");
    EXPECT_EQ(groups[0].losses, 500);
    EXPECT_EQ(groups[1].source, "DE");
    EXPECT_EQ(groups[1].kind, AnnualTaxGroupKind::Annual);
    EXPECT_EQ(groups[1].records.size(), 2u) << "the stale record is listed";
    EXPECT_EQ(groups[1].count, 1u) << "but does not count";
    EXPECT_EQ(groups[1].calculated, 100) << "the loss of the unknown source offsets nothing";
    EXPECT_EQ(groups[2].source, "DE");
    EXPECT_EQ(groups[2].kind, AnnualTaxGroupKind::PerSale);
    EXPECT_EQ(groups[2].losses, 0);
    EXPECT_EQ(groups[3].source, "US");
    // 1000 at 4.97 is 4970, and 333 at 0.5 is 166.5, counted as 167. Conversion happens per
    // record, before summing. 10 % of 5137 is 513.7, which rounds to 514.
    EXPECT_EQ(groups[3].gains, 4970 + 167) << "converted at fx 4.97 and 0.5, halves away from zero";
    EXPECT_EQ(groups[3].calculated, 514);
}

// On its own the gain owes 100 and credits the full 90 withheld. Netting the loss leaves 200
// taxable and a tax of 20, so the credit must be cut again at group level, or due would fall below
// zero.
TEST(AnnualTax, CreditIsCappedAtTheAnnualTax) {
    TaxInputs inputs = complete_inputs("10", "foreign");
    inputs.policy.credit = "full";
    inputs.policy.deductible = true;
    auto gain = calculate_tax(sale_event("1000", "90"), inputs);
    auto loss = calculate_tax(sale_event("-800", "0"), inputs);
    ASSERT_TRUE(gain);
    ASSERT_TRUE(loss);
    AnnualTaxRecord first{"a", "h1", "", "share", *gain, false};
    AnnualTaxRecord second{"b", "h2", "", "share", *loss, false};
    auto groups = annual_tax({first, second});
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].calculated, 20);
    EXPECT_EQ(groups[0].credit, 20);
    EXPECT_EQ(groups[0].due, 0);
}

TEST(CollectTaxRecords, SavedCalculationsNewestFirstAndUnreviewedSales) {
    portfolio::Portfolio portfolio;
    portfolio::Instrument instrument;
    instrument.id = "i";
    instrument.listing.ticker = "VWCE";
    instrument.asset_type = "ETF";
    portfolio.instruments = {instrument};

    const auto trade = [](std::string id, portfolio::TradeType type, std::string date) {
        portfolio::Trade t;
        t.id = std::move(id);
        t.type = type;
        t.traded_on = std::move(date);
        t.units = "1";
        t.unit_price = "10";
        t.commission = "0";
        return t;
    };
    portfolio::PortfolioHolding holding;
    holding.id = "h";
    holding.broker_id = "br";
    holding.instrument_id = "i";
    // Both buys have the same date and size, so the saved match of one unit from 2024-01-01 fits
    // whichever buy the first sale uses.
    holding.trades = {
        trade("b", portfolio::TradeType::Buy, "2024-01-01"), trade("b2", portfolio::TradeType::Buy, "2024-01-01"),
        trade("s1", portfolio::TradeType::Sell, "2024-02-01"), trade("s2", portfolio::TradeType::Sell, "2024-03-01")};
    // The saved values agree with the trades: one unit bought and sold at 10 without commission
    // leaves a base of 0. This is what keeps the record from being reported as stale.
    TaxSnapshot saved;
    saved.event.date = "2024-02-01";
    saved.event.base = "0";
    saved.event.matches = std::vector<Acquisition>{{"2024-01-01", "1"}};
    // Index 2 is `s1`. `s2` is left without a snapshot so that it turns up as an unreviewed sale.
    holding.trades.edit(2).tax_snapshot = saved;
    portfolio::Dividend dividend;
    dividend.id = "d";
    dividend.tax_snapshot = saved;
    dividend.tax_snapshot->event.date = "2024-05-01";
    // A dividend without a snapshot is skipped altogether. It does not appear among the records,
    // and the unreviewed list is for sales.
    portfolio::Dividend unsaved;
    unsaved.id = "d2";
    holding.dividends = {dividend, unsaved};
    // A full copy with saved snapshots, but its instrument is not in the portfolio. It must add
    // nothing, otherwise there would be four records instead of two.
    portfolio::PortfolioHolding orphan = holding;
    orphan.instrument_id = "missing";
    portfolio.holdings = {holding, orphan};

    portfolio::Broker broker;
    broker.id = "br";
    broker.display_name = "Broker";
    // An account name of spaces counts as empty, so the label falls back to the display name.
    broker.account_name = "  ";

    CollectedTaxRecords collected = collect_tax_records(portfolio, {broker});
    ASSERT_EQ(collected.records.size(), 2u);
    EXPECT_EQ(collected.records[0].key, "dividend-d");
    EXPECT_EQ(collected.records[0].label, "VWCE · Broker");
    EXPECT_FALSE(collected.records[0].stale);
    EXPECT_EQ(collected.records[1].key, "trade-s1");
    EXPECT_FALSE(collected.records[1].stale);
    ASSERT_EQ(collected.unreviewed_sales.size(), 1u);
    EXPECT_EQ(collected.unreviewed_sales[0], (UnreviewedSale{"s2", "h", "VWCE · Broker", "2024-03-01"}));
}

}  // namespace
}  // namespace norvex::tax
