// AES-256-GCM for the fields. A field is a few dozen bytes, so the cost per
// message is what counts. The EVP GCM interface spends most of a short
// message looking up parameters (the nonce length on every initialisation,
// the tag through a parameter list). Instead the key is expanded once into
// an AES-256-ECB context, and OpenSSL's own GCM mode (the same code,
// carry-less multiply included) runs on it with plain function calls: per
// message only the nonce, the associated data, the text and the tag.
#include "security/aes_gcm.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace norvex::crypto {

namespace {

const EVP_CIPHER* aes_256_ecb() {
    // Fetched once: an implicit fetch on every initialisation costs a lookup.
    static EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-256-ECB", nullptr);
    return cipher;
}

// Counter blocks are encrypted this many at a time.
constexpr std::size_t COUNTER_BATCH = 16;
constexpr std::size_t BLOCK_SIZE = 16;

// Set when OpenSSL refused a block on this thread: the message being sealed
// or opened is then not trusted. Every call clears it first.
thread_local bool block_failed = false;

// A key's schedule is its AES-256-ECB context; the GCM state made from it
// (the hash key and its tables) hangs on the context as its app data.
GCM128_CONTEXT* gcm_of(EVP_CIPHER_CTX* aes) { return static_cast<GCM128_CONTEXT*>(EVP_CIPHER_CTX_get_app_data(aes)); }

EVP_CIPHER_CTX* aes_of(const void* key) { return static_cast<EVP_CIPHER_CTX*>(const_cast<void*>(key)); }

// Whole blocks only, so EVP_Cipher (the cipher's own function, without the
// buffering for partial blocks and padding of EVP_EncryptUpdate) does the
// same work in fewer steps; it answers the bytes written, or -1.
void encrypt_blocks(EVP_CIPHER_CTX* aes, const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) {
    const auto size = static_cast<unsigned>(blocks * BLOCK_SIZE);
    if (EVP_Cipher(aes, out, in, size) != static_cast<int>(size)) {
        block_failed = true;
        OPENSSL_cleanse(out, blocks * BLOCK_SIZE);
    }
}

void write_counter(std::uint8_t* block, const std::uint8_t* nonce, std::uint32_t counter) {
    std::copy_n(nonce, 12, block);
    block[12] = static_cast<std::uint8_t>(counter >> 24);
    block[13] = static_cast<std::uint8_t>(counter >> 16);
    block[14] = static_cast<std::uint8_t>(counter >> 8);
    block[15] = static_cast<std::uint8_t>(counter);
}

std::uint32_t counter_of(const std::uint8_t* block) {
    return (std::uint32_t{block[12]} << 24) | (std::uint32_t{block[13]} << 16) | (std::uint32_t{block[14]} << 8) |
           block[15];
}

// The counter blocks of the field being sealed or opened on this thread
// (nonce || 1, nonce || 2, …), encrypted in one call before GCM asks for
// them one by one: a short field then costs one AES call instead of three.
// GCM's requests are answered from here only for that key and nonce;
// anything else is encrypted as asked.
struct Keystream {
    const void* aes = nullptr;
    std::uint8_t nonce[NONCE_SIZE] = {};
    std::uint32_t blocks = 0;
    std::uint8_t bytes[COUNTER_BATCH * BLOCK_SIZE] = {};

    // The encryption of `count` counter blocks from `block` on, when known.
    const std::uint8_t* find(const void* key, const std::uint8_t* block, std::size_t count) const {
        if (blocks == 0 || key != aes || !same_nonce(block)) return nullptr;
        const std::uint32_t first = counter_of(block);
        if (first == 0 || first > blocks || count > blocks - first + 1) return nullptr;
        return bytes + (first - 1) * BLOCK_SIZE;
    }

