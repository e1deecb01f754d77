#pragma once
// Looks into every block of memory that goes back to the allocator while a
// scan runs, and counts those that still hold one of the scan's texts: the
// freed-memory check of passwords and keys. It uses AddressSanitizer's
// allocator hooks, so it works only in sanitized builds (`available()`),
// and sees every block freed through the C allocator, those of curl and of
// OpenSSL included.
//
// Only frees on the thread that started the scan and on the runtime's
// workers count: the loopback servers of the tests must read the secrets
// they are sent, on threads of their own.

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define NORVEX_FREED_MEMORY_SCAN 1
// The allocator interface of the sanitizer runtime (its header is not
// installed with every compiler).
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                              void (*free_hook)(const volatile void*));
int __sanitizer_get_ownership(const volatile void* pointer);
std::size_t __sanitizer_get_allocated_size(const volatile void* pointer);
void __sanitizer_print_stack_trace();
}
#endif

namespace norvex::testing {

namespace freed_memory_detail {

inline std::atomic<bool> scanning{false};
inline std::atomic<int> found{0};
inline std::thread::id scanning_thread;
inline std::vector<std::string> needles;  // not changed while scanning

inline bool counts_here() {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return std::strcmp(name, "norvex-runtime") == 0 || std::this_thread::get_id() == scanning_thread;
}

inline bool holds(const volatile unsigned char* block, std::size_t size, std::string_view needle) {
    for (std::size_t start = 0; start + needle.size() <= size; ++start) {
        std::size_t matched = 0;
        while (matched < needle.size() && block[start + matched] == static_cast<unsigned char>(needle[matched])) {
            ++matched;
        }
        if (matched == needle.size()) return true;
    }
    return false;
}

#ifdef NORVEX_FREED_MEMORY_SCAN
inline void on_free(const volatile void* pointer) {
    if (!scanning.load(std::memory_order_relaxed) || pointer == nullptr) return;
    if (!__sanitizer_get_ownership(pointer) || !counts_here()) return;
    const std::size_t size = __sanitizer_get_allocated_size(pointer);
    const auto* block = static_cast<const volatile unsigned char*>(pointer);
    for (const std::string& needle : needles) {
        if (holds(block, size, needle)) {
            found.fetch_add(1);
            if (std::getenv("NORVEX_SCAN_TRACE") != nullptr) __sanitizer_print_stack_trace();
            return;
        }
    }
}

inline void on_malloc(const volatile void*, std::size_t) {}
#endif

}  // namespace freed_memory_detail

class FreedMemoryScan {
public:
    static bool available() {
#ifdef NORVEX_FREED_MEMORY_SCAN
        // At most a few hooks can be installed in a process: once is enough.
        static const bool installed = __sanitizer_install_malloc_and_free_hooks(&freed_memory_detail::on_malloc,
                                                                                &freed_memory_detail::on_free) != 0;
        return installed;
#else
        return false;
#endif
    }

    // Starts counting the freed blocks that hold any of the texts (made
    // before the call: their own temporaries would be counted too).
    // NORVEX_SCAN_TRACE=1 prints where each block found was freed.
    void start(std::vector<std::string> texts) {
        namespace d = freed_memory_detail;
        d::needles = std::move(texts);
        d::scanning_thread = std::this_thread::get_id();
        d::found = 0;
        d::scanning = true;
    }

    // The blocks found since `start`.
    int stop() {
        namespace d = freed_memory_detail;
        d::scanning = false;
        return d::found.load();
    }
};

}  // namespace norvex::testing
