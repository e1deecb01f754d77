// The counting allocator of the memory programs (counted_allocation.h).

#include "counted_allocation.h"

#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>

#ifdef NORVEX_PROGRAM_ALLOCATOR_MIMALLOC
#include <mimalloc.h>

namespace {

// Changed by every thread that allocates. Relaxed order is enough since each is a figure of its
// own and guards no other data; read together, they may be a moment apart.
std::atomic<std::int64_t> live_bytes{0};
std::atomic<std::int64_t> live_blocks{0};
std::atomic<std::int64_t> peak_bytes{0};

#ifdef NORVEX_UNCOUNTED
bool counting() { return false; }
#else
bool counting() { return true; }

// Raises the peak without a lock. A failed exchange loads the current peak, and the comparison is
// made again: with a peak of 100 and `now` at 150, another thread's 170 arriving first ends the
// loop with 170 kept.
void raise_peak(std::int64_t now) {
    std::int64_t peak = peak_bytes.load(std::memory_order_relaxed);
    while (now > peak && !peak_bytes.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {}
}

// Counts a new block and passes it through, so it can wrap an allocation call directly. The usable
// size is counted, not the requested one, because it can be asked again on release, when the
// request is no longer known. A failed allocation counts nothing.
void* noted(void* block) {
    if (block != nullptr) {
        const auto size = static_cast<std::int64_t>(mi_usable_size(block));
        raise_peak(live_bytes.fetch_add(size, std::memory_order_relaxed) + size);
        live_blocks.fetch_add(1, std::memory_order_relaxed);
    }
    return block;
}

// The reverse of noted. It must run before the block is released, as the size is read from the
// block.
void unnoted(void* block) {
    if (block == nullptr) return;
    live_bytes.fetch_sub(static_cast<std::int64_t>(mi_usable_size(block)), std::memory_order_relaxed);
    live_blocks.fetch_sub(1, std::memory_order_relaxed);
}
#endif

}  // namespace

#ifndef NORVEX_UNCOUNTED
extern "C" {
// These C names replace the library's for the whole program, which is how allocations made inside
// linked libraries are counted as well.
void* malloc(std::size_t size) noexcept { return noted(mi_malloc(size)); }
void* calloc(std::size_t count, std::size_t size) noexcept { return noted(mi_calloc(count, size)); }
void free(void* block) noexcept {
    unnoted(block);
    mi_free(block);
}
// Counts the difference in usable size: growing from 64 to 160 bytes adds 96, and shrinking adds a
// negative amount. The old size is read first because the block may be gone after the call. The
// block count rises only when `block` is null, where realloc acts as malloc.
void* realloc(void* block, std::size_t size) noexcept {
    const auto before = static_cast<std::int64_t>(block == nullptr ? 0 : mi_usable_size(block));
    void* moved = mi_realloc(block, size);
    // A failed realloc leaves the block as it was.
    if (moved != nullptr) {
        const std::int64_t grown = static_cast<std::int64_t>(mi_usable_size(moved)) - before;
        raise_peak(live_bytes.fetch_add(grown, std::memory_order_relaxed) + grown);
        if (block == nullptr) live_blocks.fetch_add(1, std::memory_order_relaxed);
    }
    return moved;
}
// The product is checked before use, since a wrapped one would yield a block far too small. The
// counting is left to realloc.
void* reallocarray(void* block, std::size_t count, std::size_t size) noexcept {
    std::size_t total = 0;
    if (__builtin_mul_overflow(count, size, &total)) {
        errno = ENOMEM;
        return nullptr;
    }
    return realloc(block, total);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size) noexcept {
    const int failed = mi_posix_memalign(out, alignment, size);
    // On failure `out` may hold no valid block, so it is counted only after success.
    if (failed == 0) noted(*out);
    return failed;
}
void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
    return noted(mi_aligned_alloc(alignment, size));
}
void* memalign(std::size_t alignment, std::size_t size) noexcept { return noted(mi_memalign(alignment, size)); }
void* valloc(std::size_t size) noexcept { return noted(mi_valloc(size)); }
void* pvalloc(std::size_t size) noexcept { return noted(mi_pvalloc(size)); }
// Must answer from the same allocator that made the block, like the rest of the family.
std::size_t malloc_usable_size(void* block) noexcept { return mi_usable_size(block); }
}
#endif

// Mimalloc's library defines operator new and delete of its own, which no
// malloc above (or a heap profiler's) would see: these go through malloc.
namespace {

// A size of zero becomes one byte, because operator new has to return a non-null pointer even
// then, and null here means failure.
void* malloc_for_new(std::size_t size) noexcept { return malloc(size == 0 ? 1 : size); }

void* malloc_for_new(std::size_t size, std::align_val_t alignment) noexcept {
    void* block = nullptr;
    return posix_memalign(&block, static_cast<std::size_t>(alignment), size == 0 ? 1 : size) == 0 ? block : nullptr;
}

// The optional argument picks the overload above: none goes to malloc, an alignment goes to
// posix_memalign. Null becomes the exception that plain new promises; the nothrow forms call
// malloc_for_new directly and return the null.
template <class... Alignment>
void* counted_new(std::size_t size, Alignment... alignment) {
    void* block = malloc_for_new(size, alignment...);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

}  // namespace

void* operator new(std::size_t size) { return counted_new(size); }
void* operator new[](std::size_t size) { return counted_new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return malloc_for_new(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return malloc_for_new(size); }
void* operator new(std::size_t size, std::align_val_t alignment) { return counted_new(size, alignment); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return counted_new(size, alignment); }
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return malloc_for_new(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return malloc_for_new(size, alignment);
}
// All forms of delete end in free, matching the malloc behind every new. Size and alignment are
// ignored, as free needs just the pointer.
void operator delete(void* block) noexcept { free(block); }
void operator delete[](void* block) noexcept { free(block); }
void operator delete(void* block, std::size_t) noexcept { free(block); }
void operator delete[](void* block, std::size_t) noexcept { free(block); }
void operator delete(void* block, std::align_val_t) noexcept { free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { free(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { free(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { free(block); }

#else

namespace {
// Without mimalloc nothing changes these, so every figure stays 0 and counting() tells the caller
// why.
std::atomic<std::int64_t> live_bytes{0};
std::atomic<std::int64_t> live_blocks{0};
std::atomic<std::int64_t> peak_bytes{0};
bool counting() { return false; }
}  // namespace

#endif

namespace norvex::counted {

// The leading :: reaches the file's own function of the same name; without it this one would call
// itself.
bool counting() { return ::counting(); }
std::int64_t live_bytes() { return ::live_bytes.load(std::memory_order_relaxed); }
std::int64_t live_blocks() { return ::live_blocks.load(std::memory_order_relaxed); }
std::int64_t peak_live_bytes() { return ::peak_bytes.load(std::memory_order_relaxed); }
// The peak restarts from what is live now, not from zero, as the blocks already held belong to any
// later peak.
void reset_peak() { ::peak_bytes.store(::live_bytes.load(std::memory_order_relaxed), std::memory_order_relaxed); }

double status_bytes(std::string_view field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The colon must follow the name directly, so a field whose name merely begins with
        // `field` does not match.
        if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':') {
            // The number parser skips the blanks before the value and stops at the unit: 2048 kB
            // gives 2097152 bytes.
            return std::stod(line.substr(field.size() + 1)) * 1024;
        }
    }
    return 0;
}

}  // namespace norvex::counted
