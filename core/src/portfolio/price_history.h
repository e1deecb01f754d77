#pragma once
// The server's records of price observations: one instrument's price history,
// page by page, and the answer to storing observations, with the current
// price the server kept for instruments whose new quote went to the history
// only. Prices and times stay texts; the price code parses them.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/fields.h"

namespace norvex::price_history {

// One observation of an instrument's price history.
struct PriceHistoryEntry {
    std::uint64_t id = 0;
    std::string ticker;
    std::string exchange;
    std::string price;  // decimal text in `currency`
    std::string currency;
    std::optional<std::string> price_type;
    std::optional<std::string> source;
    std::optional<std::string> source_url;
    std::optional<std::string> provider;  // any text: unknown codes are kept
    std::optional<std::string> quoted_on;
    std::optional<std::string> quoted_at;
    std::optional<std::string> fetched_at;
    std::optional<std::string> provider_updated_at;
    std::optional<std::string> created_at;
    std::optional<std::string> raw_price;  // before scale and currency conversion
    std::optional<std::string> raw_currency;
    std::optional<std::string> raw_scale;
    std::optional<bool> applied;  // false: kept as history only
    bool is_current = false;

    bool operator==(const PriceHistoryEntry&) const = default;
};

// One page of GET /api/v1/portfolio/instruments/{id}/price-history.
struct PriceHistoryPage {
    std::vector<PriceHistoryEntry> history;
    std::optional<std::string> next_cursor;  // none on the last page

    bool operator==(const PriceHistoryPage&) const = default;

    static json::JsonResult<PriceHistoryPage> read_body(std::string_view body);
};

// The server's current price of an instrument, under the instrument's own
// current-price keys.
struct SavedPriceObservation {
    std::string id;  // the instrument id
    std::optional<std::uint64_t> current_price_history_id;
    std::optional<std::string> current_price;
    std::optional<std::string> current_price_quoted_on;
    std::optional<std::string> current_price_type;
    std::optional<std::string> current_price_quoted_at;
    std::optional<std::string> current_price_source;
    std::optional<std::string> current_price_provider;
    std::optional<std::string> current_price_updated_at;
    std::optional<std::string> current_price_fetched_at;
    std::optional<std::string> current_price_source_url;

    bool operator==(const SavedPriceObservation&) const = default;
};

// The answer of PUT /api/v1/portfolio/prices.
struct SavedPrices {
    std::size_t saved = 0;
    std::map<std::string, std::uint64_t> price_history_ids;  // by instrument id
    std::vector<std::string> saved_ids;
    std::vector<std::string> replayed_ids;
    // Instruments whose observation went to the history while the server
    // kept a current quote at least as recent.
    std::vector<SavedPriceObservation> retained_quotes;
    std::optional<std::string> saved_at;

    bool operator==(const SavedPrices&) const = default;

    static json::JsonResult<SavedPrices> read_body(std::string_view body);
};

const json::Record<PriceHistoryEntry>& price_history_entry_record();
const json::Record<PriceHistoryPage>& price_history_page_record();
const json::Record<SavedPriceObservation>& saved_price_observation_record();
const json::Record<SavedPrices>& saved_prices_record();

}  // namespace norvex::price_history
