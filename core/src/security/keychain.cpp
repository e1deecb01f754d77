/*
 * Keeps bearer tokens and personal keys as named secrets in a store, either the session's Secret
 * Service or a map in memory. The functions at the end build an account name from the server, and
 * for keys the account id, then go through the `Store` interface, so they work with either kind.
 * Each Secret Service operation makes its own `ServiceCall`, which connects first, and records in
 * `last_call_answered_` whether the service replied. The memory store's load, save and remove pass
 * through `enter`, where they can be held or timed out, and then work under the lock it returns.
 */
#include "security/keychain.h"

#include <libsecret/secret.h>

#include <string>

#include "base/utf8.h"

namespace norvex::keychain {
namespace {

// Items are matched by their two attributes only, whatever schema name
// another program may have written them with.
const SecretSchema* schema() {
    // Built once, on first use, and kept for the life of the process; lookup, store and clear must
    // share it so that they match the same items.
    static const SecretSchema* const schema =
        secret_schema_new("Norvex.desktop", SECRET_SCHEMA_DONT_MATCH_NAME, "service", SECRET_SCHEMA_ATTRIBUTE_STRING,
                          "account", SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr);
    return schema;
}

const std::string& service_text() {
    // An owned string, because the attribute list takes zero-terminated C strings.
    static const std::string text(SERVICE);
    return text;
}

// "host//" and "host" both give "host", so the two spellings share one item; text made only of
// slashes becomes empty.
std::string_view without_trailing_slashes(std::string_view server) {
    while (server.ends_with('/')) server.remove_suffix(1);
    return server;
}

// The session's Secret Service over D-Bus itself. libsecret's simpler
// password calls may pick a backend that keeps secrets in a file (a sandbox,
// or SECRET_BACKEND=file); these never do.
class ServiceCall {
public:
    // Connecting blocks until the service replies or fails. The temporary account string may end
    // with this expression because libsecret copies attribute values.
    explicit ServiceCall(std::string_view account)
        : attributes_(secret_attributes_build(schema(), "service", service_text().c_str(), "account",
                                              std::string(account).c_str(), nullptr)),
          service_(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error_)) {}
    ~ServiceCall() {
        if (attributes_ != nullptr) g_hash_table_unref(attributes_);
        if (service_ != nullptr) g_object_unref(service_);
        if (error_ != nullptr) g_error_free(error_);
    }
    ServiceCall(const ServiceCall&) = delete;
    ServiceCall& operator=(const ServiceCall&) = delete;

    bool ready() const { return service_ != nullptr && attributes_ != nullptr; }
    SecretService* service() const { return service_; }
    GHashTable* attributes() const { return attributes_; }
    // GLib wants an empty error slot, so pass this on only once `ready()` holds, and for one
    // operation per object.
    GError** error() { return &error_; }
    // The service did not answer in time (or is not there to answer).
    bool unanswered() const {
        if (error_ == nullptr) return false;
        // Error codes are unique only within their domain, so the domain is compared first. Other
        // failures, such as a refusal, count as an answer.
        if (error_->domain == G_DBUS_ERROR) {
            return error_->code == G_DBUS_ERROR_NO_REPLY || error_->code == G_DBUS_ERROR_TIMEOUT ||
                   error_->code == G_DBUS_ERROR_TIMED_OUT || error_->code == G_DBUS_ERROR_SERVICE_UNKNOWN;
        }
        return error_->domain == G_IO_ERROR && error_->code == G_IO_ERROR_TIMED_OUT;
    }
    std::string error_text() const {
        return error_ != nullptr && error_->message != nullptr ? error_->message
                                                               : "The system keyring did not store the item.";
    }

private:
    GHashTable* attributes_;
    // Must stay declared before `service_`: members are initialized in this order, and connecting
    // writes the error here, which a later null initializer would erase.
    GError* error_ = nullptr;
    SecretService* service_;
};

}  // namespace

std::optional<SecretString> SecretServiceStore::load(std::string_view account) {
    ServiceCall call(account);
    // Recorded here for the early return below, and again after the lookup. An empty result thus
    // tells a missing item from a silent service only together with this flag.
    last_call_answered_ = !call.unanswered();
    if (!call.ready()) return std::nullopt;
    SecretValue* value = secret_service_lookup_sync(call.service(), schema(), call.attributes(), nullptr, call.error());
    last_call_answered_ = !call.unanswered();
    if (value == nullptr) return std::nullopt;
    gsize size = 0;
    // The bytes belong to `value`, so it is released only after `secret` has been built from them.
    const gchar* bytes = secret_value_get(value, &size);
    SecretString secret(bytes, size);
    // libsecret keeps secret values in memory that it wipes when freeing.
    secret_value_unref(value);
    return secret;
}

Result<void, std::string> SecretServiceStore::save(std::string_view account, std::string_view value) {
    ServiceCall call(account);
    last_call_answered_ = !call.unanswered();
    if (!call.ready()) return fail(call.error_text());
    std::string label = std::string(SERVICE) + " " + std::string(account);
    // Copies the text by its length, so `value` needs no terminating zero.
    SecretValue* secret = secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain");
    // Replaces the value of an item with the same attributes, if there is one.
    const char* collection = collection_ ? collection_->c_str() : SECRET_COLLECTION_DEFAULT;
    gboolean stored = secret_service_store_sync(call.service(), schema(), call.attributes(), collection, label.c_str(),
                                                secret, nullptr, call.error());
    last_call_answered_ = !call.unanswered();
    // Released before the result is checked, so that both outcomes free it.
    secret_value_unref(secret);
    if (!stored) return fail(call.error_text());
    return {};
}

