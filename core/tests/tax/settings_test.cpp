/*
 * Checks how tax settings are validated, encrypted into a request body and read back. A shared
 * key, account number and date feed encoding and decoding, so text written in a test can be opened
 * again in that test without depending on the clock. The validation cases start from one accepted
 * settings value, damage it, and compare the message that encoding returns. The later tests follow
 * settings through encoding and decoding to pin what is normalised on the way, ending with the
 * saved holding period being used by the sale tax calculation.
 */
#include "tax/settings.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "security/crypto.h"
#include "tax/calculator.h"

namespace norvex::tax {
namespace {

// Goes into both encryption and decryption, and is expected back as the plain account_id of the
// body.
constexpr std::uint64_t ACCOUNT = 77;
// Fixed, so that the check for a current residence period gives the same answer on any day. A
// period starting 2024-06-16 is one day too late.
constexpr std::string_view TODAY = "2024-06-15";

// Imported once, on the first call, and then shared by reference. The import result is
// dereferenced unchecked, so the text must stay one that the import accepts.
const crypto::PersonalKey& test_key() {
    static const crypto::PersonalKey key = *crypto::import_personal_key(std::string(64, 'b'));
    return key;
}

// The currency is RON whatever the country, also for the HU periods below. Rates stay at their
// defaults, so a test that needs one sets it afterwards.
Residence period(std::string from, std::string country) {
    Residence residence;
    residence.from = std::move(from);
    residence.country = std::move(country);
    residence.currency = Currency::RON;
    return residence;
}

// Leaves the policy at its defaults, which means the annual regime. Cases about holding days must
// switch to PerSale themselves, or the days are not checked at all.
BrokerRule sale_rule(std::string broker, std::string from = "2024-01-01") {
    BrokerRule rule;
    rule.broker_id = std::move(broker);
    rule.residence = "RO";
    rule.from = std::move(from);
    rule.kind = TaxEventKind::Sale;
    return rule;
}

// One period that covers TODAY and no rules is enough to pass every check, so whatever message a
// case gets comes from its own change.
TaxSettings valid_settings() {
    TaxSettings settings;
    settings.periods = {period("2020-01-01", "RO")};
    return settings;
}

// Folds success into the text "ok", which lets accepted and refused settings share one table of
// expected strings.
std::string encode_error(const TaxSettings& settings) {
    auto body = encode_tax_settings_payload(test_key(), ACCOUNT, TODAY, settings, std::nullopt, std::nullopt);
    return body ? std::string("ok") : body.error();
}

// For bodies already known to be good: a missing key, a field that is not a string or a failed
// decryption is not handled. The path must be the one the field was encrypted under. The text is
// copied because the view belongs to a temporary that ends with the statement.
std::string open(const json::Value& body, std::string_view key, std::string_view path) {
    const json::Value* field = body.as_object()->find(key);
    return std::string(crypto::decrypt_field(test_key(), ACCOUNT, path, *field->as_string())->view());
}

TEST(TaxSettingsStorage, AbsentOrEmptyFieldIsEmptySettings) {
    EXPECT_EQ(*decode_tax_settings(test_key(), ACCOUNT, std::nullopt), TaxSettings{});
    EXPECT_EQ(*decode_tax_settings(test_key(), ACCOUNT, ""), TaxSettings{});
}

TEST(TaxSettingsStorage, DecodeFailures) {
    // Same key and account, different path: the text must not open, so a value encrypted for one
    // field cannot be read as another.
    const std::string wrong_path = *crypto::encrypt_field(test_key(), ACCOUNT, "settings/other", "{}");
    EXPECT_EQ(decode_tax_settings(test_key(), ACCOUNT, wrong_path).error(), "Could not decrypt tax settings.");
    // This one decrypts, but its periods are a number instead of a list. The second message tells
    // damaged content apart from text that could not be opened.
    const std::string not_settings = *crypto::encrypt_field(test_key(), ACCOUNT, TAX_SETTINGS_PATH, "{\"periods\":1}");
    EXPECT_EQ(decode_tax_settings(test_key(), ACCOUNT, not_settings).error(), "Invalid tax settings.");
}

// Each case breaks one check; the message is that of the first check the
// settings fail, in the order periods, current period, rules.
TEST(TaxSettingsStorage, ValidationMessagesInCheckOrder) {
    struct Case {
        const char* name;
        std::function<void(TaxSettings&)> change;
        std::string message;
    };
    // Some rows fail two checks at once to pin the order. A blank country wins over "not a date",
    // while for a rule the date (month 13) is reported ahead of the missing broker. 2024-02-30 has
    // the right form but is no calendar day, so the form alone is not enough.
    const std::vector<Case> cases = {
        {"empty country before a bad date", [](TaxSettings& s) { s.periods = {period("not a date", "  ")}; },
         "Select a country of tax residence."},
        {"period date", [](TaxSettings& s) { s.periods = {period("2024-02-30", "RO")}; },
         "Enter a valid date in YYYY-MM-DD format."},
        {"period before the year 1000", [](TaxSettings& s) { s.periods = {period("0999-12-31", "RO")}; },
         "Enter a valid date in YYYY-MM-DD format."},
        {"same start twice",
         [](TaxSettings& s) {
             // Dates are compared after normalising: "2020-1-1" becomes 2020-01-01 and collides
             // with the first period, although the countries differ.
             s.periods = {period("2020-01-01", "RO"), period("2020-1-1", "HU")};
         },
         "Use a distinct start date for each residence period."},
        {"rate text", [](TaxSettings& s) { s.periods[0].dividend_rate = "ten"; },
         "Enter a decimal number with up to 8 decimal places."},
        {"rate above 100", [](TaxSettings& s) { s.periods[0].sale_rate = "100.5"; },
         "Tax percentages must be between 0 and 100."},
        {"no period", [](TaxSettings& s) { s.periods.clear(); }, "Enter a residence period that includes today."},
        {"all periods later", [](TaxSettings& s) { s.periods = {period("2024-06-16", "RO")}; },
         "Enter a residence period that includes today."},
        {"rule date before its broker", [](TaxSettings& s) { s.rules = {sale_rule("", "2024-13-01")}; },
         "Enter a valid date in YYYY-MM-DD format."},
        {"rule broker", [](TaxSettings& s) { s.rules = {sale_rule("  ")}; }, "Select a broker account."},
        {"rule residence",
         [](TaxSettings& s) {
             s.rules = {sale_rule("b1")};
             s.rules[0].residence = " ";
         },
         "Select a country of tax residence."},
        {"instrument scope hides the asset type",
         [](TaxSettings& s) {
             // Once a rule names an instrument, its asset type no longer narrows it. " X " is
             // trimmed to "X", so both rules cover the same sales and neither could be preferred.
             BrokerRule with_type = sale_rule("b1");
             with_type.instrument_id = "X";
             with_type.asset_type = "ETF";
             BrokerRule instrument_only = sale_rule("b1");
             instrument_only.instrument_id = " X ";
             s.rules = {with_type, instrument_only};
         },
         "Two broker rules match the same account, date, residence, source and instrument scope."},
        {"rule rate",
         [](TaxSettings& s) {
             s.rules = {sale_rule("b1")};
             s.rules[0].policy.credit_rate = "101";
         },
         "Tax percentages must be between 0 and 100."},
        {"holding days 0",
         [](TaxSettings& s) {
             // Accepted holding days run from 1 to 99999 in whole numbers: 0, 100000 and 36.5 are
             // refused here, while "00001" and "99999" are saved in the last test.
             s.rules = {sale_rule("b1")};
             s.rules[0].policy.regime = Regime::PerSale;
             s.rules[0].policy.band_days = "0";
         },
         "Enter a valid number of holding days."},
        {"holding days 100000",
         [](TaxSettings& s) {
             s.rules = {sale_rule("b1")};
             s.rules[0].policy.regime = Regime::PerSale;
             s.rules[0].policy.band_days = "100000";
         },
         "Enter a valid number of holding days."},
        {"holding days 36.5",
         [](TaxSettings& s) {
             s.rules = {sale_rule("b1")};
             s.rules[0].policy.regime = Regime::PerSale;
             s.rules[0].policy.band_days = "36.5";
         },
         "Enter a valid number of holding days."},
        {"holding days not checked on an annual rule",
         [](TaxSettings& s) {
             // The regime stays annual, which does not use holding days, so the same 36.5 that is
             // refused on a per-sale rule passes.
             s.rules = {sale_rule("b1")};
             s.rules[0].policy.band_days = "36.5";
         },
         "ok"},
        {"rate of 100", [](TaxSettings& s) { s.periods[0].dividend_rate = "100"; }, "ok"},
    };
    for (const Case& c : cases) {
        // Built anew for every case, since the changes would otherwise pile up and a later case
        // could fail on an earlier one's fault.
        TaxSettings settings = valid_settings();
        c.change(settings);
        EXPECT_EQ(encode_error(settings), c.message) << c.name;
    }
}

TEST(TaxSettingsStorage, BodyKeysAndPreviousValues) {
    auto body = encode_tax_settings_payload(test_key(), ACCOUNT, TODAY, valid_settings(), std::nullopt, std::nullopt);
    ASSERT_TRUE(body);
    const json::Object& object = *body->as_object();
    std::vector<std::string> keys;
    // Collected in the order they are stored, so the comparison below pins the order of the keys
    // as well as their names.
    for (const json::Member& member : object) keys.push_back(member.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"account_id", "tax_residence_encrypted", "previous",
                                              "tax_settings_encrypted", "previous_settings"}));
    EXPECT_EQ(*object.find("account_id"), json::Value(ACCOUNT));
    // An absent previous value is still sent, as null, rather than leaving its key out.
    EXPECT_TRUE(object.find("previous")->is_null());
    EXPECT_TRUE(object.find("previous_settings")->is_null());

