#pragma once
// The dashboard's figures in the display currency: net worth and the
// allocation, the level out of five, passive coverage, the runway, and the
// doomsday estimate in the scenario's currency. Computed from a snapshot of
// the loaded account data on every change; nothing is saved or sent.
//
// Pure functions; texts depend on the locale argument only.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/locale.h"
#include "base/result.h"
#include "money/exchange_rates.h"
#include "planning/doomsday.h"
#include "planning/income.h"
#include "planning/income_report.h"
#include "planning/income_runway.h"
#include "planning/inventory.h"
#include "planning/inventory_allocation.h"
#include "portfolio/valuation.h"

namespace norvex::dashboard {

using format::Currency;
using int128::i128;

// One row of the doomsday card.
struct DoomsdayTier {
    std::string key;  // "cash", "liquid" or "all"
    std::string title;  // English text, translated on display
    std::string subtitle;  // English text, translated on display
    std::optional<i128> amount;
    doomsday::DoomsdayDuration duration;
    std::optional<std::string> end_date;
    bool long_lasting = false;  // liquid row only: covered or more than ten years

    bool operator==(const DoomsdayTier&) const = default;
};

struct DashboardView {
    inventory::InventoryBalances balances;
    std::optional<i128> cash;  // liquid assets of the group "cash"
    std::optional<i128> monthly_spending;
    bool has_spending = false;
    income::ValuedIncomeSummary income;
    std::optional<income::PassiveCoverage> coverage;
    std::optional<std::uint8_t> level;  // 1 to 5
    income::RunwayView runway;
    std::string liquid_title;
    std::optional<portfolio::PortfolioAssetSummary> portfolio_summary;
    std::vector<inventory::AllocationGroup> allocation;
    bool converted = false;
    bool income_converted = false;
    std::optional<i128> scenario_spending;
    doomsday::DoomsdayAmounts doomsday_amounts;
    doomsday::DoomsdayInputs doomsday_inputs;
    doomsday::DoomsdayEstimate doomsday;
    std::vector<DoomsdayTier> doomsday_tiers;  // cash, liquid, all
    bool doomsday_converted = false;
    bool investment_exceeds_passive = false;
    bool scenario_complete = false;

    bool operator==(const DashboardView&) const = default;
};

// The part of the figures that holds whatever the two scenarios' amounts are:
// all but the runway and the doomsday estimate. It is the dear part (every
// holding valued, every income entry converted), so it is computed once for
// the data, the language, the display currency and the doomsday scenario's
// currency, and the scenarios' amounts are laid on it as they are typed.
struct DashboardBase {
    Locale locale = Locale::En;
    Currency display = Currency::EUR;
    Currency scenario_currency = Currency::EUR;
    DashboardView view;  // its runway and doomsday estimate left empty
    std::optional<exchange_rates::Fraction> spending_exact;
};

inline constexpr std::string_view CONVERT_SCENARIO_MESSAGE =
    "Load exchange rates and enter valid amounts before changing the scenario currency.";

// The account data loaded after unlocking, as the root view keeps it.
struct DashboardSnapshot {
    std::vector<inventory::Item> assets;
    std::vector<inventory::Item> debts;
    std::vector<income::ReportEntry> entries;  // lines of `year`
    std::optional<income::MonthlySpending> spending;
    std::string today;  // "YYYY-MM-DD", local date of the load
    std::chrono::year_month_day today_date{};  // the same day
    std::int32_t year = 0;
    std::optional<portfolio::ValuationInputs> portfolio;
    bool portfolio_unavailable = false;
    std::optional<exchange_rates::ExchangeRates> exchange_rates;
    std::optional<exchange_rates::RateHistory> rate_history;

    // Never fails: what cannot be computed is absent.
    DashboardView compute_view(Locale locale, Currency display, const income::RunwayScenario& runway,
                               const doomsday::DoomsdayScenario& scenario) const;
    // The same in two steps: compute_view is finish_view of compute_base
    // for the scenario's currency. `base` must be of this snapshot and of
    // `scenario.currency`.
    DashboardBase compute_base(Locale locale, Currency display, Currency scenario_currency) const;
    DashboardView finish_view(const DashboardBase& base, const income::RunwayScenario& runway,
                              const doomsday::DoomsdayScenario& scenario) const;

    // The currency the dashboard opens in.
    Currency suggest_currency() const;

    // A scenario in `currency` filled from the spending and the year's income.
    doomsday::DoomsdayScenario default_doomsday_scenario(Currency currency) const;

    // The scenario's amounts converted into `target` at the latest rates.
    Result<doomsday::DoomsdayScenario, std::string> convert_doomsday_draft(const doomsday::DoomsdayScenario& scenario,
                                                                           Currency target) const;
};

}  // namespace norvex::dashboard
