/*
 * Checks the HTTP transport beneath the API client against local HTTPS servers that log requests,
 * connections and failed handshakes. A request goes through perform and ends either as a response
 * of any status or as a TransportError, whose kind tells a request that could not be built from an
 * exchange that failed or a body that was too large. The tests therefore look at both ends: the
 * result on the client's side and, on the server's, whether anything arrived at all. They also
 * cover pooling across clients, proxy variables, limits on size and time, and dropping a job
 * before its answer.
 */
#include "net/http.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/https_test_server.h"
#include "support/job_testing.h"

namespace norvex {
namespace {

using namespace std::chrono_literals;
using http::TransportErrorKind;
using norvex::testing::CannedResponse;
using norvex::testing::HttpsTestServer;

class HttpTransport : public ::testing::Test {
protected:
    // The authority is shared by the whole test program, and its certificate must be in place
    // before a client meets the server.
    void SetUp() override {
        http::set_test_trust_anchors(testing::TestCertificateAuthority::shared().certificate_pem());
    }

    // The options are the User-Agent, the time limit for the whole exchange and the largest body
    // accepted, here 1 << 20 = 1,048,576 bytes. Tests of a limit pass their own.
    static http::Client client(http::ClientOptions options = {"test-agent/1", 1min, 1 << 20}) {
        auto made = http::Client::create(std::move(options));
        EXPECT_TRUE(made.has_value());
        return *made;
    }

    // Turns the job into its finished result, whether that is a response or an error, so that
    // requests in a test follow one another.
    static Result<http::Response, http::TransportError> perform(const http::Client& client, http::Request request) {
        return testing::job_result(client.perform(std::move(request)));
    }

    HttpsTestServer server;
};

// A status such as 302 is a successful exchange at this level. It is left to the caller to decide
// what the status means.
TEST_F(HttpTransport, ReadsAnyStatusWithItsBodyOverOnePooledConnection) {
    server.route("GET", "/ok", CannedResponse{200, "fine", "text/plain", {}, {}});
    server.route("GET", "/moved", CannedResponse{302, "", "text/plain", {{"Location", "/ok"}}, {}});
    http::Client shared = client();
    for (int round = 0; round < 2; ++round) {
        auto ok = perform(shared, {http::Method::Get, server.base_url() + "/ok", {}, {}});
        ASSERT_TRUE(ok.has_value()) << ok.error().detail;
        EXPECT_EQ(ok->status, 200);
        EXPECT_EQ(ok->body.view(), "fine");
    }
    // Redirects are never followed.
    auto moved = perform(client(), {http::Method::Get, server.base_url() + "/moved", {}, {}});
    ASSERT_TRUE(moved.has_value());
    EXPECT_EQ(moved->status, 302);
    // Two rounds of /ok and one /moved make three. A followed redirect would have added a fourth
    // request.
    EXPECT_EQ(server.requests().size(), 3u);
    // A second client shares the first one's connection pool.
    EXPECT_EQ(server.connections(), 1u);
    EXPECT_EQ(server.requests()[0].header("User-Agent"), "test-agent/1");
}

// Sets the proxy variables for one test and restores them after it.
class ProxyVariables {
public:
    // The environment belongs to the whole process, so old values are recorded before they are
    // replaced. They are copied into strings because the pointer from getenv need not stay valid
    // once the variable is set again.
    explicit ProxyVariables(const std::string& proxy) {
        for (const char* name : NAMES) {
            const char* old = std::getenv(name);
            saved_.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
            if (std::string_view(name) == "no_proxy" || std::string_view(name) == "NO_PROXY") {
                ::unsetenv(name);
            } else {
                ::setenv(name, proxy.c_str(), 1);
            }
        }
    }
    // A variable that was absent before is removed again, which is not the same as leaving it set
    // to an empty text. As a destructor this also runs when an ASSERT leaves the test early.
    ~ProxyVariables() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name, value->c_str(), 1);
            } else {
                ::unsetenv(name);
            }
        }
    }
    // A copy would restore the variables a second time, possibly over values set in between.
    ProxyVariables(const ProxyVariables&) = delete;
    ProxyVariables& operator=(const ProxyVariables&) = delete;