    // Previous values are passed through exactly as given. The two arguments are easy to swap: the
    // first becomes "previous", the second "previous_settings".
    auto again = encode_tax_settings_payload(test_key(), ACCOUNT, TODAY, valid_settings(), "v1.old", "v1.older");
    EXPECT_EQ(*again->as_object()->find("previous"), json::Value("v1.old"));
    EXPECT_EQ(*again->as_object()->find("previous_settings"), json::Value("v1.older"));
}

TEST(TaxSettingsStorage, SavedSettingsReadBackNormalised) {
    TaxSettings settings;
    // The first period is written loosely on purpose: " 2019-3-1 " must come back as 2019-03-01
    // and " HU " as HU.
    settings.periods = {period(" 2019-3-1 ", " HU "), period("2022-01-01", "RO")};
    settings.periods[1].dividend_rate = " 8 ";
    BrokerRule dividend;
    dividend.broker_id = " b1 ";
    dividend.entity = "  ";
    // Instrument and asset type are dropped from a dividend rule when it is saved. The sale rule
    // below keeps its asset type, which shows that the kind of event decides this.
    dividend.instrument_id = "X";
    dividend.asset_type = "ETF";
    dividend.residence = "RO";
    dividend.source = " US ";
    dividend.from = "2022-01-01";
    dividend.kind = TaxEventKind::Dividend;
    dividend.policy.withholding = "foreign";
    BrokerRule sale = sale_rule("b1");
    sale.asset_type = " ETF ";
    sale.instrument_id = "";
    sale.policy.regime = Regime::PerSale;
    // Spaces and the plus sign are removed, so 365 is what gets stored.
    sale.policy.band_days = " +365 ";
    settings.rules = {dividend, sale};

    auto body = encode_tax_settings_payload(test_key(), ACCOUNT, TODAY, settings, std::nullopt, std::nullopt);
    ASSERT_TRUE(body) << body.error();
    // The separate residence field holds the country of the period in force on TODAY: RO, which
    // began in 2022, and not HU from 2019.
    EXPECT_EQ(open(*body, "tax_residence_encrypted", TAX_RESIDENCE_PATH), "RO");

    const json::Value* stored = body->as_object()->find("tax_settings_encrypted");
    auto decoded = decode_tax_settings(test_key(), ACCOUNT, *stored->as_string());
    ASSERT_TRUE(decoded) << decoded.error();

    // Starts as a copy of the input and lists just the differences, so any field not named below
    // must survive the round trip unchanged.
    TaxSettings expected = settings;
    expected.periods[0] = period("2019-03-01", "HU");
    expected.periods[1].dividend_rate = "8";
    expected.rules[0].broker_id = "b1";
    expected.rules[0].entity.reset();
    expected.rules[0].instrument_id.reset();
    expected.rules[0].asset_type.reset();
    expected.rules[0].source = "US";
    expected.rules[1].instrument_id.reset();
    expected.rules[1].asset_type = "ETF";
    expected.rules[1].policy.band_days = "365";
    EXPECT_EQ(*decoded, expected);
    // The caller's settings are left as they were.
    EXPECT_EQ(settings.periods[0].country, " HU ");
}

