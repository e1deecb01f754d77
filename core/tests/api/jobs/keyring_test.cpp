// The keyring's calls as jobs: made in the order asked for, on a thread of
// their own that leaves the runtime's workers free while a call waits, a
// call given up before it is made skipped, and the calls behind one given
// up while it waits answered at once. Against a store in memory that holds
// its calls, and against the private Secret Service with a prompt nobody
// answers.

#include "api/jobs/keyring.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "support/held_keyring.h"
#include "support/job_testing.h"

namespace norvex::jobs {
namespace {

using namespace std::chrono_literals;
using testing::wait_for;

constexpr std::string_view SERVER = "https://keyring-jobs.example";
// How long a call that is not held may take: far past any real one.
constexpr std::chrono::milliseconds WAIT = std::chrono::minutes(2);

// The runtime still runs other jobs: a short sleep ends while a call is held.
bool runtime_is_free() {
    std::optional<runtime::JobOutcome<void>> slept = testing::run_job(runtime::sleep_for(1ms), WAIT);
    return slept && *slept;
}

// The call has reached the store, which holds it, and its job waits.
template <class T>
bool waits(keychain::MemoryStore& store, runtime::JoinHandle<T>& handle) {
    return store.wait_until_held(1, WAIT) && !handle.is_finished();
}

class KeyringJobs : public ::testing::Test {
protected:
    void TearDown() override { store_->release_calls(); }

