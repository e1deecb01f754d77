// How long the program's client takes over a slow link and against a
// trickling peer:
// - the large sample account loaded as the program loads it (every data
//   set, side by side) through a loopback proxy that lets the answers
//   through at a fixed rate shared by all connections (1 MB/s unless a
//   rate in bytes a second is given);
// - a sign-in whose answer announces a kilobyte and sends a byte every two
//   seconds: it must end as unavailable after one span of the request's time
//   limit, not after the half hour the answer would take.
// Reports, asserts nothing. Goal: the large account still loads at 1 MB/s.
//
//   norvex_slow_link [bytes_per_second]

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "api/jobs/account_data.h"
#include "api/jobs/session.h"
#include "net/client.h"
#include "support/fake_norvex_server.h"
#include "support/https_test_server.h"
#include "support/job_testing.h"
#include "support/sample_account.h"

namespace norvex {
namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// One link's rate, shared by every connection through it: each piece waits
// until the link has had time to carry the pieces before it.
class Link {
public:
    explicit Link(double bytes_per_second) : rate_(bytes_per_second) {}
    void carry(std::size_t bytes) {
        Clock::time_point done;
        {
            std::lock_guard lock(mutex_);
            const auto start = std::max(Clock::now(), free_at_);
            free_at_ = start + std::chrono::duration_cast<Clock::duration>(
                                   std::chrono::duration<double>(static_cast<double>(bytes) / rate_));
            done = free_at_;
        }
        std::this_thread::sleep_until(done);
    }

private:
    const double rate_;
    std::mutex mutex_;
    Clock::time_point free_at_ = Clock::now();
};

int listen_on_loopback(int& port) {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(listener, 64) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return -1;
    }
    port = ntohs(address.sin_port);
    return listener;
}

int connect_to_loopback(int port) {
    const int connection = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (connection < 0 || connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) return -1;
    return connection;
}

// Copies from `from` to `to` until either end closes; the server's answers
// go through the link.
void pump(int from, int to, Link* link) {
    char buffer[16 * 1024];
    for (;;) {
        const ssize_t got = read(from, buffer, sizeof(buffer));
        if (got <= 0) break;
        if (link != nullptr) link->carry(static_cast<std::size_t>(got));
        ssize_t sent = 0;
        while (sent < got) {
            const ssize_t wrote = write(to, buffer + sent, static_cast<std::size_t>(got - sent));
            if (wrote <= 0) return;
            sent += wrote;
        }
    }
    shutdown(to, SHUT_WR);
}

// A proxy on loopback in front of the server at `upstream`, its answers
// paced by `link`; runs until the process ends.
int start_proxy(int upstream, Link& link) {
    int port = 0;
    const int listener = listen_on_loopback(port);
    if (listener < 0) return -1;
    std::thread([listener, upstream, &link] {
        for (;;) {
            const int client = accept(listener, nullptr, nullptr);
            if (client < 0) return;
            const int server = connect_to_loopback(upstream);
            if (server < 0) {
                close(client);
                continue;
            }
            std::thread([client, server, &link] {
                std::thread up(pump, client, server, nullptr);
                pump(server, client, &link);
                up.join();
                close(client);
                close(server);
            }).detach();
        }
    }).detach();
    return port;
}

int port_of(const std::string& url) { return std::atoi(url.substr(url.rfind(':') + 1).c_str()); }

void large_account_over(double bytes_per_second) {
    const testing::FakeAccount account = testing::sample_account(testing::SampleSize::Large);
    testing::FakeNorvexServer server(account, testing::StandInOptions{.plain_http = true});
    Link link(bytes_per_second);
    const int proxy = start_proxy(port_of(server.base_url()), link);
    auto client = api::NorvexClient::create("http://127.0.0.1:" + std::to_string(proxy), SecretString(account.token),
                                            Locale::En);
    if (proxy < 0 || !client) {
        std::printf("the proxy could not be started\n");
        return;
    }
    const auto start = Clock::now();
    auto outcome = testing::run_job(
        jobs::load_account_data(*client, server.session(), account.key, std::make_shared<std::atomic<bool>>(false)),
        std::chrono::minutes(30));
    const bool loaded = outcome && outcome->has_value() && outcome->value().has_value();
    std::printf("large account at %.0f B/s: %s after %.1f s\n", bytes_per_second,
                loaded ? "loaded"
                       : (outcome && outcome->has_value() ? outcome->value().error().message.c_str() : "no end"),
                seconds_since(start));
}

void trickling_sign_in() {
    testing::HttpsTestServer server({.plain_http = true});
    const std::string body(1024, 'x');
    server.route("POST", "/api/v1/auth/login",
                 testing::StreamedResponse{200, "application/json",
                                           testing::StreamedBody{body.size(),
                                                                 [&body](std::size_t offset) {
                                                                     return offset >= body.size()
                                                                                ? std::string_view()
                                                                                : std::string_view(body).substr(offset, 1);
                                                                 },
                                                                 std::chrono::seconds(2), false}});
    const auto start = Clock::now();
    auto outcome = testing::run_job(jobs::login(server.base_url(), "a@example.com",
                                                std::make_shared<SecretString>("secret"), Locale::En),
                                    std::chrono::minutes(30));
    const bool failed = outcome && outcome->has_value() && !outcome->value().has_value();
    std::printf("a sign-in trickling a byte every 2 s: %s after %.1f s\n",
                failed ? outcome->value().error().message.c_str() : "did not end as unavailable",
                seconds_since(start));
}

}  // namespace
}  // namespace norvex

int main(int argc, char** argv) {
    const double rate = argc > 1 ? std::atof(argv[1]) : 1e6;
    norvex::trickling_sign_in();
    norvex::large_account_over(rate > 0 ? rate : 1e6);
    return 0;
}
