// The stand-in server under load, as the local demo meets it: connections
// that sit idle do not keep a real request waiting, a body over the limit is
// refused without being read, and the request log stays bounded.

#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "net/http.h"
#include "support/https_test_server.h"
#include "support/job_testing.h"

namespace norvex {
namespace {

using namespace std::chrono_literals;
using testing::CannedResponse;
using testing::HttpsTestServer;
using testing::HttpsTestServerOptions;

// Far longer than an answer takes, and well inside the server's limits
// (60 s between requests and for a handshake, 2 min for a request to arrive
// whole): an answer within it was not waiting for idle or slow ones to
// expire.
constexpr std::chrono::milliseconds PROMPTLY = 20s;

// A TCP connection to the server's port that closes when dropped.
class RawConnection {
public:
    explicit RawConnection(int port) : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_port = htons(static_cast<std::uint16_t>(port));
        target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(socket_, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0;
    }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;
    ~RawConnection() {
        if (ssl_ != nullptr) SSL_free(ssl_);
        ::close(socket_);
    }

    bool connected() const { return connected_; }

    // Speaks TLS from here on (the test server's certificate is not checked).
    bool start_tls(SSL_CTX* context) {
        ssl_ = SSL_new(context);
        return ssl_ != nullptr && SSL_set_fd(ssl_, socket_) == 1 && SSL_connect(ssl_) == 1;
    }

    bool send(std::string_view bytes) {
        if (ssl_ != nullptr) return SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size())) > 0;
        return ::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }

    // What arrives until the headers of an answer are in, the server
    // closes, or `PROMPTLY` passes.
    std::string answer_head() {
        std::string received;
        const auto deadline = std::chrono::steady_clock::now() + PROMPTLY;
        while (received.find("\r\n\r\n") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            if (ssl_ == nullptr || SSL_pending(ssl_) == 0) {
                pollfd entry{socket_, POLLIN, 0};
                if (::poll(&entry, 1, 50) <= 0) continue;
            }
            char chunk[4096];
            const int got = ssl_ != nullptr ? SSL_read(ssl_, chunk, sizeof chunk)
                                            : static_cast<int>(::recv(socket_, chunk, sizeof chunk, 0));
            if (got <= 0) break;
            received.append(chunk, static_cast<std::size_t>(got));
        }
        return received;
    }

private:
    int socket_;
    bool connected_ = false;
    SSL* ssl_ = nullptr;
};

struct ContextFree {
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};

class TestServerUnderLoad : public ::testing::Test {
protected:
    void SetUp() override {
        http::set_test_trust_anchors(testing::TestCertificateAuthority::shared().certificate_pem());
    }
    void TearDown() override { http::set_test_trust_anchors(std::nullopt); }

    // The product's client, giving up after PROMPTLY.
    static Result<http::Response, http::TransportError> perform(http::Request request) {
        auto client = http::Client::create({"load-test/1", PROMPTLY, 1 << 20});
        EXPECT_TRUE(client.has_value());
        return testing::job_result(client->perform(std::move(request)));
    }
};

// Idle connections hold no worker, however many there are beside the
// workers (4 at first, up to 64; or 2 of 2).
TEST_F(TestServerUnderLoad, IdleConnectionsDoNotKeepARealRequestWaiting) {
    struct Case {
        HttpsTestServerOptions options;
        int idle;
    };
    const std::string ping = "GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    std::unique_ptr<SSL_CTX, ContextFree> tls(SSL_CTX_new(TLS_client_method()));
    for (const Case& c : {Case{{}, 64}, Case{{.threads = 2, .max_threads = 2}, 2}}) {
        HttpsTestServer server(c.options);
        server.route("GET", "/ping", CannedResponse{200, "pong", "text/plain", {}, {}});
        // Connections that had their answer and wait for their next request.
        std::vector<std::unique_ptr<RawConnection>> idle;
        for (int i = 0; i < c.idle; ++i) {
            idle.push_back(std::make_unique<RawConnection>(server.port()));
            ASSERT_TRUE(idle.back()->connected() && idle.back()->start_tls(tls.get()));
            ASSERT_TRUE(idle.back()->send(ping));
            ASSERT_NE(idle.back()->answer_head().find("200 OK"), std::string::npos) << i;
        }
        auto answered = perform({http::Method::Get, server.base_url() + "/ping", {}, {}});
        ASSERT_TRUE(answered) << c.idle << ": " << answered.error().detail;
        EXPECT_EQ(answered->body.view(), "pong");

        // Then connections that never begin their handshake.
        idle.clear();
        for (int i = 0; i < c.idle; ++i) {
            idle.push_back(std::make_unique<RawConnection>(server.port()));
            ASSERT_TRUE(idle.back()->connected());
        }
        answered = perform({http::Method::Get, server.base_url() + "/ping", {}, {}});
        ASSERT_TRUE(answered) << c.idle << ": " << answered.error().detail;
        EXPECT_EQ(answered->body.view(), "pong");
    }
}

