#pragma once
// The provider refresh report of a finished price synchronisation: one row
// per instrument given to the sync, failures first, then updated, retained
// and skipped listings, each group in the instruments' order.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "market/price_sync.h"
#include "market/provider_errors.h"
#include "market/providers.h"
#include "portfolio/portfolio.h"

namespace norvex::price_feeds {

inline constexpr std::string_view NO_PROVIDER_MESSAGE = "No provider assigned.";
inline constexpr std::string_view PROVIDER_DISABLED_MESSAGE = "The assigned provider is disabled.";
inline constexpr std::string_view PROVIDER_KEY_NEEDED_MESSAGE = "The assigned provider needs an API key.";
inline constexpr std::string_view ALREADY_RECORDED_MESSAGE = "This quote was already recorded.";
inline constexpr std::string_view RECORDED_IN_HISTORY_MESSAGE =
    "Recorded in price history. The current quote is at least as recent.";

struct RefreshUpdated {
    bool operator==(const RefreshUpdated&) const = default;
};
struct RefreshRetained {
    std::string message;
    bool operator==(const RefreshRetained&) const = default;
};
struct RefreshFailed {
    PriceFeedError error;
    bool operator==(const RefreshFailed&) const = default;
};
struct RefreshSkipped {
    std::string message;
    bool operator==(const RefreshSkipped&) const = default;
};

// Updated, Retained, Failed, Skipped: the variant index is the status.
using ProviderRefreshStatus = std::variant<RefreshUpdated, RefreshRetained, RefreshFailed, RefreshSkipped>;

struct ProviderRefreshResult {
    std::string ticker;
    std::string exchange;
    ProviderRefreshStatus status;
    std::optional<ProviderId> provider;  // none without a feed

    bool operator==(const ProviderRefreshResult&) const = default;
};

// Failed 0, Updated 1, Retained 2, Skipped 3.
std::uint8_t refresh_rank(const ProviderRefreshStatus& status);

ProviderRefreshResult refresh_result(const portfolio::Instrument& instrument, const PriceProviderSettings& settings,
                                     const SyncPriceFeedsOutcome& outcome);

// One row per instrument, stably sorted by rank.
std::vector<ProviderRefreshResult> refresh_report(const std::vector<portfolio::Instrument>& instruments,
                                                  const PriceProviderSettings& settings,
                                                  const SyncPriceFeedsOutcome& outcome);

}  // namespace norvex::price_feeds
