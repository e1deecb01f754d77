#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>

#include "api/jobs/account_data.h"
#include "support/fake_norvex_server.h"
#include "support/job_testing.h"
#include "support/sample_account.h"

// The whole account load of the large sample (2,000 holdings of 50 trades,
// 5,000 income entries in one year, 500 assets and debts) through the
// stand-in server on loopback HTTPS: the seven requests, every field
// opened, the ledgers replayed.
namespace {

using namespace norvex;

void BM_LoadLargeSampleAccount(benchmark::State& state) {
    testing::FakeNorvexServer server(testing::sample_account(testing::SampleSize::Large));
    const testing::FakeAccount account = server.account();
    for (auto _ : state) {
        auto outcome = testing::run_job(jobs::load_account_data(server.client(), server.session(), account.key,
                                                                std::make_shared<std::atomic<bool>>(false)),
                                        std::chrono::minutes(10));
        if (!outcome || !outcome->has_value() || !outcome->value().has_value()) {
            state.SkipWithError("the large account did not load");
            break;
        }
        benchmark::DoNotOptimize(outcome);
    }
}
BENCHMARK(BM_LoadLargeSampleAccount)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
