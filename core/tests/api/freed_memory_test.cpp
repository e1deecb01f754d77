// Requests that carry a password, and answers that carry a token or a key,
// must leave no copy of it in memory that goes back to the allocator
// unwiped. The allocator's free hook looks into every block the client's
// threads free while the requests run, the TLS library's buffers included.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/jobs/connections.h"
#include "api/jobs/profile.h"
#include "api/jobs/requests.h"
#include "support/freed_memory_scan.h"
#include "support/server_job_test.h"

namespace norvex {
namespace {

using norvex::testing::json_response;

constexpr std::string_view PASSWORD = "Freed-memory-scan-secret-7Q!";
constexpr std::string_view NEW_PASSWORD = "Another-freed-memory-secret-9Z?";
constexpr std::string_view TOKEN = "Freed-memory-scan-bearer-token-4K";
constexpr std::string_view INTEGRATION_KEY = "nvx_freed_memory_scan_integration_key_5R";

class FreedMemory : public testing::ServerJobTest {
protected:
    void SetUp() override {
        if (!testing::FreedMemoryScan::available()) GTEST_SKIP() << "needs the AddressSanitizer allocator";
        ServerJobTest::SetUp();
    }

    // The blocks holding one of the secrets that the client's threads freed
    // unwiped while the job ran.
    template <class T>
    int leaked_while_running(asio::awaitable<T> job) {
        // Made before the scan starts: the texts looked for are freed as well.
        std::vector<std::string> secrets{std::string(PASSWORD), std::string(NEW_PASSWORD), std::string(TOKEN),
                                         std::string(INTEGRATION_KEY)};
        testing::FreedMemoryScan scan;
        scan.start(std::move(secrets));
        (void)run(std::move(job));
        return scan.stop();
    }
};

TEST_F(FreedMemory, RequestsCarryingAPasswordLeaveNoUnwipedCopy) {
    const std::string login = R"({"token_type":"Bearer","token":"fresh-token","expires_at":"2030-01-01T00:00:00Z"})";
    server.route("POST", "/api/v1/auth/login", json_response(200, login));
    server.route("PUT", "/api/v1/auth/user/password", json_response(200, "{}"));
    server.route("PUT", "/api/v1/auth/user/profile-information", json_response(200, "{}"));

    EXPECT_EQ(leaked_while_running(jobs::requests::login(client(), "ada@example.com", SecretString(PASSWORD))), 0);
    EXPECT_EQ(
        leaked_while_running(jobs::change_password(client(), 7, SecretString(PASSWORD), SecretString(NEW_PASSWORD),
                                                   SecretString(NEW_PASSWORD), "ada@example.com")),
        0);
    EXPECT_EQ(leaked_while_running(jobs::change_email(client(), 7, "new@example.com", SecretString(PASSWORD))), 0);

    // The password did reach the server, whole.
    auto log = server.requests();
    ASSERT_EQ(log.size(), 5u);
    EXPECT_NE(log[0].body.find(PASSWORD), std::string::npos);
    EXPECT_NE(log[1].body.find(NEW_PASSWORD), std::string::npos);
    EXPECT_NE(log[2].body.find(NEW_PASSWORD), std::string::npos);
    EXPECT_NE(log[3].body.find(PASSWORD), std::string::npos);
}

// The TLS library decrypts an answer in its own read buffer, which lives as
// long as the connection: answers that close their connection make it free
// that buffer while the scan runs.
TEST_F(FreedMemory, AnswersCarryingASecretLeaveNoUnwipedCopyWhenTheirConnectionCloses) {
    const std::vector<std::pair<std::string, std::string>> closes = {{"Connection", "close"}};
    const std::string login = std::string(R"({"token_type":"Bearer","token":")") + std::string(TOKEN) +
                              R"(","expires_at":"2030-01-01T00:00:00Z"})";
    const std::string created =
        R"({"connection":{"id":"c-1","name":"Desk","type":"api_key","expires_at":"2030-01-01T00:00:00Z",)"
        R"("created_at":"2025-01-01T00:00:00Z","capabilities":[]},"token":")" +
        std::string(INTEGRATION_KEY) + R"("})";
    server.route("POST", "/api/v1/auth/login", testing::CannedResponse{200, login, "application/json", closes, {}});
    server.route("POST", "/api/v1/integrations/connections",
                 testing::CannedResponse{200, created, "application/json", closes, {}});

    EXPECT_EQ(leaked_while_running(jobs::requests::login(client(), "ada@example.com", SecretString(PASSWORD))), 0);
    EXPECT_EQ(leaked_while_running(jobs::create_integration(client(), "Desk")), 0);
    // Each answer came on a connection of its own, closed after it.
    EXPECT_EQ(server.connections(), 2u);
    const auto signed_in = run(jobs::requests::login(client(), "ada@example.com", SecretString(PASSWORD)));
    ASSERT_TRUE(signed_in) << signed_in.error().message;
    EXPECT_EQ(signed_in->token.view(), TOKEN);
}

}  // namespace
}  // namespace norvex
