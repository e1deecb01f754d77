// The array form of every answer record: the shortest array that reads (the
// fields after it all have defaults), one element fewer fails, all fields
// read, one element more fails.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "api/account.h"
#include "api/integrations.h"
#include "imports/pending.h"
#include "json/body.h"
#include "market/snapshots.h"
#include "money/exchange_rates.h"
#include "planning/doomsday.h"
#include "planning/income_wire.h"
#include "planning/inventory.h"
#include "portfolio/price_feeds.h"
#include "portfolio/price_history.h"

namespace norvex {
namespace {

using Reads = std::function<bool(std::string_view)>;

// Hides the record's type behind one signature and keeps only whether the read succeeded. The
// lambda holds a reference, so the record must outlive it; a factory that returned a temporary
// would leave it dangling.
template <class R>
Reads reader(const json::Record<R>& record) {
    return [&record](std::string_view body) { return json::read_body(body, record).has_value(); };
}

// One record with a valid value for each of its fields. Values must have the right type, or the
// reads that should succeed would fail for a reason other than length.
struct LengthCase {
    // Shown in the trace to tell which row failed.
    const char* record;
    Reads reads;
    std::vector<std::string> elements;  // every field, in declaration order
    // A count, not an index. WireItem lists 10 elements with shortest 8, so its last two fields
    // may be missing; where it equals the number of elements, no field may be. 0 means that []
    // reads.
    std::size_t shortest;
};

// Builds the JSON text from the first count elements. count may go past the end, in which case
// null fills the gap: elements {"[]", "null"} with count 3 give [[],null,null].
std::string array_of(const std::vector<std::string>& elements, std::size_t count) {
    std::string text = "[";
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) text += ",";
        text += i < elements.size() ? elements[i] : "null";
    }
    return text + "]";
}

