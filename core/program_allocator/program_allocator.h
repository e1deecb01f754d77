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

// While one lives, the heap takes the fresh memory it needs two mebibytes at
// a time (transparent huge pages) rather than by 4 KiB pages; otherwise, and
// once the last one is gone, by small pages as it is used. A large load
// (the account's data, its first figures) writes a hundred megabytes or
// more into memory it has never touched, and each small page costs a fault
// of its own at the first write: where faults are dear (a virtual machine)
// those were half of the load. Memory still grows only with what the heap
// hands out, by at most one huge page ahead of it, and what the load frees
// goes back as before (giving a range back splits the huge pages it
// covers). Outside a load the heap is advised small pages again, so that
// the kernel does not gather the small pages that stay in use into huge
// ones, which would bring the freed ones around them back.
class LargeLoadWindow {
public:
    LargeLoadWindow();
    ~LargeLoadWindow();
    LargeLoadWindow(const LargeLoadWindow&) = delete;
    LargeLoadWindow& operator=(const LargeLoadWindow&) = delete;
};

}  // namespace norvex::memory