private:
    // Both spellings are listed because programs differ in which one they read.
    static constexpr const char* NAMES[] = {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY",
                                            "all_proxy",   "ALL_PROXY",   "no_proxy",   "NO_PROXY"};
    // The names point to string literals, which live as long as the program; only the values need
    // storage of their own.
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST_F(HttpTransport, ProxyVariablesAreIgnored) {
    // A peer that would see the exchange if the variables were read.
    HttpsTestServer proxy;
    server.route("GET", "/ok", CannedResponse{200, "direct", "text/plain", {}, {}});
    for (const std::string& address :
         {"http://127.0.0.1:" + std::to_string(proxy.port()), "https://127.0.0.1:" + std::to_string(proxy.port())}) {
        // Lives for one round of the loop, so the old values are back before the next address is
        // set.
        ProxyVariables variables(address);
        auto direct = perform(client(), {http::Method::Get, server.base_url() + "/ok", {}, {}});
        ASSERT_TRUE(direct.has_value()) << address << ": " << direct.error().detail;
        EXPECT_EQ(direct->body.view(), "direct");
        // The provider client, which follows redirects, reads them neither.
        auto provider = http::Client::create({"", 1min, 4096}, {.max_redirects = 3, .trust_anchors_pem = std::nullopt});
        ASSERT_TRUE(provider.has_value());
        auto followed = perform(*provider, {http::Method::Get, server.base_url() + "/ok", {}, {}});
        ASSERT_TRUE(followed.has_value()) << address;
    }
    // Failed handshakes are counted too: a client that spoke plain HTTP to this TLS port would
    // leave no request behind, only a broken handshake.
    EXPECT_EQ(proxy.connections(), 0u);
    EXPECT_EQ(proxy.failed_handshakes(), 0u);
    EXPECT_TRUE(proxy.requests().empty());
    // Two proxy addresses times two clients, each request having gone straight to the server.
    EXPECT_EQ(server.requests().size(), 4u);
}

// A POST without a body states a length of 0, so the server need not wait for one, while a DELETE
// without a body sends no length at all. No routes are set up, as any status is enough for perform
// to return a value.
TEST_F(HttpTransport, BodylessWritesStateZeroLengthAndNoContentType) {
    http::Client shared = client();
    ASSERT_TRUE(perform(shared, {http::Method::Post, server.base_url() + "/a", {}, {}}).has_value());
    ASSERT_TRUE(perform(shared, {http::Method::Delete, server.base_url() + "/b", {}, {}}).has_value());
    ASSERT_TRUE(
        perform(shared, {http::Method::Patch, server.base_url() + "/c", {}, SecretString(std::string_view("{}"))})
            .has_value());
    auto log = server.requests();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].method, "POST");
    EXPECT_EQ(log[0].header("Content-Length"), "0");
    EXPECT_EQ(log[0].header("Content-Type"), std::nullopt);
    EXPECT_EQ(log[1].method, "DELETE");
    EXPECT_EQ(log[1].header("Content-Length"), std::nullopt);
    EXPECT_EQ(log[2].method, "PATCH");
    EXPECT_EQ(log[2].body, "{}");
    // With an Expect header a client may wait for the server's go-ahead before it sends the body,
    // which would delay a write.
    for (const auto& entry : log) EXPECT_EQ(entry.header("Expect"), std::nullopt);
}

// These requests have to fail before anything is sent, so the kind is NotBuildable and the
// server's log stays empty.
TEST_F(HttpTransport, RefusesWhatCannotBeSentSafely) {
    struct Case {
        const char* what;
        std::string url;
        std::vector<http::Header> headers;
    };
    // The line break matters most: sent as it stands, the value would end its own header and start
    // a second one, X-Injected. A space in the URL would likewise break the request line apart.
    const Case cases[] = {
        {"plain http to another host", "http://example.com/api", {}},
        {"no host", "http:///api/v1/account", {}},
        {"another scheme", "ftp://127.0.0.1/file", {}},
        {"space in the URL", server.base_url() + "/a b", {}},
        {"line break in a header", server.base_url() + "/a", {{"Authorization", "Bearer x\r\nX-Injected: 1"}}},
        {"bad header name", server.base_url() + "/a", {{"Bad Name", "1"}}},
    };
    for (const Case& item : cases) {
        auto result = perform(client(), {http::Method::Get, item.url, item.headers, {}});
        ASSERT_FALSE(result.has_value()) << item.what;
        EXPECT_EQ(result.error().kind, TransportErrorKind::NotBuildable) << item.what;
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpTransport, SendsThePathAsBuilt) {
    // Dot segments are not resolved on the way out.
    ASSERT_TRUE(perform(client(), {http::Method::Get, server.base_url() + "/a/./b/../c", {}, {}}).has_value());
    // Resolved, the path would arrive as /a/c. A path built from encoded segments has to reach the
    // server as the caller wrote it.
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].target, "/a/./b/../c");
}

TEST_F(HttpTransport, PlainHttpIsAllowedToLoopbackOnly) {
    // The peer speaks TLS, so the exchange itself fails, but it was tried.
    auto result =
        perform(client(), {http::Method::Get, "http://127.0.0.1:" + std::to_string(server.port()) + "/", {}, {}});
    ASSERT_FALSE(result.has_value());
    // Failed, and not NotBuildable, is the point here: the address was accepted and the connection
    // attempted.
    EXPECT_EQ(result.error().kind, TransportErrorKind::Failed);
}

TEST_F(HttpTransport, RefusesAServerItDoesNotTrust) {
    testing::TestCertificateAuthority stranger;
    HttpsTestServer untrusted({{"127.0.0.1"}, &stranger, 4});
    // This certificate is made out to server.example, which is not the host the client asks for. A
    // trusted signature is therefore not enough; the name has to match as well.
    HttpsTestServer wrong_name({{"server.example"}, nullptr, 4});
    for (HttpsTestServer* peer : {&untrusted, &wrong_name}) {
        auto result = perform(client(), {http::Method::Get, peer->base_url() + "/", {}, {}});
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind, TransportErrorKind::Failed);
        EXPECT_TRUE(peer->requests().empty());
    }
}

