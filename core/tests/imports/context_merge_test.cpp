/*
 * Checks how the pages of a portfolio context become one snapshot, first on pages built in memory
 * and then over HTTPS against a local test server. The first half calls merge_context_pages on two
 * fitting pages and on variants with one change each. The second half turns the same kind of page
 * into a response body, lets the context_pages request follow the cursors, and compares both the
 * result and the exact request targets. Loads that would not end by themselves are cut off by a
 * repeated cursor, by too many records or by too many pages.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/jobs/requests.h"
#include "imports/imports.h"
#include "json/reader.h"
#include "json/writer.h"
#include "support/https_test_server.h"
#include "support/job_testing.h"

namespace norvex::imports {
namespace {

using pending_imports::AgentContextPage;

// An id is enough for these tests, since the merge is expected to join records and compare their
// ids. The object turns into a json::Value on return.
json::Value record(std::string_view id) {
    json::Object object;
    object.insert("id", std::string(id));
    return object;
}

// A page of holdings only; the cursor decides whether it is the last.
AgentContextPage page(std::size_t offset, std::size_t total, std::vector<std::string> holding_ids,
                      std::optional<std::string> cursor = std::nullopt) {
    // The returned count follows from the ids passed in, while offset and total are taken as
    // given. A test can therefore build a page that contradicts its neighbours without editing it
    // afterwards.
    AgentContextPage page;
    page.schema_version = 2;
    page.area = "portfolio";
    page.detail = "reference";
    page.account_id = 7;
    page.personal_key_check = "v1.check";
    page.snapshot_revision = "s1";
    page.financial_revision = "f1";
    page.complete = !cursor.has_value();
    page.next_cursor = std::move(cursor);
    page.pagination = {offset, holding_ids.size(), total};
    for (const std::string& id : holding_ids) page.holdings.push_back(record(id));
    return page;
}

// ids("a", 3) gives a0, a1, a2. Different prefixes on two pages keep the ids apart, so a repeat
// occurs only where a test puts one in.
std::vector<std::string> ids(std::string_view prefix, std::size_t count) {
    std::vector<std::string> made;
    for (std::size_t i = 0; i < count; ++i) made.push_back(std::string(prefix) + std::to_string(i));
    return made;
}

// 100 and 37 records over two pages.
std::vector<AgentContextPage> two_pages() {
    // The pages fit exactly: the second starts at offset 100, where the first ends, and 100 + 37
    // is the total of 137 that both announce. Tests break one of these facts at a time.
    std::vector<AgentContextPage> pages;
    pages.push_back(page(0, 137, ids("a", 100), "c1"));
    pages.push_back(page(100, 137, ids("b", 37)));
    return pages;
}

TEST(MergeContextPages, PagesJoinIntoOneSnapshot) {
    std::vector<AgentContextPage> pages = two_pages();
    // The profiles differ on purpose. The merge must accept that and keep the first page's
    // profile.
    pages[0].profile = pending_imports::ContextProfile{std::string("v1.res"), std::nullopt};
    pages[1].profile = pending_imports::ContextProfile{std::string("v1.other"), std::nullopt};
    pages[1].groups.push_back(record("a0"));  // a group may share a holding's id
    // The extra group makes 38 records on the second page, so the total on both pages has to rise
    // to 138 as well, or the merge would refuse them as not fitting.
    pages[1].pagination = {100, 38, 137};
    pages[0].pagination.total = 138;
    pages[1].pagination.total = 138;
    auto merged = merge_context_pages(std::move(pages));
    ASSERT_TRUE(merged.has_value()) << merged.error();
    EXPECT_EQ(merged->holdings.size(), 137u);
    // Index 100 is the first record of the second page, which shows that pages are appended in the
    // order given.
    EXPECT_EQ(merged->holdings[100], record("b0"));
    EXPECT_EQ(merged->groups.size(), 1u);
    // The merged page describes itself as a single full page: offset 0, with 138 returned out of
    // 138.
    EXPECT_EQ(merged->pagination, (pending_imports::ContextPagination{0, 138, 138}));
    EXPECT_FALSE(merged->next_cursor.has_value());
    EXPECT_TRUE(merged->complete);
    EXPECT_EQ(merged->profile->tax_residence_encrypted, "v1.res");

    // The merged page merges again into itself.
    std::vector<AgentContextPage> once;
    // Merging one already merged page must change nothing. This matters because a load of a single
    // page also goes through the merge.
    once.push_back(*merged);
    auto again = merge_context_pages(std::move(once));
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, *merged);

    std::vector<AgentContextPage> empty;
    // An empty portfolio is one page with a total of 0. That is a valid snapshot and differs from
    // passing no pages, which is refused below.
    empty.push_back(page(0, 0, {}));
    auto nothing = merge_context_pages(std::move(empty));
    ASSERT_TRUE(nothing.has_value());
    EXPECT_TRUE(nothing->holdings.empty() && nothing->brokers.empty() && nothing->dividends.empty());
}

// Some changes break two rules at once, and then the expected message fixes which check comes
// first. Without its cursor the first page is still marked incomplete, yet the answer must be
// about extra pages. The repeated holding a5 replaces b0, so the counts still add up and only the
// ids give it away.
TEST(MergeContextPages, FaultsInTheOrderChecked) {
    // An empty message means the changed pages must still merge.
    struct Case {
        const char* name;
        std::function<void(std::vector<AgentContextPage>&)> change;
        std::string_view message;
    };
    const std::vector<Case> cases = {
        {"no pages", [](auto& p) { p.clear(); }, NO_CONTEXT_PAGES},
        {"first page schema 1", [](auto& p) { p[0].schema_version = 1; }, UNSUPPORTED_CONTEXT},
        {"first page of another area", [](auto& p) { p[0].area = "income"; }, UNSUPPORTED_CONTEXT},
        {"second page schema 1", [](auto& p) { p[1].schema_version = 1; }, CONTEXT_CHANGED},
        {"another snapshot", [](auto& p) { p[1].snapshot_revision = "s2"; }, CONTEXT_CHANGED},
        {"another key check", [](auto& p) { p[1].personal_key_check = "v1.other"; }, CONTEXT_CHANGED},
        {"another holding scope",
         [](auto& p) {
             // Both pages get a scope, but not the same one, so it is the values that are compared
             // and not just whether a scope is set.
             p[0].scope.holding_id = "h1";
             p[1].scope.holding_id = "h2";
         },
         CONTEXT_CHANGED},
        {"broker scope on one page only", [](auto& p) { p[1].scope.broker_id = "b1"; }, CONTEXT_CHANGED},
        {"first page without a cursor", [](auto& p) { p[0].next_cursor.reset(); }, EXTRA_CONTEXT_PAGES},
        {"offset 99", [](auto& p) { p[1].pagination.offset = 99; }, CONTEXT_PAGES_MISFIT},
        {"offset 101", [](auto& p) { p[1].pagination.offset = 101; }, CONTEXT_PAGES_MISFIT},
        {"returned miscounted", [](auto& p) { p[1].pagination.returned = 36; }, CONTEXT_PAGES_MISFIT},
        {"total changed", [](auto& p) { p[1].pagination.total = 138; }, CONTEXT_PAGES_MISFIT},
        {"id a number", [](auto& p) { (*p[1].holdings[3].as_object())["id"] = 5; }, INVALID_CONTEXT_COLLECTION},
        {"record not an object", [](auto& p) { p[1].holdings[0] = json::Value("b0"); }, INVALID_CONTEXT_COLLECTION},
        {"holding on both pages", [](auto& p) { p[1].holdings[0] = record("a5"); }, REPEATED_CONTEXT_RECORD},
        {"last page with a cursor", [](auto& p) { p[1].next_cursor = "c2"; }, INCOMPLETE_CONTEXT},
        {"last page incomplete", [](auto& p) { p[1].complete = false; }, INCOMPLETE_CONTEXT},
        {"records short of the total",
         [](auto& p) {
             // Raised on both pages, so they still agree with each other. Only the final count
             // shows that 137 records fall short of 140.
             for (auto& one : p) one.pagination.total = 140;
         },
         INCOMPLETE_CONTEXT},
        {"full without complete history",
         [](auto& p) {
             for (auto& one : p) one.detail = "full";
         },
         INCOMPLETE_CONTEXT},
        {"reference with complete history", [](auto& p) { p[1].history_complete = true; }, INCOMPLETE_CONTEXT},
        {"full with complete history",
         [](auto& p) {
             for (auto& one : p) one.detail = "full";
             // It is enough that the last page reports the complete history; the first page still
             // says false, and the merge succeeds.
             p[1].history_complete = true;
         },
         ""},
    };
    for (const Case& c : cases) {
        // Built anew for each case, because a case edits the pages and the merge then consumes
        // them.
        std::vector<AgentContextPage> pages = two_pages();
        c.change(pages);
        auto merged = merge_context_pages(std::move(pages));
        if (c.message.empty()) {
            EXPECT_TRUE(merged.has_value()) << c.name << ": " << (merged ? "" : merged.error());
        } else {
            // An assertion that stops the test is needed here, since the next line reads the error
            // and there is none after a success.
            ASSERT_FALSE(merged.has_value()) << c.name;
            EXPECT_EQ(merged.error(), c.message) << c.name;
        }
    }
}

// ---- fetching every page from the server -------------------------------------

std::string page_body(AgentContextPage page) {
    // Writes no profile, a scope of nulls and, apart from holdings, empty collections. Groups or
    // other records set on a page would be lost on the way to the server, so these tests count in
    // holdings only.
    json::Object body;
    body.insert("schema_version", page.schema_version);
    body.insert("area", page.area);
    body.insert("detail", page.detail);
    json::Object scope;
    scope.insert("broker_id", nullptr);
    scope.insert("holding_id", nullptr);
    body.insert("scope", std::move(scope));
    body.insert("history_complete", page.history_complete);
    body.insert("account_id", page.account_id);
    body.insert("personal_key_check", page.personal_key_check);
    body.insert("snapshot_revision", page.snapshot_revision);
    body.insert("financial_revision", page.financial_revision);
    body.insert("next_cursor", page.next_cursor ? json::Value(*page.next_cursor) : json::Value());
    body.insert("complete", page.complete);
    json::Object pagination;
    pagination.insert("offset", page.pagination.offset);
    pagination.insert("total", page.pagination.total);
    pagination.insert("returned", page.pagination.returned);
    body.insert("pagination", std::move(pagination));
    for (const char* name : {"brokers", "groups", "instruments"}) body.insert(name, json::Array{});
    body.insert("holdings", json::Array(page.holdings.begin(), page.holdings.end()));
    for (const char* name : {"transactions", "dividends"}) body.insert(name, json::Array{});
    return json::to_compact(json::Value(std::move(body)));
}

class ContextPages : public ::testing::Test {
protected:
    // The test server's certificate is signed by its own authority, so the client must be told to
    // trust that authority before the first request.
    void SetUp() override { http::set_test_trust_anchors(server.ca_pem()); }

    // Answers each request with the body its cursor names ("" for the first).
    void serve(std::map<std::string, std::string> bodies) {
        // The handler keeps its own copy of the bodies, since it is called after serve has
        // returned. Calling serve again replaces the answers but not the log of requests.
        server.route("GET", "/api/v1/context", [bodies](const norvex::testing::LoggedRequest& request) {
            // The cursor is taken as the rest of the target after the 8 characters of "&cursor="
            // and is not decoded. Keys in the map must therefore be written percent-encoded, and
            // the cursor must be the last parameter.
            const auto at = request.target.find("&cursor=");
            const std::string cursor = at == std::string::npos ? "" : request.target.substr(at + 8);
            norvex::testing::CannedResponse response;
            const auto found = bodies.find(cursor);
            response.status = found == bodies.end() ? 404 : 200;
            if (found != bodies.end()) response.body = found->second;
            return response;
        });
    }

    jobs::ApiResult<AgentContextPage> fetch(std::string detail) {
        auto client = api::NorvexClient::create(server.base_url(), SecretString(std::string_view("tok")), Locale::En);
        EXPECT_TRUE(client.has_value());
        return norvex::testing::job_result(jobs::requests::context_pages(*client, std::move(detail)));
    }

    // The log covers the whole test, earlier loads included, so the counts expected below keep
    // growing.
    std::vector<std::string> targets() const {
        std::vector<std::string> sent;
        for (const auto& request : server.requests()) sent.push_back(request.target);
        return sent;
    }

    norvex::testing::HttpsTestServer server;
};

TEST_F(ContextPages, FollowsTheCursorsAndMerges) {
    // The cursor contains = and &, which would break the query if sent as they are. The second
    // answer is found only under the encoded form a%3Db%26c.
    serve({{"", page_body(page(0, 3, {"h1", "h2"}, "a=b&c"))}, {"a%3Db%26c", page_body(page(2, 3, {"h3"}))}});
    auto merged = fetch("reference");
    ASSERT_TRUE(merged.has_value()) << merged.error().message;
    EXPECT_EQ(merged->holdings.size(), 3u);
    EXPECT_EQ(merged->pagination, (pending_imports::ContextPagination{0, 3, 3}));
    EXPECT_EQ(targets(), (std::vector<std::string>{
                             "/api/v1/context?area=portfolio&detail=reference&limit=100",
                             "/api/v1/context?area=portfolio&detail=reference&limit=100&cursor=a%3Db%26c",
                         }));
}

TEST_F(ContextPages, OnePageStillGoesThroughTheMerge) {
    AgentContextPage only = page(0, 1, {"h1"});
    only.detail = "full";  // the history is not complete: the merge refuses it
    serve({{"", page_body(only)}});
    auto merged = fetch("full");
    ASSERT_FALSE(merged.has_value());
    // The merge reports a plain text, and the request passes it on as an ApiError of kind Invalid.
    EXPECT_EQ(merged.error(), (api::ApiError{api::ApiErrorKind::Invalid, std::string(INCOMPLETE_CONTEXT)}));
    EXPECT_EQ(targets(), std::vector<std::string>{"/api/v1/context?area=portfolio&detail=full&limit=100"});
}

TEST_F(ContextPages, ARepeatedCursorOrTooManyRecordsStopTheLoad) {
    // The second page names the cursor that led to it. Two of nine records are loaded by then, so
    // the total cannot be what ends the load.
    serve({{"", page_body(page(0, 9, {"h1"}, "x"))}, {"x", page_body(page(1, 9, {"h2"}, "x"))}});
    auto merged = fetch("reference");
    ASSERT_FALSE(merged.has_value());
    EXPECT_EQ(merged.error(),
              (api::ApiError{api::ApiErrorKind::Invalid, "The portfolio changed. Reload before continuing."}));
    EXPECT_EQ(targets().size(), 2u);

    // Fresh cursors beyond the announced total end the load too.
    serve({{"", page_body(page(0, 2, {"h1", "h2"}, "c1"))},
           {"c1", page_body(page(2, 2, {"h3"}, "c2"))},
           {"c2", page_body(page(3, 2, {"h4"}, "c3"))}});
    // The first page already holds both announced records but still has a cursor, so it is
    // followed once. The third record exceeds the total of 2, and c2 is never requested although
    // an answer is ready.
    auto endless = fetch("reference");
    ASSERT_FALSE(endless.has_value());
    EXPECT_EQ(endless.error(), (api::ApiError{api::ApiErrorKind::Invalid, std::string(CONTEXT_PAGES_MISFIT)}));
    EXPECT_EQ(targets().size(), 4u);  // two before, two now

    // Empty pages with fresh cursors end once the pages outnumber the records.
    auto served = std::make_shared<std::atomic<int>>(0);
    // The counter is shared with the handler and atomic because the server may answer on another
    // thread. Each answer names a new cursor, so the check for repeated cursors cannot end this
    // load.
    server.route("GET", "/api/v1/context", [served](const norvex::testing::LoggedRequest&) {
        return norvex::testing::json_response(200, page_body(page(0, 1, {}, "c" + std::to_string(++*served))));
    });
    auto empty = fetch("reference");
    ASSERT_FALSE(empty.has_value());
    EXPECT_EQ(empty.error(), (api::ApiError{api::ApiErrorKind::Invalid, std::string(CONTEXT_PAGES_MISFIT)}));
    EXPECT_EQ(targets().size(), 7u);  // four before, three now

    // A successful status with a body that lacks the page's members must give a readable error and
    // not an empty portfolio.
    server.route("GET", "/api/v1/context", norvex::testing::json_response(200, "{}"));
    auto unreadable = fetch("reference");
    ASSERT_FALSE(unreadable.has_value());
    EXPECT_EQ(unreadable.error().message, "Unexpected server response.");
}

}  // namespace
}  // namespace norvex::imports
