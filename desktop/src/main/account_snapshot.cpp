/*
 * Turns a finished account load into what the dashboard computes from, and hands freed memory back
 * afterwards. `take_dashboard_inputs` moves the large sets instead of copying them, so the moved
 * members of the load must not be read again. `release_load_memory` works on this thread and then
 * on the workers, and is of use only once the old data has been dropped.
 */
#include "main/account_snapshot.h"

#include <memory>
#include <utility>

#include "net/runtime.h"
#include "program_allocator/program_allocator.h"
#include "tax/settings.h"

namespace norvex {

namespace {

// A residence that is missing, empty or fails to decrypt gives the same empty string, so the
// caller cannot tell these cases apart and the load carries on.
std::string profile_residence(const account::AccountSession& session, const crypto::PersonalKey& key) {
    if (!session.tax_residence_encrypted || session.tax_residence_encrypted->empty()) return {};
    Result<SecretString, crypto::CryptoError> residence =
        crypto::decrypt_field(key, session.user.id, tax::TAX_RESIDENCE_PATH, *session.tax_residence_encrypted);
    if (!residence) return {};
    return std::string(residence->view());
}

}  // namespace

LoadedDashboard take_dashboard_inputs(jobs::AccountData& data, const crypto::PersonalKey& key) {
    LoadedDashboard loaded;
    dashboard::DashboardSnapshot& snapshot = loaded.snapshot;
    snapshot.assets = std::move(data.inventory.assets);
    snapshot.debts = std::move(data.inventory.debts);
    snapshot.entries = std::move(data.income.entries);
    snapshot.spending = std::move(data.income.spending);
    snapshot.today = std::move(data.today_text);
    // The date is copied rather than moved, since the year is taken from it on the next line.
    snapshot.today_date = data.today;
    snapshot.year = static_cast<std::int32_t>(int(data.today.year()));
    if (data.portfolio) {
        portfolio::ValuationInputs inputs;
        inputs.portfolio = std::move(data.portfolio->portfolio);
        inputs.brokers = std::move(data.portfolio->brokers);
        loaded.details.unverified_brokers = std::move(data.portfolio->unverified_brokers);
        inputs.tax_settings = std::move(data.portfolio->tax_settings);
        inputs.profile_residence = profile_residence(data.session, key);
        snapshot.portfolio = std::move(inputs);
    } else {
        // The flag tells a portfolio that could not be had from one that is merely empty.
        snapshot.portfolio_unavailable = true;
    }
    snapshot.exchange_rates = std::move(data.exchange_rates);
    snapshot.rate_history = std::move(data.rate_history);

    loaded.details.inventory_updated_at = std::move(data.inventory.updated_at);
    loaded.details.pending_dividends = data.income.pending_dividends;
    loaded.details.stale_sales = data.income.stale_sales;
    loaded.details.first_income_year = data.income.first_year;
    return loaded;
}

void release_load_memory() {
    // One window for the three threads: it closes with the last worker's turn.
    auto window = std::make_shared<memory::ReleaseWindow>();
    memory::release_freed_memory();
    // Each queued task holds its own share of the window, which therefore outlives this function's
    // return.
    runtime::run_on_each_worker([window] { memory::release_freed_memory(); });
}

}  // namespace norvex
