#include "security/secret.h"

#include <sys/mman.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include <algorithm>
#include <cstdint>
#include <new>

namespace norvex::secret_detail {

void wipe(void* data, std::size_t size) { OPENSSL_cleanse(data, size); }

void* allocate(std::size_t size) {
    void* data = ::operator new(size);
    std::memset(data, 0, size);
    return data;
}

void release(void* data, std::size_t size, std::size_t given_back) {
    if (given_back < size) wipe(static_cast<char*>(data) + given_back, size - given_back);
    ::operator delete(data);
}

void give_back(void* data, std::size_t from, std::size_t to) {
    if (to <= from) return;
    char* bytes = static_cast<char*>(data);
    wipe(bytes + from, to - from);
    // Only whole pages of the buffer's zero front: a page that reaches past
    // `to` holds text still in use, and one before the buffer's start may
    // belong to the allocator. The page holding `from` counts from its start
    // when that lies in the buffer, since all before `from` is zero already.
    static const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(bytes);
    const std::uintptr_t first_whole = (start + page - 1) & ~(page - 1);
    const std::uintptr_t begin = std::max(first_whole, (start + from) & ~(page - 1));
    const std::uintptr_t end = (start + to) & ~(page - 1);
    // Private anonymous pages dropped this way read as zeros when touched
    // again, which is what the wipe left there. A refusal only leaves them
    // resident, wiped.
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

}  // namespace norvex::secret_detail
