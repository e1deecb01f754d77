#include "https_test_server.h"

#include <fcntl.h>
#include <httplib.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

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

#include "program_allocator/program_allocator.h"

namespace norvex::testing {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds SLICE{10};
// Each wait for bytes to read or room to write while a request is served,
// and the whole handshake. Far longer than a client of a test takes, even
// under the sanitizers on a loaded machine; a client that stops meanwhile
// closes its socket, which ends the wait at once.
constexpr std::chrono::seconds READ_TIMEOUT{60};
// A request line, its headers and its body must all arrive within this.
constexpr std::chrono::minutes REQUEST_DEADLINE{2};
// Longer than any quiet spell of a test, even on a loaded machine: a
// connection the server drops as idle just when the client reuses it would
// fail that request for a reason the test is not about. An idle connection
// costs nothing meanwhile: it holds no thread.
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

// The workers, and the waiting room of the connections that wait for bytes.
// A worker serves a connection only while it has work: its handshake, or a
// request that arrived whole. A connection waiting for its next request, or
// for the rest of one that arrives slowly, waits in the room, where one
// thread watches every such socket; once it is readable the connection goes
// back to the workers. So idle and slow clients hold no thread, and the
// workers, few and reused, keep little memory of their own.
class ConnectionHub final : public httplib::TaskQueue {
public:
    ConnectionHub(std::size_t workers, std::size_t max_workers)
        : max_workers_(std::max<std::size_t>({workers, max_workers, 1})), wake_(::eventfd(0, EFD_CLOEXEC)) {
        std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < std::max<std::size_t>(workers, 1); ++i) start_worker();
        watcher_ = std::thread([this] { watch(); });
    }
    ~ConnectionHub() override { ::close(wake_); }

    // Runs `task` on a worker; another starts while every one is busy, up to
    // the limit.
    void enqueue(std::function<void()> task) override {
        {
            std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
            if (idle_workers_ < tasks_.size() && workers_.size() < max_workers_) start_worker();
        }
        changed_.notify_one();
    }

    // Waits until `socket` is ready for `events` or `deadline` passes, without
    // a worker; `resume(ready)` then runs on a worker. Once the hub stops it
    // runs at once, with false.
    void park(int socket, short events, Clock::time_point deadline, std::function<void(bool ready)> resume) {
        {
            std::lock_guard lock(mutex_);
            if (!stopping_) {
                parked_.push_back(Parked{socket, events, deadline, std::move(resume)});
                resume = nullptr;
            }
        }
        if (resume) {
            resume(false);
            return;
        }
        const std::uint64_t one = 1;
        (void)::write(wake_, &one, sizeof one);
    }

    void shutdown() override {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        const std::uint64_t one = 1;
        (void)::write(wake_, &one, sizeof one);
        watcher_.join();
        // What still waits is let go: each closes its connection.
        std::vector<Parked> left;
        {
            std::lock_guard lock(mutex_);
            left.swap(parked_);
        }
        for (Parked& parked : left) parked.resume(false);
        changed_.notify_all();
        // The listener, the only other caller of enqueue, has stopped.
        for (std::thread& worker : workers_) worker.join();
    }

private:
    struct Parked {
        int socket;
        short events;
        Clock::time_point deadline;
        std::function<void(bool)> resume;
    };

    // Under the mutex.
    void start_worker() {
        workers_.emplace_back([this] { work(); });
    }

    void work() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(mutex_);
                ++idle_workers_;
                changed_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
                --idle_workers_;
                if (tasks_.empty()) return;
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
        }
    }

    // The waiting room's thread.
    void watch() {
        std::vector<pollfd> entries;
        for (;;) {
            Clock::time_point next = Clock::now() + std::chrono::seconds(1);
            {
                std::lock_guard lock(mutex_);
                if (stopping_) return;
                entries.assign(1, pollfd{wake_, POLLIN, 0});
                for (const Parked& parked : parked_) {
                    entries.push_back(pollfd{parked.socket, parked.events, 0});
                    next = std::min(next, parked.deadline);
                }
            }
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now());
            const int ready = ::poll(entries.data(), entries.size(), static_cast<int>(std::max<long>(0, wait.count())));
            if (ready > 0 && (entries[0].revents & POLLIN) != 0) {
                std::uint64_t count = 0;
                (void)::read(wake_, &count, sizeof count);
            }
            resume_ready(entries);
        }
    }

    // Hands each parked connection that is ready, or past its deadline, to
    // the workers. Entries parked after the poll began are looked at next
    // time (their socket is not among `entries`).
    void resume_ready(const std::vector<pollfd>& entries) {
        const Clock::time_point now = Clock::now();
        std::vector<std::function<void()>> resumed;
        {
            std::lock_guard lock(mutex_);
            std::size_t polled = std::min(parked_.size(), entries.size() - 1);
            std::size_t kept = 0;
            for (std::size_t i = 0; i < parked_.size(); ++i) {
                Parked& parked = parked_[i];
                const bool ready = i < polled && entries[i + 1].revents != 0;
                if (ready || parked.deadline <= now) {
                    resumed.push_back([resume = std::move(parked.resume), ready] { resume(ready); });
                } else {
                    if (kept != i) parked_[kept] = std::move(parked);
                    ++kept;
                }
            }
            parked_.resize(kept);
        }
        for (std::function<void()>& task : resumed) enqueue(std::move(task));
    }

    const std::size_t max_workers_;
    const int wake_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> tasks_;
    std::vector<Parked> parked_;
    std::size_t idle_workers_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
    std::thread watcher_;
};

