#include "fake_norvex_server.h"

#include <charconv>
#include <mutex>
#include <utility>

#include "api/http.h"
#include "base/field_text.h"
#include "json/reader.h"
#include "json/writer.h"

namespace norvex::testing {

namespace {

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

std::string item_path(inventory::ItemKind kind, std::string_view id, std::string_view field) {
    std::string path(inventory::collection_name(kind));
    path += '/';
    path += id;
    path += '/';
    path += field;
    return path;
}

// The value of `name` in the query of `target`, taken as it was sent.
std::optional<std::string> query_value(std::string_view target, std::string_view name) {
    const std::size_t query = target.find('?');
    if (query == std::string_view::npos) return std::nullopt;
    std::string_view rest = target.substr(query + 1);
    while (!rest.empty()) {
        const std::size_t end = rest.find('&');
        const std::string_view pair = rest.substr(0, end);
        if (pair.size() > name.size() && pair.substr(0, name.size()) == name && pair[name.size()] == '=') {
            return std::string(pair.substr(name.size() + 1));
        }
        if (end == std::string_view::npos) break;
        rest = rest.substr(end + 1);
    }
    return std::nullopt;
}

std::optional<std::size_t> page_number(const LoggedRequest& request) {
    const std::optional<std::string> cursor = query_value(request.target, "cursor");
    if (!cursor) return 0;
    std::size_t page = 0;
    const char* end = cursor->data() + cursor->size();
    if (cursor->size() < 2 || (*cursor)[0] != 'p') return std::nullopt;
    auto [stop, error] = std::from_chars(cursor->data() + 1, end, page);
    if (error != std::errc() || stop != end) return std::nullopt;
    return page;
}

const std::string* string_member(const json::Value& body, std::string_view key) {
    const json::Object* object = body.as_object();
    const json::Value* value = object ? object->find(key) : nullptr;
    return value ? value->as_string() : nullptr;
}

}  // namespace

crypto::PersonalKey fake_personal_key() { return *crypto::import_personal_key(std::string(64, 'a')); }

std::string seal(const FakeAccount& account, std::string_view path, std::string_view plaintext) {
    return *crypto::encrypt_field(account.key, account.id, path, plaintext);
}

std::string key_check(const FakeAccount& account) { return *crypto::make_key_check(account.key, account.id); }

inventory::WireItem sealed_item(const FakeAccount& account, inventory::ItemKind kind, const inventory::Item& item) {
    const auto sealed = [&](std::string_view field, std::string_view plaintext, bool amount) {
        return seal(account, item_path(kind, item.id, field),
                    amount ? field_text::padded(plaintext, field_text::AMOUNT_WIDTH) : std::string(plaintext));
    };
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

struct FakeNorvexServer::State {
    mutable std::mutex mutex;
    FakeAccount account;
    bool signed_out = false;

    bool authorized(const LoggedRequest& request) const {
        std::lock_guard lock(mutex);
        return !signed_out && request.header("Authorization") == "Bearer " + account.token;
    }

    norvex::account::AccountSession session() const {
        std::lock_guard lock(mutex);
        norvex::account::AccountSession session;
        session.has_pending_imports = account.has_pending_imports;
        session.user = {account.id, account.name, account.email, account.locale};
        session.personal_key_check = account.personal_key_check;
        session.tax_residence_encrypted = account.tax_residence_encrypted;
        session.tax_settings_encrypted = account.tax_settings_encrypted;
        return session;
    }

    CannedResponse login(const LoggedRequest& request) {
        auto body = json::parse(request.body);
        const std::string* email = body ? string_member(*body, "email") : nullptr;
        const std::string* password = body ? string_member(*body, "password") : nullptr;
        std::lock_guard lock(mutex);
        if (!email || !password || *email != account.email || *password != account.password) {
            return message_answer(422, "These credentials do not match our records.");
        }
        signed_out = false;
        json::Object answer;
        answer.insert("token_type", json::Value("Bearer"));
        answer.insert("token", json::Value(account.token));
        answer.insert("expires_at", json::Value("2099-01-01T00:00:00Z"));
        return json_answer(200, json::to_compact(json::Value(std::move(answer))));
    }

    CannedResponse import_key(const LoggedRequest& request) {
        auto body = json::parse(request.body);
        const std::string* check = body ? string_member(*body, "personal_key_check") : nullptr;
        if (!check) return message_answer(422, "The personal key check field is required.");
        std::lock_guard lock(mutex);
        account.personal_key_check = *check;
        return json_answer(200, norvex::account::personal_key_envelope_record().write_json({*check}));
    }

    CannedResponse inventory_page(const LoggedRequest& request, inventory::ItemKind kind) const {
        const std::optional<std::size_t> page = page_number(request);
        if (!page) return message_answer(422, "Invalid cursor.");
        std::lock_guard lock(mutex);
        const std::vector<inventory::WireItem>& records =
            kind == inventory::ItemKind::Asset ? account.assets : account.debts;
        const std::size_t size = account.inventory_page_size == 0 ? 1 : account.inventory_page_size;
        inventory::WireCollectionPage answer;
        answer.inventory_updated_at = account.inventory_updated_at;
        for (std::size_t i = *page * size; i < records.size() && i < (*page + 1) * size; ++i) {
            answer.records.push_back(records[i]);
        }
        if ((*page + 1) * size < records.size()) answer.next = "p" + std::to_string(*page + 1);
        return json_answer(200, inventory::wire_collection_page_record().write_json(answer));
    }

    CannedResponse income(const LoggedRequest& request) const {
        const std::optional<std::string> year_text = query_value(request.target, "year");
        std::int32_t year = 0;
        if (!year_text ||
            std::from_chars(year_text->data(), year_text->data() + year_text->size(), year).ec != std::errc()) {
            return message_answer(422, "The year field is required.");
        }
        std::lock_guard lock(mutex);
        const auto found = account.income.find(year);
        const income::WireIncomeResponse empty;
        return json_answer(200, income::wire_income_response_record().write_json(
                                    found == account.income.end() ? empty : found->second));
    }
};

FakeNorvexServer::FakeNorvexServer(FakeAccount account)
    : state_(std::make_unique<State>()), server_(std::make_unique<HttpsTestServer>()) {
    state_->account = std::move(account);
    http::set_test_trust_anchors(server_->ca_pem());
    State& state = *state_;

    // Every route but the sign-in answers only the account's token.
    const auto guarded = [this, &state](std::string method, std::string path, Responder respond) {
        server_->route(std::move(method), std::move(path),
                       [&state, respond = std::move(respond)](const LoggedRequest& request) {
                           if (!state.authorized(request)) return message_answer(401, "Unauthenticated.");
                           return respond(request);
                       });
    };
    const auto locked = [&state](auto make_body) {
        return [&state, make_body](const LoggedRequest&) {
            std::lock_guard lock(state.mutex);
            return make_body(state.account);
        };
    };

    server_->route("POST", "/api/v1/auth/login",
                   [&state](const LoggedRequest& request) { return state.login(request); });
    guarded("POST", "/api/v1/auth/logout", [&state](const LoggedRequest&) {
        std::lock_guard lock(state.mutex);
        state.signed_out = true;
        return json_answer(204, "");
    });
    guarded("GET", "/api/v1/account", [&state](const LoggedRequest&) {
        return json_answer(200, norvex::account::account_session_record().write_json(state.session()));
    });
    guarded("PUT", "/api/v1/account/personal-key",
            [&state](const LoggedRequest& request) { return state.import_key(request); });
    guarded("GET", "/api/v1/assets", [&state](const LoggedRequest& request) {
        return state.inventory_page(request, inventory::ItemKind::Asset);
    });
    guarded("GET", "/api/v1/debts", [&state](const LoggedRequest& request) {
        return state.inventory_page(request, inventory::ItemKind::Debt);
    });
    guarded("GET", "/api/v1/portfolio", locked([](const FakeAccount& held) {
                return json_answer(200, portfolio::wire_portfolio_record().write_json(held.portfolio));
            }));
    guarded("GET", "/api/v1/brokers",
            locked([](const FakeAccount& held) { return json_answer(200, held.brokers_body); }));
    guarded("GET", "/api/v1/income", [&state](const LoggedRequest& request) { return state.income(request); });
    guarded("GET", "/api/v1/market-data/exchange-rates", locked([](const FakeAccount& held) {
                if (!held.exchange_rates) return message_answer(503, "Exchange rates are unavailable.");
                return json_answer(200, exchange_rates::exchange_rates_record().write_json(*held.exchange_rates));
            }));
    for (const auto& entry : state.account.rate_history) {
        const std::int32_t year = entry.first;
        guarded("GET", "/api/v1/market-data/exchange-rates/history/" + std::to_string(year),
                locked([year](const FakeAccount& held) {
                    return json_answer(200,
                                       exchange_rates::rate_history_record().write_json(held.rate_history.at(year)));
                }));
    }
    guarded("GET", "/api/v1/account/doomsday-scenario", locked([](const FakeAccount& held) {
                return json_answer(200, doomsday::wire_doomsday_scenario_record().write_json(held.doomsday_scenario));
            }));
    guarded("GET", "/api/v1/account/price-providers", locked([](const FakeAccount& held) {
                return json_answer(200, price_feeds::wire_price_providers_record().write_json(held.price_providers));
            }));
}

FakeNorvexServer::~FakeNorvexServer() {
    server_.reset();
    http::set_test_trust_anchors(std::nullopt);
}

std::string FakeNorvexServer::base_url() const { return server_->base_url(); }

HttpsTestServer& FakeNorvexServer::http() { return *server_; }

FakeAccount FakeNorvexServer::account() const {
    std::lock_guard lock(state_->mutex);
    return state_->account;
}

norvex::account::AccountSession FakeNorvexServer::session() const { return state_->session(); }

api::NorvexClient FakeNorvexServer::client() const {
    auto made = api::NorvexClient::create(base_url(), SecretString(account().token), state_->account.locale);
    return std::move(*made);
}

}  // namespace norvex::testing
