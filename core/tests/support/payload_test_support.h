#pragma once
// Shared helpers of the payload tests: a fixed key, the key order of a body
// and the plaintext of an encrypted field.

#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"
#include "security/crypto.h"

namespace norvex::portfolio::testing {

inline constexpr std::uint64_t ACCOUNT = 4242;

inline const crypto::PersonalKey& test_key() {
    static const crypto::PersonalKey key = *crypto::import_personal_key(std::string(64, 'b'));
    return key;
}

inline std::vector<std::string> keys_of(const json::Value& value) {
    std::vector<std::string> keys;
    for (const auto& member : *value.as_object()) keys.push_back(member.key);
    return keys;
}

inline const json::Value& at(const json::Value& value, std::string_view key) {
    static const json::Value missing;
    const json::Value* found = value.as_object()->find(key);
    return found == nullptr ? missing : *found;
}

// The plaintext of the body's field under `path`; "<failed>" when it does not open.
inline std::string opened(const json::Value& field, std::string_view path) {
    if (!field.is_string()) return "<not a string>";
    auto plain = crypto::decrypt_field(test_key(), ACCOUNT, path, *field.as_string());
    return plain ? std::string(plain->view()) : "<failed>";
}

inline std::string padded(std::string text, std::size_t width = 40) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

}  // namespace norvex::portfolio::testing
