#pragma once
// The small texts the price views share: the key of an observed price type,
// the provider's display name, a currency's mark after a price and the
// one-line caption of a listing's current quote.

#include <optional>
#include <string>
#include <string_view>

#include "base/locale.h"
#include "money/format.h"
#include "portfolio/portfolio.h"
#include "portfolio/price_feeds.h"

namespace norvex::price_texts {

// The English key of a price type code; "unknown price type" for any other.
std::string_view price_type_label(const std::optional<std::string>& code);
// "last known bid" and "last known ask" for those two, else the label.
std::string_view quote_type_label(const std::optional<std::string>& code);
// As shown everywhere, never translated.
std::string_view provider_display_name(price_feeds::ProviderId provider);
// The display name of a known provider code; none for another text.
std::optional<std::string_view> provider_name_of_code(std::string_view code);
// "€", "$", or the code.
std::string_view currency_mark(format::Currency currency);
// "€" for "EUR", "$" for "USD"; any other text as it stands.
std::string currency_mark_of_text(std::string_view code);
// Type, provider, source and quote time of the listing's current price.
std::string quote_caption(Locale locale, const portfolio::Instrument& instrument);

}  // namespace norvex::price_texts
