#include "https_test_server.h"

#include <httplib.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sys/time.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace norvex::testing {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds SLICE{10};
// Each wait for bytes to read or room to write.
constexpr std::chrono::seconds READ_TIMEOUT{5};
// A request line, its headers and its body must all arrive within this.
constexpr std::chrono::seconds REQUEST_DEADLINE{30};
// Longer than any quiet spell of a test, even on a loaded machine: a
// connection the server drops as idle just when the client reuses it would
// fail that request for a reason the test is not about. An idle connection
// costs nothing meanwhile: it gives way when another connection waits.
constexpr std::chrono::seconds KEEP_ALIVE_TIMEOUT{60};
constexpr std::size_t KEEP_ALIVE_REQUESTS = 1'000'000;
// The request line and headers of one request.
constexpr std::size_t HEADER_BYTES_LIMIT = 64 * 1024;

bool equal_without_case(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Waits for the socket to become readable; false on time-out or error.
bool poll_readable(int socket, std::chrono::milliseconds timeout) {
    pollfd entry{socket, POLLIN, 0};
    return ::poll(&entry, 1, static_cast<int>(timeout.count())) > 0;
}

// Bounds every blocking read and write of the socket, those inside the TLS
// library included (a record that arrives in part would otherwise hold it).
void limit_socket_waits(int socket) {
    const timeval limit{static_cast<time_t>(READ_TIMEOUT.count()), 0};
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

// Runs each connection on a worker of its own: more workers start while
// every one is busy, up to a limit. Past it, a connection that waits for a
// request learns that another one waits for a worker: HTTP lets an idle
// connection close at any time, so idle ones give way, one for each
// connection waiting.
class ConnectionPool final : public httplib::TaskQueue {
public:
    ConnectionPool(std::size_t workers, std::size_t max_workers) : max_workers_(std::max(workers, max_workers)) {
        std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < workers; ++i) start_worker();
    }

    void enqueue(std::function<void()> connection) override {
        {
            std::lock_guard lock(mutex_);
            waiting_.push_back(std::move(connection));
            if (idle_workers_ < waiting_.size() && threads_.size() < max_workers_) start_worker();
        }
        changed_.notify_one();
    }

    void shutdown() override {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        // The listener, the only caller of enqueue, has stopped.
        for (std::thread& thread : threads_) thread.join();
    }

    // True when every worker runs and a connection waits for one that no
    // idle connection has yet promised to free.
    bool should_give_way() {
        std::lock_guard lock(mutex_);
        if (threads_.size() < max_workers_ || waiting_.size() <= promised_) return false;
        ++promised_;
        return true;
    }

private:
    // Under the mutex.
    void start_worker() {
        threads_.emplace_back([this] { work(); });
    }

    void work() {
        for (;;) {
            std::function<void()> connection;
            {
                std::unique_lock lock(mutex_);
                ++idle_workers_;
                changed_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
                --idle_workers_;
                if (waiting_.empty()) return;
                connection = std::move(waiting_.front());
                waiting_.pop_front();
                if (promised_ > 0) --promised_;
            }
            connection();
        }
    }

    const std::size_t max_workers_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> waiting_;
    std::size_t idle_workers_ = 0;
    std::size_t promised_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// One TLS connection (or a plain one, without `ssl`) as httplib's stream.
// Everything httplib consumes is also kept, so each request can be logged
// exactly as it was sent.
class TlsStream final : public httplib::Stream {
public:
    TlsStream(SSL* ssl, int socket) : ssl_(ssl), socket_(socket) {}

    bool is_readable() const override { return has_buffered_input() || poll_readable(socket_, READ_TIMEOUT); }

    bool is_writable() const override {
        pollfd entry{socket_, POLLOUT, 0};
        return ::poll(&entry, 1, static_cast<int>(std::chrono::milliseconds(READ_TIMEOUT).count())) > 0;
    }

    ssize_t read(char* out, size_t size) override {
        if (Clock::now() > deadline_) return -1;
        if (captured_.size() >= budget_) {
            over_budget_ = true;
            return -1;
        }
        if (offset_ == buffer_.size() && !fill()) return -1;
        const std::size_t count = std::min({size, buffer_.size() - offset_, budget_ - captured_.size()});
        std::memcpy(out, buffer_.data() + offset_, count);
        captured_.append(buffer_.data() + offset_, count);
        offset_ += count;
        return static_cast<ssize_t>(count);
    }

    ssize_t write(const char* data, size_t size) override {
        if (size == 0) return 0;
        if (ssl_ == nullptr) return ::send(socket_, data, size, MSG_NOSIGNAL);
        const int written = SSL_write(ssl_, data, static_cast<int>(size));
        return written > 0 ? written : -1;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { ip = "127.0.0.1", port = 0; }
    void get_local_ip_and_port(std::string& ip, int& port) const override { ip = "127.0.0.1", port = 0; }
    socket_t socket() const override { return socket_; }

    bool has_buffered_input() const { return offset_ < buffer_.size() || (ssl_ != nullptr && SSL_pending(ssl_) > 0); }
    // A new request starts: its line and headers may take HEADER_BYTES_LIMIT
    // bytes, and all of it REQUEST_DEADLINE.
    void start_request() {
        captured_.clear();
        budget_ = HEADER_BYTES_LIMIT;
        over_budget_ = false;
        reading_body_ = false;
        refused_ = false;
        deadline_ = Clock::now() + REQUEST_DEADLINE;
    }
    // Once the headers are read: the body may take `bytes` more.
    void allow_body(std::size_t bytes) {
        budget_ = captured_.size() + bytes;
        reading_body_ = true;
    }
    // A read of the body failed because it passed what it was allowed.
    bool body_over_limit() const { return over_budget_ && reading_body_; }
    // The request was refused before its body was read: what follows on
    // the connection is no request, so it closes after the answer.
    void refuse() { refused_ = true; }
    bool refused() const { return refused_ || over_budget_; }
    const std::string& captured() const { return captured_; }

    // Sleeps up to `delay`; true when the client closed the connection
    // meanwhile.
    bool wait_for_hangup(std::chrono::milliseconds delay, const std::atomic<bool>& stopping) const {
        const Clock::time_point deadline = Clock::now() + delay;
        while (!stopping.load()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return false;
            pollfd entry{socket_, POLLRDHUP, 0};
            const int ready = ::poll(&entry, 1, static_cast<int>(std::min(left, SLICE).count()));
            if (ready > 0 && (entry.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) return true;
        }
        return false;
    }

private:
    bool fill() {
        buffer_.clear();
        offset_ = 0;
        if (!has_buffered_input() && !poll_readable(socket_, READ_TIMEOUT)) return false;
        char chunk[16384];
        const int count = ssl_ == nullptr ? static_cast<int>(::recv(socket_, chunk, sizeof chunk, 0))
                                          : SSL_read(ssl_, chunk, sizeof chunk);
        if (count <= 0) return false;
        buffer_.assign(chunk, static_cast<std::size_t>(count));
        return true;
    }

    SSL* ssl_;
    int socket_;
    std::string buffer_;
    std::size_t offset_ = 0;
    std::string captured_;
    std::size_t budget_ = HEADER_BYTES_LIMIT;
    bool over_budget_ = false;
    bool reading_body_ = false;
    bool refused_ = false;
    Clock::time_point deadline_ = Clock::now() + REQUEST_DEADLINE;
};

thread_local TlsStream* current_connection = nullptr;

// The request line and header block as sent, and the raw bytes after them.
void parse_wire_request(const std::string& wire, LoggedRequest& entry) {
    const std::size_t end = wire.find("\r\n\r\n");
    const std::string_view block = std::string_view(wire).substr(0, end);
    std::size_t start = block.find("\r\n");
    while (start != std::string_view::npos) {
        start += 2;
        const std::size_t next = block.find("\r\n", start);
        const std::string_view line = block.substr(start, next == std::string_view::npos ? next : next - start);
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos) {
            entry.headers.emplace_back(std::string(line.substr(0, colon)), std::string(trim(line.substr(colon + 1))));
        }
        start = next;
    }
    if (end != std::string::npos) entry.body = wire.substr(end + 4);
    entry.body_size = entry.body.size();
}

// The announced length of a request's body: none without the header, the
// largest value for one that does not parse (it is refused as too large).
std::optional<std::uint64_t> announced_length(const httplib::Request& request) {
    if (!request.has_header("Content-Length")) return std::nullopt;
    const std::string text = request.get_header_value("Content-Length");
    std::uint64_t length = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), length);
    if (error != std::errc() || end != text.data() + text.size()) return std::numeric_limits<std::uint64_t>::max();
    return length;
}

void refuse_as_too_large(httplib::Response& response) {
    response.status = 413;
    response.set_header("Connection", "close");
    response.set_content(R"({"message":"The request body is too large."})", "application/json");
}

struct SslContextFree {
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};

std::unique_ptr<SSL_CTX, SslContextFree> make_context(const ServerCertificate& certificate) {
    std::unique_ptr<SSL_CTX, SslContextFree> context(SSL_CTX_new(TLS_server_method()));
    if (context == nullptr) throw std::runtime_error("test server: no TLS context");
    SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION);
    BIO* certificate_bio =
        BIO_new_mem_buf(certificate.certificate_pem.data(), static_cast<int>(certificate.certificate_pem.size()));
    X509* x509 = PEM_read_bio_X509(certificate_bio, nullptr, nullptr, nullptr);
    BIO_free(certificate_bio);
    BIO* key_bio =
        BIO_new_mem_buf(certificate.private_key_pem.data(), static_cast<int>(certificate.private_key_pem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(key_bio, nullptr, nullptr, nullptr);
    BIO_free(key_bio);
    const bool loaded = x509 != nullptr && key != nullptr && SSL_CTX_use_certificate(context.get(), x509) == 1 &&
                        SSL_CTX_use_PrivateKey(context.get(), key) == 1;
    X509_free(x509);
    EVP_PKEY_free(key);
    if (!loaded) throw std::runtime_error("test server: certificate not loaded");
    return context;
}

}  // namespace

std::optional<std::string> LoggedRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (equal_without_case(key, name)) return value;
    }
    return std::nullopt;
}

