/*
 * Checks how price provider settings are validated, sealed into rows, opened again, read from JSON
 * and fetched from the server. The helpers build settings and a fixed key; encoding validates the
 * settings and encrypts each API key under the key, the account and a path made from the provider,
 * and decoding reverses this and applies the same rules. Decoding therefore needs the same key and
 * account that sealed the rows. The last part serves such rows over a local HTTPS server and loads
 * them through a real client, so transport, JSON, decryption and validation run in one chain.
 */
#include "market/providers.h"

#include <gtest/gtest.h>

#include <string>

#include "json/body.h"
#include "net/client.h"
#include "support/https_test_server.h"
#include "support/job_testing.h"

namespace norvex {
namespace {

using price_feeds::PriceProviderSettings;
using price_feeds::ProviderId;
using price_feeds::ProviderRow;

// Sealing and opening both take this id, so the tests share one value to keep the two sides in
// agreement.
constexpr std::uint64_t PROVIDER_ACCOUNT = 42;

// Fills the whole key with one byte value, so two calls with the same fill give equal keys and
// rows sealed in a test can be opened by the key that load() builds for itself. A different fill,
// such as 8, serves as a foreign key.
crypto::PersonalKey provider_key(std::uint8_t fill = 7) {
    std::array<std::uint8_t, crypto::KEY_SIZE> bytes{};
    bytes.fill(fill);
    return crypto::PersonalKey(bytes);
}

// Sets the entries in list order and does not validate, so a test can hold keys that validation
// must refuse.
PriceProviderSettings provider_settings(std::initializer_list<std::tuple<ProviderId, std::string, bool>> entries) {
    PriceProviderSettings settings;
    for (const auto& [provider, key, enabled] : entries)
        settings.set(provider, SecretString(std::string_view(key)), enabled);
    return settings;
}

// Keeps a missing entry, "(none)", apart from an entry whose key is empty, "".
std::string key_of(const PriceProviderSettings& settings, ProviderId provider) {
    const auto* entry = settings.find(provider);
    return entry == nullptr ? "(none)" : std::string(entry->api_key.view());
}

TEST(ProviderCodes, AreExactAndOrdered) {
    EXPECT_EQ(price_feeds::provider_from_code("twelvedata"), ProviderId::TwelveData);
    // Pins the numeric value as well as the name, so renumbering the enum fails here.
    EXPECT_EQ(static_cast<int>(*price_feeds::provider_from_code("twelvedata")), 5);
    // Matching is case-sensitive: the capital letter alone makes this code unknown.
    EXPECT_EQ(price_feeds::provider_from_code("Binance"), std::nullopt);
    EXPECT_EQ(price_feeds::provider_from_code(""), std::nullopt);
    for (ProviderId provider : price_feeds::ALL_PROVIDERS) {
        EXPECT_EQ(price_feeds::provider_from_code(price_feeds::provider_code(provider)), provider);
    }
}

// Validation returns new settings with trimmed keys or one of two messages, and the missing-key
// message applies only to enabled providers that need a key. A key that is present must pass the
// format check even when its provider is disabled.
TEST(ProviderSettingsValidation, TrimsKeysAndRefusesBadOrMissingOnes) {
    struct Case {
        const char* what;
        PriceProviderSettings settings;
        std::optional<std::string> error;
    };
    // 256 bytes is the longest key accepted; one more "k" makes 257 and is refused.
    const std::string longest(256, 'k');
    // In the last case Eulerpool is set first and has a malformed key, yet the missing key of
    // Finnhub is the error expected, so the order of the set calls does not decide which failure
    // is reported. The key of only spaces and a tab counts as missing because trimming comes
    // before the check for an empty key.
    Case cases[] = {
        {"keyless providers may be enabled",
         provider_settings({{ProviderId::Binance, "", true},
                            {ProviderId::Bse, "", true},
                            {ProviderId::Bvb, "", true},
                            {ProviderId::CoinGecko, "", true}}),
         std::nullopt},
        {"finnhub needs a key", provider_settings({{ProviderId::Finnhub, "", true}}),
         "Enter an API key to enable this provider."},
        {"a key of only spaces is none", provider_settings({{ProviderId::AlphaVantage, " \t ", true}}),
         "Enter an API key to enable this provider."},
        {"disabled without a key", provider_settings({{ProviderId::Eulerpool, "", false}}), std::nullopt},
        {"space inside", provider_settings({{ProviderId::Finnhub, "ab cd", true}}), "Check the API key format."},
        {"disabled still checked", provider_settings({{ProviderId::TwelveData, "ab\xc3\xa9", false}}),
         "Check the API key format."},
        {"256 bytes", provider_settings({{ProviderId::Finnhub, longest, true}}), std::nullopt},
        {"257 bytes", provider_settings({{ProviderId::Finnhub, longest + "k", true}}), "Check the API key format."},
        {"first failing entry decides",
         provider_settings({{ProviderId::Eulerpool, "a b", true}, {ProviderId::Finnhub, "", true}}),
         "Enter an API key to enable this provider."},
    };
    for (Case& item : cases) {
        auto result = price_feeds::validate_price_provider_settings(item.settings);
        if (item.error) {
            ASSERT_FALSE(result.has_value()) << item.what;
            EXPECT_EQ(result.error(), *item.error) << item.what;
        } else {
            // The streamed error() is evaluated only when the assertion fails, which is when the
            // result holds an error.
            ASSERT_TRUE(result.has_value()) << item.what << ": " << result.error();
            // A successful validation must drop no entry, neither a keyless nor a disabled one.
            EXPECT_EQ(result->providers(), item.settings.providers()) << item.what;
        }
    }
    // The leading character is a no-break space, so trimming must cover more than ASCII blanks.
    auto trimmed = price_feeds::validate_price_provider_settings(
        provider_settings({{ProviderId::Finnhub, "\u00a0 key-1  ", true}}));
    ASSERT_TRUE(trimmed.has_value());
    EXPECT_EQ(key_of(*trimmed, ProviderId::Finnhub), "key-1");
}

// Sends settings through encoding and decoding, and looks at the sealed rows in between to pin
// their order and padding.
TEST(ProviderSettingsRows, EncryptPaddedKeysAndDecodeThemBack) {
    const crypto::PersonalKey key = provider_key();
    // This key already fills the padded length, so it shows that nothing is cut off when there is
    // no room for padding.
    const std::string longest(256, 'z');
    auto settings = provider_settings({{ProviderId::TwelveData, " td-key ", true},
                                       {ProviderId::Binance, "", true},
                                       {ProviderId::Eulerpool, longest, false}});
    auto rows = price_feeds::encode_provider_rows(key, PROVIDER_ACCOUNT, settings);
    ASSERT_TRUE(rows.has_value()) << rows.error();
    ASSERT_EQ(rows->size(), 3u);
    // The settings were set as TwelveData, Binance, Eulerpool; the rows come out in a fixed
    // provider order instead.
    EXPECT_EQ((*rows)[0].provider, ProviderId::Binance);
    // An empty key is stored as no value at all, not as encrypted padding.
    EXPECT_EQ((*rows)[0].api_key_encrypted, std::nullopt);
    EXPECT_EQ((*rows)[1].provider, ProviderId::TwelveData);
    EXPECT_EQ((*rows)[2].provider, ProviderId::Eulerpool);
    EXPECT_FALSE((*rows)[2].enabled);
    // Every stored key is exactly 256 characters, whatever its length.
    for (std::size_t at : {1u, 2u}) {
        // The path must belong to the row's own provider, since the key was sealed under it. Row 0
        // is left out of the loop because it has no encrypted key to dereference.
        auto plain = crypto::decrypt_field(key, PROVIDER_ACCOUNT, price_feeds::provider_key_path((*rows)[at].provider),
                                           *(*rows)[at].api_key_encrypted);
        ASSERT_TRUE(plain.has_value());
        // The 6 characters of "td-key" and the 256 of the longest key both open to the same
        // length.
        EXPECT_EQ(plain->size(), 256u);
    }
    // In any order the rows come back.
    std::vector<ProviderRow> shuffled = {(*rows)[2], (*rows)[0], (*rows)[1]};
    auto decoded = price_feeds::decode_provider_rows(key, PROVIDER_ACCOUNT, shuffled);
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    EXPECT_EQ(decoded->providers(),
              (std::vector<ProviderId>{ProviderId::Binance, ProviderId::TwelveData, ProviderId::Eulerpool}));
    // The spaces around the key went in encoding and the padding goes in decoding, so only the
    // bare key is left.
    EXPECT_EQ(key_of(*decoded, ProviderId::TwelveData), "td-key");
    EXPECT_EQ(key_of(*decoded, ProviderId::Eulerpool), longest);
    EXPECT_EQ(key_of(*decoded, ProviderId::Binance), "");
    EXPECT_TRUE(decoded->find(ProviderId::TwelveData)->enabled);

    // An account with no rows is a valid, empty result and not an error.
    auto empty = price_feeds::decode_provider_rows(key, PROVIDER_ACCOUNT, {});
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->empty());

