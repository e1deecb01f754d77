/*
 * Runs load_account_records against a local HTTPS server with canned answers and checks which
 * failures end the load and which it survives. The fixture routes successful, empty answers; a
 * test then replaces single routes, and load runs the job with a new client and a shared cancel
 * flag. The server keeps its routes and its request log for the whole test, so later steps build
 * on earlier ones.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "jobs/account_data.h"
#include "support/https_test_server.h"
#include "support/job_testing.h"

namespace norvex {
namespace {

using api::ApiError;
using api::ApiErrorKind;
using api::NorvexClient;
using testing::CannedResponse;
using testing::HttpsTestServer;
using testing::LoggedRequest;

CannedResponse answer(int status, std::string body) {
    CannedResponse response;
    response.status = status;
    response.body = std::move(body);
    return response;
}

// Only the id varies, since that is what tells a reloaded session of the same account from one of
// another account.
std::string session_body(int id) {
    return R"({"has_pending_imports":false,"user":{"id":)" + std::to_string(id) +
           R"(,"name":"Ann","email":"ann@example.com","locale":"en"},"personal_key_check":null,)"
           R"("tax_residence_encrypted":null,"tax_settings_encrypted":null})";
}

class AccountData : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come before the first request, so that the client accepts the test server's
        // certificate.
        http::set_test_trust_anchors(server.ca_pem());
        const std::string empty_page = R"({"records":[],"inventory_updated_at":null,"next":null})";
        server.route("GET", "/api/v1/assets", answer(200, empty_page));
        server.route("GET", "/api/v1/debts", answer(200, empty_page));
        server.route("GET", "/api/v1/portfolio", answer(200, R"({"groups":[],"instruments":[],"holdings":[]})"));
        server.route("GET", "/api/v1/income", answer(200, R"({"entries":[],"spending":[]})"));
        server.route("GET", "/api/v1/account", answer(200, session_body(7)));
        // The same id as in the routed account answer, so the reload counts as the same account.
        // The name differs from the "Ann" of that answer and so shows which session a result
        // carries.
        given.user.id = 7;
        given.user.name = "Given";
    }

    jobs::ApiResult<jobs::AccountRecords> load(jobs::CancelFlag flag) {
        auto made = NorvexClient::create(server.base_url(), SecretString(std::string_view("tok")), Locale::En);
        EXPECT_TRUE(made.has_value());
        auto outcome = testing::run_job(jobs::load_account_records(*made, given, std::move(flag)));
        // Both layers must hold a value before the double dereference below: the job has finished,
        // and it has delivered a result. That result may itself be an error, which the tests
        // inspect.
        EXPECT_TRUE(outcome.has_value() && outcome->has_value());
        return std::move(**outcome);
    }

    HttpsTestServer server;
    account::AccountSession given;
};

const ApiError cancelled{ApiErrorKind::Invalid, "Request cancelled."};

TEST_F(AccountData, ACancelFlagSetDuringTheLoadsCancelsOnceTheyHaveFinished) {
    auto flag = std::make_shared<std::atomic<bool>>(false);
    // Raises the flag while the server is answering one of the loads, so the cancel arrives when
    // the work is already under way.
    server.route("GET", "/api/v1/income", [flag](const LoggedRequest&) {
        flag->store(true);
        return answer(200, R"({"entries":[],"spending":[]})");
    });
    EXPECT_EQ(load(flag).error(), cancelled);
    EXPECT_EQ(server.requests().size(), 9u);  // the account and all eight loads

    EXPECT_EQ(load(flag).error(), cancelled);  // already set: nothing is loaded
    // The log runs on from the first load: 9 + 1, so the second one sent a single request.
    EXPECT_EQ(server.requests().size(), 10u);
}

TEST_F(AccountData, AnotherAccountCancelsAndAFailedReloadKeepsTheGivenSession) {
    auto flag = std::make_shared<std::atomic<bool>>(false);
    // The given session has id 7, so an answer with id 8 means that another account is signed in.
    server.route("GET", "/api/v1/account", answer(200, session_body(8)));
    EXPECT_EQ(load(flag).error(), cancelled);

    // A server error on the reload is survived, unlike the 401 further down, which ends the load.
    server.route("GET", "/api/v1/account", answer(500, ""));
    auto kept = load(flag);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->session.user.name, "Given");
    EXPECT_EQ(kept->today_text.size(), 10u);

    server.route("GET", "/api/v1/account", answer(401, R"({"message":"Unauthenticated."})"));
    EXPECT_EQ(load(flag).error().kind, ApiErrorKind::Unauthorized);
}

TEST_F(AccountData, OnlyThePortfoliosUnauthorizedAndTheInventoryAndIncomeFailuresEndTheLoad) {
    auto flag = std::make_shared<std::atomic<bool>>(false);
    server.route("GET", "/api/v1/portfolio", answer(500, R"({"message":"Broken."})"));
    auto without_portfolio = load(flag);
    ASSERT_TRUE(without_portfolio.has_value());
    // The load succeeds with the portfolio left empty, and the exchange rates are then empty as
    // well.
    EXPECT_FALSE(without_portfolio->records.portfolio.has_value());
    EXPECT_FALSE(without_portfolio->records.exchange_rates.has_value());

    server.route("GET", "/api/v1/portfolio", answer(401, ""));
    EXPECT_EQ(load(flag).error().kind, ApiErrorKind::Unauthorized);

    // The working portfolio has to be back first, or its 401 could end the load instead of the
    // income failure under test.
    server.route("GET", "/api/v1/portfolio", answer(200, R"({"groups":[],"instruments":[],"holdings":[]})"));
    server.route("GET", "/api/v1/income", answer(422, R"({"message":"Bad year."})"));
    EXPECT_EQ(load(flag).error(), (ApiError{ApiErrorKind::Http, "Bad year."}));
}

}  // namespace
}  // namespace norvex