std::vector<std::string> LoggedRequest::header_names() const {
    std::vector<std::string> names;
    for (const auto& header : headers) names.push_back(header.first);
    return names;
}

struct HttpsTestServer::State {
    // httplib parses and answers; the TLS side is ours, so that what the
    // client sent can be logged byte for byte.
    class Server final : public httplib::Server {
    public:
        explicit Server(State& state) : state_(state) {}

        // The library listens with a backlog of 5; connections opened all
        // at once beyond it would wait for the client's SYN retry (1 s).
        void widen_backlog() { ::listen(svr_sock_, SOMAXCONN); }

    private:
        bool process_and_close_socket(socket_t socket) override {
            limit_socket_waits(socket);
            if (state_.plain_http) {
                serve(nullptr, socket);
                ::shutdown(socket, SHUT_RDWR);
                ::close(socket);
                return true;
            }
            SSL* ssl = SSL_new(state_.context.get());
            bool served = false;
            // A connection that has not begun its handshake is as idle as
            // one between requests.
            if (ssl != nullptr && wait_while_idle(socket, READ_TIMEOUT) && SSL_set_fd(ssl, socket) == 1 &&
                SSL_accept(ssl) == 1) {
                ++state_.connections;
                serve(ssl, socket);
                served = true;
                SSL_shutdown(ssl);
            } else {
                ++state_.failed_handshakes;
                ERR_clear_error();
            }
            SSL_free(ssl);
            ::shutdown(socket, SHUT_RDWR);
            ::close(socket);
            return served;
        }