    // Encoding runs the validation itself, so a caller cannot seal settings that would be refused
    // on reading.
    auto refused =
        price_feeds::encode_provider_rows(key, PROVIDER_ACCOUNT, provider_settings({{ProviderId::Finnhub, "", true}}));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "Enter an API key to enable this provider.");
}

// Each way a row can fail to open gives the same general message, while a row that opens but
// breaks a settings rule gives that rule's message.
TEST(ProviderSettingsRows, RefuseRowsThatDoNotDecodeOrRepeat) {
    const crypto::PersonalKey key = provider_key();
    auto rows = price_feeds::encode_provider_rows(key, PROVIDER_ACCOUNT,
                                                  provider_settings({{ProviderId::Finnhub, "fh", true}}));
    ASSERT_TRUE(rows.has_value());
    const ProviderRow good = (*rows)[0];
    ProviderRow moved = good;
    moved.provider = ProviderId::TwelveData;  // sealed for another path
    struct Case {
        const char* what;
        std::vector<ProviderRow> rows;
        crypto::PersonalKey key;
        std::string error;
    };
    // The good row was sealed with fill 7, so fill 8 cannot open it. Listing it twice fails
    // although each copy alone would decode. The last row has nothing to decrypt and is refused
    // only because its provider is enabled without a key.
    const Case cases[] = {
        {"another key", {good}, provider_key(8), "Invalid saved price provider settings."},
        {"another field path", {moved}, provider_key(), "Invalid saved price provider settings."},
        {"not encrypted text",
         {{ProviderId::Finnhub, true, "plain"}},
         provider_key(),
         "Invalid saved price provider settings."},
        {"twice", {good, good}, provider_key(), "Invalid saved price provider settings."},
        {"enabled without key",
         {{ProviderId::AlphaVantage, true, std::nullopt}},
         provider_key(),
         "Enter an API key to enable this provider."},
    };
    for (const Case& item : cases) {
        auto decoded = price_feeds::decode_provider_rows(item.key, PROVIDER_ACCOUNT, item.rows);
        ASSERT_FALSE(decoded.has_value()) << item.what;
        EXPECT_EQ(decoded.error(), item.error) << item.what;
    }
}

