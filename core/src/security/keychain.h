#pragma once
// The two secrets that outlive a run — the server's bearer token and, when
// the user allows it, an account's personal key — kept in the system keyring
// (the Secret Service), never in a file. Items are found by the service
// "Norvex.desktop" and an account name per server (and per account id).
//
// Loading never fails: a missing, unreadable or damaged item counts as
// absent. Saving reports the system's description of a failure. Deleting
// reports nothing. Without a reachable Secret Service nothing is kept at all.
//
// A call may wait on a person (the keyring's prompt to unlock it or to
// create it), for as long as nobody answers: the program makes its calls on
// a thread of their own (jobs::Keyring), never on the UI thread.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/secret.h"
#include "security/crypto.h"

namespace norvex::keychain {

inline constexpr std::string_view SERVICE = "Norvex.desktop";

// Where items live: the system's Secret Service, or memory in tests. A
// store is called from one thread at a time, any thread.
class Store {
public:
    virtual ~Store() = default;
    // The stored bytes of the item, or none for any failure.
    virtual std::optional<SecretString> load(std::string_view account) = 0;
    // Adds the item, or replaces the value of the existing one.
    virtual Result<void, std::string> save(std::string_view account, std::string_view value) = 0;
    virtual void remove(std::string_view account) = 0;
    // Whether the service answered the latest call, whatever it said: false
    // when the call ended because the service did not answer in time.
    // Asked on the thread that made the call, right after it.
    virtual bool last_call_answered() const { return true; }
};

// The Secret Service of the user's session (through libsecret). Saves go
// to the default collection, or to the collection of the given D-Bus path
// (tests keep theirs apart); loads look in every collection. Calls block
// until the service answers, a prompt included.
class SecretServiceStore final : public Store {
public:
    SecretServiceStore() = default;
    explicit SecretServiceStore(std::string collection) : collection_(std::move(collection)) {}

    std::optional<SecretString> load(std::string_view account) override;
    Result<void, std::string> save(std::string_view account, std::string_view value) override;
    void remove(std::string_view account) override;
    bool last_call_answered() const override { return last_call_answered_; }

private:
    std::optional<std::string> collection_;
    bool last_call_answered_ = true;
};

// Items kept in this object only, for tests. Saves can be made to fail, and
// every call can be held, as by a keyring prompt nobody answers.
class MemoryStore final : public Store {
public:
    std::optional<SecretString> load(std::string_view account) override;
    Result<void, std::string> save(std::string_view account, std::string_view value) override;
    void remove(std::string_view account) override;
    bool last_call_answered() const override;

    void fail_saves_with(std::optional<std::string> message);
    std::size_t item_count() const;
    // From now on every call waits until release_calls(); the waiting ones
    // then go on as if answered just then.
    void hold_calls();
    void release_calls();
    // The calls waiting now end as a service that never answers ends them
    // (a load finds nothing, a save fails, nothing changes); later calls
    // are still held.
    void time_out_held_calls();
    // The calls waiting now.
    std::size_t held_calls() const;
    // Waits until at least `count` calls wait; false on time-out.
    bool wait_until_held(std::size_t count, std::chrono::milliseconds timeout) const;

private:
    // Returns with the lock held once calls are not held, or once the
    // waiting ones were timed out (`timed_out` then says so).
    std::unique_lock<std::mutex> enter(bool& timed_out);

    mutable std::mutex mutex_;
    // Told when calls are released and when one starts waiting.
    mutable std::condition_variable released_;
    bool holding_ = false;
    std::size_t waiting_ = 0;
    std::uint64_t time_outs_ = 0;
    bool last_call_answered_ = true;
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
