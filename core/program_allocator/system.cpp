#include "program_allocator/program_allocator.h"

#include <malloc.h>

namespace norvex::memory {

std::string_view program_allocator() { return "glibc"; }

// The sanitizers' allocators take the call too and keep their own policy.
void release_freed_memory() { malloc_trim(0); }

// The C library's allocator hands back only when asked.
ReleaseWindow::ReleaseWindow() = default;
ReleaseWindow::~ReleaseWindow() = default;

// The C library's heap (and the sanitizers') keeps its own page policy.
LargeLoadWindow::LargeLoadWindow() = default;
LargeLoadWindow::~LargeLoadWindow() = default;

}  // namespace norvex::memory
