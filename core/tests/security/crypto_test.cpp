/*
 * Pins the behaviour of field encryption, personal keys, the key check, strict base64 and UUIDs. A
 * field reads "v1.", the nonce in base64, a dot, then ciphertext and tag in base64, while the
 * account number and path are bound in as associated data and so must be given again to decrypt.
 * Most tests seal a field, change one thing and look at the exact error. The random source is
 * shared state: tests that replace it hold a guard, so that later tests get the default back.
 */
#include "security/crypto.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <atomic>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "security/base64.h"

namespace norvex::crypto {
namespace {

// The bytes 0 to 31 in order, in lower case because the import test compares it with to_hex(). The
// OpenSSL test rebuilds the same bytes with a counting loop and the known answer was computed for
// them, so all three must change together.
const char* const KEY_HEX = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";

PersonalKey test_key() { return *import_personal_key(KEY_HEX); }

// Resets the random source whatever the test did.
class RandomSourceGuard {
public:
    // The destructor installs nullptr, not the source that was set before, so an inner guard would
    // also end the effect of an outer one.
    explicit RandomSourceGuard(testing::RandomSource source) { testing::set_random_source(source); }
    ~RandomSourceGuard() { testing::set_random_source(nullptr); }
};

// Counts up from 0xA0, so a 12-byte nonce is a0 to ab. Every call starts again at 0xA0, which
// makes ciphertexts repeatable and lets a test call it once more to learn the nonce that a field
// was sealed with.
bool fixed_nonce(std::uint8_t* out, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(0xA0 + i);
    return true;
}

bool broken_source(std::uint8_t* out, std::size_t size) {
    // Leaves what it wrote behind, as a real source failing half-way may.
    if (size > 0) out[0] = 0x5A;
    return false;
}

TEST(Crypto, RoundTripsAndDrawsAFreshNonceEachTime) {
    PersonalKey key = test_key();
    // The cases are an empty text, multi-byte UTF-8, an embedded NUL and leading spaces that must
    // survive. The NUL case passes its length of 3, since a view built from the bare literal would
    // end at the NUL.
    for (std::string_view text : {std::string_view(""), std::string_view("Grüße, 1 234,56 €"),
                                  std::string_view("a\0b", 3), std::string_view("          12.34")}) {
        Result<std::string, CryptoError> field = encrypt_field(key, 42, "portfolio/trades/7/units", text);
        ASSERT_TRUE(field);
        Result<SecretString, CryptoError> back = decrypt_field(key, 42, "portfolio/trades/7/units", *field);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->view(), text);
    }
    Result<std::string, CryptoError> empty = encrypt_field(key, 1, "p", "");
    ASSERT_TRUE(empty);
    // "v1." takes 3 characters, the 12-byte nonce 16, the dot 1, and the 16-byte tag six groups of
    // four, which is 24.
    EXPECT_EQ(empty->size(), 3 + 16 + 1 + 24);  // the 16-byte tag alone
    EXPECT_THAT(*empty, ::testing::StartsWith("v1."));
    // Equal inputs must give different fields, because GCM loses its protection when a nonce is
    // used twice under one key.
    EXPECT_NE(*encrypt_field(key, 1, "p", "same"), *encrypt_field(key, 1, "p", "same"));
}

TEST(Crypto, KnownAnswerWithFixedKeyAndNonce) {
    // Computed once with an independent AES-GCM implementation (Python's
    // cryptography package) for this key, nonce a0..ab, the associated data
    // "Norvex/v1/42/settings/tax" and the plaintext below.
    RandomSourceGuard guard(fixed_nonce);
    // The plaintext is 15 bytes, as ü and ß take two each. With the 16-byte tag that makes 31
    // sealed bytes, hence 44 base64 digits ending in "==".
    const std::string expected = "v1.oKGio6Slpqeoqaqr.oWq/kYZUZ59TV7TnKU/2QVTUBcfE2+O/1bjr95YH0w==";
    EXPECT_EQ(field_aad(42, "settings/tax"), "Norvex/v1/42/settings/tax");
    EXPECT_EQ(*encrypt_field(test_key(), 42, "settings/tax", "Grüße 1234.56"), expected);
    EXPECT_EQ(decrypt_field(test_key(), 42, "settings/tax", expected)->view(), "Grüße 1234.56");
}

// The field's sealed bytes opened by OpenSSL's own AES-256-GCM, at lengths
// around the block size and past the batches the counter mode encrypts in,
// and tampered sealed bytes refused.
TEST(Crypto, AgreesWithOpenSslGcmAtEveryLength) {
    RandomSourceGuard guard(fixed_nonce);
    std::uint8_t key_bytes[32];
    for (std::size_t i = 0; i < sizeof key_bytes; ++i) key_bytes[i] = static_cast<std::uint8_t>(i);
    const std::string aad = field_aad(9, "income/entries/amount");
    for (std::size_t size : {0u, 1u, 15u, 16u, 17u, 40u, 255u, 256u, 257u, 1000u, 4097u}) {
        std::string text(size, '\0');
        for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + i % 26);
        Result<std::string, CryptoError> field = encrypt_field(test_key(), 9, "income/entries/amount", text);
        ASSERT_TRUE(field);
        // The last dot starts the sealed part, since a dot is not a base64 digit. The decoded
        // bytes are the ciphertext, as long as the text, followed by the tag.
        auto sealed = decode_canonical_base64(field->substr(field->rfind('.') + 1));
        ASSERT_TRUE(sealed);
        ASSERT_EQ(sealed->size(), size + TAG_SIZE);
        std::uint8_t nonce[NONCE_SIZE];
        fixed_nonce(nonce, NONCE_SIZE);

        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        // The extra byte keeps data() non-null when size is 0. OpenSSL takes a null output pointer
        // to mean associated data, so an empty vector could change the meaning of the ciphertext
        // call below.
        std::vector<std::uint8_t> plain(size + 1);
        int written = 0;
        ASSERT_EQ(EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key_bytes, nonce), 1);
        // The null output marks these bytes as associated data, which GCM needs before any
        // ciphertext.
        ASSERT_EQ(EVP_DecryptUpdate(ctx, nullptr, &written, reinterpret_cast<const std::uint8_t*>(aad.data()),
                                    static_cast<int>(aad.size())),
                  1);
        ASSERT_EQ(EVP_DecryptUpdate(ctx, plain.data(), &written, sealed->data(), static_cast<int>(size)), 1);
        // The tag must be set before the final call, which compares it with the computed one and
        // returns 1 only if they match.
        ASSERT_EQ(EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_TAG, TAG_SIZE, sealed->data() + size), 1);
        EXPECT_EQ(EVP_DecryptFinal_ex(ctx, plain.data() + written, &written), 1) << size;
        EVP_CIPHER_CTX_free(ctx);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(plain.data()), size), text) << size;

        EXPECT_EQ(decrypt_field(test_key(), 9, "income/entries/amount", *field)->view(), text);
        std::string tampered = *field;
        // Swapping one valid digit for another keeps the base64 canonical, so the refusal comes
        // from the tag check and not from the decoder. At size 0 the digit belongs to the tag
        // itself.
        char& first_digit = tampered[tampered.rfind('.') + 1];
        first_digit = first_digit == 'A' ? 'B' : 'A';
        EXPECT_EQ(decrypt_field(test_key(), 9, "income/entries/amount", tampered).error(),
                  CryptoError::DecryptionFailed)
            << size;
    }
}

