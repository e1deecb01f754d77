#pragma once
// Field encryption with the user's personal key: AES-256-GCM, each field
// bound to its account and its place by the associated data, stored as
// "v1.{nonce}.{ciphertext and tag}" in canonical base64. Also the personal
// key itself, its text form, the key check and random identifiers.
//
// Every function is pure apart from the system's random source and may run
// on any thread at the same time.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/secret.h"

// OpenSSL's cipher context, kept opaque here.
struct evp_cipher_ctx_st;

namespace norvex::crypto {

enum class CryptoError : std::uint8_t {
    InvalidKey = 0,
    InvalidFormat = 1,
    UnsupportedVersion = 2,
    InvalidEncoding = 3,
    DecryptionFailed = 4,
    EncryptionFailed = 5,
    // Raised by the callers that verify an account's key check.
    WrongKey = 6,
};

// The English text shown (translated) for the error.
std::string_view error_message(CryptoError error);

inline constexpr std::size_t KEY_SIZE = 32;
inline constexpr std::size_t NONCE_SIZE = 12;
inline constexpr std::size_t TAG_SIZE = 16;

// The 256-bit AES key. Copies are allowed (each job holds its own); every
// copy overwrites its bytes with zeros when it is released.
class PersonalKey {
public:
    explicit PersonalKey(const std::array<std::uint8_t, KEY_SIZE>& bytes) : bytes_(bytes) {}
    // A copy takes the key bytes only; it keys a cipher context of its own.
    PersonalKey(const PersonalKey& other) : bytes_(other.bytes_) {}
    PersonalKey& operator=(const PersonalKey& other);
    ~PersonalKey();

    // 64 lowercase hexadecimal characters, first byte first.
    SecretString to_hex() const;

    friend bool operator==(const PersonalKey& a, const PersonalKey& b);

private:
    friend class KeyedContext;

    std::array<std::uint8_t, KEY_SIZE> bytes_;
    // A cipher context keyed with bytes_, made on first use so that a field
    // costs no key schedule, and freed with its key schedule wiped together
    // with the key. One thread at a time uses it (in_use_); another thread
    // meanwhile keys a context of its own for the call.
    mutable evp_cipher_ctx_st* context_ = nullptr;
    mutable std::atomic_flag in_use_;
};

// The field path and the fixed text of the account's key check.
inline constexpr std::string_view KEY_CHECK_PATH = "personal-key-check";
inline constexpr std::string_view KEY_CHECK_TEXT = "Norvex personal key check";
static_assert(KEY_CHECK_TEXT.size() == 25);

// The text of a new random key, to be shown to the user and then imported.
// Fails (EncryptionFailed) when the random source fails.
Result<SecretString, CryptoError> new_personal_key();

// Accepts the key as typed or pasted: white space anywhere, any letter case.
Result<PersonalKey, CryptoError> import_personal_key(std::string_view text);

// Drops every White_Space character and lower-cases ASCII letters; invalid
// UTF-8 is kept byte by byte.
SecretString normalize_key_text(std::string_view text);

// "Norvex/v1/{account_id}/{path}".
std::string field_aad(std::uint64_t account_id, std::string_view path);

// Fails (EncryptionFailed) when the plaintext or associated data is beyond
// the cipher's limit or the random source fails.
Result<std::string, CryptoError> encrypt_field(const PersonalKey& key, std::uint64_t account_id, std::string_view path,
                                               std::string_view plaintext);

// The plaintext (valid UTF-8), or InvalidFormat, UnsupportedVersion,
// InvalidEncoding or DecryptionFailed, checked in that order of the text's
// structure. The text is taken exactly as given: nothing is trimmed.
Result<SecretString, CryptoError> decrypt_field(const PersonalKey& key, std::uint64_t account_id, std::string_view path,
                                                std::string_view field);

class KeyedContext;

// Opens many fields of one account in a row, as an account load does: the
// key's cipher state is taken once for all of them, the account's part of
// the associated data is written once, and the plaintext buffer is reused.
// Each field is still opened and checked exactly as decrypt_field does,
// under its own path. The key must outlive the opener; one thread uses it.
class FieldOpener {
public:
    FieldOpener(const PersonalKey& key, std::uint64_t account_id);
    ~FieldOpener();
    FieldOpener(const FieldOpener&) = delete;
    FieldOpener& operator=(const FieldOpener&) = delete;

    // As decrypt_field under the path `path_head` + `path_tail`. The view is
    // into the opener's own wiped buffer and holds until the next call.
    Result<std::string_view, CryptoError> open(std::string_view path_head, std::string_view path_tail,
                                               std::string_view field);

private:
    std::unique_ptr<KeyedContext> context_;
    std::string aad_;
    std::size_t account_part_ = 0;
    std::vector<std::uint8_t> sealed_;
    SecretString plaintext_;
};

// The account's check field for `key`.
Result<std::string, CryptoError> make_key_check(const PersonalKey& key, std::uint64_t account_id);

// Whether `key` opens the account's check field to exactly KEY_CHECK_TEXT.
bool key_check_matches(const PersonalKey& key, std::uint64_t account_id, std::string_view check_field);

// Canonical base64 only (see base64.h); anything else is InvalidEncoding.
Result<std::vector<std::uint8_t>, CryptoError> decode_canonical_base64(std::string_view text);

// A random RFC 4122 version-4 UUID in lowercase, 36 characters. Fails
// (EncryptionFailed) when the random source fails.
Result<std::string, CryptoError> new_uuid_v4();

namespace testing {

// Fills `size` bytes; returns false when it cannot.
using RandomSource = bool (*)(std::uint8_t* out, std::size_t size);

// Replaces the system's random source for tests (known-answer vectors, a
// failing source); nullptr restores it.
void set_random_source(RandomSource source);

}  // namespace testing

}  // namespace norvex::crypto
