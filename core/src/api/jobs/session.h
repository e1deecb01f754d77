#pragma once
// The jobs of a user's session: signing in, restoring a session from a
// stored token and signing out.

#include <asio/awaitable.hpp>

#include <memory>
#include <optional>
#include <string>

#include "api/account.h"
#include "api/jobs/requests.h"
#include "base/locale.h"
#include "base/secret.h"
#include "net/client.h"

namespace norvex::jobs {

struct LoginResult {
    SecretString token;
    norvex::account::AccountSession session;
};

// Signs in and loads the account. The typed password is wiped where it
// lives (its whole buffer) as soon as the server has answered the sign-in,
// whatever the outcome; a failed account request drops the token.
asio::awaitable<ApiResult<LoginResult>> login(std::string server_url, std::string email,
                                              std::shared_ptr<SecretString> password, Locale locale);

// The account of a stored token; Unauthorized when the server no longer
// accepts it.
asio::awaitable<ApiResult<norvex::account::AccountSession>> restore_session(std::string server_url,
                                                                            std::optional<SecretString> token,
                                                                            Locale locale);

// POST /api/v1/auth/logout with "{}"; a token the server no longer knows
// (Unauthorized) counts as signed out.
asio::awaitable<ApiResult<void>> sign_out(api::NorvexClient client);

}  // namespace norvex::jobs
