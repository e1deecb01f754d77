/*
 * Answers requests as the Norvex server would, from one account record and a table of routes, and
 * lets a test make chosen routes fail, wait or lose their answer. A request arrives through the
 * HTTP server's fallback in State::dispatch, which takes the state's mutex, waits while a hold
 * matches, then answers with a planned failure, a refusal or the route's handler, and last applies
 * a planned loss. The test's calls change the same rules under the same mutex, and `changed` wakes
 * whoever waits on them. Large GET answers are kept until a write or an edit.
 */
#include "fake_norvex_server.h"

#include <charconv>
#include <ctime>
#include <mutex>
#include <utility>

#include "base/field_text.h"
#include "json/reader.h"
#include "json/writer.h"
#include "net/http.h"
#include "support/fake_server_state.h"

namespace norvex::testing {

namespace {

std::string item_path(inventory::ItemKind kind, std::string_view id, std::string_view field) {
    std::string path(inventory::collection_name(kind));
    path += '/';
    path += id;
    path += '/';
    path += field;
    return path;
}

// Empty segments are kept: `a//b` gives `a`, an empty one and `b`, and `a/` ends in an empty one,
// which is why the loop still runs when `start` equals the size. The views point into `path`,
// which has to outlive them.
std::vector<std::string_view> segments_of(std::string_view path) {
    std::vector<std::string_view> segments;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = path.find('/', start);
        segments.push_back(path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return segments;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Turns `%2F` into 2 * 16 + 15 = 47, a slash. A `%` without two hex digits after it is copied as
// it stands, so `%4` at the end stays `%4`, and a `+` is not turned into a space.
std::string percent_decoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 && hex_digit(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The "*" segments of `path` when it matches `pattern`.
std::optional<Segments> match(std::string_view pattern, std::string_view path) {
    const auto wanted = segments_of(pattern);
    const auto given = segments_of(path);
    if (wanted.size() != given.size()) return std::nullopt;
    Segments captured;
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        if (wanted[i] == "*") {
            if (given[i].empty()) return std::nullopt;
            captured.push_back(percent_decoded(given[i]));
        } else if (wanted[i] != given[i]) {
            return std::nullopt;
        }
    }
    return captured;
}

bool rule_applies(std::string_view method, std::string_view pattern, const LoggedRequest& request) {
    return method == request.method && route_matches(pattern, request.path);
}

}  // namespace

// The imported text is fixed, so every call gives the same key.
crypto::PersonalKey fake_personal_key() { return *crypto::import_personal_key(std::string(64, 'a')); }

std::string seal(const FakeAccount& account, std::string_view path, std::string_view plaintext) {
    return *crypto::encrypt_field(account.key, account.id, path, plaintext);
}

std::string key_check(const FakeAccount& account) { return *crypto::make_key_check(account.key, account.id); }

// Amounts, quantities and remaining payments are padded to one width before sealing, while the
// name and description are sealed at their own length. The item's id and the field's name are part
// of the path given to the encryption, so the id must be final before this is called.
inventory::WireItem sealed_item(const FakeAccount& account, inventory::ItemKind kind, const inventory::Item& item) {
    const auto sealed = [&](std::string_view field, std::string_view plaintext, bool amount) {
        return seal(account, item_path(kind, item.id, field),
                    amount ? field_text::padded(plaintext, field_text::AMOUNT_WIDTH) : std::string(plaintext));
    };
    // An empty text means the item has no such value: the wire field stays absent instead of
    // holding a sealed empty text.
    const auto optional_sealed = [&](std::string_view field, std::string_view plaintext) {
        return plaintext.empty() ? std::nullopt : std::optional<std::string>(sealed(field, plaintext, true));
    };
    inventory::WireItem wire;
    wire.id = item.id;
    wire.revision = item.revision;
    wire.type = item.type;
    wire.currency = item.currency;
    wire.name_encrypted = sealed("name", item.name, false);
    wire.amount_encrypted = sealed("amount", item.amount, true);
    if (!item.description.empty()) wire.description_encrypted = sealed("description", item.description, false);
    if (kind == inventory::ItemKind::Asset) {
        wire.liquidity = item.liquidity;
        wire.quantity_encrypted = optional_sealed("quantity", item.quantity);
    } else {
        wire.payments_remaining_encrypted = optional_sealed("payments_remaining", item.payments_remaining);
    }
    return wire;
}

bool route_matches(std::string_view pattern, std::string_view path) { return match(pattern, path).has_value(); }

CannedResponse json_answer(int status, std::string body) {
    CannedResponse response;
    response.status = status;
    response.body = std::move(body);
    return response;
}

CannedResponse message_answer(int status, std::string_view message) {
    json::Object body;
    body.insert("message", json::Value(message));
    return json_answer(status, json::to_compact(json::Value(std::move(body))));
}

CannedResponse conflict_answer() {
    return message_answer(409, "This record was changed in the meantime. Reload and try again.");
}

CannedResponse not_found_answer() { return message_answer(404, "Not found."); }

// Gives `{"message": m, "errors": {field: [m]}}` with status 422, the one message standing in both
// places.
CannedResponse invalid_answer(std::string_view field, std::string_view message) {
    json::Array messages;
    messages.emplace_back(message);
    json::Object errors;
    errors.insert(std::string(field), json::Value(std::move(messages)));
    json::Object body;
    body.insert("message", json::Value(message));
    body.insert("errors", json::Value(std::move(errors)));
    return json_answer(422, json::to_compact(json::Value(std::move(body))));
}

// Gives nothing both for a body that does not parse and for JSON that is not an object, such as
// `[]`. The object is a copy, as the parsed value ends with this call.
std::optional<json::Object> body_object(const LoggedRequest& request) {
    auto parsed = json::parse(request.body);
    if (!parsed || !parsed->as_object()) return std::nullopt;
    return *parsed->as_object();
}

// Null stands for a missing key and for a value that is not a string alike. The pointer leads into
// `object` and is good only while that lives unchanged; optional_text gives a copy instead.
const std::string* string_member(const json::Object& object, std::string_view key) {
    const json::Value* value = object.find(key);
    return value ? value->as_string() : nullptr;
}

std::optional<std::string> optional_text(const json::Object& body, std::string_view key) {
    const std::string* text = string_member(body, key);
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

std::optional<std::uint64_t> unsigned_member(const json::Object& object, std::string_view key) {
    const json::Value* value = object.find(key);
    if (value == nullptr || value->as_unsigned() == nullptr) return std::nullopt;
    return *value->as_unsigned();
}

// The first pair with the name wins, and only its value is decoded. For the name `a`, `?ab=1&a=2`
// gives `2`, since the character after the name must be `=`. `a=` gives an empty text, but a bare
// `a` gives nothing.
std::optional<std::string> query_value(std::string_view target, std::string_view name) {
    const std::size_t query = target.find('?');
    if (query == std::string_view::npos) return std::nullopt;
    std::string_view rest = target.substr(query + 1);
    while (!rest.empty()) {
        const std::size_t end = rest.find('&');
        const std::string_view pair = rest.substr(0, end);
        // The pair has to be longer than the name, not just as long, so that reading the character
        // after the name stays inside it.
        if (pair.size() > name.size() && pair.substr(0, name.size()) == name && pair[name.size()] == '=') {
            return percent_decoded(pair.substr(name.size() + 1));
        }
        if (end == std::string_view::npos) break;
        rest = rest.substr(end + 1);
    }
    return std::nullopt;
}

std::string server_timestamp() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

// Locks nothing itself: the caller holds the mutex. The session is built anew from the account, so
// an edit shows in the next one.
norvex::account::AccountSession FakeNorvexServer::State::session_locked() const {
    norvex::account::AccountSession session;
    session.has_pending_imports = account.has_pending_imports;
    session.user = {account.id, account.name, account.email, account.locale};
    session.personal_key_check = account.personal_key_check;
    session.tax_residence_encrypted = account.tax_residence_encrypted;
    session.tax_settings_encrypted = account.tax_settings_encrypted;
    return session;
}

// The earliest added matching rule answers and uses up one of its times: with 2 left it answers
// twice and is erased on the second. A rule with ALWAYS is not counted down.
std::optional<CannedResponse> FakeNorvexServer::State::planned_failure(const LoggedRequest& request) {
    for (auto rule = failures.begin(); rule != failures.end(); ++rule) {
        if (!rule_applies(rule->method, rule->pattern, request)) continue;
        // Built before the rule may be erased below, since it reads the rule's status and body.
        CannedResponse answer = rule->body.empty() ? message_answer(rule->status, "The server could not save this.")
                                                   : json_answer(rule->status, rule->body);
        if (rule->left != ALWAYS && --rule->left == 0) failures.erase(rule);
        return answer;
    }
    return std::nullopt;
}

// Counts the request as waiting and announces it, which is what wait_until_held looks for, then
// sleeps until no hold matches or the server stops.
void FakeNorvexServer::State::wait_while_held(std::unique_lock<std::mutex>& lock, const LoggedRequest& request) {
    const auto held = [&] {
        for (RouteHold& hold : holds) {
            if (rule_applies(hold.method, hold.pattern, request)) return &hold;
        }
        return static_cast<RouteHold*>(nullptr);
    };
    RouteHold* hold = held();
    if (hold == nullptr) return;
    ++hold->waiting;
    changed.notify_all();
    // Sleeping gives up the mutex, so other requests and the test's calls go on meanwhile. They
    // may change the list of holds, so the condition searches it again and the pointer found above
    // is not used after this.
    changed.wait(lock, [&] { return stopping || held() == nullptr; });
}

bool FakeNorvexServer::State::planned_loss(const LoggedRequest& request) {
    for (auto rule = losses.begin(); rule != losses.end(); ++rule) {
        if (!rule_applies(rule->method, rule->pattern, request)) continue;
        if (rule->left != ALWAYS && --rule->left == 0) losses.erase(rule);
        return true;
    }
    return false;
}

// The mutex is held while the handler runs, so handlers see the account one at a time and need no
// lock of their own. The loss comes last: the handler has already made its change when the answer
// is cut off, so the client cannot tell that the write was done.
CannedResponse FakeNorvexServer::State::dispatch(const LoggedRequest& request) {
    std::unique_lock lock(mutex);
    wait_while_held(lock, request);
    CannedResponse answer = answer_request(request);
    if (planned_loss(request)) answer.cut_off = true;
    return answer;
}

// A planned failure comes before the routes and the token, so it also answers requests that would
// get 401 or 404. After it the first matching route decides, in the order they were added.
CannedResponse FakeNorvexServer::State::answer_request(const LoggedRequest& request) {
    if (auto failure = planned_failure(request)) return *failure;
    for (const StandInRoute& route : routes) {
        if (route.method != request.method) continue;
        std::optional<Segments> segments = match(route.pattern, request.path);
        if (!segments) continue;
        // Signing out or deleting the account refuses even the right token, on the routes that
        // need one.
        const bool authorized =
            !signed_out && !account.deleted && request.header("Authorization") == "Bearer " + account.token;
        return route.needs_token && !authorized ? message_answer(401, "Unauthenticated.")
                                                : answer_route(route, request, *segments);
    }
    return json_answer(404, "");
}

// From this size on an answer is kept once written.
constexpr std::size_t KEPT_ANSWER_BYTES = std::size_t{1} << 20;

// Kept answers are found by the whole target, query included, so two queries on one path are kept
// apart. The caller has checked the token by now, so a kept answer is not given to a request
// without it.
CannedResponse FakeNorvexServer::State::answer_route(const StandInRoute& route, const LoggedRequest& request,
                                                     const Segments& segments) {
    if (request.method != "GET") {
        // A write may change what the kept answers say; signing in (the one
        // request that needs no token) changes no record.
        if (route.needs_token) written_answers.clear();
        return route.handler(*this, request, segments);
    }
    if (auto kept = written_answers.find(request.target); kept != written_answers.end()) {
        CannedResponse answer = json_answer(200, "");
        answer.kept_body = kept->second;
        return answer;
    }
    CannedResponse answer = route.handler(*this, request, segments);
    // A kept answer is given again as a bare 200 with its body, so one with another status or with
    // headers of its own cannot be kept.
    if (answer.status == 200 && answer.headers.empty() && answer.body.size() >= KEPT_ANSWER_BYTES) {
        answer.kept_body = std::make_shared<const std::string>(std::move(answer.body));
        // A moved-from string has no promised content, so it is emptied explicitly; the text is
        // now in `kept_body` alone.
        answer.body.clear();
        written_answers.emplace(request.target, answer.kept_body);
    }
    return answer;
}

// Runs a GET through dispatch as a client's would run, so that a large answer is already written
// when the test asks for it. Holds apply to it, and planned failures and losses are used up by it.
void FakeNorvexServer::State::write_ahead(const std::string& target) {
    LoggedRequest request;
    request.method = "GET";
    request.target = target;
    request.path = target.substr(0, target.find('?'));
    {
        // Locked only while the token is read: dispatch takes the same mutex, which one thread
        // cannot lock twice.
        std::lock_guard lock(mutex);
        request.headers.emplace_back("Authorization", "Bearer " + account.token);
    }
    (void)dispatch(request);
}

FakeNorvexServer::FakeNorvexServer(FakeAccount account) : FakeNorvexServer(std::move(account), StandInOptions{}) {}

// The routes are all added before the fallback is set, so the first request to reach dispatch
// finds the full table and nothing needs locking here. The fallback refers to the State, which
// therefore has to outlive the server.
FakeNorvexServer::FakeNorvexServer(FakeAccount account, StandInOptions options) : state_(std::make_unique<State>()) {
    HttpsTestServerOptions server_options;
    server_options.plain_http = options.plain_http;
    server_options.port = options.port;
    server_options.logged_requests = options.logged_requests;
    server_options.logged_body_bytes = options.logged_body_bytes;
    server_ = std::make_unique<HttpsTestServer>(server_options);
    state_->account = std::move(account);
    if (!options.plain_http) http::set_test_trust_anchors(server_->ca_pem());
    add_account_routes(*state_);
    add_planning_routes(*state_);
    add_portfolio_routes(*state_);
    add_import_routes(*state_);
    State& state = *state_;
    server_->fallback([&state](const LoggedRequest& request) { return state.dispatch(request); });
}

// The order matters: held requests are woken first, as a worker still asleep in wait_while_held
// would not finish while the server shuts down. The server then goes before the state that its
// fallback refers to.
FakeNorvexServer::~FakeNorvexServer() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->changed.notify_all();
    server_.reset();
    http::set_test_trust_anchors(std::nullopt);
}

std::string FakeNorvexServer::base_url() const { return server_->base_url(); }

HttpsTestServer& FakeNorvexServer::http() { return *server_; }

FakeAccount FakeNorvexServer::account() const {
    std::lock_guard lock(state_->mutex);
    return state_->account;
}

norvex::account::AccountSession FakeNorvexServer::session() const {
    std::lock_guard lock(state_->mutex);
    return state_->session_locked();
}

// Takes one copy of the account, so that the token and the locale belong together even if an edit
// comes in between.
api::NorvexClient FakeNorvexServer::client() const {
    const FakeAccount held = account();
    auto made = api::NorvexClient::create(base_url(), SecretString(held.token), held.locale);
    return std::move(*made);
}

// New rules go to the end, so an earlier rule for the same route is used up before this one
// answers.
void FakeNorvexServer::fail_route(std::string method, std::string pattern, int status, std::string body,
                                  std::size_t times) {
    std::lock_guard lock(state_->mutex);
    state_->failures.push_back({std::move(method), std::move(pattern), status, std::move(body), times});
}

void FakeNorvexServer::lose_answer(std::string method, std::string pattern, std::size_t times) {
    std::lock_guard lock(state_->mutex);
    state_->losses.push_back({std::move(method), std::move(pattern), times});
}

void FakeNorvexServer::hold_route(std::string method, std::string pattern) {
    std::lock_guard lock(state_->mutex);
    state_->holds.push_back({std::move(method), std::move(pattern), 0});
}

// Compares the method and pattern with those given to hold_route, as texts, so a concrete path
// does not find a hold set with `*`. Returns at once if a request already waits, and false when
// the time runs out.
bool FakeNorvexServer::wait_until_held(std::string_view method, std::string_view pattern,
                                       std::chrono::milliseconds timeout) {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, timeout, [&] {
        for (const RouteHold& hold : state_->holds) {
            if (hold.method == method && hold.pattern == pattern && hold.waiting > 0) return true;
        }
        return false;
    });
}

// Removes every hold with this method and pattern. The woken requests search the holds again, so
// one that another pattern also matches goes on waiting.
void FakeNorvexServer::release_route(std::string_view method, std::string_view pattern) {
    {
        std::lock_guard lock(state_->mutex);
        std::erase_if(state_->holds,
                      [&](const RouteHold& hold) { return hold.method == method && hold.pattern == pattern; });
    }
    state_->changed.notify_all();
}

// Also lets go the requests held on this route; with its planned failures and losses gone as well,
// they are answered normally unless a rule with another pattern matches.
void FakeNorvexServer::clear_route(std::string_view method, std::string_view pattern) {
    {
        std::lock_guard lock(state_->mutex);
        const auto same = [&](const auto& rule) { return rule.method == method && rule.pattern == pattern; };
        std::erase_if(state_->failures, same);
        std::erase_if(state_->holds, same);
        std::erase_if(state_->losses, same);
    }
    state_->changed.notify_all();
}

// Counts in the HTTP server's own log, with `*` matching as it does for the rules. What
// write_ahead asks for goes straight to dispatch and not through that server.
std::size_t FakeNorvexServer::count(std::string_view method, std::string_view pattern) const {
    std::size_t counted = 0;
    for (const LoggedRequest& request : server_->requests()) {
        if (rule_applies(method, pattern, request)) ++counted;
    }
    return counted;
}

// Kept answers are dropped because the change may make them untrue. `change` runs with the mutex
// held, so it must work on the account it is given and not call back into this server, for
// instance through account(), which would lock the mutex again.
void FakeNorvexServer::edit(const std::function<void(FakeAccount&)>& change) {
    std::lock_guard lock(state_->mutex);
    state_->written_answers.clear();
    change(state_->account);
}

void FakeNorvexServer::write_ahead(const std::string& target) { state_->write_ahead(target); }

}  // namespace norvex::testing
