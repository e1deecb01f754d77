/*
 * Turns a snapshot of the account data into the dashboard's figures, in two stages. compute_base
 * values the holdings, debts, portfolio, spending and income in the display currency, then again
 * in the scenario's currency when the two differ. finish_view copies that result and lays the
 * runway and the doomsday estimate on it, so one base can serve many scenario amounts. Amounts
 * travel as optional cents: an unknown one passes through the sums as absent instead of counting
 * as zero. The remaining methods pick a starting currency, fill a first scenario and convert a
 * scenario's typed amounts.
 */
#include "planning/dashboard.h"

#include "tax/calculator.h"

namespace norvex::dashboard {

namespace {

using exchange_rates::DatedRates;
using inventory::ValuedItem;
using OptCents = std::optional<i128>;

// Compared with a strict "greater than", so a duration of exactly 120 months does not count as
// long lasting.
constexpr double LONG_LASTING_MONTHS = 120;

// An absent operand makes the result absent, so one unknown amount carries through a whole chain
// of additions. The checked helper stands in for a plain +, whose signed overflow would be
// undefined.
OptCents add(OptCents a, OptCents b) {
    if (!a || !b) return std::nullopt;
    return int128::checked_add(*a, *b);
}

OptCents mul(OptCents a, OptCents b) {
    if (!a || !b) return std::nullopt;
    return int128::checked_mul(*a, *b);
}

bool in_group(const inventory::Item& item, std::string_view group) {
    return inventory::asset_group(item.type) == group;
}

// The sum of the liquid assets of one group; absent when one is unknown.
OptCents liquid_group_sum(const std::vector<ValuedItem>& assets, std::string_view group) {
    // Starts from a known zero, so a group without liquid assets sums to 0 and not to absent.
    OptCents sum = i128(0);
    for (const ValuedItem& asset : assets) {
        if (asset.item.liquidity == inventory::Liquidity::Liquid && in_group(asset.item, group)) {
            // Once the sum is absent it stays absent: 100, unknown, 50 gives unknown, not 150.
            // Unknown values of illiquid assets or of other groups never get here and do no harm.
            sum = add(sum, asset.value);
        }
    }
    return sum;
}

// "cash + liquid investments" unless a liquid asset lies outside those two
// groups.
std::string liquid_title(const std::vector<inventory::Item>& assets) {
    // One liquid asset outside the two groups settles the wording; an empty list keeps the default
    // title.
    for (const inventory::Item& asset : assets) {
        if (asset.liquidity != inventory::Liquidity::Liquid) continue;
        if (!in_group(asset, "cash") && !in_group(asset, "investments")) return "all liquid assets";
    }
    return "cash + liquid investments";
}

// The currency the tax of a sale is filed in, when it can be told.
std::optional<Currency> residence_currency(const portfolio::ValuationInputs& inputs, std::string_view today) {
    // A residence period found for today wins; the profile's residence is consulted only when
    // there is none.
    if (const tax::Residence* period = tax::residence_on(inputs.tax_settings.periods, today)) return period->currency;
    if (inputs.profile_residence == "RO") return Currency::RON;
    return std::nullopt;
}

bool any_other_currency(const std::vector<inventory::Item>& items, Currency display) {
    for (const inventory::Item& item : items) {
        if (item.currency != display) return true;
    }
    return false;
}

// The portfolio's value in another currency, in the form the balances take:
// none, unknown or known.
inventory::PortfolioSummary portfolio_value(const DashboardSnapshot& snapshot, Currency currency,
                                            const DatedRates* rates) {
    // Tested before the portfolio itself, so the flag wins even when a portfolio is present. It
    // gives a summary without a total (unknown), while a missing portfolio gives no summary at all
    // (none).
    if (snapshot.portfolio_unavailable) return portfolio::PortfolioAssetSummary{};
    if (!snapshot.portfolio) return std::nullopt;
    OptCents total = i128(0);
    for (const portfolio::ValuedPosition& position :
         portfolio::value_portfolio_positions(*snapshot.portfolio, currency, rates, snapshot.today)) {
        // A position with no units left is skipped before its value is read; otherwise an absent
        // value there would make the whole total absent.
        if (position.units.value() == 0) continue;
        total = add(total, position.display_net_value);
    }
    return portfolio::PortfolioAssetSummary{total, {}};
}

// The tests run from the highest level down, and the liquid total is consulted only when passive
// income is not positive. Levels 3 to 5 can therefore be given while the liquid total is unknown.
std::optional<std::uint8_t> independence_level(OptCents monthly_spending, const income::ValuedIncomeSummary& income,
                                               OptCents liquid_total) {
    if (!monthly_spending || *monthly_spending <= 0 || !income.passive_total) return std::nullopt;
    const i128 passive = *income.passive_total;
    // Scales the spending up to the months the income covers instead of dividing the income, so no
    // rounding enters. With 100000 cents a month over 3 months the mark is 300000: passive income
    // of 300001 gives level 5, 300000 gives 4 and 299999 gives 3.
    const OptCents spent = mul(monthly_spending, i128(income.months));
    if (!spent) return std::nullopt;
    if (passive > *spent) return 5;
    if (passive == *spent) return 4;
    if (passive > 0) return 3;
    if (!liquid_total) return std::nullopt;
    // The reserve is six months of spending: at 100000 cents a month, 600000 liquid cents reach
    // level 2 and 599999 stay at level 1.
    const OptCents reserve = mul(monthly_spending, i128(6));
    if (!reserve) return std::nullopt;
    return *liquid_total >= *reserve ? 2 : 1;
}

OptCents plain_cents(std::string_view text) {
    // The text is checked against the planning digit limit before it is parsed; a refused text
    // becomes an absent input, not an error.
    if (!format::valid_amount_str(text, format::PLANNING_AMOUNT_DIGITS)) return std::nullopt;
    return format::cents(text);
}

doomsday::DoomsdayInputs scenario_inputs(const doomsday::DoomsdayScenario& scenario) {
    // The values are matched by position, so their order must follow that of DoomsdayInputs.
    return {plain_cents(scenario.spending), plain_cents(scenario.active), plain_cents(scenario.passive),
            plain_cents(scenario.investment_passive)};
}

DoomsdayTier doomsday_tier(std::string key, std::string title, std::string subtitle, OptCents amount,
                           const doomsday::DoomsdayDuration& duration, const std::chrono::year_month_day& today) {
    DoomsdayTier tier;
    tier.key = std::move(key);
    tier.title = std::move(title);
    tier.subtitle = std::move(subtitle);
    tier.amount = amount;
    tier.duration = duration;
    // A duration without a number of months yields a null pointer here, and the row then has no
    // end date.
    if (const double* months = duration.months_value()) tier.end_date = income::runway_end_date(today, *months);
    return tier;
}

}  // namespace

DashboardView DashboardSnapshot::compute_view(Locale locale, Currency display,
                                              const income::RunwayScenario& runway_scenario,
                                              const doomsday::DoomsdayScenario& scenario) const {
    return finish_view(compute_base(locale, display, scenario.currency), runway_scenario, scenario);
}

DashboardBase DashboardSnapshot::compute_base(Locale locale, Currency display, Currency scenario_currency) const {
    std::optional<DatedRates> dated;
    if (exchange_rates) dated = exchange_rates->as_dated();
    // Points into the local `dated`, so it is valid only during this call and must not be kept in
    // the base.
    const DatedRates* rates = dated ? &*dated : nullptr;
    DashboardBase base;
    base.locale = locale;
    base.display = display;
    base.scenario_currency = scenario_currency;
    DashboardView& view = base.view;

    const std::vector<ValuedItem> valued_assets = inventory::value_items(assets, display, rates);
    const std::vector<ValuedItem> valued_debts = inventory::value_items(debts, display, rates);
    // Comes before the balances and the allocation, which both take this summary.
    view.portfolio_summary = portfolio::summarize_portfolio_asset(locale, portfolio ? &*portfolio : nullptr,
                                                                  portfolio_unavailable, display, rates, today);
    view.balances = inventory::inventory_balances(valued_assets, valued_debts, view.portfolio_summary);
    view.allocation = inventory::compute_allocation(valued_assets, view.portfolio_summary, view.balances.assets_total);
    view.cash = liquid_group_sum(valued_assets, "cash");
    view.liquid_title = liquid_title(assets);

    view.converted = any_other_currency(assets, display) || any_other_currency(debts, display);
    if (portfolio) {
        const std::optional<Currency> filing = residence_currency(*portfolio, today);
        for (const portfolio::Instrument& instrument : portfolio->portfolio.instruments) {
            const Currency listed = instrument.listing.currency;
            // A listing in the display currency still counts as converted when tax is filed in
            // another: with USD listed and displayed but RON filed, the flag is set.
            if (listed != display || (filing && listed != *filing)) view.converted = true;
        }
    }

    // A spending amount that cannot be parsed is treated like no spending at all: has_spending
    // stays false.
    const OptCents spending_cents = spending ? format::cents(spending->amount) : std::nullopt;
    if (spending_cents) {
        view.monthly_spending = exchange_rates::convert_cents(*spending_cents, spending->currency, display, rates);
        base.spending_exact = exchange_rates::convert_exact(*spending_cents, spending->currency, display, rates);
        // Set even when the conversion above gave nothing, so a spending that is recorded but
        // cannot be converted differs from one that was never entered.
        view.has_spending = true;
        if (spending->currency != display) view.converted = true;
    }

    // The dash closes the year, so the prefix "2024-" matches "2024-05-01" by the whole year.
    const std::string year_prefix = std::to_string(year) + "-";
    for (const income::ReportEntry& entry : entries) {
        if (entry.currency != display && entry.received_on.starts_with(year_prefix)) view.income_converted = true;
    }
    const exchange_rates::RateHistory* history = rate_history ? &*rate_history : nullptr;
    // Income is converted with the rate history, while holdings and spending use the latest rates.
    view.income = income::summarize_valued_income(entries, display, year, today, history);
    view.level = independence_level(view.monthly_spending, view.income, view.balances.liquid_total);
    view.coverage = income::passive_coverage(locale, view.income, view.monthly_spending);

    // The doomsday figures are in the scenario's currency.
    const Currency target = scenario_currency;
    // When the currencies agree, the values computed above are reused instead of valuing
    // everything a second time.
    const bool same_currency = target == display;
    const std::vector<ValuedItem> target_assets =
        same_currency ? valued_assets : inventory::value_items(assets, target, rates);
    const std::vector<ValuedItem> target_debts =
        same_currency ? valued_debts : inventory::value_items(debts, target, rates);
    // In the display currency the summary already holds the portfolio's value.
    const inventory::PortfolioSummary portfolio_in_target =
        same_currency ? view.portfolio_summary : portfolio_value(*this, target, rates);
    const inventory::InventoryBalances target_balances =
        same_currency ? view.balances : inventory::inventory_balances(target_assets, target_debts, portfolio_in_target);

    doomsday::DoomsdayAmounts& amounts = view.doomsday_amounts;
    amounts.cash = liquid_group_sum(target_assets, "cash");
    amounts.liquid = target_balances.liquid_total;
    amounts.all = target_balances.net_worth;
    amounts.investments = liquid_group_sum(target_assets, "investments");
    // No portfolio adds nothing, whereas a portfolio with an unknown total makes the investments
    // unknown too.
    if (portfolio_in_target) amounts.investments = add(amounts.investments, portfolio_in_target->net_total);
    if (spending_cents) {
        view.scenario_spending = exchange_rates::convert_cents(*spending_cents, spending->currency, target, rates);
    }
    view.doomsday_converted = !same_currency || view.converted;
    return base;
}

DashboardView DashboardSnapshot::finish_view(const DashboardBase& base, const income::RunwayScenario& runway_scenario,
                                             const doomsday::DoomsdayScenario& scenario) const {
    // Works on a copy, so the base stays unchanged and can be used again for the next amounts.
    DashboardView view = base.view;
    view.runway = income::evaluate_runway(
        base.locale, base.display, {view.cash, view.balances.liquid_total, view.balances.net_worth}, view.liquid_title,
        view.monthly_spending, base.spending_exact, view.income, runway_scenario, today_date);

    const doomsday::DoomsdayAmounts& amounts = view.doomsday_amounts;
    view.doomsday_inputs = scenario_inputs(scenario);
    view.doomsday = doomsday::estimate_doomsday(view.doomsday_inputs, amounts);
    const doomsday::DoomsdayInputs& inputs = view.doomsday_inputs;
    const bool yield_known = inputs.passive && inputs.investment_passive;
    view.investment_exceeds_passive = yield_known && *inputs.investment_passive > *inputs.passive;
    // Equal amounts are accepted: investment income of 500 within passive income of 500 is
    // complete, while 600 within 500 sets the flag above and leaves the scenario incomplete.
    view.scenario_complete =
        inputs.spending && inputs.active && yield_known && *inputs.investment_passive <= *inputs.passive;

    view.doomsday_tiers.push_back(
        doomsday_tier("cash", "cash only", "available cash", amounts.cash, view.doomsday.cash, today_date));
    view.doomsday_tiers.push_back(
        doomsday_tier("liquid", view.liquid_title, "easy to sell", amounts.liquid, view.doomsday.liquid, today_date));
    const doomsday::DoomsdayDuration& liquid = view.doomsday.liquid;
    // back() is the liquid row only at this point, so this must stay between the second and third
    // push_back. The null test must also come before the months are read.
    view.doomsday_tiers.back().long_lasting =
        liquid.is_covered() || (liquid.months_value() != nullptr && *liquid.months_value() > LONG_LASTING_MONTHS);
    view.doomsday_tiers.push_back(
        doomsday_tier("all", "all assets", "after debts", amounts.all, view.doomsday.all, today_date));
    return view;
}

Currency DashboardSnapshot::suggest_currency() const {
    if (spending) return spending->currency;
    // Any income entry settles the choice here, and the holdings are then not looked at. An entry
    // in EUR wins wherever it stands in the list; otherwise the first entry decides.
    if (!entries.empty()) {
        for (const income::ReportEntry& entry : entries) {
            if (entry.currency == Currency::EUR) return Currency::EUR;
        }
        return entries.front().currency;
    }
    std::optional<Currency> first;
    // EUR is sought through both lists before the first currency seen is used: a USD asset and a
    // EUR debt give EUR.
    for (const std::vector<inventory::Item>* items : {&assets, &debts}) {
        for (const inventory::Item& item : *items) {
            if (item.currency == Currency::EUR) return Currency::EUR;
            if (!first) first = item.currency;
        }
    }
    return first.value_or(Currency::EUR);
}

doomsday::DoomsdayScenario DashboardSnapshot::default_doomsday_scenario(Currency currency) const {
    std::optional<DatedRates> dated;
    if (exchange_rates) dated = exchange_rates->as_dated();
    // An unknown amount becomes an empty field, not "0.00", so it is not mistaken for a known
    // zero.
    const auto plain = [](OptCents cents) { return cents ? format::decimal_amount(*cents) : std::string(); };

    doomsday::DoomsdayScenario scenario;
    scenario.currency = currency;
    const OptCents spending_cents = spending ? format::cents(spending->amount) : std::nullopt;
    if (spending_cents) {
        scenario.spending = plain(
            exchange_rates::convert_cents(*spending_cents, spending->currency, currency, dated ? &*dated : nullptr));
    }
    const income::ValuedIncomeSummary summary =
        income::summarize_valued_income(entries, currency, year, today, rate_history ? &*rate_history : nullptr);
    scenario.active = plain(summary.monthly_active);
    scenario.passive = plain(summary.monthly_passive);
    // With no passive income its investment part can only be zero, so it is filled in. An absent
    // figure does not compare equal to zero and leaves the field as it was.
    if (summary.monthly_passive == i128(0)) scenario.investment_passive = "0.00";
    return scenario;
}

Result<doomsday::DoomsdayScenario, std::string> DashboardSnapshot::convert_doomsday_draft(
    const doomsday::DoomsdayScenario& scenario, Currency target) const {
    // Nothing to convert, so the draft comes back as typed, without needing rates or checking its
    // amounts.
    if (scenario.currency == target) return scenario;
    std::optional<DatedRates> dated;
    if (exchange_rates) dated = exchange_rates->as_dated();

    doomsday::DoomsdayScenario converted = scenario;
    // The pointers lead into the copy, so a failure halfway discards it and the caller's scenario
    // keeps its amounts.
    for (std::string* amount :
         {&converted.spending, &converted.active, &converted.passive, &converted.investment_passive}) {
        // Empty fields stay empty and are passed over before the rates are asked for, so a blank
        // draft can change currency without any rates loaded.
        if (amount->empty()) continue;
        if (!dated) return fail(std::string(CONVERT_SCENARIO_MESSAGE));
        const OptCents cents = format::cents(*amount);
        const OptCents value =
            cents ? exchange_rates::convert_cents(*cents, scenario.currency, target, &*dated) : std::nullopt;
        if (!value) return fail(std::string(CONVERT_SCENARIO_MESSAGE));
        *amount = format::decimal_amount(*value);
    }
    converted.currency = target;
    converted.schema_version = 1;
    return converted;
}

}  // namespace norvex::dashboard
