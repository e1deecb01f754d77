/*
 * Maps exchange texts to market codes and builds from them the symbol a given provider is likely
 * to use. An exchange text is first reduced to one canonical code; the suffix table and the
 * per-provider rules then work on that code, so a name missing from the first table also misses
 * its suffix. The last function closes the loop after a fetch by comparing the symbol in the
 * answer with the one requested. The tables are constant and no state is kept between calls.
 */
#include "market/feed_venues.h"

#include <array>
#include <utility>

#include "base/text.h"

namespace norvex::price_feeds {

namespace {

struct VenueName {
    std::string_view mic;
    std::string_view name;
};

// Names must be in upper case here, because canonical_venue compares them with upper-cased text by
// exact match. Codes need no row of their own: "XETR" matches no name and comes back unchanged.
constexpr std::array<VenueName, 31> VENUE_NAMES = {{
    {"XETR", "ETR"},
    {"XETR", "IBIS"},
    {"XETR", "XETRA"},
    {"XETR", "XETRA (IBIS)"},
    {"XETR", "FRANKFURT STOCK EXCHANGE (XETRA)"},
    {"XLON", "LSE"},
    {"XLON", "LON"},
    {"XLON", "LONDON"},
    {"XLON", "LONDON STOCK EXCHANGE"},
    {"XLON", "LONDON STOCK EXCHANGE (LSE)"},
    {"XAMS", "AMS"},
    {"XAMS", "AEB"},
    {"XAMS", "AMSTERDAM"},
    {"XAMS", "EURONEXT AMSTERDAM"},
    {"XPAR", "PAR"},
    {"XPAR", "SBF"},
    {"XPAR", "PARIS"},
    {"XPAR", "EURONEXT PARIS"},
    {"XMIL", "MIL"},
    {"XMIL", "MILAN"},
    {"XMIL", "BORSA ITALIANA"},
    {"XBUD", "BUD"},
    {"XBUD", "BSE BUDAPEST"},
    {"XBUD", "BUDAPEST STOCK EXCHANGE"},
    {"XBSE", "BVB"},
    {"XBSE", "BUCHAREST STOCK EXCHANGE"},
    {"XNYS", "NYSE"},
    {"XNYS", "NEW YORK STOCK EXCHANGE"},
    {"ARCX", "ARCA"},
    {"ARCX", "NYSE ARCA"},
    {"XNAS", "NASDAQ"},
}};

struct VenueSuffix {
    std::string_view mic;
    std::string_view finnhub;
    std::string_view alphavantage;  // empty: none
};

// Keyed by market code, not by exchange name. An empty Alpha Vantage column is reported as no
// suffix, and suggest_provider_symbol relies on that to tell venues that provider lacks.
constexpr std::array<VenueSuffix, 11> VENUE_SUFFIXES = {{
    {"XLON", ".L", ".LON"},
    {"XETR", ".DE", ".DEX"},
    {"XAMS", ".AS", ".AMS"},
    {"XPAR", ".PA", ""},
    {"XMIL", ".MI", ""},
    {"XBUD", ".BD", ""},
    {"XBSE", ".RO", ""},
    {"XFRA", ".F", ""},
    {"XSWX", ".SW", ""},
    {"XMAD", ".MC", ""},
    {"XOSL", ".OL", ""},
}};

constexpr std::array<std::pair<std::string_view, std::string_view>, 13> COIN_IDS = {{
    {"BTC", "bitcoin"},
    {"ETH", "ethereum"},
    {"SOL", "solana"},
    {"BNB", "binancecoin"},
    {"XRP", "ripple"},
    {"ADA", "cardano"},
    {"DOT", "polkadot"},
    {"POL", "polygon-ecosystem-token"},
    {"LTC", "litecoin"},
    {"DOGE", "dogecoin"},
    {"AVAX", "avalanche-2"},
    {"LINK", "chainlink"},
    {"MATIC", "matic-network"},
}};

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// A ticker that already ends in the suffix is left alone, so "VOD.L" does not turn into "VOD.L.L".
std::string with_suffix(std::string symbol, std::string_view suffix) {
    if (!symbol.ends_with(suffix)) symbol.append(suffix);
    return symbol;
}

// Expects an upper-cased ticker, as the table is compared exactly. An unlisted coin falls back to
// its lower-cased ticker, which is a guess.
std::string coin_id(const std::string& ticker) {
    for (const auto& [coin, id] : COIN_IDS) {
        if (coin == ticker) return std::string(id);
    }
    return text::ascii_lower(ticker);
}

}  // namespace

std::string canonical_venue(std::string_view exchange) {
    std::string upper = text::ascii_upper(text::trim(exchange));
    for (const VenueName& entry : VENUE_NAMES) {
        if (entry.name == upper) return std::string(entry.mic);
    }
    return upper;
}

// The returned view points into the constant table, so it stays valid after the call.
std::optional<std::string_view> venue_symbol_suffix(ProviderId provider, std::string_view mic) {
    if (provider != ProviderId::Finnhub && provider != ProviderId::AlphaVantage) return std::nullopt;
    for (const VenueSuffix& entry : VENUE_SUFFIXES) {
        if (entry.mic != mic) continue;
        std::string_view suffix = provider == ProviderId::Finnhub ? entry.finnhub : entry.alphavantage;
        if (suffix.empty()) return std::nullopt;
        return suffix;
    }
    return std::nullopt;
}

bool looks_like_isin(std::string_view text) {
    if (text.size() != 12) return false;
    if (!is_ascii_letter(text[0]) || !is_ascii_letter(text[1])) return false;
    for (std::size_t i = 2; i < 11; ++i) {
        if (!is_ascii_letter(text[i]) && !is_ascii_digit(text[i])) return false;
    }
    return is_ascii_digit(text[11]);
}

SymbolSuggestion suggest_provider_symbol(ProviderId provider, std::string_view ticker, std::string_view exchange,
                                         Currency currency, std::optional<std::string_view> isin,
                                         std::string_view asset_type) {
    const std::string t = text::ascii_upper(text::trim(ticker));
    const std::string v = canonical_venue(exchange);
    // Shares in London are commonly quoted in pence, so a GBP share there is suggested with a
    // scale of one hundredth. For ticker " vod " on "LSE", Finnhub gets "VOD.L", Twelve Data
    // "VOD:LSE" and Alpha Vantage "VOD.LON", each with that scale. Other asset types and
    // currencies keep scale one.
    const bool pence = v == "XLON" && currency == Currency::GBP && asset_type == "share";
    const PriceScale pence_scale = pence ? PriceScale::Hundredth : PriceScale::One;
    switch (provider) {
    case ProviderId::Binance:
        // EUR and GBP listings get a pair in their own currency, such as "BTCEUR". Any other
        // currency gets the USDC pair with USD as the quote currency, so a RON listing needs a
        // conversion later.
        if (currency == Currency::EUR || currency == Currency::GBP) {
            return {t + std::string(format::currency_code(currency)), currency, PriceScale::One};
        }
        return {t + "USDC", Currency::USD, PriceScale::One};
    case ProviderId::Bse: return {t, currency == Currency::EUR ? Currency::EUR : Currency::HUF, PriceScale::One};
    case ProviderId::Bvb: return {t, Currency::RON, PriceScale::One};
    case ProviderId::CoinGecko:
        return {coin_id(t), currency == Currency::RON ? Currency::EUR : currency, PriceScale::One};
    case ProviderId::Finnhub: {
        std::optional<std::string_view> suffix = venue_symbol_suffix(ProviderId::Finnhub, v);
        return {suffix ? with_suffix(t, *suffix) : t, currency, pence_scale};
    }
    case ProviderId::TwelveData:
        // London has to be tested before the general rule, which would otherwise append "XLON"
        // instead of "LSE".
        if (v == "XLON") return {t + ":LSE", currency, pence_scale};
        if (is_mic_shaped(v)) return {t + ":" + v, currency, pence_scale};
        return {t, currency, pence_scale};
    case ProviderId::AlphaVantage: {
        if (std::optional<std::string_view> suffix = venue_symbol_suffix(ProviderId::AlphaVantage, v)) {
            return {with_suffix(t, *suffix), currency, pence_scale};
        }
        // Alpha Vantage does not carry venues that need a suffix elsewhere.
        if (venue_symbol_suffix(ProviderId::Finnhub, v)) return {std::string(), currency, pence_scale};
        // Reached when neither provider has a suffix for the venue, as for "XNAS"; the bare ticker
        // is used.
        return {t, currency, pence_scale};
    }
    case ProviderId::Eulerpool: {
        // The ISIN is preferred and the ticker stands in when it is absent or blank. The venue
        // follows after a colon if it has the shape of a market code.
        std::string_view trimmed_isin = isin ? text::trim(*isin) : std::string_view();
        std::string id = trimmed_isin.empty() ? t : std::string(trimmed_isin);
        if (is_mic_shaped(v)) id += ":" + v;
        return {id, currency, pence_scale};
    }
    }
    return {t, currency, PriceScale::One};
}

Result<std::string, PriceFeedError> verified_symbol(std::optional<std::string_view> reported,
                                                    std::string_view requested) {
    // A missing report is compared as empty text and so fails against any non-empty request. On
    // success the provider's own spelling is returned, not the requested one.
    std::string_view actual = reported.value_or(std::string_view());
    if (text::ascii_iequals(actual, requested)) return std::string(actual);
    return fail(quote_mismatch_error({QuoteDifference::make("ticker", requested, actual)}));
}

}  // namespace norvex::price_feeds
