/*
 * Pins the JSON forms of the sign-in and account types: the exact text a login request writes, and
 * what the answer readers accept or refuse. The reader tests feed literal bodies to each type's
 * read_body and look at either the value read or the kind and text of the error. Objects and
 * positional arrays are both accepted forms, so the session test reads the same data in both and
 * compares each with one expected value. No server or shared mutable state is involved.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <type_traits>

#include "api/account.h"
#include "json/writer.h"
#include "support/json_error_matchers.h"

namespace norvex::account {
namespace {

using json::ErrorKind;
using norvex::testing::fails_with;
using norvex::testing::fails_with_kind;

TEST(LoginRequestJson, TrimsTheEmailKeepsThePasswordAndEscapes) {
    // U+00A0 and U+2003 are White_Space too; the password keeps its spaces.
    const LoginRequest request = LoginRequest::from_form("\xC2\xA0 ana@example.org\t\xE2\x80\x83", "  p\"w\\\t\x01 ");
    constexpr std::string_view EXPECTED =
        R"json({"email":"ana@example.org","password":"  p\"w\\\t\u0001 ","device_name":"Norvex Desktop (Linux)"})json";
    EXPECT_EQ(request.write_json().view(), EXPECTED);
    // The written body contains the password, so it must stay in the secret type; a change to a
    // plain string stops the build.
    static_assert(std::is_same_v<decltype(request.write_json()), SecretString>);
}

TEST(LoginResponseJson, ReadsIntoSecretsAndRefusesIncompleteAnswers) {
    static_assert(std::is_same_v<decltype(LoginResponse::token), SecretString>);
    const auto read = LoginResponse::read_body(
        R"({"token_type":"Bearer","token":"tok\u0065n-1","expires_at":"2026-01-01T00:00:00Z","extra":[1]})");
    ASSERT_TRUE(read) << read.error().description;
    EXPECT_EQ(read->token_type.view(), "Bearer");
    EXPECT_EQ(read->token.view(), "token-1");
    EXPECT_EQ(read->expires_at.view(), "2026-01-01T00:00:00Z");

    EXPECT_TRUE(LoginResponse::read_body(R"(["Bearer","t","2026-01-01"])"));
    EXPECT_TRUE(fails_with(LoginResponse::read_body(R"({"token_type":"Bearer","token":"t"})"), ErrorKind::MissingField,
                           "missing field `expires_at`"));
    // A null token counts as present with the wrong type, not as missing.
    EXPECT_TRUE(fails_with_kind(LoginResponse::read_body(R"({"token_type":"Bearer","token":null,"expires_at":"x"})"),
                                ErrorKind::InvalidType));
    // The object is complete; the stray x after it makes the body a syntax error.
    EXPECT_TRUE(fails_with_kind(LoginResponse::read_body(R"({"token_type":"a","token":"t","expires_at":"x"} x)"),
                                ErrorKind::Syntax));
}

// The id is 2^64 - 1, the largest 64-bit value, which a reader going through double would round.
// The locale is in its object form, a name with null.
constexpr std::string_view SESSION_BODY = R"({
  "has_pending_imports": true,
  "user": {"id": 18446744073709551615, "name": "Ana", "email": "ana@example.org", "locale": {"ro": null}},
  "personal_key_check": "v1.a.b",
  "tax_residence_encrypted": null,
  "tax_settings_encrypted": "v1.c.d"
})";

TEST(AccountSessionJson, GoldenObjectAndArrayForms) {
    AccountSession expected;
    expected.has_pending_imports = true;
    expected.user = UserProfile{18446744073709551615u, "Ana", "ana@example.org", Locale::Ro};
    expected.personal_key_check = "v1.a.b";
    expected.tax_settings_encrypted = "v1.c.d";

    const auto object = AccountSession::read_body(SESSION_BODY);
    ASSERT_TRUE(object) << object.error().description;
    EXPECT_EQ(*object, expected);
    // The nested user is positional too, and null keeps the place of the unset tax residence.
    const auto array = AccountSession::read_body(
        R"([true,[18446744073709551615,"Ana","ana@example.org","ro"],"v1.a.b",null,"v1.c.d"])");
    ASSERT_TRUE(array) << array.error().description;
    EXPECT_EQ(*array, expected);
}

TEST(AccountSessionJson, PresenceAndLocaleRules) {
    const std::string user = R"("user":{"id":1,"name":"A","email":"a@b","locale":"en"})";
    const auto without_check = AccountSession::read_body(R"({"has_pending_imports":false,)" + user + "}");
    ASSERT_TRUE(without_check) << without_check.error().description;
    EXPECT_FALSE(without_check->personal_key_check);

    // Refused in turn: an unknown code, wrong case, an object whose value is not null, and a
    // number.
    for (std::string_view locale : {R"("de")", R"("EN")", R"({"en":1})", "0"}) {
        const std::string body = R"({"has_pending_imports":false,"user":{"id":1,"name":"A","email":"a@b","locale":)" +
                                 std::string(locale) + "}}";
        EXPECT_FALSE(AccountSession::read_body(body)) << locale;
    }
    EXPECT_TRUE(fails_with(AccountSession::read_body("{" + user + "}"), ErrorKind::MissingField,
                           "missing field `has_pending_imports`"));
    // A repeated field is an error; neither value wins.
    EXPECT_TRUE(fails_with_kind(
        AccountSession::read_body(R"({"has_pending_imports":false,"has_pending_imports":true,)" + user + "}"),
        ErrorKind::DuplicateField));
}

TEST(PersonalKeyEnvelopeJson, RequiresTheCheck) {
    EXPECT_EQ(PersonalKeyEnvelope::read_body(R"({"personal_key_check":"v1.x.y"})").value().personal_key_check,
              "v1.x.y");
    EXPECT_TRUE(fails_with(PersonalKeyEnvelope::read_body("{}"), ErrorKind::MissingField,
                           "missing field `personal_key_check`"));
    EXPECT_TRUE(
        fails_with_kind(PersonalKeyEnvelope::read_body(R"({"personal_key_check":null})"), ErrorKind::InvalidType));
}

}  // namespace
}  // namespace norvex::account
