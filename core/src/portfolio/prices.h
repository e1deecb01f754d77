#pragma once
// Prices set by hand in the update-prices dialog: which instruments it
// offers, how a row becomes a submission, how a typed quote time is read,
// and the payload of one save. Each submitted price carries an observation
// id that an identical retry reuses, so the server can tell a replay from a
// new price.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "json/value.h"
#include "portfolio/portfolio.h"
#include "portfolio/price_feeds.h"

namespace norvex::portfolio {

// Most prices one save may carry.
inline constexpr std::size_t MAX_PRICES_PER_SAVE = 500;

// A quote fetched from the instrument's price feed, as a dialog row holds it.
struct FetchedQuote {
    std::string raw_currency;
    std::string raw_price;
    std::string price;  // in the listing's currency, canonical decimal
    std::string quoted_on;
    std::string fetched_at;
    std::string source_url;
    std::optional<std::string> quoted_at;
    std::optional<std::string> provider_updated_at;
    std::string price_type;
    bool hundredths = false;  // the raw price was quoted in hundredths
    price_feeds::ProviderId provider = price_feeds::ProviderId::Binance;
};

// The provider's own price, present only for an unchanged feed quote.
struct RawPrice {
    std::string price;
    std::string currency;
    bool hundredths = false;

    bool operator==(const RawPrice&) const = default;
};

struct PriceQuoteSubmission {
    std::optional<std::uint64_t> price_feed_revision;  // present only for an unchanged feed quote
    std::string instrument_id;
    std::string price_type;
    std::string price;
    std::optional<RawPrice> raw;
    std::optional<std::string> source_url;
    std::optional<std::string> quoted_at;
    std::optional<std::string> fetched_at;
    std::optional<std::string> provider_updated_at;
    std::uint64_t details_revision = 0;
    std::optional<price_feeds::ProviderId> provider;

    bool operator==(const PriceQuoteSubmission&) const = default;

    // The row's edit; it keeps the feed's provenance only when it equals the
    // fetched quote (price, quote date, price type and quote time).
    static PriceQuoteSubmission from_edit(const Instrument& instrument, std::string_view price_type,
                                          std::string_view price, std::string_view quote_date,
                                          const std::optional<std::string>& quoted_at,
                                          const std::optional<FetchedQuote>& fetched);
};

// The dialog's memory of the last submission built per instrument.
class PriceSubmissionAttempts {
public:
    struct Attempt {
        std::string quote_date;
        PriceQuoteSubmission submission;
        std::string observation_id;
    };

    // The payload {"account_id", "quotes"} of one save, or the first failing
    // check's message. "Today" is the date at UTC+14 of `now`.
    Result<json::Value, std::string> encode(
        std::uint64_t account_id, std::string_view quote_date, const std::vector<PriceQuoteSubmission>& submissions,
        bool include_details_revision, std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

    const Attempt* find(std::string_view instrument_id) const;

private:
    Result<std::string, std::string> observation_id(std::string_view quote_date,
                                                    const PriceQuoteSubmission& submission);

    std::map<std::string, Attempt, std::less<>> attempts_;
};

// The instruments the update-prices dialog offers, where the portfolio holds
// them: the one asked for, or every instrument some holding refers to, in
// the portfolio's order.
std::vector<const Instrument*> price_update_instruments(const Portfolio& portfolio,
                                                        const std::optional<std::string>& instrument_id);

// "YYYY-MM-DDTHH:MM:SS.mmmZ" of a typed time on the quote date (or on the
// date the text itself starts with); none for an empty time.
Result<std::optional<std::string>, std::string> quote_time_utc(std::string_view quote_date, std::string_view time);

}  // namespace norvex::portfolio
