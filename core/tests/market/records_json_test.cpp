/*
 * Pins how the market records are read from JSON: exchange rates, rate history, provider rows,
 * saved feeds, price history, saved prices and exchange snapshots. Each test feeds literal bodies
 * to a record's read_body and compares the resulting fields, or the kind and sometimes the exact
 * text of the error. Together they fix which fields may be left out, which accept null, and how
 * strictly numbers, text and codes are told apart. Many bodies are built from a shared opening
 * part, to which each case adds its own ending.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "json/writer.h"
#include "market/snapshots.h"
#include "money/exchange_rates.h"
#include "portfolio/price_feeds.h"
#include "portfolio/price_history.h"
#include "support/json_error_matchers.h"

namespace norvex {
namespace {

using format::Currency;
using json::ErrorKind;
using norvex::testing::fails_with;
using norvex::testing::fails_with_kind;

// ---- exchange rates ------------------------------------------------------------

TEST(ExchangeRatesJson, ReadsRatesByCurrencyCode) {
    // USD appears twice, and the later value, 1.15, replaces 1.1. The body has no using_fallback,
    // which then reads as false.
    const auto rates = exchange_rates::ExchangeRates::read_body(
        R"({"source":"ECB","base":"EUR","date":"2025-06-20","rates":{"USD":"1.1","HUF":"400.5","USD":"1.15"}})");
    ASSERT_TRUE(rates) << rates.error().description;
    EXPECT_FALSE(rates->using_fallback);
    EXPECT_EQ(rates->rates, (exchange_rates::RateMap{{Currency::USD, "1.15"}, {Currency::HUF, "400.5"}}));
    EXPECT_EQ(rates->as_dated().date, "2025-06-20");

    // Ends right before the rates object, so each case adds that object and the brace that closes
    // the body.
    const std::string head = R"({"source":"ECB","base":"EUR","date":"d","rates":)";
    // The error lists the accepted codes in order, so adding or reordering a currency changes this
    // text.
    EXPECT_TRUE(fails_with(exchange_rates::ExchangeRates::read_body(head + R"({"JPY":"160"}})"),
                           ErrorKind::UnknownVariant,
                           "unknown variant `JPY`, expected one of `EUR`, `RON`, `USD`, `GBP`, `CHF`, `HUF`"));
    // Currency codes are matched exactly; lower case is not folded.
    EXPECT_FALSE(exchange_rates::ExchangeRates::read_body(head + R"({"usd":"1.1"}})"));
    // A rate must be text. A JSON number is refused even when its value would be fine.
    EXPECT_TRUE(
        fails_with_kind(exchange_rates::ExchangeRates::read_body(head + R"({"USD":1.1}})"), ErrorKind::InvalidType));
    EXPECT_TRUE(fails_with(exchange_rates::ExchangeRates::read_body(R"({"source":"ECB","base":"EUR","rates":{}})"),
                           ErrorKind::MissingField, "missing field `date`"));
}

// Covers the optional fields of a rate history and the exact range of its year.
TEST(RateHistoryJson, YearRangeProvisionalDayAndDays) {
    // Each day is a pair of date and rates, not an object, and a null provisional_on reads as
    // absent.
    const auto history = exchange_rates::RateHistory::read_body(
        R"({"year":2025,"through":"2025-06-20","provisional_on":null,"days":[["2025-06-20",{"RON":"5.0"}]],)"
        R"("using_fallback":true})");
    ASSERT_TRUE(history) << history.error().description;
    EXPECT_FALSE(history->provisional_on);
    EXPECT_TRUE(history->using_fallback);
    ASSERT_EQ(history->days.size(), 1u);
    EXPECT_EQ(history->days[0].rates.at(Currency::RON), "5.0");

    // Puts the year into the body unquoted, so a case controls the exact number the reader sees.
    // Leaving out provisional_on and using_fallback also shows that neither is required, and the
    // "t" shows that through is taken as plain text.
    auto with_year = [](std::string_view year) {
        return exchange_rates::RateHistory::read_body(R"({"year":)" + std::string(year) +
                                                      R"(,"through":"t","days":[]})");
    };
    // The year is a signed 32-bit integer: both ends of the range are read, and one step beyond
    // either end is refused below.
    EXPECT_EQ(with_year("-2147483648").value().year, -2147483648);
    EXPECT_EQ(with_year("2147483647").value().year, 2147483647);
    EXPECT_TRUE(fails_with(with_year("2147483648"), ErrorKind::InvalidValue,
                           "invalid value: integer `2147483648`, expected i32"));
    EXPECT_FALSE(with_year("-2147483649"));
    // A decimal point makes the number a float, which is the wrong type even though its value is
    // whole.
    EXPECT_TRUE(fails_with_kind(with_year("2025.0"), ErrorKind::InvalidType));
}

// ---- provider settings and feeds -------------------------------------------------

TEST(PriceProvidersJson, RowsReadAndWriteBack) {
    const auto providers = price_feeds::WirePriceProviders::read_body(
        R"({"providers":[{"provider":"eulerpool","enabled":true,"api_key_encrypted":"v1.k.k"},)"
        R"(["bse",false,null],{"provider":{"finnhub":null},"enabled":true}],"revision":9})");
    ASSERT_TRUE(providers) << providers.error().description;
    EXPECT_EQ(providers->revision, 9u);
    ASSERT_EQ(providers->providers.size(), 3u);
    EXPECT_FALSE(providers->providers[1].api_key_encrypted);
    EXPECT_EQ(providers->providers[1], (price_feeds::ProviderRow{price_feeds::ProviderId::Bse, false, std::nullopt}));
    // The second row has an explicit null and the third leaves the field out; both must give the
    // same absent key.
    EXPECT_EQ(providers->providers[2].api_key_encrypted, providers->providers[1].api_key_encrypted);

    EXPECT_EQ(json::to_compact(providers->providers[0].to_json_value()),
              R"({"provider":"eulerpool","enabled":true,"api_key_encrypted":"v1.k.k"})");
    // This row was read from an array but is written as an object with all its fields, so the form
    // of the input is not kept.
    EXPECT_EQ(json::to_compact(providers->providers[1].to_json_value()),
              R"({"provider":"bse","enabled":false,"api_key_encrypted":null})");

    // No providers and revision 0 make a valid body; only leaving the revision out, as in the last
    // case, is an error.
    EXPECT_TRUE(price_feeds::WirePriceProviders::read_body(R"({"providers":[],"revision":0})"));
    // The array form applies the same exact match to provider codes as the object form.
    EXPECT_TRUE(fails_with_kind(
        price_feeds::WirePriceProviders::read_body(R"({"providers":[["Binance",true,null]],"revision":0})"),
        ErrorKind::UnknownVariant));
    EXPECT_FALSE(price_feeds::WirePriceProviders::read_body(R"({"providers":[]})"));
}

// An empty object is a complete envelope. Where revisions are given, each must be a number, and
// text such as "4" is not converted.
TEST(SavedFeedsEnvelopeJson, RevisionsDefaultToEmpty) {
    EXPECT_TRUE(price_feeds::SavedFeedsEnvelope::read_body("{}").value().revisions.empty());
    EXPECT_EQ(price_feeds::SavedFeedsEnvelope::read_body(R"({"revisions":{"i-1":4}})").value().revisions.at("i-1"), 4u);
    EXPECT_TRUE(fails_with_kind(price_feeds::SavedFeedsEnvelope::read_body(R"({"revisions":{"i-1":"4"}})"),
                                ErrorKind::InvalidType));
}

// ---- price history and saved prices ---------------------------------------------

TEST(PriceHistoryJson, GoldenEntryInObjectAndArrayForm) {
    // The four timestamps differ from one another, so a reader that mixes two of them up fails the
    // comparison.
    price_history::PriceHistoryEntry expected;
    expected.id = 41;
    expected.ticker = "OTP";
    expected.exchange = "XBUD";
    expected.price = "21500";
    expected.currency = "HUF";
    expected.price_type = "last_trade";
    expected.source = "feed";
    expected.source_url = "https://example.org/otp";
    expected.provider = "somewhere-else";  // not one of the eight codes: kept
    expected.quoted_on = "2025-06-20";
    expected.quoted_at = "2025-06-20T15:00:00.000Z";
    expected.fetched_at = "2025-06-20T15:01:00.000Z";
    expected.provider_updated_at = "2025-06-20T15:00:30.000Z";
    expected.created_at = "2025-06-20T15:02:00.000Z";
    expected.raw_price = "215";
    expected.raw_currency = "HUF";
    expected.raw_scale = "0.01";
    // The two flags have opposite values, so swapping them would show as well.
    expected.applied = false;
    expected.is_current = true;

    const auto object = price_history::PriceHistoryPage::read_body(
        R"({"history":[{"id":41,"ticker":"OTP","exchange":"XBUD","price":"21500","currency":"HUF",)"
        R"("price_type":"last_trade","source":"feed","source_url":"https://example.org/otp",)"
        R"("provider":"somewhere-else","quoted_on":"2025-06-20","quoted_at":"2025-06-20T15:00:00.000Z",)"
        R"("fetched_at":"2025-06-20T15:01:00.000Z","provider_updated_at":"2025-06-20T15:00:30.000Z",)"
        R"("created_at":"2025-06-20T15:02:00.000Z","raw_price":"215","raw_currency":"HUF","raw_scale":"0.01",)"
        R"("applied":false,"is_current":true}],"next_cursor":"c-2"})");
    ASSERT_TRUE(object) << object.error().description;
    EXPECT_EQ(object->history, std::vector<price_history::PriceHistoryEntry>{expected});
    EXPECT_EQ(object->next_cursor, "c-2");

    // Here the values have no names: the entry has to list all nineteen in field order, and the
    // page itself is an array of history and cursor.
    const auto array = price_history::PriceHistoryPage::read_body(
        R"([[[41,"OTP","XBUD","21500","HUF","last_trade","feed","https://example.org/otp","somewhere-else",)"
        R"("2025-06-20","2025-06-20T15:00:00.000Z","2025-06-20T15:01:00.000Z","2025-06-20T15:00:30.000Z",)"
        R"("2025-06-20T15:02:00.000Z","215","HUF","0.01",false,true]],null])");
    ASSERT_TRUE(array) << array.error().description;
    EXPECT_EQ(array->history, object->history);
    // The null in second place reads as no further page.
    EXPECT_FALSE(array->next_cursor);
}

// Separates the flag that may be missing from the one that may not be null.
TEST(PriceHistoryJson, AppliedAndCurrentFlags) {
    // Leaves the entry object open, so each case adds its flags and then closes the entry, the
    // list and the body. The many text fields it omits, such as source and quoted_on, are thereby
    // shown to be optional.
    const std::string head = R"({"history":[{"id":1,"ticker":"T","exchange":"X","price":"1","currency":"EUR")";
    // A null applied and, in the next check, an absent one both test as false.
    EXPECT_FALSE(price_history::PriceHistoryPage::read_body(head + R"(,"applied":null,"is_current":false}]})")
                     .value()
                     .history[0]
                     .applied);
    EXPECT_FALSE(
        price_history::PriceHistoryPage::read_body(head + R"(,"is_current":false}]})").value().history[0].applied);
    // is_current does not treat null as false; null is a type error here.
    EXPECT_TRUE(fails_with_kind(price_history::PriceHistoryPage::read_body(head + R"(,"is_current":null}]})"),
                                ErrorKind::InvalidType));
    // The cursor may be left out, but the history list may not, as the next line shows.
    EXPECT_TRUE(price_history::PriceHistoryPage::read_body(R"({"history":[]})").value().history.empty());
    EXPECT_FALSE(price_history::PriceHistoryPage::read_body(R"({"next_cursor":null})"));
}

// Only the count is required; the other fields fall back to empty values.
TEST(SavedPricesJson, DefaultsAndRetainedQuotes) {
    const auto bare = price_history::SavedPrices::read_body(R"({"saved":0})");
    ASSERT_TRUE(bare) << bare.error().description;
    // Comparing with a default-constructed value covers all the fields at once, including any
    // added later that take part in the comparison.
    EXPECT_EQ(*bare, price_history::SavedPrices{});

    // The retained quotes mix both forms: an object with nothing but an id, and an array of eleven
    // values in field order.
    const auto full = price_history::SavedPrices::read_body(
        R"({"saved":2,"price_history_ids":{"i-1":70},"saved_ids":["I-1"],"replayed_ids":["i-2"],)"
        R"("retained_quotes":[{"id":"i-3"},["i-4",71,"9.5","2025-06-20","bid","t","feed","binance","u","f","s"]],)"
        R"("saved_at":null})");
    ASSERT_TRUE(full) << full.error().description;
    EXPECT_EQ(full->price_history_ids.at("i-1"), 70u);
    ASSERT_EQ(full->retained_quotes.size(), 2u);
    // Only the id is set, so the comparison also proves that the other fields of the short form
    // stay at their defaults.
    price_history::SavedPriceObservation only_id;
    only_id.id = "i-3";
    EXPECT_EQ(full->retained_quotes[0], only_id);
    // The history id is the second value of the array and the source URL the last, so these two
    // checks catch a shift at either end.
    EXPECT_EQ(full->retained_quotes[1].current_price_history_id, 71u);
    EXPECT_EQ(full->retained_quotes[1].current_price_source_url, "s");
    EXPECT_FALSE(full->saved_at);

    EXPECT_TRUE(fails_with(price_history::SavedPrices::read_body(R"({"saved_ids":[],"saved_at":"t"})"),
                           ErrorKind::MissingField, "missing field `saved`"));
    // The count is unsigned, so -1 is a number of the right type but an invalid value.
    EXPECT_TRUE(fails_with(price_history::SavedPrices::read_body(R"({"saved":-1})"), ErrorKind::InvalidValue,
                           "invalid value: integer `-1`, expected usize"));
    // History ids must be numbers; the text "7" is not converted.
    EXPECT_FALSE(price_history::SavedPrices::read_body(R"({"saved":1,"price_history_ids":{"i":"7"}})"));
    // A retained quote without an id is refused, since nothing would tie it to an instrument.
    EXPECT_FALSE(price_history::SavedPrices::read_body(R"({"saved":1,"retained_quotes":[{"current_price":"1"}]})"));
    EXPECT_FALSE(price_history::SavedPrices::read_body(
        R"({"saved":1,"retained_quotes":[{"id":"i","current_price_history_id":-2}]})"));
    // The remaining five values have the right types, so the error comes from the count given as
    // text.
    EXPECT_TRUE(
        fails_with_kind(price_history::SavedPrices::read_body(R"(["3",{},[],[],[],null])"), ErrorKind::InvalidType));
}

// ---- exchange snapshots -------------------------------------------------------------

TEST(ExchangeSnapshotsJson, SegmentsAndPages) {
    using market_snapshots::BseSharesSnapshotResponse;
    using market_snapshots::BvbSharesSnapshotResponse;
    // Ends after a comma, so each case adds the segments field and closes the body.
    const std::string bse_head = R"({"source":"BSE","source_url":"https://x","fetched_at":"2025-06-20T10:00:00Z",)";
    const auto empty = BseSharesSnapshotResponse::read_body(bse_head + R"("segments":{}})");
    ASSERT_TRUE(empty) << empty.error().description;
    // A segment that is left out reads as an empty list.
    EXPECT_TRUE(empty->segments.main.empty());
    EXPECT_TRUE(empty->segments.xtend.empty());

    // The four rows are a number, a text, a nested array and an object; all are kept as raw JSON
    // values, without a check of their shape.
    const auto rows =
        BseSharesSnapshotResponse::read_body(bse_head + R"("segments":{"xtend":[1,"two",[3,[4]],{"b":1,"a":2}]}})");
    ASSERT_TRUE(rows) << rows.error().description;
    EXPECT_TRUE(rows->segments.main.empty());
    ASSERT_EQ(rows->segments.xtend.size(), 4u);
    EXPECT_EQ(json::to_compact(rows->segments.xtend[3]), R"({"b":1,"a":2})");  // keys in their order

    // Null is not the same as left out: it is refused for segments as a whole and, in the next
    // check, for a single segment.
    EXPECT_TRUE(fails_with_kind(BseSharesSnapshotResponse::read_body(bse_head + R"("segments":null})"),
                                ErrorKind::InvalidType));
    EXPECT_FALSE(BseSharesSnapshotResponse::read_body(bse_head + R"("segments":{"main":null}})"));
    EXPECT_TRUE(fails_with(BseSharesSnapshotResponse::read_body(R"({"source":"s","source_url":"u","fetched_at":"f"})"),
                           ErrorKind::MissingField, "missing field `segments`"));

    const std::string bvb_head = R"({"source":"BVB","source_url":"https://y","fetched_at":"f","pages":)";
    const auto pages = BvbSharesSnapshotResponse::read_body(bvb_head + R"({"regulated":"<r>","aero":"<a>"}})");
    ASSERT_TRUE(pages) << pages.error().description;
    // The pages are compared in field order. The second and fourth were not sent and read as empty
    // text, while aero, the third, is required, as the next check shows.
    EXPECT_EQ(pages->pages, (market_snapshots::BvbSharesPages{"<r>", "", "<a>", ""}));
    EXPECT_TRUE(fails_with(BvbSharesSnapshotResponse::read_body(bvb_head + R"({"regulated":"<r>"}})"),
                           ErrorKind::MissingField, "missing field `aero`"));
}

}  // namespace
}  // namespace norvex
