/*
 * Pins the JSON form of the tax settings: the exact text written, the looser shapes accepted on
 * reading, and the error for each rejected input. One sample and its expected text serve the round
 * trip, where the direct writer, the value tree and the reader must all agree. The other tests are
 * mostly tables, in which accepted text is read and written back in canonical form, while rejected
 * text must fail with a given error kind and, outside the syntax table, an exact description.
 */
#include <gtest/gtest.h>

#include "json/reader.h"
#include "json/writer.h"
#include "support/json_error_matchers.h"
#include "tax/tax.h"

namespace norvex::tax {
namespace {

using json::ErrorKind;
using norvex::testing::fails_with;
using norvex::testing::fails_with_kind;

// `narrow` sets the optional entity and asset type, while `plain` leaves them unset and also
// relies on the default kind, so both ways of writing a rule are covered. The entity contains
// quotes, a line break and a two-byte UTF-8 letter to exercise escaping.
TaxSettings sample_settings() {
    TaxSettings settings;
    settings.periods = {
        Residence{"2024-01-01", "RO", Currency::RON, "10", "10"},
        Residence{"2020-05-01", "HU", Currency::HUF, "", ""},
    };
    BrokerRule narrow;
    narrow.broker_id = "b1";
    narrow.entity = "Broker \"Europe\" Ltd.\n\xC3\x9C";
    narrow.asset_type = "ETF";
    narrow.residence = "RO";
    narrow.source = "US";
    narrow.from = "2024-01-01";
    narrow.kind = TaxEventKind::Sale;
    narrow.policy.rate = "10";
    narrow.policy.regime = Regime::PerSale;
    narrow.policy.deductible = true;
    narrow.policy.band_days = "365";
    narrow.policy.long_rate = "5";
    BrokerRule plain;
    plain.broker_id = "b2";
    plain.residence = "RO";
    plain.from = "2023-06-01";
    settings.rules = {narrow, plain};
    return settings;
}

// Unset optional fields such as the entity are left out, but empty strings like `source` and the
// rates are written. The UTF-8 letter has its own ordinary literal because raw strings do not
// process hex escapes. It appears as plain bytes, while quotes and the line break are escaped.
constexpr std::string_view SAMPLE_TEXT =
    R"({"periods":[{"from":"2024-01-01","country":"RO","currency":"RON","dividendRate":"10","saleRate":"10"},)"
    R"({"from":"2020-05-01","country":"HU","currency":"HUF","dividendRate":"","saleRate":""}],)"
    R"("rules":[{"brokerId":"b1","entity":"Broker \"Europe\" Ltd.\n)"
    "\xC3\x9C"
    R"(","assetType":"ETF","residence":"RO","source":"US","from":"2024-01-01","kind":"sale",)"
    R"("rate":"10","basis":"gross","withholding":"unknown","withholdingRate":"","credit":"unknown","creditRate":"",)"
    R"("regime":"per-sale","deductible":true,"bandDays":"365","longRate":"5"},)"
    R"({"brokerId":"b2","residence":"RO","source":"","from":"2023-06-01","kind":"dividend",)"
    R"("rate":"","basis":"gross","withholding":"unknown","withholdingRate":"","credit":"unknown","creditRate":"",)"
    R"("regime":"annual","deductible":false,"bandDays":"","longRate":""}]})";

// Text is produced in two ways, directly and through a value tree, and both must match byte for
// byte. A field added to one of them but not the other fails here.
TEST(TaxSettingsJson, GoldenRoundTrip) {
    const TaxSettings settings = sample_settings();
    EXPECT_EQ(settings.write_json(), SAMPLE_TEXT);
    EXPECT_EQ(json::to_compact(settings.to_json_value()), SAMPLE_TEXT);
    const auto read = TaxSettings::read_json(SAMPLE_TEXT);
    ASSERT_TRUE(read) << read.error().description;
    EXPECT_EQ(*read, settings);
}

// Each text is read and written again, so the expected column shows which defaults were filled in
// and which keys were dropped. Settings and periods may be arrays, with members taken by position:
// in `[[["2024-01-01","RO","RON"]]]` the outer array is the settings, the next one the periods and
// the innermost one period.
TEST(TaxSettingsJson, LenientShapesReadIntoTheCanonicalForm) {
    struct Case {
        const char* name;
        const char* text;
        const char* written;
    };
    // Enumerated values may also be an object with the name as its single key, as in
    // `{"EUR":null}`. Dates, rates and the basis are kept as given, even "not a date", so whoever
    // uses settings after reading them cannot rely on their content being valid.
    const Case cases[] = {
        {"empty object", "{}", R"({"periods":[],"rules":[]})"},
        {"empty array", " [ ]\n", R"({"periods":[],"rules":[]})"},
        {"array of periods only", R"([[["2024-01-01","RO","RON"]]])",
         R"({"periods":[{"from":"2024-01-01","country":"RO","currency":"RON","dividendRate":"","saleRate":""}],"rules":[]})"},
        {"period without rates, keys in any order, unknown keys",
         R"({"x":{"deep":[1,{"a":null}]},"periods":[{"currency":{"EUR":null},"note":"?","from":"2024-01-01","country":"DE"}]})",
         R"({"periods":[{"from":"2024-01-01","country":"DE","currency":"EUR","dividendRate":"","saleRate":""}],"rules":[]})"},
        {"four-element period", R"({"periods":[["2024-01-01","RO","RON","5"]]})",
         R"({"periods":[{"from":"2024-01-01","country":"RO","currency":"RON","dividendRate":"5","saleRate":""}],"rules":[]})"},
        {"minimal rule, null entity, regime object forms, unknown key dropped",
         R"({"rules":[{"kind":{"sale":null},"entity":null,"from":"2024-01-01","brokerId":"b","residence":"RO",)"
         R"("regime":{"per-sale":{}},"bogus":[1]},{"brokerId":"c","residence":"RO","from":"2024-01-01","kind":"dividend","regime":{"per-sale":null}}]})",
         R"({"periods":[],"rules":[{"brokerId":"b","residence":"RO","source":"","from":"2024-01-01","kind":"sale",)"
         R"("rate":"","basis":"gross","withholding":"unknown","withholdingRate":"","credit":"unknown","creditRate":"",)"
         R"("regime":"per-sale","deductible":false,"bandDays":"","longRate":""},)"
         R"({"brokerId":"c","residence":"RO","source":"","from":"2024-01-01","kind":"dividend",)"
         R"("rate":"","basis":"gross","withholding":"unknown","withholdingRate":"","credit":"unknown","creditRate":"",)"
         R"("regime":"per-sale","deductible":false,"bandDays":"","longRate":""}]})"},
        {"texts unchecked",
         R"({"rules":[{"brokerId":"b","residence":"","from":"not a date","kind":"sale","rate":"abc","basis":"odd"}]})",
         R"({"periods":[],"rules":[{"brokerId":"b","residence":"","source":"","from":"not a date","kind":"sale",)"
         R"("rate":"abc","basis":"odd","withholding":"unknown","withholdingRate":"","credit":"unknown","creditRate":"",)"
         R"("regime":"annual","deductible":false,"bandDays":"","longRate":""}]})"},
    };
    for (const auto& c : cases) {
        const auto read = TaxSettings::read_json(c.text);
        ASSERT_TRUE(read) << c.name << ": " << read.error().description;
        EXPECT_EQ(read->write_json(), c.written) << c.name;
    }
}

// The dates are neither ascending nor descending, so sorting in either direction would be noticed.
// The order carries meaning: of two periods with the same start, the residence lookup picks the
// one listed later.
TEST(TaxSettingsJson, PeriodsKeepTheirOrder) {
    TaxSettings settings;
    settings.periods = {Residence{"2024-01-01", "RO", Currency::RON, "", ""},
                        Residence{"2019-01-01", "HU", Currency::HUF, "", ""},
                        Residence{"2021-01-01", "DE", Currency::EUR, "", ""}};
    const auto read = TaxSettings::read_json(settings.write_json());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->periods, settings.periods);
}

