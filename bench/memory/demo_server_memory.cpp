// The stand-in server of the local demo, serving the large sample account,
// as a program's connection pool meets it: twenty connections opened one
// after another and kept open, each asking for the account's portfolio
// (its largest answer), the server's resident memory read after each; then
// 600 clients that send their requests a byte at a time and never finish
// them, and how long a real request waits beside them.
//
// The server runs in a child process of its own, so only its memory is
// read. Goals: the server's memory does not grow with each connection kept
// open; a real request beside the slow senders is answered at once.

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
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "api/jobs/session.h"
#include "api/runtime.h"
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
    explicit Connection(int port) : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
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

    // Reads one answer with a Content-Length whole; its body's size.
    std::size_t answer() const {
        std::string received;
        char chunk[65536];
        std::size_t head_end = std::string::npos;
        std::size_t length = 0;
        for (;;) {
            if (head_end != std::string::npos && received.size() >= head_end + 4 + length) return length;
            const ssize_t got = ::recv(socket_, chunk, sizeof chunk, 0);
            if (got <= 0) return 0;
            received.append(chunk, static_cast<std::size_t>(got));
            if (head_end == std::string::npos && (head_end = received.find("\r\n\r\n")) != std::string::npos) {
                const std::size_t at = received.find("Content-Length: ");
                if (at == std::string::npos || at > head_end) return 0;
                length = std::stoull(received.substr(at + 16));
            }
        }
    }

private:
    int socket_;
    bool connected_ = false;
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
        const std::size_t body = kept.back()->send(request) ? kept.back()->answer() : 0;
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

}  // namespace
}  // namespace norvex

int main() {
    int port = 0;
    const pid_t server = norvex::start_server(port);
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    std::printf("allocator %s\n", std::string(norvex::memory::program_allocator()).c_str());
    const std::string token = norvex::sign_in(base);
    norvex::kept_connections(server, port, token);
    norvex::slow_senders(server, port);
    ::kill(server, SIGKILL);
    ::waitpid(server, nullptr, 0);
    return 0;
}
