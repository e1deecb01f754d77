// A feed row's hints (the Alpha Vantage test hint, the provider settings
// hint, the conversion note), its quote preview with the listing check, and
// its test error.

#include <string>
#include <utility>

#include "dialogs/price_texts.h"
#include "market/feed_venues.h"
#include "money/format.h"
#include "pages/settings/market_data/market_data_render.h"
#include "pages/settings/market_data/quote_texts.h"
#include "theme/theme.h"

namespace norvex::market_data_views {

namespace {

namespace ts = theme::text_size;
using format::Currency;

std::string mark(Currency currency) { return std::string(price_texts::currency_mark(currency)); }

// Judged by the settings collected for the frame. A provider without an entry, one switched off,
// and one that needs a key but has an empty one all count as unusable; a provider that needs no
// key just has to be switched on.
bool provider_unusable(const Frame& f, ProviderId provider) {
    const price_feeds::ProviderSetting* setting = f.collected.find(provider);
    return setting == nullptr || !setting->enabled ||
           (price_feeds::provider_needs_key(provider) && setting->api_key.empty());
}

// Appends one line per difference to the caller's column, which is moved into the builder call and
// assigned back on each turn, so it stays usable afterwards. An error without differences adds
// nothing.
void add_differences(ui::Div& column, const Frame& f, const price_feeds::PriceFeedError& error) {
    for (const price_feeds::QuoteDifference& difference : error.differences) {
        column =
            std::move(column).child(text_line(mismatch_text(f.locale(), difference), ts::note, theme::error_text()));
    }
}

// Needs a row with a provider, since `row.provider` is dereferenced unchecked; `row_hints` returns
// early for a row without one.
ui::Div quote_preview(const Frame& f, const FeedRow& row, const std::string& prefix, const QuotePreview& preview) {
    // Both alternatives carry the quote. The spelled-out return type keeps this a reference into
    // `preview`; a deduced one would copy the quote.
    const price_feeds::RawFeedQuote& quote =
        std::visit([](const auto& p) -> const price_feeds::RawFeedQuote& { return p.quote; }, preview);
    ui::Div column =
        ui::div()
            .id(prefix + "-quote-preview")
            .w_full()
            .flex_col()
            .gap(4)
            .child(text_line(quote_identity_text(f.locale(), *row.provider, quote), ts::note, theme::ink()))
            .child(text_line(f.tr("Provider quote") + " · " + price_text(f.locale(), quote) + " · " +
                                 quote_time_text(f.locale(), quote),
                             ts::note, theme::ink()));
    if (!quote.currency || quote.currency->empty()) {
        column = std::move(column).child(
            text_line(i18n::tr_params(f.locale(), "Currency absent from response. Configured currency: {currency}.",
                                      {{"currency", format::currency_code(row.quote_currency)}}),
                      ts::note, theme::muted()));
    }
    if (const auto* rejected = std::get_if<price_feeds::RejectedQuote>(&preview)) {
        column = std::move(column).child(text_line(f.tr(rejected->error.message), ts::note, theme::error_text()));
        add_differences(column, f, rejected->error);
        // The comparison is case-sensitive: "GBp" is pence, "GBP" is pounds. An absent currency
        // equals neither. A "GBp" quote on a GBP row without the 0.01 scale gets the hint; with
        // GBP and that scale already chosen the check failed for another reason, so the hint is
        // left out.
        const bool pence = quote.currency == "GBp" || quote.currency == "GBX";
        if (pence && !(row.quote_currency == Currency::GBP && row.hundredths)) {
            column = std::move(column).child(
                text_line(f.tr("For a price in pence, select GBP and the 0.01 unit scale."), ts::note, theme::muted()));
        }
        return column;
    }
    // A rejected preview has returned above, so the variant can hold nothing but a priced quote
    // here.
    const auto& priced = std::get<price_feeds::PricedQuote>(preview);
    // The portfolio price is left out when it would repeat the provider's line: a quote in "EUR"
    // priced in EUR at unit scale adds nothing, while "GBp" priced in GBP differs and gets its
    // line. A quote without a currency never matches, so it gets the line too.
    const bool repeats = quote.currency == format::currency_code(priced.currency) && !row.hundredths;
    if (!repeats) {
        column = std::move(column).child(
            text_line(f.tr("Portfolio price") + " · " +
                          format::format_decimal(f.locale(), format::display_decimal_raw(priced.price)) + " " +
                          mark(priced.currency),
                      ts::note, theme::muted())
                .id(prefix + "-portfolio-price"));
    }
    return column;
}

}  // namespace

ui::Div row_hints(const Frame& f, const FeedRow& row, const std::string& prefix) {
    ui::Div hints = ui::div().w_full().flex_col().gap(4);
    if (!row.provider) return hints;
    const ProviderId provider = *row.provider;
    // The hint needs all four conditions, so it goes away once the edit is undone or a test quote
    // passes its listing check. The exchange is compared in its canonical form.
    if (provider == ProviderId::AlphaVantage &&
        price_feeds::canonical_venue(row.instrument.listing.exchange) == "XAMS" && row.edited() &&
        row.check_missing_or_failed()) {
        hints = std::move(hints).child(
            text_line(f.tr("Test the quote before saving this Alpha Vantage listing."), ts::hint, theme::muted()));
    }
    if (provider_unusable(f, provider)) {
        hints = std::move(hints).child(
            text_line(f.tr("Enable this provider above and save your settings to request quotes."), ts::hint,
                      theme::muted())
                .id(prefix + "-settings-hint"));
    }
    // Compares currencies alone: a USD quote for a EUR listing gets the note, a pence quote for a
    // GBP listing does not, as the unit scale is no currency conversion.
    if (row.quote_currency != row.instrument.listing.currency) {
        hints = std::move(hints).child(
            text_line(i18n::tr_params(
                          f.locale(), "Quotes in {from} are converted to {to} using the latest ECB exchange rate.",
                          {{"from", mark(row.quote_currency)}, {"to", mark(row.instrument.listing.currency)}}),
                      ts::hint, theme::muted())
                .id(prefix + "-conversion-note"));
    }
    if (row.quote_preview) hints = std::move(hints).child(quote_preview(f, row, prefix, *row.quote_preview));
    // Tested independently of the preview above, so a row holding both shows both.
    if (row.test_error) {
        ui::Div error = ui::div()
                            .id(prefix + "-test-error")
                            .flex_col()
                            .gap(4)
                            .child(text_line(f.tr(row.test_error->message), ts::note, theme::error_text()));
        add_differences(error, f, *row.test_error);
        hints = std::move(hints).child(std::move(error));
    }
    return hints;
}

}  // namespace norvex::market_data_views
