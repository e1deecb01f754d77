/*
 * Turns the codes stored with a price into short pieces of text. The type functions return
 * untranslated English keys, which callers pass through i18n, while provider names and currency
 * marks are final as returned. quote_caption brings these together: it translates the type, adds
 * the provider and source when present, and ends with the quote time. Nothing here keeps state, so
 * the functions can be called in any order.
 */
#include "dialogs/price_texts.h"

#include <array>
#include <utility>
#include <vector>

#include "market/providers.h"
#include "money/format_dates.h"
#include "settings/i18n.h"

namespace norvex::price_texts {

namespace {

// Each pair holds the stored code first and the translation key second; a changed key needs its
// entry in the translations too.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> PRICE_TYPE_KEYS{{
    {"bid", "bid"},
    {"ask", "ask"},
    {"close", "closing price"},
    {"reference", "reference price"},
    {"last_trade", "last trade"},
    {"provider_price", "provider price"},
}};

std::string join(const std::vector<std::string>& parts) {
    std::string out;
    // The separator depends on the text so far, not on the position: an empty first part adds
    // none, but an empty later part still does.
    for (const std::string& part : parts) {
        if (!out.empty()) out += " · ";
        out += part;
    }
    return out;
}

}  // namespace

// An absent code and an unknown one end in the same fallback. The returned views point at
// literals, so they stay valid after the call.
std::string_view price_type_label(const std::optional<std::string>& code) {
    if (code) {
        for (const auto& [known, key] : PRICE_TYPE_KEYS) {
            if (*code == known) return key;
        }
    }
    return "unknown price type";
}

std::string_view quote_type_label(const std::optional<std::string>& code) {
    // An empty optional never equals a literal, so an absent code passes both tests and gets the
    // fallback label.
    if (code == "bid") return "last known bid";
    if (code == "ask") return "last known ask";
    return price_type_label(code);
}

std::string_view provider_display_name(price_feeds::ProviderId provider) {
    switch (provider) {
    case price_feeds::ProviderId::Binance: return "Binance";
    case price_feeds::ProviderId::Bse: return "BSE";
    case price_feeds::ProviderId::Bvb: return "BVB";
    case price_feeds::ProviderId::CoinGecko: return "CoinGecko";
    case price_feeds::ProviderId::Finnhub: return "Finnhub";
    case price_feeds::ProviderId::TwelveData: return "Twelve Data";
    case price_feeds::ProviderId::AlphaVantage: return "Alpha Vantage";
    case price_feeds::ProviderId::Eulerpool: return "Eulerpool";
    }
    // Reached only by a value outside the enumerators; without a default case, compilers can warn
    // when a new provider has no name.
    return "";
}

std::optional<std::string_view> provider_name_of_code(std::string_view code) {
    const std::optional<price_feeds::ProviderId> provider = price_feeds::provider_from_code(code);
    if (!provider) return std::nullopt;
    return provider_display_name(*provider);
}

std::string_view currency_mark(format::Currency currency) {
    if (currency == format::Currency::EUR) return "€";
    if (currency == format::Currency::USD) return "$";
    return format::currency_code(currency);
}

// Returns an owned string, because an unknown code is handed back and the caller's text may be
// gone by then.
std::string currency_mark_of_text(std::string_view code) {
    if (code == "EUR") return "€";
    if (code == "USD") return "$";
    return std::string(code);
}

std::string quote_caption(Locale locale, const portfolio::Instrument& instrument) {
    std::vector<std::string> parts;
    parts.push_back(i18n::tr(locale, quote_type_label(instrument.extras->current_price_type)));
    if (instrument.extras->current_price_provider) {
        // A provider code that is not recognised is left out of the caption rather than shown raw.
        if (auto name = provider_name_of_code(*instrument.extras->current_price_provider)) parts.emplace_back(*name);
    }
    if (instrument.extras->current_price_source) parts.push_back(i18n::tr(locale, *instrument.extras->current_price_source));
    // The views point into the instrument's own strings, which outlive the formatting call.
    const auto view_of = [](const std::optional<std::string>& text) {
        return text ? std::optional<std::string_view>(*text) : std::nullopt;
    };
    parts.push_back(format::format_quote_time(locale, view_of(instrument.extras->current_price_quoted_on),
                                              view_of(instrument.extras->current_price_quoted_at)));
    return join(parts);
}

}  // namespace norvex::price_texts
