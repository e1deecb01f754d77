// Linked ahead of the C library, mimalloc takes every malloc, free, new and
// delete of the process, Qt's included. The account load makes and drops
// about a million small strings (the answers' ids and ciphertexts, then the
// decoded fields); glibc's allocator spends a third of the load on them,
// most of it merging freed chunks, and mimalloc's free lists a small part.

#include "program_allocator/program_allocator.h"

#include <sys/mman.h>

#include <mimalloc.h>

#include <cstdint>
#include <mutex>

namespace norvex::memory {
namespace {

// Memory freed is handed back to the system half a second after its last
// use rather than after 25 ms: the stages of one load, and a reload, take
// the pages the previous one freed instead of faulting in fresh ones.
constexpr long DECOMMIT_DELAY_MS = 500;

// The address space the heap's segments are taken from while it lasts (then
// mimalloc asks the system for more, as it otherwise would), so that its
// pages can be advised as one range. Reserved only: it takes no memory, and
// none is counted against the system's commit limit until written.
constexpr std::size_t HEAP_RANGE_BYTES = std::size_t{16} << 30;
// mimalloc finds a block's segment by masking its address, so its segments,
// and the range they are carved from, are aligned to their size (32 MiB).
constexpr std::size_t HEAP_RANGE_ALIGNMENT = std::size_t{64} << 20;

struct HeapRange {
    void* start = nullptr;
    std::size_t size = 0;
};

// mimalloc keeps a map of the addresses its segments occupy, one bit a
// segment, that covers the lowest 20 TiB only: it is how the allocator tells
// its own blocks from others (mi_is_in_heap_region). A mapping placed where
// the kernel likes, just under the stack at 0x7f..., lies far beyond it, and
// every block of the heap would read as foreign. The range is asked for at
// the first free place from 8 TiB up, clear of the 2-6 TiB where mimalloc
// places segments it maps itself.
constexpr std::uintptr_t HEAP_RANGE_FIRST_PLACE = std::uintptr_t{8} << 40;
constexpr std::uintptr_t HEAP_RANGE_PLACE_STEP = std::uintptr_t{1} << 40;
constexpr std::uintptr_t SEGMENT_MAP_END = std::uintptr_t{20} << 40;

void* map_reserved(void* place, std::size_t bytes, int extra_flags) {
    void* mapped = ::mmap(place, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | extra_flags,
                          -1, 0);
    return mapped == MAP_FAILED ? nullptr : mapped;
}

// A reservation inside the segment map's reach; else (a kernel that knows no
// MAP_FIXED_NOREPLACE treats the place as a hint it may ignore) anywhere.
void* map_within_segment_map(std::size_t bytes) {
    for (std::uintptr_t place = HEAP_RANGE_FIRST_PLACE; place + bytes <= SEGMENT_MAP_END;
         place += HEAP_RANGE_PLACE_STEP) {
        void* mapped = map_reserved(reinterpret_cast<void*>(place), bytes, MAP_FIXED_NOREPLACE);
        if (mapped == reinterpret_cast<void*>(place)) return mapped;
        if (mapped != nullptr) ::munmap(mapped, bytes);
    }
    return map_reserved(nullptr, bytes, 0);
}

// Small pages until a large load asks for huge ones. None when the range
// cannot be reserved (a system that commits every mapping): the heap then
// comes from the system directly.
HeapRange reserve_heap_range() {
    const std::size_t mapped = HEAP_RANGE_BYTES + HEAP_RANGE_ALIGNMENT;
    void* raw = map_within_segment_map(mapped);
    if (raw == nullptr) return {};
    const auto begin = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (begin + HEAP_RANGE_ALIGNMENT - 1) & ~(HEAP_RANGE_ALIGNMENT - 1);
    if (aligned > begin) ::munmap(raw, aligned - begin);
    const std::uintptr_t end = begin + mapped;
    if (end > aligned + HEAP_RANGE_BYTES) {
        ::munmap(reinterpret_cast<void*>(aligned + HEAP_RANGE_BYTES), end - (aligned + HEAP_RANGE_BYTES));
    }
    HeapRange range{reinterpret_cast<void*>(aligned), HEAP_RANGE_BYTES};
    ::madvise(range.start, range.size, MADV_NOHUGEPAGE);
    // Not committed: a segment given back to the range is decommitted
    // (its pages handed back), as one given back to the system would be.
    if (!mi_manage_os_memory(range.start, range.size, false, false, true, -1)) {
        ::munmap(range.start, range.size);
        return {};
    }
    return range;
}

HeapRange heap_range;

[[maybe_unused]] const bool configured = [] {
    mi_option_set(mi_option_decommit_delay, DECOMMIT_DELAY_MS);
    heap_range = reserve_heap_range();
    return true;
}();

std::mutex window_mutex;
int open_windows = 0;
int open_load_windows = 0;

void advise_heap_range(int advice) {
    if (heap_range.start != nullptr) ::madvise(heap_range.start, heap_range.size, advice);
}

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

LargeLoadWindow::LargeLoadWindow() {
    const std::lock_guard lock(window_mutex);
    if (open_load_windows++ == 0) advise_heap_range(MADV_HUGEPAGE);
}

LargeLoadWindow::~LargeLoadWindow() {
    const std::lock_guard lock(window_mutex);
    if (--open_load_windows == 0) advise_heap_range(MADV_NOHUGEPAGE);
}

}  // namespace norvex::memory
