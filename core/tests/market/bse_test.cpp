/*
 * Checks how an exchange snapshot becomes BSE shares and then price quotes. Rows are written as
 * JSON text and read through the response's own decoder, so the parser gets the same structure a
 * server body would give it. Parsed shares are then looked up by code or ISIN, while hand-built
 * shares go to the quote selection, which turns a preferred price kind into a quote. The last test
 * covers how refused requests become price feed errors. The tests share constants and row builders
 * but no changing state, so they can run in any order.
 */
#include "market/bse.h"

#include <gtest/gtest.h>

#include <string>

namespace norvex {
namespace {

using bse::BseParsedShare;
using market_snapshots::BseSharesSnapshotResponse;

// In Unix milliseconds this is 1730799000000, and several trade times below sit exactly on it or
// one millisecond past it. Moving it changes which trades count as later than the fetch.
constexpr std::string_view FETCHED_AT = "2024-11-05T09:30:00.000Z";

// Takes the segments as raw JSON text, so a test can put a bare number or an array among the rows,
// which typed rows could not express.
BseSharesSnapshotResponse snapshot_of(std::string_view main, std::string_view xtend = "[]") {
    const std::string body =
        R"({"source":"bse","source_url":"https://example.test","fetched_at":"2024-11-05T09:30:00Z",)"
        R"("segments":{"main":)" +
        std::string(main) + R"(,"xtend":)" + std::string(xtend) + "}}";
    auto read = BseSharesSnapshotResponse::read_body(body);
    // A fatal ASSERT cannot be used in a function that returns a value. A body that does not read
    // therefore marks the test as failed and goes on with an empty response.
    EXPECT_TRUE(read.has_value()) << body;
    return read.has_value() ? *read : BseSharesSnapshotResponse{};
}

// One row with a last trade at the given Unix milliseconds.
std::string trade_row(std::string_view code, std::string_view millis) {
    // The time is spliced in without quotes, so the caller picks its JSON type: 0 arrives as a
    // number, and text that brings its own quotes arrives as a string.
    return R"({"seccode":")" + std::string(code) +
           R"(","currencyid":"HUF","lasttradedprice":"100",)"
           R"("lasttradedatetime":)" +
           std::string(millis) + "}";
}

TEST(BseSnapshot, ReadsTheExchangeRowsAndKeepsTheFirstShareOfACode) {
    const auto parsed = bse::parse_bse_shares_snapshot(
        snapshot_of(R"([
            {"seccode":" otp ","currencyid":"huf","isin":"hu0000061726",
             "lasttradedprice":19500.5,"lasttradedatetime":1730798400000,"bestbidprice":"19490","bestbidqty":null,
             "bestaskprice":"19510","bestaskqty":"x"},
            7, "text", [1,2],
            {"seccode":"ABC/D","currencyid":"EUR","bestaskprice":2.5},
            {"seccode":"NOPRICE","currencyid":"HUF"},
            {"seccode":"-ABC","currencyid":"HUF","bestbidprice":1},
            {"seccode":"AB C","currencyid":"HUF","bestbidprice":1},
            {"seccode":"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456","currencyid":"HUF","bestbidprice":1},
            {"seccode":"CUR2","currencyid":"HU","bestbidprice":1},
            {"seccode":"CUR4","currencyid":"HU1","bestbidprice":1}
        ])",
                    R"([{"seccode":"OTP","currencyid":"EUR","isin":"HU000006172A","bestbidprice":1}])"),
        FETCHED_AT);
    // The three are OTP and ABC/D from main, then OTP again from xtend: a repeated code stays in
    // the list, and it is the lookup that prefers the first. Dropped are the values that are not
    // objects, the row with no price at all, the codes with a leading dash, an inner space or 33
    // characters, and the currencies HU and HU1, which are not three letters. A bad row does not
    // spoil its neighbours.
    ASSERT_EQ(parsed.shares().size(), 3u);

    // Code and ISIN were sent in lower case, the code with blanks around it. Comparing pointers
    // shows that each spelling reaches the same element, not the equally named xtend share.
    const BseParsedShare* otp = parsed.find(" otp");
    ASSERT_NE(otp, nullptr);
    EXPECT_EQ(otp, parsed.find("OTP"));
    EXPECT_EQ(otp, parsed.find("HU0000061726"));
    EXPECT_EQ(otp->currency, "HUF");  // the main segment's share wins over Xtend's
    EXPECT_EQ(otp->last_price, "19500.5");
    // 1730798400000 is ten minutes before the fetch, so the trade is kept.
    EXPECT_EQ(otp->last_trade_at, "2024-11-05T09:20:00.000Z");
    EXPECT_EQ(otp->last_trade_on, "2024-11-05");
    EXPECT_EQ(otp->best_bid, "19490");  // a null quantity keeps the side
    EXPECT_EQ(otp->best_ask, std::nullopt);  // a quantity that does not read drops it
    EXPECT_EQ(otp->source_url, "https://bse.hu/pages/company_profile/$security/OTP");

    // The slash stays part of the code, so the lookup finds it, and becomes an underscore in the
    // link.
    const BseParsedShare* slash = parsed.find("abc/d");
    ASSERT_NE(slash, nullptr);
    EXPECT_EQ(slash->source_url, "https://bse.hu/pages/company_profile/$security/ABC_D");
    EXPECT_EQ(parsed.shares()[2].isin, std::nullopt);  // a letter where the check digit goes
    EXPECT_EQ(parsed.find("NOPRICE"), nullptr);
}