        void serve(SSL* ssl, int socket) {
            TlsStream stream(ssl, socket);
            current_connection = &stream;
            for (std::size_t left = KEEP_ALIVE_REQUESTS; left > 0; --left) {
                if (!wait_for_request(stream, socket)) break;
                stream.start_request();
                bool closed = false;
                const bool ok =
                    process_request(stream, left == 1, closed, [ssl](httplib::Request& request) { request.ssl = ssl; });
                if (!ok || closed || stream.refused()) break;
            }
            current_connection = nullptr;
        }

        bool wait_for_request(const TlsStream& stream, int socket) {
            return stream.has_buffered_input() || wait_while_idle(socket, KEEP_ALIVE_TIMEOUT);
        }

        // Waits for the client's next bytes; false once `timeout` passed, the
        // server stops, or a connection waits for this one's worker.
        bool wait_while_idle(int socket, std::chrono::milliseconds timeout) {
            const Clock::time_point deadline = Clock::now() + timeout;
            while (svr_sock_ != INVALID_SOCKET && Clock::now() < deadline) {
                if (poll_readable(socket, SLICE)) return true;
                if (state_.pool != nullptr && state_.pool.load()->should_give_way()) return false;
            }
            return false;
        }

        State& state_;
    };

    explicit State(const HttpsTestServerOptions& options)
        : plain_http(options.plain_http),
          max_body_bytes(options.max_body_bytes),
          max_logged_requests(std::max<std::size_t>(options.logged_requests, 1)),
          max_logged_body_bytes(options.logged_body_bytes),
          authority(options.authority != nullptr ? options.authority : &TestCertificateAuthority::shared()),
          context(make_context(authority->issue(options.certificate_names))),
          server(*this) {}

