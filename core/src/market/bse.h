#pragma once
// The Budapest exchange's share list as the product's server hands it over:
// raw JSON rows by market segment turned into checked shares, indexed by
// share code and ISIN, and the bid, ask or last-trade quote of one share.
// Pure computation on data already received.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"
#include "market/provider_errors.h"
#include "market/quote_normalise.h"
#include "market/share_index.h"
#include "market/snapshots.h"
#include "net/client.h"

namespace norvex::bse {

inline constexpr std::string_view SHARE_PAGE_BASE = "https://bse.hu/pages/company_profile/$security/";
inline constexpr std::string_view NO_SHARES_MESSAGE = "Could not read share prices from BSE.";

struct BseParsedShare {
    std::string seccode;  // 1-32 of A-Z, 0-9, "-./_", starting with a letter or digit
    std::string currency;  // three letters A-Z
    std::string source_url;
    std::optional<std::string> isin;
    // The three last-trade fields are present together or not at all.
    std::optional<std::string> last_price;
    std::optional<std::string> last_trade_at;  // UTC, milliseconds
    std::optional<std::string> last_trade_on;  // the Budapest date
    std::optional<std::string> best_bid;
    std::optional<std::string> best_ask;

    bool operator==(const BseParsedShare&) const = default;
};

// Shares by code, then by ISIN.
using BseParsedSnapshot = share_index::ShareIndex<BseParsedShare, &BseParsedShare::seccode>;

// The accepted rows of one segment, in order; a bad row is skipped.
std::vector<BseParsedShare> parse_bse_segment_rows(const std::vector<json::Value>& rows, std::string_view fetched_at);

// "main" rows first, then "xtend". Never fails.
BseParsedSnapshot parse_bse_shares_snapshot(const market_snapshots::BseSharesSnapshotResponse& response,
                                            std::string_view fetched_at);

// The quote of one book side ("bid" or "ask"), dated by the fetch time.
std::optional<price_feeds::RawFeedQuote> book_side_quote(const BseParsedShare& share, std::string_view side,
                                                         std::string_view fetched_at);
std::optional<price_feeds::RawFeedQuote> last_trade_quote(const BseParsedShare& share, std::string_view fetched_at);

// "bid": bid, ask, last trade; "ask": ask, bid, last trade; anything else:
// last trade, bid, ask. The first that gives a quote wins.
std::optional<price_feeds::RawFeedQuote> select_bse_quote(const BseParsedShare& share, std::string_view preferred_price,
                                                          std::string_view fetched_at);

// The server's refusal as a provider error; its own message is dropped.
price_feeds::PriceFeedError map_api_error(api::ApiError error);

// The helpers the Bucharest reader shares: a share code, an ISIN shape.
bool is_share_code(std::string_view code);
bool is_isin_shape(std::string_view text);
// A refused snapshot request: unauthorized gives `sign_in_message`.
price_feeds::PriceFeedError snapshot_api_error(const api::ApiError& error, std::string_view sign_in_message);

}  // namespace norvex::bse