// Whether the socket is ready for `events` within `timeout`.
bool poll_socket(int socket, short events, std::chrono::milliseconds timeout) {
    pollfd entry{socket, events, 0};
    return ::poll(&entry, 1, static_cast<int>(timeout.count())) > 0;
}

// What gathering a request found.
enum class Gathered : unsigned char {
    Whole,  // a request is in the buffer (or as much of it as is let in)
    Waiting,  // more of it must come first
    Closed,  // the client closed or failed
};

// One TLS connection (or a plain one, without `ssl`) as httplib's stream,
// over a socket that never blocks: a request is gathered whole into the
// buffer before httplib reads it, and what httplib consumes is also kept, so
// each request can be logged exactly as it was sent.
class TlsStream final : public httplib::Stream {
public:
    TlsStream(SSL* ssl, int socket, std::size_t max_body_bytes)
        : ssl_(ssl), socket_(socket), max_body_bytes_(max_body_bytes) {}

    bool is_readable() const override { return has_buffered_input() || poll_socket(socket_, POLLIN, READ_TIMEOUT); }
    bool is_writable() const override { return poll_socket(socket_, POLLOUT, READ_TIMEOUT); }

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

    // Waits for room as long as a blocking socket would (READ_TIMEOUT).
    ssize_t write(const char* data, size_t size) override {
        if (size == 0) return 0;
        for (;;) {
            short wanted = POLLOUT;
            if (ssl_ == nullptr) {
                const ssize_t sent = ::send(socket_, data, size, MSG_NOSIGNAL);
                if (sent >= 0) return sent;
                if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return -1;
            } else {
                const int written = SSL_write(ssl_, data, static_cast<int>(size));
                if (written > 0) return written;
                const int error = SSL_get_error(ssl_, written);
                if (error == SSL_ERROR_WANT_READ) {
                    wanted = POLLIN;
                } else if (error != SSL_ERROR_WANT_WRITE) {
                    return -1;
                }
            }
            if (!poll_socket(socket_, wanted, READ_TIMEOUT)) return -1;
        }
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { ip = "127.0.0.1", port = 0; }
    void get_local_ip_and_port(std::string& ip, int& port) const override { ip = "127.0.0.1", port = 0; }
    socket_t socket() const override { return socket_; }

    bool has_buffered_input() const { return offset_ < buffer_.size() || (ssl_ != nullptr && SSL_pending(ssl_) > 0); }
    // Some of a request arrived and not all of it.
    bool inside_request() const { return offset_ < buffer_.size(); }

    // Takes what has arrived, without waiting, until the buffer holds a whole
    // request: its headers, and a body of the length they announce. A body
    // over the limit, of no parsable length or chunked is httplib's to
    // refuse or read, and a header block past its limit its to fail: for
    // these the headers (or the limit's worth) are enough.
    Gathered gather() {
        for (;;) {
            if (holds_whole_request()) return Gathered::Whole;
            char chunk[16384];
            int count = 0;
            if (ssl_ == nullptr) {
                count = static_cast<int>(::recv(socket_, chunk, sizeof chunk, MSG_DONTWAIT));
                if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return Gathered::Waiting;
            } else {
                count = SSL_read(ssl_, chunk, sizeof chunk);
                if (count <= 0) {
                    const int error = SSL_get_error(ssl_, count);
                    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) return Gathered::Waiting;
                }
            }
            if (count <= 0) return Gathered::Closed;
            if (!inside_request()) request_began_ = Clock::now();
            compact();
            buffer_.append(chunk, static_cast<std::size_t>(count));
        }
    }