void SecretServiceStore::remove(std::string_view account) {
    ServiceCall call(account);
    last_call_answered_ = !call.unanswered();
    if (!call.ready()) return;
    secret_service_clear_sync(call.service(), schema(), call.attributes(), nullptr, call.error());
    last_call_answered_ = !call.unanswered();
}

// Waits while calls are held and returns with the mutex still locked, so the caller's work on the
// items belongs to the same critical section.
std::unique_lock<std::mutex> MemoryStore::enter(bool& timed_out) {
    std::unique_lock lock(mutex_);
    ++waiting_;
    // Wakes `wait_until_held`, which waits on this same condition variable for the count to rise.
    released_.notify_all();
    // A counter rather than a flag needs no reset: a call held at 0 times out when the count
    // becomes 1, while a later call starts from 1 and is held again.
    const std::uint64_t time_outs = time_outs_;
    released_.wait(lock, [this, time_outs] { return !holding_ || time_outs_ != time_outs; });
    --waiting_;
    // A time-out wins even if the calls were also released before this thread woke.
    timed_out = time_outs_ != time_outs;
    last_call_answered_ = !timed_out;
    return lock;
}

std::optional<SecretString> MemoryStore::load(std::string_view account) {
    bool timed_out = false;
    std::unique_lock lock = enter(timed_out);
    if (timed_out) return std::nullopt;
    auto item = items_.find(account);
    if (item == items_.end()) return std::nullopt;
    return item->second;
}

Result<void, std::string> MemoryStore::save(std::string_view account, std::string_view value) {
    bool timed_out = false;
    std::unique_lock lock = enter(timed_out);
    // A timed-out save leaves the items untouched, and is reported ahead of any failure set by
    // `fail_saves_with`.
    if (timed_out) return fail(std::string("The system keyring did not answer in time."));
    if (save_failure_) return fail(*save_failure_);
    items_.insert_or_assign(std::string(account), SecretString(value));
    return {};
}

void MemoryStore::remove(std::string_view account) {
    bool timed_out = false;
    std::unique_lock lock = enter(timed_out);
    if (timed_out) return;
    auto item = items_.find(account);
    if (item != items_.end()) items_.erase(item);
}

// Stays in force for later saves until called with no message; loads and removals are unaffected.
void MemoryStore::fail_saves_with(std::optional<std::string> message) {
    std::lock_guard lock(mutex_);
    save_failure_ = std::move(message);
}

std::size_t MemoryStore::item_count() const {
    std::lock_guard lock(mutex_);
    return items_.size();
}

void MemoryStore::hold_calls() {
    std::lock_guard lock(mutex_);
    holding_ = true;
}

void MemoryStore::release_calls() {
    {
        std::lock_guard lock(mutex_);
        holding_ = false;
    }
    released_.notify_all();
}

// Ends only the calls waiting now; `holding_` is unchanged, so later ones still wait until
// `release_calls`.
void MemoryStore::time_out_held_calls() {
    {
        std::lock_guard lock(mutex_);
        ++time_outs_;
    }
    released_.notify_all();
}

bool MemoryStore::last_call_answered() const {
    std::lock_guard lock(mutex_);
    return last_call_answered_;
}

std::size_t MemoryStore::held_calls() const {
    std::lock_guard lock(mutex_);
    return waiting_;
}

// False if fewer than `count` calls are waiting when the timeout ends; returns at once if enough
// already are.
bool MemoryStore::wait_until_held(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return released_.wait_for(lock, timeout, [this, count] { return waiting_ >= count; });
}

std::string bearer_token_account(std::string_view server) {
    return "bearer-token:" + std::string(without_trailing_slashes(server));
}

// Server "host/" and account 42 give "personal-key:host:42". Changing this format would leave
// items already stored out of reach.
std::string personal_key_account(std::string_view server, std::uint64_t account_id) {
    return "personal-key:" + std::string(without_trailing_slashes(server)) + ":" + std::to_string(account_id);
}

std::optional<SecretString> load_bearer_token(Store& store, std::string_view server) {
    std::optional<SecretString> token = store.load(bearer_token_account(server));
    // Text that is not valid UTF-8 is treated as no token at all.
    if (!token || !json::is_valid_utf8(token->view())) return std::nullopt;
    return token;
}

Result<void, std::string> save_bearer_token(Store& store, std::string_view server, std::string_view token) {
    return store.save(bearer_token_account(server), token);
}

void delete_bearer_token(Store& store, std::string_view server) { store.remove(bearer_token_account(server)); }

std::optional<crypto::PersonalKey> load_personal_key(Store& store, std::string_view server, std::uint64_t account_id) {
    std::optional<SecretString> text = store.load(personal_key_account(server, account_id));
    if (!text || !json::is_valid_utf8(text->view())) return std::nullopt;
    // Stored text goes through the same parser as a typed key; anything but 64 hexadecimal digits
    // after normalizing counts as no key.
    Result<crypto::PersonalKey, crypto::CryptoError> key = crypto::import_personal_key(text->view());
    if (!key) return std::nullopt;
    return *key;
}

Result<void, std::string> save_personal_key(Store& store, std::string_view server, std::uint64_t account_id,
                                            const crypto::PersonalKey& key) {
    // Named so that the text outlives the view handed to `save`.
    SecretString hex = key.to_hex();
    return store.save(personal_key_account(server, account_id), hex.view());
}

void delete_personal_key(Store& store, std::string_view server, std::uint64_t account_id) {
    store.remove(personal_key_account(server, account_id));
}

}  // namespace norvex::keychain
