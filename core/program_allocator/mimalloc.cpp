// Linked ahead of the C library, mimalloc takes every malloc, free, new and
// delete of the process, Qt's included. The account load makes and drops
// about a million small strings (the answers' ids and ciphertexts, then the
// decoded fields); glibc's allocator spends a third of the load on them,
// most of it merging freed chunks, and mimalloc's free lists a small part.

#include "program_allocator/program_allocator.h"

#include <mimalloc.h>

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

}  // namespace

std::string_view program_allocator() { return "mimalloc"; }

void release_freed_memory() {
    // Without the delay, what the collection frees is handed back at once,
    // not left for a later allocation of this thread to notice.
    mi_option_set(mi_option_decommit_delay, 0);
    mi_collect(true);
    mi_option_set(mi_option_decommit_delay, DECOMMIT_DELAY_MS);
}

}  // namespace norvex::memory
