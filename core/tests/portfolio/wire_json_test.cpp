/*
 * Pins down how portfolio and broker answers are read from JSON, and how listings, trade types and
 * dividend details are written back. Two golden answers, which mix the object and the array form
 * of records, are compared with structures built by hand. The remaining tests mostly start from a
 * small valid text, change one thing and check the kind and the wording of the error, so a changed
 * message counts as a failure. Encrypted members are plain text at this level; nothing here
 * decrypts them.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "json/reader.h"
#include "json/writer.h"
#include "portfolio/wire.h"
#include "support/json_error_matchers.h"
#include "support/json_test_support.h"

namespace norvex::portfolio {
namespace {

using json::ErrorKind;
using norvex::testing::fails_with;
using norvex::testing::fails_with_kind;

using norvex::testing::parsed;

// An instrument in the array form with `count` of its 24 elements, every
// optional one null.
std::string instrument_array(std::size_t count) {
    // The first six positions: id, listing, asset type, ISIN, preferred price and details
    // revision. A count above 24 simply goes on with nulls, which gives an array that is too long.
    const std::vector<std::string> elements = {R"("ins-1")", R"(["VWCE","XETR","EUR"])", R"("ETF")",
                                               "null",       R"("last_trade")",          "4"};
    std::string text = "[";
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) text += ",";
        if (i < elements.size()) {
            text += elements[i];
        } else if (i == 11 || i == 12) {
            // Positions 11 and 12 are the price feed revision and the holdings count. Both are
            // numbers that refuse null, so a null here would fail for its type before the length
            // could be judged.
            text += "0";
        } else {
            text += "null";
        }
    }
    return text + "]";
}

// Instruments and trades each appear once as an object and once as an array, and the provider and
// the second trade's type are written as a map from the name to null. The first instrument also
// has an unknown key with nested content, which reading must pass over. The second holding has a
// null group and no dividends key at all, and the group's sort order is negative.
constexpr std::string_view PORTFOLIO_BODY = R"({
  "groups": [{"id": "grp-1", "name_encrypted": "v1.g.n", "revision": 2, "sort_order": -1}],
  "instruments": [
    {"id": "ins-1", "listing": {"ticker": "VWCE", "exchange": "XETR", "currency": "EUR"}, "asset_type": "ETF",
     "isin": "IE00BK5BQT80", "preferred_price": "last_trade", "details_revision": 4, "issuer_country": "IE",
     "income_country": null, "name_encrypted": "v1.n.c", "price_feed_encrypted": "v1.f.c",
     "price_feed_provider": {"twelvedata": null}, "price_feed_revision": 18446744073709551615,
     "holdings_count": 1, "public_name": "Vanguard FTSE All-World", "current_price_history_id": 77,
     "current_price": "128.4", "current_price_quoted_on": "2025-06-20",
     "current_price_quoted_at": "2025-06-20T15:30:00.000Z", "current_price_type": "last_trade",
     "current_price_provider": "twelvedata", "current_price_source": "XETR",
     "current_price_updated_at": "2025-06-20T15:31:00.000Z", "current_price_fetched_at": "2025-06-20T15:32:00.000Z",
     "current_price_source_url": "https://example.org/vwce", "unknown": {"deep": [[[1]]]}},
    ["ins-2", ["BTC", "XCRY", "USD"], "crypto", null, "bid", 0, null, null, null, null, null, 0, 0,
     null, null, null, null, null, null, null, null, null, null, null]
  ],
  "holdings": [
    {"id": "hold-1", "broker_id": "brk-1", "group_id": "grp-1", "instrument_id": "ins-1",
     "transactions": [
       {"id": "tr-1", "type": "buy", "revision": 1, "traded_on": "2025-01-15", "settled_on": "2025-01-17",
        "units_encrypted": "v1.u", "unit_price_encrypted": "v1.p", "commission_encrypted": "v1.c",
        "reference_encrypted": "v1.r"},
       ["tr-2", {"sell": null}, 3, "2025-06-20", 1, null, "v1.u2", "v1.p2", "v1.c2", null, "v1.t", "v1.w",
        "USD", "v1.x", null, null, null]
     ],
     "dividends": [
       {"id": "div-1", "revision": 1, "received_on": "2025-03-01", "currency": "EUR",
        "amount_encrypted": "v1.a", "dividend_details_encrypted": "v1.d"}
     ],
     "ledger_revision": 5, "details_revision": 6},
    {"id": "hold-2", "broker_id": "brk-1", "group_id": null, "instrument_id": "ins-2", "transactions": [],
     "ledger_revision": 0, "details_revision": 0}
  ]
}
)";

// Members left unset stand for keys that are null or absent, such as the income country of
// "ins-1", and for the zeros in the array of "ins-2". The comparison therefore covers the defaults
// too.
WirePortfolio expected_portfolio() {
    WirePortfolio portfolio;
    portfolio.groups = {{"grp-1", "v1.g.n", 2, -1}};

    WireInstrument vwce;
    vwce.id = "ins-1";
    vwce.listing = {"VWCE", "XETR", Currency::EUR};
    vwce.asset_type = "ETF";
    vwce.isin = "IE00BK5BQT80";
    vwce.preferred_price = "last_trade";
    vwce.details_revision = 4;
    vwce.issuer_country = "IE";
    vwce.name_encrypted = "v1.n.c";
    vwce.price_feed_encrypted = "v1.f.c";
    // The text has {"twelvedata": null} here; a map with that single entry must read like the
    // plain name.
    vwce.price_feed_provider = price_feeds::ProviderId::TwelveData;
    // The largest u64, 2^64 - 1. It fits neither a signed 64-bit integer nor, exactly, a double,
    // so it shows that the number is read as unsigned.
    vwce.price_feed_revision = 18446744073709551615u;
    vwce.holdings_count = 1;
    vwce.public_name = "Vanguard FTSE All-World";
    vwce.current_price_history_id = 77;
    vwce.current_price = "128.4";
    vwce.current_price_quoted_on = "2025-06-20";
    vwce.current_price_quoted_at = "2025-06-20T15:30:00.000Z";
    vwce.current_price_type = "last_trade";
    // Kept as text, in contrast to price_feed_provider, which becomes one of a fixed set of ids.
    vwce.current_price_provider = "twelvedata";
    vwce.current_price_source = "XETR";
    vwce.current_price_updated_at = "2025-06-20T15:31:00.000Z";
    vwce.current_price_fetched_at = "2025-06-20T15:32:00.000Z";
    vwce.current_price_source_url = "https://example.org/vwce";

    WireInstrument btc;
    btc.id = "ins-2";
    btc.listing = {"BTC", "XCRY", Currency::USD};
    btc.asset_type = "crypto";
    btc.preferred_price = "bid";
    portfolio.instruments = {vwce, btc};

    WireTrade buy;
    buy.id = "tr-1";
    buy.type = TradeType::Buy;
    buy.revision = 1;
    buy.traded_on = "2025-01-15";
    buy.settled_on = "2025-01-17";
    buy.units_encrypted = "v1.u";
    buy.unit_price_encrypted = "v1.p";
    buy.commission_encrypted = "v1.c";
    buy.reference_encrypted = "v1.r";

    WireTrade sell;
    sell.id = "tr-2";
    sell.type = TradeType::Sell;
    sell.revision = 3;
    sell.traded_on = "2025-06-20";
    // In the array form position alone gives the meaning: the 1 that follows the trade date is the
    // sequence. Nulls leave their members unset, so this trade has neither a settlement date nor a
    // reference.
    sell.sequence = 1;
    sell.units_encrypted = "v1.u2";
    sell.unit_price_encrypted = "v1.p2";
    sell.commission_encrypted = "v1.c2";
    sell.tax_snapshot_encrypted = "v1.t";
    sell.withheld_encrypted = "v1.w";
    sell.execution_currency = Currency::USD;
    sell.execution_rate_encrypted = "v1.x";

    WirePortfolioHolding first;
    first.id = "hold-1";
    first.broker_id = "brk-1";
    first.group_id = "grp-1";
    first.instrument_id = "ins-1";
    first.transactions = {buy, sell};
    first.dividends = {{"div-1", 1, "2025-03-01", Currency::EUR, "v1.a", "v1.d"}};
    first.ledger_revision = 5;
    first.details_revision = 6;

    // The null group, the missing dividends and the two revisions of 0 all match the defaults, so
    // only the ids and the instrument are set.
    WirePortfolioHolding second;
    second.id = "hold-2";
    second.broker_id = "brk-1";
    second.instrument_id = "ins-2";
    portfolio.holdings = {first, second};
    return portfolio;
}

TEST(PortfolioWireJson, GoldenPortfolioAnswerInObjectAndArrayForms) {
    auto portfolio = WirePortfolio::read_body(PORTFOLIO_BODY);
    ASSERT_TRUE(portfolio.has_value()) << portfolio.error().description;
    EXPECT_EQ(*portfolio, expected_portfolio());
}

TEST(PortfolioWireJson, GoldenBrokersAnswer) {
    // The first broker is an object whose treatments use both forms; the second is an array of 9
    // that ends before the treatments. The base currencies "eur" and "XYZ" are kept as written,
    // while a listing's currency must be one of the known codes.
    constexpr std::string_view body = R"([
      {"id": "brk-1", "revision": 3, "display_name_encrypted": "v1.d", "account_name_encrypted": "v1.a",
       "account_label_encrypted": null, "sale_fee_rate_encrypted": "v1.s", "legal_entity": "Broker Ireland",
       "entity_country": "IE", "base_currency": "eur",
       "treatments": [{"revision": 2, "residence_encrypted": "v1.r", "withholding": "yes",
                       "effective_from": "2024-01-01", "note_encrypted": "v1.n", "recorded_on": "2024-01-02"},
                      [3, "v1.r2", "unknown", null, null, "2024-02-02"]]},
      ["brk-2", 1, "v1.d2", null, null, null, null, null, "XYZ"]
    ])";
    auto brokers = WireBroker::read_list_body(body);
    ASSERT_TRUE(brokers.has_value()) << brokers.error().description;

    WireBroker first;
    first.id = "brk-1";
    first.revision = 3;
    first.display_name_encrypted = "v1.d";
    first.account_name_encrypted = "v1.a";
    first.sale_fee_rate_encrypted = "v1.s";
    first.legal_entity = "Broker Ireland";
    first.entity_country = "IE";
    first.base_currency = "eur";
    // The members stand in the order of the array form: revision, residence, withholding, start
    // date, note and recording date.
    first.treatments = {{2, "v1.r", "yes", "2024-01-01", "v1.n", "2024-01-02"},
                        {3, "v1.r2", "unknown", std::nullopt, std::nullopt, "2024-02-02"}};
    WireBroker second;
    second.id = "brk-2";
    second.revision = 1;
    second.display_name_encrypted = "v1.d2";
    second.base_currency = "XYZ";
    EXPECT_EQ(*brokers, (std::vector<WireBroker>{first, second}));

    // Whitespace around the list is accepted, and an empty list is a valid answer. null and an
    // object are not taken for an empty list, and a second value after the first is a syntax
    // error.
    EXPECT_EQ(WireBroker::read_list_body("  []\n")->size(), 0u);
    EXPECT_TRUE(fails_with(WireBroker::read_list_body("null"), ErrorKind::InvalidType,
                           "invalid type: null, expected a sequence"));
    EXPECT_TRUE(
        fails_with(WireBroker::read_list_body("{}"), ErrorKind::InvalidType, "invalid type: map, expected a sequence"));
    EXPECT_TRUE(fails_with_kind(WireBroker::read_list_body("[] []"), ErrorKind::Syntax));
}

// One refused input: the JSON text, with the error kind and the message expected for it. The name
// is printed when the row fails, to tell it from the others in the loop.
struct FailureCase {
    const char* name;
    std::string text;
    ErrorKind kind;
    std::string description;
};

// The required members without the surrounding braces, so a test can append more keys before
// closing the object. The details revision must keep this exact spelling, because
// InstrumentFailures searches for it to replace it.
constexpr std::string_view MINIMAL_INSTRUMENT =
    R"("id":"i","listing":{"ticker":"VWCE","exchange":"XETR","currency":"EUR"},"asset_type":"ETF",)"
    R"("preferred_price":"last_trade","details_revision":1)";

// `extra` holds whole members, such as "holdings_count":null, and follows the required ones. It
// must not be empty, because the comma before it is written in any case.
std::string instrument_with(std::string_view extra) {
    return "{" + std::string(MINIMAL_INSTRUMENT) + "," + std::string(extra) + "}";
}

TEST(PortfolioWireJson, InstrumentReadsWithDefaultsAndOptionalNulls) {
    auto minimal = WireInstrument::from_json_value(parsed("{" + std::string(MINIMAL_INSTRUMENT) + "}"));
    ASSERT_TRUE(minimal.has_value()) << minimal.error().description;
    // A number whose key is absent reads as 0, whereas null for the same key is refused in
    // InstrumentFailures.
    EXPECT_EQ(minimal->price_feed_revision, 0u);
    EXPECT_EQ(minimal->holdings_count, 0u);
    EXPECT_FALSE(minimal->price_feed_encrypted.has_value());
    EXPECT_FALSE(minimal->price_feed_provider.has_value());
    EXPECT_FALSE(minimal->current_price.has_value());

    // For optional members null means the same as leaving out the key.
    auto nulls = WireInstrument::from_json_value(
        parsed(instrument_with(R"("current_price_history_id":null,"price_feed_provider":null)")));
    ASSERT_TRUE(nulls.has_value());
    EXPECT_FALSE(nulls->current_price_history_id.has_value());
    EXPECT_FALSE(nulls->price_feed_provider.has_value());

    // The provider without its feed reads; the decoder is the one to refuse it.
    auto provider = WireInstrument::from_json_value(parsed(instrument_with(R"("price_feed_provider":"binance")")));
    ASSERT_TRUE(provider.has_value());
    EXPECT_EQ(provider->price_feed_provider, price_feeds::ProviderId::Binance);

    // 24 is the one length that reads; the failure rows try 23 and 25. The listing inside is an
    // array too, so both levels use the short form.
    auto array = WireInstrument::from_json_value(parsed(instrument_array(24)));
    ASSERT_TRUE(array.has_value()) << array.error().description;
    EXPECT_EQ(array->listing, (Listing{"VWCE", "XETR", Currency::EUR}));
    EXPECT_EQ(array->details_revision, 4u);
}

TEST(PortfolioWireJson, InstrumentFailures) {
    // With both the listing and the revision absent, only the listing is named, so one missing
    // member is reported at a time. For an array that is too short, the length in the message is
    // the position, counted from 0, of the first element that cannot be left out: 23 elements stop
    // at 23, but 9 elements pass over position 9 and stop at 10. For an array that is too long it
    // is the full length, 25.
    const std::vector<FailureCase> cases = {
        {"no listing nor revision", R"({"id":"i","asset_type":"ETF","preferred_price":"bid"})", ErrorKind::MissingField,
         "missing field `listing`"},
        {"no preferred price", R"({"id":"i","listing":["A","XETR","EUR"],"asset_type":"ETF","details_revision":1})",
         ErrorKind::MissingField, "missing field `preferred_price`"},
        {"price feed revision null", instrument_with(R"("price_feed_revision":null)"), ErrorKind::InvalidType,
         "invalid type: null, expected u64"},
        {"holdings count null", instrument_with(R"("holdings_count":null)"), ErrorKind::InvalidType,
         "invalid type: null, expected usize"},
        {"current price as number", instrument_with(R"("current_price":12.5)"), ErrorKind::InvalidType,
         "invalid type: floating point `12.5`, expected a string"},
        {"provider in capitals", instrument_with(R"("price_feed_provider":"Binance")"), ErrorKind::UnknownVariant,
         "unknown variant `Binance`, expected one of `binance`, `bse`, `bvb`, `coingecko`, `finnhub`, "
         "`twelvedata`, `alphavantage`, `eulerpool`"},
        {"array of 23", instrument_array(23), ErrorKind::InvalidLength,
         "invalid length 23, expected struct WireInstrument with 24 elements"},
        {"array of 9", instrument_array(9), ErrorKind::InvalidLength,
         "invalid length 10, expected struct WireInstrument with 24 elements"},
        {"array of 25", instrument_array(25), ErrorKind::InvalidLength,
         "invalid length 25, expected fewer elements in array"},
        {"a string", R"("ins-1")", ErrorKind::InvalidType,
         "invalid type: string \"ins-1\", expected struct WireInstrument"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(fails_with(WireInstrument::from_json_value(parsed(c.text)), c.kind, c.description)) << c.name;
    }

    // Each row takes the place of the revision 1. 3.0 has the wrong type although its value is
    // whole, while -3 is an integer outside the range of u64, so the kinds differ.
    const std::vector<FailureCase> revisions = {
        {"float", "3.0", ErrorKind::InvalidType, "invalid type: floating point `3.0`, expected u64"},
        {"string", R"("3")", ErrorKind::InvalidType, "invalid type: string \"3\", expected u64"},
        {"negative", "-3", ErrorKind::InvalidValue, "invalid value: integer `-3`, expected u64"},
    };
    for (const auto& c : revisions) {
        std::string text = std::string(MINIMAL_INSTRUMENT);
        // 20 is the length of the text being replaced, from its opening quote through the digit 1.
        // It has to change together with that text, or the result is no longer the JSON intended.
        text.replace(text.find("\"details_revision\":1"), 20, "\"details_revision\":" + c.text);
        EXPECT_TRUE(fails_with(WireInstrument::from_json_value(parsed("{" + text + "}")), c.kind, c.description))
            << c.name;
    }
}

TEST(PortfolioWireJson, ListingCurrencyIsOneOfTheSixCodes) {
    auto array = Listing::from_json_value(parsed(R"(["VWCE","XETR","EUR"])"));
    ASSERT_TRUE(array.has_value());
    EXPECT_EQ(*array, (Listing{"VWCE", "XETR", Currency::EUR}));
    // Codes match by exact case, so "eur" is refused here although a broker's base currency
    // accepts it.
    EXPECT_TRUE(fails_with(Listing::from_json_value(parsed(R"({"ticker":"A","exchange":"X","currency":"eur"})")),
                           ErrorKind::UnknownVariant,
                           "unknown variant `eur`, expected one of `EUR`, `RON`, `USD`, `GBP`, `CHF`, `HUF`"));
    // This object and the next also lack the asset type and other required members, yet the
    // listing's error is the one reported. Members are read as they are met, and absent ones are
    // noticed only after that.
    EXPECT_TRUE(fails_with(WireInstrument::from_json_value(parsed(R"({"id":"i","listing":["A","X","XYZ"]})")),
                           ErrorKind::UnknownVariant,
                           "unknown variant `XYZ`, expected one of `EUR`, `RON`, `USD`, `GBP`, `CHF`, `HUF`"));
    EXPECT_TRUE(fails_with(WireInstrument::from_json_value(parsed(R"({"id":"i","listing":null})")),
                           ErrorKind::InvalidType, "invalid type: null, expected struct Listing"));

    // Writing gives the object form, with the keys in this order, although reading also takes the
    // array.
    const json::Value written = Listing{"VWCE", "XETR", Currency::EUR}.to_json_value();
    EXPECT_EQ(json::to_compact(written), R"({"ticker":"VWCE","exchange":"XETR","currency":"EUR"})");
}

TEST(PortfolioWireJson, BrokerShapes) {
    // Has only the members a treatment cannot do without; the start date and the note are left
    // out, and the last check of this test expects them to be absent.
    constexpr std::string_view treatment = R"({"revision":1,"residence_encrypted":"v1.r","withholding":"no",)"
                                           R"("recorded_on":"2024-01-01"})";
    auto without = WireBroker::from_json_value(
        parsed(R"({"id":"b","revision":1,"display_name_encrypted":"v1.d","base_currency":"EUR"})"));
    ASSERT_TRUE(without.has_value());
    EXPECT_TRUE(without->treatments.empty());
    EXPECT_FALSE(without->account_name_encrypted || without->account_label_encrypted ||
                 without->sale_fee_rate_encrypted || without->legal_entity || without->entity_country);

    // The treatments are the tenth element and may be missing from the array, so 9 elements read
    // and give an empty list.
    auto nine = WireBroker::from_json_value(parsed(R"(["b",1,"v1.d",null,null,null,null,null,"EUR"])"));
    ASSERT_TRUE(nine.has_value());
    EXPECT_TRUE(nine->treatments.empty());
    auto ten = WireBroker::from_json_value(
        parsed(R"(["b",1,"v1.d",null,null,null,null,null,"EUR",[)" + std::string(treatment) + "]]"));
    ASSERT_TRUE(ten.has_value());
    EXPECT_EQ(ten->treatments.size(), 1u);

    // The treatments may be left out, but null in their place is refused. An array of 8 lacks
    // position 8, the base currency, which has no default. With 4 elements, positions 4 and 5 are
    // passed over and position 6 is the first that must be there, hence the length 6. The array of
    // 11 reports its full length, because everything was read and one element remained.
    const std::vector<FailureCase> cases = {
        {"treatments null",
         R"({"id":"b","revision":1,"display_name_encrypted":"d","base_currency":"E","treatments":null})",
         ErrorKind::InvalidType, "invalid type: null, expected a sequence"},
        {"treatment without recorded_on",
         R"({"id":"b","revision":1,"display_name_encrypted":"d","base_currency":"E",)"
         R"("treatments":[{"revision":1,"residence_encrypted":"r","withholding":"no"}]})",
         ErrorKind::MissingField, "missing field `recorded_on`"},
        {"no base currency", R"({"id":"b","revision":1,"display_name_encrypted":"d"})", ErrorKind::MissingField,
         "missing field `base_currency`"},
        {"base currency null", R"({"id":"b","revision":1,"display_name_encrypted":"d","base_currency":null})",
         ErrorKind::InvalidType, "invalid type: null, expected a string"},
        {"array of 8", R"(["b",1,"d",null,null,null,null,null])", ErrorKind::InvalidLength,
         "invalid length 8, expected struct WireBroker with 10 elements"},
        {"array of 4", R"(["b",1,"d",null])", ErrorKind::InvalidLength,
         "invalid length 6, expected struct WireBroker with 10 elements"},
        {"array of 11", R"(["b",1,"d",null,null,null,null,null,"EUR",[],null])", ErrorKind::InvalidLength,
         "invalid length 11, expected fewer elements in array"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(fails_with(WireBroker::from_json_value(parsed(c.text)), c.kind, c.description)) << c.name;
    }
    // Position 4, the note, may be missing, but position 5, the recording date, may not, so 4
    // elements are reported as length 5.
    EXPECT_TRUE(fails_with(WireBrokerTreatment::from_json_value(parsed(R"([1,"r","no",null])")),
                           ErrorKind::InvalidLength,
                           "invalid length 5, expected struct WireBrokerTreatment with 6 elements"));
    auto treatments = WireBrokerTreatment::list_from_json_value(parsed("[" + std::string(treatment) + "]"));
    ASSERT_TRUE(treatments.has_value());
    EXPECT_FALSE((*treatments)[0].effective_from || (*treatments)[0].note_encrypted);
}

// Replaces the holding of the golden answer by `holding`.
std::string portfolio_with_holding(std::string_view holding) {
    // The instruments stay empty although holding_with names instrument "i". The answer still
    // reads, so reading does not check that the ids in a holding exist.
    return R"({"instruments":[],"holdings":[)" + std::string(holding) + "]}";
}

// The smallest trade in object form. Tests alter it by searching for a quoted value such as "buy"
// or "u" and changing the first match, so a new member must not bring the same quoted text in
// earlier.
constexpr std::string_view TRADE =
    R"({"id":"t","type":"buy","revision":1,"traded_on":"2025-01-01","units_encrypted":"u",)"
    R"("unit_price_encrypted":"p","commission_encrypted":"c"})";
// The row without an amount cuts out that member together with its comma. The JSON stays well
// formed because another member follows, so the amount must not become the last one.
constexpr std::string_view DIVIDEND =
    R"({"id":"d","revision":1,"received_on":"2025-01-01","currency":"EUR","amount_encrypted":"a",)"
    R"("dividend_details_encrypted":"x"})";

// Both arguments are the inside of a list: records separated by commas, without the brackets. With
// no dividends the key is left out altogether instead of being written as an empty list, so such a
// holding also exercises the absent key.
std::string holding_with(std::string_view transactions, std::string_view dividends = {}) {
    std::string text = R"({"id":"h","broker_id":"b","instrument_id":"i","ledger_revision":1,"details_revision":1,)";
    text += R"("transactions":[)" + std::string(transactions) + "]";
    if (!dividends.empty()) text += R"(,"dividends":[)" + std::string(dividends) + "]";
    return text + "}";
}

TEST(PortfolioWireJson, PortfolioAnswerShapes) {
    // The groups key may be absent and then reads as no groups, while null in its place is refused
    // in the rows below.
    auto empty = WirePortfolio::read_body(R"({"instruments":[],"holdings":[]})");
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->groups.empty());

    auto no_dividends = WirePortfolio::read_body(portfolio_with_holding(holding_with(TRADE)));
    ASSERT_TRUE(no_dividends.has_value()) << no_dividends.error().description;
    EXPECT_TRUE(no_dividends->holdings[0].dividends.empty());
    EXPECT_FALSE(no_dividends->holdings[0].group_id.has_value());
    EXPECT_FALSE(no_dividends->holdings[0].transactions[0].sequence.has_value());
    EXPECT_FALSE(no_dividends->holdings[0].transactions[0].tax_snapshot_encrypted.has_value());

    // Changes the first match in the trade and wraps the result into a whole answer. If the text
    // is not found, std::string::replace throws, so a row cannot go on with an unchanged trade.
    auto object_trade = [](std::string_view replace, std::string_view with) {
        std::string trade(TRADE);
        trade.replace(trade.find(replace), replace.size(), with);
        return portfolio_with_holding(holding_with(trade));
    };
    // The trade stays valid here, so an error can only come from the dividend that was changed.
    auto dividend_with = [](std::string_view replace, std::string_view with) {
        std::string dividend(DIVIDEND);
        dividend.replace(dividend.find(replace), replace.size(), with);
        return portfolio_with_holding(holding_with(TRADE, dividend));
    };
    // The first 16 of a trade's 17 elements, without brackets. As they stand they are one short;
    // with ",null" added further down they read, so the last element may be null but not absent.
    const std::string trade_values =
        R"("t","buy",1,"2025-01-01",null,null,"u","p","c",null,null,null,null,null,null,null)";

    // null is answered according to the member: a text expects "a string", while a currency, read
    // as one of a set of names, expects "string or map". A group's revision is unsigned and
    // refuses -1, whereas its sort order is signed and takes -7 at the end of this test.
    const std::vector<FailureCase> cases = {
        {"groups null", R"({"groups":null,"instruments":[],"holdings":[]})", ErrorKind::InvalidType,
         "invalid type: null, expected a sequence"},
        {"negative group revision",
         R"({"groups":[{"id":"g","name_encrypted":"n","revision":-1}],"instruments":[],"holdings":[]})",
         ErrorKind::InvalidValue, "invalid value: integer `-1`, expected u64"},
        {"holding without transactions",
         portfolio_with_holding(
             R"({"id":"h","broker_id":"b","instrument_id":"i","ledger_revision":1,"details_revision":1})"),
         ErrorKind::MissingField, "missing field `transactions`"},
        {"trade array of 16", portfolio_with_holding(holding_with("[" + trade_values + "]")), ErrorKind::InvalidLength,
         "invalid length 16, expected struct WireTrade with 17 elements"},
        {"type in capitals", object_trade(R"("buy")", R"("Buy")"), ErrorKind::UnknownVariant,
         "unknown variant `Buy`, expected `buy` or `sell`"},
        {"type purchase", object_trade(R"("buy")", R"("purchase")"), ErrorKind::UnknownVariant,
         "unknown variant `purchase`, expected `buy` or `sell`"},
        {"type object with 1", object_trade(R"("buy")", R"({"buy":1})"), ErrorKind::InvalidType,
         "invalid type: integer `1`, expected unit"},
        {"units null", object_trade(R"("u")", "null"), ErrorKind::InvalidType, "invalid type: null, expected a string"},
        {"dividend currency null", dividend_with(R"("EUR")", "null"), ErrorKind::InvalidType,
         "invalid type: null, expected string or map"},
        {"dividend without amount", dividend_with(R"("amount_encrypted":"a",)", ""), ErrorKind::MissingField,
         "missing field `amount_encrypted`"},
        {"trailing value", R"({"instruments":[],"holdings":[]} {})", ErrorKind::Syntax, ""},
    };
    for (const auto& c : cases) {
        auto read = WirePortfolio::read_body(c.text);
        // For a syntax error only the kind is compared, which is why that row leaves its
        // description empty.
        if (c.kind == ErrorKind::Syntax) {
            EXPECT_TRUE(fails_with_kind(read, c.kind)) << c.name;
        } else {
            EXPECT_TRUE(fails_with(read, c.kind, c.description)) << c.name;
        }
    }

    auto seventeen = WirePortfolio::read_body(portfolio_with_holding(holding_with("[" + trade_values + ",null]")));
    ASSERT_TRUE(seventeen.has_value()) << seventeen.error().description;
    auto object_form = WirePortfolio::read_body(object_trade(R"("buy")", R"({"buy":null})"));
    ASSERT_TRUE(object_form.has_value());
    EXPECT_EQ(object_form->holdings[0].transactions[0].type, TradeType::Buy);
    auto negative_sort = WirePortfolio::read_body(
        R"({"groups":[{"id":"g","name_encrypted":"n","revision":1,"sort_order":-7}],"instruments":[],"holdings":[]})");
    ASSERT_TRUE(negative_sort.has_value());
    EXPECT_EQ(negative_sort->groups[0].sort_order, -7);
}

TEST(PortfolioWireJson, TradeTypeReadersAndWriters) {
    // A trade type is either its plain name or a map in which that name leads to null; both must
    // give the same value.
    EXPECT_EQ(trade_type_from_json_value(json::Value("sell")).value(), TradeType::Sell);
    EXPECT_EQ(trade_type_from_json_value(parsed(R"({"sell":null})")).value(), TradeType::Sell);
    // The map needs exactly one key, so none and two are refused with the same message. What the
    // key leads to must be null: an empty object is no substitute, and neither is 1. Names match
    // by exact case.
    const std::vector<FailureCase> cases = {
        {"empty object as unit", R"({"sell":{}})", ErrorKind::InvalidType, "invalid type: map, expected unit"},
        {"number as unit", R"({"sell":1})", ErrorKind::InvalidType, "invalid type: integer `1`, expected unit"},
        {"empty object", "{}", ErrorKind::InvalidValue, "invalid value: map, expected map with a single key"},
        {"both names", R"({"buy":null,"sell":null})", ErrorKind::InvalidValue,
         "invalid value: map, expected map with a single key"},
        {"number", "0", ErrorKind::InvalidType, "invalid type: integer `0`, expected string or map"},
        {"capitals", R"("BUY")", ErrorKind::UnknownVariant, "unknown variant `BUY`, expected `buy` or `sell`"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(fails_with(trade_type_from_json_value(parsed(c.text)), c.kind, c.description)) << c.name;
    }

    // The object is left open, so the expected text has no closing brace. It shows that no comma
    // is written before the first member.
    json::Writer first;
    first.begin_object();
    json::write_field_trade_type(first, "type", TradeType::Sell);
    EXPECT_EQ(first.text(), R"({"type":"sell")");
    // Here another member comes first, so a comma must separate the two.
    json::Writer later;
    later.begin_object();
    later.key("ref");
    later.string("tx_1");
    json::write_field_trade_type(later, "type", TradeType::Buy);
    later.end_object();
    EXPECT_EQ(later.text(), R"({"ref":"tx_1","type":"buy"})");

    // Adds the member to a JSON value instead of writing text directly; both ways must give the
    // same key and name.
    json::Object object;
    json::value_field_trade_type(object, "type", TradeType::Sell);
    EXPECT_EQ(json::to_compact(json::Value(std::move(object))), R"({"type":"sell"})");
}

TEST(PortfolioWireJson, DividendDetails) {
    // In the object form each member may be absent, and the result then equals a default-built
    // one.
    auto empty = DividendDetailsJson::read_json("{}");
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(*empty, DividendDetailsJson{});

    auto tax_null = DividendDetailsJson::read_json(R"({"gross":"10","tax":null,"credited":"8.5"})");
    ASSERT_TRUE(tax_null.has_value());
    EXPECT_EQ(tax_null->gross, "10");
    EXPECT_EQ(tax_null->credited, "8.5");
    EXPECT_FALSE(tax_null->tax.has_value());

    // Goes into the surrounding text as a nested object, not as a string that holds JSON.
    constexpr std::string_view snapshot =
        R"({"version":1,"inputs":{"residence":"RO","source":"US","filing":"RON","fx":"4.9"},)"
        R"("event":{"kind":"dividend","date":"2024-03-08","currency":"USD","base":"100","cash":"100","withheld":"15"}})";
    auto with_tax = DividendDetailsJson::read_json(R"({"tax":)" + std::string(snapshot) + "}");
    ASSERT_TRUE(with_tax.has_value()) << with_tax.error().description;
    ASSERT_TRUE(with_tax->tax.has_value());
    EXPECT_EQ(with_tax->tax->event.withheld, "15");

    // The array form needs its sixth element, the tax, even if it is only null; five texts alone
    // are refused below.
    auto five_and_null = DividendDetailsJson::read_json(R"(["10","1.5","0.2","1","8.3",null])");
    ASSERT_TRUE(five_and_null.has_value());
    EXPECT_EQ(five_and_null->credited, "8.3");
    EXPECT_FALSE(five_and_null->tax.has_value());

    // The encoder's object: all six keys in order, absent ones null.
    EXPECT_EQ(five_and_null->write_json(),
              R"({"gross":"10","withheld":"1.5","fees":"0.2","rate":"1","credited":"8.3","tax":null})");
    // with_tax sets nothing but the tax, so the round trip also covers the texts left at their
    // defaults. They must be written in a form the reader takes back, and it refuses null for
    // gross.
    EXPECT_EQ(DividendDetailsJson::read_json(with_tax->write_json()).value(), *with_tax);

    // A text may be absent but not null, in contrast to the tax, which may be either. In the array
    // form the first four texts may be missing, but position 4, the credited amount, may not, so
    // an empty array and four texts both report length 4, and five texts report 5. A repeated key
    // is refused even when both values are equal.
    const std::vector<FailureCase> cases = {
        {"gross null", R"({"gross":null})", ErrorKind::InvalidType, "invalid type: null, expected a string"},
        {"gross number", R"({"gross":12.5})", ErrorKind::InvalidType,
         "invalid type: floating point `12.5`, expected a string"},
        {"empty array", "[]", ErrorKind::InvalidLength,
         "invalid length 4, expected struct DividendDetailsJson with 6 elements"},
        {"four texts", R"(["1","2","3","4"])", ErrorKind::InvalidLength,
         "invalid length 4, expected struct DividendDetailsJson with 6 elements"},
        {"five texts", R"(["1","2","3","4","5"])", ErrorKind::InvalidLength,
         "invalid length 5, expected struct DividendDetailsJson with 6 elements"},
        {"a string", R"("x")", ErrorKind::InvalidType,
         "invalid type: string \"x\", expected struct DividendDetailsJson"},
        {"gross twice", R"({"gross":"1","gross":"1"})", ErrorKind::DuplicateField, "duplicate field `gross`"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(fails_with(DividendDetailsJson::read_json(c.text), c.kind, c.description)) << c.name;
    }
}

}  // namespace
}  // namespace norvex::portfolio
