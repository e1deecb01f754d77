#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "api/jobs/account_data.h"
#include "api/jobs/dashboard_loads.h"
#include "large_sample.h"
#include "portfolio/decode.h"
#include "portfolio/wire.h"
#include "support/fake_norvex_server.h"
#include "support/job_testing.h"
#include "support/sample_account.h"

// The large sample account: 2,000 holdings of 50 trades, 5,000 income
// entries in one year, 500 assets and debts.
//
// Its portfolio answer, as the stand-in writes it, is about 77 MB. The
// stored portfolio is opened in process here, apart from that answer's
// transfer and reading (account_load_bench.cpp reads it); the other loads go
// through the stand-in on loopback HTTPS.
namespace {

using namespace norvex;

void BM_OpenLargeSamplePortfolio(benchmark::State& state) {
    const testing::FakeAccount& account = bench::large_sample();
    const std::string body = portfolio::wire_portfolio_record().write_json(account.portfolio);
    for (auto _ : state) {
        auto opened = portfolio::decode_portfolio_positions(account.key, account.id, account.portfolio);
        if (!opened) {
            state.SkipWithError(opened.error().c_str());
            break;
        }
        benchmark::DoNotOptimize(opened);
    }
    state.counters["answer_bytes"] = static_cast<double>(body.size());
}
BENCHMARK(BM_OpenLargeSamplePortfolio)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LoadLargeSampleIncomeAndInventory(benchmark::State& state) {
    testing::FakeNorvexServer server(bench::large_sample());
    const testing::FakeAccount& account = bench::large_sample();
    for (auto _ : state) {
        auto income = testing::run_job(jobs::load_income_year(server.client(), account.key, account.id, 2026));
        auto inventory = testing::run_job(jobs::load_inventory(server.client(), account.key, account.id));
        if (!income || !income->has_value() || !inventory || !inventory->has_value()) {
            state.SkipWithError("the income or the inventory did not load in time");
            break;
        }
        if (!income->value().has_value() || !inventory->value().has_value()) {
            const std::string message =
                !income->value().has_value() ? income->value().error().message : inventory->value().error().message;
            state.SkipWithError(message.c_str());
            break;
        }
        benchmark::DoNotOptimize(income);
        benchmark::DoNotOptimize(inventory);
    }
}
BENCHMARK(BM_LoadLargeSampleIncomeAndInventory)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