TEST(TaxSettingsJson, RejectsWhatTheRecordsForbid) {
    // Ends inside an open rule that already has its four required fields. Each case adds one
    // member and the closing brackets, so that member is the sole cause of the error. It also
    // explains why a second `from` is a duplicate.
    constexpr const char* rule_head =
        R"({"rules":[{"brokerId":"b","residence":"RO","from":"2024-01-01","kind":"sale",)";
    struct Case {
        std::string text;
        ErrorKind kind;
        const char* description;
    };
    // Where several things are wrong, the table fixes which is reported: a rule without `brokerId`
    // and with a numeric rate gives the missing field, not the type error. Rules must be objects,
    // unlike periods, which may be arrays of at least three elements. `null` is refused for
    // `source` and the rates, although an entity may be null. Enumerated names are case-sensitive.
    const Case cases[] = {
        {R"({"rules":[{"brokerId":"b","residence":"RO","from":"2024-01-01"}]})", ErrorKind::MissingField,
         "missing field `kind`"},
        {R"({"rules":[{"residence":"RO","kind":"sale"}]})", ErrorKind::MissingField, "missing field `brokerId`"},
        {R"({"rules":[{"residence":"RO","kind":"sale","rate":15}]})", ErrorKind::MissingField,
         "missing field `brokerId`"},
        {std::string(rule_head) + R"("source":null}]})", ErrorKind::InvalidType,
         "invalid type: null, expected a string"},
        {std::string(rule_head) + R"("rate":15}]})", ErrorKind::InvalidType,
         "invalid type: integer `15`, expected a string"},
        {std::string(rule_head) + R"("rate":null}]})", ErrorKind::InvalidType, "invalid type: null, expected a string"},
        {std::string(rule_head) + R"("deductible":"yes"}]})", ErrorKind::InvalidType,
         "invalid type: string \"yes\", expected a boolean"},
        {std::string(rule_head) + R"("regime":"Annual"}]})", ErrorKind::UnknownVariant,
         "unknown variant `Annual`, expected `annual` or `per-sale`"},
        {std::string(rule_head) + R"("regime":{}}]})", ErrorKind::InvalidValue,
         "invalid value: map, expected map with a single key"},
        {std::string(rule_head) + R"("regime":{"annual":null,"per-sale":null}}]})", ErrorKind::InvalidValue,
         "invalid value: map, expected map with a single key"},
        {std::string(rule_head) + R"("regime":5}]})", ErrorKind::InvalidType,
         "invalid type: integer `5`, expected string or map"},
        {std::string(rule_head) + R"("rate":"1","rate":"1"}]})", ErrorKind::DuplicateField, "duplicate field `rate`"},
        {std::string(rule_head) + R"("from":"2024-01-01"}]})", ErrorKind::DuplicateField, "duplicate field `from`"},
        {R"({"rules":[{"brokerId":"b","residence":"RO","from":"2024-01-01","kind":"Sale"}]})",
         ErrorKind::UnknownVariant, "unknown variant `Sale`, expected `dividend` or `sale`"},
        {R"({"rules":[["b","RO","2024-01-01","sale"]]})", ErrorKind::InvalidType,
         "invalid type: sequence, expected struct BrokerRule"},
        {R"({"rules":{}})", ErrorKind::InvalidType, "invalid type: map, expected a sequence"},
        {R"({"periods":null})", ErrorKind::InvalidType, "invalid type: null, expected a sequence"},
        {R"("settings")", ErrorKind::InvalidType, "invalid type: string \"settings\", expected struct TaxSettings"},
        {"null", ErrorKind::InvalidType, "invalid type: null, expected struct TaxSettings"},
        {R"({"periods":[["2024-01-01","RO"]]})", ErrorKind::InvalidLength,
         "invalid length 2, expected struct Residence with 5 elements"},
        {R"({"periods":[{"country":"RO"}]})", ErrorKind::MissingField, "missing field `from`"},
        {R"({"periods":[{"from":"2024-01-01","country":"RO","currency":"RON","saleRate":15}]})", ErrorKind::InvalidType,
         "invalid type: integer `15`, expected a string"},
        {R"({"periods":[{"from":"2024-01-01","country":"RO","currency":"RON","dividendRate":null}]})",
         ErrorKind::InvalidType, "invalid type: null, expected a string"},
        {R"({"periods":[{"from":20240101,"country":"RO","currency":"RON"}]})", ErrorKind::InvalidType,
         "invalid type: integer `20240101`, expected a string"},
        {R"({"periods":[{"from":"2024-01-01","country":"RO","country":"RO","currency":"RON"}]})",
         ErrorKind::DuplicateField, "duplicate field `country`"},
        {R"({"periods":[{"from":"2024-01-01","country":"RO","currency":"ron"}]})", ErrorKind::UnknownVariant,
         "unknown variant `ron`, expected one of `EUR`, `RON`, `USD`, `GBP`, `CHF`, `HUF`"},
        {R"({"periods":[],"periods":[]})", ErrorKind::DuplicateField, "duplicate field `periods`"},
        {R"({"periods":"x"})", ErrorKind::InvalidType, "invalid type: string \"x\", expected a sequence"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(fails_with(TaxSettings::read_json(c.text), c.kind, c.description)) << c.text;
    }
}

// Just the error kind is compared here, not the description. A period with too many elements
// counts as a syntax error, whereas one with too few is reported as an invalid length. The value
// of an unknown key is dropped, but it must still be well-formed JSON, and nothing except white
// space may follow the settings.
TEST(TaxSettingsJson, MalformedTextIsASyntaxError) {
    const char* cases[] = {
        "",
        "   ",
        R"({"periods":[["2024-01-01","RO","RON","","",""]]})",  // a sixth element
        R"({"periods":[],"x":[1,}]})",  // malformed unknown value
        R"({"periods":[]} {})",  // a second record
        R"({"periods":[],})",
        R"({"rules":[{"brokerId":"b","residence":"RO","from":"x","kind":"sale","rate":)",
        R"({"rules":[{"brokerId":"b","residence":"RO","from":"x","kind":"sale","regime":{"annual":null,}}]})",
    };
    for (const char* text : cases) {
        EXPECT_TRUE(fails_with_kind(TaxSettings::read_json(text), ErrorKind::Syntax)) << text;
    }
}

// Checks key order on the value tree itself, member by member, so that a wrong order is reported
// by name and not as a difference between two long texts.
TEST(TaxSettingsJson, ValueFormKeepsKeyOrder) {
    const json::Value value = sample_settings().to_json_value();
    const json::Object* object = value.as_object();
    // These two checks must stop the test on failure, because the lines below dereference the
    // pointer and read indexes 0 and 1.
    ASSERT_NE(object, nullptr);
    ASSERT_EQ(object->size(), 2u);
    EXPECT_EQ(object->at_index(0).key, "periods");
    EXPECT_EQ(object->at_index(1).key, "rules");
    // Keeps its own copy of the value, because `first` points at data reached through it and is
    // used until the loop ends.
    const json::Value periods = object->at_index(0).value;
    const json::Object* first = periods.as_array()->at(0).as_object();
    std::vector<std::string> keys;
    for (const auto& member : *first) keys.push_back(member.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"from", "country", "currency", "dividendRate", "saleRate"}));
}

}  // namespace
}  // namespace norvex::tax
