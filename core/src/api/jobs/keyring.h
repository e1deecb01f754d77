#pragma once
// The keychain's calls as jobs. A call to the system keyring may wait on a
// person (its prompt to unlock or to create the keyring), so none is made on
// the UI thread nor on the runtime's two workers, which stay free for the
// network: a Keyring makes its store's calls on a thread of its own, one at a
// time, in the order they were asked for, so that a delete asked for after a
// save (signing out while the sign-in is being remembered) comes after it.
//
// A call is queued when its function is called; the job it returns awaits
// the answer. Dropping the job's handle gives the answer up: a call not yet
// made is then skipped; one being made runs to its end (a prompt stays up
// until a person answers it) and its answer reaches nobody. While the thread
// is held by such an abandoned call, the calls that would wait behind it are
// answered at once as not made: a load finds nothing, a save fails with
// NO_ANSWER. Deletes have no answer and are always made, in their turn.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/secret.h"
#include "net/runtime.h"
#include "security/crypto.h"
#include "security/keychain.h"

namespace norvex::jobs {

inline constexpr std::string_view NO_ANSWER = "The system keyring did not answer.";
// How long the end of the program waits for the calls still queued.
inline constexpr std::chrono::seconds CLOSING_WAIT{5};

using KeychainSave = Result<void, std::string>;

// Asked on the keyring's thread right before the remembered personal key is
// used or stored: whether it may be remembered now. Another copy of the
// program may have said not to since this one asked, so the answer is read
// then (from the preferences file, which may wait). Empty: it may.
using KeyWanted = std::function<bool()>;

// The remembered personal key, read only while it may be remembered.
struct RememberedKey {
    std::optional<crypto::PersonalKey> key{};
    // It may not be remembered now: none was read, and a stored one was
    // deleted.
    bool unwanted = false;
};

// What a save of the personal key did, when the keyring did not fail it.
enum class KeyStored : unsigned char {
    Stored,
    // It may not be remembered now: it was not stored, and a stored one was
    // deleted.
    Unwanted,
};
using PersonalKeySave = Result<KeyStored, std::string>;

namespace detail {
class KeyringLine;
}

class Keyring {
public:
    explicit Keyring(std::shared_ptr<keychain::Store> store);
    Keyring(const Keyring&) = delete;
    Keyring& operator=(const Keyring&) = delete;
    // The thread ends once the calls already queued have been made; they
    // are waited for, up to CLOSING_WAIT.
    ~Keyring();

    keychain::Store& store() { return *store_; }

    // Waits until every call queued so far has been made or skipped; false
    // when that took longer than `limit` (a call waits on a prompt).
    bool wait_until_idle(std::chrono::milliseconds limit);

    // How many calls the keyring has answered so far, whatever it said (a
    // call the service let time out, or one not made, is not counted): a
    // caller that saw it go silent tells by this when it speaks again.
    std::uint64_t answered_calls() const;

    runtime::JoinHandle<std::optional<SecretString>> load_bearer_token(std::string server);
    runtime::JoinHandle<KeychainSave> save_bearer_token(std::string server, SecretString token);
    runtime::JoinHandle<RememberedKey> load_personal_key(std::string server, std::uint64_t account_id,
                                                         KeyWanted wanted = {});
    runtime::JoinHandle<PersonalKeySave> save_personal_key(std::string server, std::uint64_t account_id,
                                                           crypto::PersonalKey key, KeyWanted wanted = {});
    void delete_bearer_token(std::string server);
    void delete_personal_key(std::string server, std::uint64_t account_id);

private:
    std::shared_ptr<keychain::Store> store_;
    std::shared_ptr<detail::KeyringLine> line_;
};

}  // namespace norvex::jobs
