#pragma once
// The jobs of the personal-key screen and the profile page. The passwords a
// job holds are wiped in place as soon as the server has answered the
// request that carried them.

#include <asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "api/account.h"
#include "api/jobs/requests.h"
#include "base/secret.h"
#include "net/client.h"

namespace norvex::jobs {

// PUT /api/v1/account/personal-key with {"account_id","personal_key_check"}.
asio::awaitable<ApiResult<norvex::account::PersonalKeyEnvelope>> import_personal_key(api::NorvexClient client,
                                                                                     std::uint64_t account_id,
                                                                                     std::string personal_key_check);

// Renames the holder (name trimmed), then reloads the account.
asio::awaitable<ApiResult<norvex::account::AccountSession>> save_profile(api::NorvexClient client,
                                                                         std::uint64_t account_id, std::string name);

// Changes the sign-in address (trimmed) with the current password as typed,
// then reloads the account.
asio::awaitable<ApiResult<norvex::account::AccountSession>> change_email(api::NorvexClient client,
                                                                         std::uint64_t account_id, std::string email,
                                                                         SecretString current_password);

// Changes the password, then signs in again with the new one through a
// client without the old token. The new token when that sign-in succeeded;
// a failed sign-in after a successful change is still a success.
asio::awaitable<ApiResult<std::optional<SecretString>>> change_password(api::NorvexClient client,
                                                                        std::uint64_t account_id,
                                                                        SecretString current_password,
                                                                        SecretString new_password,
                                                                        SecretString confirmation, std::string email);

// DELETE /api/v1/account with the confirmation name as typed (not trimmed).
asio::awaitable<ApiResult<void>> delete_account(api::NorvexClient client, std::uint64_t account_id,
                                                std::string confirmation_name);

}  // namespace norvex::jobs