    // Before the body is read: a length over the limit is refused unread; a
    // body without one may take up to the limit.
    httplib::Server::HandlerResponse check_body_size(const httplib::Request& request, httplib::Response& response) {
        if (current_connection == nullptr) return httplib::Server::HandlerResponse::Unhandled;
        const std::optional<std::uint64_t> length = announced_length(request);
        if (length && *length > max_body_bytes) {
            current_connection->refuse();
            refuse_as_too_large(response);
            return httplib::Server::HandlerResponse::Handled;
        }
        current_connection->allow_body(length ? static_cast<std::size_t>(*length) : max_body_bytes);
        return httplib::Server::HandlerResponse::Unhandled;
    }

    // A read that failed at the limit (a chunked body too long) is answered
    // as too large rather than as a bad request.
    httplib::Server::HandlerResponse answer_failed_read(const httplib::Request&, httplib::Response& response) {
        if (current_connection == nullptr || !current_connection->body_over_limit() || response.status != 400) {
            return httplib::Server::HandlerResponse::Unhandled;
        }
        refuse_as_too_large(response);
        return httplib::Server::HandlerResponse::Handled;
    }

    void answer(const httplib::Request& request, httplib::Response& response) {
        LoggedRequest entry;
        entry.method = request.method;
        entry.target = request.target;
        entry.path = request.path;
        if (current_connection != nullptr) parse_wire_request(current_connection->captured(), entry);
        std::uint64_t number = 0;
        {
            std::lock_guard lock(mutex);
            number = keep_in_log(entry);
        }
        changed.notify_all();

        const CannedResponse canned = respond(entry);
        if (canned.delay.count() > 0 && current_connection != nullptr &&
            current_connection->wait_for_hangup(canned.delay, stopping)) {
            {
                std::lock_guard lock(mutex);
                if (number >= forgotten) log[number - forgotten].client_went_away = true;
            }
            changed.notify_all();
            return;
        }
        response.status = canned.status;
        for (const auto& [name, value] : canned.headers) response.set_header(name, value);
        if (!canned.body.empty()) response.set_content(canned.body, canned.content_type);
    }

    // Adds the request to the log, then forgets the oldest requests past the
    // count and empties the oldest bodies past the bytes. Gives the request's
    // number (its place counted from the first request ever logged). Under
    // the mutex.
    std::uint64_t keep_in_log(const LoggedRequest& entry) {
        log.push_back(entry);
        logged_body_bytes += entry.body.size();
        const std::uint64_t number = forgotten + log.size() - 1;
        if (log.size() > max_logged_requests) {
            const std::size_t excess = log.size() - max_logged_requests;
            for (std::size_t i = 0; i < excess; ++i) logged_body_bytes -= log[i].body.size();
            log.erase(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(excess));
            forgotten += excess;
        }
        for (LoggedRequest& old : log) {
            if (logged_body_bytes <= max_logged_body_bytes) break;
            logged_body_bytes -= old.body.size();
            std::string().swap(old.body);
        }
        return number;
    }

    CannedResponse respond(const LoggedRequest& entry) {
        Responder responder;
        {
            std::lock_guard lock(mutex);
            auto found = routes.find({entry.method, entry.path});
            if (found != routes.end()) responder = found->second;
            if (!responder) responder = fallback;
        }
        if (!responder) return json_response(404, "");
        return responder(entry);
    }