    std::shared_ptr<keychain::MemoryStore> store_ = std::make_shared<keychain::MemoryStore>();
    Keyring keyring_{store_};
};

TEST_F(KeyringJobs, CallsAreMadeInTheOrderAskedWhileTheRuntimeStaysFree) {
    store_->hold_calls();
    runtime::JoinHandle<KeychainSave> saved = keyring_.save_bearer_token(std::string(SERVER), SecretString("t"));
    keyring_.delete_bearer_token(std::string(SERVER));
    runtime::JoinHandle<std::optional<SecretString>> loaded = keyring_.load_bearer_token(std::string(SERVER));
    EXPECT_TRUE(waits(*store_, saved));
    EXPECT_EQ(store_->held_calls(), 1u) << "one call at a time";
    EXPECT_TRUE(runtime_is_free());

    store_->release_calls();
    std::optional<runtime::JobOutcome<KeychainSave>> save = wait_for(saved, WAIT);
    ASSERT_TRUE(save && *save);
    EXPECT_TRUE(**save);
    std::optional<runtime::JobOutcome<std::optional<SecretString>>> load = wait_for(loaded, WAIT);
    ASSERT_TRUE(load && *load);
    EXPECT_FALSE(**load) << "the delete came between the save and the load";
}

TEST_F(KeyringJobs, ACallGivenUpBeforeItIsMadeIsSkipped) {
    store_->hold_calls();
    runtime::JoinHandle<std::optional<SecretString>> first = keyring_.load_bearer_token(std::string(SERVER));
    { runtime::JoinHandle<KeychainSave> dropped = keyring_.save_bearer_token(std::string(SERVER), SecretString("t")); }
    EXPECT_TRUE(waits(*store_, first));
    store_->release_calls();
    ASSERT_TRUE(wait_for(first, WAIT));
    runtime::JoinHandle<std::optional<SecretString>> load = keyring_.load_bearer_token(std::string(SERVER));
    std::optional<runtime::JobOutcome<std::optional<SecretString>>> later = wait_for(load, WAIT);
    ASSERT_TRUE(later && *later);
    EXPECT_FALSE(**later);
    EXPECT_EQ(store_->item_count(), 0u);
}

TEST_F(KeyringJobs, CallsBehindOneGivenUpWhileItWaitsAreAnsweredAtOnce) {
    store_->hold_calls();
    runtime::JoinHandle<KeychainSave> stuck = keyring_.save_bearer_token(std::string(SERVER), SecretString("t"));
    runtime::JoinHandle<RememberedKey> queued = keyring_.load_personal_key(std::string(SERVER), 7);
    EXPECT_TRUE(waits(*store_, stuck));
    { runtime::JoinHandle<KeychainSave> gone = std::move(stuck); }
    std::optional<runtime::JobOutcome<RememberedKey>> behind = wait_for(queued, WAIT);
    ASSERT_TRUE(behind && *behind) << "answered without waiting for the held call";
    EXPECT_FALSE((**behind).key);
    EXPECT_FALSE((**behind).unwanted);
    runtime::JoinHandle<PersonalKeySave> asked_now =
        keyring_.save_personal_key(std::string(SERVER), 7, crypto::PersonalKey({}));
    std::optional<runtime::JobOutcome<PersonalKeySave>> refused = wait_for(asked_now, WAIT);
    ASSERT_TRUE(refused && *refused);
    ASSERT_FALSE(**refused);
    EXPECT_EQ((**refused).error(), NO_ANSWER);
    EXPECT_EQ(store_->held_calls(), 1u);

    // The held call still ends when the keyring answers it: its save is
    // made, and calls are made again once it has ended.
    store_->release_calls();
    ASSERT_TRUE(keyring_.wait_until_idle(WAIT));
    runtime::JoinHandle<std::optional<SecretString>> after = keyring_.load_bearer_token(std::string(SERVER));
    std::optional<runtime::JobOutcome<std::optional<SecretString>>> load = wait_for(after, WAIT);
    ASSERT_TRUE(load && *load);
    ASSERT_TRUE(**load);
    EXPECT_EQ((**load)->view(), "t");
}

// Whether the key may be remembered is asked when the call is made, not
// when it was asked for: a "no" given meanwhile (by another copy of the
// program) holds, and deletes a key stored against it.
TEST_F(KeyringJobs, TheKeyIsStoredAndUsedOnlyWhileItMayBeRememberedWhenTheCallIsMade) {
    const crypto::PersonalKey key(std::array<std::uint8_t, 32>{1, 2, 3});
    std::atomic<bool> may_remember{true};
    const KeyWanted wanted = [&may_remember] { return may_remember.load(); };

    store_->hold_calls();
    runtime::JoinHandle<std::optional<SecretString>> ahead = keyring_.load_bearer_token(std::string(SERVER));
    runtime::JoinHandle<PersonalKeySave> refused = keyring_.save_personal_key(std::string(SERVER), 7, key, wanted);
    ASSERT_TRUE(waits(*store_, ahead));
    may_remember = false;  // after the save was asked for, before it is made
    store_->release_calls();
    std::optional<runtime::JobOutcome<PersonalKeySave>> save = wait_for(refused, WAIT);
    ASSERT_TRUE(save && *save && **save);
    EXPECT_EQ(***save, KeyStored::Unwanted);
    EXPECT_EQ(store_->item_count(), 0u);

    ASSERT_TRUE(keychain::save_personal_key(*store_, SERVER, 7, key)) << "stored by a copy that may remember it";
    runtime::JoinHandle<RememberedKey> loaded = keyring_.load_personal_key(std::string(SERVER), 7, wanted);
    std::optional<runtime::JobOutcome<RememberedKey>> load = wait_for(loaded, WAIT);
    ASSERT_TRUE(load && *load);
    EXPECT_TRUE((**load).unwanted);
    EXPECT_FALSE((**load).key);
    EXPECT_EQ(store_->item_count(), 0u) << "the key stored against the choice is deleted";

    may_remember = true;
    runtime::JoinHandle<PersonalKeySave> stored = keyring_.save_personal_key(std::string(SERVER), 7, key, wanted);
    save = wait_for(stored, WAIT);
    ASSERT_TRUE(save && *save && **save);
    EXPECT_EQ(***save, KeyStored::Stored);
    loaded = keyring_.load_personal_key(std::string(SERVER), 7, wanted);
    load = wait_for(loaded, WAIT);
    ASSERT_TRUE(load && *load && (**load).key);
    EXPECT_FALSE((**load).unwanted);
    EXPECT_EQ((**load).key->to_hex().view(), key.to_hex().view());
}

// Signing out and quitting while a save waits: the end of the program waits
// for the sign-out's delete, queued behind the save, so that neither the
// old token nor the saved one is left in the keyring.
TEST_F(KeyringJobs, TheEndOfTheProgramWaitsForADeleteQueuedBehindAHeldSave) {
    ASSERT_TRUE(keychain::save_bearer_token(*store_, SERVER, "old"));
    auto keyring = std::make_unique<Keyring>(store_);
    store_->hold_calls();
    runtime::JoinHandle<KeychainSave> saved = keyring->save_bearer_token(std::string(SERVER), SecretString("t"));
    keyring->delete_bearer_token(std::string(SERVER));
    ASSERT_TRUE(store_->wait_until_held(1, WAIT));
    std::thread answers([this] {
        std::this_thread::sleep_for(100ms);
        store_->release_calls();
    });
    keyring.reset();
    EXPECT_EQ(store_->item_count(), 0u);
    answers.join();
}

// gnome-keyring asks for the locked collection's password and nobody
// answers: the save waits, the runtime goes on, and a dismissed prompt is
// the keyring's refusal.
TEST(KeyringJobsOnTheSecretService, ASaveWaitsOnAPromptNobodyAnswers) {
    if (!testing::private_secret_service()) GTEST_SKIP() << "NORVEX_TEST_SECRET_SERVICE is not 1";
    std::string why;
    std::unique_ptr<testing::HeldKeyring> held = testing::HeldKeyring::create(why);
    ASSERT_TRUE(held) << why;
    ASSERT_TRUE(held->lock());
    Keyring keyring(std::make_shared<keychain::SecretServiceStore>(held->collection()));
    const std::string server = "https://held-keyring-" + std::to_string(getpid()) + ".example";

    runtime::JoinHandle<KeychainSave> saved = keyring.save_bearer_token(server, SecretString("token"));
    ASSERT_TRUE(held->wait_for_prompt(WAIT));
    EXPECT_FALSE(saved.is_finished());
    EXPECT_TRUE(runtime_is_free());

    held->dismiss_prompts();
    std::optional<runtime::JobOutcome<KeychainSave>> refused = wait_for(saved, WAIT);
    ASSERT_TRUE(refused && *refused);
    EXPECT_FALSE(**refused);
}

}  // namespace
}  // namespace norvex::jobs
