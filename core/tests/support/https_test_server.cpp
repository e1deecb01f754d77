#include "https_test_server.h"

#include <httplib.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace norvex::testing {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds SLICE{10};
constexpr std::chrono::seconds READ_TIMEOUT{5};
// Longer than any quiet spell of a test, even on a loaded machine: a
// connection the server drops as idle just when the client reuses it would
// fail that request for a reason the test is not about.
constexpr std::chrono::seconds KEEP_ALIVE_TIMEOUT{120};
constexpr std::size_t KEEP_ALIVE_REQUESTS = 1'000'000;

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
        if (offset_ == buffer_.size() && !fill()) return -1;
        const std::size_t count = std::min(size, buffer_.size() - offset_);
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
    void start_request() { captured_.clear(); }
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
            if (state_.plain_http) {
                serve(nullptr, socket);
                ::shutdown(socket, SHUT_RDWR);
                ::close(socket);
                return true;
            }
            SSL* ssl = SSL_new(state_.context.get());
            bool served = false;
            if (ssl != nullptr && SSL_set_fd(ssl, socket) == 1 && SSL_accept(ssl) == 1) {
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
                if (!ok || closed) break;
            }
            current_connection = nullptr;
        }

        // Idle keep-alive wait, cut short when the server stops.
        bool wait_for_request(const TlsStream& stream, int socket) const {
            if (stream.has_buffered_input()) return true;
            const Clock::time_point deadline = Clock::now() + KEEP_ALIVE_TIMEOUT;
            while (svr_sock_ != INVALID_SOCKET && Clock::now() < deadline) {
                if (poll_readable(socket, SLICE)) return true;
            }
            return false;
        }

        State& state_;
    };

    explicit State(const HttpsTestServerOptions& options)
        : plain_http(options.plain_http),
          authority(options.authority != nullptr ? options.authority : &TestCertificateAuthority::shared()),
          context(make_context(authority->issue(options.certificate_names))),
          server(*this) {}

    void answer(const httplib::Request& request, httplib::Response& response) {
        LoggedRequest entry;
        entry.method = request.method;
        entry.target = request.target;
        entry.path = request.path;
        if (current_connection != nullptr) parse_wire_request(current_connection->captured(), entry);
        std::size_t index = 0;
        {
            std::lock_guard lock(mutex);
            log.push_back(entry);
            index = log.size() - 1;
        }
        changed.notify_all();

        const CannedResponse canned = respond(entry);
        if (canned.delay.count() > 0 && current_connection != nullptr &&
            current_connection->wait_for_hangup(canned.delay, stopping)) {
            {
                std::lock_guard lock(mutex);
                log[index].client_went_away = true;
            }
            changed.notify_all();
            return;
        }
        response.status = canned.status;
        for (const auto& [name, value] : canned.headers) response.set_header(name, value);
        if (!canned.body.empty()) response.set_content(canned.body, canned.content_type);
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
    const TestCertificateAuthority* authority;
    std::unique_ptr<SSL_CTX, SslContextFree> context;
    Server server;
    int port = -1;
    std::thread listener;
    std::atomic<bool> stopping{false};
    std::atomic<std::size_t> connections{0};
    std::atomic<std::size_t> failed_handshakes{0};

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::map<std::pair<std::string, std::string>, Responder> routes;
    Responder fallback;
    std::vector<LoggedRequest> log;
};

HttpsTestServer::HttpsTestServer(HttpsTestServerOptions options) : state_(std::make_unique<State>(options)) {
    // A client that hangs up must not kill the test process through a write.
    ::signal(SIGPIPE, SIG_IGN);
    State& state = *state_;
    state.server.new_task_queue = [threads = options.threads] { return new httplib::ThreadPool(threads); };
    state.server.set_keep_alive_max_count(KEEP_ALIVE_REQUESTS);
    state.server.set_keep_alive_timeout(KEEP_ALIVE_TIMEOUT.count());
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
