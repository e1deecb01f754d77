#pragma once
// Rules every provider quote passes through: the canonical decimal text of a
// raw price, the calendar day a quote belongs to at its exchange (fixed
// offsets and summer-time rules, never the system's zone data), when a
// provider time stamp is trusted, the currency a quote is in, whether a quote
// and its feed belong to the listing, and the price in the listing's
// currency. Pure functions: the current time is always passed in.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/value.h"
#include "market/provider_errors.h"
#include "money/exchange_rates.h"
#include "money/market_time.h"
#include "portfolio/portfolio.h"
#include "portfolio/price_feeds.h"

namespace norvex::price_feeds {

// One provider quote before the listing checks and the conversion.
struct RawFeedQuote {
    std::string symbol;
    std::string price;  // positive canonical decimal, in the quote's currency and scale
    std::string quoted_on;  // "YYYY-MM-DD" at the exchange
    std::string fetched_at;  // RFC 3339 UTC with milliseconds
    std::string source_url;
    std::optional<std::string> name;
    std::optional<std::string> exchange;
    std::optional<std::string> mic_code;
    std::optional<std::string> currency;  // as the provider reported it
    std::optional<std::string> quoted_at;
    std::optional<std::string> provider_updated_at;
    // "bid", "ask", "last_trade", "close", "provider_price" or "reference".
    std::string price_type;

    bool operator==(const RawFeedQuote&) const = default;
};

inline constexpr std::string_view RATES_NEEDED_MESSAGE =
    "Exchange rates are needed to convert this quote to the listing currency.";

// A positive price from a JSON number or decimal string, rounded to 8
// decimals; none for anything else.
std::optional<std::string> normalize_raw_price(const json::Value& value);

// The price divided by 100 for hundredths (pence), rounded half away from
// zero; none when it does not read or ends up not positive.
std::optional<std::string> apply_scale(std::string_view price, bool hundredths);

// The date at the venue of that moment; none for a venue outside the table
// and for years before its summer-time rule.
std::optional<std::chrono::sys_days> exchange_day(UtcTime time, std::string_view venue);

// The exchange day of an RFC 3339 time, or for a venue without a rule the
// latest date anywhere on Earth at that moment (UTC + 14 hours).
std::optional<std::chrono::sys_days> reference_exchange_day(std::string_view time, std::string_view venue);

// The provider's date (or date-time, of which only the date counts) when it
// is well formed and not after the exchange's current day.
std::optional<std::string> quote_date(std::optional<std::string_view> date, std::string_view fetched_at,
                                      std::string_view venue);

// A provider's observation time in Unix milliseconds, when it is positive
// and not later than the fetch.
std::optional<UtcTime> observation_time(std::int64_t unix_millis, std::string_view fetched_at);

// "No dated price was returned for the requested exchange."
PriceFeedError missing_dated_quote();

// The currency the quote is in: as reported, else from a Binance stablecoin
// pair, else the feed's ("GBp" for hundredths of GBP).
std::string raw_quote_currency(const RawFeedQuote& quote, const InstrumentPriceFeed& feed);

// Whether the reported exchange or MIC is the expected venue (anything
// counts when no venue is expected).
bool venue_matches(const std::optional<std::string>& exchange, const std::optional<std::string>& mic_code,
                   std::string_view expected);

// Trimmed, upper-cased, with the suffix appended unless it is there already.
std::string with_symbol_suffix(std::string_view symbol, std::string_view suffix);

// Nothing when the quote and the feed fit the listing, else the mismatch
// error listing every difference.
std::optional<PriceFeedError> listing_mismatch(const RawFeedQuote& quote, const InstrumentPriceFeed& feed,
                                               const portfolio::Listing& listing);

// The price in the listing's currency (scale applied, converted with the
// day's euro rates when the currencies differ); none when it cannot be made.
std::optional<std::string> convert_feed_price_to_listing_currency(std::string_view price, bool hundredths,
                                                                  Currency quote_currency, Currency listing_currency,
                                                                  const exchange_rates::DatedRates* rates);

}  // namespace norvex::price_feeds
