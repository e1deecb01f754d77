#pragma once
// The Bucharest exchange's share lists as the product's server hands them
// over: four HTML pages whose share table (the one with id "gv") is read by
// a small forward scanner of our own, not a general HTML parser. No tree is
// built and nothing recurses: every search moves forward through the text,
// bounded by it, and a page past MAX_PAGE_BYTES is not read at all.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "market/provider_errors.h"
#include "market/quote_normalise.h"
#include "market/share_index.h"
#include "market/snapshots.h"
#include "net/client.h"

namespace norvex::bvb {

inline constexpr std::size_t MAX_PAGE_BYTES = 16u << 20;
inline constexpr std::string_view SHARE_PAGE_BASE =
    "https://bvb.ro/FinancialInstruments/Details/FinancialInstrumentsDetails.aspx?s=";
inline constexpr std::string_view NO_SHARES_MESSAGE = "Could not read share prices from BVB.";

struct BvbParsedShare {
    std::string symbol;  // as a BSE share code
    std::string name;  // may be empty
    std::string price;  // canonical decimal
    std::string quoted_on;  // the date the page shows
    std::string source_url;
    std::optional<std::string> isin;
    std::optional<std::string> quoted_at;  // the market time in UTC, whole seconds
    std::uint8_t page = 0;  // 0 regulated, 1 growth, 2 aero, 3 intl

    bool operator==(const BvbParsedShare&) const = default;
};

// Shares by symbol, then by ISIN.
using BvbParsedSnapshot = share_index::ShareIndex<BvbParsedShare, &BvbParsedShare::symbol>;

// The content of the first element with the tag (ASCII case-insensitive),
// up to the first closing tag of that name (nesting is not tracked).
std::optional<std::string_view> find_element(std::string_view html, std::string_view tag);
// The contents of every such element, in document order.
std::vector<std::string_view> find_elements(std::string_view html, std::string_view tag);
// The plain text of a fragment: tags become spaces, the usual character
// references are decoded once, white space runs collapse and both ends are
// trimmed.
std::string clean_cell_text(std::string_view fragment);

// A price cell with "." or "," as decimal or thousands separators.
std::optional<std::string> parse_bvb_price(std::string_view cell);

struct BvbDateTime {
    std::string date;  // "YYYY-MM-DD"
    std::optional<std::string> market_time;  // UTC "YYYY-MM-DDTHH:MM:SS.000Z"

    bool operator==(const BvbDateTime&) const = default;
};

// A date ("D.M.Y", "M/D/Y" or "Y-M-D") with an optional time ("H:M[:S]",
// optionally "AM"/"PM") in Bucharest time. Dates past the fetch time's UTC
// day plus 14 hours are refused; a market time after the fetch time is
// dropped. `now` stands in for a fetch time that does not parse.
std::optional<BvbDateTime> parse_bvb_datetime(
    std::string_view cell, std::string_view fetched_at,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// The shares of one page's table, in table order.
std::vector<BvbParsedShare> parse_bvb_shares_html(std::string_view html, std::uint8_t page,
                                                  std::string_view fetched_at);

// Pages "regulated", "growth", "aero", "intl" in this order. Never fails.
BvbParsedSnapshot parse_bvb_shares_snapshot(const market_snapshots::BvbSharesSnapshotResponse& response,
                                            std::string_view fetched_at);

// Always a last trade in RON, at XBSE for the regulated market and XCAN for
// the others.
price_feeds::RawFeedQuote to_raw_feed_quote(const BvbParsedShare& share, std::string_view fetched_at);

// The server's refusal as a provider error; its own message is dropped.
price_feeds::PriceFeedError map_api_error(api::ApiError error);

}  // namespace norvex::bvb
