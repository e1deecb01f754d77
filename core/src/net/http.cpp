#include "net/http.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <malloc.h>
#include <openssl/crypto.h>
#include <openssl/ssl.h>

#include <asio/async_result.hpp>
#include <asio/bind_executor.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/error.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "base/utf8.h"
#include "net/runtime.h"

namespace norvex::http {

namespace {

// ---------------------------------------------------------------------------
// Trust anchors injected by tests.

std::mutex trust_mutex;
std::optional<std::string> test_trust_anchors;

std::optional<std::string> current_test_trust_anchors() {
    std::lock_guard lock(trust_mutex);
    return test_trust_anchors;
}

// ---------------------------------------------------------------------------
// One transfer and its waiter.

// What the engine hands back when a transfer ends.
struct Outcome {
    CURLcode code = CURLE_OK;
    long status = 0;
    bool body_too_large = false;
    SecretString body;
    bool body_utf8 = false;
    std::string error;
};

// The awaiting coroutine, type-erased so the engine can keep it.
class Waiter {
public:
    virtual ~Waiter() = default;
    // Resumes the awaiting coroutine on its own executor.
    virtual void complete(std::error_code error, Outcome outcome) = 0;
};

template <class Handler>
class HandlerWaiter final : public Waiter {
public:
    HandlerWaiter(Handler handler, asio::cancellation_slot slot) : handler_(std::move(handler)), slot_(slot) {}

    void complete(std::error_code error, Outcome outcome) override {
        auto executor = asio::get_associated_executor(handler_);
        asio::post(executor,
                   [handler = std::move(handler_), slot = slot_, error, outcome = std::move(outcome)]() mutable {
                       // The operation is over: its cancellation handler must not
                       // outlive it.
                       slot.clear();
                       std::move(handler)(error, std::move(outcome));
                   });
    }

private:
    Handler handler_;
    asio::cancellation_slot slot_;
};

void wipe(std::string& text) {
    if (!text.empty()) OPENSSL_cleanse(text.data(), text.size());
    text.clear();
}

// Header lines can carry the bearer token; they are wiped before curl frees
// them.
void free_header_list(curl_slist* list) {
    for (curl_slist* item = list; item != nullptr; item = item->next) {
        if (item->data != nullptr) OPENSSL_cleanse(item->data, std::char_traits<char>::length(item->data));
    }
    curl_slist_free_all(list);
}

struct Transfer {
    Transfer() = default;
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;
    ~Transfer() { release_handles(); }

    void release_handles() {
        if (easy != nullptr) curl_easy_cleanup(easy);
        easy = nullptr;
        if (url != nullptr) curl_url_cleanup(url);
        url = nullptr;
        free_header_list(headers);
        headers = nullptr;
        request_body = SecretString();
        response_body = SecretString();
    }

