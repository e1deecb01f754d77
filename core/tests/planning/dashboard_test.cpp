/*
 * Checks the figures a dashboard view derives from an account snapshot: balances, runway,
 * financial level, worst-case scenario tiers, suggested currency and scenario drafts. Small
 * builders produce items, income lines, rates and scenarios; each test fills a fresh snapshot,
 * computes a view in a display currency and compares cents or text. Amounts go in as decimal
 * strings and come out as integer cents. A figure that cannot be worked out is expected to be
 * empty, which is distinct from a known zero.
 */
#include "planning/dashboard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvex::dashboard {
namespace {

using namespace std::chrono_literals;
using inventory::Item;
using inventory::Liquidity;

// Builds an asset or a debt alike; the list it is put in decides which. The id joins type and
// amount, so two items equal in both would share an id.
Item item(std::string type, std::string amount, Currency currency = Currency::EUR,
          Liquidity liquidity = Liquidity::Liquid) {
    Item i;
    i.id = type + amount;
    i.name = type;
    // The type is moved only after the id and name have been made from it; moving it earlier would
    // leave them built from a moved-from string.
    i.type = std::move(type);
    i.amount = std::move(amount);
    i.currency = currency;
    i.liquidity = liquidity;
    return i;
}

// The date doubles as the id, so lines left on the default date share one. That default falls
// inside the snapshot's year and before its today.
income::ReportEntry passive_line(i128 cents, Currency currency = Currency::EUR, std::string date = "2024-03-01") {
    income::ReportEntry entry;
    entry.id = date;
    entry.amount_cents = cents;
    entry.received_on = std::move(date);
    entry.classification = income::IncomeClassification::Passive;
    entry.currency = currency;
    return entry;
}

// The day is held as text, as a date and as a year, set independently here; change the three
// together. Tests that compute an end date count from it.
DashboardSnapshot snapshot() {
    DashboardSnapshot s;
    s.today = "2024-12-15";
    s.today_date = 2024y / 12 / 15;
    s.year = 2024;
    return s;
}

// Rates are units per euro, so 1000.00 EUR becomes 5000.00 RON. USD is left out, and a snapshot
// has no rates at all until a test assigns these.
exchange_rates::ExchangeRates rates() {
    exchange_rates::ExchangeRates r;
    r.date = "2024-12-13";
    r.rates = {{Currency::EUR, "1"}, {Currency::RON, "5"}};
    return r;
}

// The four amounts are adjacent strings, so swapping two still compiles: the order is spending,
// active, passive, then the investment part of passive. A blank string means not filled in, which
// differs from "0".
doomsday::DoomsdayScenario scenario(Currency currency, std::string spending, std::string active, std::string passive,
                                    std::string investment) {
    doomsday::DoomsdayScenario s;
    s.currency = currency;
    s.spending = std::move(spending);
    s.active = std::move(active);
    s.passive = std::move(passive);
    s.investment_passive = std::move(investment);
    return s;
}

DashboardView view_of(const DashboardSnapshot& s, Currency display = Currency::EUR,
                      const doomsday::DoomsdayScenario& edited = {}) {
    return s.compute_view(Locale::En, display, {}, edited);
}

TEST(Dashboard, EmptyAccount) {
    const DashboardView view = view_of(snapshot());
    EXPECT_EQ(view.balances.net_worth, i128(0));
    EXPECT_EQ(view.cash, i128(0));
    EXPECT_EQ(view.liquid_title, "cash + liquid investments");
    EXPECT_FALSE(view.level);
    EXPECT_FALSE(view.has_spending);
    EXPECT_FALSE(view.converted);
    EXPECT_FALSE(view.portfolio_summary);
    EXPECT_TRUE(view.allocation.empty());
    ASSERT_EQ(view.doomsday_tiers.size(), 3u);
    EXPECT_EQ(view.doomsday_tiers[1].key, "liquid");
    EXPECT_FALSE(view.scenario_complete);
}

// A liquid property changes the title, but an illiquid one does not, and neither does a liquid
// pension.
TEST(Dashboard, CashLiquidTitleAndConversion) {
    DashboardSnapshot s = snapshot();
    s.assets = {item("real estate", "100")};
    EXPECT_EQ(view_of(s).liquid_title, "all liquid assets");
    s.assets = {item("real estate", "100", Currency::EUR, Liquidity::Illiquid), item("pension", "5")};
    EXPECT_EQ(view_of(s).liquid_title, "cash + liquid investments");

    // With no rates the 100 USD cannot be added to the 20 EUR, so cash is empty rather than a
    // partial 20.00, and the runway shows a dash. Spending is already in the display currency and
    // stays known.
    s.assets = {item("cash", "100", Currency::USD), item("bank account", "20")};
    s.spending = income::MonthlySpending{"1000", 1, Currency::EUR};
    const DashboardView view = view_of(s);
    EXPECT_FALSE(view.cash);
    EXPECT_TRUE(view.converted);
    EXPECT_EQ(view.runway.tiers[0].duration, "\u2014");
    EXPECT_TRUE(view.has_spending);
    EXPECT_EQ(view.monthly_spending, i128(100000));
}

TEST(Dashboard, LevelsAtTheirBoundaries) {
    struct Case {
        i128 passive;
        std::string liquid;
        std::optional<std::uint8_t> level;
    };
    // Spending of 1000.00 a month is 1'200'000 cents a year. Passive income above that gives level
    // 5, exactly that gives 4, and a single cent gives 3. Without any, liquid assets of six
    // months' spending (6000.00) give 2, and one cent less gives 1.
    const std::vector<Case> cases = {
        {1'200'001, "0", 5}, {1'200'000, "0", 4}, {1, "0", 3}, {0, "6000.00", 2}, {0, "5999.99", 1},
    };
    for (const Case& c : cases) {
        DashboardSnapshot s = snapshot();
        s.spending = income::MonthlySpending{"1000.00", 1, Currency::EUR};
        s.entries = {passive_line(c.passive)};
        s.assets = {item("bank account", c.liquid)};
        EXPECT_EQ(view_of(s).level, c.level) << static_cast<long long>(c.passive) << " " << c.liquid;
    }
    // Spending is known here, but the liquid total is not for want of a USD rate, so no level is
    // given rather than the lowest.
    DashboardSnapshot unknown_liquid = snapshot();
    unknown_liquid.spending = income::MonthlySpending{"1000.00", 1, Currency::EUR};
    unknown_liquid.assets = {item("cash", "100", Currency::USD)};
    EXPECT_FALSE(view_of(unknown_liquid).level);
}

// Totals that would include the portfolio become empty instead of silently leaving it out, while
// cash, which does not depend on it, keeps its 100.00. The summary itself is still present,
// without a net total.
TEST(Dashboard, UnavailablePortfolio) {
    DashboardSnapshot s = snapshot();
    s.assets = {item("cash", "100"), item("pension", "50")};
    s.portfolio_unavailable = true;
    const DashboardView view = view_of(s, Currency::EUR, scenario(Currency::EUR, "1", "0", "1", "1"));
    EXPECT_FALSE(view.balances.assets_total);
    EXPECT_FALSE(view.balances.liquid_total);
    EXPECT_FALSE(view.balances.net_worth);
    EXPECT_EQ(view.cash, i128(10000));
    EXPECT_FALSE(view.doomsday_amounts.investments);
    EXPECT_EQ(view.doomsday_amounts.cash, i128(10000));
    ASSERT_TRUE(view.portfolio_summary);
    EXPECT_FALSE(view.portfolio_summary->net_total);
}

TEST(Dashboard, ResidenceCurrencyCountsAsConversion) {
    DashboardSnapshot s = snapshot();
    portfolio::ValuationInputs inputs;
    portfolio::Instrument instrument;
    instrument.id = "i1";
    instrument.listing = {"VWCE", "XETR", Currency::EUR};
    inputs.portfolio.instruments = {instrument};
    inputs.profile_residence = "RO";
    s.portfolio = inputs;
    EXPECT_TRUE(view_of(s).converted);
    // The listing and display currencies are both EUR, so only the residence can cause a
    // conversion. A profile residence of HU does not, until a tax period in HUF is added below.
    s.portfolio->profile_residence = "HU";
    EXPECT_FALSE(view_of(s).converted);
    s.portfolio->tax_settings.periods = {tax::Residence{"2020-01-01", "HU", Currency::HUF, "", ""}};
    EXPECT_TRUE(view_of(s).converted);
}

TEST(Dashboard, DoomsdayInTheScenarioCurrency) {
    DashboardSnapshot s = snapshot();
    s.exchange_rates = rates();
    s.assets = {item("cash", "1000.00")};
    s.spending = income::MonthlySpending{"200.00", 1, Currency::EUR};
    const DashboardView view = view_of(s, Currency::EUR, scenario(Currency::RON, "1000", "0", "0", "0"));
    EXPECT_TRUE(view.doomsday_converted);
    EXPECT_EQ(view.scenario_spending, i128(100000));
    // 1000.00 EUR at 5 is 5000.00 RON. With a gap of 1000.00 RON a month that lasts 5 months, from
    // 2024-12-15 to 2025-05-15.
    EXPECT_EQ(view.doomsday_amounts.cash, i128(500000));
    EXPECT_EQ(view.doomsday_amounts.liquid, i128(500000));
    EXPECT_EQ(view.doomsday.gap, i128(100000));
    EXPECT_TRUE(view.scenario_complete);
    const DoomsdayTier& cash = view.doomsday_tiers[0];
    EXPECT_EQ(cash.title, "cash only");
    EXPECT_EQ(cash.amount, i128(500000));
    EXPECT_EQ(*cash.duration.months_value(), 5.0);
    EXPECT_EQ(cash.end_date, "2025-05-15");
    EXPECT_FALSE(view.doomsday_tiers[1].long_lasting);

    // Active income of 100 covers the spending of 100, so nothing is drawn down: the tier is
    // long-lasting and has no end date.
    const DashboardView covered = view_of(s, Currency::EUR, scenario(Currency::EUR, "100", "100", "0", "0"));
    EXPECT_FALSE(covered.doomsday_converted);
    EXPECT_TRUE(covered.doomsday_tiers[1].long_lasting);
    EXPECT_FALSE(covered.doomsday_tiers[1].end_date);

    // The investment part, 20, is larger than the passive income of 10 it belongs to. The blank
    // active income is read as missing, not as zero, so the scenario stays incomplete.
    const DashboardView exceeding = view_of(s, Currency::EUR, scenario(Currency::EUR, "100", "", "10", "20"));
    EXPECT_TRUE(exceeding.investment_exceeds_passive);
    EXPECT_FALSE(exceeding.scenario_complete);
    EXPECT_FALSE(exceeding.doomsday_inputs.active);
}

// One holding: ten units bought at 10.00, now at 12.00, a sale taxed at 10 %
// of the gain, so it would bring 118.00 after tax.
portfolio::ValuationInputs one_holding() {
    // Ten units at 12 are worth 120.00, a gain of 20.00 taxed at 2.00. The zero sale fee and
    // commission keep those numbers exact. Broker, instrument and residence are linked by their
    // text ids, so the rule and the holding must repeat the same ones.
    portfolio::ValuationInputs inputs;
    portfolio::Broker broker;
    broker.id = "br";
    broker.display_name = "Broker";
    broker.sale_fee_rate = "0";
    inputs.brokers = {broker};
    inputs.tax_settings.periods = {{"2000-01-01", "RO", Currency::EUR, "", ""}};
    tax::BrokerRule rule;
    rule.broker_id = "br";
    rule.residence = "RO";
    rule.from = "2000-01-01";
    rule.kind = tax::TaxEventKind::Sale;
    rule.policy.rate = "10";
    rule.policy.withholding = "none";
    inputs.tax_settings.rules = {rule};
    portfolio::Instrument instrument;
    instrument.id = "i1";
    instrument.listing = {"VWCE", "XETR", Currency::EUR};
    instrument.asset_type = "ETF";
    instrument.extras.edit().current_price = "12";
    instrument.extras.edit().current_price_quoted_on = "2024-12-13";
    instrument.extras.edit().income_country = "DE";
    inputs.portfolio.instruments = {instrument};
    portfolio::Trade buy;
    buy.id = "t1";
    buy.type = portfolio::TradeType::Buy;
    buy.traded_on = "2024-01-02";
    buy.units = "10";
    buy.unit_price = "10";
    buy.commission = "0";
    portfolio::PortfolioHolding holding;
    holding.id = "h1";
    holding.broker_id = "br";
    holding.instrument_id = "i1";
    holding.trades = {buy};
    inputs.portfolio.holdings = {holding};
    return inputs;
}

TEST(Dashboard, PortfolioInBothCurrencies) {
    DashboardSnapshot s = snapshot();
    s.exchange_rates = rates();
    s.portfolio = one_holding();
    s.assets = {item("pension", "100.00"), item("cash", "50.00")};
    const DashboardView view = view_of(s, Currency::EUR, scenario(Currency::RON, "1000", "0", "100", "50"));
    ASSERT_TRUE(view.portfolio_summary);
    EXPECT_EQ(view.portfolio_summary->net_total, i128(11800));
    // 118.00 after tax, plus 100.00 pension and 50.00 cash. The pension is grouped with
    // investments, making 218.00 of 268.00, or 813 per thousand. The scenario's amounts are these
    // times 5 in RON.
    EXPECT_EQ(view.balances.assets_total, i128(26800));
    EXPECT_EQ(view.allocation[1], (inventory::AllocationGroup{"investments", 21800, 813, "#4A4E55"}));
    EXPECT_EQ(view.doomsday_amounts.investments, i128(109000));
    EXPECT_EQ(view.doomsday_amounts.liquid, i128(134000));
    EXPECT_EQ(view.doomsday_amounts.cash, i128(25000));
    EXPECT_TRUE(view.doomsday.liquid.months_value());
    // In the display currency the doomsday figures match the balances.
    const DashboardView same = view_of(s, Currency::EUR, scenario(Currency::EUR, "1000", "0", "100", "50"));
    EXPECT_EQ(same.doomsday_amounts.investments, i128(21800));
    EXPECT_EQ(same.doomsday_amounts.all, same.balances.net_worth);
}

// The snapshot keeps earlier sources as new ones are added, which shows their precedence: spending
// over income lines, income lines over debts, and EUR when there is nothing. Among income lines
// with different dates, the later one's currency is chosen.
TEST(Dashboard, SuggestedCurrency) {
    DashboardSnapshot s = snapshot();
    EXPECT_EQ(s.suggest_currency(), Currency::EUR);
    s.debts = {item("mortgage", "1", Currency::HUF)};
    EXPECT_EQ(s.suggest_currency(), Currency::HUF);
    s.entries = {passive_line(1, Currency::RON), passive_line(1, Currency::EUR)};
    EXPECT_EQ(s.suggest_currency(), Currency::EUR);
    s.entries = {passive_line(1, Currency::USD, "2024-05-01"), passive_line(1, Currency::RON, "2024-04-01")};
    EXPECT_EQ(s.suggest_currency(), Currency::USD);
    s.spending = income::MonthlySpending{"1", 1, Currency::GBP};
    EXPECT_EQ(s.suggest_currency(), Currency::GBP);
}

TEST(Dashboard, DefaultAndConvertedScenarios) {
    DashboardSnapshot s = snapshot();
    s.exchange_rates = rates();
    s.spending = income::MonthlySpending{"1000", 1, Currency::EUR};
    const doomsday::DoomsdayScenario without_passive = s.default_doomsday_scenario(Currency::RON);
    EXPECT_EQ(without_passive, scenario(Currency::RON, "5000.00", "0.00", "0.00", "0.00"));
    // 3600.00 of passive income in the year is 300.00 a month. The investment part is now left
    // blank, whereas without passive income it was filled with 0.00.
    s.entries = {passive_line(360'000)};
    EXPECT_EQ(s.default_doomsday_scenario(Currency::EUR), scenario(Currency::EUR, "1000.00", "0.00", "300.00", ""));

    const doomsday::DoomsdayScenario draft = scenario(Currency::EUR, "1000", "", "10.5", "0");
    // The same currency returns the draft untouched, so "10.5" is not rewritten. A real conversion
    // gives two decimals (10.5 × 5 is 52.50), keeps a blank blank, and refuses "1,5" because of
    // its comma.
    EXPECT_EQ(*s.convert_doomsday_draft(draft, Currency::EUR), draft);
    EXPECT_EQ(*s.convert_doomsday_draft(draft, Currency::RON), scenario(Currency::RON, "5000.00", "", "52.50", "0.00"));
    EXPECT_EQ(s.convert_doomsday_draft(scenario(Currency::EUR, "1,5", "", "", ""), Currency::RON).error(),
              CONVERT_SCENARIO_MESSAGE);
    // Without rates, converting a draft reports an error, while the default scenario is still
    // returned, with its spending blank.
    s.exchange_rates.reset();
    EXPECT_EQ(s.convert_doomsday_draft(draft, Currency::RON).error(), CONVERT_SCENARIO_MESSAGE);
    EXPECT_EQ(s.default_doomsday_scenario(Currency::RON).spending, "");
}

}  // namespace
}  // namespace norvex::dashboard