TEST_F(HttpTransport, StopsAtTheBodyLimitAndTheTimeOut) {
    // 5000 bytes against a limit of 4096. The body is refused with an error and not handed over
    // cut to size.
    server.route("GET", "/large", CannedResponse{200, std::string(5000, 'x'), "text/plain", {}, {}});
    server.route("GET", "/slow", CannedResponse{200, "late", "text/plain", {}, 10min});
    // The time limit stays at a minute here and the body limit at 4096 in the slow case, so each
    // request can run into just one of the two.
    auto large = perform(client({"", 1min, 4096}), {http::Method::Get, server.base_url() + "/large", {}, {}});
    ASSERT_FALSE(large.has_value());
    EXPECT_EQ(large.error().kind, TransportErrorKind::BodyTooLarge);

    // The limit covers the connection and its handshake too; the bound only
    // tells a client that gave up at its limit from one that waited on.
    const auto started = std::chrono::steady_clock::now();
    auto slow = perform(client({"", 1s, 4096}), {http::Method::Get, server.base_url() + "/slow", {}, {}});
    ASSERT_FALSE(slow.has_value());
    EXPECT_EQ(slow.error().kind, TransportErrorKind::Failed);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
}

// Each way an exchange fails is told apart, so that the program can say in
// its own words what happened.
TEST_F(HttpTransport, TellsWhatAFailedExchangeMet) {
    using http::TransportFailure;
    testing::TestCertificateAuthority stranger;
    HttpsTestServer untrusted({{"127.0.0.1"}, &stranger, 4});
    int closed_port = 0;
    {
        // Starts a server only to learn a port number and closes it at once, which leaves a port
        // where nothing listens.
        HttpsTestServer gone;
        closed_port = gone.port();
    }
    testing::StreamedBody cut;
    // Announces 4096 bytes, sends the 11 of the opening text and closes. The client can tell this
    // from a complete answer only by comparing the length received with the one announced.
    cut.announced_length = 4096;
    cut.piece = [](std::size_t offset) { return offset == 0 ? std::string_view("{\"partial\":") : std::string_view(); };
    cut.closes_short = true;
    server.route("GET", "/cut", testing::StreamedResponse{200, "application/json", cut});
    server.route("GET", "/silent", CannedResponse{200, "late", "text/plain", {}, 10min});
    // Only the silent server gets the short limit of a second; the others have a minute, so that a
    // slow machine does not turn their failure into a time-out. Names under .invalid are reserved
    // and never resolve in public DNS.
    struct Case {
        const char* what;
        std::string url;
        std::chrono::milliseconds limit;
        TransportFailure failure;
    } cases[] = {
        {"nothing listens", "https://127.0.0.1:" + std::to_string(closed_port) + "/", 1min, TransportFailure::Refused},
        {"no such name", "https://name-not-found.invalid/", 1min, TransportFailure::NameNotFound},
        {"a stranger's certificate", untrusted.base_url() + "/", 1min, TransportFailure::CertificateRefused},
        {"cut short", server.base_url() + "/cut", 1min, TransportFailure::CutShort},
        {"no answer", server.base_url() + "/silent", 1s, TransportFailure::NoAnswerInTime},
    };
    for (const Case& c : cases) {
        auto result = perform(client({"", c.limit, 1 << 20}), {http::Method::Get, c.url, {}, {}});
        ASSERT_FALSE(result.has_value()) << c.what;
        EXPECT_EQ(result.error().kind, TransportErrorKind::Failed) << c.what;
        // The kind is Failed for all of these, so the failure field alone carries the difference.
        EXPECT_EQ(result.error().failure, c.failure) << c.what << ": " << result.error().detail;
    }
}

// A dropped job must close its transfer without waiting for the answer, and must not harm the
// client it came from.
TEST_F(HttpTransport, DroppedJobRemovesItsTransferAtOnceAndNeverCallsBack) {
    server.route("GET", "/slow", CannedResponse{200, "late", "text/plain", {}, 10min});
    http::Client shared = client();
    bool called = false;
    {
        auto handle = runtime::spawn(shared.perform({http::Method::Get, server.base_url() + "/slow", {}, {}}));
        handle.on_complete([&] { called = true; });
        // Without this wait the handle could go before the request was sent, and the server would
        // have nothing to see closing.
        ASSERT_TRUE(server.wait_for_requests(1));
    }
    // The server sees the connection close long before its answer is due.
    EXPECT_TRUE(server.wait_until([](const auto& log) { return log.size() == 1 && log[0].client_went_away; }));
    EXPECT_FALSE(called);

    // The pool stays usable.
    server.route("GET", "/ok", CannedResponse{200, "fine", "text/plain", {}, {}});
    // Uses the same client whose transfer was just dropped, so a pool left holding the dead
    // connection would show here.
    auto ok = perform(shared, {http::Method::Get, server.base_url() + "/ok", {}, {}});
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(ok->body.view(), "fine");
}

}  // namespace
}  // namespace norvex
