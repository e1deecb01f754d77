/*
 * Turns a method, a path and an optional body into one HTTP exchange with the server and hands
 * back either the answer's body or an ApiError. A client is made through create, which settles the
 * base URL first, so the URLs joined later need no further checks here. The public send calls all
 * end in send_with, which builds the request, awaits the transport, repairs the text and sorts the
 * answer by status. A client's fields do not change during an exchange, since each one runs on its
 * own copy.
 */
#include "net/client.h"

#include <utility>

#include "base/text.h"
#include "base/utf8.h"
#include "json/writer.h"

namespace norvex::api {

namespace {

// The largest answer body read from the server.
constexpr std::size_t BODY_LIMIT = json::SERVER_BODY_LIMIT;

// Whatever the transport reports, the caller gets this one text; the transport's own detail is not
// passed on.
ApiError unavailable() { return ApiError{ApiErrorKind::Unavailable, std::string(UNAVAILABLE_MESSAGE)}; }

std::string_view locale_code(Locale locale) {
    switch (locale) {
    case Locale::En: return "en";
    case Locale::Hu: return "hu";
    case Locale::Ro: return "ro";
    }
    // Reached only by a value outside the enumerators, which a cast could produce; English is then
    // the fallback.
    return "en";
}

// Asked only for statuses outside 200-299. For example, 403 and 500 both give Http, and
// error_message then tells them apart by the text it picks.
ApiErrorKind kind_of_status(long status) {
    switch (status) {
    case 401: return ApiErrorKind::Unauthorized;
    case 404: return ApiErrorKind::NotFound;
    case 409: return ApiErrorKind::Conflict;
    default: return ApiErrorKind::Http;
    }
}

http::Request build_request(const NorvexClient& client, Method method, const std::string& path,
                            std::optional<SecretString> body) {
    http::Request request;
    request.method = method;
    request.url = client.base_url() + path;
    request.headers.push_back({"Accept", "application/json"});
    request.headers.push_back({"X-App-Locale", std::string(locale_code(client.locale()))});
    if (client.token()) {
        std::string authorization;
        // 7 is the length of "Bearer ". With the full size reserved, the appends do not
        // reallocate, which would leave a part of the token behind in freed memory.
        authorization.reserve(7 + client.token()->size());
        authorization.append("Bearer ").append(client.token()->view());
        request.headers.push_back({"Authorization", std::move(authorization)});
    }
    if (body) {
        request.headers.push_back({"Content-Type", "application/json"});
        request.body = std::move(body);
    }
    return request;
}

}  // namespace

const json::Record<ErrorEnvelope>& error_envelope_record() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid; the language makes this first construction safe across threads.
    static const json::Record<ErrorEnvelope> record("ErrorEnvelope",
                                                    {
                                                        json::optional("message", &ErrorEnvelope::message),
                                                        json::optional("errors", &ErrorEnvelope::errors),
                                                    });
    return record;
}

namespace {

// The message of a failed answer: the field errors (a message equal to the
// one before it dropped) joined by single spaces; else, below status 500,
// a non-empty general message; else the unavailable text. A body that does
// not read as an ErrorEnvelope carries neither.
std::string error_message(long status, std::string_view body) {
    auto envelope = json::read_body(body, error_envelope_record(), BODY_LIMIT);
    if (!envelope) return std::string(UNAVAILABLE_MESSAGE);
    if (envelope->errors) {
        std::string joined;
        for (const auto& [field, messages] : *envelope->errors) {
            // Starts anew for each field, so the same message under two fields appears twice.
            const std::string* previous = nullptr;
            for (const std::string& message : messages) {
                if (previous == nullptr || message != *previous) {
                    if (!joined.empty()) joined += ' ';
                    joined += message;
                }
                // Moves on even when the message was dropped, so only neighbours are compared:
                // "A", "A", "B", "A" gives "A B A". The pointer stays good because the envelope is
                // not changed during the loop.
                previous = &message;
            }
        }
        // Field errors win at every status, 500 and above included; only the general message is
        // held back there.
        if (!joined.empty()) return joined;
    }
    if (status < 500 && envelope->message && !envelope->message->empty()) return *envelope->message;
    return std::string(UNAVAILABLE_MESSAGE);
}

}  // namespace

