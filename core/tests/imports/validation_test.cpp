/*
 * Feeds import proposals to validate_proposal and pins the exact message a fault gives, or that
 * the proposal passes. A table of cases edits a freshly parsed MINIMAL in place, through small
 * helpers that reach into its JSON tree, and compares the outcome. Other tests call the ref and id
 * predicates directly, and take the full example from text to typed form, back to text and in
 * again. The last test starts from typed proposals, writes them as JSON and gives that one value
 * to both check_written_proposal and validate_proposal, which must agree. Cases share no
 * documents, so their order does not matter.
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
#include "support/json_test_support.h"

namespace norvex::imports {
namespace {

// The smallest proposal that passes: every list with one row, every
// reference in use.
constexpr std::string_view MINIMAL =
    R"({"schema_version":1,"source":{"name":"s"},"brokers":[{"ref":"b"}],"groups":[{"ref":"g"}],)"
    R"("positions":[{"ref":"p","broker_ref":"b","group_ref":"g"}],)"
    R"("transactions":[{"ref":"t","position_ref":"p","source_row":"r","type":"buy","traded_on":"2025-01-15"}],)"
    R"("unprocessed":[{"source_row":"r","event_type":"dividend","reason":"x","affects_holdings":false}]})";

using norvex::testing::parsed;

// The document must still be an object, because the pointer is dereferenced unchecked. The case
// that turns the document into an array therefore assigns to it directly.
json::Object& root(json::Value& document) { return *document.as_object(); }
// The list must exist, hold objects and be longer than index; nothing here checks it. The result
// refers into the document, so assigning through it edits the document itself.
json::Object& row(json::Value& document, std::string_view list, std::size_t index = 0) {
    return *(*root(document)[list].as_array())[index].as_object();
}
// MINIMAL has no instrument, so the first call adds one to the first position and later calls
// return the same one. A case can thus edit it in several steps without losing the earlier ones.
json::Object& instrument(json::Value& document) {
    json::Value& value = row(document, "positions")["instrument"];
    // These four keys are enough for a valid instrument, so a case that changes one of them, or
    // adds another, fails only for that change.
    if (!value.is_object()) value = parsed(R"({"ticker":"A","exchange":"X","currency":"EUR","asset_type":"ETF"})");
    return *value.as_object();
}
json::Array& list(json::Value& document, std::string_view name) { return *root(document)[name].as_array(); }
// With a prefix the copies get the refs prefix0, prefix1 and so on: 101 copies with "b" run from
// b0 to b100. Distinct refs keep a test of the row count from also breaking the rule that refs are
// unique. An empty prefix leaves the copies as they are, which is needed for items that are not
// objects, such as the issue texts.
json::Value copies(const json::Value& item, std::size_t count, std::string_view ref_prefix) {
    // The copies gather in a new array, so item may be a row of the very list that the caller then
    // replaces with the result.
    json::Array items;
    for (std::size_t i = 0; i < count; ++i) {
        json::Value copy = item;
        if (!ref_prefix.empty()) (*copy.as_object())["ref"] = std::string(ref_prefix) + std::to_string(i);
        items.push_back(std::move(copy));
    }
    return items;
}

// Serves as a valid id and also as a valid ref. The faulty ids in the cases are this one with a
// single thing wrong: a "g" at the end, no hyphens, a character missing.
constexpr std::string_view UUID = "0f8fad5b-d9cb-469f-a165-70867728950e";

// One row of the table: change edits a fresh MINIMAL, and the validator's message must then equal
// the given one in full.
struct Case {
    const char* name;
    std::function<void(json::Value&)> change;
    std::string_view message;  // empty: still valid
};

TEST(ValidateProposal, EachFaultGivesItsMessage) {
    // Exactly at the limit of a broker name, so the case that appends one more "a" has 161
    // characters and fails. Together with the 320 bytes of e160, which pass, this shows that the
    // limit counts characters and not bytes.
    const std::string a160(160, 'a');
    // 160 two-byte letters: 320 bytes but 160 characters.
    std::string e160;
    for (int i = 0; i < 160; ++i) e160 += "\xC3\xA9";
    // Where a case breaks two rules at once, the expected message also fixes which check comes
    // first. Moving a check in the validator can therefore fail a case although every rule still
    // holds.
    const std::vector<Case> cases = {
        {"minimal", [](json::Value&) {}, ""},
        {"an array", [](json::Value& d) { d = json::Array{}; }, INVALID_IMPORT_FIELDS},
        {"extra key before a bad version",
         [](json::Value& d) {
             // Both edits are faults by themselves. The message expected is the one for fields, so
             // unknown keys must be refused before the version is looked at.
             root(d)["x"] = 1;
             root(d)["schema_version"] = 2;
         },
         INVALID_IMPORT_FIELDS},
        {"version 1.0", [](json::Value& d) { root(d)["schema_version"] = 1.0; }, UNSUPPORTED_IMPORT_VERSION},
        {"version text", [](json::Value& d) { root(d)["schema_version"] = "1"; }, UNSUPPORTED_IMPORT_VERSION},
        {"version missing", [](json::Value& d) { root(d).erase("schema_version"); }, UNSUPPORTED_IMPORT_VERSION},
        {"source missing", [](json::Value& d) { root(d).erase("source"); }, INVALID_IMPORT_FIELDS},
        {"source name blank", [](json::Value& d) { (*root(d)["source"].as_object())["name"] = " \u3000"; },
         INVALID_IMPORT_TEXT},
        {"transactions missing", [](json::Value& d) { root(d).erase("transactions"); }, IMPORT_TOO_LARGE},
        {"101 brokers", [](json::Value& d) { root(d)["brokers"] = copies(list(d, "brokers")[0], 101, "b"); },
         IMPORT_TOO_LARGE},
        {"100 brokers",
         [&](json::Value& d) {
             // The copies are named c0 to c99, and none of them is the "b" that the position
             // refers to.
             root(d)["brokers"] = copies(list(d, "brokers")[0], 100, "c");
             // Renames the last copy, c99, to "b" so that the position's broker_ref still finds
             // its broker. The list stays at 100 rows, the largest size that passes, and the valid
             // outcome depends on the size alone.
             list(d, "brokers").back().as_object()->insert("ref", "b");
         },
         ""},
        {"1,001 positions", [](json::Value& d) { root(d)["positions"] = copies(list(d, "positions")[0], 1001, "p"); },
         IMPORT_TOO_LARGE},
        {"group row not an object", [](json::Value& d) { list(d, "groups")[0] = "g"; }, INVALID_IMPORT_ROW},
        {"ref a number", [](json::Value& d) { row(d, "groups")["ref"] = 5; }, INVALID_IMPORT_TEXT},
        {"ref starting with _", [](json::Value& d) { row(d, "transactions")["ref"] = "_t"; }, INVALID_IMPORT_REF},
        {"ref toString", [](json::Value& d) { row(d, "transactions")["ref"] = "toString"; }, INVALID_IMPORT_REF},
        {"ref with a space", [](json::Value& d) { row(d, "transactions")["ref"] = "t 1"; }, INVALID_IMPORT_REF},
        {"ref of 121", [](json::Value& d) { row(d, "transactions")["ref"] = std::string(121, 't'); },
         INVALID_IMPORT_REF},
        {"refs repeated", [](json::Value& d) { list(d, "transactions").push_back(list(d, "transactions")[0]); },
         IMPORT_REFS_NOT_UNIQUE},
        {"a transaction and a position share a ref", [](json::Value& d) { row(d, "transactions")["ref"] = "p"; }, ""},
        {"no positions", [](json::Value& d) { list(d, "positions").clear(); }, IMPORT_WITHOUT_POSITIONS},
        {"broker key unknown", [](json::Value& d) { row(d, "brokers")["iban"] = "x"; }, INVALID_IMPORT_FIELDS},
        {"broker id with g", [](json::Value& d) { row(d, "brokers")["id"] = "0f8fad5b-d9cb-469f-a165-70867728950g"; },
         INVALID_IMPORT_ID},
        {"broker id upper case",
         [](json::Value& d) { row(d, "brokers")["id"] = "0F8FAD5B-D9CB-469F-A165-70867728950E"; }, ""},
        {"group id null", [](json::Value& d) { row(d, "groups")["id"] = nullptr; }, INVALID_IMPORT_ID},
        {"holding id without hyphens",
         [](json::Value& d) { row(d, "positions")["holding_id"] = "0f8fad5bd9cb469fa16570867728950e"; },
         INVALID_IMPORT_ID},
        {"broker name null", [](json::Value& d) { row(d, "brokers")["name"] = nullptr; }, INVALID_IMPORT_TEXT},
        {"broker name of 160 two-byte letters", [&](json::Value& d) { row(d, "brokers")["name"] = e160; }, ""},
        {"broker name of 161 letters", [&](json::Value& d) { row(d, "brokers")["name"] = a160 + "a"; },
         INVALID_IMPORT_TEXT},
        {"base currency EURO", [](json::Value& d) { row(d, "brokers")["base_currency"] = "EURO"; },
         INVALID_IMPORT_TEXT},
        {"base currency eur", [](json::Value& d) { row(d, "brokers")["base_currency"] = "eur"; }, ""},
        {"broker_ref missing", [](json::Value& d) { row(d, "positions").erase("broker_ref"); }, INVALID_IMPORT_TEXT},
        {"broker_ref unsafe", [](json::Value& d) { row(d, "positions")["broker_ref"] = "b/1"; }, INVALID_IMPORT_REF},
        {"51 issues", [](json::Value& d) { row(d, "positions")["issues"] = copies(json::Value("i"), 51, ""); },
         INVALID_IMPORT_ISSUES},
        {"issues null", [](json::Value& d) { row(d, "positions")["issues"] = nullptr; }, INVALID_IMPORT_ISSUES},
        {"issue blank", [](json::Value& d) { row(d, "transactions")["issues"] = json::Array{json::Value("  ")}; },
         INVALID_IMPORT_TEXT},
        {"income country ie", [](json::Value& d) { row(d, "positions")["income_country"] = "ie"; },
         INVALID_SOURCE_COUNTRY},
        {"income country IE and null",
         [](json::Value& d) {
             // A null country on the instrument counts as not given, so it does not conflict with
             // the "IE" on the position.
             row(d, "positions")["income_country"] = "IE";
             instrument(d)["income_country"] = nullptr;
         },
         ""},
        {"broker listed later",
         [](json::Value& d) {
             // Puts another broker in front, so "b" is now the second row. A lookup that compared
             // only the first broker would fail here.
             list(d, "brokers").insert(list(d, "brokers").begin(), parsed(R"({"ref":"a"})"));
             row(d, "positions")["broker_ref"] = "b";
         },
         ""},
        {"broker_ref names nothing", [](json::Value& d) { row(d, "positions")["broker_ref"] = "c"; },
         MISSING_BROKER_REF},
        {"group_ref missing", [](json::Value& d) { row(d, "positions").erase("group_ref"); }, MISSING_GROUP_REF},
        {"group_ref null", [](json::Value& d) { row(d, "positions")["group_ref"] = nullptr; }, ""},
        {"group_ref a number", [](json::Value& d) { row(d, "positions")["group_ref"] = 1; }, MISSING_GROUP_REF},
        {"instrument issuer country", [](json::Value& d) { instrument(d)["issuer_country"] = "XX"; },
         INVALID_SOURCE_COUNTRY},
        {"countries conflict",
         [](json::Value& d) {
             // Each code is accepted in form, so the only fault left is that the position and its
             // instrument disagree.
             row(d, "positions")["income_country"] = "IE";
             instrument(d)["income_country"] = "LU";
         },
         CONFLICTING_SOURCE_COUNTRY},
        {"ticker null", [](json::Value& d) { instrument(d)["ticker"] = nullptr; }, INVALID_IMPORT_TEXT},
        {"isin null", [](json::Value& d) { instrument(d)["isin"] = nullptr; }, ""},
        {"isin of 41", [](json::Value& d) { instrument(d)["isin"] = std::string(41, 'I'); }, INVALID_IMPORT_TEXT},
        {"instrument without ticker", [](json::Value& d) { instrument(d).erase("ticker"); }, INVALID_IMPORT_FIELDS},
        {"position_ref names nothing", [](json::Value& d) { row(d, "transactions")["position_ref"] = "q"; },
         MISSING_POSITION_REF},
        {"source row missing", [](json::Value& d) { row(d, "transactions").erase("source_row"); }, INVALID_IMPORT_TEXT},
        {"traded_on null", [](json::Value& d) { row(d, "transactions")["traded_on"] = nullptr; }, INVALID_IMPORT_TEXT},
        {"traded_on missing", [](json::Value& d) { row(d, "transactions").erase("traded_on"); }, INVALID_IMPORT_FIELDS},
        {"type Buy", [](json::Value& d) { row(d, "transactions")["type"] = "Buy"; }, ONLY_TRADES_IMPORTED},
        {"type dividend", [](json::Value& d) { row(d, "transactions")["type"] = "dividend"; }, ONLY_TRADES_IMPORTED},
        {"units null", [](json::Value& d) { row(d, "transactions")["units"] = nullptr; }, ""},
        {"units a number", [](json::Value& d) { row(d, "transactions")["units"] = 10; }, INVALID_IMPORT_TEXT},
        {"reference of 256", [](json::Value& d) { row(d, "transactions")["reference"] = std::string(256, 'r'); },
         INVALID_IMPORT_TEXT},
        {"sequence 1 and 4294967295",
         [](json::Value& d) {
             // The largest sequence accepted, 2^32 - 1; the cases below refuse 0 and 4294967296,
             // the values just outside the range. The smaller sequence comes second in the list,
             // so rows need not be in sequence order.
             row(d, "transactions")["sequence"] = 4294967295u;
             // A copy by value, so it stays valid when the list grows. It needs a ref of its own,
             // as a second "t" would be refused as a repeated ref.
             json::Value second = list(d, "transactions")[0];
             (*second.as_object())["ref"] = "t2";
             (*second.as_object())["sequence"] = 1;
             list(d, "transactions").push_back(std::move(second));
         },
         ""},
        {"sequence 0", [](json::Value& d) { row(d, "transactions")["sequence"] = 0; }, INVALID_SEQUENCE},
        {"sequence 4294967296", [](json::Value& d) { row(d, "transactions")["sequence"] = 4294967296u; },
         INVALID_SEQUENCE},
        {"sequence -1", [](json::Value& d) { row(d, "transactions")["sequence"] = -1; }, INVALID_SEQUENCE},
        {"sequence 2.0", [](json::Value& d) { row(d, "transactions")["sequence"] = 2.0; }, INVALID_SEQUENCE},
        {"unprocessed missing", [](json::Value& d) { root(d).erase("unprocessed"); }, INVALID_UNPROCESSED_LIST},
        {"event reason blank", [](json::Value& d) { row(d, "unprocessed")["reason"] = ""; }, INVALID_IMPORT_TEXT},
        {"event position_ref null", [](json::Value& d) { row(d, "unprocessed")["position_ref"] = nullptr; }, ""},
        {"event position_ref a number", [](json::Value& d) { row(d, "unprocessed")["position_ref"] = 1; },
         MISSING_POSITION_REF},
        {"affects as text", [](json::Value& d) { row(d, "unprocessed")["affects_holdings"] = "false"; },
         MISSING_AFFECTS_HOLDINGS},
    };
    for (const Case& c : cases) {
        // Parsed anew for each case, because change edits the document in place and one case's
        // fault would otherwise reach the next.
        json::Value document = parsed(MINIMAL);
        c.change(document);
        auto result = validate_proposal(document);
        if (c.message.empty()) {
            EXPECT_TRUE(result.has_value()) << c.name << ": " << (result ? "" : result.error());
        } else {
            // Ends the whole test if a faulty document passes, since there is then no error to
            // compare. A wrong message is only recorded, and the remaining cases still run.
            ASSERT_FALSE(result.has_value()) << c.name;
            EXPECT_EQ(result.error(), c.message) << c.name;
        }
    }
}

// Tries the two predicates without a document around them, so a failure here points to the rule
// itself and not to the order of the validator's checks.
TEST(ValidateProposal, RefAndIdRules) {
    // "toString1" passes although "toString" is refused, so a reserved word counts only as the
    // whole ref. The elements are all spelled as string_view because the braced list needs a
    // single type.
    for (std::string_view ref : {std::string_view("a"), std::string_view("9"), std::string_view("toString1"),
                                 std::string_view("a-b.c:d_e"), UUID}) {
        EXPECT_TRUE(is_safe_import_ref(ref)) << ref;
    }
    // The longest ref accepted; the table above refuses 121 characters.
    const std::string long_ref(120, 'r');
    EXPECT_TRUE(is_safe_import_ref(long_ref));
    // "constructor" has only allowed characters and is refused as a word. "-a" fails for its first
    // character alone, as a hyphen further in is accepted above. The two bytes are an accented
    // letter, so letters outside ASCII are refused too.
    for (const char* ref : {"", "-a", "constructor", "__proto__", "a b", "\xC3\xA9", "a/b"}) {
        EXPECT_FALSE(is_safe_import_ref(ref)) << ref;
    }
    EXPECT_TRUE(is_uuid_text(UUID));
    // Dropping the first character leaves 35 of the 36.
    EXPECT_FALSE(is_uuid_text(UUID.substr(1)));
    // The length is right, but an underscore stands where the first hyphen belongs.
    EXPECT_FALSE(is_uuid_text("0f8fad5b_d9cb-469f-a165-70867728950e"));
}

TEST(ValidateProposal, ExampleValidatesAndRoundTrips) {
    auto typed = validate_proposal(parsed(proposal_examples::EXAMPLE_PROPOSAL));
    ASSERT_TRUE(typed.has_value()) << typed.error();
    // The text and the typed example describe the same proposal, so a change to one needs the same
    // change to the other.
    EXPECT_EQ(*typed, proposal_examples::example_proposal());

    const json::Value written = typed->to_json_value();
    // Compares the text byte for byte, so the order of keys, and whether an unset field is left
    // out or written as null, are part of what is checked.
    EXPECT_EQ(json::to_compact(written), proposal_examples::EXAMPLE_PROPOSAL);
    auto again = validate_proposal(written);
    ASSERT_TRUE(again.has_value()) << again.error();
    EXPECT_EQ(*again, *typed);
}

// The preparation checks the written form of a typed proposal without the
// typed read: for every typed proposal that must agree with the full check.
TEST(ValidateProposal, WrittenFormCheckAgreesWithTheFullCheck) {
    // Like Case, but the edit is made on the typed proposal. Only faults that the struct can hold
    // are possible here, not unknown keys or values of a wrong JSON type.
    struct TypedCase {
        const char* name;
        std::function<void(ImportProposal&)> change;
        std::string_view message;  // empty: valid
    };
    const std::vector<TypedCase> cases = {
        {"the example", [](ImportProposal&) {}, ""},
        {"version 2", [](ImportProposal& p) { p.schema_version = 2; }, UNSUPPORTED_IMPORT_VERSION},
        {"blank source", [](ImportProposal& p) { p.source.name = " "; }, INVALID_IMPORT_TEXT},
        {"unsafe ref", [](ImportProposal& p) { p.transactions[0].ref = "toString"; }, INVALID_IMPORT_REF},
        {"repeated ref", [](ImportProposal& p) { p.transactions.push_back(p.transactions[0]); },
         IMPORT_REFS_NOT_UNIQUE},
        {"bad id", [](ImportProposal& p) { p.brokers[0].id = "x"; }, INVALID_IMPORT_ID},
        {"unknown broker", [](ImportProposal& p) { p.positions[0].broker_ref = "nobody"; }, MISSING_BROKER_REF},
        {"no group key", [](ImportProposal& p) { p.positions[0].group_ref = "nogroup"; }, MISSING_GROUP_REF},
        {"sequence 0", [](ImportProposal& p) { p.transactions[0].sequence = 0; }, INVALID_SEQUENCE},
        {"negative sequence", [](ImportProposal& p) { p.transactions[0].sequence = -3; }, INVALID_SEQUENCE},
        {"lower-case country", [](ImportProposal& p) { p.positions[0].income_country = "ie"; }, INVALID_SOURCE_COUNTRY},
        {"traded_on too long", [](ImportProposal& p) { p.transactions[0].traded_on = "2025-01-150"; },
         INVALID_IMPORT_TEXT},
        {"no positions", [](ImportProposal& p) { p.positions.clear(); }, IMPORT_WITHOUT_POSITIONS},
    };
    for (const TypedCase& c : cases) {
        ImportProposal proposal = proposal_examples::example_proposal();
        c.change(proposal);
        // Both checks get this same value, so a difference in their results can come only from the
        // checks.
        const json::Value written = proposal.to_json_value();
        auto checked = check_written_proposal(written);
        auto full = validate_proposal(written);
        // Agreement comes first and ends the test if it fails, so the branch for valid proposals
        // needs to look at the full result alone.
        ASSERT_EQ(checked.has_value(), full.has_value()) << c.name;
        if (c.message.empty()) {
            ASSERT_TRUE(full.has_value()) << c.name << ": " << full.error();
            // Writing and reading back must lose nothing: the typed result equals the proposal
            // that was written.
            EXPECT_EQ(*full, proposal) << c.name;
        } else {
            EXPECT_EQ(checked.error(), c.message) << c.name;
            EXPECT_EQ(full.error(), c.message) << c.name;
        }
    }
}

}  // namespace
}  // namespace norvex::imports
