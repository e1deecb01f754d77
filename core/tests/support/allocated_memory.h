#pragma once
// What the program holds allocated, counted by the allocator rather than
// read off the system: every block of the malloc family and operator new
// (through the sanitizer's allocator hooks, so curl's and OpenSSL's blocks
// count too) and the secrets' own page mappings, counted at their mapped
// size. A bound on these means the same on every machine and in every
// sanitized build: the sanitizer's shadow memory and quarantine, the
// kernel's page handling and the load of the machine are not in it.
//
// The count is the whole process's, the loopback servers' threads included;
// it starts before main, so blocks made before a measurement and freed
// during it are counted out as they were counted in. In a build without a
// sanitizer there are no hooks (`available()` is false) and the bounds are
// left to the memory benchmarks.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "base/secret.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define NORVEX_ALLOCATED_MEMORY_COUNT 1
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                              void (*free_hook)(const volatile void*));
int __sanitizer_get_ownership(const volatile void* pointer);
std::size_t __sanitizer_get_allocated_size(const volatile void* pointer);
}
#endif

namespace norvex::testing {

namespace allocated_memory_detail {

inline std::atomic<std::int64_t> live{0};
inline std::atomic<std::int64_t> peak{0};

inline void add(std::int64_t change) {
    const std::int64_t now = live.fetch_add(change, std::memory_order_relaxed) + change;
    if (change <= 0) return;
    std::int64_t seen = peak.load(std::memory_order_relaxed);
    while (now > seen && !peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {}
}

#ifdef NORVEX_ALLOCATED_MEMORY_COUNT
inline void on_malloc(const volatile void*, std::size_t size) { add(static_cast<std::int64_t>(size)); }

inline void on_free(const volatile void* pointer) {
    if (pointer == nullptr || !__sanitizer_get_ownership(pointer)) return;
    add(-static_cast<std::int64_t>(__sanitizer_get_allocated_size(pointer)));
}

inline void on_mapping(std::ptrdiff_t change) { add(change); }

inline bool install() {
    // A process takes only a few pairs of hooks: one for the whole run.
    if (__sanitizer_install_malloc_and_free_hooks(&on_malloc, &on_free) == 0) return false;
    secret_detail::observe_mappings(&on_mapping);
    return true;
}
#else
inline bool install() { return false; }
#endif

// Installed while the program starts, before the tests make what they measure.
inline const bool installed = install();

}  // namespace allocated_memory_detail

// The most the program held allocated from its making on, beyond what it
// held when it was made.
class AllocatedPeak {
public:
    static bool available() { return allocated_memory_detail::installed; }

    AllocatedPeak() : start_(allocated_memory_detail::live.load()) { allocated_memory_detail::peak.store(start_); }

    double bytes() const { return static_cast<double>(allocated_memory_detail::peak.load() - start_); }

private:
    std::int64_t start_;
};

}  // namespace norvex::testing
