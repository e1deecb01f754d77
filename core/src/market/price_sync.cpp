/*
 * Fetches quotes for the enabled feeds, converts them to the listing currencies, saves them on the
 * server and reports what was confirmed. Listings are grouped by provider and fetched one group
 * after another; usable quotes gather in one map and failures in another, both keyed by instrument
 * id. Accepted prices become rows that are sent in chunks, and just the ones the server confirms
 * reach the outcome as updated. The caller then applies that outcome to its own instruments.
 * Cancelling is checked between requests and yields an empty outcome rather than an error.
 */
#include "market/price_sync.h"

#include <algorithm>
#include <ctime>
#include <utility>

#include "base/text.h"
#include "market/market_data_requests.h"
#include "market/quote_normalise.h"
#include "money/decimal.h"
#include "portfolio/instrument_feed.h"
#include "security/crypto.h"

namespace norvex::price_feeds {

namespace {

using api::ApiError;
using api::ApiErrorKind;

// A quote that passed the checks. The pointer refers to the instrument vector held by the sync
// coroutine, and the price still lacks its history id and save time until the server confirms it.
struct Accepted {
    const portfolio::Instrument* instrument = nullptr;
    SyncedInstrumentPrice price;
};

// One row on its way to the server, with the id its failure is filed under.
struct PendingRow {
    std::string instrument_id;
    json::Value row;
};

// The history id stays empty when the answer confirms a listing but names no history entry for it.
struct SavedEntry {
    std::optional<std::string> saved_at;
    std::optional<std::uint64_t> history_id;
};

// What the server's answers said, across every submission.
struct Confirmations {
    std::map<std::string, SavedEntry> saved;  // by lower-cased id
    std::map<std::string, price_history::SavedPriceObservation> retained;
    std::set<std::string> replayed;

