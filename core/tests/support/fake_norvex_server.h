#pragma once
// A stand-in for the product's server, on the loopback HTTPS test server:
// one account that signs in with its e-mail address and password, answers
// with its session, and serves and keeps its data sets as the real server
// stores them, every personal field an encrypted field text (it never sees
// a key). The account is given in that stored form, so a test can break any
// single field; the helpers below make the stored form of plain values with
// the account's key.
//
// Writes behave as the server's: each carries the revisions it was based
// on, a stale one gets 409 with the error envelope and changes nothing, a
// successful one bumps the revision, and a deleted record is gone from the
// next load. Every request but the sign-in must carry
// "Authorization: Bearer {token}"; an unknown token, or any after a
// sign-out, gets 401. Unknown paths get 404.
//
// A test can make one route fail, wait or stall (to show saving states and
// error texts), count its requests and change the stored account; routes
// given to http() directly replace the stand-in's answer for that exact
// path.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/account.h"
#include "api/integrations.h"
#include "imports/pending.h"
#include "money/exchange_rates.h"
#include "net/client.h"
#include "planning/doomsday.h"
#include "planning/income_wire.h"
#include "planning/inventory.h"
#include "portfolio/price_feeds.h"
#include "portfolio/price_history.h"
#include "portfolio/wire.h"
#include "security/crypto.h"
#include "support/https_test_server.h"

namespace norvex::testing {

// 64 hexadecimal "a": the key of every fake account unless a test sets
// another.
crypto::PersonalKey fake_personal_key();

struct FakeAccount {
    std::uint64_t id = 7;
    std::string name = "Ann";
    std::string email = "ann@example.com";
    std::string password = "correct horse battery";
    std::string token = "fake-session-token";
    Locale locale = Locale::En;
    bool has_pending_imports = false;
    // The key the helpers encrypt with; the server itself never sees it.
    crypto::PersonalKey key = fake_personal_key();

    std::optional<std::string> personal_key_check;  // none until a key is imported
    std::optional<std::string> tax_residence_encrypted;
    std::optional<std::string> tax_settings_encrypted;

    std::vector<inventory::WireItem> assets;
    std::vector<inventory::WireItem> debts;
    std::optional<std::string> inventory_updated_at;
    std::size_t inventory_page_size = 100;  // records per page of each kind

    portfolio::WirePortfolio portfolio;
    // When set, GET /api/v1/portfolio answers this text as it is, in place
    // of the one written from `portfolio` (a memory program's own shape).
    std::optional<std::string> portfolio_body;
    std::string brokers_body = "[]";  // the JSON array GET /api/v1/brokers answers

    std::map<std::int32_t, income::WireIncomeResponse> income;  // by year; other years are empty
    std::optional<exchange_rates::ExchangeRates> exchange_rates;  // 503 while none
    std::map<std::int32_t, exchange_rates::RateHistory> rate_history;  // by year; 404 for others
    doomsday::WireDoomsdayScenario doomsday_scenario;  // none saved unless set
    price_feeds::WirePriceProviders price_providers;

    // The monthly spending; when set, every year's income answer carries it.
    std::optional<income::WireSpending> monthly_spending;
    std::uint64_t tax_revision = 0;  // bumped by each tax settings save
    std::vector<pending_imports::PendingImport> imports;  // pending ones are listed
    integrations::IntegrationsIndexResponse integrations;
    // By instrument id, newest first.
    std::map<std::string, std::vector<price_history::PriceHistoryEntry>> price_history;
    std::optional<std::string> bse_shares_body;  // 503 while none
    std::optional<std::string> bvb_shares_body;
    bool deleted = false;  // the account was deleted: nothing signs in
};

// A field text as the account's own client writes it under `path`.
std::string seal(const FakeAccount& account, std::string_view path, std::string_view plaintext);
// The account's key check for its own key.
std::string key_check(const FakeAccount& account);
// The stored form of an item, its amounts filled as the client fills them.
inventory::WireItem sealed_item(const FakeAccount& account, inventory::ItemKind kind, const inventory::Item& item);
// True when `path` matches `pattern` ("*" matches one segment).
bool route_matches(std::string_view pattern, std::string_view path);

struct StandInOptions {
    bool plain_http = false;  // the local demo; still 127.0.0.1 only
    int port = 0;  // 0: a free one
    // What the request log keeps (HttpsTestServerOptions): the tests read
    // it; the local demo, which never does, keeps a few requests without
    // their bodies.
    std::size_t logged_requests = HttpsTestServerOptions{}.logged_requests;
    std::size_t logged_body_bytes = HttpsTestServerOptions{}.logged_body_bytes;
};

// Any number of requests.
inline constexpr std::size_t ALWAYS = 0;

class FakeNorvexServer {
public:
    // Serves `account` until destroyed; the process's client trusts the
    // server's test authority from here on.
    explicit FakeNorvexServer(FakeAccount account);
    FakeNorvexServer(FakeAccount account, StandInOptions options);
    ~FakeNorvexServer();
    FakeNorvexServer(const FakeNorvexServer&) = delete;
    FakeNorvexServer& operator=(const FakeNorvexServer&) = delete;

    std::string base_url() const;
    // The request log, and routes a test wants to answer differently.
    HttpsTestServer& http();
    // A copy of the account as the server holds it now.
    FakeAccount account() const;
    // The answer of GET /api/v1/account.
    norvex::account::AccountSession session() const;
    // A client that carries the account's token.
    api::NorvexClient client() const;

    // Route patterns are paths whose "*" segments match any one segment, as
    // "/api/v1/assets/*". The next `times` requests (ALWAYS: every one) of
    // that method and pattern get `status` with `body` (the error envelope
    // with a general message when empty), before any check.
    void fail_route(std::string method, std::string pattern, int status, std::string body = {}, std::size_t times = 1);
    // The next `times` requests (ALWAYS: every one) of that method and
    // pattern are handled as usual (a write is stored), and then their
    // answers are lost on the way: the connection closes before the body, as
    // when the network drops or the client gave up waiting. A failure set on
    // the route is lost the same way.
    void lose_answer(std::string method, std::string pattern, std::size_t times = 1);
    // Requests of the route wait, unanswered, until it is released: a test
    // sees the saving state, then lets the answer go.
    void hold_route(std::string method, std::string pattern);
    // True once a request of a held route waits; false on time-out.
    bool wait_until_held(std::string_view method, std::string_view pattern,
                         std::chrono::milliseconds timeout = std::chrono::minutes(2));
    void release_route(std::string_view method, std::string_view pattern);
    // Forgets every failure and hold of the route.
    void clear_route(std::string_view method, std::string_view pattern);
    // Requests of that method whose path matches the pattern, so far.
    std::size_t count(std::string_view method, std::string_view pattern) const;
    // Changes the stored account under the server's lock.
    void edit(const std::function<void(FakeAccount&)>& change);
    // Writes the answer to a GET of `target` ahead, as a real server has its
    // records stored: a large one then goes out at once at its first request.
    void write_ahead(const std::string& target);

    struct State;

private:
    std::unique_ptr<State> state_;
    std::unique_ptr<HttpsTestServer> server_;  // stopped before the state goes
};

}  // namespace norvex::testing
