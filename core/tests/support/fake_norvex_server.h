#pragma once
// A stand-in for the product's server, on the loopback HTTPS test server:
// one account that signs in with its e-mail address and password, answers
// with its session, keeps the personal-key check it is given, and serves
// its data sets as the real server stores them, every personal field an
// encrypted field text. The account is given in that stored form, so a test
// can break any single field; the helpers below make the stored form of
// plain values with the account's key.
//
// Every request but the sign-in must carry "Authorization: Bearer {token}";
// after a sign-out the token is refused with 401.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/account.h"
#include "api/client.h"
#include "market/price_feeds.h"
#include "money/exchange_rates.h"
#include "planning/doomsday.h"
#include "planning/income_wire.h"
#include "planning/inventory.h"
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
    std::string brokers_body = "[]";  // the JSON array GET /api/v1/brokers answers

    std::map<std::int32_t, income::WireIncomeResponse> income;  // by year; other years are empty
    std::optional<exchange_rates::ExchangeRates> exchange_rates;  // 503 while none
    std::map<std::int32_t, exchange_rates::RateHistory> rate_history;  // by year; 404 for others
    doomsday::WireDoomsdayScenario doomsday_scenario;  // none saved unless set
    price_feeds::WirePriceProviders price_providers;
};

// A field text as the account's own client writes it under `path`.
std::string seal(const FakeAccount& account, std::string_view path, std::string_view plaintext);
// The account's key check for its own key.
std::string key_check(const FakeAccount& account);
// The stored form of an item, its amounts filled as the client fills them.
inventory::WireItem sealed_item(const FakeAccount& account, inventory::ItemKind kind, const inventory::Item& item);

class FakeNorvexServer {
public:
    // Serves `account` until destroyed; the process's client trusts the
    // server's test authority from here on.
    explicit FakeNorvexServer(FakeAccount account);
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

private:
    struct State;
    std::unique_ptr<State> state_;
    std::unique_ptr<HttpsTestServer> server_;  // stopped before the state goes
};

}  // namespace norvex::testing
