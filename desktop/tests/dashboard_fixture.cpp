#include "dashboard_fixture.h"

#include <atomic>
#include <memory>
#include <utility>

#include "base/field_text.h"
#include "json/body.h"
#include "planning/income_report.h"
#include "planning/income_wire.h"

namespace norvex::testing {

namespace {

using format::Currency;

int this_year() { return static_cast<int>(jobs::local_today().year()); }

income::WireIncomeEntry sealed_entry(const FakeAccount& account, std::string id, std::string type,
                                     income::IncomeClassification classification, std::string amount) {
    income::WireIncomeEntry entry;
    entry.id = id;
    entry.revision = 1;
    entry.type = std::move(type);
    entry.classification = classification;
    entry.currency = Currency::EUR;
    entry.received_on = std::to_string(this_year()) + "-01-01";
    entry.source_encrypted = seal(account, income::income_field_path(id, "source"), "Employer");
    entry.amount_encrypted =
        seal(account, income::income_field_path(id, "amount"), field_text::padded(amount, field_text::AMOUNT_WIDTH));
    return entry;
}

// The encrypted scenario and the revision of a PUT's body.
struct SentScenario {
    std::optional<std::string> encrypted;
    std::uint64_t revision = 0;
};

SentScenario read_sent(std::string_view body) {
    SentScenario sent;
    auto value = json::read_body_value(body);
    const json::Object* object = value ? value->as_object() : nullptr;
    if (object == nullptr) return sent;
    if (const json::Value* text = object->find("scenario_encrypted"); text && text->as_string()) {
        sent.encrypted = *text->as_string();
    }
    if (const json::Value* revision = object->find("revision"); revision && revision->as_unsigned()) {
        sent.revision = *revision->as_unsigned();
    }
    return sent;
}

}  // namespace

FakeAccount account_with_figures() {
    FakeAccount account = account_with_data();
    exchange_rates::ExchangeRates rates;
    rates.source = "ECB";
    rates.base = "EUR";
    rates.date = std::to_string(this_year()) + "-01-01";
    rates.rates = {{Currency::EUR, "1"},    {Currency::RON, "4.97"}, {Currency::USD, "1.08"},
                   {Currency::GBP, "0.84"}, {Currency::CHF, "0.95"}, {Currency::HUF, "400"}};
    account.exchange_rates = rates;
    income::WireIncomeResponse year;
    year.entries = {sealed_entry(account, "e1", "salary", income::IncomeClassification::Active, "3000"),
                    sealed_entry(account, "e2", "bank interest", income::IncomeClassification::Passive, "250")};
    income::WireSpending spending;
    spending.revision = 1;
    spending.currency = Currency::EUR;
    spending.amount_encrypted = seal(account, income::monthly_spending_path(Currency::EUR),
                                     field_text::padded("1500", field_text::AMOUNT_WIDTH));
    year.spending = {spending};
    account.income[this_year()] = year;
    return account;
}

void DashboardPageTest::unlock_without_data() {
    store_token(server_.account().token);
    remember_key();
    start();
    ASSERT_EQ(view().session_phase, SessionPhase::Unlocked) << view().auth_error;
}

void DashboardPageTest::serve_scenario(const std::optional<doomsday::DoomsdayScenario>& saved, std::uint64_t revision) {
    doomsday::WireDoomsdayScenario wire;
    const FakeAccount held = server_.account();
    if (saved) wire.scenario_encrypted = *doomsday::encode_doomsday_scenario(held.key, held.id, *saved);
    wire.revision = revision;
    serve(std::string(SCENARIO_PATH), doomsday::wire_doomsday_scenario_record().write_json(wire));
}

void DashboardPageTest::answer_saves(int status, std::string body) {
    auto next_revision = std::make_shared<std::atomic<std::uint64_t>>(10);
    server_.http().route("PUT", std::string(SCENARIO_PATH),
                         [status, body, next_revision](const LoggedRequest& request) {
                             if (status != 200 || !body.empty()) return json_response(status, body);
                             doomsday::WireDoomsdayScenario stored;
                             stored.scenario_encrypted = read_sent(request.body).encrypted;
                             stored.revision = (*next_revision)++;
                             return json_response(status, doomsday::wire_doomsday_scenario_record().write_json(stored));
                         });
}

std::vector<DashboardPageTest::SavedRequest> DashboardPageTest::saves() {
    std::vector<SavedRequest> out;
    const FakeAccount held = server_.account();
    for (const LoggedRequest& request : server_.http().requests()) {
        if (request.method != "PUT" || request.path != SCENARIO_PATH) continue;
        const SentScenario sent = read_sent(request.body);
        EXPECT_TRUE(sent.encrypted) << request.body;
        if (!sent.encrypted) continue;
        auto scenario = doomsday::decode_doomsday_scenario(held.key, held.id, *sent.encrypted);
        EXPECT_TRUE(scenario) << request.body;
        if (scenario) out.push_back({*scenario, sent.revision});
    }
    return out;
}

dashboard::DashboardView DashboardPageTest::fresh_figures() {
    return view().dashboard->compute_view(view().preferences.locale, view().display_currency, page().runway_scenario,
                                          page().doomsday_draft);
}

}  // namespace norvex::testing
