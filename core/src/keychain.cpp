/*
 * Keeps two kinds of secret, server tokens and personal keys, under account names built from the
 * server text. The free functions at the end derive the account name and hand it to whichever
 * Store they are given: SecretServiceStore goes to the desktop keyring through libsecret's
 * blocking calls, MemoryStore to a map. Loading answers with nothing both for an absent item and
 * for an unusable one; only saving reports an error text. Save, load and delete must build the
 * name with the same function, or an item could no longer be found.
 */
#include "keychain.h"

#include <libsecret/secret.h>

#include <string>


namespace norvex::keychain {
namespace {

// Items are matched by their two attributes only, whatever schema name
// another program may have written them with.
const SecretSchema* schema() {
    // Built on first use and kept for the whole run, so it is not unreferenced anywhere. The
    // attribute names here must match those given to the lookup, store and clear calls.
    static const SecretSchema* const schema =
        secret_schema_new("Norvex.desktop", SECRET_SCHEMA_DONT_MATCH_NAME, "service", SECRET_SCHEMA_ATTRIBUTE_STRING,
                          "account", SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr);
    return schema;
}

const std::string& service_text() {
    // An owned string, so that c_str() gives libsecret the NUL-terminated text it expects.
    static const std::string text(SERVICE);
    return text;
}

// TEMP until the JSON engine's UTF-8 check is merged.
bool is_valid_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // The lead byte fixes the length: 0xE2 gives 3, while 0x80 to 0xC1 and everything above
        // 0xF4 give 0 and are refused.
        std::size_t n = c < 0x80 ? 1 : (c >= 0xC2 && c <= 0xDF) ? 2 : (c >= 0xE0 && c <= 0xEF) ? 3 : (c >= 0xF0 && c <= 0xF4) ? 4 : 0;
        // A sequence cut off by the end of the text fails here, which keeps text[i + k] below
        // inside the view.
        if (n == 0 || i + n > text.size()) return false;
        for (std::size_t k = 1; k < n; ++k) if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

// Makes "host", "host/" and "host//" share one account name. The result points into the argument
// and lives no longer than its text.
std::string_view without_trailing_slashes(std::string_view server) {
    while (server.ends_with('/')) server.remove_suffix(1);
    return server;
}

// Takes over the error and frees it, so the caller must not touch it afterwards; the message is
// copied out first.
std::string take_error(GError* error, std::string_view fallback) {
    if (error == nullptr) return std::string(fallback);
    std::string message = error->message != nullptr ? error->message : std::string(fallback);
    g_error_free(error);
    return message;
}

}  // namespace

std::optional<SecretString> SecretServiceStore::load(std::string_view account) {
    std::string account_text(account);
    GError* error = nullptr;
    SecretValue* value = secret_password_lookup_binary_sync(schema(), nullptr, &error, "service",
                                                            service_text().c_str(), "account", account_text.c_str(),
                                                            nullptr);
    // A keyring failure is dropped here and then looks like a missing item to the caller.
    if (error != nullptr) g_error_free(error);
    if (value == nullptr) return std::nullopt;
    gsize size = 0;
    const gchar* bytes = secret_value_get(value, &size);
    // The bytes belong to the value, so they are copied before it is released; the size is passed
    // because it, not a NUL, marks the end.
    SecretString secret(bytes, size);
    // libsecret keeps secret values in memory it wipes when freeing.
    secret_value_unref(value);
    return secret;
}

Result<void, std::string> SecretServiceStore::save(std::string_view account, std::string_view value) {
    std::string account_text(account);
    // The label is for display only; items are found again by their attributes.
    std::string label = std::string(SERVICE) + " " + account_text;
    // With the length given, the view needs no terminating NUL.
    SecretValue* secret = secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain");
    GError* error = nullptr;
    gboolean stored = secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret,
                                                        nullptr, &error, "service", service_text().c_str(),
                                                        "account", account_text.c_str(), nullptr);
    // Released before the result is looked at, so that the failure path below does not leak it.
    secret_value_unref(secret);
    if (!stored) return fail(take_error(error, "The system keyring did not store the item."));
    if (error != nullptr) g_error_free(error);
    return {};
}

// Failure and "nothing to remove" both pass silently.
void SecretServiceStore::remove(std::string_view account) {
    std::string account_text(account);
    GError* error = nullptr;
    secret_password_clear_sync(schema(), nullptr, &error, "service", service_text().c_str(), "account",
                               account_text.c_str(), nullptr);
    if (error != nullptr) g_error_free(error);
}

std::optional<SecretString> MemoryStore::load(std::string_view account) {
    auto item = items_.find(account);
    if (item == items_.end()) return std::nullopt;
    // Hands out a copy; the stored item stays in the map.
    return item->second;
}

Result<void, std::string> MemoryStore::save(std::string_view account, std::string_view value) {
    // While a failure text is set, saving returns it and leaves the stored items as they were.
    if (save_failure_) return fail(*save_failure_);
    items_.insert_or_assign(std::string(account), SecretString(value));
    return {};
}

void MemoryStore::remove(std::string_view account) {
    auto item = items_.find(account);
    if (item != items_.end()) items_.erase(item);
}

std::string bearer_token_account(std::string_view server) {
    return "bearer-token:" + std::string(without_trailing_slashes(server));
}

// Account 7 on "host/" becomes "personal-key:host:7", so several accounts on one server stay
// apart.
std::string personal_key_account(std::string_view server, std::uint64_t account_id) {
    return "personal-key:" + std::string(without_trailing_slashes(server)) + ":" + std::to_string(account_id);
}

std::optional<SecretString> load_bearer_token(Store& store, std::string_view server) {
    std::optional<SecretString> token = store.load(bearer_token_account(server));
    if (!token || !is_valid_utf8(token->view())) return std::nullopt;
    return token;
}

Result<void, std::string> save_bearer_token(Store& store, std::string_view server, std::string_view token) {
    return store.save(bearer_token_account(server), token);
}

void delete_bearer_token(Store& store, std::string_view server) { store.remove(bearer_token_account(server)); }

std::optional<crypto::PersonalKey> load_personal_key(Store& store, std::string_view server,
                                                     std::uint64_t account_id) {
    std::optional<SecretString> text = store.load(personal_key_account(server, account_id));
    if (!text || !is_valid_utf8(text->view())) return std::nullopt;
    // Text that does not import as a key gives the same answer as no stored key.
    Result<crypto::PersonalKey, crypto::CryptoError> key = crypto::import_personal_key(text->view());
    if (!key) return std::nullopt;
    return *key;
}

Result<void, std::string> save_personal_key(Store& store, std::string_view server, std::uint64_t account_id,
                                            const crypto::PersonalKey& key) {
    // The hex form stays in secret memory, and the local must outlive the save call that views it.
    SecretString hex = key.to_hex();
    return store.save(personal_key_account(server, account_id), hex.view());
}

void delete_personal_key(Store& store, std::string_view server, std::uint64_t account_id) {
    store.remove(personal_key_account(server, account_id));
}

}  // namespace norvex::keychain