TEST(BseSnapshot, LastTradesAreDatedInBudapestAndNeverAfterTheSnapshot) {
    struct Case {
        std::string millis;
        std::string fetched_at;
        std::optional<std::string> trade_on;
    };
    // The second case needs the summer offset: 22:30 UTC plus two hours is 00:30 on the 27th,
    // while one hour would leave it on the 26th. The quoted and the fractional time both name the
    // fetch instant itself, so it is their JSON form that rules them out, not lateness.
    const Case cases[] = {
        {"1711846799000", "2025-01-01T00:00:00Z", "2024-03-31"},  // 00:59:59 UTC, still winter time
        {"1729981800000", "2025-01-01T00:00:00Z", "2024-10-27"},  // 22:30 UTC, summer time
        {"1735687800000", "2025-01-01T00:00:00Z", "2025-01-01"},  // 23:30 UTC on New Year's Eve
        {"1730799000001", std::string(FETCHED_AT), std::nullopt},  // a millisecond after the fetch
        {"1730799000001", "yesterday", "2024-11-05"},  // no fetch time to compare with
        {"\"1730799000000\"", std::string(FETCHED_AT), std::nullopt},
        {"1730799000000.0", std::string(FETCHED_AT), std::nullopt},
        {"0", std::string(FETCHED_AT), std::nullopt},
        {"-5", std::string(FETCHED_AT), std::nullopt},
        {"9223372036854775807", "", std::nullopt},  // past the calendar
    };
    for (const Case& c : cases) {
        // Position 1 is just inside the opening brace. The added ask price keeps the row alive
        // when its trade is refused, so the loop can tell a dropped trade from a dropped row.
        const std::string rows = "[" + trade_row("T", c.millis).insert(1, R"("bestaskprice":1,)") + "]";
        const auto parsed = bse::parse_bse_shares_snapshot(snapshot_of(rows), c.fetched_at);
        ASSERT_EQ(parsed.shares().size(), 1u) << c.millis;
        const BseParsedShare& share = parsed.shares()[0];
        // Price, time and day of a trade stand or fall together; a price left without its day
        // could not be dated.
        EXPECT_EQ(share.last_trade_on, c.trade_on) << c.millis;
        EXPECT_EQ(share.last_price.has_value(), c.trade_on.has_value()) << c.millis;
        EXPECT_EQ(share.last_trade_at.has_value(), c.trade_on.has_value()) << c.millis;
    }
}

