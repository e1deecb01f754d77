/*
 * Turns the JSON rows of a share list into checked shares and picks one price of a share as its
 * quote. Each segment's rows go through parse_row, which drops a row without a valid code,
 * currency or any price, but only leaves out an optional field that is bad. The quote functions
 * then work on those shares alone, with no shared state. The fetch time matters twice: while
 * parsing it rules out later trades, and while quoting it dates the bid and ask. The code, ISIN
 * and error helpers also serve the reader of the other exchange.
 */
#include "market/bse.h"

#include <chrono>
#include <cstdint>

#include "base/text.h"
#include "money/market_time.h"

namespace norvex::bse {

namespace {

using namespace std::chrono;
using price_feeds::PriceFeedError;
using price_feeds::PriceFeedErrorKind;
using price_feeds::RawFeedQuote;
using price_feeds::UtcTime;

// Upper case only, so row texts must pass through upper_text before the code, currency and ISIN
// checks.
bool is_letter(char c) { return c >= 'A' && c <= 'Z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

const json::Value* member(const json::Object& row, std::string_view key) { return row.find(key); }

// A text member trimmed and in ASCII upper case.
std::optional<std::string> upper_text(const json::Object& row, std::string_view key) {
    const json::Value* value = member(row, key);
    if (value == nullptr || !value->is_string()) return std::nullopt;
    // " abc " becomes "ABC"; an empty text stays empty and is left to the caller's shape check.
    return text::ascii_upper(text::trim(*value->as_string()));
}

bool is_currency_code(std::string_view code) {
    return code.size() == 3 && is_letter(code[0]) && is_letter(code[1]) && is_letter(code[2]);
}

// Milliseconds past this are outside the calendar the dates are kept in.
constexpr std::int64_t LAST_CALENDAR_MILLI =
    duration_cast<milliseconds>((sys_days(year(9999) / December / 31) + days(1)).time_since_epoch()).count() - 1;

std::optional<UtcTime> trade_instant(const json::Value* value) {
    if (value == nullptr) return std::nullopt;
    const std::uint64_t* millis = value->as_unsigned();
    // Zero counts as no trade time. The upper bound has to hold before the cast to a signed count
    // further down.
    if (millis == nullptr || *millis == 0 || *millis > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    // The last instant accepted is 9999-12-31T23:59:59.999Z.
    if (*millis > static_cast<std::uint64_t>(LAST_CALENDAR_MILLI)) return std::nullopt;
    return UtcTime(milliseconds(static_cast<std::int64_t>(*millis)));
}

// Budapest is one hour ahead of UTC, two in summer (from 01:00 UTC on the
// last Sunday of March to 01:00 UTC on the last Sunday of October).
seconds budapest_offset(UtcTime instant) {
    // The UTC year is enough, as both changes of the clock lie far from New Year.
    const year y = year_month_day(price_feeds::utc_day(instant)).year();
    const auto march = price_feeds::last_sunday_of_month(y, March);
    const auto october = price_feeds::last_sunday_of_month(y, October);
    if (!march || !october) return hours(1);
    const UtcTime start = UtcTime(*march) + hours(1);
    const UtcTime end = UtcTime(*october) + hours(1);
    // The start belongs to summer, the end does not. In 2024 the two-hour offset runs from 31
    // March 01:00 UTC up to, but without, 27 October 01:00 UTC.
    return instant >= start && instant < end ? hours(2) : hours(1);
}

struct LastTrade {
    std::string price;
    std::string at;
    std::string on;
};

// All or nothing: a price without a usable time is dropped, which keeps the three last-trade
// fields of a share together.
std::optional<LastTrade> last_trade(const json::Object& row, const std::optional<UtcTime>& fetched) {
    const json::Value* price_value = member(row, "lasttradedprice");
    if (price_value == nullptr) return std::nullopt;
    auto price = price_feeds::normalize_raw_price(*price_value);
    if (!price) return std::nullopt;
    auto instant = trade_instant(member(row, "lasttradedatetime"));
    if (!instant) return std::nullopt;
    // A trade after the snapshot was taken cannot be real.
    if (fetched && *instant > *fetched) return std::nullopt;
    // Shifted only to read off the local calendar day. A trade at 22:30 UTC on 1 July is dated 2
    // July, while its instant is still written in UTC.
    const UtcTime local = *instant + budapest_offset(*instant);
    return LastTrade{std::move(*price), price_feeds::format_rfc3339_millis(*instant),
                     price_feeds::format_date(price_feeds::utc_day(local))};
}

// A missing or null quantity is accepted, but one that is present must itself pass the number
// check, or the whole side is dropped.
std::optional<std::string> book_side(const json::Object& row, std::string_view price_key, std::string_view qty_key) {
    const json::Value* price_value = member(row, price_key);
    if (price_value == nullptr) return std::nullopt;
    auto price = price_feeds::normalize_raw_price(*price_value);
    if (!price) return std::nullopt;
    const json::Value* quantity = member(row, qty_key);
    if (quantity != nullptr && !quantity->is_null() && !price_feeds::normalize_raw_price(*quantity)) {
        return std::nullopt;
    }
    return price;
}

// A "/" in the code would start a new path segment, so "A/B" is written as "A_B".
std::string share_page(std::string_view code) {
    std::string url(SHARE_PAGE_BASE);
    for (char c : code) url.push_back(c == '/' ? '_' : c);
    return url;
}

std::optional<BseParsedShare> parse_row(const json::Value& value, const std::optional<UtcTime>& fetched) {
    const json::Object* row = value.as_object();
    if (row == nullptr) return std::nullopt;
    auto code = upper_text(*row, "seccode");
    if (!code || !is_share_code(*code)) return std::nullopt;
    auto currency = upper_text(*row, "currencyid");
    if (!currency || !is_currency_code(*currency)) return std::nullopt;

    BseParsedShare share;
    share.seccode = std::move(*code);
    share.currency = std::move(*currency);
    // A malformed ISIN is left out and the row stays; the code alone identifies the share.
    if (auto isin = upper_text(*row, "isin"); isin && is_isin_shape(*isin)) share.isin = std::move(*isin);
    if (auto trade = last_trade(*row, fetched)) {
        share.last_price = std::move(trade->price);
        share.last_trade_at = std::move(trade->at);
        share.last_trade_on = std::move(trade->on);
    }
    share.best_bid = book_side(*row, "bestbidprice", "bestbidqty");
    share.best_ask = book_side(*row, "bestaskprice", "bestaskqty");
    // Without a last trade, bid or ask there is nothing to quote, so the row is refused.
    if (!share.last_price && !share.best_bid && !share.best_ask) return std::nullopt;
    // Reads the code from the share, since the local one has been moved from.
    share.source_url = share_page(share.seccode);
    return share;
}

// Fills what all price kinds have in common. The exact trade time is not set here;
// last_trade_quote adds it.
RawFeedQuote quote_of(const BseParsedShare& share, std::string price, std::string quoted_on,
                      std::string_view fetched_at, std::string price_type) {
    RawFeedQuote quote;
    quote.symbol = share.seccode;
    quote.price = std::move(price);
    quote.quoted_on = std::move(quoted_on);
    quote.fetched_at = std::string(fetched_at);
    quote.source_url = share.source_url;
    quote.exchange = "BSE";
    quote.mic_code = "XBUD";
    quote.currency = share.currency;
    quote.price_type = std::move(price_type);
    return quote;
}

}  // namespace

bool is_share_code(std::string_view code) {
    if (code.empty() || code.size() > 32) return false;
    // Punctuation may follow but not lead: "A-1" passes, "-A1" does not.
    if (!is_letter(code[0]) && !is_digit(code[0])) return false;
    for (char c : code) {
        if (!is_letter(c) && !is_digit(c) && c != '-' && c != '.' && c != '/' && c != '_') return false;
    }
    return true;
}

// Two letters, nine letters or digits, one digit, as in "XX0000000001". Only the shape is tested;
// the check digit is not computed.
bool is_isin_shape(std::string_view text) {
    if (text.size() != 12 || !is_letter(text[0]) || !is_letter(text[1]) || !is_digit(text[11])) return false;
    for (std::size_t i = 2; i < 11; ++i) {
        if (!is_letter(text[i]) && !is_digit(text[i])) return false;
    }
    return true;
}

std::vector<BseParsedShare> parse_bse_segment_rows(const std::vector<json::Value>& rows, std::string_view fetched_at) {
    std::optional<UtcTime> fetched;
    // When the fetch time cannot be parsed this stays empty, and trades are then accepted without
    // the "later than the snapshot" test.
    if (auto parsed = price_feeds::parse_rfc3339(fetched_at)) fetched = parsed->instant;
    std::vector<BseParsedShare> shares;
    for (const json::Value& row : rows) {
        if (auto share = parse_row(row, fetched)) shares.push_back(std::move(*share));
    }
    return shares;
}

BseParsedSnapshot parse_bse_shares_snapshot(const market_snapshots::BseSharesSnapshotResponse& response,
                                            std::string_view fetched_at) {
    BseParsedSnapshot snapshot;
    // Pointers avoid copying the row vectors; the order of the list is the order in which shares
    // enter the index.
    for (const auto* segment : {&response.segments.main, &response.segments.xtend}) {
        // The returned vector is a temporary owned by the loop, so its shares can be moved out.
        for (BseParsedShare& share : parse_bse_segment_rows(*segment, fetched_at)) snapshot.add(std::move(share));
    }
    return snapshot;
}

std::optional<RawFeedQuote> book_side_quote(const BseParsedShare& share, std::string_view side,
                                            std::string_view fetched_at) {
    // An unknown side picks the ask here but is refused on the next line, before the price is
    // used.
    const std::optional<std::string>& price = side == "bid" ? share.best_bid : share.best_ask;
    if (!price || (side != "bid" && side != "ask")) return std::nullopt;
    // The date part of the fetch time: ten bytes that end on a character.
    if (fetched_at.size() < 10) return std::nullopt;
    // Bytes of the form 10xxxxxx continue a UTF-8 character, and a cut before one would split it.
    // In "2024-07-01T08:00:00Z" the byte at index 10 is "T", and the date is "2024-07-01".
    if (fetched_at.size() > 10 && (static_cast<unsigned char>(fetched_at[10]) & 0xC0) == 0x80) return std::nullopt;
    return quote_of(share, *price, std::string(fetched_at.substr(0, 10)), fetched_at, std::string(side));
}

std::optional<RawFeedQuote> last_trade_quote(const BseParsedShare& share, std::string_view fetched_at) {
    // The date is required as well as the price, because a last trade is dated by its own day and
    // not by the fetch.
    if (!share.last_price || !share.last_trade_on) return std::nullopt;
    RawFeedQuote quote = quote_of(share, *share.last_price, *share.last_trade_on, fetched_at, "last_trade");
    quote.quoted_at = share.last_trade_at;
    return quote;
}

std::optional<RawFeedQuote> select_bse_quote(const BseParsedShare& share, std::string_view preferred_price,
                                             std::string_view fetched_at) {
    // The match is exact, so "BID" takes the last-trade order below. A book side is passed over
    // when its price is missing or the fetch time gives no date; the last trade does not depend on
    // that date.
    if (preferred_price == "bid" || preferred_price == "ask") {
        const std::string_view other = preferred_price == "bid" ? "ask" : "bid";
        if (auto quote = book_side_quote(share, preferred_price, fetched_at)) return quote;
        if (auto quote = book_side_quote(share, other, fetched_at)) return quote;
        return last_trade_quote(share, fetched_at);
    }
    if (auto quote = last_trade_quote(share, fetched_at)) return quote;
    if (auto quote = book_side_quote(share, "bid", fetched_at)) return quote;
    return book_side_quote(share, "ask", fetched_at);
}

// The sign-in message comes from the caller because both exchanges share this mapping. Kinds not
// named in the switch, including ones added later, count as unreachable.
PriceFeedError snapshot_api_error(const api::ApiError& error, std::string_view sign_in_message) {
    switch (error.kind) {
    case api::ApiErrorKind::Unauthorized:
        return PriceFeedError::make(PriceFeedErrorKind::AccessDenied, sign_in_message);
    case api::ApiErrorKind::Http: return PriceFeedError::unexpected();
    default: return PriceFeedError::unreachable();
    }
}

PriceFeedError map_api_error(api::ApiError error) {
    return snapshot_api_error(error, price_feeds::BSE_SIGN_IN_MESSAGE);
}

}  // namespace norvex::bse
