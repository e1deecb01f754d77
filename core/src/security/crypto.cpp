#include "security/crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/modes.h>
#include <openssl/rand.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <climits>
#include <cstring>
#include <memory>
#include <optional>

#include <pthread.h>

#include "base/utf8.h"
#include "security/base64.h"

namespace norvex::crypto {
namespace {

// GCM's limits (NIST SP 800-38D) are far larger; this bound keeps every
// length well inside what the cipher and our counters handle.
constexpr std::uint64_t MAX_INPUT_SIZE = std::uint64_t{1} << 36;
// OpenSSL takes lengths as int: longer inputs go in pieces of this size.
constexpr std::size_t MAX_UPDATE_SIZE = std::size_t{1} << 30;

constexpr std::string_view VERSION = "v1";
constexpr std::string_view AAD_PREFIX = "Norvex/v1/";
constexpr char HEX_DIGITS[] = "0123456789abcdef";

// ---- random source ----------------------------------------------------------

bool system_random(std::uint8_t* out, std::size_t size) {
    while (size > 0) {
        int piece = static_cast<int>(std::min<std::size_t>(size, MAX_UPDATE_SIZE));
        if (RAND_bytes(out, piece) != 1) return false;
        out += piece;
        size -= static_cast<std::size_t>(piece);
    }
    return true;
}

std::atomic<testing::RandomSource> random_source{nullptr};

// Fills `size` bytes or wipes them and fails: nothing is ever made from a
// buffer the source left half filled.
bool fill_random(std::uint8_t* out, std::size_t size) {
    testing::RandomSource source = random_source.load(std::memory_order_acquire);
    bool filled = source != nullptr ? source(out, size) : system_random(out, size);
    if (!filled) OPENSSL_cleanse(out, size);
    return filled;
}

// A fork copies every thread's pool into the child, where the same nonces
// would be handed out again; the child's pools are dropped instead.
std::atomic<std::uint64_t> fork_generation{0};

void count_fork() { fork_generation.fetch_add(1, std::memory_order_relaxed); }

// Nonces come from a per-thread pool of random bytes, refilled in one
// request: the system's generator costs far more per call than per byte.
// Every byte is handed out once. Nonces are public, so the pool holds no
// secret; keys and identifiers never come from it.
bool draw_nonce(std::uint8_t* nonce) {
    if (random_source.load(std::memory_order_acquire) != nullptr) return fill_random(nonce, NONCE_SIZE);
    static const bool fork_handler_installed = pthread_atfork(nullptr, nullptr, count_fork) == 0;
    if (!fork_handler_installed) return fill_random(nonce, NONCE_SIZE);

    struct Pool {
        std::array<std::uint8_t, NONCE_SIZE * 256> bytes;
        std::size_t used = NONCE_SIZE * 256;
        std::uint64_t generation = 0;
    };
    thread_local Pool pool;
    std::uint64_t generation = fork_generation.load(std::memory_order_relaxed);
    if (pool.used == pool.bytes.size() || pool.generation != generation) {
        pool.used = pool.bytes.size();
        if (!fill_random(pool.bytes.data(), pool.bytes.size())) return false;
        pool.used = 0;
        pool.generation = generation;
    }
    std::copy_n(pool.bytes.data() + pool.used, NONCE_SIZE, nonce);
    OPENSSL_cleanse(pool.bytes.data() + pool.used, NONCE_SIZE);
    pool.used += NONCE_SIZE;
    return true;
}

// ---- UTF-8 ------------------------------------------------------------------

// The scalar value of the well-formed sequence of `length` bytes at the
// start of `text`.
char32_t scalar_value(std::string_view text, std::size_t length) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    if (length == 1) return byte(0);
    char32_t value = byte(0) & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) value = (value << 6) | (byte(i) & 0x3F);
    return value;
}

// Unicode's White_Space property.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// ---- hexadecimal
// --------------------------------------------------------------

