// The local demo's server: the stand-in over plain HTTP answers the
// application's client on 127.0.0.1, and nothing on the machine's other
// addresses.

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "api/jobs/session.h"
#include "support/fake_norvex_server.h"
#include "support/job_testing.h"
#include "support/sample_account.h"

namespace norvex {
namespace {

// An IPv4 address of this machine other than loopback, if it has one.
std::optional<in_addr> outside_address() {
    ifaddrs* list = nullptr;
    // On failure no list was allocated, so there is nothing to free.
    if (getifaddrs(&list) != 0) return std::nullopt;
    std::optional<in_addr> found;
    // Stops at the first match. The address is copied by value, so it outlives the list freed
    // below.
    for (ifaddrs* entry = list; entry != nullptr && !found; entry = entry->ifa_next) {
        // An interface may have no address at all, so the pointer is tested before its family is
        // read. The cast below holds only for AF_INET.
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
        const in_addr address = reinterpret_cast<sockaddr_in*>(entry->ifa_addr)->sin_addr;
        if ((ntohl(address.s_addr) >> 24) != 127) found = address;
    }
    freeifaddrs(list);
    return found;
}

bool accepts_connections(in_addr address, int port) {
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<std::uint16_t>(port));
    target.sin_addr = address;
    // A refused connection and an unreachable address both read as false.
    const bool connected = ::connect(socket, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0;
    ::close(socket);
    return connected;
}

TEST(DemoServer, AnswersTheClientOverPlainHttpOnLoopbackOnly) {
    testing::FakeNorvexServer server(testing::sample_account(), testing::StandInOptions{.plain_http = true});
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    ASSERT_EQ(server.base_url().rfind("http://127.0.0.1:", 0), 0u) << server.base_url();

    auto signed_in = testing::run_job(jobs::login(server.base_url(), std::string(testing::SAMPLE_EMAIL),
                                                  std::make_shared<SecretString>(std::string(testing::SAMPLE_PASSWORD)),
                                                  Locale::En));
    ASSERT_TRUE(signed_in && signed_in->has_value());
    ASSERT_TRUE(signed_in->value().has_value()) << signed_in->value().error().message;
    EXPECT_EQ(signed_in->value()->session.user.email, testing::SAMPLE_EMAIL);

    const int port = server.http().port();
    in_addr loopback{};
    loopback.s_addr = htonl(INADDR_LOOPBACK);
    // Shows that the port is open, so a refusal on the outside address cannot come from a server
    // that is down.
    EXPECT_TRUE(accepts_connections(loopback, port));
    const std::optional<in_addr> outside = outside_address();
    // Skipping leaves the test here, after the sign-in and loopback checks have run.
    if (!outside) GTEST_SKIP() << "this machine has no address but loopback";
    EXPECT_FALSE(accepts_connections(*outside, port));
}

}  // namespace
}  // namespace norvex
