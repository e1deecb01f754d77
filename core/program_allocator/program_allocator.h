#pragma once

#include <string_view>

namespace norvex::memory {

// The allocator every malloc and new of this program goes to: "mimalloc"
// where the program is linked with it, else "glibc" (the C library's; the
// sanitizers' builds bring one of their own).
std::string_view program_allocator();

// Hands the memory that the calling thread's allocator holds free back to
// the system now, rather than after its delay or never: after a large load,
// most of what the load made has just been freed. Each thread keeps its own
// free memory under mimalloc, so every thread that freed much calls it,
// inside one ReleaseWindow.
void release_freed_memory();

// While one lives, memory that any thread frees is handed back at once
// rather than after the allocator's delay. The delay is the whole process's
// setting: a release made on several threads keeps one window open until the
// last of them is done, or a thread finishing early would set the delay back
// under another one's release, whose memory would then wait for a later
// allocation on its thread (a worker may stay idle for minutes).
class ReleaseWindow {
public:
    ReleaseWindow();
    ~ReleaseWindow();
    ReleaseWindow(const ReleaseWindow&) = delete;
    ReleaseWindow& operator=(const ReleaseWindow&) = delete;
};

}  // namespace norvex::memory
