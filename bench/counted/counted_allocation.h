#pragma once
// The bytes a memory program holds allocated, counted block by block: its
// malloc family and operator new (counted_allocation.cpp, linked into the
// program) take every allocation of the process, Qt's, curl's and OpenSSL's
// too, and hand it to mimalloc. Where the program does not run on mimalloc
// (the sanitizers' builds), or is built with NORVEX_UNCOUNTED for a heap
// profiler whose own malloc the count would hide, nothing is counted.

#include <cstdint>
#include <string_view>

namespace norvex::counted {

bool counting();
std::int64_t live_bytes();
std::int64_t live_blocks();
// The most live bytes since the last reset_peak.
std::int64_t peak_live_bytes();
void reset_peak();

// What the system counts of the process: a field of /proc/self/status given
// in kB (VmRSS, VmHWM, RssAnon), in bytes; 0 when it has none.
double status_bytes(std::string_view field);

}  // namespace norvex::counted