    void absorb(const price_history::SavedPrices& answer) {
        for (const std::string& id : answer.saved_ids) {
            SavedEntry entry{answer.saved_at, std::nullopt};
            // The history id is looked up by the id as the server spelled it; the lower-casing
            // below applies just to the key under which the entry is stored. A later answer for
            // the same id replaces the earlier one.
            if (auto found = answer.price_history_ids.find(id); found != answer.price_history_ids.end()) {
                entry.history_id = found->second;
            }
            saved.insert_or_assign(text::ascii_lower(id), std::move(entry));
        }
        for (const price_history::SavedPriceObservation& observation : answer.retained_quotes) {
            retained.insert_or_assign(observation.id, observation);
        }
        replayed.insert(answer.replayed_ids.begin(), answer.replayed_ids.end());
    }
};

PriceFeedError own_error(std::string_view message) {
    return PriceFeedError::make(PriceFeedErrorKind::UnexpectedResponse, message);
}

// A conflict means the listing or its feed changed since it was read, so it gets its own message;
// every other kind is filed as not confirmed. An earlier error for the same listing is
// overwritten.
void record_failure(const PendingRow& row, ApiErrorKind kind, std::map<std::string, PriceFeedError>& errors) {
    errors.insert_or_assign(row.instrument_id,
                            own_error(kind == ApiErrorKind::Conflict ? FEED_CHANGED_MESSAGE : NOT_CONFIRMED_MESSAGE));
}

// Keeps the provider's price, currency and scale as raw values beside `price`, which is already
// converted to the listing's currency. The history id and the update time are left unset until a
// save is confirmed.
SyncedInstrumentPrice synced_price(const RawFeedQuote& quote, const InstrumentPriceFeed& feed, std::string price) {
    SyncedInstrumentPrice synced;
    synced.raw_price = quote.price;
    synced.raw_currency = raw_quote_currency(quote, feed);
    synced.price = std::move(price);
    synced.quoted_on = quote.quoted_on;
    synced.fetched_at = quote.fetched_at;
    synced.source_url = quote.source_url;
    synced.quoted_at = quote.quoted_at;
    synced.provider_updated_at = quote.provider_updated_at;
    synced.price_type = quote.price_type;
    synced.raw_scale = feed.scale;
    synced.provider = feed.provider;
    return synced;
}

// Checks and converts the group's quotes into `accepted`; every listing
// without a usable quote ends with an error.
void take_group_quotes(const std::vector<const portfolio::Instrument*>& group, ProviderQuotes& fetched,
                       const std::optional<exchange_rates::DatedRates>& rates,
                       std::map<std::string, Accepted>& accepted, std::map<std::string, PriceFeedError>& errors) {
    // The provider's errors go in first, so that the check for a missing quote below can leave a
    // specific error in place and add the general one just where there is none.
    for (auto& [id, error] : fetched.errors) errors.insert_or_assign(id, std::move(error));
    for (const portfolio::Instrument* instrument : group) {
        const InstrumentPriceFeed& feed = *instrument->extras->price_feed;
        auto quote = fetched.quotes.find(instrument->id);
        if (quote == fetched.quotes.end()) {
            if (!errors.contains(instrument->id)) errors.emplace(instrument->id, PriceFeedError::unexpected());
            continue;
        }
        // The quote must fit the feed and the listing before it is converted; a price for the
        // wrong security or currency would otherwise be turned into a plausible number.
        if (auto mismatch = listing_mismatch(quote->second, feed, instrument->listing)) {
            errors.insert_or_assign(instrument->id, std::move(*mismatch));
            continue;
        }
        // The flag tells the conversion that the feed quotes hundredths: a raw price of 7250 in a
        // GBP feed then stands for 72.50 GBP. A null rates pointer is passed when no rates are at
        // hand.
        auto price = convert_feed_price_to_listing_currency(quote->second.price, feed.scale == PriceScale::Hundredth,
                                                            feed.quote_currency, instrument->listing.currency,
                                                            rates ? &*rates : nullptr);
        if (!price) {
            errors.insert_or_assign(instrument->id, own_error(RATES_NEEDED_MESSAGE));
            continue;
        }
        accepted.insert_or_assign(instrument->id,
                                  Accepted{instrument, synced_price(quote->second, feed, std::move(*price))});
    }
}

// Takes the half-open range from `begin` to `end` and copies the rows, since a refused chunk is
// sent again from the same vector.
json::Array rows_of(const std::vector<PendingRow>& rows, std::size_t begin, std::size_t end) {
    json::Array array;
    array.reserve(end - begin);
    for (std::size_t index = begin; index < end; ++index) array.push_back(rows[index].row);
    return array;
}

// Writes a listing's ten current-price members from one record of them.
void set_current_price(portfolio::InstrumentExtras& extras, price_history::SavedPriceObservation current) {
    // The record was passed by value, so these moves empty the local copy and leave the outcome's
    // map entry whole.
    extras.current_price_history_id = current.current_price_history_id;
    extras.current_price = std::move(current.current_price);
    extras.current_price_quoted_on = std::move(current.current_price_quoted_on);
    extras.current_price_quoted_at = std::move(current.current_price_quoted_at);
    extras.current_price_type = std::move(current.current_price_type);
    extras.current_price_provider = std::move(current.current_price_provider);
    extras.current_price_source = std::move(current.current_price_source);
    extras.current_price_updated_at = std::move(current.current_price_updated_at);
    extras.current_price_fetched_at = std::move(current.current_price_fetched_at);
    extras.current_price_source_url = std::move(current.current_price_source_url);
}

// A confirmed feed price as the record the server keeps of a current price.
price_history::SavedPriceObservation current_price_of(const SyncedInstrumentPrice& price) {
    price_history::SavedPriceObservation current;
    current.current_price_history_id = price.current_price_history_id;
    current.current_price = price.price;
    current.current_price_quoted_on = price.quoted_on;
    current.current_price_quoted_at = price.quoted_at;
    current.current_price_type = price.price_type;
    current.current_price_provider = std::string(provider_code(price.provider));
    // The same source text that price_observation_row sends, so the local copy agrees with the
    // saved row.
    current.current_price_source = "feed";
    current.current_price_updated_at = price.updated_at;
    current.current_price_fetched_at = price.fetched_at;
    current.current_price_source_url = price.source_url;
    return current;
}

}  // namespace

// A price the server retained takes precedence over the one just fetched. An instrument found in
// neither map is left untouched, without asking for editable extras.
void SyncPriceFeedsOutcome::apply_to(portfolio::Instrument& instrument) const {
    if (auto kept = retained.find(instrument.id); kept != retained.end()) {
        set_current_price(instrument.extras.edit(), kept->second);
    } else if (auto confirmed = updated.find(instrument.id); confirmed != updated.end()) {
        set_current_price(instrument.extras.edit(), current_price_of(confirmed->second));
    }
}

json::Value price_observation_row(const portfolio::Instrument& instrument, const SyncedInstrumentPrice& price,
                                  std::string_view observation_id) {
    json::Object row;
    // The two revisions tell the server which state of the listing and its feed the price was
    // fetched for, so it can refuse a row that has become stale.
    row.insert("instrument_id", instrument.id);
    row.insert("details_revision", instrument.details_revision);
    row.insert("price_feed_revision", instrument.price_feed_revision);
    row.insert("price_type", price.price_type);
    row.insert("observation_id", std::string(observation_id));
    row.insert("raw_price", price.raw_price);
    row.insert("raw_currency", price.raw_currency);
    row.insert("raw_scale", std::string(price_scale_name(price.raw_scale)));
    row.insert("provider", std::string(provider_code(price.provider)));
    // A missing market time is sent as an explicit null, whereas a missing provider update time
    // further down leaves its member out altogether.
    row.insert("quoted_at", json::or_null(price.quoted_at));
    row.insert("quoted_on", price.quoted_on);
    row.insert("fetched_at", price.fetched_at);
    row.insert("price", price.price);
    row.insert("source", "feed");
    row.insert("source_url", price.source_url);
    if (price.provider_updated_at) row.insert("provider_updated_at", *price.provider_updated_at);
    return row;
}

// The instruments are taken by value on purpose of lifetime: the pointers in `taking_part`, the
// groups and `accepted` refer into this vector, which stays in the coroutine's frame across every
// suspension. It must not be changed while they are in use.
asio::awaitable<Result<SyncPriceFeedsOutcome, ApiError>> sync_portfolio_price_feeds(
    api::NorvexClient client, std::uint64_t account_id, std::vector<portfolio::Instrument> instruments,
    PriceProviderSettings settings, std::optional<exchange_rates::DatedRates> rates, SyncCancelToken cancel,
    ProviderEnvironment environment) {
    const SyncPriceFeedsOutcome empty;
    if (cancel.is_cancelled()) co_return empty;
    const std::vector<const portfolio::Instrument*> taking_part = filter_enabled_listings(instruments, settings);

    bool needs_rates = false;
    for (const portfolio::Instrument* instrument : taking_part) {
        // Compares currencies and ignores the scale: a pence feed for a GBP listing needs no
        // exchange rates, while a USD feed for a EUR listing does.
        needs_rates = needs_rates || instrument->extras->price_feed->quote_currency != instrument->listing.currency;
    }
    if (!rates && needs_rates) {
        if (cancel.is_cancelled()) co_return empty;
        // Without rates the conversions that need them fail one by one.
        auto current = co_await jobs::requests::exchange_rates(client);
        if (current) rates = current->as_dated();
    }

    std::map<std::string, Accepted> accepted;
    std::map<std::string, PriceFeedError> errors;
    for (ProviderId provider : ALL_PROVIDERS) {
        std::vector<const portfolio::Instrument*> group;
        std::vector<ProviderRequestItem> requests;
        for (const portfolio::Instrument* instrument : taking_part) {
            if (instrument->extras->price_feed->provider != provider) continue;
            group.push_back(instrument);
            requests.push_back(ProviderRequestItem::for_listing(instrument->id, *instrument->extras->price_feed,
                                                                instrument->listing, instrument->preferred_price));
        }
        // Skipping empty groups also protects the settings lookup below: a group with a member
        // means the filter found an entry for this provider, so the pointer is not null.
        if (group.empty()) continue;
        if (cancel.is_cancelled()) co_return empty;
        // The fetch owns this copy of the key and wipes it when done.
        SecretString key(settings.find(provider)->api_key.view());
        ProviderQuotes fetched = co_await fetch_provider_quote(std::move(requests), provider, std::move(key), client,
                                                               SYNC_SPACING_MS, cancel, environment);
        take_group_quotes(group, fetched, rates, accepted, errors);
    }
    if (cancel.is_cancelled()) co_return empty;
    // With nothing to save, the errors are returned without a request to the server.
    if (accepted.empty()) {
        SyncPriceFeedsOutcome outcome;
        outcome.errors = std::move(errors);
        co_return outcome;
    }

    // The map keeps the ids in byte order, the order the server gets them.
    std::vector<PendingRow> rows;
    for (const auto& [id, quote] : accepted) {
        if (!portfolio::scaled(quote.price.price)) continue;
        // Each row gets its id once, before the first send. If no id can be made, the whole sync
        // fails at a point where nothing has been submitted yet.
        auto observation_id = crypto::new_uuid_v4();
        if (!observation_id) {
            co_return fail(ApiError{ApiErrorKind::Invalid, std::string(crypto::error_message(observation_id.error()))});
        }
        rows.push_back(PendingRow{id, price_observation_row(*quote.instrument, quote.price, *observation_id)});
    }

    Confirmations confirmations;
    // The last chunk may be shorter. Were the chunk size 100, 250 rows would go out as 0 to 100,
    // 100 to 200 and 200 to 250, with the end of each range excluded.
    for (std::size_t begin = 0; begin < rows.size(); begin += OBSERVATION_CHUNK_SIZE) {
        const std::size_t end = std::min(rows.size(), begin + OBSERVATION_CHUNK_SIZE);
        if (cancel.is_cancelled()) co_return empty;
        auto answer = co_await jobs::requests::save_price_observations(client, account_id, rows_of(rows, begin, end));
        if (answer) {
            confirmations.absorb(*answer);
            continue;
        }
        const ApiErrorKind kind = answer.error().kind;
        // An unauthorized answer ends the sync as an error of its own, as further requests with
        // this client would meet the same refusal. Other failures are filed per listing and the
        // loop goes on.
        if (kind == ApiErrorKind::Unauthorized) co_return fail(std::move(answer).error());
        // A conflict on a single row already names the listing at fault, so sending that row again
        // would gain nothing.
        if (kind != ApiErrorKind::Conflict || end - begin == 1) {
            for (std::size_t index = begin; index < end; ++index) record_failure(rows[index], kind, errors);
            continue;
        }
        // One stale listing refuses its whole chunk: send each row alone,
        // unchanged, so the others still get through.
        for (std::size_t index = begin; index < end; ++index) {
            if (cancel.is_cancelled()) co_return empty;
            auto single =
                co_await jobs::requests::save_price_observations(client, account_id, rows_of(rows, index, index + 1));
            // The single answers are merged into the same confirmations as whole chunks, so the
            // final step need not know which way a row was sent.
            if (single) {
                confirmations.absorb(*single);
            } else if (single.error().kind == ApiErrorKind::Unauthorized) {
                co_return fail(std::move(single).error());
            } else {
                record_failure(rows[index], single.error().kind, errors);
            }
        }
    }

    SyncPriceFeedsOutcome outcome;
    for (auto& [id, quote] : accepted) {
        // Confirmations are matched by lower-cased id, because the server may spell an id in
        // another letter case than the local one. A listing without a confirmation stays out of
        // `updated`, even though its quote was accepted.
        auto saved = confirmations.saved.find(text::ascii_lower(id));
        if (saved == confirmations.saved.end()) continue;
        quote.price.current_price_history_id = saved->second.history_id;
        quote.price.updated_at = saved->second.saved_at;
        // Each confirmation is used up by the listing that matches it.
        confirmations.saved.erase(saved);
        // The local spelling of the id is the key here, which is what apply_to looks up.
        outcome.updated.insert_or_assign(id, std::move(quote.price));
    }
    outcome.retained = std::move(confirmations.retained);
    outcome.replayed = std::move(confirmations.replayed);
    outcome.errors = std::move(errors);
    co_return outcome;
}

std::string today_local_str() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // Uses the machine's time zone, so near midnight the date can differ from the UTC one. The
    // variant with a caller-supplied result avoids the shared buffer of std::localtime.
    localtime_r(&now, &local);
    // A date such as "2024-03-09" takes ten characters and the terminator, eleven of the sixteen
    // bytes.
    char buffer[16];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d", &local);
    return buffer;
}

}  // namespace norvex::price_feeds