    CURL* easy = nullptr;
    CURLU* url = nullptr;
    curl_slist* headers = nullptr;
    SecretString request_body;
    SecretString response_body;
    // Each piece checked as it comes, while its bytes are at hand.
    json::Utf8Check body_text;
    std::size_t max_body_bytes = 0;
    bool body_too_large = false;
    // How long the exchange may go without a byte either way once connected
    // (zero: no limit), and when the last one went or came. Only the
    // engine's strand touches them after the transfer was started.
    std::chrono::milliseconds stall_limit{0};
    std::chrono::steady_clock::time_point last_progress;
    curl_off_t bytes_moved = 0;
    // The least pace over each span of stall_limit (zero: none), when the
    // current span began and what had moved by then.
    std::size_t least_bytes_per_second = 0;
    std::chrono::steady_clock::time_point span_start;
    curl_off_t moved_at_span_start = 0;
    char error[CURL_ERROR_SIZE] = {};
    // Set while someone awaits the transfer; only the engine's strand touches
    // it after the transfer was started.
    std::unique_ptr<Waiter> waiter;
};

// The most a body's buffer is grown ahead of the bytes it holds at first. A
// body is never copied as it grows (its buffer grows in place, see
// secret.h), so an announced length, which a peer can make up, buys it
// nothing but this.
constexpr std::size_t RESERVE_AHEAD = std::size_t{4} << 20;

// How far past `needed` bytes a body's buffer may reach: RESERVE_AHEAD, or
// as much again as has arrived once that is more, so that a long answer's
// buffer grows a few times in all rather than every few mebibytes, its
// room never more than twice what came (and never past the client's limit).
std::size_t room_ahead(const Transfer& transfer, std::size_t needed) {
    const std::size_t limit = std::max(needed, transfer.max_body_bytes);
    return needed + std::min(std::max(RESERVE_AHEAD, needed), limit - needed);
}

// The room a body's buffer is grown to when `needed` bytes must fit: to the
// announced length when that is near, else doubling, never more than
// room_ahead.
std::size_t room_for(const Transfer& transfer, std::size_t needed) {
    const std::size_t ahead = room_ahead(transfer, needed);
    curl_off_t declared = -1;
    if (curl_easy_getinfo(transfer.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared) == CURLE_OK && declared > 0 &&
        static_cast<std::uint64_t>(declared) >= needed) {
        return static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(declared), ahead));
    }
    const std::size_t capacity = transfer.response_body.capacity();
    return std::min(std::max(needed, capacity > ahead / 2 ? ahead : capacity * 2), ahead);
}

// The limit applies to the bytes as they arrive.
std::size_t receive_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    SecretString& body = transfer->response_body;
    if (bytes > transfer->max_body_bytes - body.size()) {
        transfer->body_too_large = true;
        return 0;  // makes curl stop the transfer
    }
    if (bytes > body.capacity() - body.size()) body.reserve(room_for(*transfer, body.size() + bytes));
    body.append(data, bytes);
    transfer->body_text.take(body.view());
    transfer->last_progress = std::chrono::steady_clock::now();
    return bytes;
}

// Header lines are bytes arriving too.
std::size_t receive_header(char*, std::size_t size, std::size_t count, void* user) {
    static_cast<Transfer*>(user)->last_progress = std::chrono::steady_clock::now();
    return size * count;
}

// Called by curl as bytes go out or come in: a request body being sent is
// progress of its own.
int note_progress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
    auto* transfer = static_cast<Transfer*>(user);
    if (downloaded + uploaded != transfer->bytes_moved) {
        transfer->bytes_moved = downloaded + uploaded;
        transfer->last_progress = std::chrono::steady_clock::now();
    }
    return 0;
}

constexpr int POOLED_CONNECTIONS = 32;

// curl reads an answer this much at a time. At its default of 16 KiB the
// large account's 77 MB portfolio answer took 4,700 turns of the engine
// (a wake-up, a read, the callbacks); at 64 KiB it arrives a seventh
// sooner. One block per transfer, wiped whole when curl gives it back, so
// it is resident for every transfer in flight: larger blocks gained little
// more and cost each stalled answer of a load a quarter of a megabyte.
constexpr long RECEIVE_BUFFER_BYTES = 64 * 1024;

// Whether the transfer stalled by `now`: no byte either way for its limit,
// or, with a least pace, too few bytes over a whole span of that limit (a
// trickle). A span that passes the test starts the next one.
bool stall_of(Transfer& transfer, std::chrono::steady_clock::time_point now) {
    if (now - transfer.last_progress >= transfer.stall_limit) return true;
    if (transfer.least_bytes_per_second == 0 || now - transfer.span_start < transfer.stall_limit) return false;
    const auto span = std::chrono::duration_cast<std::chrono::milliseconds>(now - transfer.span_start);
    const long double least =
        static_cast<long double>(transfer.least_bytes_per_second) * static_cast<long double>(span.count()) / 1000.0L;
    if (static_cast<long double>(transfer.bytes_moved - transfer.moved_at_span_start) < least) return true;
    transfer.span_start = now;
    transfer.moved_at_span_start = transfer.bytes_moved;
    return false;
}

