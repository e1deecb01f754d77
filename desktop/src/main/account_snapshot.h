#pragma once
// The dashboard's inputs taken out of an account-data load: the snapshot the
// figures are computed from, and the few loaded values it has no place for.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/jobs/account_data.h"
#include "planning/dashboard.h"
#include "portfolio/decode.h"
#include "security/crypto.h"

namespace norvex {

// What a load brought besides the snapshot, for the pages that show it;
// replaced together with the snapshot.
struct DashboardDetails {
    std::optional<std::string> inventory_updated_at;
    // Of the snapshot's income year.
    std::uint64_t pending_dividends = 0;
    std::uint64_t stale_sales = 0;
    std::int32_t first_income_year = 0;
    // The broker records of the portfolio that do not open.
    std::vector<portfolio::UnverifiedBroker> unverified_brokers;
};

struct LoadedDashboard {
    dashboard::DashboardSnapshot snapshot;
    DashboardDetails details;
};

// Moves the decoded sets out of `data` (its session, scenario and provider
// settings stay). `key` opens the profile's stored tax residence, which the
// valuation falls back on; one that does not open counts as none.
LoadedDashboard take_dashboard_inputs(jobs::AccountData& data, const crypto::PersonalKey& key);

// Once a load's data is taken and the previous data dropped, most of what
// the load made is freed: the answers and wire records on the workers, the
// previous data on a worker too (hand_back_on_worker). Handed back to the
// system by this thread now and by each worker at its next turn, the
// program's resident memory follows what it holds rather than the load's
// peak. Pages freed outside such a hand-back's window stay with the
// allocator until their thread allocates near them again: what a one-off
// release frees is freed inside one.
void release_load_memory();

}  // namespace norvex
