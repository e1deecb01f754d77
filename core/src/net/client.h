#pragma once
// The client of the product's server: every exchange with it goes through
// NorvexClient::send, which builds the request (URL, headers, compact JSON
// body), runs it on the shared runtime, reads the whole answer and turns
// every failure into one ApiError whose message can be shown as it is.
//
// The user's interface acts on the error's kind: Unauthorized ends the
// session (except at sign-in), NotFound and Conflict say that the data was
// changed elsewhere, every other kind shows the message.

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/locale.h"
#include "base/result.h"
#include "base/secret.h"
#include "json/body.h"
#include "json/codec.h"
#include "json/fields.h"
#include "json/value.h"
#include "net/http.h"

namespace norvex::api {

inline constexpr std::string_view USER_AGENT = "Norvex-desktop/0.2.21 (Linux)";
// How long connecting may take, and how long a request may wait for the
// next bytes of its answer; an answer that keeps arriving is read to its
// end, however long it takes ...
inline constexpr std::chrono::seconds REQUEST_TIMEOUT{25};
// ... and the least a request must move a second over each span of
// REQUEST_TIMEOUT: an answer that trickles in ends as unavailable rather
// than keeping its caller waiting for hours. A slow link still moves many
// times this. Every span that passes moves its share, so once connected an
// exchange runs at most what its request and its announced answer take at
// this pace, plus one span; an answer without a length is bounded the same
// way by the body limit. The update and price clients keep it too.
inline constexpr std::size_t LEAST_BYTES_PER_SECOND = 2048;

inline constexpr std::string_view UNAVAILABLE_MESSAGE = "The service is unavailable. Please try again.";
inline constexpr std::string_view UNEXPECTED_RESPONSE_MESSAGE = "Unexpected server response.";
inline constexpr std::string_view BAD_SERVER_URL_MESSAGE = "Server URL must start with https:// or http://.";

enum class ApiErrorKind : std::uint8_t {
    Unauthorized = 0,  // status 401
    NotFound = 1,  // status 404
    Conflict = 2,  // status 409
    Http = 3,  // any other status outside 200-299
    Unavailable = 4,  // not sent, no answer, answer unreadable, or no HTTP client
    Invalid = 5,  // bad server URL, or an answer or body the caller refuses
};

struct ApiError {
    ApiErrorKind kind;
    std::string message;  // shown to the user as it is

    bool operator==(const ApiError&) const = default;
};

using Method = http::Method;

// The body of the server's failed answers.
struct ErrorEnvelope {
    std::optional<std::string> message;
    // Messages about single request fields, under the field's name.
    std::optional<std::map<std::string, std::vector<std::string>>> errors;
};

const json::Record<ErrorEnvelope>& error_envelope_record();

// White space trimmed, it must begin with "https://" or "http://" (lower
// case; otherwise Invalid), and every trailing "/" is removed.
Result<std::string, ApiError> normalize_base_url(std::string_view url);

// Percent-encodes every UTF-8 byte but A-Z, a-z, 0-9 and "-._~", for one
// path segment or one query value; "." and ".." are encoded whole ("%2E",
// "%2E%2E"), so an id never becomes a dot segment.
std::string url_encode(std::string_view text);

// Cheap to copy; copies share one HTTP client and its connection pool. A
// client is made per action and moved into the job that uses it; its token
// never changes (with_token makes another client).
class NorvexClient {
public:
    // A base URL normalize_base_url refuses, or a plain http: one whose host
    // is not a loopback address, is Invalid with BAD_SERVER_URL_MESSAGE.
    static Result<NorvexClient, ApiError> create(std::string_view base_url, std::optional<SecretString> token,
                                                 Locale locale);

    // The same server, HTTP client and locale with this token, or none.
    NorvexClient with_token(std::optional<SecretString> token) const;

    const std::string& base_url() const { return base_url_; }
    const std::optional<SecretString>& token() const { return token_; }
    Locale locale() const { return locale_; }

    // `path` begins with "/api/v1/" and may carry a query. The result is the
    // answer's body for a status 200-299, every invalid UTF-8 sequence
    // replaced by U+FFFD.
    asio::awaitable<Result<SecretString, ApiError>> send(Method method, std::string path,
                                                         std::optional<json::Value> body) const;

    // send with a body already written into secret memory (json::SecretBody):
    // the path of every request that carries a password, a key or a token.
    // The body is sent as it is and wiped once the request ends.
    asio::awaitable<Result<SecretString, ApiError>> send_secret(Method method, std::string path,
                                                                SecretString body) const;

    // send, then the body read by the codec (one whole JSON document, white
    // space after it allowed); an answer that does not read is Invalid.
    template <json::Codec C>
    asio::awaitable<Result<typename C::value_type, ApiError>> send_json(Method method, std::string path,
                                                                        std::optional<json::Value> body,
                                                                        C codec) const {
        return send_json_with(*this, method, std::move(path), std::move(body), std::move(codec));
    }

    // The answer kept as a plain JSON value.
    asio::awaitable<Result<json::Value, ApiError>> send_json(Method method, std::string path,
                                                             std::optional<json::Value> body) const;

private:
    NorvexClient(std::string base_url, std::optional<SecretString> token, Locale locale, http::Client http)
        : base_url_(std::move(base_url)), token_(std::move(token)), locale_(locale), http_(std::move(http)) {}

    // The coroutines take the client by value: the caller's client may be
    // gone before the request ends.
    static asio::awaitable<Result<SecretString, ApiError>> send_with(NorvexClient client, Method method,
                                                                     std::string path,
                                                                     std::optional<SecretString> body);

    // The compact text of a value body, in secret memory.
    static std::optional<SecretString> body_text(const std::optional<json::Value>& body);

    template <json::Codec C>
    static asio::awaitable<Result<typename C::value_type, ApiError>> send_json_with(NorvexClient client, Method method,
                                                                                    std::string path,
                                                                                    std::optional<json::Value> body,
                                                                                    C codec) {
        Result<SecretString, ApiError> answer = co_await send_with(client, method, std::move(path), body_text(body));
        if (!answer) co_return fail(std::move(answer).error());
        auto decoded = json::read_body(answer->view(), codec);
        if (!decoded) co_return fail(ApiError{ApiErrorKind::Invalid, std::string(UNEXPECTED_RESPONSE_MESSAGE)});
        co_return std::move(*decoded);
    }

    std::string base_url_;
    std::optional<SecretString> token_;
    Locale locale_;
    http::Client http_;
};

}  // namespace norvex::api
