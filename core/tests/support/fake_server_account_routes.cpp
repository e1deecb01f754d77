// The stand-in's session and account requests: sign-in and sign-out, the
// session, profile, e-mail, password, account deletion and the key check.

#include "json/reader.h"
#include "json/writer.h"
#include "support/fake_server_state.h"

namespace norvex::testing {

namespace {

using State = FakeNorvexServer::State;

// The body, the e-mail address and the password are checked in one condition, so a missing field,
// a wrong one and a deleted account all get the same 422 text. Both texts must match exactly,
// letter case included.
CannedResponse login(State& state, const LoggedRequest& request, const Segments&) {
    const std::optional<json::Object> body = body_object(request);
    const std::string* email = body ? string_member(*body, "email") : nullptr;
    const std::string* password = body ? string_member(*body, "password") : nullptr;
    FakeAccount& account = state.account;
    if (account.deleted || !email || !password || *email != account.email || *password != account.password) {
        return message_answer(422, "These credentials do not match our records.");
    }
    // The token handed out is the stored one, the same at each sign-in, so a sign-out is recorded
    // in this flag and not in the token. Without the reset, a client that signed out could not use
    // its new session.
    state.signed_out = false;
    json::Object answer;
    answer.insert("token_type", json::Value("Bearer"));
    answer.insert("token", json::Value(account.token));
    answer.insert("expires_at", json::Value("2099-01-01T00:00:00Z"));
    return json_answer(200, json::to_compact(json::Value(std::move(answer))));
}

CannedResponse session(State& state, const LoggedRequest&, const Segments&) {
    return record_answer(norvex::account::account_session_record(), state.session_locked());
}

CannedResponse import_key(State& state, const LoggedRequest& request, const Segments&) {
    const std::optional<json::Object> body = body_object(request);
    const std::string* check = body ? string_member(*body, "personal_key_check") : nullptr;
    if (!check) return invalid_answer("personal_key_check", "The personal key check field is required.");
    // The text is stored as it came, in place of any earlier check; its form is not examined here.
    state.account.personal_key_check = *check;
    return json_answer(200, norvex::account::personal_key_envelope_record().write_json({*check}));
}

// A missing current password counts as a wrong one, so the callers need no separate answer for it.
bool password_matches(const FakeAccount& account, const json::Object& body) {
    const std::string* current = string_member(body, "current_password");
    return current != nullptr && *current == account.password;
}

// Changes one thing per request: when the body has an e-mail address, a name beside it is not
// read. The address needs the current password, the name does not. All checks come before the
// assignment, so a refused request leaves the account as it was.
CannedResponse profile(State& state, const LoggedRequest& request, const Segments&) {
    const std::optional<json::Object> body = body_object(request);
    if (!body) return invalid_answer("name", "The name field is required.");
    FakeAccount& account = state.account;
    if (const std::string* email = string_member(*body, "email")) {
        if (!password_matches(account, *body)) {
            return invalid_answer("current_password", "The provided password does not match your current password.");
        }
        if (email->find('@') == std::string::npos) {
            return invalid_answer("email", "The email field must be a valid email address.");
        }
        account.email = *email;
    } else if (const std::string* name = string_member(*body, "name")) {
        if (name->empty()) return invalid_answer("name", "The name field is required.");
        account.name = *name;
    } else {
        return invalid_answer("name", "The name field is required.");
    }
    // The session is built after the change, so the answer already shows the new name or address.
    return session(state, request, {});
}

CannedResponse password(State& state, const LoggedRequest& request, const Segments&) {
    const std::optional<json::Object> body = body_object(request);
    if (!body || !password_matches(state.account, *body)) {
        return invalid_answer("current_password", "The provided password does not match your current password.");
    }
    const std::string* next = string_member(*body, "password");
    const std::string* confirmation = string_member(*body, "password_confirmation");
    // A missing password gets the same answer as a short one; a size of 7 is refused and 8 passes.
    if (!next || next->size() < 8)
        return invalid_answer("password", "The password field must be at least 8 characters.");
    // A confirmation left out counts as a mismatch.
    if (!confirmation || *confirmation != *next) {
        return invalid_answer("password", "The password field confirmation does not match.");
    }
    // The token and the sign-out flag stay as they are; the new password matters from the next
    // sign-in on.
    state.account.password = *next;
    return json_answer(204, "");
}

CannedResponse delete_account(State& state, const LoggedRequest& request, const Segments&) {
    const std::optional<json::Object> body = body_object(request);
    const std::string* name = body ? string_member(*body, "confirmation_name") : nullptr;
    // The name is compared with the stored one as it is now, so after a rename the new name must
    // be typed.
    if (!name || *name != state.account.name) {
        return invalid_answer("confirmation_name", "The confirmation name does not match.");
    }
    // The record itself stays in memory with its data; the flag is what makes login refuse.
    state.account.deleted = true;
    return json_answer(204, "");
}

}  // namespace

void add_account_routes(State& state) {
    // The sign-in is the one route here added with false, as a client has no token to show yet.
    state.add("POST", "/api/v1/auth/login", login, false);
    state.add("POST", "/api/v1/auth/logout", [](State& held, const LoggedRequest&, const Segments&) {
        held.signed_out = true;
        return json_answer(204, "");
    });
    state.add("GET", "/api/v1/account", session);
    state.add("DELETE", "/api/v1/account", delete_account);
    state.add("PUT", "/api/v1/account/personal-key", import_key);
    state.add("PUT", "/api/v1/auth/user/profile-information", profile);
    state.add("PUT", "/api/v1/auth/user/password", password);
}

}  // namespace norvex::testing
