#pragma once
// HTTPS requests as awaitable operations on the shared runtime. libcurl's
// multi-socket interface is driven by the runtime's io_context, so a request
// in flight occupies no worker: its sockets and time-outs are waited on by
// the io_context like any other job's. One multi handle serves the whole
// process, so every client shares one connection pool.
//
// Every transfer verifies the peer's certificate and host name with TLS 1.2
// or newer, follows no redirect unless its client allows some, reads no
// proxy variables, and speaks plain
// http: only to a loopback address. Cancelling the awaiting job removes its
// transfer from the pool at once (an unfinished HTTP/1.1 exchange closes its
// connection).

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/secret.h"

namespace norvex::http {

enum class Method : std::uint8_t { Get, Post, Put, Patch, Delete };

std::string_view method_text(Method method);

// Values are wiped once the request is built: one may carry the token.
struct Header {
    std::string name;
    std::string value;
};

struct Request {
    Method method = Method::Get;
    std::string url;
    // Sent in this order, after the client's User-Agent.
    std::vector<Header> headers;
    // Sent as is with its length, then wiped. Without one, POST, PUT and
    // PATCH carry "Content-Length: 0" and no content type.
    std::optional<SecretString> body;
};

struct Response {
    long status = 0;
    // The bytes as received, in memory that is wiped (answers can carry a
    // token).
    SecretString body;
    // The body is UTF-8 throughout: checked as it arrived, so that a reader
    // that needs text makes no pass of its own over a body that is.
    bool utf8 = false;
};

enum class TransportErrorKind : std::uint8_t {
    NotBuildable,  // the URL or a header cannot be sent as given; nothing was sent
    Failed,  // no connection, TLS refused, stalled, connection lost
    BodyTooLarge,  // the answer's body passed the client's limit
};

// What a failed exchange met, as far as the transport can tell: enough for
// a sentence of the program's own, where the library's description would
// be English and technical.
enum class TransportFailure : std::uint8_t {
    Other,
    NoAnswerInTime,  // the time limit passed, or no byte came for too long
    Refused,  // nothing listens at the address
    NameNotFound,  // the host name has no address
    CutShort,  // the connection ended before the answer was whole
    CertificateRefused,  // the peer's certificate is not trusted or not its name's
};

struct TransportError {
    TransportErrorKind kind;
    std::string detail;  // the library's description, for diagnosis only
    TransportFailure failure = TransportFailure::Other;
};

struct ClientOptions {
    std::string user_agent;  // none is sent when empty
    // How long connecting may take, and how long an exchange may then go
    // without a byte either way; 0 = no limit. An answer that keeps
    // arriving is never cut off, however long it takes.
    std::chrono::milliseconds stall_timeout{0};
    // The most an answer's body may have, counted as it arrives; one that
    // announces more is refused before it is read.
    std::size_t max_body_bytes = 0;
    // With a stall timeout: over each span of that length an exchange must
    // move at least this many bytes a second either way, or it counts as
    // stalled too. A peer that trickles a byte now and then would otherwise
    // hold the exchange for hours; a slow but steady link moves far more.
    // 0 = any byte keeps the exchange going.
    std::size_t least_bytes_per_second = 0;
};

// What the client of the outside price providers adds to the options.
struct TransferOptions {
    // Redirects followed, at most this many (one more fails the request as
    // Failed): https: only, and an Authorization header never goes to
    // another host. 0 follows none.
    long max_redirects = 0;
    // Trusts exactly the certificates of this PEM text instead of the
    // system's roots (peer and host are still verified).
    std::optional<std::string> trust_anchors_pem;
};

namespace detail {
struct ClientSettings {
    ClientOptions options;
    TransferOptions transfer;
};
}  // namespace detail

// Cheap to copy; copies share the options and, like every client, the
// process's connection pool.
class Client {
public:
    // Fails with the library's error text when the transfer engine cannot be
    // started.
    static Result<Client, std::string> create(ClientOptions options);
    static Result<Client, std::string> create(ClientOptions options, TransferOptions transfer);

    // Sends the request and reads the whole answer, whatever its status.
    asio::awaitable<Result<Response, TransportError>> perform(Request request) const;

private:
    explicit Client(std::shared_ptr<const detail::ClientSettings> settings) : settings_(std::move(settings)) {}
    std::shared_ptr<const detail::ClientSettings> settings_;
};

// Whether plain http: may be spoken to the host of this URL: only to a
// loopback address (127.0.0.0/8, ::1, "localhost"). False for a URL that
// does not parse.
bool plain_http_allowed(std::string_view url);

// Tests only: makes every request trust exactly the certificates of this PEM
// text instead of the system's roots (peer and host are still verified);
// none restores the system's roots.
void set_test_trust_anchors(std::optional<std::string> ca_pem);

}  // namespace norvex::http