// ---------------------------------------------------------------------------
// The engine: the process's one multi handle, driven on a strand of the
// runtime. Every call into the multi handle happens on that strand.

class Engine {
public:
    static Result<Engine*, std::string> instance();

    // Any thread.
    void start(std::shared_ptr<Transfer> transfer) {
        asio::post(strand_, [this, transfer = std::move(transfer)]() mutable { add(std::move(transfer)); });
    }
    void abort(std::shared_ptr<Transfer> transfer) {
        asio::post(strand_, [this, transfer = std::move(transfer)] { remove(*transfer); });
    }

private:
    struct Watch {
        Watch(const runtime::Strand& strand, curl_socket_t socket) : descriptor(strand), socket(socket) {}
        asio::posix::stream_descriptor descriptor;
        curl_socket_t socket;
        int wanted = 0;  // CURL_POLL_IN, CURL_POLL_OUT or both
        bool reading = false;
        bool writing = false;
        bool removed = false;
    };

    static Result<Engine*, std::string> build();

    explicit Engine(CURLM* multi)
        : strand_(asio::make_strand(runtime::io_context())), multi_(multi), timer_(strand_), stall_timer_(strand_) {
        curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &Engine::on_socket);
        curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
        curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &Engine::on_timer);
        curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
        // Idle connections kept for reuse, whatever the number of transfers
        // that happen to be running.
        curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, static_cast<long>(POOLED_CONNECTIONS));
    }

    void add(std::shared_ptr<Transfer> transfer) {
        CURLMcode added = curl_multi_add_handle(multi_, transfer->easy);
        if (added != CURLM_OK) {
            Outcome outcome;
            outcome.code = CURLE_FAILED_INIT;
            outcome.error = curl_multi_strerror(added);
            finish(*transfer, std::move(outcome));
            return;
        }
        transfer->last_progress = std::chrono::steady_clock::now();
        transfer->span_start = transfer->last_progress;
        const bool watched = transfer->stall_limit.count() > 0;
        Transfer* key = transfer.get();
        active_.emplace(key, std::move(transfer));
        if (watched) watch_stalls();
    }

    // How often transfers are looked at for stalls, while some may stall.
    static constexpr std::chrono::milliseconds STALL_CHECK{100};

    void watch_stalls() {
        if (watching_stalls_) return;
        watching_stalls_ = true;
        stall_timer_.expires_after(STALL_CHECK);
        stall_timer_.async_wait(asio::bind_executor(strand_, [this](std::error_code) {
            watching_stalls_ = false;
            end_stalled();
        }));
    }

    // Ends every transfer that went without a byte for its limit, or moved
    // less than its least pace over a span of it. Connecting
    // is curl's to time; the limit runs from when the exchange began.
    void end_stalled() {
        const auto now = std::chrono::steady_clock::now();
        std::vector<Transfer*> stalled;
        bool any_watched = false;
        for (auto& [key, transfer] : active_) {
            if (transfer->stall_limit.count() == 0) continue;
            any_watched = true;
            curl_off_t connected = 0;
            if (curl_easy_getinfo(transfer->easy, CURLINFO_PRETRANSFER_TIME_T, &connected) != CURLE_OK ||
                connected == 0) {
                transfer->last_progress = now;
                transfer->span_start = now;
                transfer->moved_at_span_start = transfer->bytes_moved;
                continue;
            }
            if (stall_of(*transfer, now)) stalled.push_back(key);
        }
        for (Transfer* key : stalled) end_as_stalled(key);
        if (any_watched) watch_stalls();
    }

    void end_as_stalled(Transfer* key) {
        auto found = active_.find(key);
        if (found == active_.end()) return;
        std::shared_ptr<Transfer> owned = std::move(found->second);
        active_.erase(found);
        curl_multi_remove_handle(multi_, owned->easy);
        Outcome outcome;
        outcome.code = CURLE_OPERATION_TIMEDOUT;
        outcome.error = "No bytes came or went for " + std::to_string(owned->stall_limit.count()) + " ms.";
        owned->error[0] = '\0';
        finish(*owned, std::move(outcome));
    }

    // Ends a transfer that its waiter gave up on.
    void remove(Transfer& transfer) {
        auto found = active_.find(&transfer);
        if (found == active_.end()) return;  // already ended
        std::shared_ptr<Transfer> owned = std::move(found->second);
        active_.erase(found);
        curl_multi_remove_handle(multi_, owned->easy);
        owned->release_handles();
        if (owned->waiter) {
            std::unique_ptr<Waiter> waiter = std::move(owned->waiter);
            waiter->complete(asio::error::operation_aborted, Outcome{});
        }
    }

    void finish(Transfer& transfer, Outcome outcome) {
        outcome.body_too_large = transfer.body_too_large;
        if (transfer.error[0] != '\0') outcome.error = transfer.error;
        if (outcome.error.empty()) outcome.error = curl_easy_strerror(outcome.code);
        if (transfer.easy != nullptr) curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &outcome.status);
        outcome.body_utf8 = transfer.body_text.valid(transfer.response_body.view());
        outcome.body = std::move(transfer.response_body);
        transfer.release_handles();
        if (transfer.waiter) {
            std::unique_ptr<Waiter> waiter = std::move(transfer.waiter);
            waiter->complete({}, std::move(outcome));
        }
    }

    void collect_finished() {
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
            if (message->msg != CURLMSG_DONE) continue;
            CURL* easy = message->easy_handle;
            const CURLcode code = message->data.result;
            Transfer* key = nullptr;
            curl_easy_getinfo(easy, CURLINFO_PRIVATE, &key);
            auto found = active_.find(key);
            if (found == active_.end()) continue;
            std::shared_ptr<Transfer> owned = std::move(found->second);
            active_.erase(found);
            curl_multi_remove_handle(multi_, easy);
            Outcome outcome;
            outcome.code = code;
            finish(*owned, std::move(outcome));
        }
    }

    void act(curl_socket_t socket, int events) {
        int running = 0;
        curl_multi_socket_action(multi_, socket, events, &running);
        collect_finished();
    }

    static int on_socket(CURL*, curl_socket_t socket, int what, void* self, void*) {
        return static_cast<Engine*>(self)->update_watch(socket, what);
    }

    int update_watch(curl_socket_t socket, int what) {
        if (what == CURL_POLL_REMOVE) {
            forget(socket);
            return 0;
        }
        std::shared_ptr<Watch>& watch = watches_[socket];
        if (watch == nullptr) {
            watch = std::make_shared<Watch>(strand_, socket);
            std::error_code error;
            watch->descriptor.assign(socket, error);
            if (error) {
                watches_.erase(socket);
                return -1;  // curl fails the transfer
            }
        }
        watch->wanted = what;
        arm(watch);
        return 0;
    }

    // curl announces every socket it stops using before it closes it, so the
    // descriptor is given back, never closed, here.
    void forget(curl_socket_t socket) {
        auto found = watches_.find(socket);
        if (found == watches_.end()) return;
        std::shared_ptr<Watch> watch = std::move(found->second);
        watches_.erase(found);
        watch->removed = true;
        std::error_code ignored;
        watch->descriptor.cancel(ignored);
        watch->descriptor.release();
    }

    void arm(const std::shared_ptr<Watch>& watch) {
        if ((watch->wanted & CURL_POLL_IN) != 0 && !watch->reading) {
            watch->reading = true;
            wait(watch, asio::posix::stream_descriptor::wait_read, CURL_POLL_IN, CURL_CSELECT_IN);
        }
        if ((watch->wanted & CURL_POLL_OUT) != 0 && !watch->writing) {
            watch->writing = true;
            wait(watch, asio::posix::stream_descriptor::wait_write, CURL_POLL_OUT, CURL_CSELECT_OUT);
        }
    }

    void wait(const std::shared_ptr<Watch>& watch, asio::posix::stream_descriptor::wait_type type, int poll_flag,
              int select_flag) {
        watch->descriptor.async_wait(
            type, asio::bind_executor(strand_, [this, watch, poll_flag, select_flag](std::error_code error) {
                (poll_flag == CURL_POLL_IN ? watch->reading : watch->writing) = false;
                if (watch->removed || error == asio::error::operation_aborted) return;
                if ((watch->wanted & poll_flag) == 0) return;  // curl lost interest meanwhile
                act(watch->socket, error ? CURL_CSELECT_ERR : select_flag);
                if (!watch->removed) arm(watch);
            }));
    }

    static int on_timer(CURLM*, long timeout_ms, void* self) {
        static_cast<Engine*>(self)->schedule(timeout_ms);
        return 0;
    }

    // curl must not be called back into from its own callback, so even a
    // zero time-out goes through the timer.
    void schedule(long timeout_ms) {
        if (timeout_ms < 0) {
            timer_.cancel();
            return;
        }
        timer_.expires_after(std::chrono::milliseconds(timeout_ms));
        timer_.async_wait(asio::bind_executor(strand_, [this](std::error_code error) {
            if (error) return;  // replaced or cancelled
            act(CURL_SOCKET_TIMEOUT, 0);
        }));
    }

    runtime::Strand strand_;
    CURLM* multi_;
    asio::steady_timer timer_;
    asio::steady_timer stall_timer_;
    bool watching_stalls_ = false;
    std::unordered_map<curl_socket_t, std::shared_ptr<Watch>> watches_;
    std::unordered_map<Transfer*, std::shared_ptr<Transfer>> active_;
};

