/*
 * Checks how bearer tokens and personal keys are saved, loaded and deleted under item names built
 * from a server address and, for keys, an account number. The same save, load and delete functions
 * run over two stores: one in memory, which can count its items and be told to fail, and the
 * system keyring. The memory tests each start from an empty store and cover naming, replacement
 * and the reading of stored text. The keyring tests need a prepared environment: one runs only
 * when an environment variable allows it, the other in a child process whose session bus cannot be
 * reached.
 */
#include "security/keychain.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace norvex::keychain {
namespace {

// Lower-case and without spaces, which is the form to_hex() gives back; the comparisons below rely
// on that.
const char* const KEY_HEX = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

crypto::PersonalKey test_key() { return *crypto::import_personal_key(KEY_HEX); }

TEST(Keychain, AccountNamesDropTrailingSlashesOnly) {
    EXPECT_EQ(bearer_token_account("https://app.example//"), "bearer-token:https://app.example");
    // The address ends in a space here, so its slash is not a trailing one and both characters
    // stay in the name.
    EXPECT_EQ(bearer_token_account("https://app.example/ "), "bearer-token:https://app.example/ ");
    EXPECT_EQ(personal_key_account("https://app.example/", 42), "personal-key:https://app.example:42");
}

TEST(Keychain, ItemsInTheMemoryStore) {
    MemoryStore store;
    EXPECT_FALSE(load_bearer_token(store, "https://a.example"));

    ASSERT_TRUE(save_bearer_token(store, "https://a.example/", "first"));
    ASSERT_TRUE(save_bearer_token(store, "https://a.example", "second"));
    // The address with and without its slash gives one item name, so the second save replaced the
    // first token.
    EXPECT_EQ(store.item_count(), 1u);
    EXPECT_EQ(load_bearer_token(store, "https://a.example///")->view(), "second");
    EXPECT_FALSE(load_bearer_token(store, "https://a.example "));

    ASSERT_TRUE(save_personal_key(store, "https://a.example", 1, test_key()));
    // Reads the raw item to pin both the spelling of its name and the stored form of the key,
    // which is plain hex text.
    EXPECT_EQ(store.load("personal-key:https://a.example:1")->view(), KEY_HEX);
    EXPECT_FALSE(load_personal_key(store, "https://a.example", 2));  // another account, another item
    EXPECT_EQ(load_personal_key(store, "https://a.example/", 1)->to_hex().view(), KEY_HEX);

    delete_bearer_token(store, "https://a.example");
    delete_bearer_token(store, "https://a.example");  // no such item: nothing happens
    delete_personal_key(store, "https://other.example", 1);
    EXPECT_FALSE(load_bearer_token(store, "https://a.example"));
    // What remains is the key of account 1: the deletion above named another server and so did not
    // reach it.
    EXPECT_EQ(store.item_count(), 1u);
}

TEST(Keychain, StoredValuesAreReadLikeTypedKeys) {
    // The same 64 digits as KEY_HEX, in upper case and broken up by spaces, a tab and a line
    // break.
    const std::string upper_split = "00112233 44556677\t8899AABB\nCCDDEEFF 00112233445566778899AABBCCDDEEFF";
    struct Case {
        std::string stored;
        bool loads;
    };
    // The third row drops the first digit and leaves 63; the fourth has all 64 and one byte too
    // many.
    const Case cases[] = {
        {KEY_HEX, true},
        {upper_split, true},
        {std::string(KEY_HEX).substr(1), false},
        {std::string(KEY_HEX) + "\xFF", false},
        {"", false},
    };
    for (const Case& c : cases) {
        MemoryStore store;
        // Writes to the store directly, since save_personal_key takes a finished key and could not
        // put such text there.
        ASSERT_TRUE(store.save(personal_key_account("https://a.example", 5), c.stored));
        std::optional<crypto::PersonalKey> key = load_personal_key(store, "https://a.example", 5);
        EXPECT_EQ(key.has_value(), c.loads) << c.stored;
        if (key) {
            EXPECT_EQ(key->to_hex().view(), KEY_HEX);
        }
    }
    MemoryStore store;
    ASSERT_TRUE(store.save(bearer_token_account("https://a.example"), " tok\xC3\x28 "));
    EXPECT_FALSE(load_bearer_token(store, "https://a.example"));  // not UTF-8
    ASSERT_TRUE(store.save(bearer_token_account("https://a.example"), " tok "));
    EXPECT_EQ(load_bearer_token(store, "https://a.example")->view(), " tok ");  // never trimmed
}

TEST(Keychain, ASaveFailureCarriesTheStoresText) {
    MemoryStore store;
    store.fail_saves_with("The keyring is locked.");
    Result<void, std::string> saved = save_personal_key(store, "https://a.example", 1, test_key());
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "The keyring is locked.");
    EXPECT_EQ(store.item_count(), 0u);
}

