/*
 * Fixes the exact text that proposals and position choices are written as, byte for byte.
 * `sample_proposal` and `SAMPLE_TEXT` describe the same proposal, one as a value and one as its
 * text, so a change to one needs the same change to the other. The remaining tests cover empty
 * lists, the order of transactions and the order of keys taken from an unordered map.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "imports/records.h"

namespace norvex::imports {
namespace {

ImportProposal sample_proposal() {
    ImportProposal proposal;
    proposal.source.name = "Kivonat \xE2\x80\x93 \xC3\x89rt\xC3\xA9k 2025/06";
    ImportBroker broker;
    broker.ref = "b1";
    broker.name = "Broker";
    broker.base_currency = "EUR";
    proposal.brokers.push_back(broker);
    ImportGroup group;
    group.ref = "g1";
    group.id = "00000000-0000-0000-0000-000000000001";
    proposal.groups.push_back(group);

    ImportPosition position;
    position.ref = "p1";
    position.broker_ref = "b1";
    ImportInstrument instrument;
    instrument.ticker = "VWCE";
    instrument.exchange = "XETR";
    instrument.currency = "EUR";
    instrument.asset_type = "ETF";
    instrument.isin = "IE00BK5BQT80";
    position.instrument = instrument;
    position.issues = std::vector<std::string>{};  // present though empty
    proposal.positions.push_back(position);

    // Leaves the type unset, and the expected text shows "buy", so that is the default.
    ImportTransaction bare;
    bare.ref = "t1";
    bare.position_ref = "p1";
    bare.source_row = "row 1";
    bare.traded_on = "2025-06-02";
    ImportTransaction full = bare;
    full.ref = "t2";
    full.source_row = "a\tb \"q\" \\ \x01 \x7F/";
    full.type = TradeType::Sell;
    full.sequence = 1;
    full.units = "10";
    full.unit_price = "128.40";
    // A present "0" is written out; a field is left out when it is unset, not when its amount is
    // zero.
    full.withheld = "0";
    full.issues = std::vector<std::string>{"check\nrate"};
    proposal.transactions = {bare, full};

    // Leaves the position and the effect on holdings unset, which are written as null and false.
    ImportUnprocessed row;
    row.source_row = "dividend row";
    row.event_type = "dividend";
    row.reason = "not a trade";
    proposal.unprocessed.push_back(row);
    return proposal;
}

// Most unset fields disappear, but `group_ref` and the `position_ref` of an unprocessed row are
// written as null. Byte 7F stands in an ordinary literal because raw literals do not process
// escapes.
constexpr std::string_view SAMPLE_TEXT =
    "{\"schema_version\":1,\"source\":{\"name\":\"Kivonat \xE2\x80\x93 \xC3\x89rt\xC3\xA9k 2025/06\"},"
    R"("brokers":[{"ref":"b1","name":"Broker","base_currency":"EUR"}],)"
    R"("groups":[{"ref":"g1","id":"00000000-0000-0000-0000-000000000001"}],)"
    R"("positions":[{"ref":"p1","broker_ref":"b1","group_ref":null,)"
    R"("instrument":{"ticker":"VWCE","exchange":"XETR","currency":"EUR","asset_type":"ETF","isin":"IE00BK5BQT80"},)"
    R"("issues":[]}],)"
    R"("transactions":[{"ref":"t1","position_ref":"p1","source_row":"row 1","type":"buy","traded_on":"2025-06-02"},)"
    R"({"ref":"t2","position_ref":"p1","source_row":"a\tb \"q\" \\ \u0001 )"
    "\x7F/"
    R"(","type":"sell","traded_on":"2025-06-02","sequence":1,"units":"10","unit_price":"128.40","withheld":"0",)"
    R"("issues":["check\nrate"]}],)"
    R"("unprocessed":[{"source_row":"dividend row","position_ref":null,"event_type":"dividend",)"
    R"("reason":"not a trade","affects_holdings":false}]})";

TEST(ImportProposalText, ExactCanonicalBytes) {
    std::string text;
    sample_proposal().write_json(text);
    EXPECT_EQ(text, SAMPLE_TEXT);

    std::string again;
    sample_proposal().write_json(again);
    EXPECT_EQ(again, text);

    // The writer appends to the string and does not clear it, so a caller who reuses a buffer must
    // empty it first.
    std::string appended = "prefix:";
    sample_proposal().write_json(appended);
    EXPECT_EQ(appended, "prefix:" + std::string(SAMPLE_TEXT));
}

TEST(ImportProposalText, EmptyListsAndOrderOfTransactions) {
    ImportProposal minimal;
    minimal.source.name = "s";
    std::string text;
    minimal.write_json(text);
    EXPECT_EQ(text, R"({"schema_version":1,"source":{"name":"s"},"brokers":[],"groups":[],"positions":[],)"
                    R"("transactions":[],"unprocessed":[]})");

    // Transactions are written in list order and not sorted, so swapping two of them gives a
    // different text.
    ImportProposal swapped = sample_proposal();
    std::swap(swapped.transactions[0], swapped.transactions[1]);
    std::string swapped_text;
    swapped.write_json(swapped_text);
    EXPECT_NE(swapped_text, SAMPLE_TEXT);
}

TEST(PositionChoicesText, KeysInByteOrderWhateverTheInsertionOrder) {
    PositionChoice nothing;
    PositionChoice no_group_excluded;
    no_group_excluded.group_id.emplace();  // chosen as none: null
    no_group_excluded.exclude = true;
    PositionChoice existing;
    existing.broker_id = "br";
    existing.income_country = std::optional<std::string>("DE");

    // By byte value the order is A (41), a (61), ab, b (62) and then é, which begins with C3.
    // Comparing bytes as signed numbers would wrongly put é first.
    const std::vector<std::pair<std::string, PositionChoice>> entries = {
        {"b", existing}, {"\xC3\xA9", nothing}, {"a", no_group_excluded}, {"A", nothing}, {"ab", existing}};
    std::unordered_map<std::string, PositionChoice> forward(entries.begin(), entries.end());
    std::unordered_map<std::string, PositionChoice> backward(entries.rbegin(), entries.rend());
    backward.rehash(64);  // another bucket layout, another iteration order

    constexpr std::string_view EXPECTED =
        R"({"A":{},"a":{"group_id":null,"exclude":true},"ab":{"broker_id":"br","income_country":"DE"},)"
        "\"b\":{\"broker_id\":\"br\",\"income_country\":\"DE\"},\"\xC3\xA9\":{}}";
    EXPECT_EQ(write_position_choices_json(forward), EXPECTED);
    EXPECT_EQ(write_position_choices_json(backward), EXPECTED);
    // An empty map still gives a complete JSON object, not an empty string.
    EXPECT_EQ(write_position_choices_json({}), "{}");
}

}  // namespace
}  // namespace norvex::imports
