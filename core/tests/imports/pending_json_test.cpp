/*
 * Reads pending-import, import-page and agent-context bodies from JSON text and compares the
 * results with hand-built values or expected errors. A record can arrive as an object with keys or
 * as an array of values by position, and both forms must give equal values. The context tests
 * share one body, built by `context_page` around `LISTS`, and change a single spot in it by text
 * search. Their search strings and replacement lengths therefore depend on the exact spelling of
 * that shared text.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "imports/pending.h"
#include "json/reader.h"
#include "json/writer.h"
#include "support/json_error_matchers.h"

namespace norvex::pending_imports {
namespace {

using json::ErrorKind;
using norvex::testing::fails_with;
using norvex::testing::fails_with_kind;

// Gives each field its own value, so that two fields swapped in the positional array form would
// break the comparison. Both golden bodies below must decode to exactly this.
PendingImport full_import() {
    PendingImport expected;
    expected.id = "imp-1";
    expected.state = "mapping";
    expected.draft_revision = 3;
    expected.draft_hash = "h-3";
    expected.payload_encrypted = "v1.p.p";
    expected.mapping_revision = 2;
    expected.mapping_encrypted = "v1.m.m";
    expected.context_snapshot = "snap-9";
    expected.connection_id = "conn-1";
    expected.expires_at = "2025-07-01T00:00:00Z";
    expected.created_at = "2025-06-01T00:00:00Z";
    expected.updated_at = "2025-06-02T00:00:00Z";
    expected.result = json::parse(R"({"z":1,"a":[true,-1,1.5]})").value();
    return expected;
}

TEST(PendingImportJson, GoldenObjectAndArrayForms) {
    const auto object = PendingImport::read_body(
        R"({"id":"imp-1","state":"mapping","draft_revision":3,"draft_hash":"h-3","payload_encrypted":"v1.p.p",)"
        R"("mapping_revision":2,"mapping_encrypted":"v1.m.m","context_snapshot":"snap-9","connection_id":"conn-1",)"
        R"("expires_at":"2025-07-01T00:00:00Z","created_at":"2025-06-01T00:00:00Z",)"
        R"("updated_at":"2025-06-02T00:00:00Z","result":{"z":1,"a":[true,-1,1.5]}})");
    ASSERT_TRUE(object) << object.error().description;
    EXPECT_EQ(*object, full_import());
    // Writing the nested value back puts `z` before `a`, which shows that the order of the body is
    // kept and not sorted.
    EXPECT_EQ(json::to_compact(*object->result), R"({"z":1,"a":[true,-1,1.5]})");

    // Without keys, the place decides the field. The values stand in the same order as the keys of
    // the object body above, with the free-form result last.
    const auto array = PendingImport::read_body(
        R"(["imp-1","mapping",3,"h-3","v1.p.p",2,"v1.m.m","snap-9","conn-1","2025-07-01T00:00:00Z",)"
        R"("2025-06-01T00:00:00Z","2025-06-02T00:00:00Z",{"z":1,"a":[true,-1,1.5]}])");
    ASSERT_TRUE(array) << array.error().description;
    EXPECT_EQ(*array, full_import());
}

TEST(PendingImportJson, PresenceAndTypes) {
    // Holds just the fields that have to be present. The seven fields tested for absence below may
    // be left out.
    const std::string minimal =
        R"({"id":"imp-2","state":"waiting","draft_revision":0,"mapping_revision":0,"expires_at":"e","created_at":"c"})";
    const auto bare = PendingImport::read_body(minimal);
    ASSERT_TRUE(bare) << bare.error().description;
    EXPECT_EQ(bare->state, "waiting");  // an unknown state is kept
    EXPECT_FALSE(bare->payload_encrypted || bare->mapping_encrypted || bare->draft_hash || bare->context_snapshot ||
                 bare->connection_id || bare->updated_at || bare->result);

    // Inserts before the last character, so `minimal` must end with its closing brace. For "7" the
    // body ends in `"created_at":"c","result":7}`.
    auto with_result = [&](std::string_view result) {
        std::string body = minimal;
        body.insert(body.size() - 1, R"(,"result":)" + std::string(result));
        return PendingImport::read_body(body);
    };
    // An explicit null counts as no result, the same as a missing key, while a bare number or an
    // array is kept as it came.
    EXPECT_FALSE(with_result("null").value().result);
    EXPECT_EQ(with_result("7").value().result, json::Value(7));
    EXPECT_EQ(with_result("[1]").value().result->as_array()->size(), 1u);

    // Only `expires_at` is left out, so the error has to name that key.
    EXPECT_TRUE(fails_with(PendingImport::read_body(R"({"id":"i","state":"draft","draft_revision":0,)"
                                                    R"("mapping_revision":0,"created_at":"c"})"),
                           ErrorKind::MissingField, "missing field `expires_at`"));
    EXPECT_FALSE(PendingImport::read_body(R"({"id":"i","state":"draft","draft_revision":0,"mapping_revision":0,)"
                                          R"("expires_at":"e"})"));
    // The quoted "1" is not converted to a number, even though its text would parse as one.
    EXPECT_TRUE(fails_with_kind(PendingImport::read_body(R"({"id":"i","state":"draft","draft_revision":"1",)"
                                                         R"("mapping_revision":0,"expires_at":"e","created_at":"c"})"),
                                ErrorKind::InvalidType));

    const auto page = ImportsPageResponse::read_body(R"({"imports":[]})");
    ASSERT_TRUE(page) << page.error().description;
    EXPECT_TRUE(page->imports.empty());
    EXPECT_FALSE(page->next_cursor);
    // Splices the minimal import into a page, so a list entry follows the same presence rules as
    // an import read alone.
    EXPECT_EQ(
        ImportsPageResponse::read_body("{\"imports\":[" + minimal + "],\"next_cursor\":\"n\"}").value().imports.size(),
        1u);
}

// A context page with `lists` standing for the six record lists.
std::string context_page(std::string_view lists, std::string_view tail = "") {
    // `tail` has to bring its own leading comma, because it follows the lists directly. The
    // account id must stay the first "42" in the text, since a later test finds it by that search.
    return R"({"schema_version":2,"area":"portfolio","detail":"full","scope":{"broker_id":"b-1"},)"
           R"("history_complete":true,"account_id":42,"personal_key_check":"v1.k.k","snapshot_revision":"s-1",)"
           R"("financial_revision":"f-1","next_cursor":null,"complete":true,)"
           R"("pagination":{"offset":0,"returned":1,"total":1},)" +
           std::string(lists) + std::string(tail) + "}";
}

// The transaction puts an unfamiliar key before its id and nests a null, to show that records pass
// through unchanged. There is no comma at either end, as `context_page` supplies the one before
// it.
constexpr std::string_view LISTS = R"("brokers":[],"groups":[],"instruments":[],"holdings":[],)"
                                   R"("transactions":[{"zeta":1,"id":"t-1","unknown":{"k":[null]}}],"dividends":[])";

TEST(AgentContextPageJson, GoldenObjectAndArrayForms) {
    const auto object = AgentContextPage::read_body(context_page(
        LISTS, R"(,"profile":{"tax_residence_encrypted":"v1.r.r"},"exchange_rates":{"source":"ECB","base":"EUR",)"
               R"("date":"2025-06-20","rates":{"USD":"1.1"}})"));
    ASSERT_TRUE(object) << object.error().description;
    EXPECT_EQ(object->schema_version, 2u);
    EXPECT_EQ(object->scope.broker_id, "b-1");
    EXPECT_FALSE(object->scope.holding_id);
    EXPECT_EQ(object->account_id, 42u);
    // The body has an explicit null for the cursor, which reads as no cursor.
    EXPECT_FALSE(object->next_cursor);
    // The parentheses keep the macro from taking the commas inside the braces as argument
    // separators.
    EXPECT_EQ(object->pagination, (ContextPagination{0, 1, 1}));
    ASSERT_EQ(object->transactions.size(), 1u);
    // Records keep their own keys and order, unknown keys included.
    EXPECT_EQ(json::to_compact(object->transactions[0]), R"({"zeta":1,"id":"t-1","unknown":{"k":[null]}})");
    ASSERT_TRUE(object->profile);
    EXPECT_EQ(object->profile->tax_residence_encrypted, "v1.r.r");
    ASSERT_TRUE(object->exchange_rates);
    EXPECT_EQ(object->exchange_rates->date, "2025-06-20");

    // Nested structures are positional as well: the scope is `["b-1",null]` and the pagination
    // `[0,1,1]`, with null for an unset field. The transaction stays an object with its keys.
    const auto array = AgentContextPage::read_body(
        R"([2,"portfolio","full",["b-1",null],true,42,"v1.k.k","s-1","f-1",null,true,[0,1,1],[],[],[],[],)"
        R"([{"zeta":1,"id":"t-1","unknown":{"k":[null]}}],[],["v1.r.r",null],)"
        R"(["ECB","EUR","2025-06-20",{"USD":"1.1"}]])");
    ASSERT_TRUE(array) << array.error().description;
    EXPECT_EQ(*array, *object);
}

TEST(AgentContextPageJson, EveryListIsRequired) {
    EXPECT_TRUE(AgentContextPage::read_body(context_page(LISTS)));
    std::string without_holdings(LISTS);
    // Removes the trailing comma together with the key. The rest is still valid JSON, so the
    // failure comes from the missing list and not from syntax.
    without_holdings.erase(without_holdings.find(R"("holdings":[],)"), std::string_view(R"("holdings":[],)").size());
    EXPECT_TRUE(fails_with(AgentContextPage::read_body(context_page(without_holdings)), ErrorKind::MissingField,
                           "missing field `holdings`"));

    std::string string_account = context_page(LISTS);
    // Replaces the two digits with a quoted string, giving `"account_id":"42"`, which must fail on
    // its type.
    string_account.replace(string_account.find("42"), 2, R"("42")");
    EXPECT_TRUE(fails_with_kind(AgentContextPage::read_body(string_account), ErrorKind::InvalidType));

    std::string zero_total = context_page(LISTS);
    // The 9 is the length of `"total":1`. A total of 0 beside one returned record is still read,
    // so the reader does not compare the counts.
    zero_total.replace(zero_total.find(R"("total":1)"), 9, R"("total":0)");
    EXPECT_EQ(AgentContextPage::read_body(zero_total).value().pagination.total, 0u);

    std::string other_version = context_page(LISTS);
    // The 18 is the length of `"schema_version":2`; a search text of another length needs another
    // count here.
    other_version.replace(other_version.find(R"("schema_version":2)"), 18, R"("schema_version":7)");
    EXPECT_EQ(AgentContextPage::read_body(other_version).value().schema_version, 7u);  // judged later
}

}  // namespace
}  // namespace norvex::pending_imports
