#include "api/jobs/keyring.h"

#include <asio/async_result.hpp>
#include <asio/error.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <pthread.h>

namespace norvex::jobs {

namespace detail {

class KeyringLine;

// What a queued call and the job awaiting its answer share. The answer is
// stored once: by the keyring's thread, or as "not made" by whoever decides
// the call will not be made. The job is resumed once: by the answer or by
// its own cancellation.
class PendingCall {
public:
    explicit PendingCall(std::weak_ptr<KeyringLine> line) : line_(std::move(line)) {}
    PendingCall(const PendingCall&) = delete;
    PendingCall& operator=(const PendingCall&) = delete;
    virtual ~PendingCall() = default;

    // Also true as soon as the awaiting job was given up: its cancellation
    // reaches the job only later, on the job's strand, or never when the
    // job had not started yet.
    bool abandoned() const {
        if (abandoned_.load(std::memory_order_acquire)) return true;
        std::lock_guard lock(mutex_);
        return job_ && job_->abort_requested();
    }
    void awaited_by(runtime::AbortHandle job) {
        std::lock_guard lock(mutex_);
        job_.emplace(std::move(job));
    }
    virtual void answer_unmade() = 0;

    // The job's side: `resume` runs once, at once when the answer is in.
    void wait(std::function<void(std::error_code)> resume) {
        std::unique_lock lock(mutex_);
        if (answered_) {
            lock.unlock();
            resume({});
            return;
        }
        resume_ = std::move(resume);
    }

    // The job was dropped before the answer came.
    void abandon();

protected:
    // Stores the answer unless one is in already; then resumes the job.
    template <class F>
    void answer_with(F&& store) {
        std::function<void(std::error_code)> resume;
        {
            std::lock_guard lock(mutex_);
            if (answered_) return;
            store();
            answered_ = true;
            resume = std::exchange(resume_, nullptr);
        }
        if (resume) resume({});
    }

    mutable std::mutex mutex_;

private:
    const std::weak_ptr<KeyringLine> line_;
    std::optional<runtime::AbortHandle> job_;
    std::atomic<bool> abandoned_{false};
    bool answered_ = false;
    std::function<void(std::error_code)> resume_;
};

template <class T>
class PendingAnswer final : public PendingCall {
public:
    PendingAnswer(std::weak_ptr<KeyringLine> line, T unmade)
        : PendingCall(std::move(line)), unmade_(std::move(unmade)) {}

    void answer(T value) {
        answer_with([&] { value_.emplace(std::move(value)); });
    }
    void answer_unmade() override {
        answer_with([&] { value_.emplace(std::move(unmade_)); });
    }
    T take() {
        std::lock_guard lock(mutex_);
        return std::move(*value_);
    }

private:
    T unmade_;
    std::optional<T> value_;
};

// The keyring's own thread and the calls queued for it.
class KeyringLine : public std::enable_shared_from_this<KeyringLine> {
public:
    explicit KeyringLine(std::shared_ptr<keychain::Store> store) : store_(std::move(store)) {}

    struct Call {
        std::function<void()> make;
        std::shared_ptr<PendingCall> waiter;  // none for a delete
    };

    void queue(Call call) {
        std::unique_lock lock(mutex_);
        if (call.waiter && held_by_abandoned_call()) {
            lock.unlock();
            call.waiter->answer_unmade();
            return;
        }
        if (!thread_started_ && !start_thread()) {
            lock.unlock();
            if (call.waiter) call.waiter->answer_unmade();
            return;
        }
        calls_.push_back(std::move(call));
        lock.unlock();
        queued_.notify_one();
    }

