/*
 * Runs the price sync job against a fake server, then checks the refresh report and the merging of
 * results without one. The fixture answers for the provider settings and records price
 * submissions, while each test sets the snapshot and rate routes it needs before calling sync().
 * Data flows from an exchange snapshot to one quote per instrument, on to chunks sent by PUT, and
 * back as confirmed or failed instrument ids. The last tests pass hand-made outcomes to
 * refresh_report, refresh_result and apply_to. The record of chunks builds up over a test, so a
 * test that runs the job repeatedly has to clear it in between.
 */
#include "market/price_sync.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>

#include "api/jobs/market_data.h"
#include "json/reader.h"
#include "json/writer.h"
#include "market/refresh_report.h"
#include "support/provider_fakes.h"

namespace norvex {
namespace {

using price_feeds::PriceFeedError;
using price_feeds::PriceFeedErrorKind;
using price_feeds::ProviderId;

constexpr std::uint64_t SYNC_ACCOUNT = 42;
// These paths serve both to install routes and to count requests, so a count of zero cannot come
// from a path spelled differently in the two places.
constexpr std::string_view PRICES_PATH = "/api/v1/portfolio/prices";
constexpr std::string_view BSE_PATH = "/api/v1/market-data/bse/shares";
constexpr std::string_view BVB_PATH = "/api/v1/market-data/bvb/shares";
constexpr std::string_view RATES_PATH = "/api/v1/market-data/exchange-rates";

// The provider rows in this file have a null api_key_encrypted, so no result here depends on a
// field sealed with this key.
crypto::PersonalKey sync_key() {
    std::array<std::uint8_t, crypto::KEY_SIZE> bytes{};
    bytes.fill(3);
    return crypto::PersonalKey(bytes);
}

// By default the feed quotes in the listing's currency and no conversion is needed. Passing only
// another quote currency leaves the listing in forints and makes the job ask for exchange rates.
portfolio::Instrument instrument(std::string id, std::string symbol, ProviderId provider = ProviderId::Bse,
                                 format::Currency quote = format::Currency::HUF,
                                 format::Currency listed = format::Currency::HUF) {
    portfolio::Instrument out;
    out.id = std::move(id);
    // Copies symbol, which is moved into the feed further down; the listing has to be filled first
    // or its ticker would be lost.
    out.listing = {symbol, "BSE", listed};
    out.preferred_price = "last_trade";
    // The two revisions differ so that a submitted row with the values swapped would not match the
    // expected one.
    out.details_revision = 4;
    out.price_feed_revision = 9;
    // Schema version and scale keep their defaults; the submitted rows show that scale as "1".
    price_feeds::InstrumentPriceFeed feed;
    feed.provider = provider;
    feed.symbol = std::move(symbol);
    feed.quote_currency = quote;
    out.extras.edit().price_feed = feed;
    return out;
}

// Rows of the given codes, each with a last trade a second before the
// snapshot was taken.
std::string bse_snapshot(const std::vector<std::string>& codes, std::string_view currency = "HUF") {
    json::Array rows;
    for (const std::string& code : codes) {
        json::Object row;
        row.insert("seccode", code);
        row.insert("currencyid", currency);
        // The price is text and not a number, so its decimal digits reach the submitted row
        // unchanged as raw_price "123.45".
        row.insert("lasttradedprice", "123.45");
        row.insert("lasttradedatetime", testing::FAKE_NOW_MILLIS - 1000);
        rows.push_back(std::move(row));
    }
    // Rows sit in named segments; one segment is enough, since the job finds rows by code.
    json::Object segments;
    segments.insert("main", std::move(rows));
    json::Object body;
    body.insert("source", "bse");
    body.insert("source_url", "u");
    body.insert("fetched_at", std::string(testing::FAKE_FETCHED_AT));
    body.insert("segments", std::move(segments));
    return json::to_compact(json::Value(std::move(body)));
}

// One submission as the server received it. Both id lists are filled in the same loop, so an index
// in one refers to the same row in the other.
struct SentChunk {
    std::vector<std::string> ids;
    std::vector<std::string> observation_ids;
    json::Value body;
};

// The request handler and the test body both reach chunks_, so the handler adds to it under mutex_
// and tests read it through chunks().
class PriceSync : public testing::ProviderFake {
protected:
    void SetUp() override {
        // The client checks the server's certificate, which only this CA vouches for. The anchor
        // has to be in place before sync() opens a connection.
        http::set_test_trust_anchors(server.ca_pem());
        providers(R"([{"provider":"bse","enabled":true,"api_key_encrypted":null},)"
                  R"({"provider":"bvb","enabled":true,"api_key_encrypted":null}])");
    }
    // The anchors are set through a free function and not on a client, so they would stay in force
    // for tests that run afterwards.
    void TearDown() override { http::set_test_trust_anchors(std::nullopt); }