// Ties the saved form to its consumer: a holding period that encoding accepts must also be one
// that holding_period_tax can read, whatever spelling was typed.
TEST(TaxSettingsStorage, SavedHoldingBandsAreOnesTheSaleTaxReads) {
    // 3 % below the band, 1 % from it; one lot held 400 days.
    TaxEvent sale;
    sale.kind = TaxEventKind::Sale;
    sale.date = "2024-06-01";
    // From 2023-04-28 to 2024-04-28 is 366 days, because 29 February 2024 lies between, and 34
    // more reach 1 June: 400 in all.
    sale.matches = std::vector<Acquisition>{{"2023-04-28", "1"}};
    // On a base of 10000, 1 % gives 100 and 3 % gives 300. With a band of 365 the 400 days are
    // past it, so the tax is 100; with 401 they fall one day short, so it is 300.
    const struct {
        const char* typed;
        const char* saved;
        const char* tax_cents;
    } cases[] = {
        {"365", "365", "100"},   {" +365 ", "365", "100"}, {"0365", "365", "100"},
        {"+0401", "401", "300"}, {"00001", "1", "100"},    {"99999", "99999", "300"},
    };
    for (const auto& c : cases) {
        TaxSettings settings = valid_settings();
        settings.rules = {sale_rule("b1")};
        TaxPolicy& policy = settings.rules[0].policy;
        policy.regime = Regime::PerSale;
        policy.rate = "3";
        policy.long_rate = "1";
        policy.band_days = c.typed;
        auto body = encode_tax_settings_payload(test_key(), ACCOUNT, TODAY, settings, std::nullopt, std::nullopt);
        ASSERT_TRUE(body) << c.typed << ": " << body.error();
        auto decoded =
            decode_tax_settings(test_key(), ACCOUNT, *body->as_object()->find("tax_settings_encrypted")->as_string());
        ASSERT_TRUE(decoded) << decoded.error();
        TaxInputs inputs;
        // Takes the policy from the decoded settings and not from the typed ones, so the
        // calculation sees what was actually stored.
        inputs.policy = decoded->rules.at(0).policy;
        EXPECT_EQ(inputs.policy.band_days, c.saved) << c.typed;
        auto tax = holding_period_tax(10000, inputs, sale);
        ASSERT_TRUE(tax) << c.typed << ": " << tax.error();
        EXPECT_EQ(int128::to_string(tax->value()), c.tax_cents) << c.typed;
    }
}

}  // namespace
}  // namespace norvex::tax