TEST(BseSnapshot, QuoteSelectionFollowsThePreferredPrice) {
    BseParsedShare full;
    full.seccode = "MOL";
    full.currency = "HUF";
    full.source_url = "https://bse.hu/pages/company_profile/$security/MOL";
    full.last_price = "2800";
    full.last_trade_at = "2024-11-04T15:59:00.000Z";
    full.last_trade_on = "2024-11-04";
    full.best_bid = "2790";
    full.best_ask = "2810";
    BseParsedShare ask_only = full;
    // Assignment runs from right to left, so the empty best bid is copied into each of the three
    // trade fields.
    ask_only.last_price = ask_only.last_trade_at = ask_only.last_trade_on = ask_only.best_bid = std::nullopt;
    BseParsedShare last_only = full;
    last_only.best_bid = last_only.best_ask = std::nullopt;

    struct Case {
        const BseParsedShare* share;
        std::string preferred;
        std::string price_type;
    };
    // A wanted price that is missing falls back to one the share has: a bid request on the share
    // with just an ask gives the ask, and on a share without book sides the last trade answers.
    // The unlisted kind "close" is treated as a last trade.
    const Case cases[] = {
        {&full, "bid", "bid"},
        {&full, "ask", "ask"},
        {&full, "last_trade", "last_trade"},
        {&full, "close", "last_trade"},
        {&ask_only, "last_trade", "ask"},
        {&ask_only, "bid", "ask"},
        {&last_only, "ask", "last_trade"},
    };
    for (const Case& c : cases) {
        auto quote = bse::select_bse_quote(*c.share, c.preferred, FETCHED_AT);
        ASSERT_TRUE(quote.has_value()) << c.preferred;
        EXPECT_EQ(quote->price_type, c.price_type) << c.preferred;
    }

    // A book side carries no time of its own, so its day comes from the fetch and the exact time
    // stays empty. A last trade keeps its own day, here the one before the fetch.
    auto bid = bse::select_bse_quote(full, "bid", FETCHED_AT);
    EXPECT_EQ(bid->price, "2790");
    EXPECT_EQ(bid->quoted_on, "2024-11-05");  // the date written in the fetch time
    EXPECT_EQ(bid->quoted_at, std::nullopt);
    EXPECT_EQ(bid->mic_code, "XBUD");
    EXPECT_EQ(bid->exchange, "BSE");
    EXPECT_EQ(bid->currency, "HUF");
    EXPECT_EQ(bid->fetched_at, FETCHED_AT);

    auto last = bse::last_trade_quote(full, FETCHED_AT);
    EXPECT_EQ(last->quoted_on, "2024-11-04");
    EXPECT_EQ(last->quoted_at, "2024-11-04T15:59:00.000Z");
    // The day is the first ten bytes of the fetch time. "2024-11" has seven, and in the next text
    // the tenth byte is the first half of a two-byte character, so neither gives a quote.
    EXPECT_EQ(bse::book_side_quote(full, "bid", "2024-11"), std::nullopt);
    EXPECT_EQ(bse::book_side_quote(full, "bid", "2024-11-0\xC3\xA9"), std::nullopt);  // cuts a character
}

TEST(BseSnapshot, ServerRefusalsMapToFixedProviderErrors) {
    using api::ApiErrorKind;
    using price_feeds::PriceFeedErrorKind;
    // Just two refusals keep a meaning of their own; the other four kinds listed here all read as
    // unreachable.
    const std::pair<ApiErrorKind, PriceFeedErrorKind> cases[] = {
        {ApiErrorKind::Unauthorized, PriceFeedErrorKind::AccessDenied},
        {ApiErrorKind::Http, PriceFeedErrorKind::UnexpectedResponse},
        {ApiErrorKind::NotFound, PriceFeedErrorKind::Unreachable},
        {ApiErrorKind::Conflict, PriceFeedErrorKind::Unreachable},
        {ApiErrorKind::Unavailable, PriceFeedErrorKind::Unreachable},
        {ApiErrorKind::Invalid, PriceFeedErrorKind::Unreachable},
    };
    for (const auto& [api_kind, kind] : cases) {
        const auto error = bse::map_api_error(api::ApiError{api_kind, "server text"});
        EXPECT_EQ(error.kind, kind);
        EXPECT_TRUE(error.differences.empty());
        // The server's wording must not reach the user, so the message is a fixed text chosen by
        // kind.
        EXPECT_NE(error.message, "server text");
    }
    EXPECT_EQ(bse::map_api_error({ApiErrorKind::Unauthorized, ""}).message, "Sign in to refresh BSE prices.");
}

}  // namespace
}  // namespace norvex
