/*
 * Checks the price-provider settings and converts them between memory and the encrypted rows that
 * are stored. In memory they are a fixed table with one optional slot per provider, indexed by the
 * provider's enum value. Saving validates first, then pads and encrypts each key; loading fetches
 * the rows, decrypts them, strips the padding and runs the same validation, so both directions
 * keep the same rules. One bad entry fails the whole conversion, so callers never receive a
 * partial set.
 */
#include "market/providers.h"

#include "base/text.h"

namespace norvex::price_feeds {

namespace {

// The enum value is used as an array index without a check, so each provider's value must be below
// PROVIDER_COUNT.
std::size_t index_of(ProviderId provider) { return static_cast<std::size_t>(provider); }

// The range starts above the space (0x20), so a key with a space inside is refused. An empty key
// passes and is judged by the caller.
bool printable_ascii(std::string_view key) {
    for (char c : key) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x21 || byte > 0x7E) return false;
    }
    return true;
}

// The key left-aligned in its 256-character field.
SecretString padded_key(std::string_view key) {
    // Reserving the full width first means the buffer need not grow while the key is in it. A
    // 40-character key is followed by 216 spaces.
    SecretString padded;
    padded.reserve(API_KEY_FIELD_WIDTH);
    padded.append(key);
    while (padded.size() < API_KEY_FIELD_WIDTH) padded.push_back(' ');
    return padded;
}

}  // namespace

// The comparison is exact, including case; an unknown code gives no provider.
std::optional<ProviderId> provider_from_code(std::string_view code) {
    for (ProviderId provider : ALL_PROVIDERS) {
        if (provider_code(provider) == code) return provider;
    }
    return std::nullopt;
}

// Depends on the numeric order of ProviderId: values 0 to 3 work without a key, 4 and above need
// one. A provider inserted among the first four would shift this boundary.
bool provider_needs_key(ProviderId provider) { return index_of(provider) > 3; }

// Sealing and opening a key both pass this path to the crypto calls, so the two sides must build
// the same text.
std::string provider_key_path(ProviderId provider) {
    return "settings/price-providers/" + std::string(provider_code(provider)) + "/api-key";
}

void PriceProviderSettings::set(ProviderId provider, SecretString api_key, bool enabled) {
    entries_[index_of(provider)] = ProviderSetting{std::move(api_key), enabled};
}

// The pointer leads into this object's own table and must not be used after the entry is wiped or
// the settings are gone. Null means the provider is not configured.
const ProviderSetting* PriceProviderSettings::find(ProviderId provider) const {
    const auto& entry = entries_[index_of(provider)];
    return entry ? &*entry : nullptr;
}

std::vector<ProviderId> PriceProviderSettings::providers() const {
    std::vector<ProviderId> present;
    for (ProviderId provider : ALL_PROVIDERS) {
        if (entries_[index_of(provider)]) present.push_back(provider);
    }
    return present;
}

std::size_t PriceProviderSettings::size() const {
    std::size_t count = 0;
    for (const auto& entry : entries_) count += entry ? 1 : 0;
    return count;
}

// Also run by the destructor. A repeated call finds empty slots and does nothing.
void PriceProviderSettings::zeroize_keys() {
    for (auto& entry : entries_) {
        if (!entry) continue;
        entry->api_key.clear();
        entry->enabled = false;
        // Releasing the secret wipes its whole buffer once more.
        entry.reset();
    }
}

// Works on a fresh copy, so trimmed keys appear only in the result.
Result<PriceProviderSettings, std::string> validate_price_provider_settings(const PriceProviderSettings& settings) {
    PriceProviderSettings valid;
    for (ProviderId provider : settings.providers()) {
        const ProviderSetting& entry = *settings.find(provider);
        // Trimming comes before the length test, so surrounding blanks do not count towards the
        // 256 characters.
        std::string_view key = text::trim(entry.api_key.view());
        if (!key.empty() && (key.size() > API_KEY_FIELD_WIDTH || !printable_ascii(key))) {
            return fail(std::string(KEY_FORMAT_MESSAGE));
        }
        // A disabled provider may be kept without its key; only enabling it makes the key
        // mandatory.
        if (key.empty() && provider_needs_key(provider) && entry.enabled) {
            return fail(std::string(KEY_NEEDED_MESSAGE));
        }
        valid.set(provider, SecretString(key), entry.enabled);
    }
    return valid;
}

Result<PriceProviderSettings, std::string> decode_provider_rows(const crypto::PersonalKey& key,
                                                                std::uint64_t account_id,
                                                                const std::vector<ProviderRow>& rows) {
    PriceProviderSettings collected;
    for (const ProviderRow& row : rows) {
        SecretString api_key;
        // A row without ciphertext is a provider without a key, the counterpart of what
        // encode_provider_rows writes for an empty key.
        if (row.api_key_encrypted) {
            auto plain =
                crypto::decrypt_field(key, account_id, provider_key_path(row.provider), *row.api_key_encrypted);
            if (!plain) return fail(std::string(INVALID_SAVED_PROVIDERS_MESSAGE));
            // Removes the padding spaces. No valid key ends in a space, so nothing of the key is
            // lost.
            api_key = SecretString(text::trim_end(plain->view()));
        }
        // Checked before set(), which would otherwise let a second row for the same provider
        // silently replace the first.
        if (collected.contains(row.provider)) return fail(std::string(INVALID_SAVED_PROVIDERS_MESSAGE));
        collected.set(row.provider, std::move(api_key), row.enabled);
    }
    return validate_price_provider_settings(collected);
}

Result<std::vector<ProviderRow>, std::string> encode_provider_rows(const crypto::PersonalKey& key,
                                                                   std::uint64_t account_id,
                                                                   const PriceProviderSettings& settings) {
    // Validation has to come first: padded_key does not shorten, so a key over the field width
    // would be sealed at its real length.
    auto valid = validate_price_provider_settings(settings);
    if (!valid) return fail(std::move(valid).error());
    std::vector<ProviderRow> rows;
    for (ProviderId provider : valid->providers()) {
        const ProviderSetting& entry = *valid->find(provider);
        ProviderRow row{provider, entry.enabled, std::nullopt};
        // An empty key is stored as no ciphertext, so such a row does show that the provider has
        // no key.
        if (!entry.api_key.empty()) {
            const SecretString padded = padded_key(entry.api_key.view());
            auto sealed = crypto::encrypt_field(key, account_id, provider_key_path(provider), padded.view());
            if (!sealed) return fail(std::string(crypto::error_message(sealed.error())));
            row.api_key_encrypted = std::move(*sealed);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// Client and key are taken by value, so the coroutine does not depend on the caller's objects
// while it is suspended.
asio::awaitable<Result<PriceProviderSettings, api::ApiError>> load_price_provider_rows(api::NorvexClient client,
                                                                                       crypto::PersonalKey key,
                                                                                       std::uint64_t account_id) {
    // `key` is this operation's own copy; it wipes itself when the coroutine
    // frame goes, whether the load ends, fails or is cancelled.
    auto answer = co_await client.send_json(api::Method::Get, "/api/v1/account/price-providers", std::nullopt,
                                            wire_price_providers_record());
    if (!answer) co_return fail(std::move(answer).error());
    auto decoded = decode_provider_rows(key, account_id, answer->providers);
    if (!decoded) co_return fail(api::ApiError{api::ApiErrorKind::Invalid, std::move(decoded).error()});
    co_return std::move(*decoded);
}

}  // namespace norvex::price_feeds