void append_hex(const std::uint8_t* bytes, std::size_t size, SecretString& out) {
    for (std::size_t i = 0; i < size; ++i) {
        out.push_back(HEX_DIGITS[bytes[i] >> 4]);
        out.push_back(HEX_DIGITS[bytes[i] & 0x0F]);
    }
}

int lower_hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// ---- AES-256-GCM ------------------------------------------------------------
//
// A field is a few dozen bytes, so the cost per message is what counts. The
// EVP GCM interface spends most of a short message looking up parameters
// (the nonce length on every initialisation, the tag through a parameter
// list). Instead the key is expanded once into an AES-256-ECB context, and
// OpenSSL's own GCM mode (the same code, carry-less multiply included) runs
// on it with plain function calls: per message only the nonce, the
// associated data, the text and the tag.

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

// Wipes and frees: OpenSSL clears both the AES and the GCM key material.
void free_schedule(EVP_CIPHER_CTX* aes) {
    if (aes == nullptr) return;
    CRYPTO_gcm128_release(gcm_of(aes));
    EVP_CIPHER_CTX_free(aes);
}

EVP_CIPHER_CTX* new_schedule(const std::array<std::uint8_t, KEY_SIZE>& key) {
    const EVP_CIPHER* cipher = aes_256_ecb();
    if (cipher == nullptr) return nullptr;
    EVP_CIPHER_CTX* aes = EVP_CIPHER_CTX_new();
    if (aes == nullptr) return nullptr;
    if (EVP_CipherInit_ex2(aes, cipher, key.data(), nullptr, 1, nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(aes, 0) != 1) {
        free_schedule(aes);
        return nullptr;
    }
    // Computes the hash key with the block function above.
    block_failed = false;
    GCM128_CONTEXT* gcm = CRYPTO_gcm128_new(aes, encrypt_block);
    EVP_CIPHER_CTX_set_app_data(aes, gcm);
    if (gcm == nullptr || block_failed) {
        free_schedule(aes);
        return nullptr;
    }
    return aes;
}

struct ScheduleDeleter {
    void operator()(EVP_CIPHER_CTX* aes) const { free_schedule(aes); }
};

}  // namespace

