#include "base/secret.h"

#include <sys/mman.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <new>

namespace norvex::secret_detail {

namespace {

std::size_t page_size() {
    static const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return page;
}

bool mapped(std::size_t size) { return size >= MAPPED_BYTES; }

std::size_t whole_pages(std::size_t size) { return (size + page_size() - 1) & ~(page_size() - 1); }

std::atomic<MappingObserver> mapping_observer{nullptr};

void mapping_changed(std::size_t before, std::size_t after) {
    const MappingObserver observer = mapping_observer.load(std::memory_order_relaxed);
    if (observer != nullptr) {
        observer(static_cast<std::ptrdiff_t>(whole_pages(after)) - static_cast<std::ptrdiff_t>(whole_pages(before)));
    }
}

// Private anonymous pages read as zeros until written and take no memory
// before.
void* map_pages(std::size_t size) {
    void* data = ::mmap(nullptr, whole_pages(size), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (data == MAP_FAILED) throw std::bad_alloc();
    // A huge page would bring two megabytes into memory at the first byte
    // written, whatever the buffer was sized for: a fresh buffer takes
    // memory as it fills in small pages.
    ::madvise(data, whole_pages(size), MADV_NOHUGEPAGE);
    mapping_changed(0, size);
    return data;
}

constexpr std::size_t HUGE_PAGE_BYTES = std::size_t{2} << 20;

}  // namespace

void observe_mappings(MappingObserver observer) { mapping_observer.store(observer, std::memory_order_relaxed); }

void wipe(void* data, std::size_t size) { OPENSSL_cleanse(data, size); }

// The pages of a long text are most of the time it takes to arrive where a
// fault is dear (a virtual machine), one fault every 4 KiB. A buffer that
// holds a huge page's worth already fills by huge pages as it grows: the
// memory a huge page brings in ahead of the bytes written is then never
// more than what the buffer holds.
bool fills_by_huge_pages(std::size_t held) { return held >= HUGE_PAGE_BYTES; }

void* allocate(std::size_t size) {
    if (mapped(size)) return map_pages(size);
    void* data = ::operator new(size);
    std::memset(data, 0, size);
    return data;
}

void* grow(void* data, std::size_t size, std::size_t grown, std::size_t used_from, std::size_t used_to) {
    if (mapped(size)) {
        // The kernel moves the pages themselves, when it cannot extend them
        // in place: no copy of the content is made, and none is left behind.
        void* moved = ::mremap(data, whole_pages(size), whole_pages(grown), MREMAP_MAYMOVE);
        if (moved == MAP_FAILED) throw std::bad_alloc();
        mapping_changed(size, grown);
        if (fills_by_huge_pages(used_to - used_from)) ::madvise(moved, whole_pages(grown), MADV_HUGEPAGE);
        return moved;
    }
    void* larger = allocate(grown);
    if (used_to > used_from) {
        std::memcpy(static_cast<char*>(larger) + used_from, static_cast<char*>(data) + used_from, used_to - used_from);
    }
    release(data, size, used_from, used_to);
    return larger;
}

void release(void* data, std::size_t size, std::size_t used_from, std::size_t used_to) {
    if (used_to > used_from) wipe(static_cast<char*>(data) + used_from, used_to - used_from);
    if (mapped(size)) {
        ::munmap(data, whole_pages(size));
        mapping_changed(size, 0);
        return;
    }
    ::operator delete(data);
}

void give_back(void* data, std::size_t from, std::size_t to, bool huge_pages) {
    if (to <= from) return;
    char* bytes = static_cast<char*>(data);
    wipe(bytes + from, to - from);
    // Only whole pages of the buffer's zero front: a page that reaches past
    // `to` holds text still in use, and one before the buffer's start may
    // belong to the allocator. The page holding `from` counts from its start
    // when that lies in the buffer, since all before `from` is zero already.
    // A buffer that fills by huge pages goes back by whole ones.
    const auto page = static_cast<std::uintptr_t>(page_size());
    const auto unit = huge_pages ? static_cast<std::uintptr_t>(HUGE_PAGE_BYTES) : page;
    const auto start = reinterpret_cast<std::uintptr_t>(bytes);
    const std::uintptr_t first_whole = (start + page - 1) & ~(page - 1);
    const std::uintptr_t begin = std::max(first_whole, (start + from) & ~(unit - 1));
    const std::uintptr_t end = (start + to) & ~(unit - 1);
    // Private anonymous pages dropped this way read as zeros when touched
    // again, which is what the wipe left there. A refusal only leaves them
    // resident, wiped.
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

}  // namespace norvex::secret_detail
