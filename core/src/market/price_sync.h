#pragma once
// The price synchronisation of a portfolio: every listing with an enabled
// feed is priced by its provider (one provider after another, each asked
// once for all its listings), checked against the listing, converted into
// its currency and recorded on the server as a price observation, in chunks
// sorted by instrument id. A cancel flag set by a session reset makes the
// sync give up and return nothing.

#include <asio/awaitable.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/result.h"
#include "market/provider_errors.h"
#include "market/provider_quotes.h"
#include "market/provider_transport.h"
#include "market/providers.h"
#include "money/exchange_rates.h"
#include "net/client.h"
#include "portfolio/portfolio.h"
#include "portfolio/price_feeds.h"
#include "portfolio/price_history.h"

namespace norvex::price_feeds {

// Observations go to the server in chunks of at most this many rows.
inline constexpr std::size_t OBSERVATION_CHUNK_SIZE = 500;
// Between two Alpha Vantage requests of a sync.
inline constexpr std::uint64_t SYNC_SPACING_MS = 13'000;

inline constexpr std::string_view FEED_CHANGED_MESSAGE = "The listing or price feed changed. Reload before saving.";
inline constexpr std::string_view NOT_CONFIRMED_MESSAGE = "Price update could not be confirmed.";

// An accepted quote in the listing's currency.
struct SyncedInstrumentPrice {
    std::optional<std::uint64_t> current_price_history_id;  // from the server's answer
    std::string raw_price;
    std::string raw_currency;
    std::string price;
    std::string quoted_on;
    std::string fetched_at;
    std::string source_url;
    std::optional<std::string> quoted_at;
    std::optional<std::string> provider_updated_at;
    std::optional<std::string> updated_at;  // the server's saved_at
    std::string price_type;
    PriceScale raw_scale = PriceScale::One;
    ProviderId provider = ProviderId::Binance;

    bool operator==(const SyncedInstrumentPrice&) const = default;
};

struct SyncPriceFeedsOutcome {
    // Confirmed as saved, by instrument id.
    std::map<std::string, SyncedInstrumentPrice> updated;
    // Recorded in the history while the server kept a current quote at
    // least as recent, by instrument id.
    std::map<std::string, price_history::SavedPriceObservation> retained;
    // Observations the server had recorded already.
    std::set<std::string> replayed;
    std::map<std::string, PriceFeedError> errors;

    bool operator==(const SyncPriceFeedsOutcome&) const = default;

    // The instrument's ten current-price fields from its retained record,
    // else from its confirmed quote; otherwise it is left alone.
    void apply_to(portfolio::Instrument& instrument) const;
};

// The row of one accepted quote, with its new observation id.
json::Value price_observation_row(const portfolio::Instrument& instrument, const SyncedInstrumentPrice& price,
                                  std::string_view observation_id);

// Fails only with the server's Unauthorized answer to a submission (or when
// no observation id can be made).
asio::awaitable<Result<SyncPriceFeedsOutcome, api::ApiError>> sync_portfolio_price_feeds(
    api::NorvexClient client, std::uint64_t account_id, std::vector<portfolio::Instrument> instruments,
    PriceProviderSettings settings, std::optional<exchange_rates::DatedRates> rates, SyncCancelToken cancel,
    ProviderEnvironment environment = {});

// Today in the local time zone, "YYYY-MM-DD".
std::string today_local_str();

}  // namespace norvex::price_feeds