// The GCM state of one key for one call: the key's own when no other thread
// is using it, else one expanded for this call and wiped when it ends.
class KeyedContext {
public:
    explicit KeyedContext(const PersonalKey& key) : key_(key) {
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
    ~KeyedContext() {
        if (owns_key_context_) key_.in_use_.clear(std::memory_order_release);
    }
    KeyedContext(const KeyedContext&) = delete;
    KeyedContext& operator=(const KeyedContext&) = delete;

    // Null when OpenSSL could not expand the key.
    GCM128_CONTEXT* gcm() const { return aes_ != nullptr ? gcm_of(aes_) : nullptr; }
    EVP_CIPHER_CTX* aes() const { return aes_; }

private:
    const PersonalKey& key_;
    EVP_CIPHER_CTX* aes_ = nullptr;
    std::unique_ptr<EVP_CIPHER_CTX, ScheduleDeleter> own_;
    bool owns_key_context_ = false;
};

namespace {

const std::uint8_t* bytes_of(std::string_view text) { return reinterpret_cast<const std::uint8_t*>(text.data()); }

void append_aad(std::string& out, std::uint64_t account_id, std::string_view path) {
    char digits[20];
    auto end = std::to_chars(std::begin(digits), std::end(digits), account_id).ptr;
    out.append(AAD_PREFIX);
    out.append(digits, end);
    out.push_back('/');
    out.append(path);
}

// Writes ciphertext and tag (plaintext size + 16 bytes) to `out`.
bool seal(const PersonalKey& key, const std::uint8_t* nonce, std::string_view aad, std::string_view plaintext,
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
bool open(const KeyedContext& context, const std::uint8_t* nonce, std::string_view aad, const std::uint8_t* sealed,
          std::size_t sealed_size, std::uint8_t* out) {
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

// Per-thread buffers, kept between calls so that a field costs one
// allocation (its result). They hold only public bytes: associated data and
// ciphertext.
std::string& aad_buffer() {
    thread_local std::string buffer;
    buffer.clear();
    return buffer;
}

// The decoded ciphertext and tag of the field being opened on this thread.
std::vector<std::uint8_t>& opened_buffer() {
    thread_local std::vector<std::uint8_t> buffer;
    return buffer;
}

std::vector<std::uint8_t>& sealed_buffer(std::size_t size) {
    thread_local std::vector<std::uint8_t> buffer;
    buffer.resize(size);
    return buffer;
}

}  // namespace

std::string_view error_message(CryptoError error) {
    switch (error) {
    case CryptoError::InvalidKey: return "Enter all 64 hexadecimal characters of your personal key.";
    case CryptoError::InvalidFormat: return "Invalid encrypted field format.";
    case CryptoError::UnsupportedVersion: return "Unsupported encrypted field version.";
    case CryptoError::InvalidEncoding: return "Invalid encrypted field encoding.";
    case CryptoError::DecryptionFailed: return "Decryption failed.";
    case CryptoError::EncryptionFailed: return "Encryption failed.";
    case CryptoError::WrongKey:
        return "This key does not unlock this account. Check your saved copy and "
               "try again.";
    }
    return "Encryption failed.";
}

PersonalKey& PersonalKey::operator=(const PersonalKey& other) {
    if (this != &other) {
        // The context belongs to the old key: freeing it wipes its schedule.
        free_schedule(context_);
        context_ = nullptr;
        bytes_ = other.bytes_;
    }
    return *this;
}

PersonalKey::~PersonalKey() {
    // Freeing the context wipes the key schedule it holds.
    free_schedule(context_);
    OPENSSL_cleanse(bytes_.data(), bytes_.size());
}

SecretString PersonalKey::to_hex() const {
    SecretString text;
    text.reserve(KEY_SIZE * 2);
    append_hex(bytes_.data(), bytes_.size(), text);
    return text;
}

bool operator==(const PersonalKey& a, const PersonalKey& b) {
    return CRYPTO_memcmp(a.bytes_.data(), b.bytes_.data(), KEY_SIZE) == 0;
}

Result<SecretString, CryptoError> new_personal_key() {
    std::array<std::uint8_t, KEY_SIZE> bytes;
    if (!fill_random(bytes.data(), bytes.size())) return fail(CryptoError::EncryptionFailed);
    PersonalKey key(bytes);
    OPENSSL_cleanse(bytes.data(), bytes.size());
    return key.to_hex();
}

SecretString normalize_key_text(std::string_view text) {
    SecretString normalized;
    normalized.reserve(text.size());
    while (!text.empty()) {
        std::size_t sequence = json::utf8_sequence_length(text);
        std::size_t length = sequence != 0 ? sequence : 1;
        if (sequence == 0 || !is_white_space(scalar_value(text, sequence))) {
            char first = text[0];
            if (first >= 'A' && first <= 'Z') first = static_cast<char>(first - 'A' + 'a');
            normalized.push_back(first);
            normalized.append(text.data() + 1, length - 1);
        }
        text.remove_prefix(length);
    }
    return normalized;
}

Result<PersonalKey, CryptoError> import_personal_key(std::string_view text) {
    SecretString normalized = normalize_key_text(text);
    if (normalized.size() != KEY_SIZE * 2) return fail(CryptoError::InvalidKey);
    std::array<std::uint8_t, KEY_SIZE> bytes;
    for (std::size_t i = 0; i < KEY_SIZE; ++i) {
        int high = lower_hex_value(normalized[2 * i]);
        int low = lower_hex_value(normalized[2 * i + 1]);
        if (high < 0 || low < 0) {
            OPENSSL_cleanse(bytes.data(), bytes.size());
            return fail(CryptoError::InvalidKey);
        }
        bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    PersonalKey key(bytes);
    OPENSSL_cleanse(bytes.data(), bytes.size());
    return key;
}

std::string field_aad(std::uint64_t account_id, std::string_view path) {
    std::string aad;
    append_aad(aad, account_id, path);
    return aad;
}

Result<std::string, CryptoError> encrypt_field(const PersonalKey& key, std::uint64_t account_id, std::string_view path,
                                               std::string_view plaintext) {
    std::uint8_t nonce[NONCE_SIZE];
    if (!draw_nonce(nonce)) return fail(CryptoError::EncryptionFailed);
    std::string& aad = aad_buffer();
    append_aad(aad, account_id, path);
    if (plaintext.size() > MAX_INPUT_SIZE || aad.size() > MAX_INPUT_SIZE) return fail(CryptoError::EncryptionFailed);

    std::vector<std::uint8_t>& sealed = sealed_buffer(plaintext.size() + TAG_SIZE);
    if (!seal(key, nonce, aad, plaintext, sealed.data())) return fail(CryptoError::EncryptionFailed);

    std::string field;
    field.reserve(VERSION.size() + 2 + base64::encoded_size(NONCE_SIZE) + base64::encoded_size(sealed.size()));
    field.append(VERSION);
    field.push_back('.');
    base64::encode_append(nonce, field);
    field.push_back('.');
    base64::encode_append(sealed, field);
    return field;
}

namespace {

// Eight bytes at a time: a field's plaintext is nearly always ASCII, which
// is valid UTF-8 without decoding a sequence.
bool is_ascii(std::string_view text) {
    std::size_t i = 0;
    std::uint64_t high_bits = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        high_bits |= word;
    }
    if (i < text.size() && text.size() >= 8) {
        // The last eight bytes, overlapping the words before.
        std::uint64_t word;
        std::memcpy(&word, text.data() + text.size() - 8, 8);
        high_bits |= word;
    } else {
        for (; i < text.size(); ++i) high_bits |= static_cast<unsigned char>(text[i]);
    }
    return (high_bits & 0x8080808080808080ULL) == 0;
}

// The nonce's digits: the usual sixteen are checked and decoded in one pass
// into `nonce`; any other text is only checked, since it cannot be the
// twelve bytes of a nonce. None when the text is not canonical base64;
// `fits` tells whether it held exactly a nonce.
std::optional<CryptoError> read_nonce(std::string_view text, std::uint8_t* nonce, bool& fits) {
    fits = false;
    constexpr std::size_t NONCE_DIGITS = (NONCE_SIZE + 2) / 3 * 4;
    if (text.size() == NONCE_DIGITS) {
        std::optional<std::size_t> size = base64::decode_canonical_into(text, nonce);
        if (!size) return CryptoError::InvalidEncoding;
        fits = *size == NONCE_SIZE;
        return std::nullopt;
    }
    if (!base64::canonical_decoded_size(text)) return CryptoError::InvalidEncoding;
    return std::nullopt;
}

// Checks the field's structure, then opens it under `aad` into `plaintext`
// (whose buffer may be reused), with `sealed` as the buffer of the decoded
// ciphertext and tag: none, or the first error in the order decrypt_field
// documents.
std::optional<CryptoError> open_field(const KeyedContext& context, std::string_view aad, std::string_view field,
                                      std::vector<std::uint8_t>& sealed, SecretString& plaintext) {
    std::size_t first_dot = field.find('.');
    std::size_t second_dot = first_dot == std::string_view::npos ? first_dot : field.find('.', first_dot + 1);
    if (second_dot == std::string_view::npos) return CryptoError::InvalidFormat;
    std::string_view version = field.substr(0, first_dot);
    std::string_view nonce_text = field.substr(first_dot + 1, second_dot - first_dot - 1);
    std::string_view sealed_text = field.substr(second_dot + 1);
    // A third dot is reported before any other fault. It can only stand in
    // the sealed text, which has none once it decodes (a dot is no base64
    // digit): it is looked for only on the way to reporting another fault.
    const auto unless_third_dot = [sealed_text](CryptoError error) {
        return sealed_text.find('.') != std::string_view::npos ? CryptoError::InvalidFormat : error;
    };
    if (version != VERSION) return unless_third_dot(CryptoError::UnsupportedVersion);
    std::uint8_t nonce[NONCE_SIZE];
    bool nonce_fits = false;
    if (std::optional<CryptoError> error = read_nonce(nonce_text, nonce, nonce_fits)) return unless_third_dot(*error);
    // Grown only: the buffer holds public bytes, and its size is not used.
    if (sealed.size() < sealed_text.size() / 4 * 3) sealed.resize(sealed_text.size() / 4 * 3);
    std::optional<std::size_t> sealed_size = base64::decode_canonical_into(sealed_text, sealed.data());
    if (!sealed_size) return unless_third_dot(CryptoError::InvalidEncoding);
    if (!nonce_fits || *sealed_size < TAG_SIZE) return CryptoError::InvalidFormat;

    plaintext.resize(*sealed_size - TAG_SIZE);
    if (!open(context, nonce, aad, sealed.data(), *sealed_size, reinterpret_cast<std::uint8_t*>(plaintext.data()))) {
        plaintext.clear();
        return CryptoError::DecryptionFailed;
    }
    if (!is_ascii(plaintext.view()) && !json::is_valid_utf8(plaintext.view())) {
        plaintext.clear();
        return CryptoError::DecryptionFailed;
    }
    return std::nullopt;
}

}  // namespace

Result<SecretString, CryptoError> decrypt_field(const PersonalKey& key, std::uint64_t account_id, std::string_view path,
                                                std::string_view field) {
    std::string& aad = aad_buffer();
    append_aad(aad, account_id, path);
    KeyedContext context(key);
    SecretString plaintext;
    if (std::optional<CryptoError> error = open_field(context, aad, field, opened_buffer(), plaintext)) {
        return fail(*error);
    }
    return plaintext;
}

FieldOpener::FieldOpener(const PersonalKey& key, std::uint64_t account_id)
    : context_(std::make_unique<KeyedContext>(key)) {
    append_aad(aad_, account_id, {});
    account_part_ = aad_.size();
}

FieldOpener::~FieldOpener() = default;

Result<std::string_view, CryptoError> FieldOpener::open(std::string_view path_head, std::string_view path_tail,
                                                        std::string_view field) {
    aad_.resize(account_part_);
    aad_.append(path_head);
    aad_.append(path_tail);
    if (std::optional<CryptoError> error = open_field(*context_, aad_, field, sealed_, plaintext_)) return fail(*error);
    return plaintext_.view();
}

Result<std::string, CryptoError> make_key_check(const PersonalKey& key, std::uint64_t account_id) {
    return encrypt_field(key, account_id, KEY_CHECK_PATH, KEY_CHECK_TEXT);
}

bool key_check_matches(const PersonalKey& key, std::uint64_t account_id, std::string_view check_field) {
    Result<SecretString, CryptoError> text = decrypt_field(key, account_id, KEY_CHECK_PATH, check_field);
    return text && text->view() == KEY_CHECK_TEXT;
}

Result<std::vector<std::uint8_t>, CryptoError> decode_canonical_base64(std::string_view text) {
    std::optional<std::vector<std::uint8_t>> bytes = base64::decode_canonical(text);
    if (!bytes) return fail(CryptoError::InvalidEncoding);
    return std::move(*bytes);
}

Result<std::string, CryptoError> new_uuid_v4() {
    std::uint8_t bytes[16];
    if (!fill_random(bytes, sizeof bytes)) return fail(CryptoError::EncryptionFailed);
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < sizeof bytes; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
        text.push_back(HEX_DIGITS[bytes[i] >> 4]);
        text.push_back(HEX_DIGITS[bytes[i] & 0x0F]);
    }
    return text;
}

namespace testing {

void set_random_source(RandomSource source) { random_source.store(source, std::memory_order_release); }

}  // namespace testing

}  // namespace norvex::crypto