    // GCM asks about three times a field: two words rather than a call.
    bool same_nonce(const std::uint8_t* block) const {
        static_assert(NONCE_SIZE == 12);
        std::uint64_t a_head, b_head;
        std::uint32_t a_tail, b_tail;
        std::memcpy(&a_head, block, 8);
        std::memcpy(&b_head, nonce, 8);
        std::memcpy(&a_tail, block + 8, 4);
        std::memcpy(&b_tail, nonce + 8, 4);
        return ((a_head ^ b_head) | (a_tail ^ b_tail)) == 0;
    }
};
thread_local Keystream keystream;

// Fills the keystream of a field of `text_size` bytes for the call and wipes
// it when the call ends; a longer field is left to GCM's own requests.
class KeystreamScope {
public:
    KeystreamScope(EVP_CIPHER_CTX* aes, const std::uint8_t* nonce, std::size_t text_size) {
        const std::size_t blocks = 1 + (text_size + BLOCK_SIZE - 1) / BLOCK_SIZE;
        if (aes == nullptr || blocks > COUNTER_BATCH) return;
        std::uint8_t counters[COUNTER_BATCH * BLOCK_SIZE];
        for (std::size_t b = 0; b < blocks; ++b) {
            write_counter(counters + b * BLOCK_SIZE, nonce, static_cast<std::uint32_t>(b + 1));
        }
        bool failed_before = block_failed;
        block_failed = false;
        encrypt_blocks(aes, counters, keystream.bytes, blocks);
        if (block_failed) return;
        block_failed = failed_before;
        std::copy_n(nonce, NONCE_SIZE, keystream.nonce);
        keystream.aes = aes;
        keystream.blocks = static_cast<std::uint32_t>(blocks);
    }
    ~KeystreamScope() {
        if (keystream.blocks == 0) return;
        OPENSSL_cleanse(keystream.bytes, keystream.blocks * BLOCK_SIZE);
        keystream.blocks = 0;
        keystream.aes = nullptr;
    }
    KeystreamScope(const KeystreamScope&) = delete;
    KeystreamScope& operator=(const KeystreamScope&) = delete;
};

// GCM's block cipher: one AES block under the key.
void encrypt_block(const unsigned char in[16], unsigned char out[16], const void* key) {
    if (const std::uint8_t* known = keystream.find(key, in, 1)) {
        std::copy_n(known, BLOCK_SIZE, out);
        return;
    }
    encrypt_blocks(aes_of(key), in, out, 1);
}

// GCM's counter mode: XORs `blocks` blocks of `in` with the encryptions of
// `counter`, `counter` + 1, … (the last 32 bits counting, big-endian).
void encrypt_counter(const unsigned char* in, unsigned char* out, std::size_t blocks, const void* key,
                     const unsigned char counter[16]) {
    if (const std::uint8_t* known = keystream.find(key, counter, blocks)) {
        for (std::size_t i = 0; i < blocks * BLOCK_SIZE; ++i) out[i] = in[i] ^ known[i];
        return;
    }
    std::uint8_t counters[COUNTER_BATCH * BLOCK_SIZE];
    std::uint8_t stream[COUNTER_BATCH * BLOCK_SIZE];
    std::uint32_t low = counter_of(counter);
    const std::size_t stream_used = std::min(blocks, COUNTER_BATCH) * BLOCK_SIZE;
    while (blocks > 0) {
        const std::size_t batch = std::min(blocks, COUNTER_BATCH);
        for (std::size_t b = 0; b < batch; ++b, ++low) write_counter(counters + b * BLOCK_SIZE, counter, low);
        encrypt_blocks(aes_of(key), counters, stream, batch);
        for (std::size_t i = 0; i < batch * BLOCK_SIZE; ++i) out[i] = in[i] ^ stream[i];
        in += batch * BLOCK_SIZE;
        out += batch * BLOCK_SIZE;
        blocks -= batch;
    }
    OPENSSL_cleanse(stream, stream_used);
}

}  // namespace

