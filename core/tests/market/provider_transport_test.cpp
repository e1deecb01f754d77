/*
 * Checks the layer that sends a provider request over HTTPS and turns what comes back into parsed
 * JSON with a fetch time, or into a PriceFeedError. The first two tests call the text helpers
 * directly, with no server. The rest use a fixture whose get builds a client from an environment,
 * sends one request with a bearer key to the fake server and waits for the result. The environment
 * carries the clock, the timeout and the trusted certificates, so a test changes one of these in a
 * copy and passes that in.
 */
#include "market/provider_transport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "json/reader.h"
#include "market/provider_errors.h"
#include "support/json_test_support.h"
#include "support/provider_fakes.h"

namespace norvex {
namespace {

using namespace std::chrono_literals;
using norvex::testing::CannedResponse;
using price_feeds::OnForbidden;
using price_feeds::PriceFeedError;
using price_feeds::PriceFeedErrorKind;

using norvex::testing::parsed;

// The message decides first, and the denied flag matters only when the message matches nothing:
// "something odd" is unexpected without the flag and denied with it.
TEST(ProviderErrorMessages, AreClassifiedByKeyRateLimitPlanAndRefusal) {
    struct Case {
        const char* body;
        bool denied;
        PriceFeedError expected;
    };
    // Several rows guard against matching too loosely. "API limit reached" mentions the API but is
    // a rate limit, and "planet" and "explanation" contain "plan" without being about one, while
    // "(plan)" counts because punctuation ends a word. A numeric "error" is passed over and
    // "message" is read instead. An array has no fields, so the key text inside it is not looked
    // at.
    const Case cases[] = {
        {R"({"error":"Invalid API key."})", false, PriceFeedError::api_key()},
        {R"({"error":"API key is missing"})", false, PriceFeedError::api_key()},
        {R"({"message":"Your token expired"})", false, PriceFeedError::api_key()},
        {R"({"error":"The request limit is exceeded"})", false, PriceFeedError::rate_limited()},
        {R"({"error":"API limit reached. Please try again later."})", false, PriceFeedError::rate_limited()},
        {R"({"error":"Too Many Requests"})", false, PriceFeedError::rate_limited()},
        {R"({"error":"Please upgrade your plan"})", false, PriceFeedError::plan()},
        {R"({"error":"Not in your plan."})", false, PriceFeedError::plan()},
        {R"({"error":"(plan) required"})", false, PriceFeedError::plan()},
        {R"({"error":"Welcome to planet earth, no explanation"})", false, PriceFeedError::unexpected()},
        {R"({"error":"You don't have access to this resource."})", false, PriceFeedError::denied()},
        {R"({"error":"something odd"})", true, PriceFeedError::denied()},
        {R"({"error":""})", false, PriceFeedError::unexpected()},
        {R"({"error":5,"message":"Invalid token"})", false, PriceFeedError::api_key()},
        {R"(["invalid api key"])", false, PriceFeedError::unexpected()},
    };
    for (const Case& item : cases) {
        EXPECT_EQ(price_feeds::finnhub_response_error(parsed(item.body), item.denied), item.expected) << item.body;
    }
    // With no readable body at all, the refusal itself still gives denied.
    EXPECT_EQ(price_feeds::finnhub_response_error(json::Value(), true), PriceFeedError::denied());
}

TEST(ProviderQueryText, EncodesEveryReservedByteAndReadsTrimmedTexts) {
    EXPECT_EQ(price_feeds::query_encode("BRK.B"), "BRK.B");
    EXPECT_EQ(price_feeds::query_encode("~x"), "~x");
    EXPECT_EQ(price_feeds::query_encode("a&b c"), "a%26b%20c");
    // Encoding goes byte by byte, so one accented letter, two bytes in UTF-8, becomes two escapes.
    EXPECT_EQ(price_feeds::query_encode("\xc3\xa9"), "%C3%A9");
    SecretString url(std::string_view("k="));
    // Only the added text is encoded; the "=" already in the URL must stay as it is, or the query
    // would lose its structure.
    price_feeds::append_query_encoded(url, "x/y");
    EXPECT_EQ(url.view(), "k=x%2Fy");

    const json::Value object = parsed(R"({"blank":"   ","padded":"  AAPL ","number":5})");
    // A blank text counts as absent, just like a missing key, a number or a value that is not an
    // object, so callers have a single case to handle.
    EXPECT_EQ(price_feeds::response_text(object, "blank"), std::nullopt);
    EXPECT_EQ(price_feeds::response_text(object, "padded"), "AAPL");
    EXPECT_EQ(price_feeds::response_text(object, "number"), std::nullopt);
    EXPECT_EQ(price_feeds::response_text(object, "missing"), std::nullopt);
    EXPECT_EQ(price_feeds::response_text(parsed("[1]"), "padded"), std::nullopt);
}

class ProviderTransport : public testing::ProviderFake {
protected:
    Result<price_feeds::ProviderResponse, PriceFeedError> get(std::string path, OnForbidden on_forbidden,
                                                              price_feeds::ProviderEnvironment env) {
        auto http = price_feeds::build_external_http(env);
        // EXPECT rather than ASSERT, because GoogleTest's ASSERT macros return without a value and
        // cannot be used in a function that returns one.
        EXPECT_TRUE(http.has_value());
        price_feeds::ProviderRequest request;
        request.url = SecretString(std::string_view(server.base_url() + path));
        request.headers.push_back({"Authorization", "Bearer secret-key"});
        return testing::job_result(price_feeds::send_provider_request(*http, std::move(request), on_forbidden));
    }
    Result<price_feeds::ProviderResponse, PriceFeedError> get(std::string path,
                                                              OnForbidden on_forbidden = OnForbidden::ApiKey) {
        return get(std::move(path), on_forbidden, environment());
    }
};

// The same 403 has three meanings, chosen by the caller: a bad key, a plan limit, or whatever the
// body says. When the body is to be classified but is not JSON, the answer is denied. No route is
// registered for "/unrouted", so it shows what a path the server does not know turns into.
TEST_F(ProviderTransport, MapsStatusesAndBodies) {
    answer("/401", 401, "");
    answer("/403", 403, R"({"error":"You don't have access to this resource."})");
    answer("/403-html", 403, "<html>nope</html>");
    answer("/429", 429, "");
    answer("/500", 500, "{}");
    answer("/304", 304, "");
    answer("/empty", 200, "");
    answer("/word", 200, "hello");
    // A complete object followed by stray text: the whole body has to be one JSON value, not
    // merely begin with one.
    answer("/trailing", 200, R"({"a":1} x)");
    struct Case {
        const char* path;
        OnForbidden on_forbidden;
        PriceFeedError expected;
    };
    const Case cases[] = {
        {"/401", OnForbidden::Plan, PriceFeedError::api_key()},
        {"/403", OnForbidden::ApiKey, PriceFeedError::api_key()},
        {"/403", OnForbidden::Plan, PriceFeedError::plan()},
        {"/403", OnForbidden::ClassifyBody, PriceFeedError::denied()},
        {"/403-html", OnForbidden::ClassifyBody, PriceFeedError::denied()},
        {"/unrouted", OnForbidden::ApiKey, PriceFeedError::symbol_not_found()},
        {"/429", OnForbidden::ApiKey, PriceFeedError::rate_limited()},
        {"/500", OnForbidden::ApiKey, PriceFeedError::unreachable()},
        {"/304", OnForbidden::ApiKey, PriceFeedError::unreachable()},
        {"/empty", OnForbidden::ApiKey, PriceFeedError::unexpected()},
        {"/word", OnForbidden::ApiKey, PriceFeedError::unexpected()},
        {"/trailing", OnForbidden::ApiKey, PriceFeedError::unexpected()},
    };
    for (const Case& item : cases) {
        auto result = get(item.path, item.on_forbidden);
        ASSERT_FALSE(result.has_value()) << item.path;
        EXPECT_EQ(result.error(), item.expected) << item.path;
    }
}

TEST_F(ProviderTransport, StampsAGoodAnswerWithTheFetchTimeInMilliseconds) {
    // Whitespace around the value is allowed, and "b" stands before "a" to show that the members
    // keep the order they were sent in.
    answer("/ok", 200, " {\"b\":1,\"a\":[true]} \n");
    auto result = get("/ok");
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(json::to_compact(result->body), R"({"b":1,"a":[true]})");
    EXPECT_EQ(result->fetched_at, testing::FAKE_FETCHED_AT);
    // A whole second still has its three digits.
    auto env = environment();
    env.clock = [] {
        return std::chrono::system_clock::time_point(std::chrono::sys_days(std::chrono::year(2024) / 1 / 2));
    };
    auto whole = get("/ok", OnForbidden::ApiKey, env);
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(whole->fetched_at, "2024-01-02T00:00:00.000Z");
    // No User-Agent of its own, only the request's headers.
    const auto log = server.requests();
    EXPECT_EQ(log[0].header("User-Agent"), std::nullopt);
    EXPECT_EQ(log[0].header("Authorization"), "Bearer secret-key");
}

TEST_F(ProviderTransport, FollowsThreeRedirectsButNotAFourth) {
    const std::string base = server.base_url();
    // Each hop points to the next, so the starting path sets the number of redirects: "/hop2"
    // needs three to reach "/hop5", and "/hop1" needs four.
    for (int hop = 1; hop <= 4; ++hop) {
        server.route("GET", "/hop" + std::to_string(hop),
                     CannedResponse{302, "", "text/plain", {{"Location", "/hop" + std::to_string(hop + 1)}}, {}});
    }
    answer("/hop5", 200, "{}");
    EXPECT_TRUE(get("/hop2").has_value());  // three redirects
    auto four = get("/hop1");
    ASSERT_FALSE(four.has_value());
    EXPECT_EQ(four.error(), PriceFeedError::unreachable());
    // Both chains cost four requests. The first ends at "/hop5"; the second gets its fourth
    // redirect from "/hop4" and gives up without following it.
    EXPECT_EQ(server.requests().size(), 4u + 4u);
}

TEST_F(ProviderTransport, RedirectsOnlyToHttpsAndKeepTheKeyOffOtherHosts) {
    // The same server and port under another host name, so both requests land in one log and only
    // the name differs.
    const std::string other_host = "https://localhost:" + std::to_string(server.port());
    server.route("GET", "/elsewhere",
                 CannedResponse{302, "", "text/plain", {{"Location", other_host + "/landing"}}, {}});
    server.route("GET", "/same", CannedResponse{301, "", "text/plain", {{"Location", "/landing"}}, {}});
    server.route("GET", "/plain",
                 CannedResponse{302,
                                "",
                                "text/plain",
                                {{"Location", "http://127.0.0.1:" + std::to_string(server.port()) + "/landing"}},
                                {}});
    answer("/landing", 200, "{}");

    ASSERT_TRUE(get("/elsewhere").has_value());
    ASSERT_TRUE(get("/same").has_value());
    auto plain = get("/plain");
    ASSERT_FALSE(plain.has_value());
    EXPECT_EQ(plain.error(), PriceFeedError::unreachable());

    const auto log = server.requests();
    // The log holds "/elsewhere", "/landing", "/same", "/landing" and "/plain". The last redirect
    // is not followed, and entries 1 and 3 are the two landings compared below.
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[1].path, "/landing");
    // The key is dropped once the host name changes, even though the port is the same.
    EXPECT_EQ(log[1].header("Authorization"), std::nullopt);
    EXPECT_EQ(log[3].path, "/landing");
    EXPECT_EQ(log[3].header("Authorization"), "Bearer secret-key");
}

TEST_F(ProviderTransport, TimesOutAndRefusesUnknownCertificatesAndBadUrls) {
    // The delay is far beyond the 300 ms limit set below, so the request can end only by timing
    // out.
    server.route("GET", "/slow", CannedResponse{200, "{}", "application/json", {}, 10min});
    auto env = environment();
    env.timeout = 300ms;
    auto slow = get("/slow", OnForbidden::ApiKey, env);
    ASSERT_FALSE(slow.has_value());
    EXPECT_EQ(slow.error(), PriceFeedError::unreachable());

    answer("/ok", 200, "{}");
    auto untrusting = environment();
    // A newly made authority that did not sign the server's certificate, so the handshake has to
    // fail.
    untrusting.trust_anchors_pem = testing::TestCertificateAuthority().certificate_pem();
    auto refused = get("/ok", OnForbidden::ApiKey, untrusting);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), PriceFeedError::unreachable());

