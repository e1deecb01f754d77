#pragma once
// The two secrets that outlive a run — the server's bearer token and, when
// the user allows it, an account's personal key — kept in the system keyring
// (the Secret Service), never in a file. Items are found by the service
// "Norvex.desktop" and an account name per server (and per account id).
//
// Loading never fails: a missing, unreadable or damaged item counts as
// absent. Saving reports the system's description of a failure. Deleting
// reports nothing. Without a reachable Secret Service nothing is kept at all.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "security/crypto.h"
#include "security/secret.h"

namespace norvex::keychain {

inline constexpr std::string_view SERVICE = "Norvex.desktop";

// Where items live: the system's Secret Service, or memory in tests.
class Store {
public:
    virtual ~Store() = default;
    // The stored bytes of the item, or none for any failure.
    virtual std::optional<SecretString> load(std::string_view account) = 0;
    // Adds the item, or replaces the value of the existing one.
    virtual Result<void, std::string> save(std::string_view account, std::string_view value) = 0;
    virtual void remove(std::string_view account) = 0;
};

// The Secret Service of the user's session (through libsecret), in its
// default collection. Calls are synchronous.
class SecretServiceStore final : public Store {
public:
    std::optional<SecretString> load(std::string_view account) override;
    Result<void, std::string> save(std::string_view account, std::string_view value) override;
    void remove(std::string_view account) override;
};

// Items kept in this object only, for tests; saves can be made to fail.
class MemoryStore final : public Store {
public:
    std::optional<SecretString> load(std::string_view account) override;
    Result<void, std::string> save(std::string_view account, std::string_view value) override;
    void remove(std::string_view account) override;

    void fail_saves_with(std::optional<std::string> message) { save_failure_ = std::move(message); }
    std::size_t item_count() const { return items_.size(); }

private:
    std::map<std::string, SecretString, std::less<>> items_;
    std::optional<std::string> save_failure_;
};

// "bearer-token:{server}" and "personal-key:{server}:{account_id}", the
// server address without its trailing "/" characters.
std::string bearer_token_account(std::string_view server);
std::string personal_key_account(std::string_view server, std::uint64_t account_id);

std::optional<SecretString> load_bearer_token(Store& store, std::string_view server);
Result<void, std::string> save_bearer_token(Store& store, std::string_view server, std::string_view token);
void delete_bearer_token(Store& store, std::string_view server);

std::optional<crypto::PersonalKey> load_personal_key(Store& store, std::string_view server, std::uint64_t account_id);
Result<void, std::string> save_personal_key(Store& store, std::string_view server, std::uint64_t account_id,
                                            const crypto::PersonalKey& key);
void delete_personal_key(Store& store, std::string_view server, std::uint64_t account_id);

}  // namespace norvex::keychain