void aes_gcm::free_schedule(EVP_CIPHER_CTX* aes) {
    if (aes == nullptr) return;
    CRYPTO_gcm128_release(gcm_of(aes));
    EVP_CIPHER_CTX_free(aes);
}

namespace {

EVP_CIPHER_CTX* new_schedule(const std::array<std::uint8_t, KEY_SIZE>& key) {
    const EVP_CIPHER* cipher = aes_256_ecb();
    if (cipher == nullptr) return nullptr;
    EVP_CIPHER_CTX* aes = EVP_CIPHER_CTX_new();
    if (aes == nullptr) return nullptr;
    if (EVP_CipherInit_ex2(aes, cipher, key.data(), nullptr, 1, nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(aes, 0) != 1) {
        aes_gcm::free_schedule(aes);
        return nullptr;
    }
    // Computes the hash key with the block function above.
    block_failed = false;
    GCM128_CONTEXT* gcm = CRYPTO_gcm128_new(aes, encrypt_block);
    EVP_CIPHER_CTX_set_app_data(aes, gcm);
    if (gcm == nullptr || block_failed) {
        aes_gcm::free_schedule(aes);
        return nullptr;
    }
    return aes;
}

const std::uint8_t* bytes_of(std::string_view text) { return reinterpret_cast<const std::uint8_t*>(text.data()); }

}  // namespace

KeyedContext::KeyedContext(const PersonalKey& key) : key_(key) {
    if (!key.in_use_.test_and_set(std::memory_order_acquire)) {
        owns_key_context_ = true;
        if (key.context_ == nullptr) key.context_ = new_schedule(key.bytes_);
        aes_ = key.context_;
    } else {
        own_.reset(new_schedule(key.bytes_));
        aes_ = own_.get();
    }
    block_failed = false;
}

GCM128_CONTEXT* KeyedContext::gcm() const { return aes_ != nullptr ? gcm_of(aes_) : nullptr; }

// Writes ciphertext and tag (plaintext size + 16 bytes) to `out`.
bool aes_gcm::seal(const PersonalKey& key, const std::uint8_t* nonce, std::string_view aad, std::string_view plaintext,
                   std::uint8_t* out) {
    KeyedContext context(key);
    GCM128_CONTEXT* gcm = context.gcm();
    if (gcm == nullptr) return false;
    KeystreamScope keystream_scope(context.aes(), nonce, plaintext.size());
    CRYPTO_gcm128_setiv(gcm, nonce, NONCE_SIZE);
    if (CRYPTO_gcm128_aad(gcm, bytes_of(aad), aad.size()) != 0 ||
        CRYPTO_gcm128_encrypt_ctr32(gcm, bytes_of(plaintext), out, plaintext.size(), encrypt_counter) != 0) {
        return false;
    }
    CRYPTO_gcm128_tag(gcm, out + plaintext.size(), TAG_SIZE);
    return !block_failed;
}

// Opens ciphertext and tag into `out` (sealed size - 16 bytes) with the key's
// state in `context`; false on any authentication failure.
bool aes_gcm::open(const KeyedContext& context, const std::uint8_t* nonce, std::string_view aad,
                   const std::uint8_t* sealed, std::size_t sealed_size, std::uint8_t* out) {
    GCM128_CONTEXT* gcm = context.gcm();
    if (gcm == nullptr) return false;
    block_failed = false;
    const std::size_t text_size = sealed_size - TAG_SIZE;
    KeystreamScope keystream_scope(context.aes(), nonce, text_size);
    CRYPTO_gcm128_setiv(gcm, nonce, NONCE_SIZE);
    return CRYPTO_gcm128_aad(gcm, bytes_of(aad), aad.size()) == 0 &&
           CRYPTO_gcm128_decrypt_ctr32(gcm, sealed, out, text_size, encrypt_counter) == 0 &&
           CRYPTO_gcm128_finish(gcm, sealed + text_size, TAG_SIZE) == 0 && !block_failed;
}

}  // namespace norvex::crypto
