/*
 * Measures what encrypting and decrypting small fields costs, each time beside a peer that does
 * the same cipher work through bare OpenSSL calls. The program's functions work on strings and are
 * given a path for every field, while the peer, PlainGcm, keeps raw bytes and two contexts keyed
 * once. All four benchmarks use the same field count and text size, so their items per second can
 * be compared. PlainGcm must seal its fields before it opens them, and gathers failures in one
 * flag that the benchmarks check after the loop.
 */
#include "security/crypto.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <array>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// Shared by all benchmarks and by the peer's storage, so that a change keeps the comparison even.
constexpr int FIELDS = 100'000;

// 100,000 fields of 40 characters (the padded size of an amount), encrypted
// and then decrypted under one key: 200,000 operations per iteration.
void BM_EncryptThenDecrypt100kFields(benchmark::State& state) {
    using namespace norvex::crypto;
    const PersonalKey key = *import_personal_key(std::string(64, 'a'));
    // 33 spaces and the 7 characters of the number make 40, the length that PlainGcm::TEXT expects
    // of its input.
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
    // Each field counts twice, once encrypted and once decrypted: 200,000 items per iteration.
    state.SetItemsProcessed(state.iterations() * FIELDS * 2);
}
BENCHMARK(BM_EncryptThenDecrypt100kFields)->Unit(benchmark::kMillisecond);

// Plain OpenSSL per-message calls on one context keyed once (nonce,
// associated data, text, tag), raw bytes in and out, no text form and no
// random nonces: what a field costs at the least through OpenSSL.
class PlainGcm {
public:
    static constexpr std::size_t TEXT = 40;
    static constexpr std::size_t TAG = 16;

    // Cipher and key are set once for each direction. Later init calls pass null for both, which
    // keeps them and changes the nonce alone, so the key setup is not paid again for each field.
    explicit PlainGcm(std::string aad) : aad_(std::move(aad)), sealed_(FIELDS) {
        const std::array<unsigned char, 32> key{};
        cipher_ = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
        encrypt_ = EVP_CIPHER_CTX_new();
        decrypt_ = EVP_CIPHER_CTX_new();
        // Every call's result is folded in with &=, so one failure leaves the flag false for good
        // without a branch at each call.
        ok_ &= EVP_EncryptInit_ex(encrypt_, cipher_, nullptr, key.data(), nullptr) == 1;
        ok_ &= EVP_DecryptInit_ex(decrypt_, cipher_, nullptr, key.data(), nullptr) == 1;
    }
    ~PlainGcm() {
        EVP_CIPHER_CTX_free(encrypt_);
        EVP_CIPHER_CTX_free(decrypt_);
        EVP_CIPHER_free(cipher_);
    }
    // The contexts are raw pointers freed by the destructor; a copy would free them a second time.
    PlainGcm(const PlainGcm&) = delete;
    PlainGcm& operator=(const PlainGcm&) = delete;

