#pragma once
// The CPU time of the calling thread: what the UI thread itself spent, apart
// from the time it waited for a worker or the machine gave to others.

#include <time.h>

namespace norvex::bench {

inline double thread_cpu_ms() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

}  // namespace norvex::bench
