#include "security/crypto.h"

#include <openssl/crypto.h>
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
#include "security/aes_gcm.h"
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

// ---- fields -----------------------------------------------------------------

void append_aad(std::string& out, std::uint64_t account_id, std::string_view path) {
    char digits[20];
    auto end = std::to_chars(std::begin(digits), std::end(digits), account_id).ptr;
    out.append(AAD_PREFIX);
    out.append(digits, end);
    out.push_back('/');
    out.append(path);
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
        aes_gcm::free_schedule(context_);
        context_ = nullptr;
        bytes_ = other.bytes_;
    }
    return *this;
}

PersonalKey::~PersonalKey() {
    // Freeing the context wipes the key schedule it holds.
    aes_gcm::free_schedule(context_);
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
    if (!aes_gcm::seal(key, nonce, aad, plaintext, sealed.data())) return fail(CryptoError::EncryptionFailed);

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
    if (!aes_gcm::open(context, nonce, aad, sealed.data(), *sealed_size,
                       reinterpret_cast<std::uint8_t*>(plaintext.data()))) {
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
