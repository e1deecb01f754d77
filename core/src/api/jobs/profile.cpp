/*
 * Carries out changes to the account itself: personal key check, name, sign-in address, password
 * and deletion. Bodies without a password are built as ordinary JSON and go through send, while
 * those with one are written by SecretBody into a SecretString and go through send_secret. Name
 * and address changes are followed by a second request that loads the account anew. A password
 * change is followed by a fresh login, whose token is handed to the caller.
 */
#include "api/jobs/profile.h"

#include <utility>

#include "base/text.h"
#include "json/secret_body.h"

namespace norvex::jobs {

using api::Method;
using api::NorvexClient;

namespace {

// Shared by the name and the address change; the fields in the body tell the two apart.
constexpr const char* PROFILE_PATH = "/api/v1/auth/user/profile-information";

std::optional<json::Value> profile_body(json::Object object) { return json::Value(std::move(object)); }

}  // namespace

asio::awaitable<ApiResult<norvex::account::PersonalKeyEnvelope>> import_personal_key(NorvexClient client,
                                                                                     std::uint64_t account_id,
                                                                                     std::string personal_key_check) {
    json::Object body;
    body.insert("account_id", account_id);
    body.insert("personal_key_check", std::move(personal_key_check));
    std::optional<json::Value> sent = profile_body(std::move(body));
    ApiResult<SecretString> answer = co_await client.send(Method::Put, "/api/v1/account/personal-key", std::move(sent));
    co_return read_answer<norvex::account::PersonalKeyEnvelope>(answer);
}

asio::awaitable<ApiResult<norvex::account::AccountSession>> save_profile(NorvexClient client, std::uint64_t account_id,
                                                                         std::string name) {
    json::Object body;
    body.insert("account_id", account_id);
    body.insert("name", std::string(text::trim(name)));
    std::optional<json::Value> sent = profile_body(std::move(body));
    ApiResult<SecretString> answer = co_await client.send(Method::Put, PROFILE_PATH, std::move(sent));
    if (!answer) co_return fail(std::move(answer).error());
    // The answer to the PUT is checked only for failure; the session comes from this second
    // request. An error from here therefore means that the name was saved but the account could
    // not be reloaded.
    co_return co_await requests::account(std::move(client));
}

asio::awaitable<ApiResult<norvex::account::AccountSession>> change_email(NorvexClient client, std::uint64_t account_id,
                                                                         std::string email,
                                                                         SecretString current_password) {
    // The password is written straight from its view, without passing through a json::Value or
    // std::string here. Only the address is trimmed, as spaces can be part of a password.
    SecretString sent = json::SecretBody()
                            .number("account_id", account_id)
                            .text("email", text::trim(email))
                            .text("current_password", current_password.view())
                            .write();
    ApiResult<SecretString> answer = co_await client.send_secret(Method::Put, PROFILE_PATH, std::move(sent));
    current_password.clear();
    if (!answer) co_return fail(std::move(answer).error());
    // As in save_profile, an error from this reload does not undo the change: the new address is
    // already stored.
    co_return co_await requests::account(std::move(client));
}

asio::awaitable<ApiResult<std::optional<SecretString>>> change_password(NorvexClient client, std::uint64_t account_id,
                                                                        SecretString current_password,
                                                                        SecretString new_password,
                                                                        SecretString confirmation, std::string email) {
    SecretString sent = json::SecretBody()
                            .number("account_id", account_id)
                            .text("current_password", current_password.view())
                            .text("password", new_password.view())
                            .text("password_confirmation", confirmation.view())
                            .write();
    ApiResult<SecretString> answer =
        co_await client.send_secret(Method::Put, "/api/v1/auth/user/password", std::move(sent));
    // These two are not needed after the request. The new password has to last until the login
    // below.
    current_password.clear();
    confirmation.clear();
    if (!answer) {
        // No login follows on this path, so the new password must be wiped here as well.
        new_password.clear();
        co_return fail(std::move(answer).error());
    }

    NorvexClient anonymous = client.with_token(std::nullopt);
    ApiResult<norvex::account::LoginResponse> signed_in =
        co_await requests::login(std::move(anonymous), std::move(email), new_password);
    new_password.clear();
    std::optional<SecretString> token;
    if (signed_in) {
        // The token must be copied out before the fields of the login answer are cleared,
        // otherwise the caller would get an empty one.
        token.emplace(signed_in->token.view());
        signed_in->token_type.clear();
        signed_in->token.clear();
        signed_in->expires_at.clear();
    }
    // Stays empty when the login failed. The login error is not passed on, since reporting it
    // would look as if the password had not changed.
    co_return token;
}

asio::awaitable<ApiResult<void>> delete_account(NorvexClient client, std::uint64_t account_id,
                                                std::string confirmation_name) {
    json::Object body;
    body.insert("account_id", account_id);
    body.insert("confirmation_name", std::move(confirmation_name));
    std::optional<json::Value> sent = profile_body(std::move(body));
    ApiResult<SecretString> answer = co_await client.send(Method::Delete, "/api/v1/account", std::move(sent));
    co_return drop_answer(answer);
}

}  // namespace norvex::jobs
