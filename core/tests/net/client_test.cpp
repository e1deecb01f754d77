/*
 * Checks the API client from the server address it accepts to the answer it hands back, mostly
 * against a local HTTPS server that records what it receives. The first tests need no server: they
 * cover cleaning the base URL, limiting plain HTTP to this machine and encoding path segments. The
 * others share a fixture that makes the client trust the test server, build a client, send a
 * request and compare either the recorded request or the returned text or error. Failed answers
 * become an ApiError with a kind and a message fit to show, and transport trouble becomes one
 * single error. The last tests cover what copies of a client share and what happens when a request
 * is dropped while under way.
 */
#include "net/client.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/https_test_server.h"
#include "support/job_testing.h"

namespace norvex {
namespace {

using api::ApiError;
using api::ApiErrorKind;
using api::Method;
using api::NorvexClient;
using norvex::testing::CannedResponse;
using norvex::testing::HttpsTestServer;

TEST(ApiBaseUrl, IsTrimmedAndMustStartWithALowerCaseScheme) {
    struct Case {
        std::string input;
        std::optional<std::string> normalized;
    };
    const Case cases[] = {
        {"  https://server.example///  ", "https://server.example"},
        {"\u00a0\thttps://server.example/api/\u2003", "https://server.example/api"},
        {"http://127.0.0.1:8080/", "http://127.0.0.1:8080"},
        {"http://", "http:"},
        {"https:// ///", "https:// "},
        {"HTTPS://server.example", std::nullopt},
        {"server.example", std::nullopt},
        {"", std::nullopt},
        {"///", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const Case& item : cases) {
        auto result = api::normalize_base_url(item.input);
        // The ASSERT lines end the test before a result without a value is dereferenced.
        if (item.normalized) {
            ASSERT_TRUE(result.has_value()) << item.input;
            EXPECT_EQ(*result, *item.normalized);
        } else {
            ASSERT_FALSE(result.has_value()) << item.input;
            EXPECT_EQ(result.error(),
                      (ApiError{ApiErrorKind::Invalid, "Server URL must start with https:// or http://."}));
        }
    }
    // create cleans and checks the address itself, so a caller gets the same refusal without
    // calling normalize_base_url first.
    auto refused = NorvexClient::create("ftp://server.example", SecretString(std::string_view("t")), Locale::En);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, ApiErrorKind::Invalid);
}

// A token sent over plain HTTP could be read on the way, so that scheme is kept for hosts that
// stay on this machine: addresses beginning with 127, localhost in any letter case, and ::1.
TEST(ApiBaseUrl, PlainHttpIsAcceptedForLoopbackAddressesOnly) {
    for (const char* loopback : {"http://127.0.0.1:8080", "http://127.1.2.3/api/", "http://localhost:9",
                                 "http://LOCALHOST", "http://[::1]:8080"}) {
        EXPECT_TRUE(NorvexClient::create(loopback, std::nullopt, Locale::En).has_value()) << loopback;
    }
    for (const char* remote : {"http://server.example", "http://10.0.0.1:8080", "http://[::2]", "http://",
                               "http://127.0.0.1.example.com", "http://user@server.example"}) {
        auto refused = NorvexClient::create(remote, std::nullopt, Locale::En);
        ASSERT_FALSE(refused.has_value()) << remote;
        EXPECT_EQ(refused.error(), (ApiError{ApiErrorKind::Invalid, "Server URL must start with https:// or http://."}))
            << remote;
    }
    EXPECT_TRUE(NorvexClient::create("https://server.example", std::nullopt, Locale::En).has_value());
}

// Encoding goes byte by byte over the UTF-8 text with upper-case hex, so ü, which is two bytes,
// becomes %C3%BC. The percent sign is encoded too; otherwise a literal %2F in a name would be
// decoded by the server into a slash.
TEST(ApiUrlEncode, KeepsUnreservedCharactersAndEncodesEveryOtherByte) {
    EXPECT_EQ(api::url_encode("AZaz09-._~"), "AZaz09-._~");
    EXPECT_EQ(api::url_encode("a b/c"), "a%20b%2Fc");
    EXPECT_EQ(api::url_encode("\u00fc"), "%C3%BC");
    EXPECT_EQ(api::url_encode("k=v&x?#%"), "k%3Dv%26x%3F%23%25");
    EXPECT_EQ(api::url_encode(""), "");
    // A segment of its own, never "this folder" or "the folder above".
    EXPECT_EQ(api::url_encode("."), "%2E");
    // Dots otherwise pass unchanged. Just the two complete segments with a meaning in paths are
    // encoded, so "..." and "a..b" stay readable.
    EXPECT_EQ(api::url_encode(".."), "%2E%2E");
    EXPECT_EQ(api::url_encode("..."), "...");
    EXPECT_EQ(api::url_encode("a..b"), "a..b");
}

// googletest builds a new fixture for each test, so the server's routes, request log and
// connection count start out empty each time.
class ApiClient : public ::testing::Test {
protected:
    // Has to run before a request is sent, because the server's certificate is signed by a test
    // authority that the client would otherwise refuse.
    void SetUp() override { http::set_test_trust_anchors(server.ca_pem()); }