    bool plain_http = false;
    std::size_t max_body_bytes;
    std::size_t max_logged_requests;
    std::size_t max_logged_body_bytes;
    const TestCertificateAuthority* authority;
    std::unique_ptr<SSL_CTX, SslContextFree> context;
    Server server;
    int port = -1;
    std::thread listener;
    std::atomic<bool> stopping{false};
    std::atomic<std::size_t> connections{0};
    std::atomic<std::size_t> failed_handshakes{0};
    // Set while the server listens; its connections run on it.
    std::atomic<ConnectionPool*> pool{nullptr};

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::map<std::pair<std::string, std::string>, Responder> routes;
    Responder fallback;
    std::vector<LoggedRequest> log;
    std::uint64_t forgotten = 0;  // requests dropped from the log's front
    std::size_t logged_body_bytes = 0;
};

HttpsTestServer::HttpsTestServer(HttpsTestServerOptions options) : state_(std::make_unique<State>(options)) {
    // A client that hangs up must not kill the test process through a write.
    ::signal(SIGPIPE, SIG_IGN);
    State& state = *state_;
    state.server.new_task_queue = [&state, threads = options.threads, max_threads = options.max_threads] {
        auto* pool = new ConnectionPool(std::max<std::size_t>(threads, 1), max_threads);
        state.pool = pool;
        return pool;
    };
    state.server.set_keep_alive_max_count(KEEP_ALIVE_REQUESTS);
    state.server.set_keep_alive_timeout(KEEP_ALIVE_TIMEOUT.count());
    state.server.set_payload_max_length(options.max_body_bytes);
    state.server.set_pre_routing_handler([&state](const httplib::Request& request, httplib::Response& response) {
        return state.check_body_size(request, response);
    });
    state.server.set_error_handler(
        httplib::Server::HandlerWithResponse([&state](const httplib::Request& request, httplib::Response& response) {
            return state.answer_failed_read(request, response);
        }));
    // Answers go out in several writes; without this each would wait for
    // the client's delayed acknowledgement.
    state.server.set_tcp_nodelay(true);
    httplib::Server::Handler dispatch = [&state](const httplib::Request& request, httplib::Response& response) {
        state.answer(request, response);
    };
    state.server.Get(".*", dispatch);
    state.server.Post(".*", dispatch);
    state.server.Put(".*", dispatch);
    state.server.Patch(".*", dispatch);
    state.server.Delete(".*", dispatch);
    state.server.Options(".*", dispatch);
    if (options.port > 0) {
        state.port = state.server.bind_to_port("127.0.0.1", options.port) ? options.port : -1;
    } else {
        state.port = state.server.bind_to_any_port("127.0.0.1");
    }
    if (state.port <= 0) throw std::runtime_error("test server: the port is taken");
    state.server.widen_backlog();
    state.listener = std::thread([&state] { state.server.listen_after_bind(); });
    // stop() only works once the listener runs.
    while (!state.server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

HttpsTestServer::~HttpsTestServer() {
    state_->stopping = true;
    state_->server.stop();
    state_->listener.join();
    state_->pool = nullptr;
}

int HttpsTestServer::port() const { return state_->port; }

std::string HttpsTestServer::base_url() const {
    return std::string(state_->plain_http ? "http" : "https") + "://127.0.0.1:" + std::to_string(state_->port);
}

const std::string& HttpsTestServer::ca_pem() const { return state_->authority->certificate_pem(); }

void HttpsTestServer::route(std::string method, std::string path, CannedResponse response) {
    route(std::move(method), std::move(path), [response](const LoggedRequest&) { return response; });
}

void HttpsTestServer::route(std::string method, std::string path, Responder responder) {
    std::lock_guard lock(state_->mutex);
    state_->routes[{std::move(method), std::move(path)}] = std::move(responder);
}

void HttpsTestServer::fallback(Responder responder) {
    std::lock_guard lock(state_->mutex);
    state_->fallback = std::move(responder);
}

std::vector<LoggedRequest> HttpsTestServer::requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->log;
}

bool HttpsTestServer::wait_until(const std::function<bool(const std::vector<LoggedRequest>&)>& condition,
                                 std::chrono::milliseconds timeout) const {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, timeout, [&] { return condition(state_->log); });
}

bool HttpsTestServer::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const {
    return wait_until([count](const std::vector<LoggedRequest>& log) { return log.size() >= count; }, timeout);
}

std::size_t HttpsTestServer::connections() const { return state_->connections.load(); }

std::size_t HttpsTestServer::failed_handshakes() const { return state_->failed_handshakes.load(); }

}  // namespace norvex::testing