    auto http = price_feeds::build_external_http(environment());
    ASSERT_TRUE(http.has_value());
    // Both layers are checked before the error is read: a malformed URL has to come back as an
    // ordinary error from a job that did finish.
    auto bad = testing::run_job(price_feeds::get_provider_url(*http, SecretString(std::string_view("not a url"))));
    ASSERT_TRUE(bad.has_value() && bad->has_value());
    EXPECT_EQ((*bad)->error(), PriceFeedError::unreachable());
}

// A provider that sends a byte every fifth of a second, never long enough to
// stall, ends as unreachable once a span of the limit has gone by under the
// least pace, where it would hold the refresh for as long as it pleases; a
// slow answer at four times the least pace is read whole.
TEST_F(ProviderTransport, ATricklingAnswerEndsAsUnreachableASlowOneIsRead) {
    auto env = environment();
    env.timeout = 1s;
    // 10,252 bytes with the JSON around the digits. At 2,048 bytes every 250 ms that takes six
    // pieces and at least 1.25 s, longer than the 1 s timeout, so the slow answer passes only if
    // the timeout is not a cap on the whole transfer.
    const std::string body = R"({"price":")" + std::string(10 * 1024, '1') + R"("})";
    const std::string_view text = body;
    auto paced = [text](std::size_t piece) {
        // The offset is clamped because substr throws when it starts past the end; at the end it
        // gives an empty piece.
        return [text, piece](std::size_t offset) { return text.substr(std::min(offset, text.size()), piece); };
    };
    server.route("GET", "/trickle",
                 testing::StreamedResponse{200, "application/json", {body.size(), paced(1), 200ms, false}});
    server.route("GET", "/slow",
                 testing::StreamedResponse{200, "application/json", {body.size(), paced(2048), 250ms, false}});
    auto trickle = get("/trickle", OnForbidden::ApiKey, env);
    ASSERT_FALSE(trickle.has_value());
    EXPECT_EQ(trickle.error(), PriceFeedError::unreachable());
    auto slow = get("/slow", OnForbidden::ApiKey, env);
    ASSERT_TRUE(slow.has_value());
}

TEST_F(ProviderTransport, RefusesABodyPastSixteenMebibytes) {
    // A valid JSON string whose two quotes take it two bytes past the limit, so only its size can
    // be the reason for the refusal.
    answer("/huge", 200, "\"" + std::string(16u * 1024 * 1024, 'a') + "\"");
    auto huge = get("/huge");
    ASSERT_FALSE(huge.has_value());
    EXPECT_EQ(huge.error(), PriceFeedError::unexpected());
}

}  // namespace
}  // namespace norvex
