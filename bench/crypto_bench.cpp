#include "security/crypto.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int FIELDS = 100'000;

// 100,000 fields of 40 characters (the padded size of an amount), encrypted
// and then decrypted under one key: 200,000 operations per iteration.
void BM_EncryptThenDecrypt100kFields(benchmark::State& state) {
    using namespace norvex::crypto;
    const PersonalKey key = *import_personal_key(std::string(64, 'a'));
    const std::string amount = std::string(33, ' ') + "1234.56";
    std::vector<std::string> fields(FIELDS);
    for (auto _ : state) {
        for (int i = 0; i < FIELDS; ++i) {
            fields[i] = *encrypt_field(key, 42, "portfolio/trades/units", amount);
        }
        for (int i = 0; i < FIELDS; ++i) {
            benchmark::DoNotOptimize(decrypt_field(key, 42, "portfolio/trades/units", fields[i]));
        }
    }
    state.SetItemsProcessed(state.iterations() * FIELDS * 2);
}
BENCHMARK(BM_EncryptThenDecrypt100kFields)->Unit(benchmark::kMillisecond);

// The peer: the same work with plain OpenSSL per-message calls on one context
// keyed once (nonce, associated data, text, tag), raw bytes in and out, no
// text form and no random nonces.
void BM_PlainOpenSslEncryptThenDecrypt100kFields(benchmark::State& state) {
    constexpr std::size_t TEXT = 40;
    constexpr std::size_t TAG = 16;
    const std::array<unsigned char, 32> key{};
    const std::string aad = "Norvex/v1/42/portfolio/trades/units";
    const std::string amount = std::string(33, ' ') + "1234.56";
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    EVP_CIPHER_CTX* encrypt = EVP_CIPHER_CTX_new();
    EVP_CIPHER_CTX* decrypt = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(encrypt, cipher, nullptr, key.data(), nullptr);
    EVP_DecryptInit_ex(decrypt, cipher, nullptr, key.data(), nullptr);
    struct Sealed {
        std::array<unsigned char, 12> nonce;
        std::array<unsigned char, TEXT + TAG> bytes;
    };
    std::vector<Sealed> sealed(FIELDS);
    std::array<unsigned char, TEXT> plain{};
    auto aad_bytes = reinterpret_cast<const unsigned char*>(aad.data());
    auto text_bytes = reinterpret_cast<const unsigned char*>(amount.data());
    std::uint64_t counter = 0;
    bool ok = true;
    for (auto _ : state) {
        for (Sealed& field : sealed) {
            ++counter;
            std::memcpy(field.nonce.data(), &counter, sizeof counter);
            int size = 0;
            ok &= EVP_EncryptInit_ex(encrypt, nullptr, nullptr, nullptr, field.nonce.data()) == 1;
            ok &= EVP_EncryptUpdate(encrypt, nullptr, &size, aad_bytes, static_cast<int>(aad.size())) == 1;
            ok &= EVP_EncryptUpdate(encrypt, field.bytes.data(), &size, text_bytes, TEXT) == 1;
            ok &= EVP_EncryptFinal_ex(encrypt, field.bytes.data() + TEXT, &size) == 1;
            ok &= EVP_CIPHER_CTX_ctrl(encrypt, EVP_CTRL_AEAD_GET_TAG, TAG, field.bytes.data() + TEXT) == 1;
        }
        for (Sealed& field : sealed) {
            int size = 0;
            ok &= EVP_DecryptInit_ex(decrypt, nullptr, nullptr, nullptr, field.nonce.data()) == 1;
            ok &= EVP_DecryptUpdate(decrypt, nullptr, &size, aad_bytes, static_cast<int>(aad.size())) == 1;
            ok &= EVP_DecryptUpdate(decrypt, plain.data(), &size, field.bytes.data(), TEXT) == 1;
            ok &= EVP_CIPHER_CTX_ctrl(decrypt, EVP_CTRL_AEAD_SET_TAG, TAG, field.bytes.data() + TEXT) == 1;
            ok &= EVP_DecryptFinal_ex(decrypt, plain.data() + TEXT, &size) == 1;
            benchmark::DoNotOptimize(plain);
        }
    }
    if (!ok) state.SkipWithError("OpenSSL refused a call");
    EVP_CIPHER_CTX_free(encrypt);
    EVP_CIPHER_CTX_free(decrypt);
    EVP_CIPHER_free(cipher);
    state.SetItemsProcessed(state.iterations() * FIELDS * 2);
}
BENCHMARK(BM_PlainOpenSslEncryptThenDecrypt100kFields)->Unit(benchmark::kMillisecond);

