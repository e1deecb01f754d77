// The price-feed setting and the doomsday scenario, as read back from their
// decrypted, space-padded texts, and the liquidity names.
#include <gtest/gtest.h>

#include "json/reader.h"
#include "planning/doomsday.h"
#include "planning/inventory.h"
#include "portfolio/price_feeds.h"
#include "support/json_error_matchers.h"

namespace norvex {
namespace {

using json::ErrorKind;
using norvex::testing::fails_with;

// Adds spaces at the end until the text is `width` bytes long. A text already that long or longer
// comes back unchanged and is not cut, so the result is at least `width` long rather than exactly
// that.
std::string padded(std::string text, std::size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

// Reads in two steps, the JSON text first and then the record from the parsed value, and passes an
// error of either step on in the same result type. A text such as `null` gets through the first
// step and is refused by the second.
template <class R>
json::JsonResult<R> read_parsed(std::string_view text) {
    auto value = json::parse(text);
    if (!value) return fail(std::move(value).error());
    return R::from_json_value(std::move(*value));
}

using price_feeds::InstrumentPriceFeed;
using price_feeds::PriceScale;
using price_feeds::ProviderId;

// The written text is compared byte for byte, so the order of the members, the spelling of the
// keys and the absence of spaces are all fixed here. A change to any of them in the writer fails
// this test.
TEST(PriceFeedJson, GoldenRoundTripThroughThePaddedText) {
    const InstrumentPriceFeed feed{1, ProviderId::TwelveData, "VOD:LSE", format::Currency::GBP, PriceScale::Hundredth};
    constexpr std::string_view text =
        R"({"schema_version":1,"provider":"twelvedata","symbol":"VOD:LSE","quoteCurrency":"GBP","scale":"0.01"})";
    EXPECT_EQ(feed.write_json(), text);
    // The record is shorter than 256 bytes, so spaces follow its closing brace. The parser has to
    // take them as plain trailing whitespace, not as a second value.
    const auto read = read_parsed<InstrumentPriceFeed>(padded(feed.write_json(), 256));
    ASSERT_TRUE(read) << read.error().description;
    EXPECT_EQ(*read, feed);
}

// The reader takes more than the writer gives: an array in field order, an object in any order, an
// enumeration as a string or as a map of its name to null, and unknown keys, which it passes over.
// It does not judge the contents: versions 0 and 2, an empty symbol and the spaces around ` otp `
// are all kept as given.
TEST(PriceFeedJson, ReadsEveryFormTheRulesAllow) {
    struct Case {
        const char* text;
        InstrumentPriceFeed feed;
    };
    const Case cases[] = {
        {R"([1,"binance","BTCUSDC","USD","1"])",
         {1, ProviderId::Binance, "BTCUSDC", format::Currency::USD, PriceScale::One}},
        {R"({"scale":{"0.01":null},"quoteCurrency":{"HUF":null},"symbol":" otp ","provider":{"bse":null},"schema_version":2,"x":[{}]})",
         {2, ProviderId::Bse, " otp ", format::Currency::HUF, PriceScale::Hundredth}},
        {R"([0,"eulerpool","","EUR","1"])", {0, ProviderId::Eulerpool, "", format::Currency::EUR, PriceScale::One}},
    };
    for (const auto& c : cases) {
        const auto read = read_parsed<InstrumentPriceFeed>(c.text);
        // Ends the whole test at the first failed case, because the next line dereferences the
        // result and needs a value in it.
        ASSERT_TRUE(read) << c.text << ": " << read.error().description;
        EXPECT_EQ(*read, c.feed) << c.text;
    }
}

TEST(PriceFeedJson, RejectsWhatTheRecordForbids) {
    // Complete but for the scale and the closing brace, so the first three cases below differ only
    // in the scale they add.
    constexpr const char* head =
        R"({"schema_version":1,"provider":"binance","symbol":"BTCUSDC","quoteCurrency":"USD",)";
    struct Case {
        std::string text;
        ErrorKind kind;
        const char* description;
    };
    // The kind tells a wrong type from a wrong value: null for the version is InvalidType, while
    // 300 is an integer beyond the 255 a u8 holds and so InvalidValue. Scales compare as text, so
    // `0.010` is not `0.01`. In an array the elements are read in order: `["1"]` fails on its
    // first element's type before its length matters. With both symbol and scale missing, the
    // symbol is the one reported.
    const Case cases[] = {
        {std::string(head) + R"("scale":0.01})", ErrorKind::InvalidType,
         "invalid type: floating point `0.01`, expected string or map"},
        {std::string(head) + R"("scale":"0.010"})", ErrorKind::UnknownVariant,
         "unknown variant `0.010`, expected `1` or `0.01`"},
        {std::string(head) + R"("scale":{"1":{}}})", ErrorKind::InvalidType, "invalid type: map, expected unit"},
        {R"({"schema_version":1,"provider":"TwelveData","symbol":"X","quoteCurrency":"USD","scale":"1"})",
         ErrorKind::UnknownVariant,
         "unknown variant `TwelveData`, expected one of `binance`, `bse`, `bvb`, `coingecko`, `finnhub`, "
         "`twelvedata`, `alphavantage`, `eulerpool`"},
        {R"({"schema_version":1,"provider":{},"symbol":"X","quoteCurrency":"USD","scale":"1"})",
         ErrorKind::InvalidValue, "invalid value: map, expected map with a single key"},
        {R"(["1"])", ErrorKind::InvalidType, "invalid type: string \"1\", expected u8"},
        {R"([1,"binance","BTCUSDC","USD","1",null])", ErrorKind::InvalidLength,
         "invalid length 6, expected fewer elements in array"},
        {R"([1,"binance"])", ErrorKind::InvalidLength,
         "invalid length 2, expected struct InstrumentPriceFeed with 5 elements"},
        {R"({"schema_version":300,"provider":"binance","symbol":"X","quoteCurrency":"USD","scale":"1"})",
         ErrorKind::InvalidValue, "invalid value: integer `300`, expected u8"},
        {R"({"schema_version":null,"provider":"binance","symbol":"X","quoteCurrency":"USD","scale":"1"})",
         ErrorKind::InvalidType, "invalid type: null, expected u8"},
        {R"({"schema_version":1,"provider":"binance","symbol":5,"quoteCurrency":"USD","scale":"1"})",
         ErrorKind::InvalidType, "invalid type: integer `5`, expected a string"},
        {R"({"schema_version":1,"provider":"binance","quoteCurrency":"USD"})", ErrorKind::MissingField,
         "missing field `symbol`"},
        {"null", ErrorKind::InvalidType, "invalid type: null, expected struct InstrumentPriceFeed"},
        {R"("binance")", ErrorKind::InvalidType,
         "invalid type: string \"binance\", expected struct InstrumentPriceFeed"},
    };
    for (const auto& c : cases) {
        // EXPECT lets the remaining cases run after a failure, and the text printed after it tells
        // which case failed.
        EXPECT_TRUE(fails_with(read_parsed<InstrumentPriceFeed>(c.text), c.kind, c.description)) << c.text;
    }
}

// Calls the readers and writers of the single enumerations directly, with no record around them,
// so their errors are checked apart from the record's own reading.
TEST(PriceFeedJson, EnumerationReadersAndWriters) {
    EXPECT_EQ(price_feeds::provider_id_from_json_value(json::Value("alphavantage")).value(), ProviderId::AlphaVantage);
    EXPECT_EQ(price_feeds::price_scale_from_json_value(json::Value("0.01")).value(), PriceScale::Hundredth);
    // The number 1 is refused although `"1"` is a valid scale: the names are texts, and a number
    // is not converted to one.
    EXPECT_TRUE(fails_with(price_feeds::price_scale_from_json_value(json::Value(1)), ErrorKind::InvalidType,
                           "invalid type: integer `1`, expected string or map"));
    EXPECT_TRUE(fails_with(price_feeds::provider_id_from_json_value(json::Value("Binance")), ErrorKind::UnknownVariant,
                           "unknown variant `Binance`, expected one of `binance`, `bse`, `bvb`, `coingecko`, "
                           "`finnhub`, `twelvedata`, `alphavantage`, `eulerpool`"));
    json::Writer out;
    out.begin_object();
    // The provider's helper is given its key, while the scale's helper supplies `scale` itself.
    // Both write just a member, so the object has to be opened before them and closed after.
    json::write_field_provider(out, "provider", ProviderId::CoinGecko);
    json::write_scale_field(out, PriceScale::One);
    out.end_object();
    EXPECT_EQ(out.text(), R"({"provider":"coingecko","scale":"1"})");
}

using doomsday::DoomsdayScenario;

// The amounts are held as texts, not numbers: `1200.00` must come back with both zeros, and the
// array form below even takes `a` for an amount. Whether an amount makes sense is not decided by
// this reader.
TEST(DoomsdayScenarioJson, GoldenRoundTripThroughThePaddedText) {
    const DoomsdayScenario scenario{1, format::Currency::RON, "5000", "8000.5", "1200.00", "300"};
    constexpr std::string_view text =
        R"({"schema_version":1,"currency":"RON","spending":"5000","active":"8000.5","passive":"1200.00","investmentPassive":"300"})";
    EXPECT_EQ(scenario.write_json(), text);
    const auto read = read_parsed<DoomsdayScenario>(padded(scenario.write_json(), 1024));
    ASSERT_TRUE(read) << read.error().description;
    EXPECT_EQ(*read, scenario);
    // The array form, with a version the doomsday code refuses later.
    EXPECT_EQ(read_parsed<DoomsdayScenario>(R"([2,"EUR","a","b","c","d"])").value(),
              (DoomsdayScenario{2, format::Currency::EUR, "a", "b", "c", "d"}));
}

// The order of checks and the wording match the price feed's. Five elements are too few for the
// six fields and the message names the record, seven are too many and it names the array. Currency
// names are case-sensitive, so `eur` is an unknown variant.
TEST(DoomsdayScenarioJson, RejectsWhatTheRecordForbids) {
    struct Case {
        const char* text;
        ErrorKind kind;
        const char* description;
    };
    const Case cases[] = {
        {R"({"schema_version":1,"currency":"EUR","spending":"1","active":"1","passive":"1"})", ErrorKind::MissingField,
         "missing field `investmentPassive`"},
        {R"({"schema_version":1,"active":"1","passive":"1","investmentPassive":"1"})", ErrorKind::MissingField,
         "missing field `currency`"},
        {R"({"schema_version":300,"currency":"EUR","spending":"1","active":"1","passive":"1","investmentPassive":"1"})",
         ErrorKind::InvalidValue, "invalid value: integer `300`, expected u8"},
        {R"({"schema_version":1,"currency":"EUR","spending":100,"active":"1","passive":"1","investmentPassive":"1"})",
         ErrorKind::InvalidType, "invalid type: integer `100`, expected a string"},
        {R"({"schema_version":1,"currency":"eur","spending":"1","active":"1","passive":"1","investmentPassive":"1"})",
         ErrorKind::UnknownVariant, "unknown variant `eur`, expected one of `EUR`, `RON`, `USD`, `GBP`, `CHF`, `HUF`"},
        {R"([1,"EUR","1","1","1"])", ErrorKind::InvalidLength,
         "invalid length 5, expected struct DoomsdayScenario with 6 elements"},
        {R"([1,"EUR","1","1","1","1","1"])", ErrorKind::InvalidLength,
         "invalid length 7, expected fewer elements in array"},
        {"true", ErrorKind::InvalidType, "invalid type: boolean `true`, expected struct DoomsdayScenario"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(fails_with(read_parsed<DoomsdayScenario>(c.text), c.kind, c.description)) << c.text;
    }
}

// Checks the writing direction only. The names are lower case, unlike the enumerators, and are
// compared as whole JSON string values.
TEST(LiquidityJson, WrittenAsItsName) {
    EXPECT_EQ(inventory::liquidity_to_json_value(inventory::Liquidity::Liquid), json::Value("liquid"));
    EXPECT_EQ(inventory::liquidity_to_json_value(inventory::Liquidity::Illiquid), json::Value("illiquid"));
    EXPECT_EQ(inventory::liquidity_to_json_value(inventory::Liquidity::Locked), json::Value("locked"));
}

}  // namespace
}  // namespace norvex
