/*
 * Checks how quote times are read, how edited prices become a JSON payload, and which instruments
 * are offered for a price update. An edit first becomes a submission, which either keeps the
 * details of a fetched quote or turns into a manual price. The attempts object then validates a
 * batch and encodes it, and it carries state between calls so that an identical retry gets the
 * same observation ids. A fixed clock is passed in, which keeps the future-date checks independent
 * of the day the tests run.
 */
#include "portfolio/prices.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "json/writer.h"
#include "support/payload_test_support.h"

namespace norvex::portfolio {
namespace {

using namespace testing;
using namespace std::chrono;
using Keys = std::vector<std::string>;

// 2024-05-01 10:00 UTC: already 2024-05-02 at UTC+14.
const system_clock::time_point NOW = sys_days(2024y / May / 1) + hours(10);

// The two revisions differ so that a mix-up would show: the payload test expects 3 under
// price_feed_revision.
Instrument listed(std::string id) {
    Instrument instrument;
    instrument.id = std::move(id);
    instrument.details_revision = 7;
    instrument.price_feed_revision = 3;
    return instrument;
}

// The raw price is in hundredths, so 1234.5 raw corresponds to a price of 12.345. The edit tests
// compare against this price, date and type.
FetchedQuote feed_quote() {
    FetchedQuote quote;
    quote.raw_currency = "GBX";
    quote.raw_price = "1234.5";
    quote.price = "12.345";
    quote.quoted_on = "2024-05-01";
    quote.fetched_at = "2024-05-01T09:00:00.000Z";
    quote.source_url = "https://example.test/q";
    quote.price_type = "last_trade";
    quote.hundredths = true;
    quote.provider = price_feeds::ProviderId::TwelveData;
    return quote;
}

// Folds success and failure into one string, so that a table of cases can expect either.
std::string prices_message(const Result<json::Value, std::string>& result) { return result ? "<ok>" : result.error(); }

TEST(QuoteTimeUtc, ReadsTimesAndDateTimes) {
    struct Case {
        std::string time, expected;
    };
    // A bare time takes the date passed in, while a text with its own date overrides it, as
    // 2024-04-30 does here. Output has three fractional digits: .5 becomes .500 and .123456
    // becomes .123. A fraction point without digits, a second Z or an impossible date such as 30
    // February is an error.
    const std::vector<Case> cases = {
        {"10:30", "2024-05-01T10:30:00.000Z"},
        {" 10:30:15.123456Z ", "2024-05-01T10:30:15.123Z"},
        {"10:30:15", "2024-05-01T10:30:15.000Z"},
        {"9:05:01.5", "2024-05-01T09:05:01.500Z"},
        {"2024-04-30T23:59", "2024-04-30T23:59:00.000Z"},
        {"2024-04-30 23:59:59Z", "2024-04-30T23:59:59.000Z"},
        {"25:00", "<Enter a valid UTC time.>"},
        {"10:60", "<Enter a valid UTC time.>"},
        {"10:30:15.", "<Enter a valid UTC time.>"},
        {"10", "<Enter a valid UTC time.>"},
        {"2024-02-30T10:00", "<Enter a valid UTC time.>"},
        {"10:30ZZ", "<Enter a valid UTC time.>"},
    };
    for (const Case& c : cases) {
        auto result = quote_time_utc("2024-05-01", c.time);
        // Angle brackets mark an error or a missing value, so neither can be mistaken for a time.
        const std::string got = result ? result->value_or("<none>") : "<" + result.error() + ">";
        EXPECT_EQ(got, c.expected) << c.time;
    }
    // A blank time is a success without a value, not an error, since the time is optional.
    auto empty = quote_time_utc("2024-05-01", "  ");
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->has_value());
}

TEST(PriceSubmission, UnchangedFeedQuoteKeepsProvenance) {
    // Price, date and type all equal the fetched quote, so the submission stays a feed quote.
    const auto feed =
        PriceQuoteSubmission::from_edit(listed("i1"), "last_trade", "12.345", "2024-05-01", std::nullopt, feed_quote());
    PriceSubmissionAttempts attempts;
    // The padding around the date is accepted.
    auto payload = attempts.encode(ACCOUNT, " 2024-05-01 ", {feed}, true, NOW);
    ASSERT_TRUE(payload) << payload.error();
    EXPECT_EQ(keys_of(*payload), (Keys{"account_id", "quotes"}));
    const json::Value& quote = (*at(*payload, "quotes").as_array())[0];
    // Lists are compared, so an extra key or a changed order fails too. There is no quoted_at
    // because the edit gave no time.
    EXPECT_EQ(keys_of(quote), (Keys{"instrument_id", "raw_price", "raw_currency", "raw_scale", "details_revision",
                                    "price_feed_revision", "provider", "source", "fetched_at", "source_url",
                                    "price_type", "quoted_on", "price", "observation_id"}));
    // The scale links the two prices: 1234.5 x 0.01 = 12.345.
    EXPECT_EQ(at(quote, "raw_scale"), json::Value("0.01"));
    EXPECT_EQ(at(quote, "provider"), json::Value("twelvedata"));
    EXPECT_EQ(at(quote, "source"), json::Value("feed"));
    EXPECT_EQ(at(quote, "price_feed_revision"), json::Value(3u));
    EXPECT_EQ(at(quote, "quoted_on"), json::Value("2024-05-01"));

    // One digit changed: a manual price without the feed's keys.
    const auto manual = PriceQuoteSubmission::from_edit(listed("i1"), "last_trade", " 12.346 ", "2024-05-01",
                                                        std::string("2024-05-01T08:00:00.000Z"), feed_quote());
    auto edited = attempts.encode(ACCOUNT, "2024-05-01", {manual}, false, NOW);
    ASSERT_TRUE(edited) << edited.error();
    const json::Value& edited_quote = (*at(*edited, "quotes").as_array())[0];
    EXPECT_EQ(keys_of(edited_quote),
              (Keys{"instrument_id", "price_type", "quoted_at", "quoted_on", "price", "observation_id"}));
    EXPECT_EQ(at(edited_quote, "price"), json::Value("12.346"));
}

TEST(PriceSubmission, ObservationIdReusedOnlyForAnIdenticalRetry) {
    const auto submission =
        PriceQuoteSubmission::from_edit(listed("i1"), "bid", "10", "2024-05-01", std::nullopt, std::nullopt);
    // Takes the attempts by reference, because reuse of an id depends on what earlier calls left
    // in that object.
    const auto id_of = [](PriceSubmissionAttempts& attempts, std::string_view date, const PriceQuoteSubmission& s) {
        auto payload = attempts.encode(ACCOUNT, date, {s}, true, NOW);
        EXPECT_TRUE(payload) << payload.error();
        const json::Value& id = at((*at(*payload, "quotes").as_array())[0], "observation_id");
        // Returns a copy of the text, as the payload it was read from ends with this call.
        return *id.as_string();
    };
    PriceSubmissionAttempts attempts;
    const std::string first = id_of(attempts, "2024-05-01", submission);
    EXPECT_EQ(first.size(), 36u);
    EXPECT_EQ(first[14], '4');
    EXPECT_EQ(id_of(attempts, "2024-05-01", submission), first);

    // Only the date given to encode changes, not the one inside the submission, and that alone is
    // enough for a new id.
    const std::string other_date = id_of(attempts, "2024-04-30", submission);
    EXPECT_NE(other_date, first);
    // The date now stays the same as in the previous call, so the new id can only come from the
    // price type.
    PriceQuoteSubmission ask = submission;
    ask.price_type = "ask";
    const std::string other_type = id_of(attempts, "2024-04-30", ask);
    EXPECT_NE(other_type, other_date);
    // The map remembers the latest attempt only.
    EXPECT_NE(id_of(attempts, "2024-05-01", submission), first);
}

TEST(PriceSubmission, MessagesAndLimits) {
    const auto one =
        PriceQuoteSubmission::from_edit(listed("i1"), "bid", "10", "2024-05-01", std::nullopt, std::nullopt);
    struct Case {
        std::string date;
        std::size_t count;
        std::string message;
    };
    // The clock stands at 10:00 UTC on 1 May, which is 00:00 on 2 May at UTC+14, so 2 May passes
    // and 3 May is in the future. The date is checked before the number of prices: 3 May with no
    // prices reports the date. The limit of 500 is inclusive, and its message keeps the {limit}
    // placeholder unfilled.
    const std::vector<Case> cases = {
        {"2024-5-1", 0, "Enter a valid quote date in YYYY-MM-DD format."},
        {"0999-12-31", 1, "Enter a valid quote date in YYYY-MM-DD format."},
        {"2024-05-03", 0, "The quote date is in the future."},
        {"2024-05-02", 1, "<ok>"},  // already that date at UTC+14
        {"2024-05-02", 0, "Change at least one price before saving."},
        {"2024-05-01", 500, "<ok>"},
        {"2024-05-01", 501, "You can change up to {limit} prices per save."},
    };
    for (const Case& c : cases) {
        std::vector<PriceQuoteSubmission> submissions;
        for (std::size_t i = 0; i < c.count; ++i) {
            submissions.push_back(one);
            // Distinct instrument ids keep the batch free of duplicates, so that only its size is
            // tested.
            submissions.back().instrument_id = "i" + std::to_string(i);
        }
        PriceSubmissionAttempts attempts;
        auto payload = attempts.encode(ACCOUNT, c.date, submissions, true, NOW);
        EXPECT_EQ(prices_message(payload), c.message) << c.date << " x" << c.count;
        if (payload) {
            EXPECT_EQ(at(*payload, "quotes").as_array()->size(), c.count);
        }
    }
    PriceQuoteSubmission bad = one;
    // One malformed price fails the whole batch, even with a valid one ahead of it.
    bad.price = "1,5";
    PriceSubmissionAttempts attempts;
    EXPECT_EQ(prices_message(attempts.encode(ACCOUNT, "2024-05-01", {one, bad}, true, NOW)),
              "Enter a decimal number with up to 8 decimal places.");
}

TEST(PriceSubmission, OfferedInstruments) {
    Portfolio portfolio;
    portfolio.instruments = {listed("a"), listed("b"), listed("c")};
    PortfolioHolding first;
    first.instrument_id = "c";
    PortfolioHolding second;
    second.instrument_id = "a";
    PortfolioHolding third = second;
    // Holdings name c, a and a again. The expected a, c shows that the order follows the
    // portfolio's instruments, that an instrument held twice appears once, and that b, which has
    // no holding, is left out.
    portfolio.holdings = {first, second, third};
    std::vector<std::string> ids;
    for (const Instrument* i : price_update_instruments(portfolio, std::nullopt)) ids.push_back(i->id);
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "c"}));
    // An instrument asked for by id is offered even without a holding, as b is here.
    const std::vector<const Instrument*> one = price_update_instruments(portfolio, std::string("b"));
    ASSERT_EQ(one.size(), 1u);
    // The pointers lead into the portfolio's own vector, so they hold only while the portfolio
    // lives and its instruments are not reallocated.
    EXPECT_EQ(one.front(), &portfolio.instruments[1]) << "read where the portfolio holds it";
    // An unknown id gives an empty list, not a null entry.
    EXPECT_TRUE(price_update_instruments(portfolio, std::string("z")).empty());
}

}  // namespace
}  // namespace norvex::portfolio
