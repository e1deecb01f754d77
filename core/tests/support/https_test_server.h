#pragma once
// A real HTTPS peer on 127.0.0.1 for the tests of every server and provider
// job: canned answers by method and path, optional delays, any status, and
// a log of the latest requests exactly as they came over the wire (header
// order and raw body included). Its certificate is signed by a test
// authority made in memory; point the client's trust at `ca_pem()` to talk
// to it.
//
// It also serves the local demo, so it holds under load: a few workers,
// reused, serve a connection only while a request of it has arrived whole;
// a connection waiting for its next request, or for the rest of one that
// arrives slowly, holds no thread (one watches all of them), so idle and
// slow clients keep nobody waiting and the threads' memory stays bounded. A
// request must arrive whole within a deadline; a body over the limit is
// refused without being read; the log keeps a bounded number of requests
// and bytes.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "test_certificates.h"

namespace norvex::testing {

struct LoggedRequest {
    std::string method;
    std::string target;  // path and query as sent
    std::string path;  // without the query
    std::vector<std::pair<std::string, std::string>> headers;  // in the order sent
    // The raw bytes after the header block; emptied in the log once newer
    // bodies need its room.
    std::string body;
    std::size_t body_size = 0;  // the bytes the body had
    // The client closed the connection while this request's answer was
    // being delayed, or between the pieces of a streamed one.
    bool client_went_away = false;

    // The first header of that name (compared without case), if any.
    std::optional<std::string> header(std::string_view name) const;
    std::vector<std::string> header_names() const;
};

// A body sent piece by piece, as a slow or lying peer sends it.
struct StreamedBody {
    // Announced as the Content-Length; without one the body goes chunked.
    std::optional<std::size_t> announced_length;
    // The bytes from `offset` on, as much as the next piece holds (viewed
    // until it is sent, so a large body needs no copy). An empty piece ends
    // the body; short of an announced length the answer then stalls,
    // sending nothing more until the client goes away.
    std::function<std::string_view(std::size_t offset)> piece;
    // Waited before every piece but the first.
    std::chrono::milliseconds pause{0};
    // Short of the announced length, closes the connection instead.
    bool closes_short = false;
};

struct CannedResponse {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
    // Waited before answering; the wait ends early when the client goes
    // away.
    std::chrono::milliseconds delay{0};
    // In place of `body`: a text the server keeps, sent as it is, without a
    // copy made for the answer.
    std::shared_ptr<const std::string> kept_body = nullptr;
    // The status line and headers go out, then the connection closes before
    // the body: the request was handled, but its answer never arrives whole.
    bool cut_off = false;
};

// An answer whose body goes piece by piece.
struct StreamedResponse {
    int status = 200;
    std::string content_type = "application/json";
    StreamedBody body;
};

// A JSON answer without extra headers or delay.
inline CannedResponse json_response(int status, std::string body) {
    return CannedResponse{status, std::move(body), "application/json", {}, {}};
}

using Responder = std::function<CannedResponse(const LoggedRequest&)>;

struct HttpsTestServerOptions {
    // Names the certificate is valid for.
    std::vector<std::string> certificate_names = {"127.0.0.1", "localhost"};
    // Signs the certificate; the shared test authority when null.
    const TestCertificateAuthority* authority = nullptr;
    // Workers started at once, and the most that start while all are busy
    // (each serves one request at a time; an answer held back by a delay
    // or a hold keeps its worker).
    std::size_t threads = 4;
    std::size_t max_threads = 64;
    // The most a request's body may hold: a larger announced length is
    // refused (413) before anything of it is read, a chunked body once it
    // passes the limit.
    std::size_t max_body_bytes = std::size_t{64} << 20;
    // The log keeps the latest requests, at most this many, and of their
    // bodies at most this many bytes in all (the oldest are emptied first).
    std::size_t logged_requests = 4096;
    std::size_t logged_body_bytes = std::size_t{64} << 20;
    // Speaks plain HTTP instead of TLS (the local demo: loopback only).
    bool plain_http = false;
    // The port to listen on; 0 picks a free one.
    int port = 0;
};

class HttpsTestServer {
public:
    // Listens on a free port of 127.0.0.1 until destroyed.
    explicit HttpsTestServer(HttpsTestServerOptions options = {});
    ~HttpsTestServer();
    HttpsTestServer(const HttpsTestServer&) = delete;
    HttpsTestServer& operator=(const HttpsTestServer&) = delete;

    int port() const;
    // "https://127.0.0.1:{port}" ("http://" in plain mode)
    std::string base_url() const;
    // The PEM certificate of the authority that signed this server's
    // certificate.
    const std::string& ca_pem() const;

    // Answers requests of this method to exactly this path (query ignored);
    // a later route for the same pair replaces the earlier one. Unrouted
    // requests get 404 with an empty body.
    void route(std::string method, std::string path, CannedResponse response);
    void route(std::string method, std::string path, Responder responder);
    void route(std::string method, std::string path, StreamedResponse response);
    // Answers every request that no route matches (else 404 with an empty
    // body); routes keep taking precedence over it.
    void fallback(Responder responder);

    // The log, oldest first.
    std::vector<LoggedRequest> requests() const;
    // Waits until the log satisfies the condition; false on time-out.
    bool wait_until(const std::function<bool(const std::vector<LoggedRequest>&)>& condition,
                    std::chrono::milliseconds timeout = std::chrono::minutes(2)) const;
    bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout = std::chrono::minutes(2)) const;

    // TLS connections accepted so far (completed handshakes).
    std::size_t connections() const;
    // Handshakes that failed, for instance because the client refused the
    // certificate.
    std::size_t failed_handshakes() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace norvex::testing
