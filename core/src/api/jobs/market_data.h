#pragma once
// The market-data jobs: the price synchronisation with its refresh report,
// the provider test, the feed test, the provider settings save, the symbol
// search and one listing's quote for the price dialog. Every key a job is
// given lives in wiped memory and is gone when the job ends. The provider
// environment points the outside requests elsewhere in tests.

#include <asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/jobs/portfolio.h"
#include "api/jobs/requests.h"
#include "base/result.h"
#include "base/secret.h"
#include "market/price_sync.h"
#include "market/provider_alphavantage.h"
#include "market/provider_errors.h"
#include "market/provider_transport.h"
#include "market/quote_normalise.h"
#include "market/quote_preview.h"
#include "market/refresh_report.h"
#include "money/exchange_rates.h"
#include "net/client.h"
#include "portfolio/price_feeds.h"
#include "security/crypto.h"

namespace norvex::jobs {

inline constexpr std::string_view PROBE_KEY = "probe";
inline constexpr std::string_view ENTER_KEYWORDS_MESSAGE = "Enter a ticker or fund name.";
inline constexpr std::string_view ENABLE_PROVIDER_MESSAGE =
    "Enable the assigned price provider in Market data settings first.";

struct SyncedPrices {
    price_feeds::SyncPriceFeedsOutcome outcome;
    std::vector<price_feeds::ProviderRefreshResult> report;
};

// Loads the provider settings, synchronises the instruments' prices and
// reports on every instrument.
asio::awaitable<ApiResult<SyncedPrices>> sync_prices(api::NorvexClient client,
                                                     std::vector<portfolio::Instrument> instruments,
                                                     std::optional<exchange_rates::DatedRates> rates,
                                                     price_feeds::SyncCancelToken cancel, crypto::PersonalKey key,
                                                     std::uint64_t account_id,
                                                     price_feeds::ProviderEnvironment environment = {});

// Whether the provider answers with this key: a probe quote, or for
// Eulerpool its health check (no quote).
asio::awaitable<Result<std::optional<price_feeds::RawFeedQuote>, price_feeds::PriceFeedError>> test_price_provider(
    price_feeds::ProviderId provider, SecretString api_key, std::optional<api::NorvexClient> client,
    price_feeds::ProviderEnvironment environment = {});

// The preview of the feed being edited.
asio::awaitable<price_feeds::ListingQuotePreview> test_price_feed(portfolio::Listing listing,
                                                                  price_feeds::InstrumentPriceFeed feed,
                                                                  std::string preferred_price, SecretString api_key,
                                                                  std::optional<exchange_rates::DatedRates> rates,
                                                                  std::optional<api::NorvexClient> client,
                                                                  price_feeds::ProviderEnvironment environment = {});

// PUT /api/v1/account/price-providers with {"account_id","providers","revision"}.
asio::awaitable<ApiResult<price_feeds::WirePriceProviders>> save_price_providers(
    api::NorvexClient client, std::uint64_t account_id, std::vector<price_feeds::ProviderRow> rows,
    std::uint64_t revision);

// Alpha Vantage's symbol search for the trimmed text.
asio::awaitable<Result<std::vector<price_feeds::AlphaVantageSymbolMatch>, price_feeds::PriceFeedError>> search_symbols(
    SecretString api_key, std::string keywords, price_feeds::ProviderEnvironment environment = {});

// The instrument's quote through its saved, enabled provider. A provider
// failure is its message; a quote the listing refuses comes back as the
// preview that says why.
asio::awaitable<Result<price_feeds::ListingQuotePreview, std::string>> fetch_feed_quote(
    api::NorvexClient client, crypto::PersonalKey key, std::uint64_t account_id, portfolio::Instrument instrument,
    std::optional<exchange_rates::DatedRates> rates, price_feeds::ProviderEnvironment environment = {});

}  // namespace norvex::jobs
