#pragma once
// One HTTP transfer as the request's side and the engine both see it: curl's
// handles, the bodies going out and coming in, the limits watched while it
// runs, and whoever awaits its end; and the engine that runs every transfer
// of the process (http_engine.cpp).

#include <curl/curl.h>

#include <asio/associated_executor.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/post.hpp>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

#include "base/result.h"
#include "base/secret.h"
#include "base/utf8.h"

namespace norvex::http::transfers {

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

struct Transfer {
    Transfer() = default;
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;
    ~Transfer() { release_handles(); }

    // Gives back curl's handles, the header lines wiped, and both bodies.
    void release_handles();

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

// The process's one multi handle, driven on a strand of the runtime.
class Engine;

// Built at first use; fails only when curl cannot start.
Result<Engine*, std::string> transfer_engine();

// Any thread: the transfer is handed to the engine, which completes its
// waiter when it ends.
void start_transfer(Engine& engine, std::shared_ptr<Transfer> transfer);
// Any thread: ends a transfer its waiter gave up on.
void abort_transfer(Engine& engine, std::shared_ptr<Transfer> transfer);

}  // namespace norvex::http::transfers
