/*
 * Turns the outcome of a price sync into report rows. Each instrument is first held against its
 * feed and the provider settings, which can make it skipped, and after that looked up by id in the
 * outcome's sets. The finished rows are then sorted by the rank of their status.
 */
#include "market/refresh_report.h"

#include <algorithm>
#include <array>

#include "base/text.h"

namespace norvex::price_feeds {

std::uint8_t refresh_rank(const ProviderRefreshStatus& status) {
    // Indexed by the variant's position, so Failed at index 2 gets rank 0. Reordering the
    // alternatives of ProviderRefreshStatus means reordering this table too.
    static constexpr std::array<std::uint8_t, 4> RANKS = {1, 2, 0, 3};
    return RANKS[status.index()];
}

// The first check that applies decides the row. A disabled provider therefore gives a skipped row
// even when the outcome holds the instrument's id.
ProviderRefreshResult refresh_result(const portfolio::Instrument& instrument, const PriceProviderSettings& settings,
                                     const SyncPriceFeedsOutcome& outcome) {
    // The row starts out as updated, which is why the updated branch below returns it untouched.
    ProviderRefreshResult row{instrument.listing.ticker, instrument.listing.exchange, RefreshUpdated{}, std::nullopt};
    if (!instrument.extras->price_feed) {
        row.status = RefreshSkipped{std::string(NO_PROVIDER_MESSAGE)};
        return row;
    }
    const ProviderId provider = instrument.extras->price_feed->provider;
    row.provider = provider;
    const ProviderSetting* entry = settings.find(provider);
    if (entry == nullptr || !entry->enabled) {
        row.status = RefreshSkipped{std::string(PROVIDER_DISABLED_MESSAGE)};
        return row;
    }
    // A key of nothing but blanks counts as missing.
    if (provider_needs_key(provider) && text::trim(entry->api_key.view()).empty()) {
        row.status = RefreshSkipped{std::string(PROVIDER_KEY_NEEDED_MESSAGE)};
        return row;
    }
    const std::string& id = instrument.id;
    if (outcome.updated.contains(id)) return row;
    if (outcome.retained.contains(id)) {
        // The replayed set just picks the message; an id found there but not among the retained
        // ones has no effect.
        row.status = RefreshRetained{
            std::string(outcome.replayed.contains(id) ? ALREADY_RECORDED_MESSAGE : RECORDED_IN_HISTORY_MESSAGE)};
        return row;
    }
    if (auto error = outcome.errors.find(id); error != outcome.errors.end()) {
        row.status = RefreshFailed{error->second};
        return row;
    }
    // An id the outcome does not mention is reported as failed, not passed over in silence.
    row.status = RefreshFailed{PriceFeedError::make(PriceFeedErrorKind::UnexpectedResponse, NOT_CONFIRMED_MESSAGE)};
    return row;
}

std::vector<ProviderRefreshResult> refresh_report(const std::vector<portfolio::Instrument>& instruments,
                                                  const PriceProviderSettings& settings,
                                                  const SyncPriceFeedsOutcome& outcome) {
    std::vector<ProviderRefreshResult> rows;
    rows.reserve(instruments.size());
    for (const portfolio::Instrument& instrument : instruments)
        rows.push_back(refresh_result(instrument, settings, outcome));
    // Stability keeps the instruments' order within a rank: updated A, failed B, skipped C, failed
    // D becomes B, D, A, C.
    std::stable_sort(rows.begin(), rows.end(), [](const ProviderRefreshResult& a, const ProviderRefreshResult& b) {
        return refresh_rank(a.status) < refresh_rank(b.status);
    });
    return rows;
}

}  // namespace norvex::price_feeds