    // When the request being gathered must be whole.
    Clock::time_point request_deadline() const { return request_began_ + REQUEST_DEADLINE; }

    // A new request starts: its line and headers may take HEADER_BYTES_LIMIT
    // bytes, and all of it REQUEST_DEADLINE from its first byte.
    void start_request() {
        captured_.clear();
        budget_ = HEADER_BYTES_LIMIT;
        over_budget_ = false;
        reading_body_ = false;
        refused_ = false;
        deadline_ = request_began_ + REQUEST_DEADLINE;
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
    // Drops what httplib has consumed.
    void compact() {
        buffer_.erase(0, offset_);
        offset_ = 0;
    }

    bool holds_whole_request() const {
        const std::string_view pending = std::string_view(buffer_).substr(offset_);
        const std::size_t end = pending.find("\r\n\r\n");
        if (end == std::string_view::npos) return pending.size() >= HEADER_BYTES_LIMIT;
        const std::optional<std::uint64_t> length = announced_body(pending.substr(0, end + 2));
        if (!length || *length > max_body_bytes_) return true;
        return pending.size() - (end + 4) >= *length;
    }

    // The length the header block announces: 0 without one, none when httplib
    // is to read or refuse the body itself (chunked, not parsable).
    static std::optional<std::uint64_t> announced_body(std::string_view headers) {
        std::optional<std::uint64_t> length = 0;
        for (std::size_t start = headers.find("\r\n"); start != std::string_view::npos;) {
            start += 2;
            const std::size_t next = headers.find("\r\n", start);
            if (next == std::string_view::npos) break;
            const std::string_view line = headers.substr(start, next - start);
            const std::size_t colon = line.find(':');
            if (colon != std::string_view::npos) {
                const std::string_view name = line.substr(0, colon);
                const std::string_view value = trim(line.substr(colon + 1));
                if (equal_without_case(name, "Transfer-Encoding")) return std::nullopt;
                if (equal_without_case(name, "Content-Length")) {
                    std::uint64_t parsed = 0;
                    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), parsed);
                    if (error != std::errc() || end != value.data() + value.size()) return std::nullopt;
                    length = parsed;
                }
            }
            start = next;
        }
        return length;
    }

    // Waits for more bytes when httplib wants more than was gathered (a
    // chunked body), as a blocking socket would (READ_TIMEOUT a wait).
    bool fill() {
        compact();
        for (;;) {
            char chunk[16384];
            int count = 0;
            short wanted = POLLIN;
            if (ssl_ == nullptr) {
                count = static_cast<int>(::recv(socket_, chunk, sizeof chunk, MSG_DONTWAIT));
                if (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
            } else {
                count = SSL_read(ssl_, chunk, sizeof chunk);
                if (count <= 0) {
                    const int error = SSL_get_error(ssl_, count);
                    if (error == SSL_ERROR_WANT_WRITE) {
                        wanted = POLLOUT;
                    } else if (error != SSL_ERROR_WANT_READ) {
                        return false;
                    }
                    count = -1;
                }
            }
            if (count == 0) return false;
            if (count > 0) {
                buffer_.append(chunk, static_cast<std::size_t>(count));
                return true;
            }
            if (!poll_socket(socket_, wanted, READ_TIMEOUT)) return false;
        }
    }

    SSL* ssl_;
    int socket_;
    std::size_t max_body_bytes_;
    std::string buffer_;
    std::size_t offset_ = 0;
    std::string captured_;
    std::size_t budget_ = HEADER_BYTES_LIMIT;
    bool over_budget_ = false;
    bool reading_body_ = false;
    bool refused_ = false;
    Clock::time_point request_began_ = Clock::now();
    Clock::time_point deadline_ = Clock::now() + REQUEST_DEADLINE;
};

