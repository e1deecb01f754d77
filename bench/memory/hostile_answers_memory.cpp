// The memory that hostile answers cost the client, as resident memory (peak
// RSS, from /proc) beyond what was resident before each case:
//
//   announced  eight answers at once (an account load's), each announcing
//              536 MB and then sending 128 bytes and nothing more, until
//              the client gives up on them
//   invalid    a 64 MB answer of bytes that are not UTF-8, through the
//              server client's send (the body made text with U+FFFD)
//   manifest   a 60 MB release manifest of such bytes, through the update
//              check
//
// A peer here is a process of its own (a plain HTTP server on loopback),
// so none of its memory counts. Goals: the announced answers hold no more
// than a few MiB each beyond what arrived; a bad answer costs at most three
// times its size.

#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "api/jobs/updates.h"
#include "counted/counted_allocation.h"
#include "net/client.h"
#include "net/http.h"
#include "net/runtime.h"
#include "program_allocator/program_allocator.h"
#include "support/job_testing.h"

namespace norvex {
namespace {

constexpr double MB = 1e6;
constexpr std::size_t ANNOUNCED = 536'000'000;
constexpr std::size_t ANNOUNCED_SENT = 128;
constexpr int ANNOUNCING_ANSWERS = 8;
constexpr std::size_t INVALID_BODY = 64'000'000;
constexpr std::size_t INVALID_MANIFEST = 60'000'000;

// What the peer answers for each path.
void answer(int connection, std::string_view path) {
    std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n";
    std::size_t length = 0;
    std::size_t sent = 0;
    if (path.starts_with("/announced")) {
        length = ANNOUNCED;
        sent = ANNOUNCED_SENT;
    } else {
        length = path.starts_with("/api/v1/desktop/release") ? INVALID_MANIFEST : INVALID_BODY;
        sent = length;
    }
    head += "Content-Length: " + std::to_string(length) + "\r\n\r\n";
    (void)::send(connection, head.data(), head.size(), MSG_NOSIGNAL);
    const std::string chunk(1 << 20, '\xFF');
    for (std::size_t done = 0; done < sent;) {
        const std::size_t part = std::min(chunk.size(), sent - done);
        const ssize_t written = ::send(connection, chunk.data(), part, MSG_NOSIGNAL);
        if (written <= 0) return;
        done += static_cast<std::size_t>(written);
    }
    // An announced answer then stalls until the client gives up.
    char ignored[256];
    while (::recv(connection, ignored, sizeof ignored, 0) > 0) {}
}

void serve(int listener) {
    for (;;) {
        const int connection = ::accept(listener, nullptr, nullptr);
        if (connection < 0) continue;
        std::thread([connection] {
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
                if (got <= 0) break;
                request.append(buffer, static_cast<std::size_t>(got));
            }
            const std::size_t start = request.find(' ') + 1;
            answer(connection, std::string_view(request).substr(start, request.find(' ', start) - start));
            ::close(connection);
        }).detach();
    }
}

// Starts the peer in a child process; gives its port.
int start_peer() {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(listener, 64) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        std::perror("peer");
        std::exit(1);
    }
    if (::fork() == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        serve(listener);
    }
    ::close(listener);
    return ntohs(address.sin_port);
}

void reset_peak() {
    memory::release_freed_memory();
    std::ofstream("/proc/self/clear_refs") << "5";
}

double resident() { return counted::status_bytes("VmRSS"); }
double peak_resident() { return counted::status_bytes("VmHWM"); }

void report(const char* name, double before, double body_bytes) {
    const double grown = peak_resident() - before;
    std::printf("%-10s peak RSS beyond the start %8.1f MB for %8.1f MB of answer (%.2f times)\n", name, grown / MB,
                body_bytes / MB, grown / body_bytes);
}

void report_announced(double before) {
    const double grown = peak_resident() - before;
    std::printf("%-10s peak RSS beyond the start %8.1f MB for %d answers of %zu bytes (%.2f MB an answer)\n",
                "announced", grown / MB, ANNOUNCING_ANSWERS, ANNOUNCED_SENT, grown / MB / ANNOUNCING_ANSWERS);
}

void announced(const std::string& base) {
    auto client = http::Client::create({"memory/1", std::chrono::milliseconds(3000), json::SERVER_BODY_LIMIT});
    if (!client) std::exit(1);
    reset_peak();
    const double before = resident();
    std::vector<runtime::JoinHandle<Result<http::Response, http::TransportError>>> answers;
    for (int i = 0; i < ANNOUNCING_ANSWERS; ++i) {
        answers.push_back(
            runtime::spawn(client->perform({http::Method::Get, base + "/announced/" + std::to_string(i), {}, {}})));
    }
    for (auto& handle : answers) (void)testing::wait_for(handle, std::chrono::seconds(60));
    report_announced(before);
}

void invalid(const std::string& base) {
    auto client = api::NorvexClient::create(base, std::nullopt, Locale::En);
    if (!client) std::exit(1);
    reset_peak();
    const double before = resident();
    auto answer =
        testing::run_job(client->send(api::Method::Get, "/api/v1/account", std::nullopt), std::chrono::seconds(120));
    if (!answer || !answer->has_value() || !answer->value()) std::fprintf(stderr, "invalid: no answer\n");
    report("invalid", before, INVALID_BODY);
}

void manifest(const std::string& base) {
    auto client = api::NorvexClient::create(base, std::nullopt, Locale::En);
    if (!client) std::exit(1);
    reset_peak();
    const double before = resident();
    (void)testing::run_job(jobs::check_for_updates(*client), std::chrono::seconds(120));
    report("manifest", before, INVALID_MANIFEST);
}

}  // namespace
}  // namespace norvex

int main() {
    const std::string base = "http://127.0.0.1:" + std::to_string(norvex::start_peer());
    std::printf("allocator %s\n", std::string(norvex::memory::program_allocator()).c_str());
    norvex::announced(base);
    norvex::invalid(base);
    norvex::manifest(base);
    return 0;
}
