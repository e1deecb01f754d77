/*
 * Checks how the integration responses are decoded from JSON text. Each test passes a body to a
 * type's read_body and looks either at the decoded value or at the kind, and mostly also the
 * message, of the error. The same sample connection serves as JSON text and as a built struct, so
 * the two must be changed together.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <type_traits>

#include "api/integrations.h"
#include "support/json_error_matchers.h"

namespace norvex::integrations {
namespace {

using json::ErrorKind;
using norvex::testing::fails_with;
using norvex::testing::fails_with_kind;

// Only the connection object itself, so a test can wrap it in whichever response it needs. One
// optional time is set and the other is null, which covers both states.
constexpr std::string_view CONNECTION =
    R"({"id":"c-1","name":"Desk assistant","type":"api_key","expires_at":"2026-01-01T00:00:00Z",)"
    R"("revoked_at":"2025-06-01T00:00:00Z","last_used_at":null,"created_at":"2025-01-01T00:00:00Z",)"
    R"("capabilities":["portfolio:full","later:thing"]})";

// The initializers go by position, in the same field order as the array form in the first test.
IntegrationConnection sample_connection() {
    return IntegrationConnection{"c-1",
                                 "Desk assistant",
                                 "api_key",
                                 "2026-01-01T00:00:00Z",
                                 "2025-06-01T00:00:00Z",
                                 std::nullopt,
                                 "2025-01-01T00:00:00Z",
                                 {"portfolio:full", "later:thing"}};
}

TEST(IntegrationsJson, GoldenConnectionInObjectAndArrayForm) {
    const auto object = IntegrationConnectionEnvelope::read_body("{\"connection\":" + std::string(CONNECTION) + "}");
    ASSERT_TRUE(object) << object.error().description;
    EXPECT_EQ(object->connection, sample_connection());
    // The outer array is the envelope with its single field, the inner one the connection. Fields
    // are found by position here, so the null has to stay to keep created_at in seventh place.
    const auto array = IntegrationConnectionEnvelope::read_body(
        R"([["c-1","Desk assistant","api_key","2026-01-01T00:00:00Z","2025-06-01T00:00:00Z",null,)"
        R"("2025-01-01T00:00:00Z",["portfolio:full","later:thing"]]])");
    ASSERT_TRUE(array) << array.error().description;
    EXPECT_EQ(*array, *object);
}

TEST(IntegrationsJson, IndexPresenceRules) {
    const std::string bare =
        R"({"id":"c-2","name":"","type":"","expires_at":"e","created_at":"c"})";  // any type text is kept
    // One list mixes both forms: the first connection is an object, the second an array.
    const auto index = IntegrationsIndexResponse::read_body(R"({"mcp_url":"https://x/mcp","connections":[)" + bare +
                                                            R"(,["c-3","n","oauth","e",null,null,"c",[]]]})");
    ASSERT_TRUE(index) << index.error().description;
    ASSERT_EQ(index->connections.size(), 2u);
    // Keys left out of the object give an empty list and empty optionals, not an error.
    EXPECT_TRUE(index->connections[0].capabilities.empty());
    EXPECT_FALSE(index->connections[0].revoked_at);
    EXPECT_FALSE(index->connections[0].last_used_at);
    EXPECT_EQ(index->connections[0].type, "");
    EXPECT_EQ(index->connections[1].type, CONNECTION_TYPE_OAUTH);

    EXPECT_TRUE(IntegrationsIndexResponse::read_body(R"({"mcp_url":"u","connections":[]})"));
    EXPECT_TRUE(fails_with(IntegrationsIndexResponse::read_body(R"({"connections":[]})"), ErrorKind::MissingField,
                           "missing field `mcp_url`"));
    // Unlike revoked_at, expires_at is required, and the error names the inner field without its
    // path.
    EXPECT_TRUE(fails_with(IntegrationsIndexResponse::read_body(
                               R"({"mcp_url":"u","connections":[{"id":"c","name":"n","type":"t","created_at":"c"}]})"),
                           ErrorKind::MissingField, "missing field `expires_at`"));
}

TEST(IntegrationsJson, NewKeyArrivesInTheSecretType) {
    // Turning the token into a plain string would stop the build here.
    static_assert(std::is_same_v<decltype(CreateIntegrationKeyResponse::token), SecretString>);
    const auto created = CreateIntegrationKeyResponse::read_body("{\"connection\":" + std::string(CONNECTION) +
                                                                 R"(,"token":"nvx_\u0041bc"})");
    ASSERT_TRUE(created) << created.error().description;
    EXPECT_EQ(created->token.view(), "nvx_Abc");
    EXPECT_EQ(created->connection, sample_connection());

    EXPECT_TRUE(fails_with(CreateIntegrationKeyResponse::read_body("{\"connection\":" + std::string(CONNECTION) + "}"),
                           ErrorKind::MissingField, "missing field `token`"));
    // A token that is present but a number is a type error, not a missing field.
    EXPECT_TRUE(fails_with_kind(
        CreateIntegrationKeyResponse::read_body("{\"connection\":" + std::string(CONNECTION) + ",\"token\":5}"),
        ErrorKind::InvalidType));
}

}  // namespace
}  // namespace norvex::integrations