thread_local TlsStream* current_connection = nullptr;
// The answer being sent is large: the worker gives back what it freed after.
thread_local bool large_answer = false;
constexpr std::size_t LARGE_ANSWER_BYTES = std::size_t{1} << 20;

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
        // One client's connection, from its handshake to its close.
        struct Connection {
            Connection(int socket, SSL* ssl, std::size_t max_body_bytes)
                : socket(socket), ssl(ssl), stream(ssl, socket, max_body_bytes) {}
            Connection(const Connection&) = delete;
            Connection& operator=(const Connection&) = delete;
            ~Connection() {
                if (ssl != nullptr) {
                    if (handshaken) SSL_shutdown(ssl);
                    SSL_free(ssl);
                }
                ::shutdown(socket, SHUT_RDWR);
                ::close(socket);
            }

            int socket;
            SSL* ssl;
            TlsStream stream;
            bool handshaken = false;
            Clock::time_point handshake_deadline = Clock::now() + READ_TIMEOUT;
            Clock::time_point idle_until = Clock::now() + KEEP_ALIVE_TIMEOUT;
            std::size_t requests_left = KEEP_ALIVE_REQUESTS;
        };

        // Called on a worker for each connection accepted; the connection
        // then lives on in its own steps.
        bool process_and_close_socket(socket_t socket) override {
            const int flags = ::fcntl(socket, F_GETFL);
            ::fcntl(socket, F_SETFL, flags | O_NONBLOCK);
            SSL* ssl = nullptr;
            if (!state_.plain_http) {
                ssl = SSL_new(state_.context.get());
                if (ssl == nullptr || SSL_set_fd(ssl, socket) != 1) {
                    if (ssl != nullptr) SSL_free(ssl);
                    ++state_.failed_handshakes;
                    ERR_clear_error();
                    ::close(socket);
                    return false;
                }
            }
            auto connection = std::make_shared<Connection>(socket, ssl, state_.max_body_bytes);
            connection->handshaken = ssl == nullptr;
            advance(std::move(connection));
            return true;
        }

        // Does what the connection has work for now, then parks it until its
        // client sends more, or lets it close.
        void advance(std::shared_ptr<Connection> connection) {
            if (!connection->handshaken && !shake_hands(connection)) return;
            for (;;) {
                const Gathered gathered = connection->stream.gather();
                if (gathered == Gathered::Closed) return;
                if (gathered == Gathered::Waiting) {
                    const Clock::time_point deadline = connection->stream.inside_request()
                                                           ? connection->stream.request_deadline()
                                                           : connection->idle_until;
                    wait_for(std::move(connection), POLLIN, deadline);
                    return;
                }
                if (!serve_one(*connection)) return;
                connection->idle_until = Clock::now() + KEEP_ALIVE_TIMEOUT;
            }
        }

        // False when the handshake failed or must wait (then the connection
        // is parked).
        bool shake_hands(std::shared_ptr<Connection>& connection) {
            ERR_clear_error();
            const int shaken = SSL_accept(connection->ssl);
            if (shaken == 1) {
                connection->handshaken = true;
                ++state_.connections;
                return true;
            }
            const int error = SSL_get_error(connection->ssl, shaken);
            if ((error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) &&
                Clock::now() < connection->handshake_deadline) {
                const Clock::time_point deadline = connection->handshake_deadline;
                wait_for(std::move(connection), error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline);
                return false;
            }
            ++state_.failed_handshakes;
            ERR_clear_error();
            return false;
        }

        void wait_for(std::shared_ptr<Connection> connection, short events, Clock::time_point deadline) {
            ConnectionHub* hub = state_.hub.load();
            if (hub == nullptr || svr_sock_ == INVALID_SOCKET) {
                if (!connection->handshaken) ++state_.failed_handshakes;
                return;
            }
            const int socket = connection->socket;
            hub->park(socket, events, deadline, [this, connection = std::move(connection)](bool ready) mutable {
                if (ready) {
                    advance(std::move(connection));
                } else if (!connection->handshaken) {
                    ++state_.failed_handshakes;
                }
            });
        }

        // The request now in the buffer, answered; false when the connection
        // ends with it.
        bool serve_one(Connection& connection) {
            TlsStream& stream = connection.stream;
            stream.start_request();
            current_connection = &stream;
            large_answer = false;
            bool closed = false;
            SSL* ssl = connection.ssl;
            const bool ok = process_request(stream, connection.requests_left == 1, closed,
                                            [ssl](httplib::Request& request) { request.ssl = ssl; });
            current_connection = nullptr;
            // A worker that built a large answer gives its memory back now,
            // not at its next allocation, which may be long in coming.
            if (large_answer) memory::release_freed_memory();
            --connection.requests_left;
            return ok && !closed && !stream.refused() && connection.requests_left > 0;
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

        if (std::optional<StreamedResponse> streamed = streamed_answer(entry)) {
            response.status = streamed->status;
            stream_body(streamed->body, streamed->content_type, number, response);
            return;
        }
        const CannedResponse canned = respond(entry);
        if (canned.delay.count() > 0 && current_connection != nullptr &&
            current_connection->wait_for_hangup(canned.delay, stopping)) {
            note_client_gone(number);
            return;
        }
        response.status = canned.status;
        for (const auto& [name, value] : canned.headers) response.set_header(name, value);
        if (canned.cut_off) {
            cut_off(canned, number, response);
            return;
        }
        if (canned.kept_body) {
            send_kept(canned.kept_body, canned.content_type, response);
            return;
        }
        if (!canned.body.empty()) response.set_content(canned.body, canned.content_type);
        if (canned.body.size() >= LARGE_ANSWER_BYTES) large_answer = true;
    }

    // Announces the body, then closes the connection before any of it.
    void cut_off(const CannedResponse& canned, std::uint64_t number, httplib::Response& response) {
        StreamedBody lost;
        lost.announced_length = canned.body.size() + 1;
        lost.piece = [](std::size_t) { return std::string_view(); };
        lost.closes_short = true;
        stream_body(lost, canned.content_type, number, response);
    }

    // Straight from the text kept, as fast as the connection takes it.
    static void send_kept(std::shared_ptr<const std::string> kept, const std::string& content_type,
                          httplib::Response& response) {
        if (kept->empty()) return;
        const std::size_t size = kept->size();
        response.set_content_provider(size, content_type,
                                      [kept = std::move(kept)](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                          return sink.write(kept->data() + offset, kept->size() - offset);
                                      });
    }

    std::optional<StreamedResponse> streamed_answer(const LoggedRequest& entry) {
        std::lock_guard lock(mutex);
        auto found = streamed_routes.find({entry.method, entry.path});
        if (found == streamed_routes.end()) return std::nullopt;
        return found->second;
    }

    // The longest a streamed answer stalls before the server gives up on
    // the client.
    static constexpr std::chrono::seconds STALL_LIMIT{120};

    // The client hung up on the answer to request `number` (its place
    // counted from the first request ever logged).
    void note_client_gone(std::uint64_t number) {
        {
            std::lock_guard lock(mutex);
            if (number >= forgotten) log[number - forgotten].client_went_away = true;
        }
        changed.notify_all();
    }

    void stream_body(const StreamedBody& streamed, const std::string& content_type, std::uint64_t number,
                     httplib::Response& response) {
        auto provide = [this, streamed, number](std::size_t offset, httplib::DataSink& sink) {
            if (current_connection == nullptr) return false;
            if (offset > 0 && streamed.pause.count() > 0 &&
                current_connection->wait_for_hangup(streamed.pause, stopping)) {
                note_client_gone(number);
                return false;
            }
            const std::string_view piece = streamed.piece(offset);
            if (!piece.empty()) return sink.write(piece.data(), piece.size());
            if (!streamed.announced_length) {
                sink.done();
                return true;
            }
            // Stalls, unless told to close: the client is the one to give up.
            if (!streamed.closes_short && current_connection->wait_for_hangup(STALL_LIMIT, stopping)) {
                note_client_gone(number);
            }
            return false;
        };
        if (!streamed.announced_length) {
            response.set_chunked_content_provider(content_type, std::move(provide));
            return;
        }
        response.set_content_provider(
            *streamed.announced_length, content_type,
            [provide](std::size_t offset, std::size_t, httplib::DataSink& sink) { return provide(offset, sink); });
    }

    // Adds the request to the log, then forgets the oldest requests past the
    // count and empties the oldest bodies past the bytes. Gives the request's
    // number (its place counted from the first request ever logged). Under
    // the mutex.
    std::uint64_t keep_in_log(const LoggedRequest& entry) {
        if (entry.body.size() <= max_logged_body_bytes) {
            log.push_back(entry);
        } else {
            // Larger than the log may hold in all: not copied only to be
            // emptied at once.
            log.push_back(LoggedRequest{
                entry.method, entry.target, entry.path, entry.headers, {}, entry.body_size, entry.client_went_away});
        }
        logged_body_bytes += log.back().body.size();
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
    std::atomic<ConnectionHub*> hub{nullptr};

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::map<std::pair<std::string, std::string>, Responder> routes;
    std::map<std::pair<std::string, std::string>, StreamedResponse> streamed_routes;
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
        auto* hub = new ConnectionHub(threads, max_threads);
        state.hub = hub;
        return hub;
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
    state_->hub = nullptr;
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
    state_->streamed_routes.erase({method, path});
    state_->routes[{std::move(method), std::move(path)}] = std::move(responder);
}

void HttpsTestServer::route(std::string method, std::string path, StreamedResponse response) {
    std::lock_guard lock(state_->mutex);
    state_->routes.erase({method, path});
    state_->streamed_routes[{std::move(method), std::move(path)}] = std::move(response);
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