TEST(Crypto, AnotherKeyAccountOrPathFailsToDecrypt) {
    PersonalKey key = test_key();
    std::string field = *encrypt_field(key, 42, "settings/tax", "secret");
    PersonalKey other_key = *import_personal_key(std::string(63, '0') + "1");
    EXPECT_EQ(decrypt_field(other_key, 42, "settings/tax", field).error(), CryptoError::DecryptionFailed);
    EXPECT_EQ(decrypt_field(key, 43, "settings/tax", field).error(), CryptoError::DecryptionFailed);
    // The trailing space shows that the path counts byte for byte, with no trimming.
    EXPECT_EQ(decrypt_field(key, 42, "settings/tax ", field).error(), CryptoError::DecryptionFailed);
    EXPECT_EQ(decrypt_field(key, 42, "settings/doomsday-scenario", field).error(), CryptoError::DecryptionFailed);
}

TEST(Crypto, AnAssignedKeyForgetsTheOldKeysContext) {
    PersonalKey key = test_key();
    const PersonalKey other = *import_personal_key(std::string(64, '7'));
    // Encrypting before the assignment matters: it makes sure the old key has been used, so a
    // context left over from it would still open this field below and fail the test.
    std::string field = *encrypt_field(key, 1, "p", "x");  // keys key's own context
    key = other;
    EXPECT_EQ(decrypt_field(key, 1, "p", field).error(), CryptoError::DecryptionFailed);
    EXPECT_EQ(decrypt_field(other, 1, "p", *encrypt_field(key, 1, "p", "y"))->view(), "y");
}

