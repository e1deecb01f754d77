/*
 * Turns provider prices, dates and exchange rates into checked canonical values and compares a
 * quote with the feed and listing it is meant for. Prices are calculated as integers with eight
 * decimals and printed again only if the text reads back to the same number. Dates are tested
 * against the calendar day at the exchange, worked out from a table of UTC offsets and summer-time
 * rules. Unusable input gives an empty result, not an exception or a guessed value. The listing
 * checks collect each difference they find into one list, which becomes a single mismatch error.
 */
#include "market/quote_normalise.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

#include "base/text.h"
#include "market/feed_venues.h"
#include "money/decimal.h"

namespace norvex::price_feeds {

namespace {

using namespace std::chrono;
using int128::i128;

// True for an empty text as well, so callers test the integer part for emptiness themselves. An
// empty fraction is let through, and "12." reads as 12.
bool all_digits(std::string_view text) {
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// The value printed and read back, as every price text must survive.
std::optional<std::string> printed(i128 value) {
    // The common gate for prices: a value that rounding has brought down to zero is refused here,
    // not reported as a price of 0.
    if (value <= 0) return std::nullopt;
    std::string text = portfolio::decimal(value);
    auto back = portfolio::scaled(text);
    if (!back || *back != value) return std::nullopt;
    return text;
}

// ---- exchange calendars ---------------------------------------------------------

enum class SummerRule : std::uint8_t { None, Europe, UnitedStates };

// offset_hours is the winter offset from UTC in whole hours; the rule decides when one more hour
// is added.
struct VenueClock {
    std::string_view mic;
    int offset_hours;
    SummerRule rule;
};

// Venues are looked up by their canonical MIC. One that is not listed has no known clock, and
// reference_exchange_day then falls back to a wider day.
constexpr std::array<VenueClock, 22> VENUE_CLOCKS = {{
    {"XLON", 0, SummerRule::Europe},        {"XETR", 1, SummerRule::Europe},
    {"XFRA", 1, SummerRule::Europe},        {"XAMS", 1, SummerRule::Europe},
    {"XPAR", 1, SummerRule::Europe},        {"XMIL", 1, SummerRule::Europe},
    {"XBUD", 1, SummerRule::Europe},        {"XSWX", 1, SummerRule::Europe},
    {"XMAD", 1, SummerRule::Europe},        {"XOSL", 1, SummerRule::Europe},
    {"XBSE", 2, SummerRule::Europe},        {"XNAS", -5, SummerRule::UnitedStates},
    {"XNYS", -5, SummerRule::UnitedStates}, {"ARCX", -5, SummerRule::UnitedStates},
    {"XNGS", -5, SummerRule::UnitedStates}, {"XNMS", -5, SummerRule::UnitedStates},
    {"XNCM", -5, SummerRule::UnitedStates}, {"XTKS", 9, SummerRule::None},
    {"XHKG", 8, SummerRule::None},          {"XSHG", 8, SummerRule::None},
    {"XSHE", 8, SummerRule::None},          {"XSES", 8, SummerRule::None},
}};

const VenueClock* venue_clock(std::string_view venue) {
    const std::string mic = canonical_venue(venue);
    for (const VenueClock& clock : VENUE_CLOCKS) {
        if (clock.mic == mic) return &clock;
    }
    return nullptr;
}

// The offset in force at the moment, or none before the rule's first year.
std::optional<hours> offset_at(const VenueClock& clock, UtcTime time) {
    const hours base(clock.offset_hours);
    if (clock.rule == SummerRule::None) return base;
    // The UTC year is good enough although the local year may differ around New Year, because both
    // summer rules start and end well inside a year.
    const year y = year_month_day(utc_day(time)).year();
    UtcTime start;
    UtcTime end;
    if (clock.rule == SummerRule::Europe) {
        // The common European end on the last Sunday of October applies from 1996; earlier years
        // would need other dates.
        if (y < year(1996)) return std::nullopt;
        // Europe changes at 01:00 UTC in all zones at once, whatever the venue's own offset. In
        // 2024 summer time ran from 31 March to 27 October.
        start = UtcTime(sys_days(y / March / Sunday[last])) + hours(1);
        end = UtcTime(sys_days(y / October / Sunday[last])) + hours(1);
    } else {
        if (y < year(2007)) return std::nullopt;
        // The change happens at 02:00 local time, which is 07:00 UTC in winter time and 06:00 UTC
        // in summer time. These hours hold only for offset -5, which each UnitedStates row has. In
        // 2024 the period ran from 10 March to 3 November.
        start = UtcTime(sys_days(y / March / Sunday[2])) + hours(7);
        end = UtcTime(sys_days(y / November / Sunday[1])) + hours(6);
    }
    // The start belongs to summer and the end does not, so the moment of the autumn change already
    // has the winter offset.
    const bool summer = time >= start && time < end;
    return summer ? base + hours(1) : base;
}

// ---- rates ------------------------------------------------------------------------

// A rate text at 10^8, further fraction digits cut off.
std::optional<i128> read_rate(std::string_view text) {
    std::string_view trimmed = text::trim(text);
    const std::size_t dot = trimmed.find('.');
    std::string_view whole = trimmed.substr(0, dot);
    std::string_view fraction = dot == std::string_view::npos ? std::string_view() : trimmed.substr(dot + 1);
    // Signs, exponents and grouping commas fail the digit test, and a text such as ".5" fails for
    // its empty integer part.
    if (whole.empty() || !all_digits(whole) || !all_digits(fraction)) return std::nullopt;
    // Past 20 integer digits no rate is real, and the product below would
    // lose its room.
    while (whole.size() > 1 && whole.front() == '0') whole.remove_prefix(1);
    if (whole.size() > 20) return std::nullopt;
    i128 value = 0;
    for (char c : whole) value = value * 10 + (c - '0');
    // Short fractions are filled with zeros and long ones cut: "1.5" becomes 150000000 and
    // "1.234567891" becomes 123456789.
    for (std::size_t i = 0; i < 8; ++i) value = value * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
    // A rate can end up as a divisor in the conversion, so zero is refused, including one such as
    // "0.000000001" that is zero only after the cut.
    if (value == 0) return std::nullopt;
    return value;
}

// Rates count units per euro, so EUR is one when the table does not list it or there is no table.
// Any other currency without an entry has no rate.
std::optional<i128> rate_of(Currency currency, const exchange_rates::DatedRates* rates) {
    const i128 one = portfolio::SCALE;
    if (rates == nullptr) {
        if (currency == Currency::EUR) return one;
        return std::nullopt;
    }
    auto found = rates->rates.find(currency);
    if (found == rates->rates.end()) {
        if (currency == Currency::EUR) return one;
        return std::nullopt;
    }
    return read_rate(found->second);
}

// ---- listing checks ----------------------------------------------------------------

std::string_view code_of(Currency currency) { return format::currency_code(currency); }

// The feed must be priced in whole units here. A quote that names no currency is accepted, since
// only a stated one can contradict the feed.
void check_exchange_feed(const RawFeedQuote& quote, const InstrumentPriceFeed& feed,
                         std::vector<QuoteDifference>& differences) {
    if (quote.currency && *quote.currency != code_of(feed.quote_currency)) {
        differences.push_back(QuoteDifference::make("currency", code_of(feed.quote_currency), *quote.currency));
    }
    if (feed.scale == PriceScale::Hundredth) differences.push_back({"price scale", "1", "0.01", true});
}

void check_suffixed_feed(const RawFeedQuote& quote, const InstrumentPriceFeed& feed, const portfolio::Listing& listing,
                         std::vector<QuoteDifference>& differences) {
    const std::string venue = canonical_venue(listing.exchange);
    // The Finnhub suffix table serves as the gate for both providers: a venue without a suffix
    // there gets no suffix check at all.
    if (venue_symbol_suffix(ProviderId::Finnhub, venue)) {
        // Now the feed's own provider is asked. If it has no suffix for this venue, it cannot name
        // the listing's exchange, and that is reported as an exchange difference.
        if (std::optional<std::string_view> suffix = venue_symbol_suffix(feed.provider, venue)) {
            const std::string expected = with_symbol_suffix(listing.ticker, *suffix);
            if (!text::ascii_iequals(feed.symbol, expected)) {
                differences.push_back({"ticker", expected, feed.symbol, true});
            }
        } else {
            differences.push_back(QuoteDifference::make("exchange", listing.exchange, ""));
        }
    }
    // For this pair of provider and venue the feed's own currency and scale are compared with the
    // listing, apart from anything the quote says.
    if (feed.provider == ProviderId::AlphaVantage && venue == "XAMS") {
        if (feed.quote_currency != listing.currency) {
            differences.push_back(
                {"currency", std::string(code_of(listing.currency)), std::string(code_of(feed.quote_currency)), true});
        }
        if (feed.scale == PriceScale::Hundredth) differences.push_back({"price scale", "1", "0.01", true});
    }
    // Compares the returned symbol with the requested one, ignoring ASCII case.
    if (!text::ascii_iequals(quote.symbol, feed.symbol)) {
        differences.push_back(QuoteDifference::make("ticker", feed.symbol, quote.symbol));
    }
}

// Feed symbols have the form "TICKER:VENUE". The quote's venue is checked against the feed and the
// listing, then its currency and price unit against the feed.
void check_venue_feed(const RawFeedQuote& quote, const InstrumentPriceFeed& feed, const portfolio::Listing& listing,
                      std::vector<QuoteDifference>& differences) {
    const std::size_t colon = feed.symbol.find(':');
    const std::string_view symbol_part = std::string_view(feed.symbol).substr(0, colon);
    const std::string_view venue_part =
        colon == std::string::npos ? std::string_view() : std::string_view(feed.symbol).substr(colon + 1);
    if (feed.provider == ProviderId::TwelveData && !text::ascii_iequals(quote.symbol, symbol_part)) {
        differences.push_back(QuoteDifference::make("ticker", symbol_part, quote.symbol));
    }
    // Used only as the text shown in a difference; venue_matches makes its own choice between the
    // two fields.
    const std::string reported_venue = quote.mic_code ? *quote.mic_code : quote.exchange.value_or("");
    const std::string feed_venue = canonical_venue(venue_part);
    if (!venue_matches(quote.exchange, quote.mic_code, feed_venue)) {
        differences.push_back(QuoteDifference::make("exchange", feed_venue, reported_venue));
    }
    const std::string listing_venue = canonical_venue(listing.exchange);
    // When listing and feed name the same venue the first test has settled it, and skipping this
    // one avoids reporting the difference twice.
    if (listing_venue != feed_venue && !venue_matches(quote.exchange, quote.mic_code, listing_venue)) {
        differences.push_back(QuoteDifference::make("exchange", listing_venue, reported_venue));
    }
    const std::string reported_currency = quote.currency.value_or("");
    // The case matters: "GBp" means pence while "GBP" means pounds. Pence are compared as GBP
    // below, and their factor of 100 is left to the scale check.
    const bool pence = reported_currency == "GBp" || reported_currency == "GBX";
    const std::string_view currency_seen = pence ? std::string_view("GBP") : std::string_view(reported_currency);
    if (currency_seen != code_of(feed.quote_currency)) {
        differences.push_back(QuoteDifference::make("currency", code_of(feed.quote_currency), reported_currency));
        // Without a reported currency nothing tells whether the price is in pence, so the scale
        // check would have no basis.
        if (reported_currency.empty()) return;
    }
    const bool hundredths = feed.scale == PriceScale::Hundredth;
    // Both directions are mistakes: a pence quote on a feed with scale 1 would be 100 times too
    // high, and a pounds quote on a hundredth feed 100 times too low.
    if (hundredths != pence) {
        differences.push_back(QuoteDifference::make("price scale", price_scale_name(feed.scale), pence ? "0.01" : "1"));
    }
}

}  // namespace

// Accepts a JSON number or a numeric string and returns a positive price rounded to eight
// decimals. "123.456789015" becomes 123.45678902, because its ninth decimal is 5.
std::optional<std::string> normalize_raw_price(const json::Value& value) {
    // Declared outside the branch because the view may point into it until the digits have been
    // read.
    std::string written;
    std::string_view text;
    if (value.is_number()) {
        double number = 0;
        if (const auto* u = value.as_unsigned()) number = static_cast<double>(*u);
        if (const auto* s = value.as_signed()) number = static_cast<double>(*s);
        if (const auto* f = value.as_float()) number = *f;
        if (!std::isfinite(number) || !(number > 0)) return std::nullopt;
        // The largest double has 309 integer digits, so with the point and ten decimals it needs
        // 320 characters and fits.
        char buffer[400];
        // The fixed format never writes an exponent, which the digit test would refuse, and ten
        // decimals leave the ninth one available for rounding.
        const int length = std::snprintf(buffer, sizeof buffer, "%.10f", number);
        if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer) return std::nullopt;
        written.assign(buffer, static_cast<std::size_t>(length));
        text = written;
    } else if (const std::string* string = value.as_string()) {
        text = text::trim(*string);
    } else {
        return std::nullopt;
    }
    const std::size_t dot = text.find('.');
    std::string_view whole = text.substr(0, dot);
    std::string_view fraction = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    if (whole.empty() || !all_digits(whole) || !all_digits(fraction)) return std::nullopt;
    while (!whole.empty() && whole.front() == '0') whole.remove_prefix(1);
    // Sixteen integer digits and eight decimals make at most 24 digits, far within 128 bits.
    if (whole.size() > 16) return std::nullopt;
    i128 scaled = 0;
    for (char c : whole) scaled = scaled * 10 + (c - '0');
    for (std::size_t i = 0; i < 8; ++i) scaled = scaled * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
    // The ninth digit alone settles rounding half up. Adding to the whole integer carries
    // correctly, so "0.999999995" becomes exactly 1.
    if (fraction.size() > 8 && fraction[8] >= '5') scaled += 1;
    return printed(scaled);
}

// Turns a price quoted in hundredths into whole units: "1234.5" pence becomes 12.345. The result
// is rounded to eight decimals again, and a price too small to survive that gives nothing.
std::optional<std::string> apply_scale(std::string_view price, bool hundredths) {
    auto value = portfolio::scaled(price);
    if (!value) return std::nullopt;
    i128 result = *value;
    // Prices are positive here, so adding half rounds away from zero.
    if (hundredths) result = (result + 50) / 100;
    return printed(result);
}

// Adds the venue's offset and cuts to the day. 23:30 UTC on 1 May is 08:30 on 2 May at XTKS, so
// the result there is 2 May.
std::optional<sys_days> exchange_day(UtcTime time, std::string_view venue) {
    const VenueClock* clock = venue_clock(venue);
    if (clock == nullptr) return std::nullopt;
    std::optional<hours> offset = offset_at(*clock, time);
    if (!offset) return std::nullopt;
    return floor<days>(time + *offset);
}

std::optional<sys_days> reference_exchange_day(std::string_view time, std::string_view venue) {
    std::optional<ZonedTime> parsed = parse_rfc3339(time);
    if (!parsed) return std::nullopt;
    // A venue with a clock keeps to it even when no offset is known for that year; the result is
    // then empty and the fallback below is not used.
    if (venue_clock(venue) != nullptr) return exchange_day(parsed->instant, venue);
    // UTC+14 is the zone furthest ahead, so this is the latest date in force anywhere. A quote
    // from an unlisted venue is thus not refused merely because its local day has already begun.
    return floor<days>(parsed->instant + hours(14));
}

// Returns the date exactly as the provider wrote it. Suppose the fetch was at 23:30 UTC on 1 May
// 2024: a quote dated 2 May passes for XTKS, where that day has begun, but not for XNYS, where it
// is still 1 May.
std::optional<std::string> quote_date(std::optional<std::string_view> date, std::string_view fetched_at,
                                      std::string_view venue) {
    if (!date || date->size() < 10) return std::nullopt;
    if (date->size() > 10) {
        const char separator = (*date)[10];
        // Parsing only proves that the time part is well formed. The day is taken from the text
        // and never shifted between zones.
        const bool naive = (separator == ' ' || separator == 'T') && parse_naive_datetime(*date).has_value();
        if (!naive && !parse_rfc3339(*date)) return std::nullopt;
    }
    const std::string_view day_text = date->substr(0, 10);
    std::optional<sys_days> day = parse_canonical_date(day_text);
    if (!day) return std::nullopt;
    std::optional<sys_days> today = reference_exchange_day(fetched_at, venue);
    // The venue's current day is allowed and later ones are not. Age is not limited here, so an
    // old close passes.
    if (!today || *today < *day) return std::nullopt;
    return std::string(day_text);
}

std::optional<UtcTime> observation_time(std::int64_t unix_millis, std::string_view fetched_at) {
    // The last millisecond of the year 9999: past it no date can be written.
    constexpr std::int64_t LAST_MILLIS = 253402300799999;
    // Checked before the value becomes a time point, so only dates that can be written go further.
    if (unix_millis <= 0 || unix_millis > LAST_MILLIS) return std::nullopt;
    std::optional<ZonedTime> fetched = parse_rfc3339(fetched_at);
    if (!fetched) return std::nullopt;
    const UtcTime observed = UtcTime(milliseconds(unix_millis));
    // An observation later than its own fetch is refused; one at the same instant is accepted.
    if (observed > fetched->instant) return std::nullopt;
    return observed;
}

PriceFeedError missing_dated_quote() {
    return PriceFeedError::make(PriceFeedErrorKind::UnexpectedResponse, NO_DATED_PRICE_MESSAGE);
}

// Names the currency of the unscaled price. The quote's own statement wins, then the USDT or USDC
// ending of a Binance symbol, as in "BTCUSDT", and last the feed's settings.
std::string raw_quote_currency(const RawFeedQuote& quote, const InstrumentPriceFeed& feed) {
    if (quote.currency) return *quote.currency;
    if (feed.provider == ProviderId::Binance) {
        const std::string symbol = text::ascii_upper(quote.symbol);
        if (symbol.size() > 3 && symbol.ends_with("USDT")) return "USDT";
        if (symbol.size() > 3 && symbol.ends_with("USDC")) return "USDC";
    }
    // A GBP feed in hundredths carries pence, so the raw price is labelled "GBp" and not "GBP".
    if (feed.quote_currency == Currency::GBP && feed.scale == PriceScale::Hundredth) return "GBp";
    return std::string(code_of(feed.quote_currency));
}

// An empty expected venue places no demand and matches any quote, even one that reports no venue.
bool venue_matches(const std::optional<std::string>& exchange, const std::optional<std::string>& mic_code,
                   std::string_view expected) {
    const std::string venue = canonical_venue(expected);
    if (venue.empty()) return true;
    // The field of the same kind as the expected venue is preferred. The other one is used only
    // when the first is absent, so it cannot rescue a first field that disagrees.
    const std::optional<std::string>& first = is_mic_shaped(venue) ? mic_code : exchange;
    const std::optional<std::string>& second = is_mic_shaped(venue) ? exchange : mic_code;
    const std::optional<std::string>& chosen = first ? first : second;
    if (!chosen) return false;
    const std::string reported = canonical_venue(*chosen);
    if (reported == venue) return true;
    // These three codes are segments of Nasdaq and count as XNAS. The allowance works one way: a
    // feed that expects XNGS is not satisfied by XNAS.
    return venue == "XNAS" && (reported == "XNGS" || reported == "XNMS" || reported == "XNCM");
}

// Applying it twice changes nothing: with suffix ".L" both "vod" and "VOD.L" give "VOD.L". The
// suffix is compared as passed, so it has to be in upper case to be recognised.
std::string with_symbol_suffix(std::string_view symbol, std::string_view suffix) {
    std::string upper = text::ascii_upper(text::trim(symbol));
    if (!upper.ends_with(suffix)) upper.append(suffix);
    return upper;
}

std::optional<PriceFeedError> listing_mismatch(const RawFeedQuote& quote, const InstrumentPriceFeed& feed,
                                               const portfolio::Listing& listing) {
    std::vector<QuoteDifference> differences;
    switch (feed.provider) {
    case ProviderId::Binance:
    // Neither provider is tied to an exchange listing here, so no comparison is made.
    case ProviderId::CoinGecko: break;
    case ProviderId::Bse:
    case ProviderId::Bvb: check_exchange_feed(quote, feed, differences); break;
    case ProviderId::Finnhub:
    case ProviderId::AlphaVantage: check_suffixed_feed(quote, feed, listing, differences); break;
    case ProviderId::TwelveData:
    case ProviderId::Eulerpool: check_venue_feed(quote, feed, listing, differences); break;
    }
    if (differences.empty()) return std::nullopt;
    return quote_mismatch_error(std::move(differences));
}

// Scales first, then converts through the euro as price times listing rate divided by quote rate.
// With 1.2 and 0.8 units per euro, a price of 10 becomes 10 * 1.2 / 0.8 = 15.
std::optional<std::string> convert_feed_price_to_listing_currency(std::string_view price, bool hundredths,
                                                                  Currency quote_currency, Currency listing_currency,
                                                                  const exchange_rates::DatedRates* rates) {
    std::optional<std::string> scaled_price = apply_scale(price, hundredths);
    if (!scaled_price) return std::nullopt;
    // Equal currencies need no rate, so this succeeds even when the rates are null.
    if (quote_currency == listing_currency) return scaled_price;
    std::optional<i128> to_rate = rate_of(listing_currency, rates);
    std::optional<i128> from_rate = rate_of(quote_currency, rates);
    if (!to_rate || !from_rate) return std::nullopt;
    auto value = portfolio::scaled(*scaled_price);
    if (!value) return std::nullopt;
    return printed(portfolio::mul_div_round(*value, *to_rate, *from_rate));
}

}  // namespace norvex::price_feeds