    // Encrypts the same text into every slot. `text` must hold at least TEXT bytes, as its length
    // is not looked at.
    void seal_all(const std::string& text) {
        for (Sealed& field : sealed_) {
            // The counter runs on across calls, so no nonce is used twice by one object, as GCM
            // requires under one key. It fills 8 of the 12 bytes; the rest stay as initialized.
            ++counter_;
            std::memcpy(field.nonce.data(), &counter_, sizeof counter_);
            int size = 0;
            ok_ &= EVP_EncryptInit_ex(encrypt_, nullptr, nullptr, nullptr, field.nonce.data()) == 1;
            // A null output buffer marks the input as associated data: authenticated, but
            // producing no output.
            ok_ &= EVP_EncryptUpdate(encrypt_, nullptr, &size, aad_bytes(), static_cast<int>(aad_.size())) == 1;
            ok_ &= EVP_EncryptUpdate(encrypt_, field.bytes.data(), &size,
                                     reinterpret_cast<const unsigned char*>(text.data()), TEXT) == 1;
            ok_ &= EVP_EncryptFinal_ex(encrypt_, field.bytes.data() + TEXT, &size) == 1;
            // The tag exists only after the final call. It is stored right behind the text, in
            // bytes 40 to 55.
            ok_ &= EVP_CIPHER_CTX_ctrl(encrypt_, EVP_CTRL_AEAD_GET_TAG, TAG, field.bytes.data() + TEXT) == 1;
        }
    }
    // Needs a seal_all before it. The sealed fields are left unchanged, so they can be opened any
    // number of times.
    void open_all() {
        for (Sealed& field : sealed_) {
            int size = 0;
            ok_ &= EVP_DecryptInit_ex(decrypt_, nullptr, nullptr, nullptr, field.nonce.data()) == 1;
            ok_ &= EVP_DecryptUpdate(decrypt_, nullptr, &size, aad_bytes(), static_cast<int>(aad_.size())) == 1;
            ok_ &= EVP_DecryptUpdate(decrypt_, plain_.data(), &size, field.bytes.data(), TEXT) == 1;
            // The expected tag has to be set before the final call, which compares it and fails if
            // the text or associated data differ.
            ok_ &= EVP_CIPHER_CTX_ctrl(decrypt_, EVP_CTRL_AEAD_SET_TAG, TAG, field.bytes.data() + TEXT) == 1;
            ok_ &= EVP_DecryptFinal_ex(decrypt_, plain_.data() + TEXT, &size) == 1;
            benchmark::DoNotOptimize(plain_);
        }
    }
    bool ok() const { return ok_; }

private:
    struct Sealed {
        std::array<unsigned char, 12> nonce;
        std::array<unsigned char, TEXT + TAG> bytes;
    };
    const unsigned char* aad_bytes() const { return reinterpret_cast<const unsigned char*>(aad_.data()); }

    std::string aad_;
    std::vector<Sealed> sealed_;
    std::array<unsigned char, TEXT> plain_{};
    EVP_CIPHER* cipher_ = nullptr;
    EVP_CIPHER_CTX* encrypt_ = nullptr;
    EVP_CIPHER_CTX* decrypt_ = nullptr;
    std::uint64_t counter_ = 0;
    bool ok_ = true;
};

// The peer of the first: the same work through plain OpenSSL.
void BM_PlainOpenSslEncryptThenDecrypt100kFields(benchmark::State& state) {
    PlainGcm gcm("Norvex/v1/42/portfolio/trades/units");
    const std::string amount = std::string(33, ' ') + "1234.56";
    for (auto _ : state) {
        gcm.seal_all(amount);
        gcm.open_all();
    }
    // Checked once after the loop, which is enough since the flag never returns to true.
    if (!gcm.ok()) state.SkipWithError("OpenSSL refused a call");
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
    // Encrypted once outside the timing, so the loop measures opening alone.
    for (std::string& field : fields) field = *encrypt_field(key, 42, head + "units", amount);
    for (auto _ : state) {
        // A new opener for each iteration, so its setup is in the figure, spread over 100,000
        // fields. The path is given as head and name separately; joined, they are the path used
        // for encryption.
        FieldOpener opener(key, 42);
        for (const std::string& field : fields) benchmark::DoNotOptimize(opener.open(head, "units", field));
    }
    state.SetItemsProcessed(state.iterations() * FIELDS);
}
BENCHMARK(BM_FieldOpenerOpens100kFields)->Unit(benchmark::kMillisecond);

// Its peer: plain OpenSSL per-message decryption of the same sizes
// (associated data of the same length).
void BM_PlainOpenSslDecrypts100kFields(benchmark::State& state) {
    PlainGcm gcm("Norvex/v1/42/portfolio/purchases/0f8e2c3a-5b1d-4c7e-9a60-2d4b8e1f7c93/units");
    // Sealed once before the loop; each iteration then opens the same 100,000 fields, counted once
    // each.
    gcm.seal_all(std::string(33, ' ') + "1234.56");
    for (auto _ : state) gcm.open_all();
    if (!gcm.ok()) state.SkipWithError("OpenSSL refused a call");
    state.SetItemsProcessed(state.iterations() * FIELDS);
}
BENCHMARK(BM_PlainOpenSslDecrypts100kFields)->Unit(benchmark::kMillisecond);

}  // namespace
