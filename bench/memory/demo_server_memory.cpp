// The stand-in server of the local demo, serving the large sample account,
// as a program's connection pool meets it: twenty connections opened one
// after another and kept open, each asking for the account's portfolio
// (its largest answer), the server's resident memory read after each; then
// 600 clients that send their requests a byte at a time and never finish
// them, and how long a real request waits beside them. Then the demo's own
// server (norvex-demo-server --large, as scripts/demo starts it) under
// streams of 64 KiB POSTs: three kept-alive connections for ten seconds,
// each sending up to 16 requests ahead of their answers, then three
// senders opening a new connection for every request; the server's
// resident memory is read twice a second.
//
// Each server runs in a child process of its own, so only its memory is
// read. Goals: the server's memory does not grow with each connection kept
// open; a real request beside the slow senders is answered at once; under
// the streams the server stays within a few hundred MB, each request's
// memory going back once it is answered.
//
//   norvex_demo_server_memory [--streams-only]

#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "api/jobs/session.h"
#include "demo_server_process.h"
#include "net/runtime.h"
#include "program_allocator/program_allocator.h"
#include "support/fake_norvex_server.h"
#include "support/job_testing.h"
#include "support/sample_account.h"

namespace norvex {
namespace {

constexpr double MB = 1e6;
constexpr int KEPT_CONNECTIONS = 20;
constexpr int SLOW_SENDERS = 600;

class Connection {
public:
    // `reset_on_close`: closed without the wait that keeps the port taken
    // for a while, for a client that opens thousands one after another.
    explicit Connection(int port, bool reset_on_close = false) : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
        if (reset_on_close) {
            const linger at_once{1, 0};
            ::setsockopt(socket_, SOL_SOCKET, SO_LINGER, &at_once, sizeof at_once);
        }
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_port = htons(static_cast<std::uint16_t>(port));
        target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(socket_, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0;
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() { ::close(socket_); }

    bool send(std::string_view bytes) const {
        return connected_ &&
               ::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }

    // Reads the next answer, which has a Content-Length, whole; its body's
    // size, or none when the connection ended first. What came of the
    // answers after it is kept for them.
    std::optional<std::size_t> answer() {
        std::size_t head_end = std::string::npos;
        std::size_t length = 0;
        for (;;) {
            if (head_end == std::string::npos && (head_end = received_.find("\r\n\r\n")) != std::string::npos) {
                const std::size_t at = received_.find("Content-Length: ");
                if (at == std::string::npos || at > head_end) return std::nullopt;
                length = std::stoull(received_.substr(at + 16));
            }
            if (head_end != std::string::npos && received_.size() >= head_end + 4 + length) {
                received_.erase(0, head_end + 4 + length);
                return length;
            }
            char chunk[65536];
            const ssize_t got = ::recv(socket_, chunk, sizeof chunk, 0);
            if (got <= 0) return std::nullopt;
            received_.append(chunk, static_cast<std::size_t>(got));
        }
    }

private:
    int socket_;
    bool connected_ = false;
    std::string received_;
};

double resident_of(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) * 1024;
    }
    return 0;
}

int threads_of(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("Threads:")) return std::stoi(line.substr(8));
    }
    return 0;
}

// The server in a child process; its port comes back through a pipe.
pid_t start_server(int& port) {
    int ends[2];
    if (::pipe(ends) != 0) std::exit(1);
    const pid_t child = ::fork();
    if (child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        testing::FakeNorvexServer server(testing::sample_account(testing::SampleSize::Large),
                                         testing::StandInOptions{.plain_http = true});
        const std::string url = server.base_url();
        const int listening = std::stoi(url.substr(url.rfind(':') + 1));
        (void)::write(ends[1], &listening, sizeof listening);
        for (;;) ::pause();
    }
    if (::read(ends[0], &port, sizeof port) != sizeof port) std::exit(1);
    return child;
}

std::string sign_in(const std::string& base) {
    auto signed_in =
        testing::run_job(jobs::login(base, std::string(testing::SAMPLE_EMAIL),
                                     std::make_shared<SecretString>(std::string(testing::SAMPLE_PASSWORD)), Locale::En),
                         std::chrono::seconds(120));
    if (!signed_in || !signed_in->has_value() || !signed_in->value()) {
        std::fprintf(stderr, "no sign-in\n");
        std::exit(1);
    }
    return std::string(signed_in->value()->token.view());
}

void kept_connections(pid_t server, int port, const std::string& token) {
    const std::string request =
        "GET /api/v1/portfolio HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: application/json\r\n"
        "Authorization: Bearer " +
        token + "\r\n\r\n";
    std::printf("server at start: RSS %7.1f MB, %d threads\n", resident_of(server) / MB, threads_of(server));
    std::vector<std::unique_ptr<Connection>> kept;
    for (int i = 1; i <= KEPT_CONNECTIONS; ++i) {
        kept.push_back(std::make_unique<Connection>(port));
        const std::size_t body = kept.back()->send(request) ? kept.back()->answer().value_or(0) : 0;
        std::printf("connection %2d kept open: answer %6.1f MB, server RSS %7.1f MB, %d threads\n", i, body / MB,
                    resident_of(server) / MB, threads_of(server));
    }
}

