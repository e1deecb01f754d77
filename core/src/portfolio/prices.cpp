/*
 * Turns the rows of the price dialog into the JSON of one save. A row becomes a submission in
 * from_edit, with its typed time put into UTC form by quote_time_utc; encode then checks the date
 * and the number of rows, checks each price, gets each row an observation id and builds the
 * payload. The state kept between saves is attempts_, the last submission per instrument, which is
 * how a repeated save finds its earlier ids.
 */
#include "portfolio/prices.h"

#include <cstdio>
#include <unordered_set>
#include <utility>

#include "base/text.h"
#include "money/decimal.h"
#include "security/crypto.h"
#include "tax/calculator.h"

namespace norvex::portfolio {

namespace {

using json::Object;
using json::Value;

constexpr std::string_view TIME_MESSAGE = "Enter a valid UTC time.";

// Reads "HH" or "H" (up to two digits) at `pos` within 0..max.
std::optional<int> read_field(std::string_view text, std::size_t& pos, int max) {
    // Stops after two digits, so a third is left for the caller to trip over: "123:00" reads 12,
    // then finds "3" where the colon should be.
    int value = 0;
    std::size_t digits = 0;
    while (pos < text.size() && digits < 2 && text[pos] >= '0' && text[pos] <= '9') {
        value = value * 10 + (text[pos] - '0');
        ++pos;
        ++digits;
    }
    if (digits == 0 || value > max) return std::nullopt;
    return value;
}

struct ClockTime {
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millis = 0;
};

// "H:M:S" with an optional fraction, or "H:M".
std::optional<ClockTime> read_clock(std::string_view text) {
    ClockTime time;
    std::size_t pos = 0;
    const auto hour = read_field(text, pos, 23);
    // An hour alone, such as "9", is refused; minutes are the least a time must have.
    if (!hour || pos >= text.size() || text[pos] != ':') return std::nullopt;
    ++pos;
    const auto minute = read_field(text, pos, 59);
    if (!minute) return std::nullopt;
    time.hour = *hour;
    time.minute = *minute;
    if (pos == text.size()) return time;
    if (text[pos] != ':') return std::nullopt;
    ++pos;
    const auto second = read_field(text, pos, 59);
    if (!second) return std::nullopt;
    time.second = *second;
    if (pos == text.size()) return time;
    if (text[pos] != '.') return std::nullopt;
    ++pos;
    const std::size_t first_digit = pos;
    // The weight of the next fraction digit: 100, 10, 1, then 0. So ".5" gives 500 and ".1239"
    // gives 123, cut off and not rounded, which keeps millis within 999.
    int scale = 100;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        if (scale > 0) time.millis += (text[pos] - '0') * scale;  // beyond milliseconds is cut off
        scale /= 10;
        ++pos;
    }
    // Refuses a point with no digit after it, and text left over after the fraction.
    if (pos == first_digit || pos != text.size()) return std::nullopt;
    return time;
}

// UTC+14 is the furthest-ahead time zone, so this is the latest date in use anywhere and a user's
// own today is never taken as future. At 10:00 UTC on 1 March it already gives 2 March. The zero
// padding lets encode compare dates as text.
std::string today_at_utc_plus_14(std::chrono::system_clock::time_point now) {
    const auto day = std::chrono::floor<std::chrono::days>(now + std::chrono::hours(14));
    const std::chrono::year_month_day date{day};
    char out[16];
    std::snprintf(out, sizeof out, "%04d-%02u-%02u", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()));
    return out;
}

