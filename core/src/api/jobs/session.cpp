/*
 * Signing in chains two requests: the credentials are exchanged for a token, then a client
 * carrying that token loads the account, so a result exists only when both succeed. Restoring runs
 * the second step alone with the token it is given. Each step's error ends the job at once and
 * goes back to the caller.
 */
#include "api/jobs/session.h"

#include <utility>

namespace norvex::jobs {

using api::ApiErrorKind;
using api::NorvexClient;

asio::awaitable<ApiResult<LoginResult>> login(std::string server_url, std::string email,
                                              std::shared_ptr<SecretString> password, Locale locale) {
    auto client = NorvexClient::create(server_url, std::nullopt, locale);
    if (!client) {
        // No request was made, but the caller's shared password must still be wiped on this way
        // out.
        if (password) password->clear();
        co_return fail(std::move(client).error());
    }
    // The request takes its password by value, so it gets a copy; a null pointer becomes an empty
    // password.
    SecretString typed = password ? *password : SecretString();
    ApiResult<norvex::account::LoginResponse> signed_in =
        co_await requests::login(*client, std::move(email), std::move(typed));
    if (password) password->clear();
    if (!signed_in) co_return fail(std::move(signed_in).error());

    SecretString token = std::move(signed_in->token);
    // The token is passed without a move because the result still needs it below.
    NorvexClient authorised = client->with_token(token);
    ApiResult<norvex::account::AccountSession> session = co_await requests::account(std::move(authorised));
    if (!session) co_return fail(std::move(session).error());
    LoginResult result{std::move(token), std::move(*session)};
    co_return result;
}

asio::awaitable<ApiResult<norvex::account::AccountSession>> restore_session(std::string server_url,
                                                                            std::optional<SecretString> token,
                                                                            Locale locale) {
    auto client = NorvexClient::create(server_url, std::move(token), locale);
    if (!client) co_return fail(std::move(client).error());
    co_return co_await requests::account(std::move(*client));
}

asio::awaitable<ApiResult<void>> sign_out(NorvexClient client) {
    std::optional<json::Value> body = json::Value(json::Object());
    ApiResult<SecretString> answer = co_await client.send(api::Method::Post, "/api/v1/auth/logout", std::move(body));
    if (!answer && answer.error().kind != ApiErrorKind::Unauthorized) co_return fail(answer.error());
    co_return ApiResult<void>{};
}

}  // namespace norvex::jobs
