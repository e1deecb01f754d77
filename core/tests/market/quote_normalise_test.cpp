/*
 * Checks the steps that turn a provider's raw quote into a price and date for a listing. Raw JSON
 * values become canonical decimals, hundredths are scaled down, and times are mapped to the
 * calendar day of the venue. The quote's currency, symbol and venue are then compared with the
 * configured feed and the listing, and the price is converted through euro rates. Apart from the
 * listing check, which returns its differences, a value that cannot be settled comes back as
 * nullopt rather than as a guess.
 */
#include "market/quote_normalise.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "json/reader.h"
#include "support/json_test_support.h"
#include "support/provider_fakes.h"

namespace norvex {
namespace {

using namespace std::chrono;
using format::Currency;
using price_feeds::InstrumentPriceFeed;
using price_feeds::PriceScale;
using price_feeds::ProviderId;
using price_feeds::QuoteDifference;
using price_feeds::RawFeedQuote;

using norvex::testing::parsed;

// Adds the clock time to the day's midnight with no zone applied, so the arguments are read as
// UTC.
price_feeds::UtcTime utc(int y, unsigned mo, unsigned d, int h, int mi, int s = 0) {
    return price_feeds::UtcTime(sys_days(year(y) / mo / d)) + hours(h) + minutes(mi) + seconds(s);
}

// Turns the day into text so that a failed comparison prints a readable date, and keeps nullopt
// distinct.
std::optional<std::string> day_text(std::optional<sys_days> day) {
    if (!day) return std::nullopt;
    return price_feeds::format_date(*day);
}

// JSON numbers and strings go through the same rules: the result has no needless zeros, at most
// eight decimal places and a value above zero.
TEST(RawPrice, IsACanonicalPositiveDecimalOfAtMostEightPlaces) {
    struct Case {
        const char* json;
        std::optional<std::string> expected;
    };
    // Rounding looks at the full input once: 1.123456785 goes up to 1.12345679, while
    // 1.123456784999 stays at 1.12345678. The zero check comes after rounding, so 0.000000005
    // becomes 0.00000001 but 0.000000004 becomes zero and is refused. Digits are counted without
    // leading zeros: sixteen behind "0000" pass, seventeen do not. "5." is accepted where ".5" is
    // not, and a comma or an exponent in a string is refused.
    const Case cases[] = {
        {"0", std::nullopt},
        {"-1", std::nullopt},
        {"-0.5", std::nullopt},
        {"123.45", "123.45"},
        {"5", "5"},
        {"0.000000005", "0.00000001"},
        {"1e300", std::nullopt},
        {R"("1e5")", std::nullopt},
        {R"("-1")", std::nullopt},
        {R"(".5")", std::nullopt},
        {R"("1.2.3")", std::nullopt},
        {R"("1,5")", std::nullopt},
        {R"("5.")", "5"},
        {R"("007.50")", "7.5"},
        {R"(" 2.5 ")", "2.5"},
        {R"("1.123456785")", "1.12345679"},
        {R"("1.123456784999")", "1.12345678"},
        {R"("0.999999999")", "1"},
        {R"("0.000000004")", std::nullopt},
        {R"("12345678901234567")", std::nullopt},
        {R"("00001234567890123456")", "1234567890123456"},
        {R"("")", std::nullopt},
        {"true", std::nullopt},
        {"null", std::nullopt},
        {"[1]", std::nullopt},
    };
    for (const Case& item : cases) {
        EXPECT_EQ(price_feeds::normalize_raw_price(parsed(item.json)), item.expected) << item.json;
    }
}

// Scaling divides by one hundred and rounds to eight places again, so it can turn a valid price
// into none.
TEST(RawPrice, HundredthsRoundHalfAwayFromZero) {
    EXPECT_EQ(price_feeds::apply_scale("1234.5", true), "12.345");
    // 0.00000050 / 100 is 0.000000005, exactly half of the last place, and goes up.
    EXPECT_EQ(price_feeds::apply_scale("0.00000050", true), "0.00000001");
    // 0.0000004 / 100 is 0.000000004, which rounds to zero and so is no price.
    EXPECT_EQ(price_feeds::apply_scale("0.0000004", true), std::nullopt);
    EXPECT_EQ(price_feeds::apply_scale("12", false), "12");
    // Zero and negative prices are refused even when no scaling is asked for.
    EXPECT_EQ(price_feeds::apply_scale("0", false), std::nullopt);
    EXPECT_EQ(price_feeds::apply_scale("-1", false), std::nullopt);
}

// The day is the local date at the venue, found by adding its UTC offset for that moment.
// Mistaking summer time by one hour shows only near midnight, so most cases lie within an hour of
// it.
TEST(ExchangeDay, FollowsEachVenuesOffsetAndSummerTime) {
    struct Case {
        price_feeds::UtcTime time;
        // A venue may be given as a code or a name; " xetra " shows that case and outer spaces do
        // not matter.
        const char* venue;
        // nullopt covers an unknown or empty venue, and also a known venue in a year for which its
        // summer-time rule is not applied.
        std::optional<std::string> expected;
    };
    // Frankfurt at 22:30 UTC is 23:30 on 29 March at +1, but 00:30 on the 31st once +2 applies on
    // the 30th. In October the same hour gives the 26th on both days: 00:30 at +2 from the 25th,
    // 23:30 at +1 from the 26th. New York at 04:30 UTC on 9 March is 23:30 on the 8th at -5, and a
    // day later 00:30 on the 10th at -4. Tokyo at +9 turns 15:00 UTC into midnight of the next
    // day.
    const Case cases[] = {
        // Europe: summer from the last Sunday of March 01:00 UTC.
        {utc(2025, 3, 30, 0, 59, 59), "XETR", "2025-03-30"},
        {utc(2025, 3, 30, 1, 0, 0), "XETR", "2025-03-30"},
        {utc(2025, 3, 29, 22, 30), "XETR", "2025-03-29"},
        {utc(2025, 3, 30, 22, 30), "XETR", "2025-03-31"},
        {utc(2025, 7, 1, 23, 30), " xetra ", "2025-07-02"},
        // ... until the last Sunday of October 01:00 UTC, excluded.
        {utc(2025, 10, 25, 22, 30), "XETR", "2025-10-26"},
        {utc(2025, 10, 26, 22, 30), "XETR", "2025-10-26"},
        {utc(2025, 10, 25, 23, 30), "LSE", "2025-10-26"},
        {utc(2025, 10, 26, 23, 30), "XLON", "2025-10-26"},
        {utc(2025, 7, 1, 21, 30), "XBSE", "2025-07-02"},
        {utc(1995, 6, 1, 12, 0), "XLON", std::nullopt},
        {utc(1996, 6, 1, 23, 30), "XLON", "1996-06-02"},
        // United States: from the second Sunday of March 07:00 UTC until the
        // first Sunday of November 06:00 UTC.
        {utc(2025, 7, 15, 3, 30), "XNYS", "2025-07-14"},
        {utc(2025, 3, 9, 4, 30), "XNAS", "2025-03-08"},
        {utc(2025, 3, 10, 4, 30), "XNAS", "2025-03-10"},
        {utc(2025, 11, 2, 5, 30), "ARCX", "2025-11-02"},
        {utc(2025, 11, 3, 4, 30), "XNGS", "2025-11-02"},
        {utc(2006, 6, 1, 12, 0), "XNYS", std::nullopt},
        // No summer time, no year limit.
        {utc(1990, 1, 1, 15, 0), "XTKS", "1990-01-02"},
        {utc(2025, 7, 1, 15, 59), "XHKG", "2025-07-01"},
        {utc(2025, 7, 1, 16, 0), "XSES", "2025-07-02"},
        {utc(2025, 7, 1, 12, 0), "XWAR", std::nullopt},
        {utc(2025, 7, 1, 12, 0), "", std::nullopt},
    };
    for (const Case& item : cases) {
        EXPECT_EQ(day_text(price_feeds::exchange_day(item.time, item.venue)), item.expected)
            << item.venue << " " << price_feeds::format_rfc3339_millis(item.time);
    }
}

// For a venue with an unknown offset, the day is taken at UTC+14, the furthest zone ahead, so that
// no date already begun somewhere is ruled out.
TEST(ExchangeDay, ReferenceDayFallsBackToTheLatestDateOnEarth) {
    // 09:00 plus 14 hours is 23:00 on the same day; the next line's 10:00 reaches midnight and so
    // the 8th.
    EXPECT_EQ(day_text(price_feeds::reference_exchange_day("2025-03-07T09:00:00Z", "XWAR")), "2025-03-07");
    EXPECT_EQ(day_text(price_feeds::reference_exchange_day("2025-03-07T10:00:00.000Z", "XWAR")), "2025-03-08");
    // 01:00 at +02:00 is 23:00 UTC on the 6th, which is midnight on the 7th in Frankfurt at +1.
    EXPECT_EQ(day_text(price_feeds::reference_exchange_day("2025-03-07T01:00:00+02:00", "XETR")), "2025-03-07");
    // A bare date names no moment and is refused.
    EXPECT_EQ(day_text(price_feeds::reference_exchange_day("2025-03-07", "XETR")), std::nullopt);
    // The fallback is for unknown venues only: London is known, but this year is not covered, so
    // there is no day.
    EXPECT_EQ(day_text(price_feeds::reference_exchange_day("1995-03-07T12:00:00Z", "XLON")), std::nullopt);
}

// The provider's date is kept only if it is a real calendar date and does not lie after the
// venue's day at the time of the fetch.
TEST(QuoteDate, IsTheProvidersDateWhenNotAfterTheExchangesDay) {
    struct Case {
        std::optional<std::string_view> date;
        const char* fetched_at;
        const char* venue;
        std::optional<std::string> expected;
    };
    // At 02:00 UTC on 4 May it is still 22:00 on the 3rd in New York, so a quote dated the 4th is
    // refused. For XWAR the latest date on Earth is the limit: 12:00 UTC plus 14 hours is the 5th,
    // so the 5th passes. A time after the date is dropped from the result but must be valid, which
    // is why 25:00:00 fails. An unreadable fetch time refuses even a good date, because there is
    // no day to compare it with.
    const Case cases[] = {
        {"2024-05-03", "2024-05-03T20:00:00.000Z", "XNYS", "2024-05-03"},
        {"2024-05-04", "2024-05-04T02:00:00.000Z", "XNYS", std::nullopt},
        {"2024-05-03 16:00:00", "2024-05-04T12:00:00.000Z", "XNYS", "2024-05-03"},
        {"2024-05-03T16:00:00+02:00", "2024-05-04T12:00:00.000Z", "XNYS", "2024-05-03"},
        {"2024-05-03T16:00:00.25", "2024-05-04T12:00:00.000Z", "XNYS", "2024-05-03"},
        {"2024-05-03T25:00:00", "2024-05-04T12:00:00.000Z", "XNYS", std::nullopt},
        {"2024-05-03X", "2024-05-04T12:00:00.000Z", "XNYS", std::nullopt},
        {"2024/05/03", "2024-05-04T12:00:00.000Z", "XNYS", std::nullopt},
        {"2024-5-03", "2024-05-04T12:00:00.000Z", "XNYS", std::nullopt},
        {"2024-02-30", "2024-05-04T12:00:00.000Z", "XNYS", std::nullopt},
        {"2024-05-03", "yesterday", "XNYS", std::nullopt},
        {"2024-05-05", "2024-05-04T12:00:00.000Z", "XWAR", "2024-05-05"},
        {std::nullopt, "2024-05-04T12:00:00.000Z", "XNYS", std::nullopt},
    };
    for (const Case& item : cases) {
        EXPECT_EQ(price_feeds::quote_date(item.date, item.fetched_at, item.venue), item.expected)
            << item.date.value_or("(none)") << " " << item.fetched_at;
    }
}

// Takes milliseconds since the epoch and accepts them only above zero and up to the moment of the
// fetch.
TEST(QuoteDate, ObservationTimeIsPositiveAndNotAfterTheFetch) {
    const std::string_view fetched = testing::FAKE_FETCHED_AT;
    EXPECT_EQ(price_feeds::observation_time(0, fetched), std::nullopt);
    EXPECT_EQ(price_feeds::observation_time(-5, fetched), std::nullopt);
    // One millisecond past the fetch is already too late, while the exact moment, tested below, is
    // accepted.
    EXPECT_EQ(price_feeds::observation_time(testing::FAKE_NOW_MILLIS + 1, fetched), std::nullopt);
    // The largest value must come back as nullopt too, so the comparison has to hold at the end of
    // the integer range.
    EXPECT_EQ(price_feeds::observation_time(INT64_MAX, fetched), std::nullopt);
    EXPECT_EQ(price_feeds::observation_time(1000, "not a time"), std::nullopt);
    auto exact = price_feeds::observation_time(testing::FAKE_NOW_MILLIS, fetched);
    ASSERT_TRUE(exact.has_value());
    EXPECT_EQ(price_feeds::format_rfc3339_millis(*exact), fetched);
}

// The scale defaults to One, so a test names Hundredth only where the scale matters.
InstrumentPriceFeed feed(ProviderId provider, std::string symbol, Currency currency,
                         PriceScale scale = PriceScale::One) {
    return InstrumentPriceFeed{1, provider, std::move(symbol), currency, scale};
}

// Leaves currency, exchange and MIC unset, as for a provider that does not report them; a test
// fills in just what it needs. The price is a placeholder that the checks using this helper do not
// look at.
RawFeedQuote quote(std::string symbol) {
    RawFeedQuote raw;
    raw.symbol = std::move(symbol);
    raw.price = "1";
    return raw;
}

// A currency reported in the quote comes first, then the ending of a Binance pair, then the
// currency and scale of the feed.
TEST(QuoteCurrency, ComesFromTheQuoteThePairOrTheFeed) {
    const auto binance = feed(ProviderId::Binance, "BTCUSDC", Currency::USD);
    EXPECT_EQ(price_feeds::raw_quote_currency(quote("btcusdc"), binance), "USDC");
    // The pair is read from the quote's own symbol, not from the feed's BTCUSDC, so a wrong pair
    // in the answer stays visible.
    EXPECT_EQ(price_feeds::raw_quote_currency(quote("BTCUSDT"), binance), "USDT");
    EXPECT_EQ(price_feeds::raw_quote_currency(quote("BTCEUR"), feed(ProviderId::Binance, "BTCEUR", Currency::EUR)),
              "EUR");
    // The ending USDT means nothing outside Binance, so the feed's currency is used here.
    EXPECT_EQ(price_feeds::raw_quote_currency(quote("XUSDT"), feed(ProviderId::Finnhub, "X", Currency::USD)), "USD");
    RawFeedQuote reported = quote("VOD");
    // The reported text is handed on as it is, without being turned into GBP or GBp.
    reported.currency = "GBX";
    EXPECT_EQ(price_feeds::raw_quote_currency(reported, feed(ProviderId::TwelveData, "VOD", Currency::GBP)), "GBX");
    // With no reported currency, pounds at a scale of one hundredth are expressed as pence.
    EXPECT_EQ(price_feeds::raw_quote_currency(quote("VOD"),
                                              feed(ProviderId::Finnhub, "VOD.L", Currency::GBP, PriceScale::Hundredth)),
              "GBp");
}

// The arguments are the quote's exchange name, its MIC and the expected venue. Both sides are
// reduced to one canonical venue first, so XNGS and NASDAQ both match XNAS.
TEST(VenueMatch, ComparesCanonicalVenues) {
    using std::nullopt;
    using Text = std::optional<std::string>;
    EXPECT_TRUE(price_feeds::venue_matches(Text("NASDAQ"), Text("XNGS"), "XNAS"));
    EXPECT_TRUE(price_feeds::venue_matches(Text("NASDAQ"), nullopt, "xnas"));
    // A blank expectation is met by a quote that names no venue; a real one, as in the next line,
    // is not.
    EXPECT_TRUE(price_feeds::venue_matches(nullopt, nullopt, " "));
    EXPECT_FALSE(price_feeds::venue_matches(nullopt, nullopt, "XETR"));
    // A MIC is preferred when a MIC is expected, the exchange name otherwise.
    EXPECT_FALSE(price_feeds::venue_matches(Text("XETRA"), Text("XFRA"), "XETR"));
    // The expected text is no MIC, so the exchange name is compared and the quote's XOTC does not
    // get in the way.
    EXPECT_TRUE(price_feeds::venue_matches(Text("OTC Markets"), Text("XOTC"), "otc markets"));
    EXPECT_FALSE(price_feeds::venue_matches(Text("XNGS"), nullopt, "XNYS"));
}

portfolio::Listing listing(std::string ticker, std::string exchange, Currency currency) {
    return portfolio::Listing{std::move(ticker), std::move(exchange), currency};
}

// Returns the differences for comparison, empty when the quote fits, and on the way checks that
// each mismatch carries the common message and error kind.
std::vector<QuoteDifference> differences(const RawFeedQuote& raw, const InstrumentPriceFeed& configured,
                                         const portfolio::Listing& listed) {
    auto mismatch = price_feeds::listing_mismatch(raw, configured, listed);
    if (!mismatch) return {};
    EXPECT_EQ(mismatch->message, price_feeds::MISMATCH_MESSAGE);
    EXPECT_EQ(mismatch->kind, price_feeds::PriceFeedErrorKind::UnexpectedResponse);
    return mismatch->differences;
}

// These quotes name their venue and currency, so they are held against both the feed and the
// listing. Each difference gives the field, the expected value and the value found.
TEST(ListingCheck, TwelveDataAndEulerpoolCompareSymbolVenueCurrencyAndScale) {
    RawFeedQuote good = quote("VWCE");
    good.mic_code = "XETR";
    good.currency = "EUR";
    const auto vwce = feed(ProviderId::TwelveData, "VWCE:XETR", Currency::EUR);
    EXPECT_TRUE(differences(good, vwce, listing("VWCE", "XETRA", Currency::EUR)).empty());

    // The segment XNGS, the feed's XNAS and the listing's NASDAQ are three names for one venue and
    // must not count as a difference.
    RawFeedQuote nasdaq = quote("AAPL");
    nasdaq.mic_code = "XNGS";
    nasdaq.currency = "USD";
    EXPECT_TRUE(differences(nasdaq, feed(ProviderId::TwelveData, "AAPL:XNAS", Currency::USD),
                            listing("AAPL", "NASDAQ", Currency::USD))
                    .empty());

    // GBp is the listing's currency in hundredths, so the currency agrees and only the scale
    // differs: the feed is set to 1, the quote implies 0.01.
    RawFeedQuote pence = quote("VOD");
    pence.exchange = "LSE";
    pence.currency = "GBp";
    EXPECT_EQ(differences(pence, feed(ProviderId::TwelveData, "VOD:XLON", Currency::GBP),
                          listing("VOD", "LSE", Currency::GBP)),
              (std::vector<QuoteDifference>{QuoteDifference::make("price scale", "1", "0.01")}));

    // All differences are collected, not just the first, and come in a fixed order that the
    // comparison relies on.
    RawFeedQuote wrong = quote("VWCF");
    wrong.mic_code = "XAMS";
    wrong.currency = "USD";
    EXPECT_EQ(differences(wrong, vwce, listing("VWCE", "XETRA", Currency::EUR)),
              (std::vector<QuoteDifference>{QuoteDifference::make("ticker", "VWCE", "VWCF"),
                                            QuoteDifference::make("exchange", "XETR", "XAMS"),
                                            QuoteDifference::make("currency", "EUR", "USD")}));

    // A feed on another venue than the listing needs the quote to fit both.
    RawFeedQuote unreported = quote("SAP");
    unreported.exchange = "XETRA";
    // XETRA fits the feed but not the listing's Frankfurt. The missing currency is shown as empty
    // text, and no scale difference is expected although the feed is set to Hundredth.
    EXPECT_EQ(differences(unreported, feed(ProviderId::Eulerpool, "SAP:XETR", Currency::EUR, PriceScale::Hundredth),
                          listing("SAP", "Frankfurt", Currency::EUR)),
              (std::vector<QuoteDifference>{QuoteDifference::make("exchange", "FRANKFURT", "XETRA"),
                                            QuoteDifference::make("currency", "EUR", "")}));
}

// These quotes carry no venue, so the exchange is judged by the suffix of the configured symbol.
// In the cases here, a trailing true marks a difference whose found value comes from the feed's
// configuration and not from the quote.
TEST(ListingCheck, FinnhubAndAlphaVantageCheckTheConfiguredSuffixAndSymbol) {
    // The listing on LSE calls for the suffix .L, so "vod" becomes VOD.L, and the configured VOD
    // lacks it.
    EXPECT_EQ(differences(quote("VOD"), feed(ProviderId::Finnhub, "VOD", Currency::GBP),
                          listing("vod", "LSE", Currency::GBP)),
              (std::vector<QuoteDifference>{{"ticker", "VOD.L", "VOD", true}}));
    // The symbol matches in spite of its case, but nothing confirms the venue, so it is reported
    // with an empty found value.
    EXPECT_EQ(differences(quote("asml"), feed(ProviderId::AlphaVantage, "ASML", Currency::EUR),
                          listing("ASML", "Euronext Paris", Currency::EUR)),
              (std::vector<QuoteDifference>{QuoteDifference::make("exchange", "Euronext Paris", "")}));
    // The suffix fits, which leaves the two settings that disagree with a listing in whole euros.
    EXPECT_EQ(
        differences(quote("ASML.AMS"), feed(ProviderId::AlphaVantage, "ASML.AMS", Currency::USD, PriceScale::Hundredth),
                    listing("ASML", "AMS", Currency::EUR)),
        (std::vector<QuoteDifference>{{"currency", "EUR", "USD", true}, {"price scale", "1", "0.01", true}}));
    // Here the configured symbol is right and the answer is for another one, so the difference has
    // no trailing true.
    EXPECT_EQ(differences(quote("AAPX"), feed(ProviderId::Finnhub, "AAPL", Currency::USD),
                          listing("AAPL", "NASDAQ", Currency::USD)),
              (std::vector<QuoteDifference>{QuoteDifference::make("ticker", "AAPL", "AAPX")}));
}

// Bse quotes are checked for currency and scale, while for Binance nothing is compared with the
// listing.
TEST(ListingCheck, ExchangesCheckCurrencyAndScaleAndCryptoNothing) {
    RawFeedQuote otp = quote("OTP");
    otp.currency = "EUR";
    EXPECT_EQ(differences(otp, feed(ProviderId::Bse, "OTP", Currency::HUF, PriceScale::Hundredth),
                          listing("OTP", "BUD", Currency::HUF)),
              (std::vector<QuoteDifference>{QuoteDifference::make("currency", "HUF", "EUR"),
                                            {"price scale", "1", "0.01", true}}));
    // Symbol, currency, scale and listing all disagree on purpose, and still no difference may be
    // reported.
    EXPECT_TRUE(differences(quote("ETHUSDT"), feed(ProviderId::Binance, "BTCEUR", Currency::EUR, PriceScale::Hundredth),
                            listing("BTC", "LSE", Currency::GBP))
                    .empty());
}

// The price is scaled first, then divided by the rate of its own currency and multiplied by that
// of the target, both given per euro.
TEST(Conversion, ScalesAndConvertsWithTheDaysEuroRates) {
    using Rates = exchange_rates::DatedRates;
    const Rates rates{"2025-03-07",
                      {{Currency::USD, "1.0850"}, {Currency::RON, " 4.97501234999 "}, {Currency::CHF, "0"}}};
    struct Case {
        const char* price;
        bool hundredths;
        Currency from;
        Currency to;
        // May be null: equal currencies need no rates, while any other pair then has no result.
        const Rates* rates;
        std::optional<std::string> expected;
    };
    // 108.5 USD / 1.0850 gives 100 EUR. Conversion cuts after eight places where scaling rounds:
    // 4.97501234999 becomes 4.97501234, and 4.97501234999 / 1.0850 = 4.585264838... becomes
    // 4.58526483. The rate for RON is usable in spite of its outer spaces. A zero rate, as for
    // CHF, and an absent one, as for HUF, both give no result.
    const Case cases[] = {
        {"12.5", false, Currency::EUR, Currency::EUR, nullptr, "12.5"},
        {"1234.5", true, Currency::GBP, Currency::GBP, nullptr, "12.345"},
        {"10", false, Currency::USD, Currency::EUR, nullptr, std::nullopt},
        {"108.5", false, Currency::USD, Currency::EUR, &rates, "100"},
        {"1", false, Currency::EUR, Currency::RON, &rates, "4.97501234"},
        {"1", false, Currency::USD, Currency::RON, &rates, "4.58526483"},
        {"1", false, Currency::EUR, Currency::CHF, &rates, std::nullopt},
        {"1", false, Currency::EUR, Currency::HUF, &rates, std::nullopt},
        {"0.0000004", true, Currency::EUR, Currency::EUR, nullptr, std::nullopt},
    };
    for (const Case& item : cases) {
        EXPECT_EQ(price_feeds::convert_feed_price_to_listing_currency(item.price, item.hundredths, item.from, item.to,
                                                                      item.rates),
                  item.expected)
            << item.price << " " << format::currency_code(item.from) << "->" << format::currency_code(item.to);
    }
}

}  // namespace
}  // namespace norvex