// curl keeps copies of what it sends: the request line, the headers (with
// the bearer token) and a small body (with a password) go into one buffer
// that grows as it is written. Every block curl gives back is wiped whole
// first, so none of them is left in freed memory.
void release_wiped(void* block) {
    if (block == nullptr) return;
    OPENSSL_cleanse(block, ::malloc_usable_size(block));
    std::free(block);
}

void* allocate_plain(std::size_t size) { return std::malloc(size); }

void* reallocate_wiped(void* block, std::size_t size) {
    if (block == nullptr) return std::malloc(size);
    if (size == 0) {
        release_wiped(block);
        return nullptr;
    }
    void* grown = std::malloc(size);
    if (grown == nullptr) return nullptr;
    std::memcpy(grown, block, std::min(::malloc_usable_size(block), size));
    release_wiped(block);
    return grown;
}

char* duplicate_text(const char* text) {
    const std::size_t size = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(std::malloc(size));
    if (copy != nullptr) std::memcpy(copy, text, size);
    return copy;
}

void* allocate_zeroed(std::size_t count, std::size_t size) { return std::calloc(count, size); }

// OpenSSL decrypts each record in its own read buffer and gives that buffer
// back unwiped when the connection closes; an answer's token or key would
// stay there in freed memory. With this option it wipes the plaintext once
// curl has taken it, and the buffers when they are released.
CURLcode cleanse_tls_plaintext(CURL*, void* context, void*) {
    SSL_CTX_set_options(static_cast<SSL_CTX*>(context), SSL_OP_CLEANSE_PLAINTEXT);
    return CURLE_OK;
}