TEST(Crypto, OneKeyServesSeveralThreadsAtOnce) {
    const PersonalKey key = test_key();
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            std::string text = "thread " + std::to_string(t);
            for (int i = 0; i < 500; ++i) {
                Result<std::string, CryptoError> field = encrypt_field(key, 9, "p", text);
                // A failed encryption passes on an empty string, which decryption refuses, so it
                // is counted as a failure instead of being dereferenced. Each thread has its own
                // text, so mixed-up state between threads would show as well.
                Result<SecretString, CryptoError> back = decrypt_field(key, 9, "p", field ? *field : "");
                if (!back || back->view() != text) ++failures;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST(Crypto, DecryptionFailuresInTheirCheckOrder) {
    PersonalKey key = test_key();
    const std::string field = *encrypt_field(key, 42, "p", "hello");
    // The nonce's 16 digits sit at 3 to 18, the dot at 19 and the sealed part from 20. "hello" and
    // its tag are 21 bytes, exactly 28 digits without fill, so index 25 below falls within the
    // ciphertext of the letters.
    const std::string nonce = field.substr(3, 16);
    const std::string sealed = field.substr(20);
    std::string altered = field;
    altered[25] = altered[25] == 'A' ? 'B' : 'A';
    // 0xC3 opens a two-byte sequence that 0x28 cannot continue. Encryption accepts the text and
    // the tag is right, yet decryption must refuse it, with the same error as a bad tag.
    const std::string not_utf8 = *encrypt_field(key, 42, "p", "\xC3\x28");

    struct Case {
        std::string text;
        CryptoError error;
    };
    // The order these cases fix is: number of pieces, version, encoding of both parts, lengths,
    // then tag and UTF-8. Many texts carry two faults to show which is reported: "v2..!" also has
    // bad base64 but gives UnsupportedVersion, and a 9-byte nonce followed by "!" gives
    // InvalidEncoding.
    const Case cases[] = {
        {"v1", CryptoError::InvalidFormat},
        {"", CryptoError::InvalidFormat},
        {field + ".", CryptoError::InvalidFormat},  // four pieces
        // Four pieces come before every other fault.
        {"v2." + nonce + "." + sealed + ".", CryptoError::InvalidFormat},
        {"v1.!." + sealed + ".AAAA", CryptoError::InvalidFormat},
        {"v1." + nonce + "." + sealed.substr(0, 8) + "." + sealed.substr(8), CryptoError::InvalidFormat},
        {"v1.AAAAAAAAAAAA." + sealed + ".", CryptoError::InvalidFormat},
        {"V1." + nonce + "." + sealed, CryptoError::UnsupportedVersion},
        {"v2." + nonce + "." + sealed, CryptoError::UnsupportedVersion},
        {"v2..!", CryptoError::UnsupportedVersion},  // version before encoding
        {"v1.." + sealed, CryptoError::InvalidEncoding},  // empty nonce: encoding, not format
        {"v1.AAAAAAAAAAAA.!", CryptoError::InvalidEncoding},  // ciphertext decoded before lengths
        {"v1." + nonce + ".", CryptoError::InvalidEncoding},
        {"v1." + nonce + "." + sealed + "\n", CryptoError::InvalidEncoding},
        {"v1." + nonce + " ." + sealed, CryptoError::InvalidEncoding},
        {"v1.AAAAAAAAAAAA." + sealed, CryptoError::InvalidFormat},  // 9-byte nonce
        {"v1.AAAAAAAAAAAAAAAAAAAA." + sealed, CryptoError::InvalidFormat},  // 15-byte nonce
        // Sixteen digits, the size of a nonce's text, that are not a nonce.
        {"v1.AAAAAAAAAAAAAA==." + sealed, CryptoError::InvalidFormat},  // 10 bytes
        {"v1.AAAAAAAAAAAAAAA=." + sealed, CryptoError::InvalidFormat},  // 11 bytes
        {"v1.AAAAAAAAAAAAAAB=." + sealed, CryptoError::InvalidEncoding},  // bits past the last byte
        {"v1.AAAAAAA!AAAAAAAA." + sealed, CryptoError::InvalidEncoding},
        {"v1.AAAAAAAAAAAAAA==.!", CryptoError::InvalidEncoding},  // ciphertext decoded before lengths
        {"v1." + nonce + ".AAAAAAAAAAAAAAAAAAAA", CryptoError::InvalidFormat},  // 15 bytes, shorter than a tag
        {altered, CryptoError::DecryptionFailed},
        {not_utf8, CryptoError::DecryptionFailed},
    };
    for (const Case& c : cases) {
        Result<SecretString, CryptoError> result = decrypt_field(key, 42, "p", c.text);
        ASSERT_FALSE(result) << c.text;
        EXPECT_EQ(result.error(), c.error) << c.text;
    }
}

TEST(Crypto, Base64IsStrictAndCanonical) {
    struct Case {
        const char* text;
        bool accepted;
    };
    // Bits left over after the last byte must be zero. In "AB==" the B is 000001, whose lower four
    // bits are left over, so it is refused, while "AA==" passes. Empty text is refused too, which
    // is why an empty piece of a field counts as an encoding error.
    const Case cases[] = {
        {"", false},       {"AA==", true},  {"AA", false},     {"AAA=", true},     {"AAAA", true},  {"AB==", false},
        {"AAB=", false},   {"A===", false}, {"====", false},   {"AA=A", false},    {"-_AA", false}, {"+/AA", true},
        {"AA\n==", false}, {" AAA", false}, {"AAAA\n", false}, {"AAAAAA==", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decode_canonical_base64(c.text).has_value(), c.accepted) << c.text;
    }
    // The digits are 63, 62 and 60, or 111111 111110 111100, which gives FF, EF and two zero bits
    // left over.
    EXPECT_EQ(*decode_canonical_base64("/+8="), (std::vector<std::uint8_t>{0xFF, 0xEF}));
    EXPECT_EQ(decode_canonical_base64("AB==").error(), CryptoError::InvalidEncoding);
}

// The decoder takes sixteen digits at a time where the processor allows it.
// Every byte value at every place of texts of several lengths (whole
// sixteens, a few groups after them, both fills) must be accepted or refused
// exactly as group by group, and decode to the same bytes.
TEST(Crypto, Base64VectorDecodingAgreesWithTheGroupByGroupDecoder) {
    // These sizes encode to between 4 and 80 digits: 12 bytes fill sixteen exactly, 13 end in "=="
    // and 14 in "=".
    for (const std::size_t size : {3, 12, 13, 14, 24, 33, 42, 56, 57, 60}) {
        std::vector<std::uint8_t> bytes(size);
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
        const std::string encoded = base64::encode(bytes);
        for (std::size_t place = 0; place < encoded.size(); ++place) {
            for (int value = 0; value < 256; ++value) {
                std::string text = encoded;
                text[place] = static_cast<char>(value);
                // Room for whole groups, the most a text of this length can decode to. Fill makes
                // the result shorter, so both buffers are cut to the returned size before they are
                // compared.
                std::vector<std::uint8_t> fast(text.size() / 4 * 3);
                std::vector<std::uint8_t> portable(text.size() / 4 * 3);
                const auto fast_size = base64::decode_canonical_into(text, fast.data());
                const auto portable_size = base64::testing::decode_canonical_into_portable(text, portable.data());
                ASSERT_EQ(fast_size, portable_size) << text;
                if (!fast_size) continue;
                fast.resize(*fast_size);
                portable.resize(*portable_size);
                ASSERT_EQ(fast, portable) << text;
            }
        }
        // The comparison above would also pass if both decoders were wrong in the same way, so the
        // unchanged text is checked against the original bytes.
        EXPECT_EQ(base64::decode_canonical(encoded), bytes) << encoded;
    }
}

TEST(Crypto, KeyImportNormalisesWhiteSpaceAndCase) {
    const std::string upper = "000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F";
    struct Case {
        std::string text;
        bool accepted;
    };
    // The long accepted case mixes ASCII white space with U+00A0, U+3000, U+2028 and U+202F. Its
    // literal is split after each of these because a \x escape would otherwise swallow the hex
    // digits that follow. Several refused texts are exactly 64 characters long, so the length
    // alone does not decide.
    const Case cases[] = {
        {KEY_HEX, true},
        {upper, true},
        {" 00010203 0405\t0607\n08090a0b\r\n0c0d0e0f\xC2\xA0"
         "10111213\xE3\x80\x80"
         "14151617\xE2\x80\xA8"
         "18191a1b\xE2\x80\xAF"
         "1c1d1e1f\v\f",
         true},
        {upper.substr(1), false},
        {upper + "0", false},
        {"0x" + upper.substr(2), false},
        {"0x" + upper, false},
        {upper.substr(1) + "g", false},
        {upper.substr(1) + "-", false},
        {upper.substr(1) + "\xC3\xA9", false},  // é: not lower-cased, not hex
        {upper.substr(2) + "\xEF\xBC\xA1", false},  // fullwidth A
        {upper.substr(1) + "\xFF", false},  // invalid UTF-8 is kept, not dropped
        {"", false},
    };
    for (const Case& c : cases) {
        Result<PersonalKey, CryptoError> key = import_personal_key(c.text);
        ASSERT_EQ(key.has_value(), c.accepted) << c.text;
        if (key) {
            EXPECT_EQ(key->to_hex().view(), KEY_HEX);
        } else {
            EXPECT_EQ(key.error(), CryptoError::InvalidKey);
        }
    }
}

TEST(Crypto, NewKeysImportToThemselves) {
    Result<SecretString, CryptoError> text = new_personal_key();
    ASSERT_TRUE(text);
    EXPECT_THAT(std::string(text->view()), ::testing::MatchesRegex("[0-9a-f]{64}"));
    // The generated text is already in the normal form, so importing it and writing it out again
    // changes nothing.
    EXPECT_EQ(import_personal_key(text->view())->to_hex(), *text);
    EXPECT_NE(*new_personal_key(), *text);
}

TEST(Crypto, KeyCheckTextIsPinnedAndOnlyTheRightKeyMatches) {
    // Every installation must agree on it: changing it locks every account out.
    EXPECT_EQ(KEY_CHECK_TEXT, "Norvex personal key check");
    EXPECT_EQ(KEY_CHECK_PATH, "personal-key-check");
    PersonalKey key = test_key();
    std::string check = *make_key_check(key, 7);
    // The key check is an ordinary encrypted field at a fixed path, so it is bound to the account
    // as well as to the key.
    EXPECT_EQ(decrypt_field(key, 7, "personal-key-check", check)->view(), KEY_CHECK_TEXT);
    EXPECT_TRUE(key_check_matches(key, 7, check));
    EXPECT_FALSE(key_check_matches(key, 8, check));
    EXPECT_FALSE(key_check_matches(*import_personal_key(std::string(64, 'f')), 7, check));
    // This field decrypts without error but lacks the last letter, so a match needs the exact text
    // and not just a successful decryption.
    EXPECT_FALSE(key_check_matches(key, 7, *encrypt_field(key, 7, KEY_CHECK_PATH, "Norvex personal key chec")));
}

TEST(Crypto, AFailingRandomSourceFailsEveryOperationThatNeedsIt) {
    RandomSourceGuard guard(broken_source);
    // test_key() still works under the broken source, since importing a key draws no random bytes.
    // The error therefore comes from the operation itself.
    EXPECT_EQ(encrypt_field(test_key(), 1, "p", "x").error(), CryptoError::EncryptionFailed);
    EXPECT_EQ(new_personal_key().error(), CryptoError::EncryptionFailed);
    EXPECT_EQ(new_uuid_v4().error(), CryptoError::EncryptionFailed);
}

TEST(Crypto, UuidsAreVersionFourVariantOne) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        std::string id = *new_uuid_v4();
        // The 4 is the version digit. The variant's top two bits are 10, which leaves 8, 9, a or b
        // as the first digit of the fourth group.
        ASSERT_THAT(id, ::testing::MatchesRegex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"));
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 200u);
}

TEST(Crypto, ErrorMessages) {
    const std::pair<CryptoError, const char*> messages[] = {
        {CryptoError::InvalidKey, "Enter all 64 hexadecimal characters of your personal key."},
        {CryptoError::InvalidFormat, "Invalid encrypted field format."},
        {CryptoError::UnsupportedVersion, "Unsupported encrypted field version."},
        {CryptoError::InvalidEncoding, "Invalid encrypted field encoding."},
        {CryptoError::DecryptionFailed, "Decryption failed."},
        {CryptoError::EncryptionFailed, "Encryption failed."},
        {CryptoError::WrongKey, "This key does not unlock this account. Check your saved copy and try again."},
    };
    // Only the errors listed above are checked, so a new CryptoError needs its own entry here.
    for (const auto& [error, message] : messages) EXPECT_EQ(error_message(error), message);
}

}  // namespace
}  // namespace norvex::crypto