// Spells out long records with a run of nulls in the middle. PriceHistoryEntry is 5 leading
// values, 13 nulls and a final true, 19 in all; the total must match the record's field count.
std::vector<std::string> repeated(std::vector<std::string> head, std::size_t nulls, std::vector<std::string> tail) {
    head.insert(head.end(), nulls, "null");
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// Nested records are written in array form too, so a row that uses one of these constants also
// reads the inner record by position. This one has the four fields of the UserProfile row.
const std::string USER = R"([1,"A","a@b","en"])";
// Used both on its own in WireSaleInstrument and inside the instrument nested in WireSaleHolding.
const std::string LISTING = R"(["VWCE","XETR","EUR"])";
// All eight fields in the order of the IntegrationConnection row. A field added to that record
// without a default has to be added here as well, or the two rows that embed it fail.
const std::string CONNECTION = R"(["c","n","oauth","e",null,null,"c",[]])";

TEST(ResponseArrayLengths, BoundariesOfEveryRecord) {
    // Elements follow the record's field order, since an array carries no names. A new field needs
    // a new element at its place, and shortest rises too unless the field has a default and so do
    // those after it.
    const LengthCase cases[] = {
        {"LoginResponse", reader(account::login_response_record()), {R"("Bearer")", R"("t")", R"("x")"}, 3},
        {"UserProfile", reader(account::user_profile_record()), {"1", R"("A")", R"("a@b")", R"("en")"}, 4},
        {"AccountSession", reader(account::account_session_record()), {"false", USER, "null", "null", "null"}, 5},
        {"PersonalKeyEnvelope", reader(account::personal_key_envelope_record()), {R"("v1")"}, 1},
        {"WireIncomeResponse", reader(income::wire_income_response_record()), {"null", "[]", "[]", "[]"}, 4},
        {"WireIncomeEntry",
         reader(income::wire_income_entry_record()),
         {R"("i")", "1", "null", R"("salary")", R"("active")", R"("EUR")", R"("d")", R"("s")", R"("a")"},
         9},
        {"WireSpending", reader(income::wire_spending_record()), {"1", R"("EUR")", R"("a")"}, 3},
        {"WireSaleHolding",
         reader(income::wire_sale_holding_record()),
         {R"("h")", "[\"i\",null," + LISTING + "]", R"(["b","d",null])", "[]"},
         4},
        {"WireSaleInstrument", reader(income::wire_sale_instrument_record()), {R"("i")", "null", LISTING}, 3},
        {"WireSaleBroker", reader(income::wire_sale_broker_record()), {R"("b")", R"("d")", "null"}, 3},
        {"WireItem",
         reader(inventory::wire_item_record()),
         {R"("a")", "1", R"("cash")", R"("EUR")", "null", R"("n")", R"("a")", R"("d")", "null", "null"},
         8},
        {"WireCollectionPage", reader(inventory::wire_collection_page_record()), {"[]", "null", "null"}, 3},
        {"WireDoomsdayScenario", reader(doomsday::wire_doomsday_scenario_record()), {"null", "1"}, 2},
        {"ExchangeRates",
         reader(exchange_rates::exchange_rates_record()),
         {R"("ECB")", R"("EUR")", R"("d")", "{}", "false"},
         4},
        {"RateHistory", reader(exchange_rates::rate_history_record()), {"2025", R"("t")", "null", "[]", "true"}, 4},
        {"DatedRates", reader(exchange_rates::dated_rates_record()), {R"("d")", R"({"RON":"5"})"}, 2},
        {"ProviderRow", reader(price_feeds::provider_row_record()), {R"("bse")", "true", "null"}, 3},
        {"WirePriceProviders", reader(price_feeds::wire_price_providers_record()), {"[]", "1"}, 2},
        {"SavedFeedsEnvelope", reader(price_feeds::saved_feeds_envelope_record()), {"{}"}, 0},
        {"PriceHistoryPage", reader(price_history::price_history_page_record()), {"[]", "null"}, 2},
        {"PriceHistoryEntry", reader(price_history::price_history_entry_record()),
         repeated({"1", R"("T")", R"("X")", R"("1")", R"("EUR")"}, 13, {"true"}), 19},
        {"SavedPrices", reader(price_history::saved_prices_record()), {"3", "{}", "[]", "[]", "[]", "null"}, 6},
        {"SavedPriceObservation", reader(price_history::saved_price_observation_record()), repeated({R"("i")"}, 10, {}),
         11},
        {"BseSharesSegments", reader(market_snapshots::bse_shares_segments_record()), {"[]", "[1]"}, 0},
        {"BseSharesSnapshotResponse",
         reader(market_snapshots::bse_shares_snapshot_record()),
         {R"("s")", R"("u")", R"("f")", "[]"},
         4},
        {"BvbSharesPages",
         reader(market_snapshots::bvb_shares_pages_record()),
         {R"("r")", R"("g")", R"("a")", R"("i")"},
         3},
        {"BvbSharesSnapshotResponse",
         reader(market_snapshots::bvb_shares_snapshot_record()),
         {R"("s")", R"("u")", R"("f")", R"(["r","g","a"])"},
         4},
        {"PendingImport",
         reader(pending_imports::pending_import_record()),
         {R"("p")", R"("draft")", "1", "null", "null", "0", "null", "null", "null", R"("e")", R"("c")", "null", "null"},
         11},
        {"ImportsPageResponse", reader(pending_imports::imports_page_record()), {"[]", "null"}, 2},
        {"ContextScope", reader(pending_imports::context_scope_record()), {"null", "null"}, 2},
        {"ContextPagination", reader(pending_imports::context_pagination_record()), {"0", "1", "2"}, 3},
        {"ContextProfile", reader(pending_imports::context_profile_record()), {"null", "null"}, 2},
        {"AgentContextPage",
         reader(pending_imports::agent_context_page_record()),
         {"2",    R"("portfolio")", R"("full")", "[null,null]", "true", "42", R"("k")", R"("s")", R"("f")", "null",
          "true", "[0,0,0]",        "[]",        "[]",          "[]",   "[]", "[]",     "[]",     "null",   "null"},
         20},
        {"IntegrationConnection",
         reader(integrations::integration_connection_record()),
         {R"("c")", R"("n")", R"("oauth")", R"("e")", "null", "null", R"("c")", "[]"},
         7},
        {"IntegrationsIndexResponse", reader(integrations::integrations_index_record()), {R"("u")", "[]"}, 2},
        {"CreateIntegrationKeyResponse",
         reader(integrations::create_integration_key_record()),
         {CONNECTION, R"("tok")"},
         2},
        {"IntegrationConnectionEnvelope",
         reader(integrations::integration_connection_envelope_record()),
         {CONNECTION},
         1},
    };
    for (const LengthCase& c : cases) {
        SCOPED_TRACE(c.record);
        const std::size_t all = c.elements.size();
        // shortest is unsigned, so for the records that accept [] subtracting one would wrap to a
        // huge count and array_of would go on adding nulls. Those records have no shorter array to
        // test.
        if (c.shortest > 0) {
            EXPECT_FALSE(c.reads(array_of(c.elements, c.shortest - 1))) << "shortest - 1";
        }
        // The array is printed on failure, because a wrong element looks the same as a wrong
        // length from the result alone.
        EXPECT_TRUE(c.reads(array_of(c.elements, c.shortest))) << array_of(c.elements, c.shortest);
        // Repeats the read above when no field has a default; otherwise it checks that the
        // optional fields at the end are accepted when present.
        EXPECT_TRUE(c.reads(array_of(c.elements, all))) << array_of(c.elements, all);
        // The surplus element is a null added by array_of. Even that must be refused, not skipped,
        // so an answer with more fields than the record knows does not read.
        EXPECT_FALSE(c.reads(array_of(c.elements, all + 1))) << "one more";
    }
}

}  // namespace
}  // namespace norvex
