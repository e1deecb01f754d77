#pragma once
// The sign-in and the account session as the server speaks them: the body of
// the sign-in request, its answer, the signed-in account and the answer of a
// personal-key change. The answers are read strictly (json/fields.h rules);
// the sign-in answer and request keep every text in the zeroing secret type.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/locale.h"
#include "base/secret.h"
#include "json/fields.h"

namespace norvex::account {

// The device the server lists the session under.
inline constexpr std::string_view DEVICE_NAME = "Norvex Desktop (Linux)";

// The body of POST /api/v1/auth/login.
struct LoginRequest {
    std::string email;  // White_Space trimmed at both ends
    SecretString password;  // exactly as typed
    std::string device_name{DEVICE_NAME};

    // The e-mail address is trimmed, the password kept as typed.
    static LoginRequest from_form(std::string_view typed_email, std::string_view typed_password);

    // {"email":…,"password":…,"device_name":…}, compact, in a buffer that is
    // wiped when released, written without any intermediate buffer.
    SecretString write_json() const;
};

// The sign-in answer. All three texts are wiped when released, also when the
// read fails after they were read.
struct LoginResponse {
    SecretString token_type;
    SecretString token;
    SecretString expires_at;

    // The whole answer body (capped, invalid UTF-8 replaced first).
    static json::JsonResult<LoginResponse> read_body(std::string_view body);
};

struct UserProfile {
    std::uint64_t id = 0;
    std::string name;
    std::string email;
    Locale locale = Locale::En;

    bool operator==(const UserProfile&) const = default;
};

// The answer of GET /api/v1/account.
struct AccountSession {
    bool has_pending_imports = false;
    UserProfile user;
    std::optional<std::string> personal_key_check;  // none until the account has a key
    std::optional<std::string> tax_residence_encrypted;
    std::optional<std::string> tax_settings_encrypted;

    bool operator==(const AccountSession&) const = default;

    static json::JsonResult<AccountSession> read_body(std::string_view body);
};

// The answer of PUT /api/v1/account/personal-key; the check is required here.
struct PersonalKeyEnvelope {
    std::string personal_key_check;

    bool operator==(const PersonalKeyEnvelope&) const = default;

    static json::JsonResult<PersonalKeyEnvelope> read_body(std::string_view body);
};

const json::Record<LoginResponse>& login_response_record();
const json::Record<UserProfile>& user_profile_record();
const json::Record<AccountSession>& account_session_record();
const json::Record<PersonalKeyEnvelope>& personal_key_envelope_record();

}  // namespace norvex::account
