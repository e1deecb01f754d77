/*
 * Runs the account and income-year jobs against local test servers and checks which failures end a
 * load and which are kept in its result. The first group routes plain answers by hand on an HTTPS
 * server, for cancelling and for HTTP errors. The second fills a FakeAccount with sealed fields
 * and lets FakeNorvexServer serve it, so decoding is covered as well. An account must be complete,
 * or spoiled, before it is moved into its server; after that a test changes answers by routing a
 * path again, which takes the place of the earlier answer.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "api/jobs/account_data.h"
#include "support/fake_norvex_server.h"
#include "support/https_test_server.h"
#include "support/job_testing.h"

namespace norvex {
namespace {

using api::ApiError;
using api::ApiErrorKind;
using api::NorvexClient;
using norvex::testing::CannedResponse;
using norvex::testing::HttpsTestServer;
using norvex::testing::LoggedRequest;

CannedResponse answer(int status, std::string body) {
    CannedResponse response;
    response.status = status;
    response.body = std::move(body);
    return response;
}

// The name differs from the one in the given session, so a test can tell which of the two a result
// holds. With the tax residence null, the job asks for no brokers.
std::string session_body(int id) {
    return R"({"has_pending_imports":false,"user":{"id":)" + std::to_string(id) +
           R"(,"name":"Ann","email":"ann@example.com","locale":"en"},"personal_key_check":null,)"
           R"("tax_residence_encrypted":null,"tax_settings_encrypted":null})";
}

class AccountData : public ::testing::Test {
protected:
    void SetUp() override {
        // The client made in load connects over HTTPS, so the server's own CA has to be accepted
        // before the first request.
        http::set_test_trust_anchors(server.ca_pem());
        // A null next ends the paging, so assets and debts take one request each.
        const std::string empty_page = R"({"records":[],"inventory_updated_at":null,"next":null})";
        server.route("GET", "/api/v1/assets", answer(200, empty_page));
        server.route("GET", "/api/v1/debts", answer(200, empty_page));
        server.route("GET", "/api/v1/portfolio", answer(200, R"({"groups":[],"instruments":[],"holdings":[]})"));
        server.route("GET", "/api/v1/income", answer(200, R"({"entries":[],"spending":[]})"));
        server.route("GET", "/api/v1/account", answer(200, session_body(7)));
        // Matches session_body(7); with any other id the job would take the answer for another
        // account and cancel.
        given.user.id = 7;
        given.user.name = "Given";
    }

    // Makes a new client for each call, while the request log stays with the server and grows over
    // all loads of a test.
    jobs::ApiResult<jobs::AccountData> load(jobs::CancelFlag flag) {
        auto made = NorvexClient::create(server.base_url(), SecretString(std::string_view("tok")), Locale::En);
        // ASSERT_TRUE does not compile in a function that returns a value, so the checks here are
        // EXPECT_TRUE.
        EXPECT_TRUE(made.has_value());
        // The routed answers hold no sealed fields, so the key only has to import.
        auto key = crypto::import_personal_key(std::string(64, 'a'));
        EXPECT_TRUE(key.has_value());
        return testing::job_result(jobs::load_account_data(*made, given, *key, std::move(flag)));
    }

    HttpsTestServer server;
    account::AccountSession given;
};

// Cancelling has no error kind of its own. The tests compare the whole error, as the message is
// what sets it apart from other Invalid errors.
const ApiError cancelled{ApiErrorKind::Invalid, "Request cancelled."};

TEST_F(AccountData, ACancelFlagSetDuringTheLoadsCancelsOnceTheyHaveFinished) {
    auto flag = std::make_shared<std::atomic<bool>>(false);
    // Sets the flag in the middle of the loads, after the account was already answered. The lambda
    // holds its own shared pointer to the flag, which is atomic because the job reads it while the
    // handler may write it.
    server.route("GET", "/api/v1/income", [flag](const LoggedRequest&) {
        flag->store(true);
        return answer(200, R"({"entries":[],"spending":[]})");
    });
    EXPECT_EQ(load(flag).error(), cancelled);
    // The eight are assets, debts, portfolio, income, exchange rates, rate history, doomsday
    // scenario and price providers. All of them are still sent although income sets the flag.
    EXPECT_EQ(server.requests().size(), 9u);  // the account and all eight loads

    EXPECT_EQ(load(flag).error(), cancelled);  // already set: nothing is loaded
    // The log goes from 9 to 10: the account is still requested, and the set flag then stops the
    // job before the other loads.
    EXPECT_EQ(server.requests().size(), 10u);
}

TEST_F(AccountData, AnotherAccountCancelsAndAFailedReloadKeepsTheGivenSession) {
    auto flag = std::make_shared<std::atomic<bool>>(false);
    // Id 8 is not the given 7, and the job reports this with the same error as a set flag.
    server.route("GET", "/api/v1/account", answer(200, session_body(8)));
    EXPECT_EQ(load(flag).error(), cancelled);

    // A server error on the account is no reason to stop: the job goes on with the session it was
    // handed, so the name stays Given and does not become Ann.
    server.route("GET", "/api/v1/account", answer(500, ""));
    auto kept = load(flag);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->session.user.name, "Given");
    // Ten characters is the length of a date such as 2024-01-02.
    EXPECT_EQ(kept->today_text.size(), 10u);

    // Unlike the 500 above, a 401 ends the load and does not fall back to the given session.
    server.route("GET", "/api/v1/account", answer(401, R"({"message":"Unauthenticated."})"));
    EXPECT_EQ(load(flag).error().kind, ApiErrorKind::Unauthorized);
}

TEST_F(AccountData, OnlyThePortfoliosUnauthorizedAndTheInventoryAndIncomeFailuresEndTheLoad) {
    auto flag = std::make_shared<std::atomic<bool>>(false);
    // A failed portfolio is left empty in a result that otherwise succeeds.
    server.route("GET", "/api/v1/portfolio", answer(500, R"({"message":"Broken."})"));
    auto without_portfolio = load(flag);
    ASSERT_TRUE(without_portfolio.has_value());
    EXPECT_FALSE(without_portfolio->portfolio.has_value());
    // SetUp routes no exchange rates, so this set is empty for its own reason and not because of
    // the portfolio.
    EXPECT_FALSE(without_portfolio->exchange_rates.has_value());

    server.route("GET", "/api/v1/portfolio", answer(401, ""));
    EXPECT_EQ(load(flag).error().kind, ApiErrorKind::Unauthorized);

    // The portfolio works again from here, so the error below can only come from income.
    server.route("GET", "/api/v1/portfolio", answer(200, R"({"groups":[],"instruments":[],"holdings":[]})"));
    server.route("GET", "/api/v1/income", answer(422, R"({"message":"Bad year."})"));
    // The server's message for a 422 reaches the caller unchanged. The extra parentheses keep the
    // comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(load(flag).error(), (ApiError{ApiErrorKind::Http, "Bad year."}));
}

}  // namespace
}  // namespace norvex

namespace norvex {
namespace {

using norvex::testing::FakeAccount;
using norvex::testing::FakeNorvexServer;
using norvex::testing::seal;

// Fills an amount with spaces up to 40 characters, so "3" gets 39 of them. The max keeps resize
// from cutting a longer text. The loaded amounts are expected without the fill.
std::string amount_text(std::string text) {
    text.resize(std::max<std::size_t>(text.size(), 40), ' ');
    return text;
}

inventory::Item item(std::string id, std::string type, std::string name, std::string amount) {
    inventory::Item made;
    made.id = std::move(id);
    made.type = std::move(type);
    made.name = std::move(name);
    made.amount = std::move(amount);
    made.revision = 1;
    return made;
}

// Each amount is sealed under a path with the trade's id, such as portfolio/purchases/t1/units, so
// the id in the path and the one in the trade have to be the same.
portfolio::WireTrade bought(const FakeAccount& account, std::string id, std::string units, std::string price) {
    const std::string prefix = "portfolio/purchases/" + id + "/";
    portfolio::WireTrade trade;
    trade.id = id;
    trade.type = portfolio::TradeType::Buy;
    trade.revision = 1;
    trade.traded_on = "2024-01-02";
    trade.units_encrypted = seal(account, prefix + "units", amount_text(units));
    trade.unit_price_encrypted = seal(account, prefix + "unit_price", amount_text(price));
    trade.commission_encrypted = seal(account, prefix + "commission", amount_text("0"));
    return trade;
}

// The date stays readable, while source and amount are sealed under paths with the entry's id.
// Only the amount is filled up, the source is sealed as given.
income::WireIncomeEntry income_entry(const FakeAccount& account, std::string id, std::string received_on,
                                     std::string source, std::string amount) {
    income::WireIncomeEntry entry;
    entry.id = id;
    entry.revision = 1;
    entry.type = "salary";
    entry.received_on = std::move(received_on);
    entry.source_encrypted = seal(account, "income/" + id + "/source", source);
    entry.amount_encrypted = seal(account, "income/" + id + "/amount", amount_text(amount));
    return entry;
}

// Used both to fill the account and as the expected value. The four amounts differ, so two swapped
// fields would show.
doomsday::DoomsdayScenario saved_scenario() {
    doomsday::DoomsdayScenario scenario;
    scenario.spending = "2500";
    scenario.active = "0";
    scenario.passive = "400";
    scenario.investment_passive = "300";
    return scenario;
}

// The account job loads income and rate history for the current year, so a fixed year here would
// stop matching. Fixture and expectations share this one value.
const std::int32_t THIS_YEAR = static_cast<int>(jobs::local_today().year());

// A small account with something in every data set: two assets on two
// pages, a debt, a holding with one purchase, tax settings with a residence
// and one broker, a salary this year, rates and their history, a saved
// scenario and one provider key.
FakeAccount fixture_account(std::uint64_t id = 7) {
    FakeAccount account;
    // Set before anything is sealed, because the seals depend on the account: the fields made for
    // id 8 do not open for id 7.
    account.id = id;
    account.personal_key_check = testing::key_check(account);
    tax::TaxSettings settings;
    settings.periods = {tax::Residence{"2020-01-01", "DE", format::Currency::EUR, "25", "25"}};
    account.tax_settings_encrypted = seal(account, "settings/tax", settings.write_json());
    // Having a residence is what makes the job ask for brokers; a later test clears it to show the
    // opposite.
    account.tax_residence_encrypted = seal(account, "profile/tax-residence", "DE");

    using inventory::ItemKind;
    account.assets = {testing::sealed_item(account, ItemKind::Asset, item("a1", "bank account", "Checking", "1200.50")),
                      testing::sealed_item(account, ItemKind::Asset, item("a2", "vehicle", "Car", "8000"))};
    account.debts = {testing::sealed_item(account, ItemKind::Debt, item("d1", "mortgage", "Flat", "90000"))};
    account.inventory_updated_at = "2026-03-01T10:00:00Z";
    // With one item a page, the two assets need a second request with cursor p1, while the single
    // debt fits on one page.
    account.inventory_page_size = 1;

    account.portfolio.groups = {{"g1", seal(account, "portfolio/groups/g1/name", "Core"), 1, std::nullopt}};
    portfolio::WireInstrument instrument;
    instrument.id = "i1";
    instrument.listing = portfolio::Listing{"VWCE", "XETR", format::Currency::EUR};
    instrument.asset_type = "ETF";
    instrument.preferred_price = "last_trade";
    instrument.details_revision = 1;
    instrument.holdings_count = 1;
    instrument.name_encrypted = seal(account, "portfolio/instruments/i1/name", "All World");
    account.portfolio.instruments = {instrument};
    // The holding ties the data together by id: group g1, instrument i1 and broker b1 each have to
    // exist under that same id in this account.
    portfolio::WirePortfolioHolding holding;
    holding.id = "h1";
    holding.broker_id = "b1";
    holding.group_id = "g1";
    holding.instrument_id = "i1";
    holding.transactions = {bought(account, "t1", "3", "100")};
    account.portfolio.holdings = {holding};
    // The broker list is served as ready JSON text, so the id in the text and the one in the
    // sealing path must be kept equal by hand.
    account.brokers_body = R"([{"id":"b1","revision":2,"display_name_encrypted":")" +
                           seal(account, "brokers/b1/display_name", "Broker One") +
                           R"(","base_currency":"EUR","treatments":[]}])";

    account.income[THIS_YEAR].entries = {
        income_entry(account, "e1", std::to_string(THIS_YEAR) + "-01-15", "Employer", "3000.00")};
    account.exchange_rates =
        exchange_rates::ExchangeRates{"ECB", "EUR", "2026-03-01", {{format::Currency::USD, "1.08"}}};
    // The key is the year asked for and the struct holds the year answered. They agree here; other
    // tests make them differ to have the history dropped.
    account.rate_history[THIS_YEAR] = exchange_rates::RateHistory{THIS_YEAR, "2026-03-01", std::nullopt, {}, false};
    // The revision, 4, stands beside the sealed scenario and not inside it, so it can still be
    // read when the scenario does not open.
    account.doomsday_scenario = {*doomsday::encode_doomsday_scenario(account.key, account.id, saved_scenario()), 4};
    price_feeds::PriceProviderSettings providers;
    providers.set(price_feeds::ProviderId::Finnhub, SecretString(std::string_view("finnhub-key")), true);
    account.price_providers = {*price_feeds::encode_provider_rows(account.key, account.id, providers), 9};
    return account;
}

// Client and session come from the same server, so the account ids agree. Without a flag the load
// runs with nothing to cancel it.
jobs::ApiResult<jobs::AccountData> load_from(const FakeNorvexServer& server, const crypto::PersonalKey& key,
                                             jobs::CancelFlag flag = nullptr) {
    return testing::job_result(jobs::load_account_data(server.client(), server.session(), key, std::move(flag)));
}

TEST(AccountDataDecoding, EverySetOfTheAccountIsLoadedAndOpened) {
    FakeNorvexServer server(fixture_account());
    auto loaded = load_from(server, testing::fake_personal_key());
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message;
    const jobs::AccountData& data = *loaded;

    EXPECT_EQ(data.session, server.session());
    EXPECT_EQ(static_cast<int>(data.today.year()), THIS_YEAR);
    EXPECT_EQ(data.today_text, jobs::date_text(data.today));

    ASSERT_EQ(data.inventory.assets.size(), 2u);
    // Checking is on the first page and Car on the second, so this also checks that pages are
    // joined in order.
    EXPECT_EQ(data.inventory.assets[0].name, "Checking");
    EXPECT_EQ(data.inventory.assets[0].amount, "1200.50") << "the fill is removed";
    EXPECT_EQ(data.inventory.assets[1].name, "Car");
    ASSERT_EQ(data.inventory.debts.size(), 1u);
    EXPECT_EQ(data.inventory.debts[0].name, "Flat");
    EXPECT_EQ(data.inventory.updated_at, "2026-03-01T10:00:00Z");

    ASSERT_TRUE(data.portfolio.has_value());
    ASSERT_EQ(data.portfolio->portfolio.groups.size(), 1u);
    EXPECT_EQ(data.portfolio->portfolio.groups[0].name, "Core");
    EXPECT_EQ(data.portfolio->portfolio.instruments.at(0).name, "All World");
    ASSERT_EQ(data.portfolio->portfolio.holdings.size(), 1u);
    EXPECT_EQ(data.portfolio->portfolio.holdings[0].trades[0].units, "3");
    EXPECT_EQ(data.portfolio->tax_settings.periods.at(0).country, "DE");
    ASSERT_EQ(data.portfolio->brokers.size(), 1u);
    EXPECT_EQ(data.portfolio->brokers[0].display_name, "Broker One");

    ASSERT_EQ(data.income.entries.size(), 1u);
    EXPECT_EQ(data.income.entries[0].source, "Employer");
    EXPECT_EQ(data.income.entries[0].amount, "3000.00");

    EXPECT_EQ(data.exchange_rates, server.account().exchange_rates);
    ASSERT_TRUE(data.rate_history.has_value());
    EXPECT_EQ(data.rate_history->year, THIS_YEAR);

    ASSERT_TRUE(data.doomsday_scenario.scenario.has_value());
    EXPECT_EQ(*data.doomsday_scenario.scenario, saved_scenario());
    EXPECT_EQ(data.doomsday_scenario.revision, 4u);
    ASSERT_TRUE(data.price_providers.has_value());
    EXPECT_EQ(data.price_providers->revision, 9u);
    const price_feeds::ProviderSetting* finnhub = data.price_providers->settings.find(price_feeds::ProviderId::Finnhub);
    ASSERT_NE(finnhub, nullptr);
    EXPECT_EQ(finnhub->api_key.view(), "finnhub-key");

    // The brokers are asked for once the portfolio was read; assets and
    // debts page separately.
    std::vector<std::string> targets;
    // The target includes the query, which is needed to tell the two asset pages apart.
    for (const auto& request : server.http().requests()) targets.push_back(request.target);
    // A target that was not requested gets the position one past the end, 11 for 11 requests.
    // Being below the size therefore means that it was requested.
    const auto position = [&](std::string_view target) {
        return std::find(targets.begin(), targets.end(), target) - targets.begin();
    };
    EXPECT_LT(position("/api/v1/portfolio?include_dividends=1"), position("/api/v1/brokers"));
    // The comparison above would also hold if the brokers were never asked for, so their presence
    // is checked on its own.
    EXPECT_LT(position("/api/v1/brokers"), static_cast<std::ptrdiff_t>(targets.size()));
    EXPECT_LT(position("/api/v1/assets?cursor=p1"), static_cast<std::ptrdiff_t>(targets.size()));
    // Two requests for the asset pages and one each for account, debts, portfolio, brokers,
    // income, rates, history, scenario and providers.
    EXPECT_EQ(targets.size(), 11u);
}

TEST(AccountDataDecoding, AFieldThatDoesNotOpenFailsOnlyTheSetsThatMustSucceed) {
    const FakeAccount stranger = fixture_account(8);  // its fields do not open for account 7
    using inventory::ItemKind;
    // A case changes one field of a good account. It then expects either an error that ends the
    // job or a result, which check looks into; cases with an error leave check null, as it is not
    // called for them.
    struct Case {
        const char* name;
        std::function<void(FakeAccount&)> spoil;
        std::optional<std::string> error;  // the job's Invalid message; none when it succeeds
        std::function<void(const jobs::AccountData&)> check;
    };
    const std::vector<Case> cases = {
        {"an asset",
         [&](FakeAccount& account) {
             // The spoiled asset is the second one, so the failure comes from the second page
             // after the first has opened.
             account.assets[1] = testing::sealed_item(stranger, ItemKind::Asset, item("a2", "vehicle", "Car", "1"));
         },
         "This inventory item could not be verified.", nullptr},
        {"an income entry",
         [&](FakeAccount& account) {
             // Only the amount is exchanged and the source still opens, which is why the message
             // speaks of the amount. The other account is const, so its entry is read with at().
             account.income[THIS_YEAR].entries[0].amount_encrypted =
                 stranger.income.at(THIS_YEAR).entries[0].amount_encrypted;
         },
         "This amount could not be verified.", nullptr},
        {"a purchase",
         [&](FakeAccount& account) {
             // One purchase that does not open costs the whole portfolio, not just that trade, but
             // the job still succeeds.
             account.portfolio.holdings[0].transactions[0] = bought(stranger, "t1", "3", "100");
         },
         std::nullopt, [](const jobs::AccountData& data) { EXPECT_FALSE(data.portfolio.has_value()); }},
        {"the tax settings",
         [&](FakeAccount& account) { account.tax_settings_encrypted = stranger.tax_settings_encrypted; }, std::nullopt,
         [](const jobs::AccountData& data) { EXPECT_FALSE(data.portfolio.has_value()); }},
        {"the doomsday scenario",
         [&](FakeAccount& account) {
             // Only the sealed text is exchanged. The result holds the error next to revision 4,
             // and the portfolio is not affected.
             account.doomsday_scenario.scenario_encrypted = stranger.doomsday_scenario.scenario_encrypted;
         },
         std::nullopt,
         [](const jobs::AccountData& data) {
             EXPECT_EQ(data.doomsday_scenario.scenario.error(), "Invalid saved doomsday scenario.");
             EXPECT_EQ(data.doomsday_scenario.revision, 4u);
             EXPECT_TRUE(data.portfolio.has_value());
         }},
        {"a provider key",
         [&](FakeAccount& account) { account.price_providers.providers = stranger.price_providers.providers; },
         std::nullopt,
         [](const jobs::AccountData& data) {
             EXPECT_EQ(data.price_providers.error(), "Invalid saved price provider settings.");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a new account, so the damage of one does not reach the next. It
        // has to be done before the move into the server.
        FakeAccount account = fixture_account();
        c.spoil(account);
        FakeNorvexServer server(std::move(account));
        auto loaded = load_from(server, testing::fake_personal_key());
        if (c.error) {
            ASSERT_FALSE(loaded.has_value());
            EXPECT_EQ(loaded.error(), (api::ApiError{ApiErrorKind::Invalid, *c.error}));
        } else {
            ASSERT_TRUE(loaded.has_value()) << loaded.error().message;
            c.check(*loaded);
        }
    }

    // The wrong key opens nothing; the inventory decides first.
    FakeNorvexServer server(fixture_account());
    // This key imports without error, so the failure below comes from opening the fields with it.
    const crypto::PersonalKey wrong = *crypto::import_personal_key(std::string(64, 'b'));
    EXPECT_EQ(load_from(server, wrong).error(),
              (api::ApiError{ApiErrorKind::Invalid, "This inventory item could not be verified."}));
}

TEST(AccountDataDecoding, TheSetsThatMayFailAreKeptAsTheirFailure) {
    FakeAccount account = fixture_account();
    account.exchange_rates.reset();
    account.rate_history.clear();
    // Filed under this year but labelled with the year before, so the server does answer and the
    // job has to notice the wrong label itself.
    account.rate_history[THIS_YEAR] = exchange_rates::RateHistory{THIS_YEAR - 1, "x", std::nullopt, {}, false};
    // Nothing is saved, yet there is a revision. The result keeps three states apart: an error, a
    // success without a scenario, and a success with one.
    account.doomsday_scenario = {std::nullopt, 6};
    FakeNorvexServer server(std::move(account));
    server.http().route("GET", "/api/v1/account/price-providers", answer(422, R"({"message":"Providers are down."})"));
    auto loaded = load_from(server, testing::fake_personal_key());
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message;
    EXPECT_FALSE(loaded->exchange_rates.has_value());
    EXPECT_FALSE(loaded->rate_history.has_value()) << "another year's history is left out";
    ASSERT_TRUE(loaded->doomsday_scenario.scenario.has_value());
    EXPECT_FALSE(loaded->doomsday_scenario.scenario->has_value()) << "nothing saved is no error";
    EXPECT_EQ(loaded->doomsday_scenario.revision, 6u);
    // For the 422 the server's own message is kept as the error of this set.
    EXPECT_EQ(loaded->price_providers.error(), "Providers are down.");

    // Changes the answer on the running server, so the second load differs from the first only in
    // the scenario.
    server.http().route("GET", "/api/v1/account/doomsday-scenario", answer(503, R"({"message":"Later."})"));
    auto failed_scenario = load_from(server, testing::fake_personal_key());
    ASSERT_TRUE(failed_scenario.has_value());
    // For the 503 a fixed text stands in place of the server's "Later.", and with no answer to
    // read a revision from, it is 0.
    EXPECT_EQ(failed_scenario->doomsday_scenario.scenario.error(), "The service is unavailable. Please try again.");
    EXPECT_EQ(failed_scenario->doomsday_scenario.revision, 0u);
}

TEST(AccountDataDecoding, ASessionWithoutTaxResidenceAsksForNoBrokers) {
    FakeAccount account = fixture_account();
    // The sealed tax settings stay in place, so it is the missing residence alone that keeps the
    // job from asking for brokers.
    account.tax_residence_encrypted.reset();
    FakeNorvexServer server(std::move(account));
    auto loaded = load_from(server, testing::fake_personal_key());
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message;
    ASSERT_TRUE(loaded->portfolio.has_value());
    EXPECT_TRUE(loaded->portfolio->brokers.empty());
    // An empty broker list could also come from an empty answer, so the log is searched too. It
    // compares the path, which leaves out any query.
    for (const auto& request : server.http().requests()) EXPECT_NE(request.path, "/api/v1/brokers");
}

TEST(IncomeYear, OneYearIsLoadedWithItsOwnHistoryOnly) {
    FakeAccount account = fixture_account();
    account.income[2024].entries = {income_entry(account, "old", "2024-06-30", "Consulting", "120.25")};
    account.rate_history[2024] = exchange_rates::RateHistory{2024, "2024-12-31", std::nullopt, {}, false};
    account.income[2023].entries = {income_entry(account, "older", "2023-01-01", "Gift", "1")};
    // Three years, three outcomes: 2024 is good, 2023 gets a history labelled 2022, and 2022 has
    // an entry whose source does not open.
    account.rate_history[2023] = exchange_rates::RateHistory{2022, "2022-12-31", std::nullopt, {}, false};
    account.income[2022].entries = {income_entry(account, "bad", "2022-01-01", "x", "1")};
    account.income[2022].entries[0].source_encrypted = "v1.garbage";
    FakeNorvexServer server(std::move(account));

    // The 7 is the fixture's default account id, which the job needs along with the key to open
    // the entries.
    const auto load_year = [&](std::int32_t year) {
        return testing::job_result(jobs::load_income_year(server.client(), testing::fake_personal_key(), 7, year));
    };
    auto year = load_year(2024);
    ASSERT_TRUE(year.has_value()) << year.error().message;
    ASSERT_EQ(year->income.entries.size(), 1u);
    EXPECT_EQ(year->income.entries[0].source, "Consulting");
    ASSERT_TRUE(year->rate_history.has_value());
    EXPECT_EQ(year->rate_history->year, 2024);
    std::vector<std::string> targets;
    for (const auto& request : server.http().requests()) targets.push_back(request.target);
    // Exactly these two requests are allowed, so the job loads neither the account nor any other
    // set. Their order is left open.
    EXPECT_THAT(targets, ::testing::UnorderedElementsAre("/api/v1/income?year=2024&include_realized=1",
                                                         "/api/v1/market-data/exchange-rates/history/2024"));

    // The wrong label costs only the history; the income of that year is still returned.
    auto mislabelled = load_year(2023);
    ASSERT_TRUE(mislabelled.has_value());
    EXPECT_EQ(mislabelled->income.entries.at(0).source, "Gift");
    EXPECT_FALSE(mislabelled->rate_history.has_value()) << "a history of another year is left out";

    // A year's income has to open, so here the failure ends the job. The source is the damaged
    // field, and the message names the entry, not the amount.
    EXPECT_EQ(load_year(2022).error(),
              (api::ApiError{ApiErrorKind::Invalid, "This income entry could not be verified."}));

    // A history that fails to load is treated like a mislabelled one: it is left empty and the
    // income is returned.
    server.http().route("GET", "/api/v1/market-data/exchange-rates/history/2024", answer(503, ""));
    auto without_history = load_year(2024);
    ASSERT_TRUE(without_history.has_value());
    EXPECT_FALSE(without_history->rate_history.has_value());

    // The route is given without a query and still answers the request for year 2024. A 401 on
    // income ends the job.
    server.http().route("GET", "/api/v1/income", answer(401, R"({"message":"Unauthenticated."})"));
    EXPECT_EQ(load_year(2024).error().kind, ApiErrorKind::Unauthorized);
}

}  // namespace
}  // namespace norvex
