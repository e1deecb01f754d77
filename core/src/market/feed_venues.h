#pragma once
// Trading venues and provider symbols: exchange names to their market
// identifier codes (ISO 10383), the exchange suffixes that Finnhub and Alpha
// Vantage put on symbols, the symbol a provider is likely to know a listing
// by, and the check that an answer is about the symbol that was asked for.

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "market/provider_errors.h"
#include "money/format.h"
#include "portfolio/price_feeds.h"

namespace norvex::price_feeds {

// The exchange text (a code or a name, any case, white space around it) as
// its MIC when it is a known one, else trimmed and upper-cased (ASCII).
std::string canonical_venue(std::string_view exchange);

// The suffix Finnhub or Alpha Vantage puts on a symbol of the venue (".L",
// ".LON"); none for other venues and the other providers.
std::optional<std::string_view> venue_symbol_suffix(ProviderId provider, std::string_view mic);

// Twelve characters: two letters, nine letters or digits, a digit. The check
// digit is not verified.
bool looks_like_isin(std::string_view text);

struct SymbolSuggestion {
    std::string symbol;  // empty when there is no good guess
    Currency quote_currency = Currency::EUR;
    PriceScale scale = PriceScale::One;

    bool operator==(const SymbolSuggestion&) const = default;
};

// The feed the market-data page offers for a listing and provider.
SymbolSuggestion suggest_provider_symbol(ProviderId provider, std::string_view ticker, std::string_view exchange,
                                         Currency currency, std::optional<std::string_view> isin,
                                         std::string_view asset_type);

// The reported symbol (empty when none) when it equals the requested one but
// for ASCII letter case; else the mismatch error with one "ticker"
// difference.
Result<std::string, PriceFeedError> verified_symbol(std::optional<std::string_view> reported,
                                                    std::string_view requested);

}  // namespace norvex::price_feeds
