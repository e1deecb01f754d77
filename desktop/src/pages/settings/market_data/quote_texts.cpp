/*
 * Turns a provider quote, or one difference between a quote and its listing, into a single line of
 * text. The identity and time lines gather their pieces in a vector and join them with the
 * separator at the end. Identity pieces pass a filter that drops blanks and repeats, while time
 * pieces go in directly. Nothing is stored between calls.
 */
#include "pages/settings/market_data/quote_texts.h"

#include <optional>
#include <string_view>
#include <vector>

#include "dialogs/price_texts.h"
#include "money/format.h"
#include "money/format_dates.h"
#include "settings/i18n.h"

namespace norvex::market_data_views {

namespace {

constexpr std::string_view SEPARATOR = " · ";

// Comparison is exact and keeps the first occurrence. Symbol "ABC", name "Abc Inc", exchange
// "XLON" and venue code "XLON" give "ABC · Abc Inc · XLON".
void add_part(std::vector<std::string>& parts, const std::optional<std::string>& part) {
    if (!part || part->empty()) return;
    for (const std::string& earlier : parts) {
        if (earlier == *part) return;
    }
    parts.push_back(*part);
}

std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& part : parts) {
        if (!out.empty()) out += SEPARATOR;
        out += part;
    }
    return out;
}

}  // namespace

std::string price_text(Locale locale, const price_feeds::RawFeedQuote& quote) {
    std::string text = format::format_decimal(locale, format::display_decimal_raw(quote.price));
    if (quote.currency && !quote.currency->empty()) text += " " + *quote.currency;
    return text;
}

std::string quote_identity_text(Locale locale, price_feeds::ProviderId provider,
                                const price_feeds::RawFeedQuote& quote) {
    std::vector<std::string> parts;
    // The identifier is compared with the other parts before the label is put in front of it.
    add_part(parts, quote.symbol);
    add_part(parts, quote.name);
    add_part(parts, quote.exchange);
    add_part(parts, quote.mic_code);
    // The front part equals the symbol only when the symbol was not empty. With an empty symbol
    // the front is the name or a venue, which must not get the identifier label.
    if (provider == price_feeds::ProviderId::Eulerpool && !parts.empty() && parts.front() == quote.symbol) {
        parts.front() = i18n::tr(locale, "Provider identifier") + " " + quote.symbol;
    }
    return joined(parts);
}

std::string mismatch_text(Locale locale, const price_feeds::QuoteDifference& difference) {
    std::string detail;
    // An empty actual value reads as a dash for a configured value, but as "not reported" for a
    // received one.
    if (difference.configured) {
        detail = i18n::tr_params(locale, "expected {expected}, configured {configured}",
                                 {{"expected", difference.expected},
                                  {"configured", difference.actual.empty() ? std::string("—") : difference.actual}});
    } else {
        detail = i18n::tr_params(
            locale, "expected {expected}, received {received}",
            {{"expected", difference.expected},
             {"received", difference.actual.empty() ? i18n::tr(locale, "not reported") : difference.actual}});
    }
    return i18n::tr(locale, difference.field) + std::string(SEPARATOR) + detail;
}

std::string quote_time_text(Locale locale, const price_feeds::RawFeedQuote& quote) {
    std::vector<std::string> parts;
    // Pushed without add_part, so two times that format alike both stay in the line.
    parts.push_back(format::format_quote_time(
        locale, quote.quoted_on, quote.quoted_at ? std::optional<std::string_view>(*quote.quoted_at) : std::nullopt));
    if (quote.provider_updated_at) {
        parts.push_back(i18n::tr(locale, "Provider record updated"));
        parts.push_back(format::format_timestamp(locale, *quote.provider_updated_at, "%H:%M:%S"));
    }
    parts.push_back(i18n::tr(locale, price_texts::quote_type_label(quote.price_type)));
    parts.push_back(i18n::tr(locale, "Fetched") + " " + format::format_timestamp(locale, quote.fetched_at, "%H:%M:%S"));
    return joined(parts);
}

}  // namespace norvex::market_data_views