// The opening side alone, as an account load opens a trade's amounts: one
// opener for 100,000 fields of 40 characters, each under its own path.
void BM_FieldOpenerOpens100kFields(benchmark::State& state) {
    using namespace norvex::crypto;
    const PersonalKey key = *import_personal_key(std::string(64, 'a'));
    const std::string amount = std::string(33, ' ') + "1234.56";
    const std::string head = "portfolio/purchases/0f8e2c3a-5b1d-4c7e-9a60-2d4b8e1f7c93/";
    std::vector<std::string> fields(FIELDS);
    for (std::string& field : fields) field = *encrypt_field(key, 42, head + "units", amount);
    for (auto _ : state) {
        FieldOpener opener(key, 42);
        for (const std::string& field : fields) benchmark::DoNotOptimize(opener.open(head, "units", field));
    }
    state.SetItemsProcessed(state.iterations() * FIELDS);
}
BENCHMARK(BM_FieldOpenerOpens100kFields)->Unit(benchmark::kMillisecond);

// Its peer: plain OpenSSL per-message decryption of the same sizes (raw
// nonce, ciphertext and tag; associated data of the same length) on one
// context keyed once. What a field costs at the least through OpenSSL.
void BM_PlainOpenSslDecrypts100kFields(benchmark::State& state) {
    constexpr std::size_t TEXT = 40;
    constexpr std::size_t TAG = 16;
    const std::array<unsigned char, 32> key{};
    const std::string aad = "Norvex/v1/42/portfolio/purchases/0f8e2c3a-5b1d-4c7e-9a60-2d4b8e1f7c93/units";
    const std::string amount = std::string(33, ' ') + "1234.56";
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    EVP_CIPHER_CTX* encrypt = EVP_CIPHER_CTX_new();
    EVP_CIPHER_CTX* decrypt = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(encrypt, cipher, nullptr, key.data(), nullptr);
    EVP_DecryptInit_ex(decrypt, cipher, nullptr, key.data(), nullptr);
    struct Sealed {
        std::array<unsigned char, 12> nonce;
        std::array<unsigned char, TEXT + TAG> bytes;
    };
    std::vector<Sealed> sealed(FIELDS);
    std::array<unsigned char, TEXT> plain{};
    auto aad_bytes = reinterpret_cast<const unsigned char*>(aad.data());
    auto text_bytes = reinterpret_cast<const unsigned char*>(amount.data());
    bool ok = true;
    std::uint64_t counter = 0;
    for (Sealed& field : sealed) {
        ++counter;
        std::memcpy(field.nonce.data(), &counter, sizeof counter);
        int size = 0;
        ok &= EVP_EncryptInit_ex(encrypt, nullptr, nullptr, nullptr, field.nonce.data()) == 1;
        ok &= EVP_EncryptUpdate(encrypt, nullptr, &size, aad_bytes, static_cast<int>(aad.size())) == 1;
        ok &= EVP_EncryptUpdate(encrypt, field.bytes.data(), &size, text_bytes, TEXT) == 1;
        ok &= EVP_EncryptFinal_ex(encrypt, field.bytes.data() + TEXT, &size) == 1;
        ok &= EVP_CIPHER_CTX_ctrl(encrypt, EVP_CTRL_AEAD_GET_TAG, TAG, field.bytes.data() + TEXT) == 1;
    }
    for (auto _ : state) {
        for (Sealed& field : sealed) {
            int size = 0;
            ok &= EVP_DecryptInit_ex(decrypt, nullptr, nullptr, nullptr, field.nonce.data()) == 1;
            ok &= EVP_DecryptUpdate(decrypt, nullptr, &size, aad_bytes, static_cast<int>(aad.size())) == 1;
            ok &= EVP_DecryptUpdate(decrypt, plain.data(), &size, field.bytes.data(), TEXT) == 1;
            ok &= EVP_CIPHER_CTX_ctrl(decrypt, EVP_CTRL_AEAD_SET_TAG, TAG, field.bytes.data() + TEXT) == 1;
            ok &= EVP_DecryptFinal_ex(decrypt, plain.data() + TEXT, &size) == 1;
            benchmark::DoNotOptimize(plain);
        }
    }
    if (!ok) state.SkipWithError("OpenSSL refused a call");
    EVP_CIPHER_CTX_free(encrypt);
    EVP_CIPHER_CTX_free(decrypt);
    EVP_CIPHER_free(cipher);
    state.SetItemsProcessed(state.iterations() * FIELDS);
}
BENCHMARK(BM_PlainOpenSslDecrypts100kFields)->Unit(benchmark::kMillisecond);

}  // namespace
