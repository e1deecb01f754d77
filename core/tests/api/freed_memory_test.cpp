// Requests that carry a password must leave no copy of it in memory that
// goes back to the allocator unwiped. The allocator's free hook looks into
// every block the client's threads free while the requests run.

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

#include "api/jobs/profile.h"
#include "api/jobs/requests.h"
#include "support/server_job_test.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/allocator_interface.h>
#define NORVEX_FREE_HOOKS 1
#endif

namespace norvex {
namespace {

using testing::CannedResponse;
using testing::json_response;

constexpr std::string_view PASSWORD = "Freed-memory-scan-secret-7Q!";
constexpr std::string_view NEW_PASSWORD = "Another-freed-memory-secret-9Z?";

#ifdef NORVEX_FREE_HOOKS

std::atomic<bool> scanning{false};
std::atomic<int> leaked_blocks{0};
std::thread::id test_thread;

// The runtime's workers carry the runtime's name; the loopback server's
// threads, which must read the password, do not.
bool on_client_thread() {
    thread_local int known = -1;
    if (known < 0) {
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        known = (std::strcmp(name, "norvex-runtime") == 0 || std::this_thread::get_id() == test_thread) ? 1 : 0;
    }
    return known == 1;
}

bool contains(const volatile unsigned char* block, std::size_t size, std::string_view needle) {
    for (std::size_t start = 0; start + needle.size() <= size; ++start) {
        std::size_t matched = 0;
        while (matched < needle.size() && block[start + matched] == static_cast<unsigned char>(needle[matched]))
            ++matched;
        if (matched == needle.size()) return true;
    }
    return false;
}

void on_free(const volatile void* pointer) {
    if (!scanning.load(std::memory_order_relaxed) || pointer == nullptr) return;
    if (!__sanitizer_get_ownership(const_cast<const void*>(pointer)) || !on_client_thread()) return;
    const std::size_t size = __sanitizer_get_allocated_size(const_cast<const void*>(pointer));
    const auto* block = static_cast<const volatile unsigned char*>(pointer);
    if (contains(block, size, PASSWORD) || contains(block, size, NEW_PASSWORD)) leaked_blocks.fetch_add(1);
}

void on_malloc(const volatile void*, std::size_t) {}

class FreedMemory : public testing::ServerJobTest {
protected:
    static void SetUpTestSuite() {
        test_thread = std::this_thread::get_id();
        static const bool installed = __sanitizer_install_malloc_and_free_hooks(&on_malloc, &on_free) != 0;
        ASSERT_TRUE(installed);
    }

    // The blocks holding a password that the client's threads freed
    // unwiped while the job ran.
    template <class T>
    int leaked_while_running(asio::awaitable<T> job) {
        leaked_blocks = 0;
        scanning = true;
        run(std::move(job));
        scanning = false;
        return leaked_blocks.load();
    }
};

TEST_F(FreedMemory, RequestsCarryingAPasswordLeaveNoUnwipedCopy) {
    const std::string login = R"({"token_type":"Bearer","token":"fresh-token","expires_at":"2030-01-01T00:00:00Z"})";
    server.route("POST", "/api/v1/auth/login", json_response(200, login));
    server.route("PUT", "/api/v1/auth/user/password", json_response(200, "{}"));
    server.route("PUT", "/api/v1/auth/user/profile-information", json_response(200, "{}"));

    EXPECT_EQ(leaked_while_running(jobs::requests::login(client(), "ada@example.com", SecretString(PASSWORD))), 0);
    EXPECT_EQ(leaked_while_running(jobs::change_password(client(), 7, SecretString(PASSWORD),
                                                         SecretString(NEW_PASSWORD), SecretString(NEW_PASSWORD),
                                                         "ada@example.com")),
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

#else

TEST(FreedMemory, NeedsTheAddressSanitizerAllocator) { GTEST_SKIP() << "built without AddressSanitizer"; }

#endif

}  // namespace
}  // namespace norvex
