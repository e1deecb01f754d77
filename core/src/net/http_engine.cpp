// The engine that runs every HTTP transfer of the process: curl's one multi
// handle driven on a strand of the runtime, its sockets and timers waited on
// by the io_context, transfers that stall ended, and curl's memory wiped
// before it is given back.
#include <malloc.h>
#include <openssl/crypto.h>

#include <asio/bind_executor.hpp>
#include <asio/error.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/steady_timer.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "net/http_transfer.h"
#include "net/runtime.h"

namespace norvex::http::transfers {

namespace {

constexpr int POOLED_CONNECTIONS = 32;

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

}  // namespace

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

namespace {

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

}  // namespace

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

Result<Engine*, std::string> transfer_engine() { return Engine::instance(); }

void start_transfer(Engine& engine, std::shared_ptr<Transfer> transfer) { engine.start(std::move(transfer)); }

void abort_transfer(Engine& engine, std::shared_ptr<Transfer> transfer) { engine.abort(std::move(transfer)); }

}  // namespace norvex::http::transfers
