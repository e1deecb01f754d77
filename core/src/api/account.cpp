#include "api/account.h"

#include "base/text.h"
#include "json/body.h"
#include "json/secret_text.h"
#include "json/writer.h"
#include "settings/preferences.h"

namespace norvex::account {

namespace {

const json::EnumCodec<Locale> locale_codec = json::enumeration<Locale>(preferences::LOCALE_CODES);

// One member, escaped into a buffer reserved for the worst case (six bytes
// per input byte), so it never reallocates and leaves no copy behind.
void append_member(std::string& out, std::string_view key, std::string_view value, bool first) {
    if (!first) out += ',';
    json::append_escaped(out, key);
    out += ':';
    json::append_escaped(out, value);
}

}  // namespace

LoginRequest LoginRequest::from_form(std::string_view typed_email, std::string_view typed_password) {
    LoginRequest request;
    request.email = std::string(text::trim(typed_email));
    request.password = SecretString(typed_password);
    return request;
}

SecretString LoginRequest::write_json() const {
    static constexpr std::size_t MEMBER_OVERHEAD = 64;  // braces, quotes, keys, separators (43 bytes)
    std::string scratch;
    scratch.reserve(6 * (email.size() + password.size() + device_name.size()) + MEMBER_OVERHEAD);
    scratch += '{';
    append_member(scratch, "email", email, true);
    append_member(scratch, "password", password.view(), false);
    append_member(scratch, "device_name", device_name, false);
    scratch += '}';
    SecretString body{std::string_view(scratch)};
    json::wipe(scratch);
    return body;
}

json::Value LoginRequest::to_json_value() const {
    json::Object object;
    object.insert("email", json::Value(email));
    object.insert("password", json::Value(password.view()));
    object.insert("device_name", json::Value(device_name));
    return json::Value(std::move(object));
}

const json::Record<LoginResponse>& login_response_record() {
    static const json::Record<LoginResponse> record("LoginResponse",
                                                    {
                                                        json::required("token_type", &LoginResponse::token_type),
                                                        json::required("token", &LoginResponse::token),
                                                        json::required("expires_at", &LoginResponse::expires_at),
                                                    });
    return record;
}

const json::Record<UserProfile>& user_profile_record() {
    static const json::Record<UserProfile> record("UserProfile",
                                                  {
                                                      json::required("id", &UserProfile::id),
                                                      json::required("name", &UserProfile::name),
                                                      json::required("email", &UserProfile::email),
                                                      json::required("locale", &UserProfile::locale, locale_codec),
                                                  });
    return record;
}

const json::Record<AccountSession>& account_session_record() {
    using S = AccountSession;
    static const json::Record<S> record("AccountSession",
                                        {
                                            json::required("has_pending_imports", &S::has_pending_imports),
                                            json::required("user", &S::user, user_profile_record()),
                                            json::optional("personal_key_check", &S::personal_key_check),
                                            json::optional("tax_residence_encrypted", &S::tax_residence_encrypted),
                                            json::optional("tax_settings_encrypted", &S::tax_settings_encrypted),
                                        });
    return record;
}

const json::Record<PersonalKeyEnvelope>& personal_key_envelope_record() {
    static const json::Record<PersonalKeyEnvelope> record(
        "PersonalKeyEnvelope", {
                                   json::required("personal_key_check", &PersonalKeyEnvelope::personal_key_check),
                               });
    return record;
}

json::JsonResult<LoginResponse> LoginResponse::read_body(std::string_view body) {
    return json::read_body(body, login_response_record());
}

json::JsonResult<AccountSession> AccountSession::read_body(std::string_view body) {
    return json::read_body(body, account_session_record());
}

json::JsonResult<PersonalKeyEnvelope> PersonalKeyEnvelope::read_body(std::string_view body) {
    return json::read_body(body, personal_key_envelope_record());
}

}  // namespace norvex::account
