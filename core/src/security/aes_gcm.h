#pragma once
// AES-256-GCM as the fields use it: a key's expanded state taken for one
// call, and one message sealed or opened with it. A field is a few dozen
// bytes, so the cost per message is what counts (aes_gcm.cpp tells how).

#include <openssl/evp.h>
#include <openssl/modes.h>

#include <cstdint>
#include <memory>
#include <string_view>

#include "security/crypto.h"

namespace norvex::crypto {

namespace aes_gcm {

// Wipes and frees a key's schedule: OpenSSL clears both the AES and the GCM
// key material.
void free_schedule(EVP_CIPHER_CTX* aes);

struct ScheduleDeleter {
    void operator()(EVP_CIPHER_CTX* aes) const { free_schedule(aes); }
};

}  // namespace aes_gcm

// The GCM state of one key for one call: the key's own when no other thread
// is using it, else one expanded for this call and wiped when it ends.
class KeyedContext {
public:
    explicit KeyedContext(const PersonalKey& key);
    ~KeyedContext() {
        if (owns_key_context_) key_.in_use_.clear(std::memory_order_release);
    }
    KeyedContext(const KeyedContext&) = delete;
    KeyedContext& operator=(const KeyedContext&) = delete;

    // Null when OpenSSL could not expand the key.
    GCM128_CONTEXT* gcm() const;
    EVP_CIPHER_CTX* aes() const { return aes_; }

private:
    const PersonalKey& key_;
    EVP_CIPHER_CTX* aes_ = nullptr;
    std::unique_ptr<EVP_CIPHER_CTX, aes_gcm::ScheduleDeleter> own_;
    bool owns_key_context_ = false;
};

namespace aes_gcm {

// Writes ciphertext and tag (plaintext size + 16 bytes) to `out`.
bool seal(const PersonalKey& key, const std::uint8_t* nonce, std::string_view aad, std::string_view plaintext,
          std::uint8_t* out);

// Opens ciphertext and tag into `out` (sealed size - 16 bytes) with the key's
// state in `context`; false on any authentication failure.
bool open(const KeyedContext& context, const std::uint8_t* nonce, std::string_view aad, const std::uint8_t* sealed,
          std::size_t sealed_size, std::uint8_t* out);

}  // namespace aes_gcm

}  // namespace norvex::crypto