    // May be called again within a test: the later rows replace those from SetUp, which is how a
    // test switches all providers off.
    void providers(std::string rows) {
        server.route("GET", "/api/v1/account/price-providers",
                     testing::json_response(200, R"({"providers":)" + rows + R"(,"revision":1})"));
    }

    // Answers every submission through `decide`, which sees the ids of the
    // chunk and gives the status; 200 answers list every id in saved_ids
    // (upper-cased, as some servers write them).
    void answer_submissions(std::function<int(const std::vector<std::string>&)> decide) {
        // decide is captured by value because the handler is called long after answer_submissions
        // has returned.
        server.route("PUT", std::string(PRICES_PATH), [this, decide](const testing::LoggedRequest& request) {
            auto body = json::parse(request.body);
            SentChunk chunk;
            if (body) {
                for (const json::Value& row : *body->as_object()->find("quotes")->as_array()) {
                    chunk.ids.push_back(*row.as_object()->find("instrument_id")->as_string());
                    chunk.observation_ids.push_back(*row.as_object()->find("observation_id")->as_string());
                }
                // Moved only after the loop, which still reads the rows out of body.
                chunk.body = std::move(*body);
            }
            // Asked before the chunk is moved into chunks_, since decide needs its ids. The answer
            // lists are built ahead of that move for the same reason.
            const int status = decide(chunk.ids);
            json::Array saved;
            json::Object history;
            for (const std::string& id : chunk.ids) {
                saved.push_back(text_upper(id));
                // The history id is 7 for each row, a value that the first test looks for in the
                // outcome.
                history.insert(text_upper(id), std::uint64_t{7});
            }
            {
                // Held only for the append, so decide runs without the lock.
                std::lock_guard lock(mutex_);
                chunks_.push_back(std::move(chunk));
            }
            // By now the chunk is recorded, so refused submissions are counted by the tests as
            // well as accepted ones.
            if (status != 200) return testing::CannedResponse{status, "{}", "application/json", {}, {}};
            json::Object answer;
            // The size has to be read here, before saved is moved into the answer two lines down.
            answer.insert("saved", static_cast<std::uint64_t>(saved.size()));
            answer.insert("price_history_ids", std::move(history));
            answer.insert("saved_ids", std::move(saved));
            // With nothing replayed or retained, each id of an accepted chunk counts as a plain
            // update.
            answer.insert("replayed_ids", json::Array{});
            answer.insert("retained_quotes", json::Array{});
            answer.insert("saved_at", "2025-03-07T14:05:10Z");
            return testing::json_response(200, json::to_compact(json::Value(std::move(answer))));
        });
    }

