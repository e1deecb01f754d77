/*
 * Turns the sign-in and account JSON bodies into structs, and the sign-in form into a request
 * body. Each record is a function-local static, built once on first call, even when threads race
 * to it, and returned by reference. The read_body methods pass the text and the matching record to
 * one shared reader, so the record tables decide which fields must be present and which may be
 * missing. The request goes the other way: from_form fills it and write_json writes it out.
 */
#include "api/account.h"

#include "base/text.h"
#include "json/body.h"
#include "json/secret_body.h"
#include "json/secret_text.h"
#include "settings/preferences.h"

namespace norvex::account {

namespace {

// Built from the preferences table, so the profile's locale is read with the same codes as the
// settings use.
const json::EnumCodec<Locale> locale_codec = json::enumeration<Locale>(preferences::LOCALE_CODES);

}  // namespace

LoginRequest LoginRequest::from_form(std::string_view typed_email, std::string_view typed_password) {
    LoginRequest request;
    request.email = std::string(text::trim(typed_email));
    request.password = SecretString(typed_password);
    return request;
}

// The password is handed over as a view, so no plain std::string copy of it is made here.
SecretString LoginRequest::write_json() const {
    return json::SecretBody()
        .text("email", email)
        .text("password", password.view())
        .text("device_name", device_name)
        .write();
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
    // The call to user_profile_record() completes the nested record before this one. Statics are
    // destroyed in reverse order, so the nested record also outlives this one.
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