Result<Engine*, std::string> Engine::build() {
    CURLcode initialised = curl_global_init_mem(CURL_GLOBAL_DEFAULT, &allocate_plain, &release_wiped, &reallocate_wiped,
                                                &duplicate_text, &allocate_zeroed);
    if (initialised != CURLE_OK) return fail(std::string(curl_easy_strerror(initialised)));
    CURLM* multi = curl_multi_init();
    if (multi == nullptr) return fail(std::string("Could not create the HTTP transfer engine."));
    // Never freed: transfers may be pending until the process ends.
    return new Engine(multi);
}

Result<Engine*, std::string> Engine::instance() {
    static const Result<Engine*, std::string> engine = build();
    return engine;
}

// ---------------------------------------------------------------------------
// Building a transfer.

TransportError not_buildable(std::string detail) {
    return TransportError{TransportErrorKind::NotBuildable, std::move(detail)};
}

bool is_loopback_host(std::string_view host) {
    std::string lowered(host);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    // curl answers "localhost" with the loopback addresses itself, without
    // asking a resolver.
    if (lowered == "localhost") return true;
    in_addr v4{};
    if (inet_pton(AF_INET, lowered.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    if (lowered.size() > 2 && lowered.front() == '[' && lowered.back() == ']') {
        std::string inner = lowered.substr(1, lowered.size() - 2);
        in6_addr v6{};
        return inet_pton(AF_INET6, inner.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
    }
    return false;
}

bool is_token_char(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool valid_header(const Header& header) {
    if (header.name.empty()) return false;
    for (unsigned char c : header.name) {
        if (!is_token_char(c)) return false;
    }
    // No control characters but tab: a line break would start a header of
    // its own.
    for (unsigned char c : header.value) {
        if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
    }
    return true;
}

bool has_header(const std::vector<Header>& headers, std::string_view name) {
    return std::any_of(headers.begin(), headers.end(), [&](const Header& header) {
        return std::equal(header.name.begin(), header.name.end(), name.begin(), name.end(),
                          [](unsigned char a, unsigned char b) { return std::tolower(a) == std::tolower(b); });
    });
}

Result<void, TransportError> append_header(curl_slist*& list, std::string line) {
    curl_slist* grown = curl_slist_append(list, line.c_str());
    OPENSSL_cleanse(line.data(), line.size());
    if (grown == nullptr) return fail(not_buildable("out of memory"));
    list = grown;
    return {};
}

Result<void, TransportError> set_url(Transfer& transfer, const std::string& text) {
    transfer.url = curl_url();
    if (transfer.url == nullptr) return fail(not_buildable("out of memory"));
    // The path goes out as built: curl would otherwise drop dot segments
    // and send the request somewhere else.
    CURLUcode parsed = curl_url_set(transfer.url, CURLUPART_URL, text.c_str(), CURLU_PATH_AS_IS);
    if (parsed != CURLUE_OK) return fail(not_buildable(curl_url_strerror(parsed)));
    char* scheme = nullptr;
    char* host = nullptr;
    curl_url_get(transfer.url, CURLUPART_SCHEME, &scheme, 0);
    curl_url_get(transfer.url, CURLUPART_HOST, &host, 0);
    const std::string scheme_text = scheme != nullptr ? scheme : "";
    const bool loopback = host != nullptr && is_loopback_host(host);
    curl_free(scheme);
    curl_free(host);
    const bool allowed = scheme_text == "https" || (scheme_text == "http" && loopback);
    if (!allowed) return fail(not_buildable("only https, or http to a loopback address, is allowed"));
    curl_easy_setopt(transfer.easy, CURLOPT_CURLU, transfer.url);
    curl_easy_setopt(transfer.easy, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(transfer.easy, CURLOPT_PROTOCOLS_STR, scheme_text.c_str());
    return {};
}

Result<void, TransportError> set_method_and_body(Transfer& transfer, Request& request) {
    CURL* easy = transfer.easy;
    if (request.method == Method::Get && !request.body) {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        return {};
    }
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method_text(request.method).data());
    const bool states_length =
        request.method == Method::Post || request.method == Method::Put || request.method == Method::Patch;
    if (request.body || states_length) {
        if (request.body) transfer.request_body = std::move(*request.body);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, transfer.request_body.data());
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(transfer.request_body.size()));
        // curl would otherwise label a bodyless request as a form.
        if (!request.body && !has_header(request.headers, "Content-Type")) {
            return append_header(transfer.headers, "Content-Type:");
        }
    }
    return {};
}

// Connecting gets the time; after it, the engine ends an exchange that goes
// that long without a byte either way, which covers an answer that stops
// coming and a peer that never starts it, and, with a least pace, one that
// moves less than that pace over such a span. An answer still arriving at
// that pace goes on, however long it takes.
void limit_stalls(Transfer& transfer, std::chrono::milliseconds limit, std::size_t least_bytes_per_second) {
    curl_easy_setopt(transfer.easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limit.count()));
    transfer.stall_limit = limit;
    transfer.least_bytes_per_second = least_bytes_per_second;
    curl_easy_setopt(transfer.easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(transfer.easy, CURLOPT_XFERINFOFUNCTION, &note_progress);
    curl_easy_setopt(transfer.easy, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(transfer.easy, CURLOPT_HEADERFUNCTION, &receive_header);
    curl_easy_setopt(transfer.easy, CURLOPT_HEADERDATA, &transfer);
}

Result<std::shared_ptr<Transfer>, TransportError> prepare(const detail::ClientSettings& settings, Request request) {
    const ClientOptions& options = settings.options;
    for (const Header& header : request.headers) {
        if (!valid_header(header)) return fail(not_buildable("header not allowed"));
    }
    auto transfer = std::make_shared<Transfer>();
    transfer->easy = curl_easy_init();
    if (transfer->easy == nullptr) return fail(not_buildable("out of memory"));
    CURL* easy = transfer->easy;

    auto url = set_url(*transfer, request.url);
    // curl keeps its own copy; the text may carry an API key.
    wipe(request.url);
    if (!url) return fail(std::move(url).error());

    for (Header& header : request.headers) {
        // "Name;" is curl's form of a header with an empty value; "Name:"
        // would remove the header instead.
        std::string line;
        line.reserve(header.name.size() + header.value.size() + 2);
        line.append(header.name).append(header.value.empty() ? ";" : ": ").append(header.value);
        wipe(header.value);
        if (auto added = append_header(transfer->headers, std::move(line)); !added)
            return fail(std::move(added).error());
    }
    // No waiting for a "100 Continue" before a large body.
    if (auto added = append_header(transfer->headers, "Expect:"); !added) return fail(std::move(added).error());
    if (auto method = set_method_and_body(*transfer, request); !method) return fail(std::move(method).error());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headers);

    curl_easy_setopt(easy, CURLOPT_PRIVATE, transfer.get());
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->error);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROXY, "");  // proxy variables are never read
    if (settings.transfer.max_redirects > 0) {
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, settings.transfer.max_redirects);
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
        // A custom Authorization header stays with the first host.
        curl_easy_setopt(easy, CURLOPT_UNRESTRICTED_AUTH, 0L);
    } else {
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    }
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &cleanse_tls_plaintext);
    std::optional<std::string> anchors = settings.transfer.trust_anchors_pem;
    if (!anchors) anchors = current_test_trust_anchors();
    if (anchors) {
        curl_blob blob{anchors->data(), anchors->size(), CURL_BLOB_COPY};
        curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
        curl_easy_setopt(easy, CURLOPT_CAPATH, static_cast<char*>(nullptr));
    }
    if (options.stall_timeout.count() > 0) {
        limit_stalls(*transfer, options.stall_timeout, options.least_bytes_per_second);
    }
    if (!options.user_agent.empty()) curl_easy_setopt(easy, CURLOPT_USERAGENT, options.user_agent.c_str());
    transfer->max_body_bytes = options.max_body_bytes;
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.max_body_bytes));
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, RECEIVE_BUFFER_BYTES);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &receive_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
    return transfer;
}

