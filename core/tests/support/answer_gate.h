#pragma once
// An answer the stand-in server holds until the test lets it go, so a test
// can act (close a dialog, sign out) while a request is surely in flight,
// without guessing how long that takes. The gate opens by itself when the
// test's handle goes, also on a failed assertion, so no server worker is
// left waiting when the server shuts down.

#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <utility>

#include "https_test_server.h"

namespace norvex::testing {

class AnswerGate {
public:
    AnswerGate() = default;
    ~AnswerGate() { release(); }
    AnswerGate(const AnswerGate&) = delete;
    AnswerGate& operator=(const AnswerGate&) = delete;

    // Lets every held answer go; a second call does nothing.
    void release() { state_->open(); }

    // Waits for the gate; may outlive the handle (a fake store that keeps
    // it calls it on the server's worker before answering).
    std::function<void()> waiter() const {
        return [state = state_] { state->opened.wait(); };
    }

    // A responder that waits for the gate and then answers as `respond`
    // does.
    Responder holding(Responder respond) const {
        return [state = state_, respond = std::move(respond)](const LoggedRequest& request) {
            state->opened.wait();
            return respond(request);
        };
    }
    Responder holding(CannedResponse answer) const {
        return holding([answer = std::move(answer)](const LoggedRequest&) { return answer; });
    }

private:
    struct State {
        std::promise<void> promise;
        std::shared_future<void> opened = promise.get_future().share();
        std::once_flag once;
        void open() {
            std::call_once(once, [this] { promise.set_value(); });
        }
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace norvex::testing