Result<std::string, ApiError> normalize_base_url(std::string_view url) {
    std::string_view trimmed = text::trim(url);
    // The scheme is checked before the trailing slashes go, so the bare
    // scheme "http://" is still accepted (as "http:").
    if (!trimmed.starts_with("https://") && !trimmed.starts_with("http://")) {
        return fail(ApiError{ApiErrorKind::Invalid, std::string(BAD_SERVER_URL_MESSAGE)});
    }
    while (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
    return std::string(trimmed);
}

std::string url_encode(std::string_view text) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    // A segment that is all dots would be read as "this folder" or "the
    // folder above" and change the request's target.
    const bool dot_segment = text == "." || text == "..";
    std::string encoded;
    encoded.reserve(text.size());
    // The unsigned type matters: a byte above 0x7F held in a signed char would be negative and
    // index HEX out of range. The two bytes C3 A9 become "%C3%A9", and "a/b" becomes "a%2Fb", so a
    // slash in an id does not split the segment.
    for (unsigned char c : text) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || (c == '.' && !dot_segment) || c == '_' || c == '~';
        if (unreserved) {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += HEX[c >> 4];
            encoded += HEX[c & 0x0F];
        }
    }
    return encoded;
}

Result<NorvexClient, ApiError> NorvexClient::create(std::string_view base_url, std::optional<SecretString> token,
                                                    Locale locale) {
    Result<std::string, ApiError> normalized = normalize_base_url(base_url);
    if (!normalized) return fail(std::move(normalized).error());
    // Refused here rather than by the transport at the first request, which
    // would only say that the service is unavailable.
    if (!normalized->starts_with("https://") && !http::plain_http_allowed(*normalized)) {
        return fail(ApiError{ApiErrorKind::Invalid, std::string(BAD_SERVER_URL_MESSAGE)});
    }
    // The 25 seconds are handed over as 25000 milliseconds. BODY_LIMIT caps the bytes taken from
    // the network here and, in error_message, the envelope that is read.
    auto http_client = http::Client::create(http::ClientOptions{
        std::string(USER_AGENT), std::chrono::duration_cast<std::chrono::milliseconds>(REQUEST_TIMEOUT), BODY_LIMIT,
        LEAST_BYTES_PER_SECOND});
    // Unlike a failed request, this keeps the HTTP client's own error text as the message.
    if (!http_client) return fail(ApiError{ApiErrorKind::Unavailable, std::move(http_client).error()});
    return NorvexClient(std::move(*normalized), std::move(token), locale, std::move(*http_client));
}

NorvexClient NorvexClient::with_token(std::optional<SecretString> token) const {
    return NorvexClient(base_url_, std::move(token), locale_, http_);
}

std::optional<SecretString> NorvexClient::body_text(const std::optional<json::Value>& body) {
    if (!body) return std::nullopt;
    json::Writer writer(json::Style::Compact);
    writer.value(*body);
    std::string text = writer.take();
    SecretString written(text);
    // Must follow the construction of written, which takes its content from this text; the plain
    // copy would otherwise stay in freed memory.
    json::wipe(text);
    return written;
}

asio::awaitable<Result<SecretString, ApiError>> NorvexClient::send(Method method, std::string path,
                                                                   std::optional<json::Value> body) const {
    // This is a plain function, not a coroutine: the body is turned into secret text and the
    // client copied before it returns, and the request starts once the result is awaited.
    return send_with(*this, method, std::move(path), body_text(body));
}

asio::awaitable<Result<SecretString, ApiError>> NorvexClient::send_secret(Method method, std::string path,
                                                                          SecretString body) const {
    return send_with(*this, method, std::move(path), std::move(body));
}

asio::awaitable<Result<json::Value, ApiError>> NorvexClient::send_json(Method method, std::string path,
                                                                       std::optional<json::Value> body) const {
    // Here the value travels into the coroutine and is written to text there.
    return send_json_with(*this, method, std::move(path), std::move(body), json::any_value);
}

asio::awaitable<Result<SecretString, ApiError>> NorvexClient::send_with(NorvexClient client, Method method,
                                                                        std::string path,
                                                                        std::optional<SecretString> body) {
    http::Request request = build_request(client, method, path, std::move(body));
    Result<http::Response, http::TransportError> answer = co_await client.http_.perform(std::move(request));
    // A refused connection, a stalled answer and a body over the limit all end here as
    // Unavailable; no status exists to sort them by.
    if (!answer) co_return fail(unavailable());
    // Invalid UTF-8 becomes U+FFFD in the body's own buffer; a body found
    // UTF-8 as it arrived is not looked at again.
    SecretString text = std::move(answer->body);
    // Done before the status is looked at, so both the returned body and the text error_message
    // parses are valid UTF-8.
    if (!answer->utf8) json::make_valid_utf8(text);
    // An empty body, as with status 204, is a success too; whether that will do is left to the
    // caller that reads it.
    if (answer->status >= 200 && answer->status <= 299) co_return text;
    co_return fail(ApiError{kind_of_status(answer->status), error_message(answer->status, text.view())});
}

}  // namespace norvex::api
