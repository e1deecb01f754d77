/*
 * Pins the JSON form of a tax snapshot in both directions: the exact text written, the looser
 * shapes accepted on reading, and the error kind and wording for refused input. A hand-filled
 * sample is compared with a golden text, and accepted variants are read and written again to show
 * that they all end in the one canonical form. The last test reads a snapshot that may be null
 * through a reader, as happens when it is a member of another record.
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

// The figures agree with each other but are set by hand; nothing here calculates them. 10 % of
// 12345 is 1234.5, rounded to 1235, and 12345 less 1235 leaves 11110. Amounts not set here, such
// as withheld, domestic and credit, stay absent and must appear as null in the golden text.
TaxSnapshot sample_snapshot() {
    TaxSnapshot snapshot;
    snapshot.version = 1;
    TaxInputs& inputs = snapshot.inputs;
    inputs.policy.rate = "10";
    inputs.policy.withholding = "foreign";
    inputs.policy.withholding_rate = "15";
    inputs.policy.credit = "full";
    inputs.policy.regime = Regime::PerSale;
    inputs.policy.deductible = true;
    inputs.policy.band_days = "365";
    inputs.policy.long_rate = "5";
    inputs.residence = "RO";
    inputs.source = "US";
    inputs.filing = Currency::RON;
    // The trailing zero matters: the rate is carried as text, and turning it into a number on the
    // way would lose the 0 and break the golden comparison.
    inputs.fx = "4.9750";
    TaxEvent& event = snapshot.event;
    event.kind = TaxEventKind::Sale;
    event.date = "2024-03-08";
    event.currency = Currency::USD;
    event.base = "12345";
    event.cash = "12345";
    event.matches = std::vector<Acquisition>{{"2023-01-02", "1.5"}, {"2023-02-01", "2"}};
    event.cost = "50000";
    event.fees = "100";
    snapshot.base = "12345";
    snapshot.calculated = "1235";
    snapshot.due = "1235";
    snapshot.income = "11110";
    snapshot.review = {"actual withholding"};
    return snapshot;
}

// The event has no proceeds but a cost: the cost follows the matches
// directly, with no null in between.
constexpr std::string_view SNAPSHOT_TEXT =
    R"({"version":1,"inputs":{"rate":"10","basis":"gross","withholding":"foreign","withholdingRate":"15",)"
    R"("credit":"full","creditRate":"","regime":"per-sale","deductible":true,"bandDays":"365","longRate":"5",)"
    R"("residence":"RO","source":"US","filing":"RON","fx":"4.9750","creditLimit":"","domesticPortion":null},)"
    R"("event":{"kind":"sale","date":"2024-03-08","currency":"USD","base":"12345","cash":"12345","withheld":null,)"
    R"("matches":[{"date":"2023-01-02","units":"1.5"},{"date":"2023-02-01","units":"2"}],"cost":"50000","fees":"100"},)"
    R"("base":"12345","calculated":"1235","domestic":null,"credit":null,"due":"1235","income":"11110",)"
    R"("review":["actual withholding"]})";

TEST(TaxSnapshotJson, GoldenRoundTrip) {
    const TaxSnapshot snapshot = sample_snapshot();
    // There are two ways to write a snapshot, directly to text and through a JSON value. Both must
    // give the same characters, so a field added to one has to be added to the other in the same
    // place.
    EXPECT_EQ(snapshot.write_json(), SNAPSHOT_TEXT);
    EXPECT_EQ(json::to_compact(snapshot.to_json_value()), SNAPSHOT_TEXT);
    const auto read = TaxSnapshot::read_json(SNAPSHOT_TEXT);
    ASSERT_TRUE(read) << read.error().description;
    // Comparing whole records catches a member that is written but skipped on reading, as long as
    // the sample gives it a value other than its default.
    EXPECT_EQ(*read, snapshot);
}

// No matches at all and an empty list of matches are different facts. The first leaves the key
// out, the second writes "matches":[], and reading has to restore the same difference.
TEST(TaxSnapshotJson, AbsentAndEmptyMatchesStayApart) {
    TaxSnapshot absent = sample_snapshot();
    absent.event.matches.reset();
    // Cost and fees would otherwise follow the matches. With them gone, the event ends right after
    // withheld or the matches.
    absent.event.cost.reset();
    absent.event.fees.reset();
    TaxSnapshot empty = absent;
    empty.event.matches = std::vector<Acquisition>{};

    const std::string absent_text = absent.write_json();
    const std::string empty_text = empty.write_json();
    // The searched piece runs across the closing brace into "base", so an unexpected null for
    // matches, cost or fees would break it. withheld differs from those: it is written as null
    // when absent.
    EXPECT_NE(absent_text.find(R"("withheld":null},"base")"), std::string::npos) << absent_text;
    EXPECT_NE(empty_text.find(R"("withheld":null,"matches":[]},"base")"), std::string::npos) << empty_text;
    EXPECT_EQ(TaxSnapshot::read_json(absent_text).value(), absent);
    EXPECT_EQ(TaxSnapshot::read_json(empty_text).value(), empty);
}

// A dividend snapshot with every optional amount absent, in the shapes a
// reader accepts besides the canonical one.
TEST(TaxSnapshotJson, AcceptedShapes) {
    // The policy has no object of its own: withholding sits beside residence and source. Whatever
    // is missing takes its default, such as gross, unknown and annual in the text below.
    constexpr const char* inputs =
        R"({"residence":"RO","source":"DE","filing":"EUR","fx":"1","withholding":"domestic"})";
    constexpr const char* canonical_inputs =
        R"({"rate":"","basis":"gross","withholding":"domestic","withholdingRate":"","credit":"unknown","creditRate":"",)"
        R"("regime":"annual","deductible":false,"bandDays":"","longRate":"","residence":"RO","source":"DE",)"
        R"("filing":"EUR","fx":"1","creditLimit":"","domesticPortion":null})";
    // base and withheld appear as null, while matches and the members after them vanish when
    // absent. That is why a written event can have six members and still be complete.
    const std::string canonical_event =
        R"({"kind":"dividend","date":"2024-05-02","currency":"EUR","base":null,"cash":"900","withheld":null})";
    // Builds the expected text around the two parts that differ between cases, the version and the
    // review list.
    auto canonical = [&](int version, const std::string& review) {
        return R"({"version":)" + std::to_string(version) + R"(,"inputs":)" + canonical_inputs + R"(,"event":)" +
               canonical_event +
               R"(,"base":null,"calculated":null,"domestic":null,"credit":null,"due":null,"income":null,"review":)" +
               review + "}";
    };
    struct Case {
        std::string text;
        std::string written;
    };
    // The rows are an object with its optional members left out; arrays in member order; a kind
    // written as {"dividend":null}, with cash ahead of base; and canonical text followed by a line
    // break. The second row's array has nine elements and lacks the review, which reads as an
    // empty list. Its event has six, lacking the trailing optional ones.
    const Case cases[] = {
        {std::string(R"({"version":1,"inputs":)") + inputs +
             R"(,"event":{"kind":"dividend","date":"2024-05-02","currency":"EUR","cash":"900"}})",
         canonical(1, "[]")},
        {std::string("[2,") + inputs +
             R"(,["dividend","2024-05-02","EUR",null,"900",null],null,null,null,null,null,null])",
         canonical(2, "[]")},
        {std::string("[0,") + inputs +
             R"(,{"kind":{"dividend":null},"date":"2024-05-02","currency":"EUR","cash":"900","base":null},)"
             R"(null,null,null,null,null,null,["tax rate"]])",
         canonical(0, R"(["tax rate"])")},
        {canonical(1, "[]") + "\n", canonical(1, "[]")},
    };
    for (const auto& c : cases) {
        const auto read = TaxSnapshot::read_json(c.text);
        ASSERT_TRUE(read) << c.text << ": " << read.error().description;
        // Writing again is the real check: whichever shape came in, the canonical one must go out.
        EXPECT_EQ(read->write_json(), c.written) << c.text;
    }
}

TEST(TaxSnapshotJson, RejectsWhatTheRecordsForbid) {
    const std::string inputs = R"({"residence":"RO","source":"DE","filing":"EUR","fx":"1"})";
    const std::string event = R"({"kind":"sale","date":"2024-05-02","currency":"EUR","cash":"900"})";
    // Puts valid inputs and a valid event first, so the members under test are the sole cause of
    // the error.
    auto with = [&](const std::string& members) {
        return R"({"inputs":)" + inputs + R"(,"event":)" + event + "," + members + "}";
    };
    struct Case {
        std::string text;
        ErrorKind kind;
        const char* description;
    };
    // The version must fit 0 to 255: 256 and -1 are bad values, while 1.0 is a wrong type even
    // though it is whole. Several rows hold more than one fault and pin which is reported: a
    // missing residence comes before the numeric rate beside it. Inputs must be an object,
    // although the snapshot, the event and a match may be arrays. Arrays that stop too early fail
    // with the count found: an event of five elements, a snapshot of eight.
    const Case cases[] = {
        {with(R"("version":256)"), ErrorKind::InvalidValue, "invalid value: integer `256`, expected u8"},
        {with(R"("version":-1)"), ErrorKind::InvalidValue, "invalid value: integer `-1`, expected u8"},
        {with(R"("version":1.5)"), ErrorKind::InvalidType, "invalid type: floating point `1.5`, expected u8"},
        {with(R"("version":1.0)"), ErrorKind::InvalidType, "invalid type: floating point `1.0`, expected u8"},
        {with(R"("version":"1")"), ErrorKind::InvalidType, "invalid type: string \"1\", expected u8"},
        {with(R"("version":1,"review":null)"), ErrorKind::InvalidType, "invalid type: null, expected a sequence"},
        {with(R"("version":1,"due":1235)"), ErrorKind::InvalidType, "invalid type: integer `1235`, expected a string"},
        {with(R"("version":1,"version":1)"), ErrorKind::DuplicateField, "duplicate field `version`"},
        {R"({"version":1})", ErrorKind::MissingField, "missing field `inputs`"},
        {R"({"inputs":{},"event":[]})", ErrorKind::MissingField, "missing field `residence`"},
        {R"({"version":1,"inputs":{"source":"DE","rate":15},"event":)" + event + "}", ErrorKind::MissingField,
         "missing field `residence`"},
        {R"({"version":1,"inputs":{"residence":"RO","source":"DE","fx":"1"},"event":)" + event + "}",
         ErrorKind::MissingField, "missing field `filing`"},
        {R"({"version":1,"inputs":["RO","DE","EUR","1"],"event":)" + event + "}", ErrorKind::InvalidType,
         "invalid type: sequence, expected struct TaxInputs"},
        {R"({"version":1,"inputs":)" + inputs + R"(,"event":"sale"})", ErrorKind::InvalidType,
         "invalid type: string \"sale\", expected struct TaxEvent"},
        {R"({"version":1,"inputs":)" + inputs + R"(,"event":{"kind":"Sale","date":"d","currency":"EUR","cash":"1"}})",
         ErrorKind::UnknownVariant, "unknown variant `Sale`, expected `dividend` or `sale`"},
        {R"({"version":1,"inputs":)" + inputs + R"(,"event":{"kind":"sale","currency":"EUR"}})",
         ErrorKind::MissingField, "missing field `date`"},
        {R"({"version":1,"inputs":)" + inputs + R"(,"event":["sale","d","EUR",null,"1"]})", ErrorKind::InvalidLength,
         "invalid length 5, expected struct TaxEvent with 10 elements"},
        {R"({"version":1,"inputs":)" + inputs + R"(,"event":{"kind":"sale","date":"d","currency":"EUR","cash":1}})",
         ErrorKind::InvalidType, "invalid type: integer `1`, expected a string"},
        {R"({"version":1,"inputs":)" + inputs +
             R"(,"event":{"kind":"sale","date":"d","currency":"EUR","cash":"1","matches":[["2024-01-01"]]}})",
         ErrorKind::InvalidLength, "invalid length 1, expected struct Acquisition with 2 elements"},
        {R"({"version":1,"inputs":)" + inputs +
             R"(,"event":{"kind":"sale","date":"d","currency":"EUR","cash":"1","matches":[{"units":"1"}]}})",
         ErrorKind::MissingField, "missing field `date`"},
        {R"({"version":1,"inputs":)" + inputs +
             R"(,"event":{"kind":"sale","date":"d","currency":"EUR","cash":"1","matches":["x"]}})",
         ErrorKind::InvalidType, "invalid type: string \"x\", expected struct Acquisition"},
        {"[1," + inputs + "," + event + ",null,null,null,null,null]", ErrorKind::InvalidLength,
         "invalid length 8, expected struct TaxSnapshot with 10 elements"},
        {"5", ErrorKind::InvalidType, "invalid type: integer `5`, expected struct TaxSnapshot"},
    };
    for (const auto& c : cases) {
        // Both kind and wording are compared, so rephrasing a message breaks this table as surely
        // as changing the check.
        EXPECT_TRUE(fails_with(TaxSnapshot::read_json(c.text), c.kind, c.description)) << c.text;
    }
    // A line break after the text was accepted above; any other trailing character makes the whole
    // text a syntax error.
    EXPECT_TRUE(fails_with_kind(TaxSnapshot::read_json(sample_snapshot().write_json() + "x"), ErrorKind::Syntax));
}

TEST(TaxSnapshotJson, OptionalSnapshotInsideAnotherRecord) {
    {
        // Two layers are checked: the outer result says that reading worked, the inner optional
        // that there was no snapshot.
        json::Reader reader("null");
        const auto read = TaxSnapshot::read_optional_json(reader);
        ASSERT_TRUE(read);
        EXPECT_FALSE(read->has_value());
    }
    {
        const std::string text = sample_snapshot().write_json();
        json::Reader reader(text);
        const auto read = TaxSnapshot::read_optional_json(reader);
        ASSERT_TRUE(read) << read.error().description;
        EXPECT_EQ(read->value(), sample_snapshot());
    }
    {
        // Only null means absent. A damaged snapshot must come out as an error, not as an empty
        // optional, and here the bad version is reported before the missing inputs.
        json::Reader reader(R"({"version":300})");
        EXPECT_TRUE(fails_with(TaxSnapshot::read_optional_json(reader), ErrorKind::InvalidValue,
                               "invalid value: integer `300`, expected u8"));
    }
}

}  // namespace
}  // namespace norvex::tax
