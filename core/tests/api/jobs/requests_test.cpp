/*
 * Runs the client's request jobs against a local HTTPS test server with canned answers and checks
 * both ends: the requests the server logged, and the value or ApiError the job gave back. A table
 * pins the wire form of one request per row; discard flattens the different result types so that
 * the rows share one loop. The later tests use the fixture's server and client and replace routes
 * between calls. The fixture's request log keeps growing within a test, so its indexes and totals
 * depend on the order of the calls.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "api/jobs/connections.h"
#include "api/jobs/planning.h"
#include "api/jobs/portfolio.h"
#include "api/jobs/profile.h"
#include "api/jobs/requests.h"
#include "api/jobs/session.h"
#include "support/https_test_server.h"
#include "support/job_testing.h"
#include "support/server_job_test.h"

namespace norvex {
namespace {

using api::ApiError;
using api::ApiErrorKind;
using api::NorvexClient;
using jobs::ApiResult;
using norvex::testing::CannedResponse;
using norvex::testing::HttpsTestServer;

// Sets the status and body alone; whatever else CannedResponse holds keeps its default.
CannedResponse request_answer(int status, std::string body) {
    CannedResponse response;
    response.status = status;
    response.body = std::move(body);
    return response;
}

// Adapts a job with a value to the one signature RequestCase stores. The value is dropped but an
// error passes through unchanged, so a row still fails when its answer cannot be read. The job is
// taken by value because the coroutine frame must own it until it is awaited.
template <class T>
asio::awaitable<ApiResult<void>> discard(asio::awaitable<ApiResult<T>> job) {
    ApiResult<T> result = co_await std::move(job);
    if (!result) co_return fail(std::move(result).error());
    co_return ApiResult<void>{};
}

// Stands for a body the caller has already built. Rows that expect {"k":"v"} show that the job
// forwards it with nothing added.
json::Value payload() {
    json::Object object;
    object.insert("k", "v");
    return object;
}

// User id 7 is the value the sign-in test reads back from the session.
constexpr const char* SESSION_BODY =
    R"({"has_pending_imports":false,"user":{"id":7,"name":"Ann","email":"ann@example.com","locale":"en"},)"
    R"("personal_key_check":null,"tax_residence_encrypted":null,"tax_settings_encrypted":null})";
// The token's text is looked for in results and in the Authorization header, so changing it here
// means changing those checks too.
constexpr const char* LOGIN_BODY = R"({"token_type":"Bearer","token":"new-token","expires_at":"2027-01-01"})";

// The server and client() used by the tests come from the base fixture.
class ServerJobs : public testing::ServerJobTest {};

// One call, the answer served to it and the request it must produce. route and target differ when
// an id needs escaping: id "e 1" is matched as /api/v1/income/e 1 but sent as
// /api/v1/income/e%201.
struct RequestCase {
    std::string name;
    std::string method;
    std::string route;  // the decoded path the server matches
    std::string target;  // path and query exactly as sent
    std::string body;  // as sent, empty for none
    // Served with status 200. It must be readable where the job returns data; some jobs without a
    // result ignore it, which is why the income deletion succeeds on "not json".
    std::string answer;
    // Builds the job only when called, because the row's server and client do not exist until the
    // loop reaches it.
    std::function<asio::awaitable<ApiResult<void>>(NorvexClient)> job;
};

// Several rows call the same job twice with one argument changed, to pin the choice it makes: no
// cursor or a cursor, create (PUT) or rename (PATCH), deleting or updating a holding.
TEST_F(ServerJobs, EachJobSendsItsMethodPathAndBody) {
    using jobs::DividendDeletion;
    using jobs::TradeDeletion;
    const std::string feed_answer = R"({"revisions":{"i1":4}})";
    // Ids and cursors hold reserved characters on purpose. Cursor "a=b&c" must go out as
    // a%3Db%26c, or the server would see a second parameter, and holding "h/1" as h%2F1, or the id
    // would split into two segments. In the create connection row, a name of spaces and a no-break
    // space is trimmed to "".
    std::vector<RequestCase> cases = {
        {"account", "GET", "/api/v1/account", "/api/v1/account", "", SESSION_BODY,
         [](NorvexClient c) { return discard(jobs::requests::account(c)); }},
        {"imports first page", "GET", "/api/v1/imports", "/api/v1/imports", "", R"({"imports":[],"next_cursor":null})",
         [](NorvexClient c) { return discard(jobs::requests::imports_page(c, std::nullopt)); }},
        {"imports later page", "GET", "/api/v1/imports", "/api/v1/imports?after=a%3Db%26c", "",
         R"({"imports":[],"next_cursor":null})",
         [](NorvexClient c) { return discard(jobs::requests::imports_page(c, std::string("a=b&c"))); }},
        {"income", "GET", "/api/v1/income", "/api/v1/income?year=2026&include_realized=1", "",
         R"({"entries":[],"spending":[]})",
         [](NorvexClient c) { return discard(jobs::requests::income(c, 2026, true)); }},
        {"delete income entry", "DELETE", "/api/v1/income/e 1", "/api/v1/income/e%201",
         R"({"account_id":7,"revision":3})", "not json",
         [](NorvexClient c) { return jobs::requests::delete_income_entry(c, "e 1", 7, 3); }},
        {"save import draft", "PUT", "/api/v1/imports/i 1/draft", "/api/v1/imports/i%201/draft",
         R"({"draft_revision":2,"payload_encrypted":"v1.x"})",
         R"({"id":"i 1","state":"draft","draft_revision":2,"mapping_revision":0,"expires_at":"x","created_at":"y"})",
         [](NorvexClient c) { return discard(jobs::requests::save_import_draft(c, "i 1", 2, "v1.x")); }},
        {"sign in", "POST", "/api/v1/auth/login", "/api/v1/auth/login",
         R"j({"email":"ann@example.com","password":" pw ","device_name":"Norvex Desktop (Linux)"})j", LOGIN_BODY,
         [](NorvexClient c) {
             // The email is trimmed but the password keeps its spaces, since they may be part of
             // it. The expected body needs the j delimiter because (Linux)" contains the two
             // characters that end a plain raw string.
             return discard(jobs::requests::login(c, " ann@example.com\n", SecretString(std::string_view(" pw "))));
         }},
        {"sign out", "POST", "/api/v1/auth/logout", "/api/v1/auth/logout", "{}", "",
         [](NorvexClient c) { return jobs::sign_out(c); }},
        {"personal key", "PUT", "/api/v1/account/personal-key", "/api/v1/account/personal-key",
         R"({"account_id":7,"personal_key_check":"v1.c"})", R"({"personal_key_check":"v1.c"})",
         [](NorvexClient c) { return discard(jobs::import_personal_key(c, 7, "v1.c")); }},
        {"delete account", "DELETE", "/api/v1/account", "/api/v1/account",
         R"({"account_id":7,"confirmation_name":" Ann "})", "",
         [](NorvexClient c) { return jobs::delete_account(c, 7, " Ann "); }},
        {"create group", "PUT", "/api/v1/portfolio/groups/g 1", "/api/v1/portfolio/groups/g%201", R"({"k":"v"})", "{}",
         [](NorvexClient c) { return discard(jobs::save_group(c, "g 1", true, payload())); }},
        {"rename group", "PATCH", "/api/v1/portfolio/groups/g1", "/api/v1/portfolio/groups/g1", R"({"k":"v"})", "{}",
         [](NorvexClient c) { return discard(jobs::save_group(c, "g1", false, payload())); }},
        {"delete empty group", "DELETE", "/api/v1/portfolio/groups/g1", "/api/v1/portfolio/groups/g1",
         R"({"account_id":7,"revision":2,"holding_ids":[]})", "",
         [](NorvexClient c) { return jobs::delete_group(c, 7, "g1", 2, {}); }},
        {"move group", "PUT", "/api/v1/portfolio/groups/order", "/api/v1/portfolio/groups/order",
         R"({"account_id":7,"groups":[{"id":"b","revision":1},{"id":"a","revision":5}]})", "",
         [](NorvexClient c) {
             // Groups are sent in the order given, each with its own revision, so b comes before
             // a.
             return jobs::move_group(c, 7, {{"b", 1}, {"a", 5}});
         }},
        {"delete holding", "DELETE", "/api/v1/portfolio/holdings/h/1", "/api/v1/portfolio/holdings/h%2F1",
         R"({"k":"v"})", "",
         [](NorvexClient c) { return jobs::save_holding(c, "h/1", jobs::HoldingSaveMode::Delete, payload()); }},
        {"update holding", "PATCH", "/api/v1/portfolio/holdings/h1", "/api/v1/portfolio/holdings/h1", R"({"k":"v"})",
         "{}", [](NorvexClient c) { return jobs::save_holding(c, "h1", jobs::HoldingSaveMode::Update, payload()); }},
        {"save broker", "PUT", "/api/v1/brokers/b 1", "/api/v1/brokers/b%201", R"({"k":"v"})", "{}",
         [](NorvexClient c) { return discard(jobs::save_broker(c, "b 1", payload())); }},
        {"remove listing", "DELETE", "/api/v1/portfolio/instruments/i1", "/api/v1/portfolio/instruments/i1",
         R"({"account_id":7,"details_revision":3,"price_feed_revision":4})", "",
         [](NorvexClient c) { return jobs::remove_listing(c, 7, "i1", 3, 4); }},
        {"save sale", "PUT", "/api/v1/portfolio/holdings/h1/sales/t1", "/api/v1/portfolio/holdings/h1/sales/t1",
         R"({"k":"v"})", "{}",
         [](NorvexClient c) { return jobs::save_trade(c, "h1", "t1", true, jobs::TradeSaveRequest(payload())); }},
        {"delete purchase", "DELETE", "/api/v1/portfolio/holdings/h1/purchases/t1",
         "/api/v1/portfolio/holdings/h1/purchases/t1", R"({"account_id":7,"revision":2,"ledger_revision":9})", "",
         [](NorvexClient c) {
             // A TradeDeletion gives DELETE where the sale row's payload gives PUT, and false
             // selects purchases where true selects sales. The numbers are account id 7, revision
             // 2 and ledger revision 9.
             return jobs::save_trade(c, "h1", "t1", false, jobs::TradeSaveRequest(TradeDeletion{7, 2, 9}));
         }},
        {"delete dividend", "DELETE", "/api/v1/income/d1", "/api/v1/income/d1", R"({"account_id":7,"revision":6})", "",
         [](NorvexClient c) {
             // Dividends share the /income/ path with other income entries; 7 is the account id
             // and 6 the revision.
             return jobs::save_dividend(c, "d1", DividendDeletion{7, 6});
         }},
        {"price history first page", "GET", "/api/v1/portfolio/instruments/i 1/price-history",
         "/api/v1/portfolio/instruments/i%201/price-history?scope=all", "", R"({"history":[],"next_cursor":null})",
         [](NorvexClient c) { return discard(jobs::load_price_history(c, "i 1", std::nullopt)); }},
        {"price history later page", "GET", "/api/v1/portfolio/instruments/i1/price-history",
         "/api/v1/portfolio/instruments/i1/price-history?scope=all&cursor=a%2Bb%3D", "",
         R"({"history":[],"next_cursor":null})",
         [](NorvexClient c) { return discard(jobs::load_price_history(c, "i1", std::string("a+b="))); }},
        {"feed row with nulls", "PUT", "/api/v1/portfolio/price-feeds", "/api/v1/portfolio/price-feeds",
         R"({"account_id":7,"feeds":[{"instrument_id":"i1","details_revision":1,"price_feed_revision":2,)"
         R"("price_feed_encrypted":null,"provider":null}]})",
         feed_answer,
         [](NorvexClient c) {
             // The two empty optionals must be written as explicit nulls, not left out of the row.
             return discard(jobs::save_feed_mappings(c, 7, {{"i1", 1, 2, {}, {}}}));
         }},
        {"spending in forint", "PUT", "/api/v1/monthly-spending/HUF", "/api/v1/monthly-spending/HUF", R"({"k":"v"})",
         R"({"revision":1,"currency":"HUF","amount_encrypted":"v1.a"})",
         [](NorvexClient c) {
             // The currency goes into the path only; the payload is sent as it stands.
             return jobs::save_income_form(c, jobs::SaveMonthlySpending{format::Currency::HUF, payload()});
         }},
        {"tax settings", "PUT", "/api/v1/account/tax-residence", "/api/v1/account/tax-residence", R"({"k":"v"})", "",
         [](NorvexClient c) { return jobs::save_tax_settings(c, payload()); }},
        {"doomsday", "PUT", "/api/v1/account/doomsday-scenario", "/api/v1/account/doomsday-scenario",
         R"({"account_id":7,"scenario_encrypted":"v1.s","revision":4})", R"({"revision":5,"scenario_encrypted":null})",
         [](NorvexClient c) { return discard(jobs::save_doomsday_scenario(c, 7, "v1.s", 4)); }},
        {"delete debt", "DELETE", "/api/v1/debts/d 1", "/api/v1/debts/d%201", R"({"account_id":7,"revision":3})", "",
         [](NorvexClient c) {
             // The kind selects the /debts/ path and the DeleteInventoryItem alternative selects
             // DELETE, with 7 as account id and 3 as revision.
             return jobs::save_inventory_item(
                 c, jobs::InventoryRequest{jobs::InventoryKind::Debt, "d 1", jobs::DeleteInventoryItem{7, 3}});
         }},
        {"revoke connection", "DELETE", "/api/v1/integrations/connections/c 1",
         "/api/v1/integrations/connections/c%201", "{}", "gone",
         [](NorvexClient c) { return jobs::revoke_integration(c, "c 1"); }},
        {"create connection", "POST", "/api/v1/integrations/connections", "/api/v1/integrations/connections",
         R"({"name":"","consent":true})",
         R"({"connection":{"id":"c","name":"","type":"api_key","expires_at":"x","revoked_at":null,)"
         R"("last_used_at":null,"created_at":"y","capabilities":[]},"token":"key"})",
         [](NorvexClient c) { return discard(jobs::create_integration(c, " \u00a0 ")); }},
        {"no capabilities", "PATCH", "/api/v1/integrations/connections/c1/capabilities",
         "/api/v1/integrations/connections/c1/capabilities", R"({"capabilities":[],"consent":true})",
         R"({"connection":{"id":"c1","name":"n","type":"oauth","expires_at":"x","revoked_at":null,)"
         R"("last_used_at":null,"created_at":"y","capabilities":[]}})",
         [](NorvexClient c) { return discard(jobs::update_integration_permissions(c, "c1", {})); }},
    };
    for (RequestCase& item : cases) {
        SCOPED_TRACE(item.name);
        // A new server for each row keeps the log down to that row's traffic, so the count of one
        // below also proves that the job made no extra call.
        HttpsTestServer one;
        // The client has to trust this server's own CA before the job connects, so the anchors are
        // replaced for each row.
        http::set_test_trust_anchors(one.ca_pem());
        one.route(item.method, item.route, request_answer(200, item.answer));
        auto made = NorvexClient::create(one.base_url(), SecretString(std::string_view("tok")), Locale::En);
        ASSERT_TRUE(made.has_value());
        ApiResult<void> result = run(item.job(*made));
        EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().message);
        const auto requests = one.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].method, item.method);
        // The target is compared undecoded, which is what checks the escaping. The body is
        // compared as text, so key order and spacing count as well.
        EXPECT_EQ(requests[0].target, item.target);
        EXPECT_EQ(requests[0].body, item.body);
    }
}

// URL handling normally resolves "." and ".." segments, so a plain ".." id would turn
// /api/v1/income/.. into the parent path. The dots must be sent as %2E, while the server still
// matches the decoded path.
TEST_F(ServerJobs, DotIdsStayASegmentOfTheirOwn) {
    server.route("DELETE", "/api/v1/income/..", request_answer(200, "{}"));
    // The outcome of this call is ignored; it is made for the target it logs.
    server.route("GET", "/api/v1/portfolio/instruments/./price-history", request_answer(200, "{}"));
    EXPECT_TRUE(run(jobs::requests::delete_income_entry(client(), "..", 7, 3)).has_value());
    (void)run(jobs::load_price_history(client(), ".", std::nullopt));
    const auto log = server.requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].target, "/api/v1/income/%2E%2E");
    EXPECT_EQ(log[0].body, R"({"account_id":7,"revision":3})");
    EXPECT_EQ(log[1].target, "/api/v1/portfolio/instruments/%2E/price-history?scope=all");
}

// Status 200 is not enough: a body that is not JSON, or is JSON without the expected fields, gives
// the same Invalid error, kept apart from the Http kind used for failing statuses.
TEST_F(ServerJobs, AnswersThatDoNotReadAreUnexpected) {
    server.route("GET", "/api/v1/integrations/connections", request_answer(200, "<html>"));
    server.route("PUT", "/api/v1/assets/a1", request_answer(200, "{}"));
    server.route("PUT", "/api/v1/account/personal-key", request_answer(200, "nope"));
    const ApiError unexpected{ApiErrorKind::Invalid, "Unexpected server response."};
    EXPECT_EQ(run(discard(jobs::load_integrations(client()))).error(), unexpected);
    // Saving an item reads its answer even though the job returns no value, so {} is an error
    // here, while the debt deletion in the table accepts an empty body.
    jobs::InventoryRequest item{jobs::InventoryKind::Asset, "a1", jobs::SaveInventoryItem{payload(), true}};
    EXPECT_EQ(run(jobs::save_inventory_item(client(), std::move(item))).error(), unexpected);
    EXPECT_EQ(run(discard(jobs::import_personal_key(client(), 7, "c"))).error(), unexpected);
}

TEST_F(ServerJobs, DoomsdaySaveGivesTheServersRevisionAndSignOutIgnoresAnExpiredToken) {
    server.route("PUT", "/api/v1/account/doomsday-scenario", request_answer(200, R"({"revision":12})"));
    server.route("POST", "/api/v1/auth/logout", request_answer(401, R"({"message":"Unauthenticated."})"));
    server.route("DELETE", "/api/v1/portfolio/instruments/i1", request_answer(409, R"({"message":"Stale."})"));
    // 12 can only come from the answer; the revision sent was 4, and counting up locally would
    // give 5.
    EXPECT_EQ(*run(jobs::save_doomsday_scenario(client(), 7, "v1.s", 4)), 12u);
    // A 401 means the token no longer works, which is what signing out is after, so it counts as
    // success.
    EXPECT_TRUE(run(jobs::sign_out(client())).has_value());
    EXPECT_EQ(run(jobs::remove_listing(client(), 7, "i1", 1, 1)).error().kind, ApiErrorKind::Conflict);
}

// Rows differ only in their ids, i0 to i(count - 1), so an id tells the row's position: 1001 rows
// end with i1000.
std::vector<jobs::PriceFeedRow> feed_rows(std::size_t count) {
    std::vector<jobs::PriceFeedRow> rows;
    for (std::size_t index = 0; index < count; ++index) {
        rows.push_back({"i" + std::to_string(index), 1, 1, std::string("v1.f"), price_feeds::ProviderId::Bvb});
    }
    return rows;
}

TEST_F(ServerJobs, FeedMappingsGoInBatchesOfFiveHundred) {
    // The route handler and the test body share the counter and the switch. The handler's copies
    // of the pointers keep them alive for as long as the route exists, which can be longer than
    // this test body.
    auto batches = std::make_shared<std::atomic<int>>(0);
    auto fail_second = std::make_shared<std::atomic<bool>>(false);
    server.route("PUT", "/api/v1/portfolio/price-feeds", [batches, fail_second](const testing::LoggedRequest& request) {
        const int number = ++*batches;
        if (number == 2 && *fail_second) return request_answer(503, R"({"message":"Busy."})");
        // feeds and last point into body, so it must stay in scope until the id has been copied.
        auto body = json::read_body_value(request.body);
        const json::Value* feeds = body->as_object()->find("feeds");
        const json::Value& last = feeds->as_array()->back();
        std::string id(*last.as_object()->find("instrument_id")->as_string());
        // Answers with the last id of the batch and the batch number, such as
        // {"revisions":{"i499":1}} for the first, so the merged map shows which batch each entry
        // came from.
        return request_answer(200, R"({"revisions":{")" + id + R"(":)" + std::to_string(number) + "}}");
    });

    auto merged = run(jobs::save_feed_mappings(client(), 7, feed_rows(1001)));
    ASSERT_TRUE(merged.has_value());
    std::vector<std::size_t> sizes;
    for (const auto& request : server.requests()) {
        sizes.push_back(json::read_body_value(request.body)->as_object()->find("feeds")->as_array()->size());
    }
    // 1001 is two full batches and a remainder of one.
    EXPECT_EQ(sizes, (std::vector<std::size_t>{500, 500, 1}));
    // One entry from each answer: losing an earlier batch's revisions while merging would show
    // here.
    EXPECT_EQ(*merged, (std::map<std::string, std::uint64_t>{{"i499", 1}, {"i999", 2}, {"i1000", 3}}));

    *batches = 0;
    *fail_second = true;
    // The counter was set back to zero, so the second batch of this run gets the 503.
    auto failed = run(jobs::save_feed_mappings(client(), 7, feed_rows(1001)));
    EXPECT_EQ(failed.error().kind, ApiErrorKind::Http);
    EXPECT_EQ(server.requests().size(), 5u);  // the first batch was saved, the third never sent

    // Without rows there is nothing to send: the result is an empty map and the log stays at five.
    auto none = run(jobs::save_feed_mappings(client(), 7, {}));
    EXPECT_TRUE(none.has_value() && none->empty());
    EXPECT_EQ(server.requests().size(), 5u);
}

// Looks at the whole buffer, not just size() bytes, because clearing the length alone would leave
// the old text in memory. The <= takes in the byte at index capacity() too.
bool all_zero(const SecretString& secret) {
    for (std::size_t index = 0; index <= secret.capacity(); ++index) {
        if (secret.data()[index] != 0) return false;
    }
    return secret.empty();
}

// login shares ownership of the password, so the test can inspect the same buffer afterwards. The
// three outcomes are a refused login, a login whose account request fails, and a full success.
TEST_F(ServerJobs, SignInWipesThePasswordWhateverTheOutcome) {
    // The field error must win over the general message "x".
    server.route("POST", "/api/v1/auth/login",
                 request_answer(422, R"({"message":"x","errors":{"email":["These credentials do not match."]}})"));
    auto password = std::make_shared<SecretString>(std::string_view("wrong password"));
    auto refused = run(jobs::login(server.base_url(), "ann@example.com", password, Locale::En));
    EXPECT_EQ(refused.error(), (ApiError{ApiErrorKind::Http, "These credentials do not match."}));
    EXPECT_TRUE(all_zero(*password));

    server.route("POST", "/api/v1/auth/login", request_answer(200, LOGIN_BODY));
    // The login itself now succeeds, but without the account there is no session, so the whole job
    // fails.
    server.route("GET", "/api/v1/account", request_answer(500, ""));
    password = std::make_shared<SecretString>(std::string_view("right password"));
    auto no_account = run(jobs::login(server.base_url(), "ann@example.com", password, Locale::En));
    EXPECT_EQ(no_account.error().kind, ApiErrorKind::Http);
    EXPECT_TRUE(all_zero(*password));

    server.route("GET", "/api/v1/account", request_answer(200, SESSION_BODY));
    password = std::make_shared<SecretString>(std::string_view("right password"));
    auto signed_in = run(jobs::login(server.base_url(), "ann@example.com", password, Locale::En));
    ASSERT_TRUE(signed_in.has_value());
    EXPECT_EQ(signed_in->token.view(), "new-token");
    EXPECT_EQ(signed_in->session.user.id, 7u);
    EXPECT_TRUE(all_zero(*password));
    // The last request is the one for the account, which must already carry the token just
    // received.
    EXPECT_EQ(server.requests().back().header("Authorization"), "Bearer new-token");
}

TEST_F(ServerJobs, PasswordChangeSignsInAgainWithoutTheOldToken) {
    server.route("PUT", "/api/v1/auth/user/password", request_answer(200, "{}"));
    server.route("POST", "/api/v1/auth/login", request_answer(429, R"({"message":"Too many attempts."})"));
    // Builds new secrets on each call, because the job takes them over. The spaces around the old
    // password must survive.
    auto change = [this] {
        return jobs::change_password(client(), 7, SecretString(std::string_view(" old ")),
                                     SecretString(std::string_view("new")), SecretString(std::string_view("new")),
                                     "ann@example.com");
    };
    auto without_token = run(change());
    ASSERT_TRUE(without_token.has_value());
    // The outer value says the password was changed; the empty inner one says that signing in
    // again failed, here with 429. That must not be reported as a failed change.
    EXPECT_FALSE(without_token->has_value());

    server.route("POST", "/api/v1/auth/login", request_answer(200, LOGIN_BODY));
    auto with_token = run(change());
    ASSERT_TRUE(with_token.has_value() && with_token->has_value());
    EXPECT_EQ((*with_token)->view(), "new-token");
    const auto requests = server.requests();
    // Two calls with two requests each, so indexes 2 and 3 are the second call's change and login.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[2].body, R"({"account_id":7,"current_password":" old ","password":"new",)"
                                R"("password_confirmation":"new"})");
    EXPECT_FALSE(requests[3].header("Authorization").has_value());
    EXPECT_EQ(requests[3].body,
              R"j({"email":"ann@example.com","password":"new","device_name":"Norvex Desktop (Linux)"})j");

    server.route("PUT", "/api/v1/auth/user/password",
                 request_answer(422, R"({"errors":{"password":["Too short.","Too plain."]}})"));
    // A refused change stops before the login, so the log grows by one, from 4 to 5. The messages
    // for one field are joined with a space.
    auto rejected = run(change());
    EXPECT_EQ(rejected.error(), (ApiError{ApiErrorKind::Http, "Too short. Too plain."}));
    EXPECT_EQ(server.requests().size(), 5u);
}

// Each change is a PUT followed by a GET of the account. When the GET fails, its error is the
// job's result, even though the PUT was accepted.
TEST_F(ServerJobs, ProfileChangesReloadTheAccount) {
    server.route("PUT", "/api/v1/auth/user/profile-information", request_answer(200, "{}"));
    server.route("GET", "/api/v1/account", request_answer(401, R"({"message":"Unauthenticated."})"));
    auto renamed = run(jobs::save_profile(client(), 7, "  Ann B \n"));
    EXPECT_EQ(renamed.error().kind, ApiErrorKind::Unauthorized);
    server.route("GET", "/api/v1/account", request_answer(200, SESSION_BODY));
    auto moved = run(jobs::change_email(client(), 7, "ann@example.com\n", SecretString(std::string_view(" pw "))));
    ASSERT_TRUE(moved.has_value());
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 4u);
    // Indexes 0 and 2 are the PUTs. Name and email are trimmed, the password is not.
    EXPECT_EQ(requests[0].body, R"({"account_id":7,"name":"Ann B"})");
    EXPECT_EQ(requests[2].body, R"({"account_id":7,"email":"ann@example.com","current_password":" pw "})");
}

}  // namespace
}  // namespace norvex
