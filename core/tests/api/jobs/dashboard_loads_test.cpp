/*
 * Runs the dashboard's load jobs against a local HTTPS server with prepared answers. It checks
 * that the loads go out together and fail separately, that the inventory is read again until its
 * stamps agree, and that paging always comes to an end. Most tests set routes, run one job, then
 * compare its result with the log of requests, which grows over the whole test. The concurrency
 * test instead holds all answers at a shared gate until the last request is in.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "api/jobs/dashboard_loads.h"
#include "support/https_test_server.h"
#include "support/job_testing.h"
#include "support/server_job_test.h"

namespace norvex {
namespace {

using api::ApiErrorKind;
using api::NorvexClient;
using norvex::testing::CannedResponse;
using norvex::testing::HttpsTestServer;

CannedResponse canned_answer(int status, std::string body) {
    CannedResponse response;
    response.status = status;
    response.body = std::move(body);
    return response;
}

using norvex::testing::LoggedRequest;

class DashboardLoads : public testing::ServerJobTest {};

// Builds an inventory page without records; an empty argument becomes null. `page("s1")` gives
// {"records":[],"inventory_updated_at":"s1","next":null}.
std::string page(const std::string& stamp, const std::string& next = "") {
    std::string body = R"({"records":[],"inventory_updated_at":)" + (stamp.empty() ? "null" : "\"" + stamp + "\"");
    body += R"(,"next":)" + (next.empty() ? std::string("null") : "\"" + next + "\"") + "}";
    return body;
}

// Holds every answer until `expected` requests have arrived, so the load
// can only finish when they were all in flight together. An answer that
// waited a minute in vain goes, and every one after it, marked as early.
struct Gate {
    // Guards both members below, as the requests come in side by side.
    std::mutex mutex;
    std::condition_variable arrived;
    int count = 0;
    // Once set it stays set, so the requests still waiting or yet to come do not wait a minute
    // each.
    bool answered_early = false;

    // Called by each request's handler. Waiting releases the lock, so the other handlers can come
    // in and raise the count; the one that reaches `expected` wakes them all.
    CannedResponse pass(int expected, CannedResponse canned_answer) {
        std::unique_lock lock(mutex);
        ++count;
        arrived.notify_all();
        if (!arrived.wait_for(lock, std::chrono::minutes(1), [&] { return count >= expected || answered_early; })) {
            answered_early = true;
            arrived.notify_all();
        }
        return canned_answer;
    }
};

TEST_F(DashboardLoads, AllLoadsAreInFlightBeforeAnyIsAnsweredAndAFailureStopsNoOther) {
    // Shared with the handlers, which stay with the server after this function's locals are gone.
    auto gate = std::make_shared<Gate>();
    const auto hold = [&](std::string method, std::string path, CannedResponse canned_answer) {
        server.route(std::move(method), std::move(path),
                     [gate, canned_answer](const LoggedRequest&) { return gate->pass(8, canned_answer); });
    };
    hold("GET", "/api/v1/assets", canned_answer(200, page("s1")));
    hold("GET", "/api/v1/debts", canned_answer(200, page("s1")));
    hold("GET", "/api/v1/portfolio", canned_answer(200, R"({"groups":[],"instruments":[],"holdings":[]})"));
    hold("GET", "/api/v1/income", canned_answer(200, R"({"entries":[],"spending":[]})"));
    // The one failing load. The others must still deliver their records, and this error must show
    // only in its own field.
    hold("GET", "/api/v1/market-data/exchange-rates", canned_answer(503, ""));
    hold("GET", "/api/v1/market-data/exchange-rates/history/2026",
         canned_answer(200, R"({"year":2026,"through":"2026-01-01","days":[]})"));
    hold("GET", "/api/v1/account/doomsday-scenario", canned_answer(200, R"({"revision":3})"));
    hold("GET", "/api/v1/account/price-providers", canned_answer(200, R"({"providers":[],"revision":1})"));

    const account::AccountSession session{};
    const crypto::PersonalKey key = *crypto::import_personal_key(std::string(64, 'a'));
    // The gate's 8 is the number of routes held above; a load added to this job needs a route here
    // and a higher number there.
    jobs::DashboardData records = run(jobs::load_dashboard_data(client(), session, key, 7, "2026-06-01", 2026));
    EXPECT_FALSE(gate->answered_early) << "an answer went before all loads were in flight";
    // Exactly one request per load: both inventory lists carry the stamp s1, so the first round
    // already agrees.
    EXPECT_EQ(server.requests().size(), 8u);
    ASSERT_TRUE(records.inventory.has_value());
    EXPECT_EQ(records.inventory->updated_at, "s1");
    EXPECT_TRUE(records.portfolio.has_value());
    EXPECT_TRUE(records.income.has_value());
    EXPECT_EQ(records.exchange_rates.error().kind, ApiErrorKind::Http);
    EXPECT_EQ(records.doomsday_scenario->revision, 3u);
    EXPECT_EQ(records.price_providers->revision, 1u);
}

TEST_F(DashboardLoads, InventoryRoundsRetryUntilTheStampsAgree) {
    // Assets carry two stamps over their pages: every round fails.
    server.route("GET", "/api/v1/assets", [](const LoggedRequest& request) {
        // The first page has stamp a and points to cursor "c 2"; the page behind it has stamp b.
        // The space also checks that the cursor is escaped in the address.
        return canned_answer(200, request.target.find("cursor=") == std::string::npos ? page("a", "c 2") : page("b"));
    });
    server.route("GET", "/api/v1/debts", canned_answer(200, page("a")));
    auto changing = run(jobs::load_inventory_records(client()));
    EXPECT_EQ(changing.error(),
              (api::ApiError{ApiErrorKind::Invalid, "The inventory changed while loading. Please refresh."}));
    int assets = 0;
    int debts = 0;
    for (const auto& request : server.requests()) {
        if (request.target == "/api/v1/assets?cursor=c%202") ++assets;
        if (request.path == "/api/v1/debts") ++debts;
    }
    // Three rounds are made before the job gives up, each reading both lists from the start.
    EXPECT_EQ(assets, 3);
    EXPECT_EQ(debts, 3);

    // Both kinds without a stamp agree.
    server.route("GET", "/api/v1/assets", canned_answer(200, page("")));
    // Replaces the answers from above, so the same server now gives null stamps on both sides.
    server.route("GET", "/api/v1/debts", canned_answer(200, page("")));
    auto unstamped = run(jobs::load_inventory_records(client()));
    ASSERT_TRUE(unstamped.has_value());
    EXPECT_FALSE(unstamped->updated_at.has_value());

    // A refusal is no disagreement of stamps: the server's own message is passed on.
    server.route("GET", "/api/v1/assets", canned_answer(422, R"({"message":"Broken."})"));
    EXPECT_EQ(run(jobs::load_inventory_records(client())).error(), (api::ApiError{ApiErrorKind::Http, "Broken."}));
}

TEST_F(DashboardLoads, ARepeatedCursorEndsThePaging) {
    server.route("GET", "/api/v1/assets", canned_answer(200, page("s", "same")));
    auto looping = run(jobs::load_inventory_pages(client(), jobs::InventoryKind::Asset));
    EXPECT_EQ(looping.error(),
              (api::ApiError{ApiErrorKind::Invalid, "The inventory changed while loading. Please refresh."}));
    // The first request has no cursor, the second sends "same" and is given "same" again, which
    // ends the loop.
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(DashboardLoads, FreshCursorsForEverEndAtThePageLimit) {
    // Atomic because the handler may run on the server's threads while the test waits.
    auto served = std::make_shared<std::atomic<int>>(0);
    server.route("GET", "/api/v1/assets", [served](const LoggedRequest&) {
        return canned_answer(200, page("s", "cursor-" + std::to_string(++*served)));
    });
    // A thousand exchanges: time enough under the sanitizers on a loaded machine.
    const auto endless =
        testing::job_result(jobs::load_inventory_pages(client(), jobs::InventoryKind::Asset), std::chrono::minutes(10));
    ASSERT_FALSE(endless.has_value());
    EXPECT_EQ(endless.error(), (api::ApiError{ApiErrorKind::Invalid, "Unexpected server response."}));
    // Every cursor is new here (cursor-1, cursor-2 and so on), so only the limit can stop the
    // paging, with an error different from that of a changed inventory.
    EXPECT_EQ(server.requests().size(), jobs::PAGE_LIMIT);
}

}  // namespace
}  // namespace norvex
