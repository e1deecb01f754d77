// Serves the sample account over plain HTTP on 127.0.0.1 until it is told to
// stop (SIGINT or SIGTERM). What the application writes is kept in memory
// until then. Never reachable from another machine: it binds the loopback
// address only, and the application accepts plain http for loopback alone.

#include <signal.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "program_allocator/program_allocator.h"
#include "support/fake_norvex_server.h"
#include "support/sample_account.h"

namespace {

constexpr int DEFAULT_PORT = 8787;
// The requests its log keeps, without their bodies.
constexpr std::size_t DEMO_LOGGED_REQUESTS = 16;

int port_argument(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string_view(argv[i]) != "--port") continue;
        const std::string_view text(argv[i + 1]);
        int port = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
        if (error != std::errc() || end != text.data() + text.size() || port <= 0 || port > 65535) return -1;
        return port;
    }
    return DEFAULT_PORT;
}

// "--large": the large sample account (2,000 holdings of 50 trades, 5,000
// income entries, 500 inventory items; about 80 MB of answers) in place of
// the everyday one.
bool large_argument(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--large") return true;
    }
    return false;
}

// The year the program asks about: the local one, as it takes it.
int current_year() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local.tm_year + 1900;
}

}  // namespace

int main(int argc, char** argv) {
    const int port = port_argument(argc, argv);
    if (port < 0) {
        std::fprintf(stderr, "usage: norvex-demo-server [--port 1-65535] [--large]\n");
        return 2;
    }
    const auto size =
        large_argument(argc, argv) ? norvex::testing::SampleSize::Large : norvex::testing::SampleSize::Small;
    // Blocked before the server's threads start, so only sigwait sees them.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    try {
        using namespace norvex::testing;
        // The account, and its largest answers written ahead, in huge pages:
        // where page tables are dear (a virtual machine), sending an answer
        // from small pages took the server three times the CPU. So the
        // answers stream as fast as a real server sends them.
        std::optional<norvex::memory::LargeLoadWindow> writing(std::in_place);
        // Its log is read by nobody: a stream of large requests costs no
        // more than the requests being answered.
        FakeNorvexServer server(
            sample_account(size),
            StandInOptions{
                .plain_http = true, .port = port, .logged_requests = DEMO_LOGGED_REQUESTS, .logged_body_bytes = 0});
        // The account's largest answers are ready before the first sign-in:
        // the portfolio, and the year's income as the program asks for it.
        server.write_ahead("/api/v1/portfolio?include_dividends=1");
        server.write_ahead("/api/v1/income?year=" + std::to_string(current_year()) + "&include_realized=1");
        writing.reset();
        std::printf("Norvex demo server on %s (made-up data; stops with Ctrl+C)\n", server.base_url().c_str());
        std::printf("  e-mail:       %s\n  password:     %s\n  personal key: %s\n", SAMPLE_EMAIL.data(),
                    SAMPLE_PASSWORD.data(), SAMPLE_PERSONAL_KEY.data());
        std::fflush(stdout);
        int received = 0;
        sigwait(&stop, &received);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "norvex-demo-server: cannot listen on 127.0.0.1:%d (%s)\n", port, error.what());
        return 1;
    }
    return 0;
}
