/*
 * Runs the demo server as a child process and reads CPU times. large() finds a free port, forks
 * and execs the server on it, then waits for the first line of the child's stdout, which arrives
 * through a pipe and carries the base URL. The pid is kept twice: in the returned object for
 * cpu_ms(), and in started_pid for the exit handler that stops the server.
 */
#include "demo_server_process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>

namespace norvex::bench {

namespace {

// A port nothing listens on now; the server takes it a moment later.
int free_loopback_port() {
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    if (probe < 0) return -1;
    // The port stays 0, so bind lets the kernel choose a free one and getsockname reads the choice
    // back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = -1;
    if (::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(probe);
    return port;
}

// The server's first line names its address once it listens.
std::string read_base_url(int from) {
    // Read one byte at a time up to the newline; end of file also ends the loop, and a line
    // without the banner gives an empty URL.
    std::string line;
    char c = 0;
    while (::read(from, &c, 1) == 1 && c != '\n') line += c;
    constexpr std::string_view BANNER = "Norvex demo server on ";
    if (!line.starts_with(BANNER)) return {};
    const std::size_t end = line.find(' ', BANNER.size());
    return line.substr(BANNER.size(), end == std::string::npos ? std::string::npos : end - BANNER.size());
}

// Stays -1 until a fork succeeds; stop_server tests it because kill with -1 would signal every
// process it may reach.
pid_t started_pid = -1;

void stop_server() {
    if (started_pid > 0) ::kill(started_pid, SIGTERM);
}

}  // namespace

const DemoServerProcess* DemoServerProcess::large() {
    // Initialised once, so a failed start is remembered as null and not tried again.
    static const DemoServerProcess* server = []() -> const DemoServerProcess* {
        const std::string port = std::to_string(free_loopback_port());
        int ends[2];
        if (port == "-1" || ::pipe(ends) != 0) return nullptr;
        const pid_t pid = ::fork();
        if (pid < 0) return nullptr;
        if (pid == 0) {
            // Only what is safe between fork and exec in a process with threads.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            ::dup2(ends[1], STDOUT_FILENO);
            ::close(ends[0]);
            ::close(ends[1]);
            const char* arguments[] = {NORVEX_DEMO_SERVER, "--large", "--port", port.c_str(), nullptr};
            ::execv(NORVEX_DEMO_SERVER, const_cast<char* const*>(arguments));
            ::_exit(127);
        }
        ::close(ends[1]);
        // The write end had to be closed here first: while the parent held it, a child that died
        // early would never produce end of file.
        std::string url = read_base_url(ends[0]);
        ::close(ends[0]);
        // Recorded before the URL is checked, so a child that gave no usable banner is still
        // stopped at exit.
        started_pid = pid;
        std::atexit(&stop_server);
        if (url.empty()) return nullptr;
        return new DemoServerProcess(pid, std::move(url));
    }();
    return server;
}

double DemoServerProcess::cpu_ms() const {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The fields after the command's closing parenthesis; utime and stime
    // are the 12th and 13th of them.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    // Skips the parenthesis and the space after it, so the first field read is the process state.
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int index = 1; index <= 13 && fields >> field; ++index) {
        if (index >= 12) ticks += std::strtod(field.c_str(), nullptr);
    }
    // Ticks to milliseconds: at 100 ticks per second, 250 ticks are 2,500 ms.
    return ticks * 1e3 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

double process_cpu_ms() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

}  // namespace norvex::bench
