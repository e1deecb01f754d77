/*
 * Builds the large sample account once, then serves it from a local server and runs the client's
 * load job on it to the end.
 */
#include "large_sample.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <utility>

#include "support/fake_norvex_server.h"
#include "support/job_testing.h"

namespace norvex::bench {

const testing::FakeAccount& large_sample() {
    static const testing::FakeAccount account = testing::sample_account(testing::SampleSize::Large);
    return account;
}

Result<jobs::AccountData, std::string> load_large_sample() {
    const testing::FakeAccount& account = large_sample();
    testing::FakeNorvexServer server(account);
    // Nothing here sets this flag, so only the time limit cuts the load short.
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    auto outcome = testing::run_job(jobs::load_account_data(server.client(), server.session(), account.key, cancelled),
                                    std::chrono::minutes(2));
    // Both outer layers must hold a value before the job's own result, success or error, can be
    // moved out.
    if (!outcome || !outcome->has_value()) return fail(std::string("the account did not load in time"));
    jobs::ApiResult<jobs::AccountData> loaded = std::move(outcome->value());
    if (!loaded) return fail(loaded.error().message);
    return std::move(*loaded);
}

}  // namespace norvex::bench