// Runs against the Secret Service of the private session that scripts/test
// starts; elsewhere it would touch the user's own keyring, so it is skipped.
TEST(SecretServiceStore, RoundTripThroughTheSystemKeyring) {
    const char* enabled = std::getenv("NORVEX_TEST_SECRET_SERVICE");
    if (enabled == nullptr || std::string(enabled) != "1") GTEST_SKIP() << "NORVEX_TEST_SECRET_SERVICE is not 1";
    SecretServiceStore store;
    // The process number in the address keeps the items of two test runs apart in one keyring.
    const std::string server = "https://keychain-test-" + std::to_string(getpid()) + ".example/";

    ASSERT_TRUE(save_bearer_token(store, server, "first-token"));
    Result<void, std::string> second = save_bearer_token(store, server, "second-token");
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(load_bearer_token(store, server)->view(), "second-token");

    ASSERT_TRUE(save_personal_key(store, server, 42, test_key()));
    EXPECT_EQ(store.load(personal_key_account(server, 42))->view(), KEY_HEX);
    EXPECT_EQ(load_personal_key(store, server, 42)->to_hex().view(), KEY_HEX);
    EXPECT_FALSE(load_personal_key(store, server, 43));

    delete_bearer_token(store, server);
    delete_personal_key(store, server, 42);
    EXPECT_FALSE(load_bearer_token(store, server));
    EXPECT_FALSE(load_personal_key(store, server, 42));
    delete_bearer_token(store, server);  // deleting again reports nothing
    EXPECT_FALSE(load_bearer_token(store, server));
}

// With no session bus: a save reports the system's text and a load finds
// nothing, even where libsecret is asked for its file backend, which must
// not be used. Exits 0 when all of this holds.
[[noreturn]] void use_keyring_without_a_bus() {
    // A writable array, because mkdtemp puts the chosen name over the X characters in place.
    char data_home[] = "/tmp/norvex-keychain-data-XXXXXX";
    if (mkdtemp(data_home) == nullptr) std::_Exit(2);
    // The environment has to be ready before the store is first used. The bus address leads
    // nowhere, and the file backend is asked for with its data folder set to the new empty one, so
    // a file written by it would be found there.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/norvex-bus", 1);
    setenv("XDG_DATA_HOME", data_home, 1);
    setenv("SECRET_BACKEND", "file", 1);
    setenv("SECRET_FILE_TEST_PASSWORD", "test", 1);
    unsetenv("DISPLAY");
    SecretServiceStore store;
    Result<void, std::string> saved = save_bearer_token(store, "https://a.example", "token");
    bool closed = !saved && !saved.error().empty() && !load_bearer_token(store, "https://a.example");
    delete_bearer_token(store, "https://a.example");
    // Looked at after the save, the load and the deletion, so a file left by one of them counts,
    // and before the folder is removed.
    bool no_file = std::filesystem::is_empty(data_home);
    std::filesystem::remove_all(data_home);
    std::_Exit(closed && no_file ? 0 : 1);
}

TEST(SecretServiceStore, FailsClosedWithoutASecretService) {
    // A fresh process, so that no session bus connection is cached yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child's status tells the cases apart: 0 when all held, 1 when a condition did not, 2
    // when no temporary folder could be made.
    EXPECT_EXIT(use_keyring_without_a_bus(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace norvex::keychain
