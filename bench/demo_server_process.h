#pragma once
// The demo's stand-in server in a process of its own, serving the large
// sample account over plain HTTP on loopback, as scripts/demo runs it: what
// it spends (writing the answers, sending them) is then apart from the
// program's own threads, and can be read on its own.

#include <sys/types.h>

#include <string>

namespace norvex::bench {

class DemoServerProcess {
public:
    // Started on first use, stopped when the benchmarks end; null when it
    // could not be started.
    static const DemoServerProcess* large();

    const std::string& base_url() const { return base_url_; }
    pid_t pid() const { return pid_; }
    // The CPU time the server's process has spent so far, all its threads.
    double cpu_ms() const;

private:
    DemoServerProcess(pid_t pid, std::string base_url) : pid_(pid), base_url_(std::move(base_url)) {}

    pid_t pid_;
    std::string base_url_;
};

// The CPU time of this whole process so far, all its threads.
double process_cpu_ms();

}  // namespace norvex::bench
