#pragma once
// Inside the stand-in server: the account it keeps, the failures and holds
// a test set on routes, and the route table each group of requests
// (account, portfolio, imports) fills. Handlers run under the state's lock.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/fields.h"
#include "json/value.h"
#include "support/fake_norvex_server.h"

namespace norvex::testing {

// What the "*" segments of a pattern matched, percent-decoded.
using Segments = std::vector<std::string>;
using StandInHandler = std::function<CannedResponse(FakeNorvexServer::State&, const LoggedRequest&, const Segments&)>;

struct StandInRoute {
    std::string method;
    std::string pattern;
    StandInHandler handler;
    bool needs_token = true;
};

struct RouteFailure {
    std::string method;
    std::string pattern;
    int status = 500;
    std::string body;
    std::size_t left = 1;  // ALWAYS: never runs out
};

struct RouteLoss {
    std::string method;
    std::string pattern;
    std::size_t left = 1;  // ALWAYS: never runs out
};

struct RouteHold {
    std::string method;
    std::string pattern;
    std::size_t waiting = 0;
};

struct FakeNorvexServer::State {
    std::mutex mutex;
    std::condition_variable changed;
    FakeAccount account;
    bool signed_out = false;
    bool stopping = false;
    std::vector<StandInRoute> routes;
    std::vector<RouteFailure> failures;
    std::vector<RouteHold> holds;
    std::vector<RouteLoss> losses;
    // Large answers, by request target, written once and kept until the
    // account changes: a real server sends what it has stored as fast as
    // the connection takes it, rather than writing it anew for each request.
    std::map<std::string, std::shared_ptr<const std::string>, std::less<>> written_answers;

    void add(std::string method, std::string pattern, StandInHandler handler, bool needs_token = true) {
        routes.push_back({std::move(method), std::move(pattern), std::move(handler), needs_token});
    }
    CannedResponse dispatch(const LoggedRequest& request);
    // Writes the answer to an authorized GET of `target` ahead, when it is
    // one that is kept (see written_answers).
    void write_ahead(const std::string& target);
    norvex::account::AccountSession session_locked() const;

private:
    std::optional<CannedResponse> planned_failure(const LoggedRequest& request);
    // True when a loss set on the request's route takes its answer.
    bool planned_loss(const LoggedRequest& request);
    CannedResponse answer_request(const LoggedRequest& request);
    void wait_while_held(std::unique_lock<std::mutex>& lock, const LoggedRequest& request);
    CannedResponse answer_route(const StandInRoute& route, const LoggedRequest& request, const Segments& segments);
};

void add_account_routes(FakeNorvexServer::State& state);
void add_planning_routes(FakeNorvexServer::State& state);
void add_portfolio_routes(FakeNorvexServer::State& state);
void add_import_routes(FakeNorvexServer::State& state);

CannedResponse json_answer(int status, std::string body);
CannedResponse message_answer(int status, std::string_view message);
// 409 with the error envelope: the change was based on a stale revision.
CannedResponse conflict_answer();
CannedResponse not_found_answer();
// 422 with the field's error, as the server reports validation.
CannedResponse invalid_answer(std::string_view field, std::string_view message);

template <class R>
CannedResponse record_answer(const json::Record<R>& record, const R& value, int status = 200) {
    return json_answer(status, record.write_json(value));
}

// The request body as an object; none when it is not one.
std::optional<json::Object> body_object(const LoggedRequest& request);
const std::string* string_member(const json::Object& object, std::string_view key);
// A text member as a value; none when it is missing or not a text.
std::optional<std::string> optional_text(const json::Object& body, std::string_view key);
std::optional<std::uint64_t> unsigned_member(const json::Object& object, std::string_view key);
// The value of `name` in the query of `target`, as it was sent.
std::optional<std::string> query_value(std::string_view target, std::string_view name);
// A stored record read from the request body after the server's own keys
// (id, revision, ...) were put in; the account id and keys the record does
// not know are dropped.
template <class R>
std::optional<R> read_stored(const json::Record<R>& record, json::Object body) {
    body.erase("account_id");
    auto read = record.from_json_value(json::Value(std::move(body)));
    if (!read) return std::nullopt;
    return std::move(*read);
}
// "YYYY-MM-DDTHH:MM:SSZ" of now, for the server's own timestamps.
std::string server_timestamp();

}  // namespace norvex::testing
