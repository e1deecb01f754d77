#pragma once
// The user's price-provider settings: an enabled flag and an API key per
// provider, the rules a key must satisfy, and the encrypted rows the server
// keeps (ProviderRow, price_feeds.h). Keys leave the machine only encrypted with the personal key, padded
// to 256 characters so that the stored text does not tell the key's length;
// every copy held here lives in wiped memory.

#include <asio/awaitable.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/secret.h"
#include "net/client.h"
#include "portfolio/price_feeds.h"
#include "security/crypto.h"

namespace norvex::price_feeds {

inline constexpr std::size_t PROVIDER_COUNT = 8;
inline constexpr std::array<ProviderId, PROVIDER_COUNT> ALL_PROVIDERS = {
    ProviderId::Binance, ProviderId::Bse,        ProviderId::Bvb,          ProviderId::CoinGecko,
    ProviderId::Finnhub, ProviderId::TwelveData, ProviderId::AlphaVantage, ProviderId::Eulerpool};

// The longest key, and the width of the stored (padded) key field.
inline constexpr std::size_t API_KEY_FIELD_WIDTH = 256;

inline constexpr std::string_view KEY_FORMAT_MESSAGE = "Check the API key format.";
inline constexpr std::string_view KEY_NEEDED_MESSAGE = "Enter an API key to enable this provider.";
inline constexpr std::string_view INVALID_SAVED_PROVIDERS_MESSAGE = "Invalid saved price provider settings.";

// The provider whose code is exactly the text (ProviderId::from_code).
std::optional<ProviderId> provider_from_code(std::string_view code);

// Finnhub, Twelve Data, Alpha Vantage and Eulerpool cannot be enabled
// without a key.
bool provider_needs_key(ProviderId provider);

// "settings/price-providers/{code}/api-key"
std::string provider_key_path(ProviderId provider);

struct ProviderSetting {
    SecretString api_key;  // empty when the provider has no key
    bool enabled = false;
};

// At most one entry per provider, iterated in ProviderId order. A provider
// without an entry is not configured. Releasing the settings wipes every
// key.
class PriceProviderSettings {
public:
    PriceProviderSettings() = default;
    PriceProviderSettings(const PriceProviderSettings&) = default;
    PriceProviderSettings(PriceProviderSettings&&) noexcept = default;
    // Replaced keys are wiped by the secret type itself.
    PriceProviderSettings& operator=(const PriceProviderSettings&) = default;
    PriceProviderSettings& operator=(PriceProviderSettings&&) noexcept = default;
    ~PriceProviderSettings() { zeroize_keys(); }

    // Replaces the entry of the provider (the earlier key is wiped).
    void set(ProviderId provider, SecretString api_key, bool enabled);
    const ProviderSetting* find(ProviderId provider) const;
    bool contains(ProviderId provider) const { return find(provider) != nullptr; }
    // The providers that have an entry, in order.
    std::vector<ProviderId> providers() const;
    std::size_t size() const;
    bool empty() const { return size() == 0; }

    // Wipes every key in place and leaves the settings empty.
    void zeroize_keys();

private:
    std::array<std::optional<ProviderSetting>, PROVIDER_COUNT> entries_;
};

// Keys trimmed and checked (at most 256 printable ASCII bytes; a key-needing
// provider enabled with an empty key is refused). The first failing entry
// decides the message; the input is left unchanged.
Result<PriceProviderSettings, std::string> validate_price_provider_settings(const PriceProviderSettings& settings);

// The server's rows decrypted, their padding removed, and validated.
Result<PriceProviderSettings, std::string> decode_provider_rows(const crypto::PersonalKey& key,
                                                                std::uint64_t account_id,
                                                                const std::vector<ProviderRow>& rows);

// The rows to save: validated, each key padded and encrypted.
Result<std::vector<ProviderRow>, std::string> encode_provider_rows(const crypto::PersonalKey& key,
                                                                   std::uint64_t account_id,
                                                                   const PriceProviderSettings& settings);

// Loads and decodes the account's provider settings. A decoding failure is
// an Invalid ApiError carrying its message.
asio::awaitable<Result<PriceProviderSettings, api::ApiError>> load_price_provider_rows(api::NorvexClient client,
                                                                                       crypto::PersonalKey key,
                                                                                       std::uint64_t account_id);

}  // namespace norvex::price_feeds
