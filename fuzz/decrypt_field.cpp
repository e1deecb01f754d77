// Arbitrary text as a stored field and as a pasted key: neither may crash or
// read past its input, and whatever base64 is accepted must be canonical.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "security/base64.h"
#include "security/crypto.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A copy of exactly `size` bytes, so ASan sees any read past the end.
    std::vector<char> bytes(data, data + size);
    std::string_view text(bytes.data(), bytes.size());

    static const norvex::crypto::PersonalKey key =
        *norvex::crypto::import_personal_key("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    auto plaintext = norvex::crypto::decrypt_field(key, 42, "settings/tax", text);
    if (plaintext && plaintext->size() + 16 > size) abort();

    auto imported = norvex::crypto::import_personal_key(text);
    if (imported && imported->to_hex().size() != 64) abort();

    if (auto decoded = norvex::base64::decode_canonical(text)) {
        if (norvex::base64::encode(*decoded) != text) abort();
    }
    return 0;
}
