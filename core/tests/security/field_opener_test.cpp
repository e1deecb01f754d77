// The opener of many fields of one account: each field opens exactly as
// decrypt_field opens it, under its own path and account, however many
// fields, failures and other openers came before it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "security/crypto.h"

namespace norvex::crypto {
namespace {

// Thirty-two bytes counting 00 to 1f, spelled as 64 hex digits. The import's result is
// dereferenced unchecked, so the text must stay a valid key.
PersonalKey opener_test_key() {
    return *import_personal_key("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
}

// The opener's answer as decrypt_field gives it.
Result<std::string, CryptoError> opened(FieldOpener& opener, std::string_view head, std::string_view tail,
                                        std::string_view field) {
    // Copies the opened text into a string of its own, so that an answer does not depend on what
    // the opener does in its next call.
    auto plain = opener.open(head, tail, field);
    if (!plain) return fail(plain.error());
    return std::string(*plain);
}

// The reference side of the comparison: it has the same result type as opened(), so values and
// errors of the two can be compared directly.
Result<std::string, CryptoError> decrypted(const PersonalKey& key, std::uint64_t account, std::string_view path,
                                           std::string_view field) {
    auto plain = decrypt_field(key, account, path, field);
    if (!plain) return fail(plain.error());
    return std::string(plain->view());
}

TEST(FieldOpener, OpensAsDecryptFieldDoesFieldAfterField) {
    const PersonalKey key = opener_test_key();
    const std::string long_text(300, 'q');
    const std::string units = *encrypt_field(key, 42, "portfolio/purchases/t1/units", "   12.5");
    const std::string price = *encrypt_field(key, 42, "portfolio/purchases/t1/unit_price", long_text);
    const std::string empty = *encrypt_field(key, 42, "portfolio/purchases/t1/commission", "");
    const std::string other_account = *encrypt_field(key, 43, "portfolio/purchases/t1/units", "9");
    std::string tampered = units;
    // Changes the third character from the end, to B where it is A and to A otherwise, so the
    // field is sure to differ from units while its length stays the same.
    tampered[tampered.size() - 3] = tampered[tampered.size() - 3] == 'A' ? 'B' : 'A';
    // 0xC3 starts a two-byte UTF-8 sequence and 0x28 cannot continue one. The field is encrypted
    // under the right path and account, so only its plaintext is at fault.
    std::string bad_utf8 = *encrypt_field(key, 42, "portfolio/purchases/t1/units", "\xC3\x28");

    struct Case {
        std::string_view head;
        std::string_view tail;
        std::string field;
    };
    const Case cases[] = {
        {"portfolio/purchases/t1/", "units", units},
        {"portfolio/purchases/t1/", "unit_price", price},
        {"portfolio/purchases/t1/units", "", units},  // the path split anywhere
        {"", "portfolio/purchases/t1/units", units},
        {"portfolio/purchases/t1/", "commission", empty},
        {"portfolio/purchases/t1/", "unit_price", units},  // another field's path
        {"portfolio/purchases/t1/", "units", other_account},  // another account's field
        {"portfolio/purchases/t1/", "units", tampered},
        {"portfolio/purchases/t1/", "units", bad_utf8},
        {"portfolio/purchases/t1/", "units", units},  // opens again after the failures
        {"p/", "x", ""},
        {"p/", "x", "v1.AAAA"},
        {"p/", "x", "v2.AAAAAAAAAAAAAAAA.AAAAAAAAAAAAAAAAAAAAAA=="},
        {"p/", "x", "v1.AAAA!AAAAAAAAAAA.AAAAAAAAAAAAAAAAAAAAAA=="},
        {"p/", "x", "v1.AAAAAAAA.AAAAAAAAAAAAAAAAAAAAAA=="},
        {"p/", "x", "v1.AAAAAAAAAAAAAAAA.AAAA"},
        {"portfolio/purchases/t1/", "unit_price", price},
    };
    // One opener serves the whole table, so anything a row leaves behind in it would show in the
    // rows after. That is why good fields stand again behind the failing and malformed ones; keep
    // that order when adding rows.
    FieldOpener opener(key, 42);
    for (const Case& c : cases) {
        const std::string path = std::string(c.head) + std::string(c.tail);
        auto expected = decrypted(key, 42, path, c.field);
        auto got = opened(opener, c.head, c.tail, c.field);
        // Stops the test on a mismatch, because the branches below read a value or an error from
        // both results and need them to be of the same kind.
        ASSERT_EQ(got.has_value(), expected.has_value()) << path << " " << c.field;
        if (expected) {
            EXPECT_EQ(*got, *expected) << path;
        } else {
            EXPECT_EQ(got.error(), expected.error()) << path << " " << c.field;
        }
    }
    // The loop only shows that both ways agree, which they would also do if both were wrong alike.
    // These two lines pin the actual text, its leading spaces included, and the actual error.
    EXPECT_EQ(*opened(opener, "portfolio/purchases/t1/", "units", units), "   12.5");
    EXPECT_EQ(opened(opener, "portfolio/purchases/t1/", "units", other_account).error(), CryptoError::DecryptionFailed);
}

TEST(FieldOpener, EachOpenerKeepsItsOwnAccountAndKey) {
    const PersonalKey key = opener_test_key();
    PersonalKey other_key = *import_personal_key(std::string(64, 'e'));
    // All three fields share the path "p", so nothing but the account or the key can tell them
    // apart.
    const std::string for_42 = *encrypt_field(key, 42, "p", "forty-two");
    const std::string for_43 = *encrypt_field(key, 43, "p", "forty-three");
    const std::string other = *encrypt_field(other_key, 42, "p", "other key");

    // Two openers on one key at once: the second keys a context of its own.
    FieldOpener first(key, 42);
    FieldOpener second(key, 43);
    FieldOpener third(other_key, 42);
    // The openers take turns, and from the second round on each one works after its own failures
    // and those of the others. An opener that took over another's account or key would open a
    // wrong field or refuse its own.
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(*opened(first, "p", "", for_42), "forty-two");
        EXPECT_EQ(opened(first, "p", "", for_43).error(), CryptoError::DecryptionFailed);
        EXPECT_EQ(*opened(second, "p", "", for_43), "forty-three");
        EXPECT_EQ(opened(second, "p", "", for_42).error(), CryptoError::DecryptionFailed);
        EXPECT_EQ(opened(first, "p", "", other).error(), CryptoError::DecryptionFailed);
        EXPECT_EQ(*opened(third, "p", "", other), "other key");
        EXPECT_EQ(opened(third, "p", "", for_42).error(), CryptoError::DecryptionFailed);
        // decrypt_field meanwhile still opens with the same key.
        EXPECT_EQ(*decrypted(key, 42, "p", for_42), "forty-two");
    }
}

}  // namespace
}  // namespace norvex::crypto