    // When `waiter`'s call is the one being made, nothing queued behind it
    // waits for it to end.
    void gave_up(const PendingCall* waiter) {
        std::vector<std::shared_ptr<PendingCall>> unmade;
        {
            std::lock_guard lock(mutex_);
            if (making_.get() != waiter) return;
            for (auto it = calls_.begin(); it != calls_.end();) {
                if (it->waiter) {
                    unmade.push_back(std::move(it->waiter));
                    it = calls_.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (const std::shared_ptr<PendingCall>& call : unmade) call->answer_unmade();
    }

    void close() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        queued_.notify_one();
    }

    std::uint64_t answered_calls() const { return answered_calls_.load(std::memory_order_acquire); }

    bool wait_until_idle(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return idle_.wait_for(lock, limit, [this] { return calls_.empty() && !busy_; });
    }

private:
    bool held_by_abandoned_call() const { return making_ && making_->abandoned(); }

    bool start_thread() {
        try {
            std::thread([self = shared_from_this()] { self->run(); }).detach();
        } catch (const std::system_error&) {
            return false;
        }
        thread_started_ = true;
        return true;
    }

    void run() {
        pthread_setname_np(pthread_self(), "norvex-keyring");
        std::unique_lock lock(mutex_);
        for (;;) {
            if (calls_.empty()) idle_.notify_all();
            queued_.wait(lock, [this] { return closed_ || !calls_.empty(); });
            if (calls_.empty()) return;
            Call call = std::move(calls_.front());
            calls_.pop_front();
            if (call.waiter && call.waiter->abandoned()) continue;
            making_ = call.waiter;
            busy_ = true;
            lock.unlock();
            call.make();
            if (store_->last_call_answered()) answered_calls_.fetch_add(1, std::memory_order_acq_rel);
            call = {};  // its secrets are wiped here, off the lock
            lock.lock();
            busy_ = false;
            making_.reset();
        }
    }

    const std::shared_ptr<keychain::Store> store_;
    std::atomic<std::uint64_t> answered_calls_{0};
    std::mutex mutex_;
    std::condition_variable queued_;
    std::condition_variable idle_;
    std::deque<Call> calls_;
    std::shared_ptr<PendingCall> making_;
    bool busy_ = false;  // a call is being made
    bool thread_started_ = false;
    bool closed_ = false;
};

void PendingCall::abandon() {
    if (abandoned_.exchange(true, std::memory_order_acq_rel)) return;
    std::function<void(std::error_code)> resume;
    {
        std::lock_guard lock(mutex_);
        resume = std::exchange(resume_, nullptr);
    }
    if (std::shared_ptr<KeyringLine> line = line_.lock()) line->gave_up(this);
    if (resume) resume(asio::error::operation_aborted);
}

}  // namespace detail

namespace {

using detail::KeyringLine;
using detail::PendingAnswer;

template <class T>
asio::awaitable<T> await_answer(std::shared_ptr<PendingAnswer<T>> pending) {
    // Named, not a temporary in the co_await: see the note on g++ 12 in
    // api/runtime.h.
    auto initiation = [pending](auto handler) {
        auto slot = asio::get_associated_cancellation_slot(handler);
        if (slot.is_connected()) {
            slot.assign([pending](asio::cancellation_type) { pending->abandon(); });
        }
        auto executor = asio::get_associated_executor(handler);
        auto waiting = std::make_shared<decltype(handler)>(std::move(handler));
        pending->wait([executor, waiting, slot](std::error_code error) mutable {
            asio::post(executor, [waiting, slot, error]() mutable {
                slot.clear();
                std::move (*waiting)(error);
            });
        });
    };
    try {
        co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(std::error_code)>(std::move(initiation),
                                                                                             asio::use_awaitable);
    } catch (...) {
        pending->abandon();
        throw;
    }
    co_return pending->take();
}

// Queues `make` (run on the keyring's thread, its value the answer) and
// spawns the job that awaits it; `unmade` is the answer of a call not made.
template <class T, class Make>
runtime::JoinHandle<T> ask(const std::shared_ptr<KeyringLine>& line, T unmade, Make make) {
    auto pending = std::make_shared<PendingAnswer<T>>(line, std::move(unmade));
    runtime::JoinHandle<T> job = runtime::spawn(await_answer(pending));
    pending->awaited_by(job.abort_handle());
    line->queue({[pending, make = std::move(make)]() mutable { pending->answer(make()); }, pending});
    return job;
}

KeychainSave not_saved() { return fail(std::string(NO_ANSWER)); }

}  // namespace

Keyring::Keyring(std::shared_ptr<keychain::Store> store)
    : store_(std::move(store)), line_(std::make_shared<KeyringLine>(store_)) {}

Keyring::~Keyring() {
    line_->close();
    // The program is ending: a delete still queued (a sign-out's) is waited
    // for a while, so that it is made before the thread goes with the
    // process.
    (void)line_->wait_until_idle(CLOSING_WAIT);
}

bool Keyring::wait_until_idle(std::chrono::milliseconds limit) { return line_->wait_until_idle(limit); }

std::uint64_t Keyring::answered_calls() const { return line_->answered_calls(); }

runtime::JoinHandle<std::optional<SecretString>> Keyring::load_bearer_token(std::string server) {
    return ask<std::optional<SecretString>>(line_, std::nullopt, [store = store_, server = std::move(server)] {
        return keychain::load_bearer_token(*store, server);
    });
}

runtime::JoinHandle<KeychainSave> Keyring::save_bearer_token(std::string server, SecretString token) {
    return ask<KeychainSave>(line_, not_saved(),
                             [store = store_, server = std::move(server), token = std::move(token)] {
                                 return keychain::save_bearer_token(*store, server, token.view());
                             });
}

runtime::JoinHandle<RememberedKey> Keyring::load_personal_key(std::string server, std::uint64_t account_id,
                                                              KeyWanted wanted) {
    return ask<RememberedKey>(line_, RememberedKey{},
                              [store = store_, server = std::move(server), account_id, wanted = std::move(wanted)] {
                                  if (wanted && !wanted()) {
                                      keychain::delete_personal_key(*store, server, account_id);
                                      return RememberedKey{.unwanted = true};
                                  }
                                  return RememberedKey{.key = keychain::load_personal_key(*store, server, account_id)};
                              });
}

runtime::JoinHandle<PersonalKeySave> Keyring::save_personal_key(std::string server, std::uint64_t account_id,
                                                                crypto::PersonalKey key, KeyWanted wanted) {
    return ask<PersonalKeySave>(line_, fail(std::string(NO_ANSWER)),
                                [store = store_, server = std::move(server), account_id, key = std::move(key),
                                 wanted = std::move(wanted)]() -> PersonalKeySave {
                                    if (wanted && !wanted()) {
                                        keychain::delete_personal_key(*store, server, account_id);
                                        return KeyStored::Unwanted;
                                    }
                                    KeychainSave saved = keychain::save_personal_key(*store, server, account_id, key);
                                    if (!saved) return fail(std::move(saved).error());
                                    return KeyStored::Stored;
                                });
}

void Keyring::delete_bearer_token(std::string server) {
    line_->queue(
        {[store = store_, server = std::move(server)] { keychain::delete_bearer_token(*store, server); }, nullptr});
}

void Keyring::delete_personal_key(std::string server, std::uint64_t account_id) {
    line_->queue({[store = store_, server = std::move(server), account_id] {
                      keychain::delete_personal_key(*store, server, account_id);
                  },
                  nullptr});
}

}  // namespace norvex::jobs
