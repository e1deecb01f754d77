// Linked ahead of the C library, mimalloc takes every malloc, free, new and
// delete of the process, Qt's included. The account load makes and drops
// about a million small strings (the answers' ids and ciphertexts, then the
// decoded fields); glibc's allocator spends a third of the load on them,
// most of it merging freed chunks, and mimalloc's free lists a small part.

#include "program_allocator/program_allocator.h"

#include <mimalloc.h>

#include <mutex>

namespace norvex::memory {
namespace {

// Memory freed is handed back to the system half a second after its last
// use rather than after 25 ms: the stages of one load, and a reload, take
// the pages the previous one freed instead of faulting in fresh ones.
constexpr long DECOMMIT_DELAY_MS = 500;

[[maybe_unused]] const bool configured = [] {
    mi_option_set(mi_option_decommit_delay, DECOMMIT_DELAY_MS);
    return true;
}();

std::mutex window_mutex;
int open_windows = 0;

}  // namespace

std::string_view program_allocator() { return "mimalloc"; }

void release_freed_memory() { mi_collect(true); }

ReleaseWindow::ReleaseWindow() {
    const std::lock_guard lock(window_mutex);
    if (open_windows++ == 0) mi_option_set(mi_option_decommit_delay, 0);
}

ReleaseWindow::~ReleaseWindow() {
    const std::lock_guard lock(window_mutex);
    if (--open_windows == 0) mi_option_set(mi_option_decommit_delay, DECOMMIT_DELAY_MS);
}

}  // namespace norvex::memory