Value quote_object(const PriceQuoteSubmission& submission, std::string_view quote_date, std::string_view price,
                   std::string observation_id, bool include_details_revision) {
    Object quote;
    quote.insert("instrument_id", submission.instrument_id);
    if (submission.raw) {
        quote.insert("raw_price", submission.raw->price);
        quote.insert("raw_currency", submission.raw->currency);
        quote.insert("raw_scale", submission.raw->hundredths ? "0.01" : "1");
    }
    // The feed revision decides whether the quote counts as a feed quote. Without it the provider,
    // source and fetch times are left out, and the details revision is sent only if the caller
    // asks for it.
    const bool feed = submission.price_feed_revision.has_value();
    if (include_details_revision || feed) quote.insert("details_revision", submission.details_revision);
    if (feed) {
        quote.insert("price_feed_revision", *submission.price_feed_revision);
        // A feed quote without a provider carries an explicit null, whereas the optional times
        // below are left out when absent.
        quote.insert("provider", submission.provider
                                     ? Value(std::string(price_feeds::provider_code(*submission.provider)))
                                     : Value(nullptr));
        quote.insert("source", "feed");
        if (submission.fetched_at) quote.insert("fetched_at", *submission.fetched_at);
        if (submission.provider_updated_at) quote.insert("provider_updated_at", *submission.provider_updated_at);
        if (submission.source_url && !submission.source_url->empty()) {
            quote.insert("source_url", *submission.source_url);
        }
    }
    quote.insert("price_type", submission.price_type);
    if (submission.quoted_at) quote.insert("quoted_at", *submission.quoted_at);
    quote.insert("quoted_on", std::string(quote_date));
    quote.insert("price", std::string(price));
    quote.insert("observation_id", std::move(observation_id));
    return Value(std::move(quote));
}

}  // namespace

PriceQuoteSubmission PriceQuoteSubmission::from_edit(const Instrument& instrument, std::string_view price_type,
                                                     std::string_view price, std::string_view quote_date,
                                                     const std::optional<std::string>& quoted_at,
                                                     const std::optional<FetchedQuote>& fetched) {
    PriceQuoteSubmission submission;
    submission.instrument_id = instrument.id;
    submission.price_type = std::string(price_type);
    submission.price = std::string(price);
    submission.quoted_at = quoted_at;
    submission.details_revision = instrument.details_revision;
    // Texts are compared as they stand, not as numbers: a fetched "10.5" retyped as "10.50" counts
    // as a hand edit and loses its provenance.
    const bool unchanged = fetched && fetched->price == price && fetched->quoted_on == quote_date &&
                           fetched->price_type == price_type && fetched->quoted_at == quoted_at;
    if (unchanged) {
        submission.price_feed_revision = instrument.price_feed_revision;
        submission.raw = RawPrice{fetched->raw_price, fetched->raw_currency, fetched->hundredths};
        submission.provider = fetched->provider;
        submission.source_url = fetched->source_url;
        submission.fetched_at = fetched->fetched_at;
        submission.provider_updated_at = fetched->provider_updated_at;
    }
    return submission;
}

std::vector<const Instrument*> price_update_instruments(const Portfolio& portfolio,
                                                        const std::optional<std::string>& instrument_id) {
    std::vector<const Instrument*> offered;
    if (instrument_id) {
        // An instrument asked for by id is offered even when no holding refers to it; an unknown
        // id gives an empty list. The pointers lead into the portfolio, which must outlive them
        // with its instruments unchanged.
        for (const Instrument& instrument : portfolio.instruments) {
            if (instrument.id == *instrument_id) {
                offered.push_back(&instrument);
                break;
            }
        }
        return offered;
    }
    // Looked up once per listing: an account holds thousands of both.
    std::unordered_set<std::string_view> held;
    held.reserve(portfolio.holdings.size());
    for (const PortfolioHolding& holding : portfolio.holdings) held.insert(holding.instrument_id);
    // Walking the instruments and not the holdings keeps the portfolio's order and offers an
    // instrument once, however many holdings share it.
    for (const Instrument& instrument : portfolio.instruments) {
        if (held.contains(instrument.id)) offered.push_back(&instrument);
    }
    return offered;
}