// Reading accepts a row as an object or as an array in field order, and a provider as a plain code
// or as a one-key object with null.
TEST(ProviderSettingsRows, ReadAndWriteTheServersRecords) {
    auto read = json::read_body(
        R"({"providers":[{"provider":"bse","enabled":true,"api_key_encrypted":null},)"
        R"({"provider":{"finnhub":null},"enabled":false,"api_key_encrypted":"v1.x.y"},["binance",true,null]],"revision":9})",
        price_feeds::wire_price_providers_record(), json::SERVER_BODY_LIMIT);
    ASSERT_TRUE(read.has_value()) << read.error().description;
    EXPECT_EQ(read->revision, 9u);
    ASSERT_EQ(read->providers.size(), 3u);
    EXPECT_EQ(read->providers[0], (ProviderRow{ProviderId::Bse, true, std::nullopt}));
    // The encrypted text is taken over as it stands; reading a record does not try to decrypt it.
    EXPECT_EQ(read->providers[1], (ProviderRow{ProviderId::Finnhub, false, "v1.x.y"}));
    EXPECT_EQ(read->providers[2], (ProviderRow{ProviderId::Binance, true, std::nullopt}));
    // A missing key is written as an explicit null, not left out.
    EXPECT_EQ(price_feeds::provider_row_record().write_json(ProviderRow{ProviderId::Eulerpool, false, std::nullopt}),
              R"({"provider":"eulerpool","enabled":false,"api_key_encrypted":null})");
    // The first body lacks the revision, and the second spells the provider code with a capital.
    for (const char* bad :
         {R"({"providers":[]})", R"({"providers":[{"provider":"Bse","enabled":true}],"revision":1})"}) {
        EXPECT_FALSE(json::read_body(bad, price_feeds::wire_price_providers_record()).has_value()) << bad;
    }
}