    // The added slash makes each test depend on the base URL being cleaned; left in place, it
    // would double the slash in front of the path. An absent token and an empty one are passed on
    // as different things. EXPECT is used because ASSERT needs a function that returns nothing.
    NorvexClient client(std::optional<std::string> token = std::nullopt, Locale locale = Locale::Hu) {
        std::optional<SecretString> secret;
        if (token) secret.emplace(std::string_view(*token));
        auto made = NorvexClient::create(server.base_url() + "/", std::move(secret), locale);
        EXPECT_TRUE(made.has_value());
        return *made;
    }

    // Turns the job that the client returns into its finished result, so that the tests can send
    // requests one after another like plain calls.
    static Result<SecretString, ApiError> send(const NorvexClient& client, Method method, std::string path,
                                               std::optional<json::Value> body = std::nullopt) {
        return testing::job_result(client.send(method, std::move(path), std::move(body)));
    }

    HttpsTestServer server;
};

// The three requests differ in what they carry: a token and a body, neither, and an empty token.
// The route for the PUT is registered without the query, while the recorded target keeps it.
TEST_F(ApiClient, SendsTheHeadersInOrderWithACompactBody) {
    server.route("PUT", "/api/v1/things/1", CannedResponse{});
    server.route("GET", "/api/v1/account", CannedResponse{});
    server.route("DELETE", "/api/v1/things/2", CannedResponse{});
    // The keys go in out of alphabetical order on purpose, so the body shows that insertion order
    // is kept.
    json::Object body;
    body.insert("zeta", json::Value(std::uint64_t{1}));
    body.insert("alpha", json::Value("x y"));
    ASSERT_TRUE(send(client("tok-123", Locale::Ro), Method::Put, "/api/v1/things/1?x=1", json::Value(body)));
    ASSERT_TRUE(send(client(), Method::Get, "/api/v1/account"));
    ASSERT_TRUE(send(client(""), Method::Delete, "/api/v1/things/2"));

    // Each send has finished before the next starts, so the log has the order of the calls above.
    auto log = server.requests();
    ASSERT_EQ(log.size(), 3u);
    const auto& put = log[0];
    EXPECT_EQ(put.method, "PUT");
    EXPECT_EQ(put.target, "/api/v1/things/1?x=1");
    EXPECT_EQ(put.body, R"({"zeta":1,"alpha":"x y"})");
    EXPECT_EQ(put.header("User-Agent"), "Norvex-desktop/0.2.21 (Linux)");
    EXPECT_EQ(put.header("X-App-Locale"), "ro");
    EXPECT_EQ(put.header("Authorization"), "Bearer tok-123");
    EXPECT_EQ(put.header("Content-Type"), "application/json");
    // The order is compared among these four names alone, so headers such as Host or User-Agent
    // may stand anywhere between them.
    std::vector<std::string> ours;
    for (const std::string& name : put.header_names()) {
        if (name == "Accept" || name == "X-App-Locale" || name == "Authorization" || name == "Content-Type") {
            ours.push_back(name);
        }
    }
    EXPECT_EQ(ours, (std::vector<std::string>{"Accept", "X-App-Locale", "Authorization", "Content-Type"}));

    const auto& get = log[1];
    EXPECT_EQ(get.header("Accept"), "application/json");
    EXPECT_EQ(get.header("X-App-Locale"), "hu");
    // Signed out means no Authorization header at all, not one with an empty value.
    EXPECT_EQ(get.header("Authorization"), std::nullopt);
    EXPECT_EQ(get.header("Content-Type"), std::nullopt);
    EXPECT_EQ(get.body, "");

    // An empty token still sends the header.
    EXPECT_TRUE(log[2].header("Authorization").has_value());
    EXPECT_EQ(log[2].header("Content-Type"), std::nullopt);
}

// The kind follows from the status, the message from the body. Texts under errors win over
// message, and a body that does not fit gives the fallback text.
TEST_F(ApiClient, MapsFailedAnswersToKindAndMessage) {
    struct Case {
        int status;
        std::string body;
        ApiErrorKind kind;
        std::string message;
    };
    const std::string fallback = "The service is unavailable. Please try again.";
    // Texts are joined with a space, and only a repeat directly after its twin is dropped: Taken,
    // Taken becomes Taken, but One, Two, One stays whole. For 503 the message "Down" gives way to
    // the fallback, while field errors are still shown. A body of the wrong shape is dropped as a
    // whole: where errors.name is a string instead of a list, the valid message "Bad" beside it is
    // not used either, and a repeated message key has the same effect.
    const std::vector<Case> cases = {
        {404, R"({"message":"Gone"})", ApiErrorKind::NotFound, "Gone"},
        {409, R"({"message":"Stale revision"})", ApiErrorKind::Conflict, "Stale revision"},
        {503, R"({"message":"Down"})", ApiErrorKind::Http, fallback},
        {503, R"({"errors":{"name":["Too long"]}})", ApiErrorKind::Http, "Too long"},
        {422, R"({"errors":{"name":["Taken","Taken"]},"message":"Invalid"})", ApiErrorKind::Http, "Taken"},
        {422, R"({"errors":{"a":["One","Two","One"]}})", ApiErrorKind::Http, "One Two One"},
        {422, R"({"errors":{},"message":"Invalid input"})", ApiErrorKind::Http, "Invalid input"},
        {401, "", ApiErrorKind::Unauthorized, fallback},
        {400, R"({"message":""})", ApiErrorKind::Http, fallback},
        {400, "<html>Bad gateway</html>", ApiErrorKind::Http, fallback},
        {400, R"({"errors":{"name":"Taken"},"message":"Bad"})", ApiErrorKind::Http, fallback},
        {400, R"({"message":"First","message":"Second"})", ApiErrorKind::Http, fallback},
        {302, "", ApiErrorKind::Http, fallback},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // A path of its own for each case ties the answer to its row.
        const std::string path = "/api/v1/case/" + std::to_string(i);
        server.route("GET", path, CannedResponse{cases[i].status, cases[i].body, "application/json", {}, {}});
        auto result = send(client(), Method::Get, path);
        ASSERT_FALSE(result.has_value()) << cases[i].body;
        EXPECT_EQ(result.error(), (ApiError{cases[i].kind, cases[i].message}))
            << cases[i].status << " " << cases[i].body;
    }

    // Two fields give both texts, in either order.
    server.route("POST", "/api/v1/two", CannedResponse{422, R"({"errors":{"b":["Bee"],"a":["Ay"]}})", "", {}, {}});
    auto two = send(client(), Method::Post, "/api/v1/two");
    ASSERT_FALSE(two.has_value());
    EXPECT_TRUE(two.error().message == "Ay Bee" || two.error().message == "Bee Ay") << two.error().message;
}

// Two ways of reading are compared: send gives the body as valid UTF-8 text whatever it holds,
// while send_json also demands that it be one complete JSON document.
TEST_F(ApiClient, ReadsAnswersAsLossyTextAndDecodesOnlyWholeDocuments) {
    server.route("GET", "/api/v1/text", CannedResponse{200, "caf\xC3\xA9 \xFF!", "text/plain", {}, {}});
    // Whitespace after the document is allowed. The next route has a letter there instead, and
    // that makes the whole answer unusable.
    server.route("GET", "/api/v1/json", testing::json_response(200, "{\"a\":[1,2]} \r\n"));
    server.route("GET", "/api/v1/trailing", testing::json_response(200, "{\"a\":1} x"));
    server.route("GET", "/api/v1/empty", testing::json_response(200, ""));

    auto text = send(client(), Method::Get, "/api/v1/text");
    ASSERT_TRUE(text.has_value());
    // The byte FF cannot occur in UTF-8 and is replaced by U+FFFD, which is EF BF BD. The valid é
    // before it is left alone.
    EXPECT_EQ(text->view(), "caf\xC3\xA9 \xEF\xBF\xBD!");

    auto decode = [&](const std::string& path) {
        return testing::job_result(client().send_json(Method::Get, path, std::nullopt));
    };
    auto value = decode("/api/v1/json");
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(json::write_json(json::any_value, *value), R"({"a":[1,2]})");
    const ApiError unexpected{ApiErrorKind::Invalid, "Unexpected server response."};
    // An empty body counts as a failure here even with status 200, since it holds no JSON value.
    for (const char* path : {"/api/v1/text", "/api/v1/trailing", "/api/v1/empty"}) {
        auto refused = decode(path);
        ASSERT_FALSE(refused.has_value()) << path;
        EXPECT_EQ(refused.error(), unexpected) << path;
    }
    // send itself hands any 2xx body back as text.
    auto plain = send(client(), Method::Get, "/api/v1/trailing");
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->view(), "{\"a\":1} x");
}

// An answer is checked for UTF-8 piece by piece as it arrives: a sequence
// split between two pieces stays as it came, and a byte that is no UTF-8 is
// still replaced, whichever piece it comes in.
TEST_F(ApiClient, AnAnswerInPiecesIsTextAsItCameWhereverThePiecesSplitIt) {
    struct Case {
        std::string path;
        std::string sent;
        std::string text;
    };
    // Cut into threes, the first text splits its last character: one piece ends in F0 9F and the
    // next begins with 98 80. In the second, E2 82 is followed by a space, so the unfinished
    // sequence becomes one replacement character. In the third the body ends after F0 9F 98, which
    // can be known as incomplete only once no further piece comes.
    const std::vector<Case> cases = {
        {"/api/v1/whole", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80!", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80!"},
        {"/api/v1/bad", "ok \xE2\x82 then \xFF", "ok \xEF\xBF\xBD then \xEF\xBF\xBD"},
        {"/api/v1/cut", "ends cut \xF0\x9F\x98", "ends cut \xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        // The lambda keeps its own copy of the string, because the views it returns point into
        // that copy and are read while the server sends.
        const std::string sent = c.sent;
        // Three bytes a piece, each its own record on the wire.
        testing::StreamedBody body{sent.size(),
                                   [sent](std::size_t offset) {
                                       // An empty view marks the end of the body.
                                       if (offset >= sent.size()) return std::string_view();
                                       return std::string_view(sent).substr(offset, 3);
                                   },
                                   {},
                                   false};
        server.route("GET", c.path, testing::StreamedResponse{200, "text/plain", std::move(body)});
        auto text = send(client(), Method::Get, c.path);
        ASSERT_TRUE(text.has_value()) << c.path;
        EXPECT_EQ(text->view(), c.text) << c.path;
    }
}

// Both failures give the same error, so the user reads one message whether the server could not be
// verified or the request could not be built.
TEST_F(ApiClient, TransportFailuresAreUnavailable) {
    const ApiError unavailable{ApiErrorKind::Unavailable, "The service is unavailable. Please try again."};
    testing::TestCertificateAuthority stranger;
    HttpsTestServer untrusted({{"127.0.0.1"}, &stranger, 4});
    // Creating the client succeeds, as the address itself is fine. The certificate matters only
    // once a request is sent, and the handshake then fails before any request reaches the server.
    auto refused = NorvexClient::create(untrusted.base_url(), std::nullopt, Locale::En);
    ASSERT_TRUE(refused.has_value());
    auto tls = send(*refused, Method::Get, "/api/v1/account");
    ASSERT_FALSE(tls.has_value());
    EXPECT_EQ(tls.error(), unavailable);
    EXPECT_TRUE(untrusted.requests().empty());

    // A line break cannot be part of a header value, since it would end the header. The request is
    // stopped on this side, as the empty log shows.
    auto header = send(client("bad\ntoken"), Method::Get, "/api/v1/account");
    ASSERT_FALSE(header.has_value());
    EXPECT_EQ(header.error(), unavailable);
    EXPECT_TRUE(server.requests().empty());
}

// with_token returns another client and leaves the one it is called on signed out. The token
// belongs to the request and not to the connection, so three requests with different tokens can
// use a single connection one after another.
TEST_F(ApiClient, CopiesWithAnotherTokenShareTheServerLocaleAndPool) {
    server.route("GET", "/api/v1/account", testing::json_response(200, "{}"));
    NorvexClient signed_out = client(std::nullopt, Locale::En);
    NorvexClient signed_in = signed_out.with_token(SecretString(std::string_view("fresh")));
    EXPECT_EQ(signed_in.base_url(), signed_out.base_url());
    EXPECT_EQ(signed_in.locale(), Locale::En);
    ASSERT_TRUE(send(signed_out, Method::Get, "/api/v1/account"));
    ASSERT_TRUE(send(signed_in, Method::Get, "/api/v1/account"));
    ASSERT_TRUE(send(signed_in.with_token(std::nullopt), Method::Get, "/api/v1/account"));
    auto log = server.requests();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].header("Authorization"), std::nullopt);
    EXPECT_EQ(log[1].header("Authorization"), "Bearer fresh");
    EXPECT_EQ(log[2].header("Authorization"), std::nullopt);
    EXPECT_EQ(server.connections(), 1u);
}

// Dropping the handle is the way to cancel. The answer is due after ten minutes, so the transfer
// is certain to be still open when the handle goes.
TEST_F(ApiClient, DroppedRequestStopsItsTransfer) {
    server.route("GET", "/api/v1/slow", CannedResponse{200, "{}", "application/json", {}, std::chrono::minutes(10)});
    bool called = false;
    {
        // The inner block ends the life of the handle. Waiting for the request first makes sure
        // there is a transfer to stop, and that log[0] exists when it is read below.
        auto handle = runtime::spawn(client().send(Method::Get, "/api/v1/slow", std::nullopt));
        handle.on_complete([&] { called = true; });
        ASSERT_TRUE(server.wait_for_requests(1));
    }
    EXPECT_TRUE(server.wait_until([](const auto& log) { return log[0].client_went_away; }));
    // A callback that ran after the drop could touch things its owner has already destroyed.
    EXPECT_FALSE(called);
}

}  // namespace
}  // namespace norvex
