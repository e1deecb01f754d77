// The sample account served by the stand-in: it is the same on every run,
// every personal field opens with its own key through the real loading
// jobs, and the dashboard's figures compute from what was loaded.

#include "support/sample_account.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "api/jobs/account_data.h"
#include "api/jobs/exports.h"
#include "api/jobs/imports.h"
#include "api/jobs/session.h"
#include "planning/dashboard.h"
#include "portfolio/wire.h"
#include "support/job_testing.h"
#include "support/sample_portfolio.h"
#include "tax/calculator.h"
#include "tax/settings.h"

namespace norvex {
namespace {

using norvex::testing::FakeNorvexServer;
using norvex::testing::sample_account;

// The job is taken by value and moved on because an asio::awaitable can be moved but not copied.
// The large sample's test calls testing::run_job instead, whose wrapped result has to be checked
// before it is read.
template <class T>
T run_job(asio::awaitable<T> job) {
    return testing::job_result(std::move(job));
}

// Rebuilds the path that the field was encrypted under: a buy with the ID t1 is opened at
// "portfolio/purchases/t1/units", and any other type goes under "sales/". The path, the account's
// ID and its key all go into the decryption. A field that does not open gives the text
// "undecryptable" instead of stopping the test, so callers have to look for that text themselves.
std::string units_of(const testing::FakeAccount& account, const portfolio::WireTrade& trade) {
    const std::string path = std::string("portfolio/") +
                             (trade.type == portfolio::TradeType::Buy ? "purchases/" : "sales/") + trade.id + "/units";
    auto plain = crypto::decrypt_field(account.key, account.id, path, trade.units_encrypted);
    return plain ? std::string(plain->view()) : "undecryptable";
}

TEST(SampleAccount, IsTheSameOnEveryRunButForItsRandomNonces) {
    const testing::FakeAccount first = sample_account();
    const testing::FakeAccount second = sample_account();
    // Asserted, not just expected, because the loop indexes both lists by the size of the first; a
    // shorter second list would be read past its end. The transactions below are guarded in the
    // same way.
    ASSERT_EQ(first.portfolio.holdings.size(), second.portfolio.holdings.size());
    for (std::size_t i = 0; i < first.portfolio.holdings.size(); ++i) {
        const auto& a = first.portfolio.holdings[i].transactions;
        const auto& b = second.portfolio.holdings[i].transactions;
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t t = 0; t < a.size(); ++t) {
            EXPECT_EQ(a[t].traded_on, b[t].traded_on);
            // The nonces differ between the two accounts, so the encrypted texts cannot be
            // compared. Each side is opened with its own account's key and the plain units are
            // compared.
            EXPECT_EQ(units_of(first, a[t]), units_of(second, b[t]));
            // Two failed decryptions would both read "undecryptable" and pass the comparison
            // above, so a failure is ruled out here.
            EXPECT_NE(units_of(first, a[t]), "undecryptable");
        }
    }
}

TEST(SampleAccount, SignsInAndOpensEveryFieldThroughTheAccountLoad) {
    FakeNorvexServer server{sample_account()};
    auto signed_in =
        run_job(jobs::login(server.base_url(), std::string(testing::SAMPLE_EMAIL),
                            std::make_shared<SecretString>(std::string(testing::SAMPLE_PASSWORD)), Locale::En));
    ASSERT_TRUE(signed_in.has_value()) << signed_in.error().message;
    // The key is imported from the sample's own text, not taken from the sign-in. The session's
    // check value then shows that this key belongs to the ID of the user who signed in, before the
    // loads below use it.
    const crypto::PersonalKey key = *crypto::import_personal_key(std::string(testing::SAMPLE_PERSONAL_KEY));
    ASSERT_TRUE(signed_in->session.personal_key_check);
    EXPECT_TRUE(crypto::key_check_matches(key, signed_in->session.user.id, *signed_in->session.personal_key_check));

    auto data = run_job(
        jobs::load_account_data(server.client(), signed_in->session, key, std::make_shared<std::atomic<bool>>(false)));
    ASSERT_TRUE(data.has_value()) << data.error().message;
    // A load that succeeds may still carry no portfolio, so the pointer is asserted apart from the
    // result; the next line reads through it.
    ASSERT_TRUE(data->portfolio) << "the portfolio, the brokers and the tax settings decode";
    const portfolio::Portfolio& held = data->portfolio->portfolio;
    EXPECT_EQ(held.groups.size(), 3u);
    EXPECT_EQ(held.holdings.size(), 14u);
    EXPECT_EQ(data->portfolio->brokers.size(), 3u);
    EXPECT_EQ(data->portfolio->tax_settings.periods.size(), 2u);
    EXPECT_EQ(data->portfolio->tax_settings.rules.size(), 4u);
    std::size_t trades = 0;
    std::size_t sales = 0;
    std::size_t dividends = 0;
    std::set<format::Currency> currencies;
    for (const portfolio::PortfolioHolding& holding : held.holdings) {
        trades += holding.trades.size();
        // The comparison yields 0 or 1, so the sum counts the sales.
        for (const auto& trade : holding.trades) sales += trade.type == portfolio::TradeType::Sell;
        dividends += holding.dividends.size();
    }
    for (const portfolio::Instrument& instrument : held.instruments) {
        EXPECT_FALSE(instrument.name.empty()) << instrument.id;
        currencies.insert(instrument.listing.currency);
    }
    // Sales are counted among the trades: with 28 of them, a total of 170 means at least 142
    // trades of the other type.
    EXPECT_GE(trades, 170u);
    EXPECT_EQ(sales, 28u);
    EXPECT_GT(dividends, 20u);
    EXPECT_EQ(currencies.size(), 4u);
    EXPECT_EQ(data->inventory.assets.size(), 5u);
    EXPECT_EQ(data->inventory.debts.size(), 2u);
    // Comparing a readable name at a fixed index checks the order of the assets as well as the
    // text itself.
    EXPECT_EQ(data->inventory.assets[2].name, "Flat in Cluj-Napoca");
    // Two wrappers sit around the scenario. The outer one is asserted because the next line reads
    // through it.
    ASSERT_TRUE(data->doomsday_scenario.scenario.has_value());
    EXPECT_TRUE(data->doomsday_scenario.scenario->has_value());
    ASSERT_TRUE(data->price_providers.has_value()) << data->price_providers.error();
    EXPECT_TRUE(data->exchange_rates.has_value());

    // Each year's income comes from a job of its own, which needs the key and the user's ID but
    // not the result of the account load. A failing year ends the test, and its number is in the
    // message.
    for (std::int32_t year : {2024, 2025, 2026}) {
        auto income = run_job(jobs::load_income_year(server.client(), key, signed_in->session.user.id, year));
        ASSERT_TRUE(income.has_value()) << year << ": " << income.error().message;
        EXPECT_GE(income->income.entries.size(), 24u) << year;
        ASSERT_TRUE(income->income.spending) << year;
    }
}

// The large sample's portfolio answer is larger than anything the client
// took of one answer before (64 MiB); it signs in and loads whole.
TEST(SampleAccount, TheLargeOneSignsInAndLoadsWholeThroughTheClient) {
    testing::FakeAccount large = sample_account(testing::SampleSize::Large);
    // Measures the answer before the account is moved into the server. The bound is 64 << 20, or
    // 67,108,864 bytes; a sample that shrank below it would load without testing the large case,
    // so it fails here.
    EXPECT_GT(portfolio::wire_portfolio_record().write_json(large.portfolio).size(), std::size_t{64} << 20);
    // Copied out first, because the next line moves the account away and the load still needs the
    // key.
    const crypto::PersonalKey key = large.key;
    FakeNorvexServer server{std::move(large)};

    auto signed_in = testing::run_job(jobs::login(server.base_url(), std::string(testing::SAMPLE_EMAIL),
                                                  std::make_shared<SecretString>(std::string(testing::SAMPLE_PASSWORD)),
                                                  Locale::En));
    // Three layers are checked from the outside in, and && stops at the first one that is empty,
    // so no layer is read before it is known to hold something. The innermost is the sign-in's own
    // result.
    ASSERT_TRUE(signed_in && signed_in->has_value() && signed_in->value().has_value());
    // Refers into signed_in, which therefore has to stay alive and unchanged while the load runs.
    const account::AccountSession& session = signed_in->value()->session;
    // Five minutes are given explicitly for this load, while the sign-in above keeps the default
    // limit.
    auto loaded = testing::run_job(
        jobs::load_account_data(server.client(), session, key, std::make_shared<std::atomic<bool>>(false)),
        std::chrono::minutes(5));
    ASSERT_TRUE(loaded && loaded->has_value()) << "the load ends in time";
    const jobs::ApiResult<jobs::AccountData>& data = loaded->value();
    ASSERT_TRUE(data.has_value()) << data.error().message;
    ASSERT_TRUE(data->portfolio) << "the portfolio answer is taken, not refused";
    const portfolio::Portfolio& held = data->portfolio->portfolio;
    EXPECT_EQ(held.holdings.size(), 2000u);
    EXPECT_EQ(held.instruments.size(), 2000u);
    std::size_t trades = 0;
    for (const portfolio::PortfolioHolding& holding : held.holdings) trades += holding.trades.size();
    // An average of 50 trades for each of the 2000 holdings; how they are spread is not checked.
    EXPECT_EQ(trades, 100'000u);
    EXPECT_EQ(data->portfolio->brokers.size(), 3u);
    EXPECT_EQ(data->income.entries.size(), 5000u);
    // Only the sum is fixed, so the split between assets and debts may change without failing the
    // test.
    EXPECT_EQ(data->inventory.assets.size() + data->inventory.debts.size(), 500u);
}

TEST(SampleAccount, ItsTwoPendingImportsOpenWithTheirContext) {
    FakeNorvexServer server{sample_account()};
    // Key and ID are taken straight from the server's account, so this test needs no sign-in.
    const testing::FakeAccount account = server.account();
    EXPECT_TRUE(server.session().has_pending_imports);
    for (const char* id : {"8d2f6c1a-3b7e-4f05-9a61-2c4e8b0d7f13", "c4a19e7b-52d3-4e8f-b0a6-71f3d9e2c58a"}) {
        auto loaded = run_job(jobs::load_pending_import(server.client(), std::string(testing::SAMPLE_AS_OF), id,
                                                        account.key, account.id));
        ASSERT_TRUE(loaded.has_value()) << id << ": " << loaded.error().message;
        // The page lists both pending imports whichever ID is asked for; the ID selects the one
        // that is opened in full.
        EXPECT_EQ(loaded->page.imports.size(), 2u);
        // Import, proposal and context can each be absent, and the lines below read through all
        // three.
        ASSERT_TRUE(loaded->import && loaded->import->proposal && loaded->import->context) << id;
        EXPECT_EQ(loaded->import->proposal->transactions.size(), 2u);
        // The same 14 holdings that the account load finds, so the context covers the whole
        // portfolio and not just the import's two transactions.
        EXPECT_EQ(loaded->import->context->holdings.size(), 14u);
    }
}

TEST(SampleAccount, ExportsAsATakeout) {
    FakeNorvexServer server{sample_account()};
    const testing::FakeAccount account = server.account();
    auto exported = run_job(jobs::export_financial_data(server.client(), account.key, account.id));
    ASSERT_TRUE(exported.has_value()) << exported.error().message;
    // Finding the asset's name as plain text shows that the export holds the decrypted field.
    EXPECT_NE(exported->document.view().find("Flat in Cluj-Napoca"), std::string_view::npos);
}

TEST(SampleAccount, GivesTheDashboardItsFigures) {
    FakeNorvexServer server{sample_account()};
    const testing::FakeAccount account = server.account();
    auto data = run_job(jobs::load_account_data(server.client(), server.session(), account.key,
                                                std::make_shared<std::atomic<bool>>(false)));
    ASSERT_TRUE(data.has_value()) << data.error().message;
    dashboard::DashboardSnapshot snapshot;
    snapshot.assets = data->inventory.assets;
    snapshot.debts = data->inventory.debts;
    snapshot.entries = data->income.entries;
    snapshot.spending = data->income.spending;
    // The date comes from the load and not from a clock read here, and the year is derived from
    // that same date, so the three fields agree even if the test runs over midnight.
    snapshot.today = data->today_text;
    snapshot.today_date = data->today;
    snapshot.year = static_cast<int>(data->today.year());
    snapshot.exchange_rates = data->exchange_rates;
    snapshot.rate_history = data->rate_history;
    const dashboard::DashboardView view =
        snapshot.compute_view(Locale::En, format::Currency::EUR, {}, **data->doomsday_scenario.scenario);
    // These check that the figures exist, not what they amount to.
    EXPECT_TRUE(view.balances.net_worth);
    EXPECT_TRUE(view.monthly_spending);
    EXPECT_TRUE(view.level);
    EXPECT_FALSE(view.allocation.empty());
}

// The sample's dividend rules say how their withholding counts, in the
// treatments the program offers: a dividend taxed under each asks for no
// review of its withholding.
TEST(SampleAccount, ItsDividendRulesCarryTreatmentsTheProgramTakes) {
    const std::set<std::string> treatments = {"unknown", "none", "domestic", "foreign", "mixed"};
    const tax::TaxSettings settings = testing::sample_tax_settings();
    std::size_t dividend_rules = 0;
    for (const tax::BrokerRule& rule : settings.rules) {
        SCOPED_TRACE(rule.broker_id + " " + rule.residence + "/" + rule.source);
        // Checked for every rule, before the next line skips those that are not for dividends.
        EXPECT_TRUE(treatments.contains(rule.policy.withholding)) << rule.policy.withholding;
        if (rule.kind != tax::TaxEventKind::Dividend) continue;
        ++dividend_rules;
        // Residence is looked up on the rule's first day, and the same day dates the inputs and
        // the event, so the rule and the residence are both judged at one moment.
        const tax::Residence* residence = tax::residence_on(settings.periods, rule.from);
        ASSERT_TRUE(residence);
        const tax::TaxInputs inputs =
            tax::tax_inputs(settings, residence->country, rule.broker_id, rule.source, rule.from,
                            tax::TaxEventKind::Dividend, residence->currency, {}, "", tax::TaxScope{});
        tax::TaxEvent event;
        event.kind = tax::TaxEventKind::Dividend;
        event.date = rule.from;
        event.currency = residence->currency;
        event.base = "10000";
        // Withheld tax and cash are made to add up to the base: a rate that takes 1500 of the
        // 10000 leaves 8500 in cash. The event thus matches the rule's own rate.
        const int128::i128 withheld = tax::tax_at_rate(10000, rule.policy.withholding_rate).value();
        event.withheld = int128::to_string(withheld);
        event.cash = int128::to_string(10000 - withheld);
        const Result<tax::TaxSnapshot, std::string> snapshot = tax::calculate_tax(event, inputs);
        ASSERT_TRUE(snapshot) << snapshot.error();
        // Other review items are allowed; only the two that concern the withholding fail the test.
        for (const std::string& item : snapshot->review) {
            EXPECT_NE(item, "withholding treatment");
            EXPECT_NE(item, "eligible foreign credit");
        }
    }
    // Without this count, settings that had lost their dividend rules would pass, since the loop
    // would skip everything.
    EXPECT_EQ(dividend_rules, 3u);
}

}  // namespace
}  // namespace norvex
