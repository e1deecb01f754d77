/*
 * Checks how an instrument's price feed is validated, stored, suggested and turned into a provider
 * request, together with the venue lookups this relies on. Several tests walk a table of cases
 * through one price_feeds function and print the input of the case that failed. The storage test
 * seals a feed, decrypts it by hand to check the exact plaintext, then seals altered plaintexts
 * and expects the decoder to refuse them. The tests do not depend on each other's order; they
 * share only the small builders for a key, a feed and an instrument, and the account number.
 */
#include "market/feed_settings.h"

#include <gtest/gtest.h>

#include <string>

#include "market/feed_venues.h"

namespace norvex {
namespace {

using format::Currency;
using price_feeds::InstrumentPriceFeed;
using price_feeds::PriceScale;
using price_feeds::ProviderId;
using price_feeds::SymbolSuggestion;

// The storage test seals and opens with this one number, so none of its refusals comes from a
// mismatch of accounts.
constexpr std::uint64_t ACCOUNT = 42;

// A fixed key, the byte 3 repeated, so a field sealed by the encoder can be opened in the same
// test with crypto::decrypt_field, and hand-sealed fields can be given to the decoder.
crypto::PersonalKey test_key() {
    std::array<std::uint8_t, crypto::KEY_SIZE> bytes{};
    bytes.fill(3);
    return crypto::PersonalKey(bytes);
}

// Writes 1 as the leading member, the value that validation accepts; the case that needs another
// value has to build the struct itself. Currency and scale default to euro and one, so callers
// name them only where they matter.
InstrumentPriceFeed feed(ProviderId provider, std::string symbol, Currency currency = Currency::EUR,
                         PriceScale scale = PriceScale::One) {
    return InstrumentPriceFeed{1, provider, std::move(symbol), currency, scale};
}

// Accepted symbols come back trimmed and in the provider's letter case: "  vwce.dex " becomes
// "VWCE.DEX", while CoinGecko ids go the other way and "BITCOIN" becomes "bitcoin".
TEST(FeedValidation, NormalisesTheSymbolPerProvider) {
    struct Case {
        InstrumentPriceFeed input;
        std::optional<std::string> symbol;  // none: the error below
        // Not looked at when symbol is set; accepted rows leave it blank.
        std::string error;
    };
    // The two Eulerpool refusals miss the MIC in different ways: "SAP:XETRA" has five characters
    // after the colon and "SAP" has no colon at all. The Finnhub refusals include a leading dot
    // and a length of 65, and share one message. The last row holds a good symbol, so only its
    // leading 2 can be the cause of the refusal.
    const Case cases[] = {
        {feed(ProviderId::AlphaVantage, "  vwce.dex "), "VWCE.DEX", ""},
        {feed(ProviderId::CoinGecko, "BITCOIN"), "bitcoin", ""},
        {feed(ProviderId::Eulerpool, "us0378331005:xnas"), "US0378331005:XNAS", ""},
        {feed(ProviderId::TwelveData, "BRK/B:XNYS"), "BRK/B:XNYS", ""},
        {feed(ProviderId::Eulerpool, "SAP:XETRA"), std::nullopt,
         "Use a ticker or ISIN followed by a four-character MIC."},
        {feed(ProviderId::Eulerpool, "SAP"), std::nullopt, "Use a ticker or ISIN followed by a four-character MIC."},
        {feed(ProviderId::Finnhub, "??"), std::nullopt, "Enter a valid provider symbol."},
        {feed(ProviderId::Finnhub, ""), std::nullopt, "Enter a valid provider symbol."},
        {feed(ProviderId::Finnhub, ".VOD"), std::nullopt, "Enter a valid provider symbol."},
        {feed(ProviderId::Finnhub, std::string(65, 'A')), std::nullopt, "Enter a valid provider symbol."},
        {InstrumentPriceFeed{2, ProviderId::Finnhub, "AAPL", Currency::USD, PriceScale::One}, std::nullopt,
         "Invalid saved price feed configuration."},
    };
    for (const Case& item : cases) {
        auto result = price_feeds::validate_instrument_price_feed(item.input);
        if (item.symbol) {
            // ASSERT leaves the test here, before result->symbol is read from an error. The
            // streamed result.error() is evaluated only when the assertion fails, so it is not
            // called on a result that holds a value.
            ASSERT_TRUE(result.has_value()) << item.input.symbol << ": " << result.error();
            EXPECT_EQ(result->symbol, *item.symbol);
            EXPECT_EQ(result->provider, item.input.provider);
        } else {
            ASSERT_FALSE(result.has_value()) << item.input.symbol;
            EXPECT_EQ(result.error(), item.error) << item.input.symbol;
        }
    }
}

// Follows one feed through the encoder and back, then tries the decoder on records that the
// encoder would not write. The instrument id is part of the field path, which is what ties a
// sealed record to its instrument.
TEST(FeedStorage, IsPaddedEncryptedAndReadStrictly) {
    const crypto::PersonalKey key = test_key();
    // The same path is used below to decrypt and encrypt by hand, so it has to equal the one that
    // the encoder and decoder derive from "ins-1".
    const std::string path = price_feeds::feed_field_path("ins-1");
    EXPECT_EQ(path, "portfolio/instruments/ins-1/price_feed");
    // The symbol is given with blanks and in lower case on purpose: the plaintext checked below
    // holds "VOD:LSE", so normalising happens before sealing and not on reading.
    auto sealed = price_feeds::encode_instrument_price_feed(
        key, ACCOUNT, "ins-1", feed(ProviderId::TwelveData, " vod:lse ", Currency::GBP, PriceScale::Hundredth));
    ASSERT_TRUE(sealed.has_value()) << sealed.error();
    auto plain = crypto::decrypt_field(key, ACCOUNT, path, *sealed);
    ASSERT_TRUE(plain.has_value());
    // The JSON for this feed is 100 bytes long, so 156 bytes of padding follow it. Shorter and
    // longer symbols that fit the same size thus give plaintexts of equal length.
    EXPECT_EQ(plain->size(), 256u);
    // The two blanks before the closing delimiter belong to the expected text: they show that the
    // padding is made of spaces placed after the JSON.
    EXPECT_TRUE(plain->view().starts_with(
        R"({"schema_version":1,"provider":"twelvedata","symbol":"VOD:LSE","quoteCurrency":"GBP","scale":"0.01"}  )"));
    auto decoded = price_feeds::decode_instrument_price_feed(key, ACCOUNT, "ins-1", *sealed);
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    EXPECT_EQ(*decoded, feed(ProviderId::TwelveData, "VOD:LSE", Currency::GBP, PriceScale::Hundredth));

    // The outer star opens the result and leaves an optional feed. A field that was not stored is
    // therefore a success without a feed, which callers can tell apart from a record that cannot
    // be read.
    EXPECT_EQ(*price_feeds::decode_instrument_price_feed(key, ACCOUNT, "ins-1", std::nullopt), std::nullopt);
    EXPECT_EQ(*price_feeds::decode_instrument_price_feed(key, ACCOUNT, "ins-1", ""), std::nullopt);

    struct Case {
        std::string plaintext;
        std::string error;
    };
    // In order: an extra member, a missing scale, another schema version, a bad symbol, an array
    // in place of the object, and text after the object. Only the bad symbol keeps the validator's
    // own message, which shows that a decoded feed is validated again; the others share the
    // general one.
    const Case cases[] = {
        {R"({"schema_version":1,"provider":"finnhub","symbol":"AAPL","quoteCurrency":"USD","scale":"1","x":1})",
         "Invalid saved price feed configuration."},
        {R"({"schema_version":1,"provider":"finnhub","symbol":"AAPL","quoteCurrency":"USD"})",
         "Invalid saved price feed configuration."},
        {R"({"schema_version":2,"provider":"finnhub","symbol":"AAPL","quoteCurrency":"USD","scale":"1"})",
         "Invalid saved price feed configuration."},
        {R"({"schema_version":1,"provider":"finnhub","symbol":"??","quoteCurrency":"USD","scale":"1"})",
         "Enter a valid provider symbol."},
        {R"([1,"finnhub","AAPL","USD","1"])", "Invalid saved price feed configuration."},
        {R"({"schema_version":1,"provider":"finnhub","symbol":"AAPL","quoteCurrency":"USD","scale":"1"} x)",
         "Invalid saved price feed configuration."},
    };
    for (const Case& item : cases) {
        // Sealed directly, because the encoder takes a feed struct and so cannot produce these
        // shapes. Key, account and path are the right ones, which leaves the content as the only
        // reason for a refusal.
        auto text = crypto::encrypt_field(key, ACCOUNT, path, item.plaintext);
        ASSERT_TRUE(text.has_value());
        auto result = price_feeds::decode_instrument_price_feed(key, ACCOUNT, "ins-1", *text);
        ASSERT_FALSE(result.has_value()) << item.plaintext;
        EXPECT_EQ(result.error(), item.error) << item.plaintext;
    }
    // Sealed for another instrument.
    auto other = price_feeds::decode_instrument_price_feed(key, ACCOUNT, "ins-2", *sealed);
    ASSERT_FALSE(other.has_value());
    // The plaintext itself is valid and names no instrument, so the refusal comes from the path
    // alone. It gives the same message as a malformed record, and the text does not tell the two
    // apart.
    EXPECT_EQ(other.error(), "Invalid saved price feed configuration.");
}

// Venue names are matched whole, without regard to letter case or outer blanks. "NASDAQ" maps to
// XNAS, but "NASDAQ Global" is not taken for it: an unknown name comes back upper-cased instead of
// being matched by its beginning.
TEST(Venues, CanonicalNamesAndSuffixes) {
    EXPECT_EQ(price_feeds::canonical_venue("  xetra "), "XETR");
    EXPECT_EQ(price_feeds::canonical_venue("Euronext Amsterdam"), "XAMS");
    EXPECT_EQ(price_feeds::canonical_venue("NASDAQ"), "XNAS");
    EXPECT_EQ(price_feeds::canonical_venue("NASDAQ Global"), "NASDAQ GLOBAL");
    EXPECT_EQ(price_feeds::canonical_venue("xlon"), "XLON");
    EXPECT_EQ(price_feeds::canonical_venue("Bucharest Stock Exchange"), "XBSE");
    EXPECT_EQ(price_feeds::canonical_venue(""), "");
    // The answer depends on provider and venue together. Finnhub has a suffix for XPAR and Alpha
    // Vantage has none, although Alpha Vantage does have one for XETR. Twelve Data has none for
    // XETR because its symbols name the venue after a colon, as in "SAP:XETR".
    EXPECT_EQ(price_feeds::venue_symbol_suffix(ProviderId::Finnhub, "XPAR"), ".PA");
    EXPECT_EQ(price_feeds::venue_symbol_suffix(ProviderId::AlphaVantage, "XPAR"), std::nullopt);
    EXPECT_EQ(price_feeds::venue_symbol_suffix(ProviderId::AlphaVantage, "XETR"), ".DEX");
    EXPECT_EQ(price_feeds::venue_symbol_suffix(ProviderId::TwelveData, "XETR"), std::nullopt);
    // Lower case is accepted. The two refusals have the right length of twelve but a letter in the
    // place of the final check digit, and a digit within the country code.
    EXPECT_TRUE(price_feeds::looks_like_isin("us0378331005"));
    EXPECT_FALSE(price_feeds::looks_like_isin("US037833100X"));
    EXPECT_FALSE(price_feeds::looks_like_isin("1S0378331005"));
}

// A suggestion carries currency and scale as well as the symbol, since a provider may quote in
// another currency than the listing. Binance turns a forint listing of BTC into the USDC pair in
// dollars, CoinGecko answers a leu listing in euros, and the Budapest feed keeps euros but turns
// dollars into forints.
TEST(SymbolSuggestion, FitsEachProvidersConventions) {
    struct Case {
        ProviderId provider;
        const char* ticker;
        const char* exchange;
        Currency currency;
        std::optional<std::string_view> isin;
        // Decides the scale for London listings in pounds: a "share" gets Hundredth, as such
        // shares are quoted in pence, while an "etf" gets One. A share quoted at 7250 then means
        // 72.50 pounds.
        const char* asset_type;
        SymbolSuggestion expected;
    };
    // The venue is written in each provider's way: "SAP:XETR" for Twelve Data, "SAP.DE" for
    // Finnhub, and the bare ticker where no MIC is known, as for "OTC MARKETS". A suffix already
    // present is not added twice, so "VOD.LON" stays as it is. Eulerpool prefers the trimmed ISIN
    // to the ticker when one is given.
    const Case cases[] = {
        {ProviderId::TwelveData,
         "vod",
         "LSE",
         Currency::GBP,
         std::nullopt,
         "share",
         {"VOD:LSE", Currency::GBP, PriceScale::Hundredth}},
        {ProviderId::TwelveData,
         "VOD",
         "LSE",
         Currency::GBP,
         std::nullopt,
         "etf",
         {"VOD:LSE", Currency::GBP, PriceScale::One}},
        {ProviderId::TwelveData,
         "SAP",
         "Xetra",
         Currency::EUR,
         std::nullopt,
         "share",
         {"SAP:XETR", Currency::EUR, PriceScale::One}},
        {ProviderId::TwelveData,
         "X",
         "OTC MARKETS",
         Currency::USD,
         std::nullopt,
         "share",
         {"X", Currency::USD, PriceScale::One}},
        {ProviderId::Binance,
         "btc",
         "",
         Currency::USD,
         std::nullopt,
         "crypto",
         {"BTCUSDC", Currency::USD, PriceScale::One}},
        {ProviderId::Binance,
         "BTC",
         "",
         Currency::EUR,
         std::nullopt,
         "crypto",
         {"BTCEUR", Currency::EUR, PriceScale::One}},
        {ProviderId::Binance,
         "BTC",
         "",
         Currency::HUF,
         std::nullopt,
         "crypto",
         {"BTCUSDC", Currency::USD, PriceScale::One}},
        {ProviderId::AlphaVantage,
         "MC",
         "Euronext Paris",
         Currency::EUR,
         std::nullopt,
         "share",
         {"", Currency::EUR, PriceScale::One}},
        {ProviderId::AlphaVantage,
         "AAPL",
         "NASDAQ",
         Currency::USD,
         std::nullopt,
         "share",
         {"AAPL", Currency::USD, PriceScale::One}},
        {ProviderId::AlphaVantage,
         "VOD.LON",
         "LSE",
         Currency::GBP,
         std::nullopt,
         "share",
         {"VOD.LON", Currency::GBP, PriceScale::Hundredth}},
        {ProviderId::Finnhub,
         "SAP",
         "XETRA",
         Currency::EUR,
         std::nullopt,
         "share",
         {"SAP.DE", Currency::EUR, PriceScale::One}},
        {ProviderId::Finnhub,
         "AAPL",
         "NYSE",
         Currency::USD,
         std::nullopt,
         "share",
         {"AAPL", Currency::USD, PriceScale::One}},
        {ProviderId::CoinGecko,
         "ETH",
         "",
         Currency::RON,
         std::nullopt,
         "crypto",
         {"ethereum", Currency::EUR, PriceScale::One}},
        {ProviderId::CoinGecko,
         "PEPE",
         "",
         Currency::USD,
         std::nullopt,
         "crypto",
         {"pepe", Currency::USD, PriceScale::One}},
        {ProviderId::Bse, "OTP", "BUD", Currency::EUR, std::nullopt, "share", {"OTP", Currency::EUR, PriceScale::One}},
        {ProviderId::Bse, "OTP", "BUD", Currency::USD, std::nullopt, "share", {"OTP", Currency::HUF, PriceScale::One}},
        {ProviderId::Bvb, "tlv", "BVB", Currency::EUR, std::nullopt, "share", {"TLV", Currency::RON, PriceScale::One}},
        {ProviderId::Eulerpool,
         "SAP",
         "XETRA",
         Currency::EUR,
         " DE0007164600 ",
         "share",
         {"DE0007164600:XETR", Currency::EUR, PriceScale::One}},
        {ProviderId::Eulerpool,
         "SAP",
         "Frankfurt",
         Currency::EUR,
         "",
         "share",
         {"SAP", Currency::EUR, PriceScale::One}},
    };
    for (const Case& item : cases) {
        EXPECT_EQ(price_feeds::suggest_provider_symbol(item.provider, item.ticker, item.exchange, item.currency,
                                                       item.isin, item.asset_type),
                  item.expected)
            << price_feeds::provider_code(item.provider) << " " << item.ticker << " " << item.exchange;
    }
}

// The first argument is the symbol the provider reported, the second the one that was asked for.
// On a match the reported spelling is returned, hence "aapl" and not "AAPL".
TEST(SymbolCheck, IgnoresLetterCaseOnly) {
    auto same = price_feeds::verified_symbol("aapl", "AAPL");
    ASSERT_TRUE(same.has_value());
    EXPECT_EQ(*same, "aapl");
    auto absent = price_feeds::verified_symbol(std::nullopt, "AAPL");
    ASSERT_FALSE(absent.has_value());
    // A difference names the field, then the expected value, then the received one; a symbol
    // missing from the answer counts as a difference and is not let through.
    EXPECT_EQ(absent.error().differences,
              (std::vector<price_feeds::QuoteDifference>{price_feeds::QuoteDifference::make("ticker", "AAPL", "")}));
    EXPECT_EQ(absent.error().message,
              "The provider quote does not match the selected symbol, exchange, currency, or price scale.");
}

// Sets only what the filter test needs. Passing nullopt makes an instrument without an assigned
// provider.
portfolio::Instrument instrument(std::string id, std::optional<InstrumentPriceFeed> configured) {
    portfolio::Instrument made;
    made.id = std::move(id);
    made.extras.edit().price_feed = std::move(configured);
    return made;
}

// First checks how a listing and its feed become one request item, then which instruments are
// asked for at all under given provider settings.
TEST(RequestItems, CarryTheVenueAndTheProvidersSymbol) {
    const portfolio::Listing nasdaq{"AAPL", "NASDAQ", Currency::USD};
    auto td = price_feeds::ProviderRequestItem::for_listing(
        "ins-1", feed(ProviderId::TwelveData, "AAPL", Currency::USD), nasdaq, "last_trade");
    EXPECT_EQ(td, (price_feeds::ProviderRequestItem{"XNAS", "ins-1", "AAPL:XNAS", "last_trade", std::nullopt,
                                                    Currency::USD}));
    // A symbol that already names a venue is kept, even where it differs from the listing's: XNGS
    // stays although NASDAQ maps to XNAS.
    EXPECT_EQ(price_feeds::ProviderRequestItem::for_listing(
                  "k", feed(ProviderId::TwelveData, "AAPL:XNGS", Currency::USD), nasdaq, "bid")
                  .symbol,
              "AAPL:XNGS");
    // This exchange has no known MIC, so nothing is appended and the symbol goes out bare.
    const portfolio::Listing otc{"X", "OTC Markets", Currency::USD};
    EXPECT_EQ(price_feeds::ProviderRequestItem::for_listing("k", feed(ProviderId::TwelveData, "X"), otc, "bid").symbol,
              "X");
    // The symbol here is an ISIN, so the listing's ticker travels beside it; for Twelve Data above
    // that member stays unset.
    auto euler = price_feeds::ProviderRequestItem::for_listing("k", feed(ProviderId::Eulerpool, "US0378331005:XNAS"),
                                                               nasdaq, "close");
    EXPECT_EQ(euler.listing_ticker, "AAPL");
    EXPECT_EQ(euler.symbol, "US0378331005:XNAS");

    // Each entry gives provider, key and enabled flag. They cover a key of blanks only, a provider
    // enabled without a key, a disabled provider that has a key, and a complete one. Binance is
    // left out altogether.
    price_feeds::PriceProviderSettings settings;
    settings.set(ProviderId::Finnhub, SecretString(std::string_view("   ")), true);
    settings.set(ProviderId::CoinGecko, SecretString(), true);
    settings.set(ProviderId::TwelveData, SecretString(std::string_view("td")), false);
    settings.set(ProviderId::AlphaVantage, SecretString(std::string_view("av")), true);
    const std::vector<portfolio::Instrument> instruments = {
        instrument("a", feed(ProviderId::Finnhub, "AAPL")),
        instrument("b", feed(ProviderId::CoinGecko, "bitcoin")),
        instrument("c", std::nullopt),
        instrument("d", feed(ProviderId::TwelveData, "X")),
        instrument("e", feed(ProviderId::AlphaVantage, "IBM")),
        instrument("f", feed(ProviderId::Binance, "BTCEUR")),
    };
    std::vector<std::string> taking_part;
    // The filter returns pointers and not copies, so instruments has to outlive the loop.
    for (const portfolio::Instrument* chosen : price_feeds::filter_enabled_listings(instruments, settings)) {
        taking_part.push_back(chosen->id);
    }
    // "a" drops out for its blank key, "c" for having no feed, "d" because its provider is
    // disabled and "f" because its provider has no settings. "b" stays, as CoinGecko can be used
    // without a key. The given order is kept.
    EXPECT_EQ(taking_part, (std::vector<std::string>{"b", "e"}));
}

}  // namespace
}  // namespace norvex
