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
// free memory under mimalloc, so every thread that freed much calls it.
void release_freed_memory();

}  // namespace norvex::memory