// Far more clients than workers send their requests a byte at a time and
// never finish them, until the real one is answered: a request holds no
// worker until it has arrived whole, so a real one is answered at once.
TEST_F(TestServerUnderLoad, SlowSendersKeepNobodyWaiting) {
    HttpsTestServer server({.threads = 2, .max_threads = 8, .plain_http = true});
    server.route("GET", "/ping", CannedResponse{200, "pong", "text/plain", {}, {}});
    const std::string begun = "GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (int i = 0; i < 600; ++i) {
        slow.push_back(std::make_unique<RawConnection>(server.port()));
        ASSERT_TRUE(slow.back()->connected() && slow.back()->send(begun)) << i;
    }
    std::atomic<bool> answered{false};
    std::thread trickle([&] {
        while (!answered) {
            for (const auto& connection : slow) (void)connection->send("a");
            std::this_thread::sleep_for(100ms);
        }
    });
    auto pong = perform({http::Method::Get, server.base_url() + "/ping", {}, {}});
    answered = true;
    trickle.join();
    ASSERT_TRUE(pong) << pong.error().detail;
    EXPECT_EQ(pong->body.view(), "pong");
}

TEST_F(TestServerUnderLoad, ABodyOverTheLimitIsRefusedWithoutBeingRead) {
    HttpsTestServer server({.max_body_bytes = 1024, .plain_http = true});
    server.route("POST", "/upload", CannedResponse{200, "stored", "text/plain", {}, {}});
    struct Case {
        const char* name;
        std::string request;
        const char* status;
    };
    const std::string head = "POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    const Case cases[] = {
        // Only the headers are sent: an answer shows that no body was waited for.
        {"256 MiB announced", head + "Content-Length: 268435456\r\n\r\n", "413"},
        {"one byte over", head + "Content-Length: 1025\r\n\r\n", "413"},
        {"a length that does not parse", head + "Content-Length: 12x\r\n\r\n", "413"},
        // Exactly the bytes the server may read, so none is left unread.
        {"chunked past the limit", head + "Transfer-Encoding: chunked\r\n\r\n800\r\n" + std::string(1019, 'a'), "413"},
        {"at the limit", head + "Content-Length: 1024\r\n\r\n" + std::string(1024, 'c'), "200"},
    };
    for (const Case& c : cases) {
        RawConnection connection(server.port());
        ASSERT_TRUE(connection.connected() && connection.send(c.request)) << c.name;
        EXPECT_EQ(connection.answer_head().substr(0, 12), std::string("HTTP/1.1 ") + c.status) << c.name;
    }
    const auto log = server.requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].body, std::string(1024, 'c'));
}

TEST_F(TestServerUnderLoad, TheLogKeepsTheLatestRequestsAndBytes) {
    HttpsTestServer server({.logged_requests = 8, .logged_body_bytes = 3000});
    for (int i = 0; i < 20; ++i) {
        const std::string body(1000, static_cast<char>('a' + i));
        auto sent = perform({http::Method::Post, server.base_url() + "/r" + std::to_string(i), {}, SecretString(body)});
        ASSERT_TRUE(sent) << sent.error().detail;
    }
    const auto log = server.requests();
    ASSERT_EQ(log.size(), 8u);
    for (std::size_t i = 0; i < log.size(); ++i) {
        const std::size_t sent = 12 + i;
        EXPECT_EQ(log[i].path, "/r" + std::to_string(sent));
        EXPECT_EQ(log[i].body_size, 1000u);
        // The three newest keep their bodies.
        EXPECT_EQ(log[i].body, i < 5 ? "" : std::string(1000, static_cast<char>('a' + sent))) << sent;
    }
    // A body larger than all the log keeps is logged by its size alone; the
    // bodies before it stay.
    auto sent = perform({http::Method::Post, server.base_url() + "/large", {}, SecretString(std::string(4000, 'z'))});
    ASSERT_TRUE(sent) << sent.error().detail;
    const auto after = server.requests();
    ASSERT_EQ(after.size(), 8u);
    EXPECT_EQ(after.back().path, "/large");
    EXPECT_EQ(after.back().body, "");
    EXPECT_EQ(after.back().body_size, 4000u);
    EXPECT_EQ(after[after.size() - 2].body, std::string(1000, 't'));
}

}  // namespace
}  // namespace norvex
