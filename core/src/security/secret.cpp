#include "security/secret.h"

#include <openssl/crypto.h>

#include <new>

namespace norvex::secret_detail {

void wipe(void* data, std::size_t size) { OPENSSL_cleanse(data, size); }

void* allocate(std::size_t size) {
    void* data = ::operator new(size);
    std::memset(data, 0, size);
    return data;
}

void release(void* data, std::size_t size) {
    wipe(data, size);
    ::operator delete(data);
}

}  // namespace norvex::secret_detail