TransportFailure failure_of(CURLcode code) {
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT: return TransportFailure::NoAnswerInTime;
    case CURLE_COULDNT_CONNECT: return TransportFailure::Refused;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return TransportFailure::NameNotFound;
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_HTTP2_STREAM: return TransportFailure::CutShort;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_ISSUER_ERROR: return TransportFailure::CertificateRefused;
    default: return TransportFailure::Other;
    }
}

Result<Response, TransportError> to_result(Outcome outcome) {
    if (outcome.code == CURLE_OK) return Response{outcome.status, std::move(outcome.body), outcome.body_utf8};
    if (outcome.body_too_large || outcome.code == CURLE_FILESIZE_EXCEEDED) {
        return fail(TransportError{TransportErrorKind::BodyTooLarge, std::move(outcome.error)});
    }
    return fail(TransportError{TransportErrorKind::Failed, std::move(outcome.error), failure_of(outcome.code)});
}

asio::awaitable<Result<Response, TransportError>> perform_with(std::shared_ptr<const detail::ClientSettings> options,
                                                               Request request) {
    Result<Engine*, std::string> engine = Engine::instance();
    if (!engine) co_return fail(TransportError{TransportErrorKind::Failed, engine.error()});
    auto prepared = prepare(*options, std::move(request));
    if (!prepared) co_return fail(std::move(prepared).error());
    std::shared_ptr<Transfer> transfer = std::move(*prepared);

    // Named rather than a temporary inside the co_await (g++ 12 would
    // destroy it twice; see runtime.h).
    auto initiation = [transfer, engine = *engine](auto handler) {
        auto slot = asio::get_associated_cancellation_slot(handler);
        if (slot.is_connected()) {
            slot.assign([engine, weak = std::weak_ptr<Transfer>(transfer)](asio::cancellation_type) {
                if (std::shared_ptr<Transfer> pending = weak.lock()) engine->abort(std::move(pending));
            });
        }
        transfer->waiter = std::make_unique<HandlerWaiter<decltype(handler)>>(std::move(handler), slot);
        engine->start(transfer);
    };
    Outcome outcome = co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(std::error_code, Outcome)>(
        std::move(initiation), asio::use_awaitable);
    co_return to_result(std::move(outcome));
}

}  // namespace

