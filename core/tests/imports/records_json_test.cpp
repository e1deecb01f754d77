/*
 * Exercises the JSON readers and writers of the import proposal, the user's mapping choices, the
 * wire records of the assistant context and the takeout section fields. Most tests push text
 * through a reader into a record, compare it with a record built by hand, and where a writer
 * exists compare its output byte for byte, so key order and null handling are part of what is
 * pinned. Failure tests are tables of input, error kind and exact message; they also fix which
 * error wins when an input has several. The expected values are literal, so a change to a record's
 * fields, their order or a message has to be made here as well.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "imports/imports.h"
#include "json/reader.h"
#include "json/writer.h"
#include "support/import_proposal_example.h"
#include "support/json_error_matchers.h"
#include "support/json_test_support.h"

namespace norvex::imports {
namespace {

using json::ErrorKind;
using norvex::testing::fails_with;
using norvex::testing::fails_with_kind;
using proposal_examples::EXAMPLE_PROPOSAL;
using proposal_examples::example_proposal;

using norvex::testing::parsed;

// Takes one sample through every direction: text to record, record back to the same text, written
// value back to the record, and the positional array form to the record. The text comparison only
// holds because the sample is itself in compact form with its keys in the order the writer emits
// them.
TEST(ImportProposalJson, GoldenRoundTrip) {
    auto value = parse_proposal_text(EXAMPLE_PROPOSAL);
    ASSERT_TRUE(value.has_value());
    auto proposal = ImportProposal::from_json_value(std::move(*value));
    // The streamed part of a gtest assertion is evaluated only when the assertion fails, so
    // error() is not called on a result that holds a value. The same pattern is used throughout
    // these tests.
    ASSERT_TRUE(proposal.has_value()) << proposal.error().description;
    EXPECT_EQ(*proposal, example_proposal());

    // Kept in a variable because it is used twice: once as text, and once read back without going
    // through text.
    const json::Value written = proposal->to_json_value();
    EXPECT_EQ(json::to_compact(written), EXAMPLE_PROPOSAL);
    EXPECT_EQ(ImportProposal::from_json_value(written).value(), *proposal);

    // The array form of every record reads to the same proposal.
    constexpr std::string_view array_form =
        R"([1,["Interactive Brokers Activity Statement 2025"],)"
        R"([["ibkr_main",null,"Interactive Brokers","U1234567",null,"EUR","Interactive Brokers Ireland Limited","IE"]],)"
        R"([["grp_etf",null,"Long-term ETFs"]],)"
        R"([["pos_vwce",null,null,"ibkr_main","grp_etf",)"
        R"(["VWCE","XETR","EUR","ETF","IE00BK5BQT80","IE","IE","Vanguard FTSE All-World UCITS ETF","last_trade"]]],)"
        R"([["tx_1","pos_vwce","Trades row 4: BUY 10 VWCE @ 128.40 EUR","buy","2025-01-15","2025-01-17",null,)"
        R"("10","128.40","1.25","ORD-1001"],)"
        R"(["tx_2","pos_vwce","Trades row 19: SELL 4 VWCE @ 136.10 EUR","sell","2025-06-20","2025-06-24",1,)"
        R"("4","136.10","1.25","ORD-1042","EUR","1","0"]],)"
        R"([["Dividends row 2: Cash dividend","pos_vwce","dividend",)"
        R"("Dividends are recorded separately on the holding page.",false]]])";
    // In array form the fields are taken by position, so gaps need an explicit null while a tail
    // of optional fields may be left off. The first trade gives 11 of its 18 elements and the
    // second 14, and the position stops at 6 of 8. Reordering the fields of a record would break
    // this input even though the object form still passed.
    auto from_arrays = ImportProposal::from_json_value(parsed(array_form));
    ASSERT_TRUE(from_arrays.has_value()) << from_arrays.error().description;
    EXPECT_EQ(*from_arrays, example_proposal());
}

// Pins which unset fields a writer drops and which it writes as null. The two treatments differ
// from field to field, so a new optional field needs a deliberate choice and an expectation here.
TEST(ImportProposalJson, WrittenKeysOfSparseRecords) {
    ImportPosition position;
    position.ref = "p";
    position.broker_ref = "b";
    // group_ref is written as null although it was never set, while the other unset fields,
    // instrument and issues among them, leave no key behind.
    EXPECT_EQ(json::to_compact(position.to_json_value()), R"({"ref":"p","broker_ref":"b","group_ref":null})");

    ImportBroker broker;
    broker.ref = "b";
    broker.base_currency = "EUR";
    // Here the unset id and name are dropped, and the base currency follows ref directly.
    EXPECT_EQ(json::to_compact(broker.to_json_value()), R"({"ref":"b","base_currency":"EUR"})");

    ImportUnprocessed row{"row 1", std::nullopt, "split", "not supported", true};
    const json::Value written = row.to_json_value();
    // position_ref is another field that stays as an explicit null when it is empty.
    EXPECT_EQ(json::to_compact(written),
              R"({"source_row":"row 1","position_ref":null,"event_type":"split","reason":"not supported",)"
              R"("affects_holdings":true})");
    EXPECT_EQ(ImportUnprocessed::from_json_value(written).value(), row);

    ImportTransaction trade;
    trade.ref = "t";
    trade.position_ref = "p";
    // A real tab character goes in. The expected text is a raw string, so its \t is a backslash
    // and a letter: the writer must escape the tab.
    trade.source_row = "row\t2";
    trade.type = TradeType::Sell;
    trade.traded_on = "2025-01-01";
    trade.sequence = -3;
    // An engaged but empty list is not the same as no list: it is written as [] and must come back
    // engaged, or the equality below fails.
    trade.issues = std::vector<std::string>{};
    EXPECT_EQ(json::to_compact(trade.to_json_value()),
              R"({"ref":"t","position_ref":"p","source_row":"row\t2","type":"sell","traded_on":"2025-01-01",)"
              R"("sequence":-3,"issues":[]})");
    EXPECT_EQ(ImportTransaction::from_json_value(trade.to_json_value()).value(), trade);

    // The counterpart of the empty list above: null reads as no list at all, and writing the
    // record again drops the key, so this text is not reproduced exactly.
    auto null_issues = ImportTransaction::from_json_value(
        parsed(R"({"ref":"t","position_ref":"p","source_row":"r","type":"buy","traded_on":"d","issues":null})"));
    ASSERT_TRUE(null_issues.has_value());
    EXPECT_FALSE(null_issues->issues.has_value());
    EXPECT_EQ(json::to_compact(null_issues->to_json_value()),
              R"({"ref":"t","position_ref":"p","source_row":"r","type":"buy","traded_on":"d"})");

    json::Object object;
    // The field helper itself writes null for an empty instrument. A position without an
    // instrument has no such key in its output, so the decision to drop it is not made in this
    // helper.
    json::value_field_opt_import_instrument(object, "instrument", std::nullopt);
    EXPECT_EQ(json::to_compact(json::Value(std::move(object))), R"({"instrument":null})");
}

// Which reader a failure case goes through.
enum class Reader { Proposal, Source, Broker, Group, Instrument, Position, Transaction, Unprocessed };

// Runs the chosen reader and reduces its result to success or error, so that one table can hold
// cases for eight different record types. The record that was read is thrown away; its contents
// are checked in the other tests.
json::JsonResult<bool> read_with(Reader reader, json::Value value) {
    // Generic because each reader returns a result of a different type. The error is moved across
    // unchanged, so kind and description reach the table check as the reader produced them.
    auto done = [](auto result) -> json::JsonResult<bool> {
        if (!result) return fail(std::move(result).error());
        return true;
    };
    switch (reader) {
    case Reader::Proposal: return done(ImportProposal::from_json_value(std::move(value)));
    case Reader::Source: return done(ImportSource::from_json_value(std::move(value)));
    case Reader::Broker: return done(ImportBroker::from_json_value(std::move(value)));
    case Reader::Group: return done(ImportGroup::from_json_value(std::move(value)));
    case Reader::Instrument: return done(ImportInstrument::from_json_value(std::move(value)));
    case Reader::Position: return done(ImportPosition::from_json_value(std::move(value)));
    case Reader::Transaction: return done(ImportTransaction::from_json_value(std::move(value)));
    case Reader::Unprocessed: return done(ImportUnprocessed::from_json_value(std::move(value)));
    }
    // Reached only if the argument is not one of the enumerators, since each of them returns
    // above. A new enumerator without a case would end here and count as a successful read.
    return true;
}

// One row of the failure table: the text is parsed first and then handed to the named reader, so
// it must be well-formed JSON even when the record in it is wrong.
struct ProposalCase {
    const char* name;
    Reader reader;
    std::string text;
    // Compared only when a description is given. Rows that expect success still have to fill it
    // and use Syntax as a filler.
    ErrorKind kind;
    std::string description;  // empty: the read succeeds
};

// Also used as a search string when a case swaps the source for null, so it has to appear in the
// full proposal exactly as spelled here.
constexpr std::string_view SOURCE = R"("source":{"name":"s"})";
constexpr std::string_view LISTS = R"("brokers":[],"groups":[],"positions":[],"transactions":[],"unprocessed":[])";
// The five members a trade cannot do without, with no comma at either end; the callers add the
// separators.
constexpr std::string_view TRADE_KEYS = R"("ref":"t","position_ref":"p","source_row":"r","type":"buy","traded_on":"d")";

std::string proposal_with(std::string_view members) { return "{" + std::string(members) + "}"; }
// The extra members must not be empty, because the comma in front of them is added regardless and
// would leave invalid JSON.
std::string trade_with(std::string_view extra) {
    return "{" + std::string(TRADE_KEYS) + "," + std::string(extra) + "}";
}

// Covers three things at once: the shapes a record accepts, the wording of each refusal, and the
// order in which problems are found. A wrong value is reported when it is met, while missing keys
// are looked for only after the whole object has been read, in field order. So brokers given as an
// object beats the missing version, and with source and groups both absent it is source that is
// named.
TEST(ImportProposalJson, ShapesAndFailures) {
    // The smallest proposal that reads: a version, a source and five empty lists. Many cases below
    // are this text with one piece replaced, which keeps the replaced piece the sole cause of the
    // failure.
    const std::string full = proposal_with(R"("schema_version":1,)" + std::string(SOURCE) + "," + std::string(LISTS));
    auto version = [&](std::string_view text) {
        std::string proposal = full;
        // Finds the first ":1,", which is the version because it comes first in the text, and
        // replaces those three characters. With "2" the start becomes {"schema_version":2, and the
        // rest is untouched.
        proposal.replace(proposal.find(":1,"), 3, ":" + std::string(text) + ",");
        return proposal;
    };
    // Versions 0 and 2 read fine: the reader checks the type and the u32 range, not which version
    // it is. 4294967296 is one above the largest u32. A reported array length is the index of the
    // first element that is absent and has no default, not always the size of the input: ["p"] as
    // a position gives 3, because elements 1 and 2 may be missing and broker_ref at index 3 may
    // not. The group at index 4 must be present too, though it may be null, and whatever follows
    // it may be left off.
    const std::vector<ProposalCase> cases = {
        {"empty lists", Reader::Proposal, full, ErrorKind::Syntax, ""},
        {"version 2", Reader::Proposal, version("2"), ErrorKind::Syntax, ""},
        {"version 0", Reader::Proposal, version("0"), ErrorKind::Syntax, ""},
        {"unknown keys anywhere", Reader::Proposal,
         proposal_with(R"("x":{"y":[1]},"schema_version":1,"source":{"name":"s","z":5},)" + std::string(LISTS)),
         ErrorKind::Syntax, ""},
        {"no groups", Reader::Proposal,
         proposal_with(
             R"("schema_version":1,"source":{"name":"s"},"brokers":[],"positions":[],"transactions":[],"unprocessed":[])"),
         ErrorKind::MissingField, "missing field `groups`"},
        {"no source nor groups", Reader::Proposal,
         proposal_with(R"("schema_version":1,"brokers":[],"positions":[],"transactions":[],"unprocessed":[])"),
         ErrorKind::MissingField, "missing field `source`"},
        {"brokers an object before a missing version", Reader::Proposal,
         proposal_with(std::string(SOURCE) +
                       R"(,"brokers":{},"groups":[],"positions":[],"transactions":[],"unprocessed":[])"),
         ErrorKind::InvalidType, "invalid type: map, expected a sequence"},
        {"version above u32", Reader::Proposal, version("4294967296"), ErrorKind::InvalidValue,
         "invalid value: integer `4294967296`, expected u32"},
        {"version negative", Reader::Proposal, version("-1"), ErrorKind::InvalidValue,
         "invalid value: integer `-1`, expected u32"},
        {"version 1.5", Reader::Proposal, version("1.5"), ErrorKind::InvalidType,
         "invalid type: floating point `1.5`, expected u32"},
        {"version 1e0", Reader::Proposal, version("1e0"), ErrorKind::InvalidType,
         "invalid type: floating point `1.0`, expected u32"},
        {"version text", Reader::Proposal, version(R"("1")"), ErrorKind::InvalidType,
         "invalid type: string \"1\", expected u32"},
        {"array of 6", Reader::Proposal, R"([1,["s"],[],[],[],[]])", ErrorKind::InvalidLength,
         "invalid length 6, expected struct ImportProposal with 7 elements"},
        {"array of 8", Reader::Proposal, R"([1,["s"],[],[],[],[],[],[]])", ErrorKind::InvalidLength,
         "invalid length 8, expected fewer elements in array"},
        {"brokers null", Reader::Proposal,
         std::string(full).replace(full.find("\"brokers\":[]"), 12, "\"brokers\":null"), ErrorKind::InvalidType,
         "invalid type: null, expected a sequence"},
        {"positions null", Reader::Proposal,
         std::string(full).replace(full.find("\"positions\":[]"), 14, "\"positions\":null"), ErrorKind::InvalidType,
         "invalid type: null, expected a sequence"},
        {"source null", Reader::Proposal,
         std::string(full).replace(full.find(SOURCE), SOURCE.size(), "\"source\":null"), ErrorKind::InvalidType,
         "invalid type: null, expected struct ImportSource"},
        {"a proposal as null", Reader::Proposal, "null", ErrorKind::InvalidType,
         "invalid type: null, expected struct ImportProposal"},
        {"second broker without ref", Reader::Proposal,
         std::string(full).replace(full.find("\"brokers\":[]"), 12, R"("brokers":[{"ref":"a"},{"name":"b"}])"),
         ErrorKind::MissingField, "missing field `ref`"},
        {"source array of one", Reader::Source, R"(["s"])", ErrorKind::Syntax, ""},
        {"source array of two", Reader::Source, R"(["s","t"])", ErrorKind::InvalidLength,
         "invalid length 2, expected fewer elements in array"},
        {"broker id null", Reader::Broker, R"({"ref":"b","id":null})", ErrorKind::Syntax, ""},
        {"broker id number", Reader::Broker, R"({"ref":"b","id":5})", ErrorKind::InvalidType,
         "invalid type: integer `5`, expected a string"},
        {"group array of one", Reader::Group, R"(["g"])", ErrorKind::Syntax, ""},
        {"group empty array", Reader::Group, "[]", ErrorKind::InvalidLength,
         "invalid length 0, expected struct ImportGroup with 3 elements"},
        {"group array of four", Reader::Group, R"(["g",null,null,null])", ErrorKind::InvalidLength,
         "invalid length 4, expected fewer elements in array"},
        {"instrument array of three", Reader::Instrument, R"(["A","X","EUR"])", ErrorKind::InvalidLength,
         "invalid length 3, expected struct ImportInstrument with 9 elements"},
        {"instrument array of four", Reader::Instrument, R"(["A","X","EUR","ETF"])", ErrorKind::Syntax, ""},
        {"instrument without asset type", Reader::Instrument, R"({"ticker":"A","exchange":"X","currency":"EUR"})",
         ErrorKind::MissingField, "missing field `asset_type`"},
        {"instrument preferred price number", Reader::Instrument,
         R"({"ticker":"A","exchange":"X","currency":"EUR","asset_type":"ETF","preferred_price":1})",
         ErrorKind::InvalidType, "invalid type: integer `1`, expected a string"},
        {"empty position", Reader::Position, "{}", ErrorKind::MissingField, "missing field `ref`"},
        {"position with ref alone", Reader::Position, R"({"ref":"p"})", ErrorKind::MissingField,
         "missing field `broker_ref`"},
        {"position instrument null", Reader::Position, R"({"ref":"p","broker_ref":"b","instrument":null})",
         ErrorKind::Syntax, ""},
        {"position array of a ref", Reader::Position, R"(["p"])", ErrorKind::InvalidLength,
         "invalid length 3, expected struct ImportPosition with 8 elements"},
        {"position array without group", Reader::Position, R"(["p",null,null,"b"])", ErrorKind::InvalidLength,
         "invalid length 4, expected struct ImportPosition with 8 elements"},
        {"position array with null group", Reader::Position, R"(["p",null,null,"b",null])", ErrorKind::Syntax, ""},
        {"position array of nine", Reader::Position, R"(["p",null,null,"b",null,null,null,null,null])",
         ErrorKind::InvalidLength, "invalid length 9, expected fewer elements in array"},
        {"position issue number", Reader::Position, R"({"ref":"p","broker_ref":"b","issues":["a",1]})",
         ErrorKind::InvalidType, "invalid type: integer `1`, expected a string"},
        {"position issues object", Reader::Position, R"({"ref":"p","broker_ref":"b","issues":{}})",
         ErrorKind::InvalidType, "invalid type: map, expected a sequence"},
        {"units number before missing keys", Reader::Transaction, R"({"ref":"t","units":10})", ErrorKind::InvalidType,
         "invalid type: integer `10`, expected a string"},
        {"transaction without type", Reader::Transaction,
         R"({"ref":"t","position_ref":"p","source_row":"r","traded_on":"d"})", ErrorKind::MissingField,
         "missing field `type`"},
        {"sequence 1.5", Reader::Transaction, trade_with(R"("sequence":1.5)"), ErrorKind::InvalidType,
         "invalid type: floating point `1.5`, expected i64"},
        {"sequence above i64", Reader::Transaction, trade_with(R"("sequence":9223372036854775808)"),
         ErrorKind::InvalidValue, "invalid value: integer `9223372036854775808`, expected i64"},
        {"sequence text", Reader::Transaction, trade_with(R"("sequence":"1")"), ErrorKind::InvalidType,
         "invalid type: string \"1\", expected i64"},
        {"sequence -3", Reader::Transaction, trade_with(R"("sequence":-3)"), ErrorKind::Syntax, ""},
        {"type capitalised", Reader::Transaction,
         R"({"ref":"t","position_ref":"p","source_row":"r","type":"Buy","traded_on":"d"})", ErrorKind::UnknownVariant,
         "unknown variant `Buy`, expected `buy` or `sell`"},
        {"transaction array of five", Reader::Transaction, R"(["t","p","r","buy","d"])", ErrorKind::Syntax, ""},
        {"transaction array of four", Reader::Transaction, R"(["t","p","r","buy"])", ErrorKind::InvalidLength,
         "invalid length 4, expected struct ImportTransaction with 18 elements"},
        {"unprocessed array of a row", Reader::Unprocessed, R"(["row"])", ErrorKind::InvalidLength,
         "invalid length 2, expected struct ImportUnprocessed with 5 elements"},
        {"unprocessed without affects", Reader::Unprocessed, R"({"source_row":"r","event_type":"e","reason":"x"})",
         ErrorKind::MissingField, "missing field `affects_holdings`"},
        {"affects as text", Reader::Unprocessed,
         R"({"source_row":"r","event_type":"e","reason":"x","affects_holdings":"false"})", ErrorKind::InvalidType,
         "invalid type: string \"false\", expected a boolean"},
        {"unprocessed unknown key", Reader::Unprocessed,
         R"({"source_row":"r","event_type":"e","reason":"x","affects_holdings":true,"extra":[{}]})", ErrorKind::Syntax,
         ""},
    };
    for (const auto& c : cases) {
        // A fresh value is parsed for each row and handed over whole, so no case can affect the
        // next.
        auto read = read_with(c.reader, parsed(c.text));
        // An empty description marks a row that must succeed; here the reader's own message is
        // shown if it does not.
        if (c.description.empty()) {
            EXPECT_TRUE(read.has_value()) << c.name << ": " << read.error().description;
        } else {
            EXPECT_TRUE(fails_with(read, c.kind, c.description)) << c.name;
        }
    }
}

// The limits on size, nesting and trailing text are enforced by the text parser, before any record
// is read. Each limit is tried at its last accepted value and one step beyond it.
TEST(ImportProposalJson, TextLimitsHoldWhileParsing) {
    // Padding of limit minus 2 spaces plus the two braces gives exactly the limit, so the leading
    // blanks count towards the size. One more space tips it over, although the JSON itself is
    // still valid.
    std::string at_limit(PROPOSAL_FILE_LIMIT - 2, ' ');
    at_limit += "{}";
    // Success means only that the text is JSON within the limits. An empty object would fail as a
    // proposal for its missing keys.
    EXPECT_TRUE(parse_proposal_text(at_limit).has_value());
    EXPECT_TRUE(fails_with_kind(parse_proposal_text(at_limit + " "), ErrorKind::Syntax));

    // Builds arrays nested to the given depth: 3 gives [[[]]].
    const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_TRUE(parse_proposal_text(nested(json::MAX_DEPTH)).has_value());
    EXPECT_TRUE(fails_with_kind(parse_proposal_text(nested(json::MAX_DEPTH + 1)), ErrorKind::Syntax));
    // A complete value followed by anything but white space is refused, not cut off at the end of
    // the value.
    EXPECT_TRUE(fails_with_kind(parse_proposal_text("{\"schema_version\":1} x"), ErrorKind::Syntax));
}

// ---- the mapping ------------------------------------------------------------

TEST(MappingEnvelopeJson, GoldenRoundTrip) {
    MappingEnvelope envelope;
    // The largest u64. It must pass through as an integer, since a double cannot hold it exactly
    // and would come back changed.
    envelope.draft_revision = 18446744073709551615u;
    envelope.draft_hash = "h\"1";
    PositionChoice choice;
    choice.broker_id = "brk";
    // Assigning an empty inner optional sets the outer one: the key is present and its value is
    // null. Assigning std::nullopt would instead clear the outer one, and the key would vanish
    // from the text.
    choice.group_id = std::optional<std::string>();
    choice.income_country = std::optional<std::string>("IE");
    // False is still a value that was set, so it is written; only an unset exclude is left out.
    choice.exclude = false;
    envelope.choices.positions.emplace("pos_vwce", choice);
    envelope.choices.duplicates.emplace("tx_1", DuplicateDecision::Skip);
    envelope.choices.ids.emplace("broker/ibkr_main", "0f8fad5b-d9cb-469f-a165-70867728950e");

    constexpr std::string_view text =
        R"({"draft_revision":18446744073709551615,"draft_hash":"h\"1","choices":{)"
        R"("positions":{"pos_vwce":{"broker_id":"brk","group_id":null,"income_country":"IE","exclude":false}},)"
        R"("duplicates":{"tx_1":"skip"},"ids":{"broker/ibkr_main":"0f8fad5b-d9cb-469f-a165-70867728950e"}}})";
    // The envelope writes straight to text and reads straight from it, unlike the proposal
    // records, which go through a JSON value.
    EXPECT_EQ(envelope.write_json(), text);
    auto read = MappingEnvelope::read_json(text);
    ASSERT_TRUE(read.has_value()) << read.error().description;
    EXPECT_EQ(*read, envelope);

    // At envelope level nothing is dropped: a missing hash becomes null and the three empty maps
    // are still written as {}.
    EXPECT_EQ((MappingEnvelope{3, std::nullopt, {}}.write_json()),
              R"({"draft_revision":3,"draft_hash":null,"choices":{"positions":{},"duplicates":{},"ids":{}}})");
}

// The group and the income country distinguish three states: no key, key with null, and key with
// text. They are held as an optional inside an optional, and the test makes sure that neither
// writing nor reading folds two of the states into one.
TEST(MappingEnvelopeJson, ThreeStateChoicesStayApart) {
    PositionChoice absent;
    PositionChoice none;
    none.group_id = std::optional<std::string>();
    none.income_country = std::optional<std::string>();
    PositionChoice chosen;
    chosen.group_id = std::optional<std::string>("grp");
    chosen.income_country = std::optional<std::string>("IE");

    EXPECT_EQ(absent.write_json(), "{}");
    EXPECT_EQ(none.write_json(), R"({"group_id":null,"income_country":null})");
    EXPECT_EQ(chosen.write_json(), R"({"group_id":"grp","income_country":"IE"})");
    // Each state must come back as itself. If the reader took null for a missing key, the second
    // choice would come back equal to the first and fail here.
    for (const PositionChoice& choice : {absent, none, chosen}) {
        auto read = PositionChoice::read_json(choice.write_json());
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(*read, choice);
    }
    EXPECT_NE(absent, none);
    EXPECT_NE(none, chosen);

    // The other keys read null as absent and are written back without it.
    auto broker_null = PositionChoice::read_json(R"({"broker_id":null,"instrument_id":null,"exclude":null})");
    ASSERT_TRUE(broker_null.has_value());
    EXPECT_EQ(*broker_null, PositionChoice{});
    EXPECT_EQ(broker_null->write_json(), "{}");

    // By position the first element is the broker and the second the group; the remaining ones may
    // be left off and stay unset.
    auto two_texts = PositionChoice::read_json(R"(["brk","grp"])");
    ASSERT_TRUE(two_texts.has_value());
    PositionChoice expected;
    expected.broker_id = "brk";
    expected.group_id = std::optional<std::string>("grp");
    EXPECT_EQ(*two_texts, expected);
    auto array_null = PositionChoice::read_json(R"([null,null])");
    ASSERT_TRUE(array_null.has_value());
    // The same null means two things in this array: for the group it is an explicit choice of
    // none, for the broker it is the same as leaving the key out.
    EXPECT_EQ(array_null->group_id, Choice(std::in_place, std::nullopt));
    EXPECT_FALSE(array_null->broker_id.has_value());

    PositionChoice exclude_only;
    exclude_only.exclude = true;
    EXPECT_EQ(exclude_only.write_json(), R"({"exclude":true})");
}

TEST(MappingEnvelopeJson, ShapesAndFailures) {
    // A missing hash reads like a null one and is written back as null, with the three maps added.
    // The record survives the round trip, the text does not.
    auto without_hash = MappingEnvelope::read_json(R"({"draft_revision":3,"choices":{}})");
    ASSERT_TRUE(without_hash.has_value());
    EXPECT_EQ(*without_hash, (MappingEnvelope{3, std::nullopt, {}}));
    EXPECT_EQ(without_hash->write_json(),
              R"({"draft_revision":3,"draft_hash":null,"choices":{"positions":{},"duplicates":{},"ids":{}}})");

    // The choices accept an empty array, because each of the three maps has a default. The
    // envelope itself has no such freedom: without the third element it is refused, as the table
    // below shows.
    auto array = MappingEnvelope::read_json(R"([7,null,[]])");
    ASSERT_TRUE(array.has_value());
    EXPECT_EQ(*array, (MappingEnvelope{7, std::nullopt, {}}));
    EXPECT_EQ(ImportChoices::read_json("[]").value(), ImportChoices{});
    EXPECT_EQ(ImportChoices::read_json("{}").value(), ImportChoices{});

    // A key repeated in any object of the mapping is refused, map keys too.
    for (const char* twice :
         {R"({"positions":{"p":{"exclude":true},"p":{"broker_id":"b"}}})", R"({"duplicates":{"t":"keep","t":"skip"}})",
          R"({"ids":{"k":"a","k":"b"}})", R"({"ids":{},"ids":{}})"}) {
        // The first three inputs repeat a key inside a map, the last repeats the member ids
        // itself. Only the kind is checked here; the wording is covered by a case further down.
        EXPECT_TRUE(fails_with_kind(ImportChoices::read_json(twice), ErrorKind::DuplicateField)) << twice;
    }

    // A decision may be a plain string or an object with the decision as its single key and null
    // as its value. Both spellings give the same enumerator, inside a map and on their own.
    auto decisions = ImportChoices::read_json(R"({"duplicates":{"a":"keep","b":{"skip":null}}})");
    ASSERT_TRUE(decisions.has_value());
    EXPECT_EQ(decisions->duplicates.at("a"), DuplicateDecision::Keep);
    EXPECT_EQ(decisions->duplicates.at("b"), DuplicateDecision::Skip);
    EXPECT_EQ(duplicate_decision_from_json_text(R"("keep")").value(), DuplicateDecision::Keep);
    EXPECT_EQ(duplicate_decision_from_json_text(R"({"skip":null})").value(), DuplicateDecision::Skip);

    // Each row must fail; unlike the proposal table this one has no form for an expected success.
    struct Case {
        const char* name;
        std::string text;
        ErrorKind kind;
        std::string description;
    };
    // A negative revision is refused as a value outside u64, not as a wrong type. Decision names
    // are case-sensitive, and the refusal lists the accepted spellings.
    const std::vector<Case> cases = {
        {"no choices", R"({"choices":{}})", ErrorKind::MissingField, "missing field `draft_revision`"},
        {"no choices after revision", R"({"draft_revision":1})", ErrorKind::MissingField, "missing field `choices`"},
        {"negative revision", R"({"draft_revision":-1,"choices":{}})", ErrorKind::InvalidValue,
         "invalid value: integer `-1`, expected u64"},
        {"array of two", R"([1,null])", ErrorKind::InvalidLength,
         "invalid length 2, expected struct MappingEnvelope with 3 elements"},
        {"decision in capitals", R"({"draft_revision":1,"choices":{"duplicates":{"t":"Skip"}}})",
         ErrorKind::UnknownVariant, "unknown variant `Skip`, expected `keep` or `skip`"},
        {"choice key twice", R"({"draft_revision":1,"choices":{"positions":{"p":{"exclude":true,"exclude":true}}}})",
         ErrorKind::DuplicateField, "duplicate field `exclude`"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(fails_with(MappingEnvelope::read_json(c.text), c.kind, c.description)) << c.name;
    }
    // The standalone decision reader must give the same wording as the one reached through the
    // envelope.
    EXPECT_TRUE(fails_with(duplicate_decision_from_json_text(R"("drop")"), ErrorKind::UnknownVariant,
                           "unknown variant `drop`, expected `keep` or `skip`"));
}

// ---- the assistant context ------------------------------------------------------

constexpr std::string_view CONTEXT_TRADE_KEYS =
    R"("id":"t","type":"sell","revision":2,"traded_on":"2025-01-01","units_encrypted":"u",)"
    R"("unit_price_encrypted":"p","commission_encrypted":"c")";

// Builds a trade around the fixed keys, with members placed before or after them, so that a case
// can control what the reader meets first. Empty parts add no comma; with both empty the result is
// a full trade that lacks only its holding_id.
std::string context_trade(std::string_view before, std::string_view after = {}) {
    std::string text = "{";
    if (!before.empty()) text += std::string(before) + ",";
    text += CONTEXT_TRADE_KEYS;
    if (!after.empty()) text += "," + std::string(after);
    return text + "}";
}

TEST(ContextRecordsJson, GroupsAndHoldings) {
    // A missing revision becomes 1, while sort_order given as null stays empty. The default covers
    // a missing key only: a revision given as null is refused in the table below.
    auto group = ContextWireGroup::from_json_value(parsed(R"({"id":"g","name_encrypted":"n","sort_order":null})"));
    ASSERT_TRUE(group.has_value());
    EXPECT_EQ(*group, (ContextWireGroup{"g", "n", 1, std::nullopt}));
    EXPECT_EQ(ContextWireGroup::from_json_value(parsed(R"(["g","n",4,-1])")).value(),
              (ContextWireGroup{"g", "n", 4, -1}));

    // All six elements are given, with the empty group as a null at its place so that the
    // instrument stays fourth.
    auto holding = ContextWireHolding::from_json_value(parsed(R"(["h","b",null,"i",1,2])"));
    ASSERT_TRUE(holding.has_value());
    EXPECT_EQ(*holding, (ContextWireHolding{"h", "b", std::nullopt, "i", 1, 2}));

    struct Case {
        const char* name;
        // Picks the reader for the row: true for a group, false for a holding.
        bool group;
        std::string text;
        ErrorKind kind;
        std::string description;
    };
    // Arrays of two and of three groups elements both report length 3: the revision at index 2 has
    // its default, and the first element that cannot be missing is sort_order at index 3. In an
    // object the first missing key is named in field order, hence broker_id rather than the
    // instrument.
    const std::vector<Case> cases = {
        {"group revision null", true, R"({"id":"g","name_encrypted":"n","revision":null})", ErrorKind::InvalidType,
         "invalid type: null, expected u64"},
        {"group array of two", true, R"(["g","n"])", ErrorKind::InvalidLength,
         "invalid length 3, expected struct ContextWireGroup with 4 elements"},
        {"group array of three", true, R"(["g","n",1])", ErrorKind::InvalidLength,
         "invalid length 3, expected struct ContextWireGroup with 4 elements"},
        {"group array of five", true, R"(["g","n",1,null,null])", ErrorKind::InvalidLength,
         "invalid length 5, expected fewer elements in array"},
        {"group empty array", true, "[]", ErrorKind::InvalidLength,
         "invalid length 0, expected struct ContextWireGroup with 4 elements"},
        {"group as text", true, R"("g")", ErrorKind::InvalidType,
         "invalid type: string \"g\", expected struct ContextWireGroup"},
        {"holding without broker and instrument", false, R"({"id":"h","ledger_revision":1,"details_revision":1})",
         ErrorKind::MissingField, "missing field `broker_id`"},
        {"holding array of five", false, R"(["h","b",null,"i",1])", ErrorKind::InvalidLength,
         "invalid length 5, expected struct ContextWireHolding with 6 elements"},
    };
    for (const auto& c : cases) {
        if (c.group) {
            EXPECT_TRUE(fails_with(ContextWireGroup::from_json_value(parsed(c.text)), c.kind, c.description)) << c.name;
        } else {
            EXPECT_TRUE(fails_with(ContextWireHolding::from_json_value(parsed(c.text)), c.kind, c.description))
                << c.name;
        }
    }
}

// These records are flat objects: holding_id belongs to the context record, and the other entries
// are kept and passed to the trade or dividend reader. That two-step reading explains both the
// enumeration form accepted here and the order of the errors in the table.
TEST(ContextRecordsJson, TradesAndDividendsFromKeptEntries) {
    // The unknown key extra must be ignored even though it holds an object, and a null sequence
    // must read as no sequence.
    auto trade = ContextWireTrade::from_json_value(
        parsed(context_trade(R"("holding_id":"h","extra":{"x":1})", R"("sequence":null,"execution_currency":"USD")")));
    ASSERT_TRUE(trade.has_value()) << trade.error().description;
    EXPECT_EQ(trade->holding_id, "h");
    EXPECT_EQ(trade->trade.type, TradeType::Sell);
    EXPECT_EQ(trade->trade.revision, 2u);
    EXPECT_FALSE(trade->trade.sequence.has_value());
    EXPECT_EQ(trade->trade.execution_currency, format::Currency::USD);

    // Among kept entries the single key of an enumeration may hold {}.
    auto replaced = [](std::string_view key_value, std::string_view with) {
        std::string text = context_trade(R"("holding_id":"h")");
        // The searched text has to occur in the trade, because replace throws when find returns
        // npos. The replacement may hold more than one member, which is how cases add a key
        // without building a new text.
        text.replace(text.find(key_value), key_value.size(), with);
        return text;
    };
    auto unit_object = ContextWireTrade::from_json_value(
        parsed(replaced(R"("type":"sell")", R"("type":{"sell":{}},"extra_fee_currency":{"GBP":{}})")));
    ASSERT_TRUE(unit_object.has_value()) << unit_object.error().description;
    EXPECT_EQ(unit_object->trade.type, TradeType::Sell);
    EXPECT_EQ(unit_object->trade.extra_fee_currency, format::Currency::GBP);

    auto sequence = ContextWireTrade::from_json_value(parsed(context_trade(R"("holding_id":"h","sequence":-3)")));
    ASSERT_TRUE(sequence.has_value());
    EXPECT_EQ(sequence->trade.sequence, -3);
    // The upper end of u64, which must not be narrowed or rounded on its way through the kept
    // entries.
    auto largest =
        ContextWireTrade::from_json_value(parsed(replaced(R"("revision":2)", R"("revision":18446744073709551615)")));
    ASSERT_TRUE(largest.has_value());
    EXPECT_EQ(largest->trade.revision, 18446744073709551615u);

    // The currency uses the object form with an empty object inside, and the key neither belongs
    // to no record and has to be skipped.
    auto dividend = ContextWireDividend::from_json_value(
        parsed(R"({"id":"d","revision":1,"received_on":"2025-03-01","currency":{"EUR":{}},"amount_encrypted":"a",)"
               R"("dividend_details_encrypted":"x","holding_id":"h","neither":true})"));
    ASSERT_TRUE(dividend.has_value()) << dividend.error().description;
    EXPECT_EQ(dividend->holding_id, "h");
    EXPECT_EQ(dividend->dividend, (portfolio::WireDividend{"d", 1, "2025-03-01", format::Currency::EUR, "a", "x"}));

    // Straight from kept entries, without the context record around them.
    std::vector<json::Member> entries;
    for (auto& member : parsed(context_trade({})).as_object()->take_members()) entries.push_back(std::move(member));
    // These entries have no holding_id, which the trade reader does not ask for. The same text is
    // refused by the context reader in the first row of the table below.
    EXPECT_EQ(portfolio::WireTrade::from_kept_entries(std::move(entries)).value().id, "t");

    struct Case {
        const char* name;
        bool dividend;
        std::string text;
        ErrorKind kind;
        std::string description;
    };
    // Problems with holding_id come first wherever the key stands: with a revision of -1 before or
    // after it, the number 5 is what gets reported. Only then is the trade read, where a bad value
    // again beats a missing key: without an id and with revision -1, the revision is named. These
    // two records have no array form, so an array is refused as a type. In the object form of an
    // enumeration exactly one key is needed, and its value must count as a unit: {"sell":1} fails.
    const std::vector<Case> cases = {
        {"no holding id", false, context_trade({}), ErrorKind::MissingField, "missing field `holding_id`"},
        {"no holding id, trade incomplete", false, R"({"id":"t"})", ErrorKind::MissingField,
         "missing field `holding_id`"},
        {"holding id number, bad value before", false, R"({"revision":-1,"holding_id":5})", ErrorKind::InvalidType,
         "invalid type: integer `5`, expected a string"},
        {"holding id number, bad value after", false, context_trade(R"("holding_id":5)", R"("revision":-1)"),
         ErrorKind::InvalidType, "invalid type: integer `5`, expected a string"},
        {"an array", false, R"(["h"])", ErrorKind::InvalidType,
         "invalid type: sequence, expected struct ContextWireTrade"},
        {"sequence above i64", false,
         replaced(R"("units_encrypted":"u")", R"("units_encrypted":"u","sequence":9223372036854775808)"),
         ErrorKind::InvalidValue, "invalid value: integer `9223372036854775808`, expected i64"},
        {"revision -1", false, replaced(R"("revision":2)", R"("revision":-1)"), ErrorKind::InvalidValue,
         "invalid value: integer `-1`, expected u64"},
        {"revision 2.0", false, replaced(R"("revision":2)", R"("revision":2.0)"), ErrorKind::InvalidType,
         "invalid type: floating point `2.0`, expected u64"},
        {"type in capitals", false, replaced(R"("sell")", R"("SELL")"), ErrorKind::UnknownVariant,
         "unknown variant `SELL`, expected `buy` or `sell`"},
        {"type unit 1", false, replaced(R"("sell")", R"({"sell":1})"), ErrorKind::InvalidType,
         "invalid type: integer `1`, expected unit"},
        {"type empty object", false, replaced(R"("sell")", "{}"), ErrorKind::InvalidValue,
         "invalid value: map, expected map with a single key"},
        {"type number", false, replaced(R"("sell")", "0"), ErrorKind::InvalidType,
         "invalid type: integer `0`, expected string or map"},
        {"currency lower case", false,
         replaced(R"("units_encrypted":"u")", R"("units_encrypted":"u","execution_currency":"usd")"),
         ErrorKind::UnknownVariant, "unknown variant `usd`, expected one of `EUR`, `RON`, `USD`, `GBP`, `CHF`, `HUF`"},
        {"no commission", false, replaced(R"(,"commission_encrypted":"c")", ""), ErrorKind::MissingField,
         "missing field `commission_encrypted`"},
        {"no id nor type", false, replaced(R"("id":"t","type":"sell",)", ""), ErrorKind::MissingField,
         "missing field `id`"},
        {"no id, revision -1", false,
         replaced(R"("id":"t","type":"sell","revision":2)", R"("type":"sell","revision":-1)"), ErrorKind::InvalidValue,
         "invalid value: integer `-1`, expected u64"},
        {"units a number", false, replaced(R"("units_encrypted":"u")", R"("units_encrypted":12)"),
         ErrorKind::InvalidType, "invalid type: integer `12`, expected a string"},
        {"dividend without currency nor amount", true,
         R"({"holding_id":"h","id":"d","revision":1,"received_on":"r","dividend_details_encrypted":"x"})",
         ErrorKind::MissingField, "missing field `currency`"},
        {"dividend as array", true, R"(["h"])", ErrorKind::InvalidType,
         "invalid type: sequence, expected struct ContextWireDividend"},
    };
    for (const auto& c : cases) {
        // The flag only selects the reader; both branches expect the exact kind and message.
        if (c.dividend) {
            EXPECT_TRUE(fails_with(ContextWireDividend::from_json_value(parsed(c.text)), c.kind, c.description))
                << c.name;
        } else {
            EXPECT_TRUE(fails_with(ContextWireTrade::from_json_value(parsed(c.text)), c.kind, c.description)) << c.name;
        }
    }
}

TEST(ContextRecordsJson, BrokersAndListingCurrencies) {
    constexpr std::string_view broker = R"({"id":"b","revision":1,"display_name_encrypted":"d","base_currency":"EUR"})";
    // The same broker is given twice on purpose: the list is read one to one, and repeated ids are
    // neither merged nor refused.
    auto brokers = read_context_brokers({parsed(broker), parsed(broker)});
    ASSERT_TRUE(brokers.has_value());
    EXPECT_EQ(brokers->size(), 2u);
    EXPECT_TRUE(read_context_brokers({})->empty());
    // One unreadable broker between two good ones fails the entire call, so no partial list is
    // returned. The error is a fixed sentence that does not say which entry or key was wrong.
    auto invalid = read_context_brokers({parsed(broker), parsed(R"({"id":"b"})"), parsed(broker)});
    ASSERT_FALSE(invalid.has_value());
    EXPECT_EQ(invalid.error(), "Invalid broker in context.");

    portfolio::WireInstrument in_eur;
    in_eur.id = "i";
    in_eur.listing.currency = format::Currency::EUR;
    // A copy, so it shares the id "i" with the first instrument and differs only in its currency.
    portfolio::WireInstrument in_usd = in_eur;
    in_usd.listing.currency = format::Currency::USD;
    portfolio::WireInstrument other = in_eur;
    other.id = "j";
    // Three instruments give two entries, since two share an id. The later one wins: "i" ends as
    // USD although EUR came first, so the order of the input matters.
    const auto currencies = listing_currency_by_instrument({in_eur, in_usd, other});
    EXPECT_EQ(currencies.size(), 2u);
    EXPECT_EQ(currencies.at("i"), format::Currency::USD);
    EXPECT_EQ(currencies.at("j"), format::Currency::EUR);
}

// A stand-in for a takeout section: one member, written the way the section
// writers open and close their object.
struct EntriesSection {
    std::vector<std::string> entries;
    // Writes a complete object but not the key in front of it; that key comes from the field
    // helper that is called with the section.
    void write_json(json::Writer& out) const {
        out.begin_object();
        out.key("entries");
        json::list_of(json::text).write(out, entries);
        out.end_object();
    }
};

// Each helper writes the key of its section and then the section itself into an object the caller
// has already opened. Separators and indentation have to come out right both after another member
// and at the start of the object.
TEST(TakeoutFieldsJson, SectionAfterAnotherMember) {
    json::Writer out(json::Style::Pretty);
    out.begin_object();
    out.key("format");
    out.string("Norvex.takeout");
    json::write_field_pretty_takeout_income(out, EntriesSection{{"a"}});
    // An empty list stays on one line as [], while the list with one entry above is spread over
    // several lines.
    json::write_field_pretty_takeout_inventory(out, EntriesSection{});
    out.end_object();
    EXPECT_EQ(out.text(),
              "{\n"
              "  \"format\": \"Norvex.takeout\",\n"
              "  \"income\": {\n"
              "    \"entries\": [\n"
              "      \"a\"\n"
              "    ]\n"
              "  },\n"
              "  \"inventory\": {\n"
              "    \"entries\": []\n"
              "  }\n"
              "}");

    // A second writer, so that the section is the very first member: no comma may appear before
    // its key.
    json::Writer first(json::Style::Pretty);
    first.begin_object();
    json::write_field_pretty_takeout_portfolio(first, EntriesSection{});
    first.end_object();
    EXPECT_EQ(first.text(), "{\n  \"portfolio\": {\n    \"entries\": []\n  }\n}");
}

}  // namespace
}  // namespace norvex::imports