void slow_senders(pid_t server, int port) {
    const std::string request = "GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + std::string(400, 'a');
    std::vector<std::unique_ptr<Connection>> slow;
    for (int i = 0; i < SLOW_SENDERS; ++i) {
        slow.push_back(std::make_unique<Connection>(port));
        (void)slow.back()->send(std::string_view(request).substr(0, 5));
    }
    std::atomic<bool> done{false};
    std::thread trickle([&] {
        for (std::size_t at = 5; !done && at < request.size(); ++at) {
            for (const auto& connection : slow) (void)connection->send(std::string_view(request).substr(at, 1));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto started = std::chrono::steady_clock::now();
    Connection real(port);
    const bool sent = real.send("GET /api/v1/desktop/release HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    (void)real.answer();
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    done = true;
    trickle.join();
    std::printf("%d slow senders: a real request %s answered after %.2f s; server %d threads, RSS %.1f MB\n",
                SLOW_SENDERS, sent ? "was" : "was not", waited, threads_of(server), resident_of(server) / MB);
}

// A sign-in of 64 KiB that the server refuses: a long member beside a
// wrong password, so that nothing of it is stored.
std::string stream_request() {
    constexpr std::size_t BODY_BYTES = 64 * 1024;
    const std::string head = R"({"email":"ann@example.com","password":"wrong","filler":")";
    const std::string body = head + std::string(BODY_BYTES - head.size() - 2, 'a') + "\"}";
    return "POST /api/v1/auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: application/json\r\n"
           "Content-Type: application/json\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

constexpr int STREAMS = 3;
constexpr auto STREAM_TIME = std::chrono::seconds(10);
// Requests a kept-alive stream sends ahead of their answers, as a client
// that pipelines them does.
constexpr long SENT_AHEAD = 16;

// One sender on a kept-alive connection: the requests go out while fewer
// than SENT_AHEAD wait for their answers, which another thread reads.
long kept_alive_stream(int port, const std::string& request, const std::atomic<bool>& done) {
    Connection connection(port);
    std::atomic<long> sent{0}, answered{0};
    std::atomic<bool> ended{false};
    std::thread reader([&] {
        while (!ended || answered < sent) {
            if (answered == sent) {
                std::this_thread::yield();
                continue;
            }
            if (!connection.answer()) break;
            ++answered;
        }
        ended = true;
    });
    while (!done && !ended) {
        if (sent - answered >= SENT_AHEAD) {
            std::this_thread::yield();
            continue;
        }
        if (!connection.send(request)) break;
        ++sent;
    }
    ended = true;
    reader.join();
    return answered;
}

// One sender opening a new connection for every request.
long new_connection_stream(int port, const std::string& request, const std::atomic<bool>& done) {
    long answered = 0;
    while (!done) {
        Connection connection(port, true);
        if (connection.send(request) && connection.answer()) ++answered;
    }
    return answered;
}

// STREAMS senders at once for STREAM_TIME, on one kept-alive connection
// each or on a new connection for every request. The server's memory is
// read twice a second meanwhile.
void stream_round(pid_t server, int port, bool kept_alive) {
    const std::string request = stream_request();
    std::atomic<bool> done{false};
    std::atomic<long> answered{0};
    std::vector<std::thread> senders;
    for (int i = 0; i < STREAMS; ++i) {
        senders.emplace_back([&] {
            answered +=
                kept_alive ? kept_alive_stream(port, request, done) : new_connection_stream(port, request, done);
        });
    }
    const double before = resident_of(server);
    double highest = before;
    const auto end = std::chrono::steady_clock::now() + STREAM_TIME;
    while (std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        highest = std::max(highest, resident_of(server));
    }
    done = true;
    for (std::thread& sender : senders) sender.join();
    const double after = resident_of(server);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    std::printf(
        "%d streams of 64 KiB POSTs, %s: %ld answered; server RSS %.1f MB before, highest %.1f MB, "
        "%.1f MB at the end, %.1f MB 2 s later; %d threads\n",
        STREAMS, kept_alive ? "kept-alive connections" : "a new connection each", answered.load(), before / MB,
        highest / MB, after / MB, resident_of(server) / MB, threads_of(server));
    std::fflush(stdout);
}

void demo_server_streams() {
    const bench::DemoServerProcess* demo = bench::DemoServerProcess::large();
    if (demo == nullptr) {
        std::fprintf(stderr, "the demo server did not start\n");
        std::exit(1);
    }
    const std::string& url = demo->base_url();
    const int port = std::stoi(url.substr(url.rfind(':') + 1));
    std::printf("demo server at start: RSS %.1f MB\n", resident_of(demo->pid()) / MB);
    for (int round = 1; round <= 3; ++round) stream_round(demo->pid(), port, true);
    for (int round = 1; round <= 2; ++round) stream_round(demo->pid(), port, false);
}

}  // namespace
}  // namespace norvex

int main(int argc, char** argv) {
    const bool streams_only = argc > 1 && std::string_view(argv[1]) == "--streams-only";
    std::printf("allocator %s\n", std::string(norvex::memory::program_allocator()).c_str());
    if (!streams_only) {
        int port = 0;
        const pid_t server = norvex::start_server(port);
        const std::string base = "http://127.0.0.1:" + std::to_string(port);
        const std::string token = norvex::sign_in(base);
        norvex::kept_connections(server, port, token);
        norvex::slow_senders(server, port);
        ::kill(server, SIGKILL);
        ::waitpid(server, nullptr, 0);
    }
    norvex::demo_server_streams();
    return 0;
}