Result<std::optional<std::string>, std::string> quote_time_utc(std::string_view quote_date, std::string_view time) {
    std::string_view text = text::trim(time);
    if (text.empty()) return std::optional<std::string>();
    // The Z is optional, since the time is taken as UTC either way. A lone "Z" isn't an empty
    // time: it leaves nothing for read_clock and fails.
    if (text.back() == 'Z') text.remove_suffix(1);
    std::string_view date = quote_date;
    const std::size_t split = text.find_first_of("T ");
    // A date typed with the time replaces the quote date: "2024-03-01 9:05" becomes
    // "2024-03-01T09:05:00.000Z" whatever quote date was passed.
    if (split != std::string_view::npos) {
        date = text.substr(0, split);
        text = text.substr(split + 1);
    }
    const auto clock = read_clock(text);
    if (!tax::is_valid_date(date) || !clock) return fail(std::string(TIME_MESSAGE));
    char out[32];
    std::snprintf(out, sizeof out, "%.10sT%02d:%02d:%02d.%03dZ", std::string(date).c_str(), clock->hour, clock->minute,
                  clock->second, clock->millis);
    return std::optional<std::string>(out);
}

// The pointer leads into the stored attempt, so a later encode for the same instrument may
// overwrite what it shows.
const PriceSubmissionAttempts::Attempt* PriceSubmissionAttempts::find(std::string_view instrument_id) const {
    const auto found = attempts_.find(instrument_id);
    return found == attempts_.end() ? nullptr : &found->second;
}

Result<std::string, std::string> PriceSubmissionAttempts::observation_id(std::string_view quote_date,
                                                                         const PriceQuoteSubmission& submission) {
    const auto found = attempts_.find(submission.instrument_id);
    // The date is compared separately because a submission doesn't hold it. Any differing field
    // means a new id, and only the last attempt is remembered: changing a price and then changing
    // it back gives a third id, not the first.
    if (found != attempts_.end() && found->second.quote_date == quote_date && found->second.submission == submission) {
        return found->second.observation_id;
    }
    auto id = crypto::new_uuid_v4();
    if (!id) return fail(std::string(crypto::error_message(id.error())));
    attempts_.insert_or_assign(submission.instrument_id, Attempt{std::string(quote_date), submission, *id});
    return std::move(id).value();
}

Result<json::Value, std::string> PriceSubmissionAttempts::encode(std::uint64_t account_id,
                                                                 std::string_view quote_date_text,
                                                                 const std::vector<PriceQuoteSubmission>& submissions,
                                                                 bool include_details_revision,
                                                                 std::chrono::system_clock::time_point now) {
    const std::string_view quote_date = text::trim(quote_date_text);
    // Text order equals date order for YYYY-MM-DD, so plain comparison serves for both this lower
    // bound and the future check.
    if (!tax::is_valid_date(quote_date) || quote_date < "1000-01-01") {
        return fail(std::string("Enter a valid quote date in YYYY-MM-DD format."));
    }
    if (quote_date > today_at_utc_plus_14(now)) return fail(std::string("The quote date is in the future."));
    if (submissions.empty()) return fail(std::string("Change at least one price before saving."));
    if (submissions.size() > MAX_PRICES_PER_SAVE) {
        return fail(std::string("You can change up to {limit} prices per save."));
    }
    json::Array quotes;
    quotes.reserve(submissions.size());
    for (const PriceQuoteSubmission& submission : submissions) {
        const std::string_view price = text::trim(submission.price);
        // Parsed only to check it; the payload carries the trimmed text itself, so no digits are
        // changed on the way.
        auto value = scaled(price);
        if (!value) return fail(std::move(value).error());
        // The id is remembered before the save is sent. If a later row fails, the ids of earlier
        // rows stay, and the next try reuses them for rows left unchanged.
        auto id = observation_id(quote_date, submission);
        if (!id) return fail(std::move(id).error());
        quotes.push_back(quote_object(submission, quote_date, price, std::move(id).value(), include_details_revision));
    }
    Object payload;
    payload.insert("account_id", account_id);
    payload.insert("quotes", std::move(quotes));
    return Value(std::move(payload));
}

}  // namespace norvex::portfolio