bool plain_http_allowed(std::string_view url) {
    CURLU* parsed = curl_url();
    if (parsed == nullptr) return false;
    const std::string text(url);
    bool loopback = false;
    if (curl_url_set(parsed, CURLUPART_URL, text.c_str(), CURLU_PATH_AS_IS) == CURLUE_OK) {
        char* host = nullptr;
        if (curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK && host != nullptr) {
            loopback = is_loopback_host(host);
        }
        curl_free(host);
    }
    curl_url_cleanup(parsed);
    return loopback;
}

std::string_view method_text(Method method) {
    switch (method) {
    case Method::Get: return "GET";
    case Method::Post: return "POST";
    case Method::Put: return "PUT";
    case Method::Patch: return "PATCH";
    case Method::Delete: return "DELETE";
    }
    return "GET";
}

Result<Client, std::string> Client::create(ClientOptions options) { return create(std::move(options), {}); }

Result<Client, std::string> Client::create(ClientOptions options, TransferOptions transfer) {
    Result<Engine*, std::string> engine = Engine::instance();
    if (!engine) return fail(engine.error());
    return Client(std::make_shared<const detail::ClientSettings>(
        detail::ClientSettings{std::move(options), std::move(transfer)}));
}

asio::awaitable<Result<Response, TransportError>> Client::perform(Request request) const {
    return perform_with(settings_, std::move(request));
}

void set_test_trust_anchors(std::optional<std::string> ca_pem) {
    std::lock_guard lock(trust_mutex);
    test_trust_anchors = std::move(ca_pem);
}

}  // namespace norvex::http