    static std::string text_upper(std::string id) {
        // The cast to unsigned char is needed because std::toupper is undefined for negative
        // values, which a plain char can hold.
        for (char& c : id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return id;
    }

    // Runs one whole sync and waits for its result. A default token is one that nobody cancels; a
    // test that wants to cancel keeps a copy of the token it passes in.
    Result<jobs::SyncedPrices, api::ApiError> sync(std::vector<portfolio::Instrument> instruments,
                                                   price_feeds::SyncCancelToken cancel = {}) {
        auto client = api::NorvexClient::create(server.base_url(), SecretString(std::string_view("t")), Locale::En);
        // EXPECT and not ASSERT, because ASSERT returns without a value and so cannot be used in a
        // function that returns one.
        EXPECT_TRUE(client.has_value());
        return testing::job_result(jobs::sync_prices(*client, std::move(instruments), std::nullopt, std::move(cancel),
                                                     sync_key(), SYNC_ACCOUNT, environment()));
    }

    // Returns a copy, so the test can go through the chunks without holding the lock.
    std::vector<SentChunk> chunks() {
        std::lock_guard lock(mutex_);
        return chunks_;
    }

    std::size_t count(std::string_view path) const {
        std::size_t seen = 0;
        // Adds one for each request whose path is equal, whatever its method.
        for (const auto& request : server.requests()) seen += request.path == path;
        return seen;
    }

    std::mutex mutex_;
    std::vector<SentChunk> chunks_;
};

// With 1001 quotes and at most 500 a chunk, three submissions are needed: 500, 500 and 1. The
// single row in the last one shows that a remainder is sent too.
TEST_F(PriceSync, ThousandAndOneQuotesGoInSortedChunksOfFiveHundred) {
    std::vector<portfolio::Instrument> instruments;
    std::vector<std::string> codes;
    // Given in descending order; the server must see them ascending.
    for (int n = 1000; n >= 0; --n) {
        char code[16];
        // Zero padding to four digits makes text order agree with number order, so "S0999" sorts
        // before "S1000". Skipping the letter with code + 1 gives ids such as "inst-0999".
        std::snprintf(code, sizeof code, "S%04d", n);
        codes.push_back(code);
        instruments.push_back(instrument("inst-" + std::string(code + 1), code));
    }
    server.route("GET", std::string(BSE_PATH), testing::json_response(200, bse_snapshot(codes)));
    answer_submissions([](const std::vector<std::string>&) { return 200; });

    auto synced = sync(instruments);
    ASSERT_TRUE(synced.has_value()) << synced.error().message;
    const std::vector<SentChunk> sent = chunks();
    // ASSERT, because the checks below index three chunks.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].ids.size(), 500u);
    EXPECT_EQ(sent[1].ids.size(), 500u);
    EXPECT_EQ(sent[2].ids.size(), 1u);
    EXPECT_EQ(sent[0].ids.front(), "inst-0000");
    EXPECT_EQ(sent[2].ids.front(), "inst-1000");
    std::vector<std::string> all;
    for (const SentChunk& chunk : sent) all.insert(all.end(), chunk.ids.begin(), chunk.ids.end());
    // Tests the chunks joined together, so the order has to hold across their borders and not just
    // inside each one.
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
    // One snapshot covers all 1001 instruments; the exchange is not asked once per listing.
    EXPECT_EQ(count(BSE_PATH), 1u);
    EXPECT_EQ(count(RATES_PATH), 0u);  // every feed quotes in its listing's currency

    const json::Object& body = *sent[0].body.as_object();
    // The null check turns a missing account_id into 0, which fails the comparison instead of
    // dereferencing a null pointer.
    EXPECT_EQ(body.find("account_id")->as_unsigned() != nullptr ? *body.find("account_id")->as_unsigned() : 0,
              SYNC_ACCOUNT);
    const json::Value& row = body.find("quotes")->as_array()->front();
    const std::string observation = *row.as_object()->find("observation_id")->as_string();
    // Together with the next check this fits the text form of a version 4 UUID: 36 characters,
    // with the version digit at index 14, after groups of eight and four and two hyphens. Such an
    // id is random, so the expected row below takes it from the actual one.
    EXPECT_EQ(observation.size(), 36u);
    EXPECT_EQ(observation[14], '4');
    json::Object expected;
    expected.insert("instrument_id", "inst-0000");
    expected.insert("details_revision", std::uint64_t{4});
    expected.insert("price_feed_revision", std::uint64_t{9});
    expected.insert("price_type", "last_trade");
    expected.insert("observation_id", observation);
    expected.insert("raw_price", "123.45");
    expected.insert("raw_currency", "HUF");
    expected.insert("raw_scale", "1");
    expected.insert("provider", "bse");
    // The snapshot gives the trade time in milliseconds, one second before the fake clock. It is
    // sent as UTC text with the milliseconds kept, and quoted_on is the date of that same moment.
    expected.insert("quoted_at", "2025-03-07T14:05:08.123Z");
    expected.insert("quoted_on", "2025-03-07");
    expected.insert("fetched_at", std::string(testing::FAKE_FETCHED_AT));
    expected.insert("price", "123.45");
    expected.insert("source", "feed");
    // Built from the feed's symbol; the source_url that the snapshot itself carries is not what
    // gets submitted.
    expected.insert("source_url", "https://bse.hu/pages/company_profile/$security/S0000");
    // Both sides are compared as compact JSON text, so an extra or missing member fails the test
    // just as a wrong value does.
    EXPECT_EQ(json::to_compact(row), json::to_compact(json::Value(std::move(expected))));

    // Saved ids come back upper-cased: still every quote is confirmed.
    ASSERT_EQ(synced->outcome.updated.size(), 1001u);
    // Looked up under the instrument's own spelling of the id, not the upper-cased one from the
    // answer.
    const auto& first = synced->outcome.updated.at("inst-0000");
    EXPECT_EQ(first.current_price_history_id, 7u);
    EXPECT_EQ(first.updated_at, "2025-03-07T14:05:10Z");
    EXPECT_TRUE(synced->outcome.errors.empty());
    ASSERT_EQ(synced->report.size(), 1001u);
    EXPECT_EQ(synced->report.front().status.index(), 0u);  // updated
    EXPECT_EQ(synced->report.front().ticker, "S1000");  // the instruments' order
}

// A conflict on a chunk does not say which row caused it, so the rows are sent again one at a
// time: one request for three rows, then three for one row each. The rows without a conflict are
// still saved this way.
TEST_F(PriceSync, AConflictedChunkIsRetriedRowByRowWithTheSameObservations) {
    server.route("GET", std::string(BSE_PATH), testing::json_response(200, bse_snapshot({"AAA", "BBB", "CCC"})));
    answer_submissions([](const std::vector<std::string>& ids) {
        // Refuses the joint chunk whatever it holds; on the single retries only "id-b" is refused.
        if (ids.size() > 1) return 409;
        return ids.front() == "id-b" ? 409 : 200;
    });
    auto synced = sync({instrument("id-c", "CCC"), instrument("id-a", "AAA"), instrument("id-b", "BBB")});
    ASSERT_TRUE(synced.has_value());
    const std::vector<SentChunk> sent = chunks();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].ids, (std::vector<std::string>{"id-a", "id-b", "id-c"}));
    for (std::size_t row = 0; row < 3; ++row) {
        ASSERT_EQ(sent[row + 1].ids, std::vector<std::string>{sent[0].ids[row]});
        // A retry repeats the observation id, so it stands for the same quote and not for a new
        // one.
        EXPECT_EQ(sent[row + 1].observation_ids, std::vector<std::string>{sent[0].observation_ids[row]});
    }
    EXPECT_EQ(synced->outcome.updated.size(), 2u);
    EXPECT_FALSE(synced->outcome.updated.contains("id-b"));
    EXPECT_EQ(synced->outcome.errors.at("id-b"),
              PriceFeedError::make(PriceFeedErrorKind::UnexpectedResponse,
                                   "The listing or price feed changed. Reload before saving."));
}

// Apart from 401, a refused submission does not fail the job: it succeeds and carries an error for
// each affected row.
TEST_F(PriceSync, FailedSubmissionsAreRecordedPerRowAndUnauthorizedFailsTheJob) {
    server.route("GET", std::string(BSE_PATH), testing::json_response(200, bse_snapshot({"AAA", "BBB"})));
    struct Case {
        int status;
        std::size_t instruments;
        // Submissions expected, which shows whether the rows were tried again one by one.
        std::size_t requests;
        std::string message;
    };
    // Only a conflict leads to single retries, so 404 and 500 give one request for two rows. A
    // conflict on a chunk of one row is not tried again either, as there is nothing left to split.
    const Case cases[] = {
        {404, 2, 1, "Price update could not be confirmed."},
        {500, 2, 1, "Price update could not be confirmed."},
        {409, 1, 1, "The listing or price feed changed. Reload before saving."},
    };
    const std::vector<portfolio::Instrument> both = {instrument("id-a", "AAA"), instrument("id-b", "BBB")};
    for (const Case& c : cases) {
        // Done without the lock, which is fine here because the previous sync() has returned and
        // no submission is under way.
        chunks_.clear();
        answer_submissions([&c](const std::vector<std::string>&) { return c.status; });
        // The braces build a vector from the first c.instruments entries of both.
        auto synced = sync({both.begin(), both.begin() + static_cast<std::ptrdiff_t>(c.instruments)});
        ASSERT_TRUE(synced.has_value());
        EXPECT_EQ(chunks().size(), c.requests) << c.status;
        EXPECT_TRUE(synced->outcome.updated.empty());
        EXPECT_EQ(synced->outcome.errors.at("id-a").message, c.message) << c.status;
        EXPECT_EQ(synced->report.front().status.index(), 2u);  // failed
    }

    // A refusal of the second chunk fails the job although the first was saved.
    std::vector<portfolio::Instrument> many;
    std::vector<std::string> codes;
    // 501 is the smallest number that needs a second chunk. Counting from 1000 gives all codes
    // four digits, C1000 to C1500.
    for (int n = 0; n < 501; ++n) {
        codes.push_back("C" + std::to_string(1000 + n));
        many.push_back(instrument("m" + std::to_string(1000 + n), codes.back()));
    }
    server.route("GET", std::string(BSE_PATH), testing::json_response(200, bse_snapshot(codes)));
    chunks_.clear();
    // Tells the chunks apart by size: the full one is accepted, the single row left over is
    // refused.
    answer_submissions([](const std::vector<std::string>& ids) { return ids.size() == 500 ? 200 : 401; });
    auto refused = sync(many);
    ASSERT_FALSE(refused.has_value());
    // The caller gets the error alone, without the 500 confirmations from the first chunk.
    EXPECT_EQ(refused.error().kind, api::ApiErrorKind::Unauthorized);
    EXPECT_EQ(chunks().size(), 2u);
}

TEST_F(PriceSync, ACancelDuringAFetchGivesNothingAndAsksNoFurtherProvider) {
    price_feeds::SyncCancelToken cancel;
    const std::string snapshot = bse_snapshot({"AAA"});
    // The handler's copy of the token shares its state with the one given to sync(). Cancelling
    // inside the handler places the cancel in the middle of the fetch, and the snapshot that
    // follows is a good one, so only the token can be the reason why nothing is used.
    server.route("GET", std::string(BSE_PATH), [cancel, snapshot](const testing::LoggedRequest&) {
        cancel.cancel();
        return testing::json_response(200, snapshot);
    });
    answer_submissions([](const std::vector<std::string>&) { return 200; });
    // The second instrument belongs to another provider, which shows that the job looks at the
    // token again before it moves on.
    auto synced = sync({instrument("id-a", "AAA"),
                        instrument("id-t", "TLV", ProviderId::Bvb, format::Currency::RON, format::Currency::RON)},
                       cancel);
    ASSERT_TRUE(synced.has_value());
    // A cancelled run is a success with an empty outcome: no updates, and no errors for the
    // instruments it did not reach.
    EXPECT_EQ(synced->outcome, price_feeds::SyncPriceFeedsOutcome{});
    EXPECT_EQ(count(BSE_PATH), 1u);
    EXPECT_EQ(count(BVB_PATH), 0u);
    EXPECT_EQ(count(PRICES_PATH), 0u);
}

TEST_F(PriceSync, RatesAreAskedOnceAndTheirFailureOnlyFailsTheConversions) {
    // Euro quotes for forint listings.
    server.route("GET", std::string(BSE_PATH), testing::json_response(200, bse_snapshot({"AAA", "BBB"}, "EUR")));
    // Both listings need the euro rate, and the route fails. A single request must serve both,
    // without a second attempt for the other listing.
    server.route("GET", std::string(RATES_PATH), testing::json_response(503, "{}"));
    answer_submissions([](const std::vector<std::string>&) { return 200; });
    auto synced = sync({instrument("id-a", "AAA", ProviderId::Bse, format::Currency::EUR),
                        instrument("id-b", "BBB", ProviderId::Bse, format::Currency::EUR)});
    ASSERT_TRUE(synced.has_value());
    EXPECT_EQ(count(RATES_PATH), 1u);
    // Neither quote could be converted, so no row is left to submit and the PUT is skipped.
    EXPECT_EQ(count(PRICES_PATH), 0u);
    const PriceFeedError needed =
        PriceFeedError::make(PriceFeedErrorKind::UnexpectedResponse,
                             "Exchange rates are needed to convert this quote to the listing currency.");
    EXPECT_EQ(synced->outcome.errors.at("id-a"), needed);
    EXPECT_EQ(synced->outcome.errors.at("id-b"), needed);

    // Without any listing taking part nothing is asked at all.
    providers("[]");
    // The server's log covers the whole test, so the idle run is measured against the count so
    // far.
    const std::size_t before = server.requests().size();
    auto idle = sync({instrument("id-a", "AAA", ProviderId::Bse, format::Currency::EUR)});
    ASSERT_TRUE(idle.has_value());
    EXPECT_EQ(server.requests().size(), before + 1);  // the settings only
    EXPECT_EQ(idle->report.front().status,
              price_feeds::ProviderRefreshStatus(price_feeds::RefreshSkipped{"The assigned provider is disabled."}));
}

// ---- the report and the outcome applied ------------------------------------------

price_feeds::PriceProviderSettings sync_settings(
    std::initializer_list<std::tuple<ProviderId, std::string, bool>> entries) {
    // A provider that is not named in entries stays unset, and refresh_result treats that as
    // disabled.
    price_feeds::PriceProviderSettings settings;
    for (const auto& [provider, key, enabled] : entries)
        settings.set(provider, SecretString(std::string_view(key)), enabled);
    return settings;
}

// The rows are grouped by result and keep the instruments' order within a group. Given A to E, the
// failures C and E come first, then B as updated, D as retained and A as skipped.
TEST(RefreshReport, FailuresFirstThenUpdatedRetainedAndSkipped) {
    auto no_feed = instrument("i1", "A");
    no_feed.extras.edit().price_feed.reset();
    const std::vector<portfolio::Instrument> instruments = {no_feed, instrument("i2", "B"), instrument("i3", "C"),
                                                            instrument("i4", "D"), instrument("i5", "E")};
    price_feeds::SyncPriceFeedsOutcome outcome;
    // Having an entry is enough: the status follows from the id being present in the map, not from
    // the values stored under it.
    outcome.updated["i2"] = {};
    outcome.errors["i2"] = PriceFeedError::unexpected();  // updated wins over an error
    outcome.errors["i3"] = PriceFeedError::symbol_not_found();
    outcome.retained["i4"] = {};
    const auto settings = sync_settings({{ProviderId::Bse, "", true}});

    const auto report = price_feeds::refresh_report(instruments, settings, outcome);
    std::vector<std::string> order;
    for (const auto& row : report) order.push_back(row.ticker);
    EXPECT_EQ(order, (std::vector<std::string>{"C", "E", "B", "D", "A"}));
    EXPECT_EQ(report[0].status,
              price_feeds::ProviderRefreshStatus(price_feeds::RefreshFailed{PriceFeedError::symbol_not_found()}));
    // "i5" took part but appears nowhere in the outcome. It is reported as failed and not left
    // out, so a lost confirmation stays visible.
    EXPECT_EQ(report[1].status, price_feeds::ProviderRefreshStatus(price_feeds::RefreshFailed{PriceFeedError::make(
                                    PriceFeedErrorKind::UnexpectedResponse, "Price update could not be confirmed.")}));
    EXPECT_EQ(report[3].status, price_feeds::ProviderRefreshStatus(price_feeds::RefreshRetained{
                                    "Recorded in price history. The current quote is at least as recent."}));
    EXPECT_EQ(report[4].status,
              price_feeds::ProviderRefreshStatus(price_feeds::RefreshSkipped{"No provider assigned."}));
    EXPECT_EQ(report[4].provider, std::nullopt);
    EXPECT_EQ(report[0].provider, ProviderId::Bse);
    EXPECT_EQ(report[0].exchange, "BSE");

    // "i4" is now both retained and replayed. The status remains retained, but the message for a
    // replay takes precedence.
    outcome.replayed.insert("i4");
    EXPECT_EQ(price_feeds::refresh_result(instruments[3], settings, outcome).status,
              price_feeds::ProviderRefreshStatus(price_feeds::RefreshRetained{"This quote was already recorded."}));
}

// The outcome is empty, so each status follows from the settings alone.
TEST(RefreshReport, SkippedListingsSayWhy) {
    const price_feeds::SyncPriceFeedsOutcome nothing;
    struct Case {
        ProviderId provider;
        price_feeds::PriceProviderSettings settings;
        // Without a value the listing counts as taking part, and then the empty outcome makes it a
        // failure.
        std::optional<std::string> skipped;
    };
    // In order: no settings at all, disabled although a key is there, enabled with a key of blanks
    // only, and a provider that needs no key. The second row shows that being disabled is reported
    // regardless of the key.
    Case cases[] = {
        {ProviderId::Finnhub, sync_settings({}), "The assigned provider is disabled."},
        {ProviderId::Finnhub, sync_settings({{ProviderId::Finnhub, "k", false}}), "The assigned provider is disabled."},
        {ProviderId::Finnhub, sync_settings({{ProviderId::Finnhub, "   ", true}}),
         "The assigned provider needs an API key."},
        {ProviderId::CoinGecko, sync_settings({{ProviderId::CoinGecko, "", true}}), std::nullopt},
    };
    for (const Case& c : cases) {
        const auto row = price_feeds::refresh_result(instrument("i", "X", c.provider), c.settings, nothing);
        if (c.skipped) {
            EXPECT_EQ(row.status, price_feeds::ProviderRefreshStatus(price_feeds::RefreshSkipped{*c.skipped}));
        } else {
            EXPECT_EQ(row.status.index(), 2u);  // took part, so it failed
        }
    }
}

// apply_to copies the entry for the instrument's id into its extras. The test applies one outcome
// three times: with an update, with a retained record added for the same id, and to an instrument
// it does not mention.
TEST(SyncOutcome, RetainedRecordsWinOverConfirmedQuotes) {
    auto base = instrument("id-1", "OTP");
    base.extras.edit().current_price = "1";
    base.extras.edit().current_price_quoted_at = "2025-01-01T10:00:00Z";
    price_feeds::SyncPriceFeedsOutcome outcome;
    price_feeds::SyncedInstrumentPrice price;
    price.current_price_history_id = 11;
    price.price = "19500";
    // Only the date of the quote is set and no time, so the older quoted_at in base has nothing to
    // replace it.
    price.quoted_on = "2025-03-07";
    price.fetched_at = "2025-03-07T14:05:09.123Z";
    price.source_url = "https://bse.hu/x";
    price.price_type = "bid";
    price.provider = ProviderId::Bse;
    price.updated_at = "2025-03-07T14:05:10Z";
    outcome.updated["id-1"] = price;

    auto updated = base;
    outcome.apply_to(updated);
    EXPECT_EQ(updated.extras->current_price_history_id, 11u);
    EXPECT_EQ(updated.extras->current_price, "19500");
    // Cleared and not kept: otherwise the time from January would stand beside the new price.
    EXPECT_EQ(updated.extras->current_price_quoted_at, std::nullopt);
    EXPECT_EQ(updated.extras->current_price_source, "feed");
    EXPECT_EQ(updated.extras->current_price_provider, "bse");
    EXPECT_EQ(updated.extras->current_price_updated_at, "2025-03-07T14:05:10Z");
    // Applying a price leaves the feed configuration alone.
    EXPECT_EQ(updated.extras->price_feed, base.extras->price_feed);

    price_history::SavedPriceObservation kept;
    kept.id = "id-1";
    kept.current_price = "19400";
    kept.current_price_source = "manual";
    // "id-1" is still in updated as well, so the checks below decide between the two: 19400 from
    // the record against 19500 from the quote.
    outcome.retained["id-1"] = kept;
    auto retained = base;
    outcome.apply_to(retained);
    EXPECT_EQ(retained.extras->current_price, "19400");
    EXPECT_EQ(retained.extras->current_price_source, "manual");
    EXPECT_EQ(retained.extras->current_price_quoted_at, std::nullopt);  // cleared, as the record has none

    auto other = instrument("id-2", "MOL");
    const auto before = other;
    outcome.apply_to(other);
    // The whole instrument is compared, so an id missing from the outcome must leave each field as
    // it was.
    EXPECT_EQ(other, before);
}

}  // namespace
}  // namespace norvex