TEST(ProviderSettingsWiping, EmptiesTheSettings) {
    // The keys live in the zeroing secret type, whose release wipes every
    // byte of its storage; zeroize_keys releases them all.
    auto settings =
        provider_settings({{ProviderId::Finnhub, "secret-finnhub-key", true}, {ProviderId::Binance, "", true}});
    settings.zeroize_keys();
    EXPECT_TRUE(settings.empty());
    // The entries themselves must be gone, not merely left behind with empty keys.
    EXPECT_EQ(settings.find(ProviderId::Finnhub), nullptr);
    EXPECT_TRUE(settings.providers().empty());
}

// Runs the loader against a local HTTPS server whose certificate authority is trusted only for the
// length of each test.
class ProviderSettingsLoad : public ::testing::Test {
protected:
    // The server is a member and so already exists here; its authority must be installed before
    // load() opens a connection.
    void SetUp() override { http::set_test_trust_anchors(server.ca_pem()); }
    // The trust setting lives outside the fixture, so it must be cleared or it would carry over
    // into later tests.
    void TearDown() override { http::set_test_trust_anchors(std::nullopt); }

    Result<PriceProviderSettings, api::ApiError> load() {
        auto client = api::NorvexClient::create(server.base_url(), SecretString(std::string_view("token")), Locale::En);
        // EXPECT is used because an ASSERT macro returns void and cannot stand in a function that
        // returns a value.
        EXPECT_TRUE(client.has_value());
        return testing::job_result(price_feeds::load_price_provider_rows(*client, provider_key(), PROVIDER_ACCOUNT));
    }

    testing::HttpsTestServer server;
};

// Walks one route through three answers: a row that decodes, a row that breaks a settings rule,
// and a refused request.
TEST_F(ProviderSettingsLoad, DecodesTheSavedRowsOrReportsWhyNot) {
    auto rows = price_feeds::encode_provider_rows(provider_key(), PROVIDER_ACCOUNT,
                                                  provider_settings({{ProviderId::Finnhub, "fh-key", true}}));
    ASSERT_TRUE(rows.has_value());
    // The envelope is written by hand, but the row goes through its own record, so the sealed key
    // takes the same form as in production.
    json::Writer body;
    body.begin_object();
    body.key("providers");
    body.begin_array();
    price_feeds::provider_row_record().write(body, (*rows)[0]);
    body.end_array();
    body.key("revision");
    body.number(std::uint64_t{3});
    body.end_object();
    server.route("GET", "/api/v1/account/price-providers", testing::json_response(200, body.text()));
    auto loaded = load();
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message;
    EXPECT_EQ(key_of(*loaded, ProviderId::Finnhub), "fh-key");
    EXPECT_EQ(server.requests().at(0).method, "GET");

    // Setting the route again replaces the earlier answer. The row has no key, so the request
    // succeeds and the settings rule fails, which reaches the caller as an Invalid error carrying
    // that rule's message.
    server.route("GET", "/api/v1/account/price-providers",
                 testing::json_response(200, R"({"providers":[{"provider":"finnhub","enabled":true}],"revision":1})"));
    auto invalid = load();
    ASSERT_FALSE(invalid.has_value());
    EXPECT_EQ(invalid.error(),
              (api::ApiError{api::ApiErrorKind::Invalid, "Enter an API key to enable this provider."}));

    // The body is no valid provider record either, so the kind expected here shows that the status
    // decides.
    server.route("GET", "/api/v1/account/price-providers", testing::json_response(401, "{}"));
    auto refused = load();
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, api::ApiErrorKind::Unauthorized);
}

}  // namespace
}  // namespace norvex
