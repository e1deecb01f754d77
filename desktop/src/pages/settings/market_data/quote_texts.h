#pragma once
// The lines the market-data page shows for a provider quote: its price, who
// it names, when it was quoted and fetched, and one difference between a
// quote and its listing. Pure functions of their arguments and the locale.

#include <string>

#include "base/locale.h"
#include "market/provider_errors.h"
#include "market/quote_normalise.h"
#include "portfolio/price_feeds.h"

namespace norvex::market_data_views {

// The price for the locale, followed by the reported currency as reported.
std::string price_text(Locale locale, const price_feeds::RawFeedQuote& quote);
// Symbol, name, exchange and venue code, each once, joined with " · ".
std::string quote_identity_text(Locale locale, price_feeds::ProviderId provider,
                                const price_feeds::RawFeedQuote& quote);
// "{field} · expected …, received …" (or "configured …").
std::string mismatch_text(Locale locale, const price_feeds::QuoteDifference& difference);
// Quote time, provider update, price type and fetch time.
std::string quote_time_text(Locale locale, const price_feeds::RawFeedQuote& quote);

}  // namespace norvex::market_data_views
