/*
 * Exercises two halves of the doomsday code: a scenario of amount texts that is validated,
 * encrypted and read back, and an estimate of how many months assets last once income no longer
 * meets spending. In the storage tests `scenario` builds the value and the encoder and decoder
 * carry it through one encrypted field, while `seal` bypasses the encoder so that malformed text
 * can reach the decoder. The estimate tests pass whole cents and compare the monthly gap and the
 * durations for cash, liquid and all assets. A duration is a number of months, covered or
 * undetermined, and the last test turns these into labels.
 */
#include "planning/doomsday.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "security/crypto.h"

namespace norvex::doomsday {
namespace {

constexpr std::uint64_t ACCOUNT = 12;

// The key is built at the first call and then shared, so a field encrypted through one helper can
// be decrypted in another. Its text must stay importable, because the result is dereferenced
// unchecked.
const crypto::PersonalKey& test_key() {
    static const crypto::PersonalKey key = *crypto::import_personal_key(std::string(64, 'd'));
    return key;
}

DoomsdayScenario scenario(std::string spending, std::string active, std::string passive, std::string investment) {
    DoomsdayScenario s;
    s.currency = Currency::RON;
    s.spending = std::move(spending);
    s.active = std::move(active);
    s.passive = std::move(passive);
    s.investment_passive = std::move(investment);
    return s;
}

// Encrypts under the account and path the decoder uses, but without validation or filling. A
// decoding failure of such a field therefore comes from the text inside it.
std::string seal(std::string_view plaintext) {
    return *crypto::encrypt_field(test_key(), ACCOUNT, SCENARIO_PATH, plaintext);
}

TEST(DoomsdayScenarioStorage, EncodedPlaintextIsFilledTo1024) {
    const DoomsdayScenario saved = scenario("2000.00", "0", "500.5", "0");
    auto field = encode_doomsday_scenario(test_key(), ACCOUNT, saved);
    ASSERT_TRUE(field) << field.error();
    const auto plaintext = crypto::decrypt_field(test_key(), ACCOUNT, SCENARIO_PATH, *field);
    // The comparison is on exact text, so key order, the absence of spaces between the members and
    // the untouched spelling of an amount such as "500.5" are part of the stored form.
    const std::string json = R"({"schema_version":1,"currency":"RON","spending":"2000.00","active":"0",)"
                             R"("passive":"500.5","investmentPassive":"0"})";
    EXPECT_EQ(plaintext->size(), 1024u);
    // The filling is spaces after the closing brace, which JSON permits, so the decoder can parse
    // the text without cutting them off first.
    EXPECT_EQ(plaintext->view(), json + std::string(1024 - json.size(), ' '));
    EXPECT_EQ(*decode_doomsday_scenario(test_key(), ACCOUNT, *field), saved);
}

TEST(DoomsdayScenarioStorage, InvalidScenarios) {
    // In order: no spending, a negative amount, thirteen digits before the decimal point, and
    // investment income one cent above the passive income that has to contain it.
    const std::vector<DoomsdayScenario> invalid = {
        scenario("", "0", "0", "0"),
        scenario("1000", "-5", "0", "0"),
        scenario("1234567890123", "0", "0", "0"),
        scenario("1000", "0", "100", "100.01"),
    };
    for (const DoomsdayScenario& s : invalid) {
        EXPECT_EQ(validate_doomsday_scenario(s).error(), INVALID_SCENARIO_MESSAGE) << s.write_json();
        // The encoder validates for itself and answers with the same message, so a caller that
        // skips validation still gets no field.
        EXPECT_EQ(encode_doomsday_scenario(test_key(), ACCOUNT, s).error(), INVALID_SCENARIO_MESSAGE);
    }
    // The amounts are acceptable, as investment income of 1 does not exceed passive income of 1,
    // which leaves the version as the sole reason to refuse.
    DoomsdayScenario later = scenario("1", "1", "1", "1");
    later.schema_version = 2;
    EXPECT_FALSE(validate_doomsday_scenario(later));

    const std::string fields = R"("currency":"EUR","spending":"1","active":"1","passive":"1")";
    const std::string valid = R"({"schema_version":1,)" + fields + R"(,"investmentPassive":"1"})";
    // Variations on `valid`: an extra key, another version, investment income 2 above passive
    // income 1, a required key replaced by an unknown one, the array form, and text after the
    // object.
    const std::vector<std::string> stored = {
        R"({"schema_version":1,)" + fields + R"(,"investmentPassive":"1","x":1})",
        R"({"schema_version":2,)" + fields + R"(,"investmentPassive":"1"})",
        R"({"schema_version":1,)" + fields + R"(,"investmentPassive":"2"})",
        R"({"schema_version":1,)" + fields + R"(,"other":"1"})",
        R"([1,"EUR","1","1","1","1"])",
        valid + " x",
    };
    for (const std::string& text : stored) {
        EXPECT_EQ(decode_doomsday_scenario(test_key(), ACCOUNT, seal(text)).error(), INVALID_SCENARIO_MESSAGE) << text;
    }
    // The text is valid here and only the path differs. The decoder decrypts under its own path,
    // so a field taken from another setting is refused with the same message as a bad scenario.
    const std::string elsewhere = *crypto::encrypt_field(test_key(), ACCOUNT, "settings/tax", valid);
    EXPECT_EQ(decode_doomsday_scenario(test_key(), ACCOUNT, elsewhere).error(), INVALID_SCENARIO_MESSAGE);
    // Trailing spaces are accepted in any number, not just as many as fill 1024 bytes.
    EXPECT_TRUE(decode_doomsday_scenario(test_key(), ACCOUNT, seal(valid + "   ")));
}

// Amounts are in cents, and an empty optional means unknown, which the estimate treats differently
// from zero.
DoomsdayInputs inputs(std::optional<i128> spending, std::optional<i128> active, std::optional<i128> passive,
                      std::optional<i128> investment) {
    return {spending, active, passive, investment};
}

TEST(DoomsdayEstimate, WithoutInvestmentIncome) {
    const DoomsdayEstimate estimate =
        estimate_doomsday(inputs(200'000, 0, 50'000, 0), {1'500'000, std::nullopt, -10, std::nullopt});
    // The gap is 200,000 - 0 - 50,000 = 150,000 cents, so cash of 1,500,000 lasts 10 months. The
    // unknown liquid total gives no duration, and the negative total of all assets gives zero
    // months, not a negative number.
    EXPECT_EQ(estimate.gap, i128(150'000));
    ASSERT_TRUE(estimate.cash.months_value());
    EXPECT_EQ(*estimate.cash.months_value(), 10.0);
    EXPECT_EQ(estimate.cash.label(Locale::En), "10 months");
    EXPECT_TRUE(estimate.liquid.is_undetermined());
    EXPECT_EQ(*estimate.all.months_value(), 0.0);

    // Active income equals spending, so the gap is 0 and even 1 cent of cash counts as covered. An
    // unknown amount stays undetermined all the same.
    const DoomsdayEstimate covered = estimate_doomsday(inputs(100'000, 100'000, 0, 0), {1, 2, std::nullopt, 4});
    EXPECT_EQ(covered.gap, i128(0));
    EXPECT_TRUE(covered.cash.is_covered());
    EXPECT_TRUE(covered.liquid.is_covered());
    EXPECT_TRUE(covered.all.is_undetermined());
}

TEST(DoomsdayEstimate, IncompleteOrInconsistentInputs) {
    // Every amount is known and positive, so the undetermined results of the first three cases
    // come from the inputs.
    const DoomsdayAmounts amounts{100, 100, 100, 100};
    const DoomsdayEstimate no_spending = estimate_doomsday(inputs(std::nullopt, 0, 0, 0), amounts);
    EXPECT_FALSE(no_spending.gap);
    EXPECT_TRUE(no_spending.cash.is_undetermined());

    // The gap needs spending, active and passive income only: 100 - 0 - 0 = 100. The durations
    // also need to know how much of the passive income comes from investments.
    const DoomsdayEstimate no_yield = estimate_doomsday(inputs(100, 0, 0, std::nullopt), amounts);
    EXPECT_EQ(no_yield.gap, i128(100));
    EXPECT_TRUE(no_yield.cash.is_undetermined());

    // The gap is still 100 - 0 - 10 = 90, but investment income of 20 cannot be part of passive
    // income of 10, so no duration is given.
    const DoomsdayEstimate above_passive = estimate_doomsday(inputs(100, 0, 10, 20), amounts);
    EXPECT_EQ(above_passive.gap, i128(90));
    EXPECT_TRUE(above_passive.cash.is_undetermined());

    // Investment income of 100 contradicts investments worth 0, which makes even the cash duration
    // undetermined.
    const DoomsdayEstimate nothing_invested = estimate_doomsday(inputs(100, 0, 100, 100), {100, 100, 100, 0});
    EXPECT_TRUE(nothing_invested.cash.is_undetermined());

    // Cash lasts 1000 / (200 - 100) = 10 months. The liquid total of 50 is less than the
    // investments of 100 it should include, and the tier of all assets builds on the liquid one,
    // so both are undetermined.
    const DoomsdayEstimate short_liquid = estimate_doomsday(inputs(200, 0, 100, 100), {1000, 50, 2000, 100});
    EXPECT_EQ(*short_liquid.cash.months_value(), 10.0);
    EXPECT_TRUE(short_liquid.liquid.is_undetermined());
    EXPECT_TRUE(short_liquid.all.is_undetermined());
}

TEST(DoomsdayEstimate, InvestmentsSoldDownWhileTheyYield) {
    // 2,000 a month against 500 of passive income, 300 of it from 50,000 of
    // investments: the liquid tier spends 10,000 of cash, then sells down the
    // investments; all assets add 40,000 spent at the full gap of 1,800.
    const DoomsdayEstimate estimate =
        estimate_doomsday(inputs(200'000, 0, 50'000, 30'000), {1'000'000, 6'000'000, 10'000'000, 5'000'000});
    EXPECT_EQ(estimate.gap, i128(150'000));
    EXPECT_NEAR(*estimate.cash.months_value(), 6.666667, 1e-6);
    // Cash of 10,000 at 1,500 a month lasts 6.67 months. The investments then yield 300 / 50,000 a
    // month while they shrink, which gives 50,000 / 300 * ln(1,800 / 1,500) = 30.39 months, about
    // 37.05 together.
    EXPECT_NEAR(*estimate.liquid.months_value(), 10000.0 * 50000 / 75e6 + 50000.0 / 300 * std::log(1.2), 1e-9);
    EXPECT_NEAR(*estimate.all.months_value(), *estimate.liquid.months_value() + 40000.0 / 1800, 1e-9);

    // The investments' own yield pays for the spending.
    const DoomsdayEstimate covered = estimate_doomsday(inputs(100, 0, 100, 100), {0, 100, 100, 100});
    // Passive income of 100 meets spending of 100, so the gap is 0 and nothing is sold, although
    // there is no cash.
    EXPECT_TRUE(covered.liquid.is_covered());
    EXPECT_TRUE(covered.all.is_covered());
}

TEST(DoomsdayDuration, Labels) {
    struct Case {
        DoomsdayDuration duration;
        Locale locale;
        std::string text;
    };
    // Durations up to 24 months are written in months and longer ones in years: 30 / 12 = 2.5. The
    // one decimal is cut, not rounded, so 10.39 gives 10.3 and 24.05 / 12 = 2.004 gives 2. A
    // positive value under 0.1 gets its own text so that it does not read as zero. Romanian puts
    // "de" between 20 and the noun.
    const std::vector<Case> cases = {
        {DoomsdayDuration::months(30.0), Locale::En, "2.5 years"},
        {DoomsdayDuration::months(24.0), Locale::En, "24 months"},
        {DoomsdayDuration::months(24.05), Locale::En, "2 years"},
        {DoomsdayDuration::months(0.05), Locale::En, "<0.1 months"},
        {DoomsdayDuration::months(0.0), Locale::En, "0 months"},
        {DoomsdayDuration::months(1.0), Locale::En, "1 month"},
        {DoomsdayDuration::months(10.39), Locale::En, "10.3 months"},
        {DoomsdayDuration::months(12000.0), Locale::En, "1,000 years"},
        {DoomsdayDuration::months(30.0), Locale::Ro, "2,5 ani"},
        {DoomsdayDuration::months(240.0), Locale::Ro, "20 de ani"},
        {DoomsdayDuration::months(30.0), Locale::Hu, "2,5 év"},
        {DoomsdayDuration::covered(), Locale::En, "expenses covered"},
        {DoomsdayDuration::undetermined(), Locale::En, "\u2014"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.duration.label(c.locale), c.text);
}

}  // namespace
}  // namespace norvex::doomsday
