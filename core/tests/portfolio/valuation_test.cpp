/*
 * Checks how trades, prices, broker fees and tax rules turn into the net figures of a position,
 * and which reasons are listed when a figure cannot be worked out. The fixture starts with one
 * broker, one tax period and one annual rule at 10 %; a test changes these inputs, adds
 * instruments and holdings, then values them, and each valuation reads the inputs as they stand at
 * that call. Positions come back in the order the holdings were added, so expectations index them
 * directly. Amounts are whole cents in 128-bit integers, and an absent amount means unknown, not
 * zero. The cent split, the currency conversion and the one-line summary are checked towards the
 * end.
 */
#include "portfolio/valuation.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace norvex::portfolio {
namespace {

// Valuation day used unless a test passes another. The default purchase date, 2024-01-02, and the
// quote date, 2024-05-31, lie before it, so a plain holding counts as bought and priced; trades
// meant to lie in the future carry a later date, such as 2024-07-01.
constexpr std::string_view DATE = "2024-06-01";

// Units and prices are decimal text and the date is not checked, so a test can pass an impossible
// day. The commission is "0", which makes the cost of 1 unit at 10 exactly 1000 cents.
Trade valued_trade(std::string id, TradeType type, std::string date, std::string units, std::string price) {
    Trade t;
    t.id = std::move(id);
    t.type = type;
    t.traded_on = std::move(date);
    t.units = std::move(units);
    t.unit_price = std::move(price);
    t.commission = "0";
    return t;
}

Trade buy(std::string units, std::string price, std::string date = "2024-01-02") {
    return valued_trade("buy-" + date + "-" + units, TradeType::Buy, std::move(date), std::move(units),
                        std::move(price));
}

// Keeps the reasons in list order, so a comparison fails on a reason that is absent, added or out
// of place. Which holding a cause names is lost here; tests that need it read list() directly.
std::vector<std::string> reasons(const ValuedPosition& position) {
    std::vector<std::string> out;
    for (const LiquidationReviewCause& cause : position.review_causes) out.push_back(cause.reason);
    return out;
}

// An account resident in RO, filing in EUR, with one broker "br" whose sale
// rule the tests set.
class Valuation : public ::testing::Test {
public:
    // GoogleTest builds a new fixture for each test, so changes do not carry over. The fee rate
    // "0" keeps fees out of the figures until a test sets one, and the tax period starts in 2000,
    // well before the trades.
    Valuation() {
        Broker broker;
        broker.id = "br";
        broker.display_name = "Broker";
        broker.account_name = "Main";
        broker.sale_fee_rate = "0";
        inputs.brokers = {broker};
        inputs.tax_settings.periods = {{"2000-01-01", "RO", Currency::EUR, "", ""}};
        set_rule("10", "none", tax::Regime::Annual);
    }

    // Puts one new rule in place of the whole list, so rules a test pushed and policy fields it
    // set, such as credit or deductible, are gone afterwards. Call this first and adjust through
    // policy() after it.
    void set_rule(std::string rate, std::string withholding, tax::Regime regime) {
        tax::BrokerRule rule;
        rule.broker_id = "br";
        rule.residence = "RO";
        rule.from = "2000-01-01";
        rule.kind = tax::TaxEventKind::Sale;
        rule.policy.rate = std::move(rate);
        rule.policy.withholding = std::move(withholding);
        rule.policy.regime = regime;
        inputs.tax_settings.rules = {rule};
    }

    // Refers to the first rule, which exists from the constructor on. Replacing or growing the
    // rule list can leave the reference dangling, so take it again instead of keeping it.
    tax::TaxPolicy& policy() { return inputs.tax_settings.rules[0].policy; }

    // With nullopt as price the instrument is unpriced although a quote date is set, and an empty
    // source leaves the income country unset. The returned reference points into the vector and
    // may dangle once another instrument is added.
    Instrument& add_instrument(std::string id, std::optional<std::string> price, Currency currency = Currency::EUR,
                               std::string source = "DE") {
        Instrument instrument;
        // Copied, not moved, because the ticker is built from the same id: "i-a" gives "Ti-a", the
        // form expected in review causes.
        instrument.id = id;
        instrument.listing = Listing{"T" + id, "XETR", currency};
        instrument.asset_type = "ETF";
        instrument.extras.edit().current_price = std::move(price);
        instrument.extras.edit().current_price_quoted_on = "2024-05-31";
        if (!source.empty()) instrument.extras.edit().income_country = std::move(source);
        inputs.portfolio.instruments.push_back(instrument);
        return inputs.portfolio.instruments.back();
    }

    // A holding of its own instrument: one unit bought at 10, priced at
    // 10 + gain (cents).
    void add_gain_holding(std::string id, std::string gain_units_text, Currency currency = Currency::EUR,
                          std::string source = "DE") {
        // The text is passed on as the price itself: "13" against the purchase at 10 is a gain of
        // 300 cents, and "8" a loss of 200.
        add_instrument("i-" + id, gain_units_text, currency, source);
        add_holding(id, "i-" + id, {buy("1", "10")});
    }

    // Nothing is checked here, so a test can build a holding that sells more than it bought or
    // names an instrument that does not exist.
    void add_holding(std::string id, std::string instrument_id, std::vector<Trade> trades, std::string broker = "br") {
        PortfolioHolding holding;
        holding.id = std::move(id);
        holding.broker_id = std::move(broker);
        holding.instrument_id = std::move(instrument_id);
        holding.trades = std::move(trades);
        inputs.portfolio.holdings.push_back(holding);
    }

    // Without rates, an amount converts only if it is already in the target currency or is zero,
    // so tests that stay in EUR need no table.
    std::vector<ValuedPosition> value(std::string_view date = DATE, Currency display = Currency::EUR,
                                      const DatedRates* rates = nullptr) {
        return value_portfolio_positions(inputs, display, rates, date);
    }

    ValuationInputs inputs;
};

// Being left out differs from having a review cause. An unknown instrument, or a sale of 2 units
// after buying 1, gives no position at all, whereas a missing price or rate still gives a position
// with its causes listed.
TEST_F(Valuation, HoldingsThatCannotBeValuedAreLeftOut) {
    add_instrument("i", "12");
    add_holding("unknown instrument", "missing", {buy("1", "10")});
    add_holding("oversold", "i", {buy("1", "10"), valued_trade("s", TradeType::Sell, "2024-02-01", "2", "10")});
    add_holding("kept", "i", {buy("1", "10")});
    auto positions = value();
    ASSERT_EQ(positions.size(), 1u);
    EXPECT_EQ(positions[0].holding.id, "kept");
    EXPECT_EQ(positions[0].broker_label, "Broker · Main");
}

// 100 units at 30 are worth 300000 cents and cost 100000. The 1 % fee takes 3000, which leaves a
// taxable gain of 197000 and a tax of 19700. Taxing the gain before the fee would give 20000, so
// the figure pins the order of the two steps.
TEST_F(Valuation, PerSaleTaxAndNetFigures) {
    set_rule("10", "none", tax::Regime::PerSale);
    inputs.brokers[0].sale_fee_rate = "1";
    add_instrument("i", "30");
    add_holding("h", "i", {buy("100", "10")});
    auto positions = value();
    ASSERT_EQ(positions.size(), 1u);
    const ValuedPosition& p = positions[0];
    // The message is evaluated only when the expectation fails, and then the list has at least one
    // entry to index.
    EXPECT_TRUE(p.review_causes.empty()) << reasons(p)[0];
    EXPECT_EQ(p.ledger->summary.market_value_cents, 300000);
    EXPECT_EQ(p.sale_fee, 3000);
    EXPECT_EQ(p.sale_tax, 19700) << "10 % of the gain after the fee";
    EXPECT_EQ(p.net_value, 300000 - 3000 - 19700);
    EXPECT_EQ(p.net_profit, 300000 - 3000 - 19700 - 100000);
    EXPECT_EQ(p.display_net_value, p.net_value);
    EXPECT_EQ(p.display_net_profit, p.net_profit);
    EXPECT_EQ(p.current_price, "30");
    EXPECT_EQ(p.units, "100");
}

// The gain is 2000 - 1000 = 1000 cents. 4 % of it, 40, is withheld abroad; the full credit sets
// that against the 10 % due, 100, and leaves 60. The sale tax is the sum of both parts.
TEST_F(Valuation, EstimatedWithholdingIsPartOfTheSaleTax) {
    set_rule("10", "foreign", tax::Regime::PerSale);
    policy().credit = "full";
    policy().withholding_rate = "4";
    add_instrument("i", "20");
    add_holding("h", "i", {buy("1", "10")});
    auto positions = value();
    ASSERT_EQ(positions.size(), 1u);
    EXPECT_TRUE(positions[0].review_causes.empty());
    EXPECT_EQ(positions[0].sale_tax, 100) << "40 withheld abroad and 60 still due";

    // Foreign withholding without a rate leaves one part unknown, so the whole sale tax is absent
    // instead of falling back to the 10 % alone.
    policy().withholding_rate = "";
    positions = value();
    EXPECT_EQ(reasons(positions[0]), std::vector<std::string>{"estimated withholding"});
    EXPECT_FALSE(positions[0].sale_tax);
}

TEST_F(Valuation, SaleFees) {
    struct Case {
        const char* name;
        std::string fee_rate;
        std::optional<std::string> price;
        std::string units;
        std::optional<i128> fee;
        std::vector<std::string> causes;
    };
    // A quarter percent of 1000000 cents is 2500, and 1 % of 333 is 3.33, rounded to 3. A market
    // value of 0 gives a fee of 0 even with the rate 101, which is refused at a price of 10.
    // Likewise a rate of 0 needs no price, whereas 1 % of an unknown value stays unknown.
    const std::vector<Case> cases = {
        {"quarter percent", "0.25", "10000", "1", 2500, {}},
        {"rounded to the cent", "1", "3.33", "1", 3, {}},
        {"no rate", "", "10", "1", std::nullopt, {"sale fee rate"}},
        {"invalid rate", "101", "10", "1", std::nullopt, {"invalid sale fee rate"}},
        {"zero market value skips the rate", "101", "0", "1", 0, {}},
        {"zero rate without a price", "0", std::nullopt, "1", 0, {"current price"}},
        {"rate without a price", "1", std::nullopt, "1", std::nullopt, {"current price"}},
    };
    // A tax rate of 0 keeps tax reasons out of the lists, so the expected causes come from the fee
    // and the price alone.
    set_rule("0", "none", tax::Regime::Annual);
    for (const Case& c : cases) {
        // Emptied for each row, so positions[0] is that row's own holding. The broker stays, and
        // only its fee rate changes.
        inputs.portfolio = {};
        inputs.brokers[0].sale_fee_rate = c.fee_rate;
        add_instrument("i", c.price);
        add_holding("h", "i", {buy(c.units, "1")});
        auto positions = value();
        ASSERT_EQ(positions.size(), 1u) << c.name;
        EXPECT_EQ(positions[0].sale_fee, c.fee) << c.name;
        EXPECT_EQ(reasons(positions[0]), c.causes) << c.name;
    }
}

TEST_F(Valuation, ReviewCauses) {
    struct Case {
        const char* name;
        // Receives the fixture, so a row can alter the rule, the period or the holdings after the
        // loop has reset them.
        std::function<void(Valuation&)> setup;
        std::string date;
        std::vector<std::string> causes;
        std::optional<i128> sale_tax;
    };
    // Shared by the rows that vary only the valuation date. "2024-2-01" lacks a digit and
    // 2024-02-30 is no calendar day; both give the same single cause, so form and existence are
    // both checked.
    const auto plain = [](Valuation& v) { v.add_holding("h", "i", {buy("1", "10")}); };
    // The price is 12 against a purchase at 10, so a tax that can be worked out is 10 % of 200, or
    // 20. The rows also fix the order of the checks: a rate of 150 ends the examination before the
    // 2030 purchase can add "acquisition dates", and a rate of 0 gives a tax of 0 despite that
    // date.
    const std::vector<Case> cases = {
        {"no broker",
         [](Valuation& v) { v.add_holding("h", "i", {buy("1", "10")}, "other"); },
         std::string(DATE),
         {"sale fee rate", "tax rate"},
         std::nullopt},
        {"valuation date too short", plain, "2024-2-01", {"valuation date"}, std::nullopt},
        {"valuation date that does not exist", plain, "2024-02-30", {"valuation date"}, std::nullopt},
        {"future trades reported once",
         [](Valuation& v) {
             v.add_holding("h", "i", {buy("1", "10", "2024-07-01"), buy("1", "10", "2024-08-01")});
         },
         std::string(DATE),
         {"acquisition dates"},
         std::nullopt},
        {"tax rate missing",
         [](Valuation& v) {
             v.policy().rate = "";
             v.add_holding("h", "i", {buy("1", "10")});
         },
         std::string(DATE),
         {"tax rate"},
         std::nullopt},
        {"tax rate of 150 stops the examination",
         [](Valuation& v) {
             v.policy().rate = "150";
             v.add_holding("h", "i", {buy("1", "10", "2030-01-01")});
         },
         std::string(DATE),
         {"invalid sale tax settings"},
         std::nullopt},
        {"unreadable withholding rate",
         [](Valuation& v) {
             v.policy().withholding = "unknown";
             // The rate is read although the treatment is "unknown", and "x" is no number, so the
             // settings count as invalid. With the rate left empty, as in the next row, the same
             // treatment passes.
             v.policy().withholding_rate = "x";
             v.add_holding("h", "i", {buy("1", "10")});
         },
         std::string(DATE),
         {"invalid sale tax settings"},
         std::nullopt},
        {"unknown withholding without a rate counts as none",
         [](Valuation& v) {
             v.policy().withholding = "unknown";
             v.add_holding("h", "i", {buy("1", "10")});
         },
         std::string(DATE),
         {},
         20},
        {"mixed withholding",
         [](Valuation& v) {
             // In contrast to "unknown", this treatment is not taken as no withholding; the tax
             // stays open until the treatment is settled.
             v.policy().withholding = "mixed";
             v.add_holding("h", "i", {buy("1", "10")});
         },
         std::string(DATE),
         {"withholding treatment"},
         std::nullopt},
        {"tax-free despite future trades",
         [](Valuation& v) {
             v.policy().rate = "0";
             v.add_holding("h", "i", {buy("1", "10", "2030-01-01")});
         },
         std::string(DATE),
         {},
         0},
        {"no residence",
         [](Valuation& v) {
             // Moves the start of the only period past the valuation day, so no residence applies.
             // The rule is tied to RO, so no rate is found either, hence two causes.
             v.inputs.tax_settings.periods[0].from = "2025-01-01";
             v.add_holding("h", "i", {buy("1", "10")});
         },
         std::string(DATE),
         {"tax residence", "tax rate"},
         std::nullopt},
    };
    for (const Case& c : cases) {
        inputs.portfolio = {};
        // Rows change the period and the policy in place, so both are rebuilt before setup runs.
        // In the other order the row's own change would be overwritten.
        inputs.tax_settings.periods = {{"2000-01-01", "RO", Currency::EUR, "", ""}};
        set_rule("10", "none", tax::Regime::Annual);
        add_instrument("i", "12");
        c.setup(*this);
        auto positions = value(c.date);
        ASSERT_EQ(positions.size(), 1u) << c.name;
        EXPECT_EQ(reasons(positions[0]), c.causes) << c.name;
        EXPECT_EQ(positions[0].sale_tax, c.sale_tax) << c.name;
        // An unknown tax or fee must leave the net value absent, not turn it into a sum that skips
        // the unknown part.
        if (!c.causes.empty()) {
            EXPECT_FALSE(positions[0].net_value) << c.name;
        }
    }
}

TEST_F(Valuation, PriceWithoutQuoteDateIsNoPrice) {
    // Only the quote date goes; the price text "12" is still there, yet the position must count as
    // unpriced.
    add_instrument("i", "12").extras.edit().current_price_quoted_on.reset();
    add_holding("h", "i", {buy("1", "10")});
    auto positions = value();
    ASSERT_EQ(positions.size(), 1u);
    EXPECT_FALSE(positions[0].ledger->summary.market_value_cents);
    EXPECT_FALSE(positions[0].current_price);
    EXPECT_EQ(reasons(positions[0]), std::vector<std::string>{"current price"});
    EXPECT_FALSE(positions[0].net_value);
}

// Buying and selling 1 unit leaves nothing to sell, so the unreadable fee rate, the absent price
// and the invalid date raise no cause. The figures are 0 and not absent, so a closed position does
// not keep a total from being formed.
TEST_F(Valuation, ClosedPositionNeedsNothing) {
    inputs.brokers[0].sale_fee_rate = "abc";
    add_instrument("i", std::nullopt);
    add_holding("h", "i", {buy("1", "10"), valued_trade("s", TradeType::Sell, "2024-02-01", "1", "12")});
    auto positions = value("not a date");
    ASSERT_EQ(positions.size(), 1u);
    const ValuedPosition& p = positions[0];
    EXPECT_TRUE(p.review_causes.empty());
    EXPECT_EQ(p.units, "0");
    EXPECT_EQ(p.sale_fee, 0);
    EXPECT_EQ(p.sale_tax, 0);
    EXPECT_EQ(p.net_value, 0);
    EXPECT_FALSE(p.needs_source_country);
}

TEST_F(Valuation, AnnualGroupSplitsItsTaxToTheCent) {
    // Gains of 300 and 100 form one group of 400, taxed once at 40 and split by gain into 30 and
    // 10.
    add_gain_holding("a", "13");
    add_gain_holding("b", "11");
    auto positions = value();
    ASSERT_EQ(positions.size(), 2u);
    EXPECT_EQ(positions[0].sale_tax, 30);
    EXPECT_EQ(positions[1].sale_tax, 10);
    EXPECT_EQ(positions[0].display_sale_tax, 30);

    inputs.portfolio = {};
    // Both gains are now 1 cent, so the group owes 50 % of 2, a single cent. Each share would be
    // half a cent, and the id settles the tie: "x" gets it although "y" was added first.
    set_rule("50", "none", tax::Regime::Annual);
    add_gain_holding("y", "10.01");
    add_gain_holding("x", "10.01");
    positions = value();
    ASSERT_EQ(positions.size(), 2u);
    EXPECT_EQ(positions[0].sale_tax, 0);
    EXPECT_EQ(positions[1].sale_tax, 1) << "the one cent goes to the id that sorts first";
}

TEST_F(Valuation, AnnualGroupNetsDeductibleLosses) {
    // With losses deductible, the gain of 500 and the loss of 200 leave 300 to tax. The losing
    // holding bears no share, and its tax is 0, not negative.
    policy().deductible = true;
    add_gain_holding("gain", "15");
    add_gain_holding("loss", "8");
    auto positions = value();
    ASSERT_EQ(positions.size(), 2u);
    EXPECT_EQ(positions[0].sale_tax, 30) << "10 % of 500 - 200";
    EXPECT_EQ(positions[1].sale_tax, 0);
}

TEST_F(Valuation, AnnualGroupsOfUnknownSourceStandAlone) {
    // The empty source leaves the income country unset, so each holding is taxed by itself: 30 is
    // 10 % of 300, and 10 is 10 % of 100.
    add_gain_holding("a", "13", Currency::EUR, "");
    add_gain_holding("b", "11", Currency::EUR, "");
    auto positions = value();
    ASSERT_EQ(positions.size(), 2u);
    EXPECT_EQ(positions[0].sale_tax, 30);
    EXPECT_EQ(positions[1].sale_tax, 10);
    EXPECT_TRUE(positions[0].needs_source_country);
}

TEST_F(Valuation, IncompatibleAnnualRatesAreSharedByTheGroup) {
    // A copy narrowed to instrument "i-b": holding "a" stays under the broker's general rule while
    // "b" gets its own rate.
    tax::BrokerRule other = inputs.tax_settings.rules[0];
    other.instrument_id = "i-b";
    other.policy.rate = "10.0";
    inputs.tax_settings.rules.push_back(other);
    add_gain_holding("a", "13");
    add_gain_holding("b", "11");
    auto positions = value();
    ASSERT_EQ(positions.size(), 2u);
    EXPECT_TRUE(positions[0].review_causes.empty()) << "10 and 10.0 are the same rate";

    inputs.tax_settings.rules[1].policy.rate = "12";
    positions = value();
    ASSERT_EQ(positions.size(), 2u);
    // 10 and 12 cannot serve as one annual rate, so neither position gets a tax. Both refer to one
    // list, which names each holding of the group.
    EXPECT_TRUE(positions[0].review_causes.shares_with(positions[1].review_causes));
    ASSERT_EQ(positions[0].review_causes.size(), 2u);
    // A cause carries the holding's id, the instrument's ticker and the reason.
    EXPECT_EQ(positions[0].review_causes.list()[0],
              (LiquidationReviewCause{"a", "Ti-a", "incompatible annual tax rates"}));
    EXPECT_EQ(positions[0].review_causes.list()[1],
              (LiquidationReviewCause{"b", "Ti-b", "incompatible annual tax rates"}));
    EXPECT_FALSE(positions[0].sale_tax);
    EXPECT_FALSE(positions[1].net_value);

    // Adding to a shared list gives the position a list of its own.
    add_review_cause(positions[0], "tax rate");
    EXPECT_FALSE(positions[0].review_causes.shares_with(positions[1].review_causes));
    EXPECT_EQ(positions[1].review_causes.size(), 2u);
}

TEST_F(Valuation, UnconvertibleAnnualGainMakesTheGroupIncomplete) {
    add_gain_holding("a", "13");
    // Without rates the USD gain cannot be brought into EUR, the filing currency. The tax needs
    // the sum of the group's gains, so "a", itself in EUR, loses its tax as well, and the shared
    // cause names only "b".
    add_gain_holding("b", "11", Currency::USD);
    auto positions = value();
    ASSERT_EQ(positions.size(), 2u);
    EXPECT_TRUE(positions[0].review_causes.shares_with(positions[1].review_causes));
    EXPECT_EQ(reasons(positions[0]), std::vector<std::string>{"filing exchange rate"});
    EXPECT_EQ(positions[0].review_causes.list()[0].holding_id, "b");
    EXPECT_FALSE(positions[0].sale_tax);

    // At 2 USD per EUR the gain of 100 US cents is 50 in EUR. 10 % of 350 is 35, split 300 to 50
    // into 30 and 5. The 5 becomes 10 in the position's own currency and stays 5 for display in
    // EUR.
    DatedRates rates{"2024-05-31", {{Currency::EUR, "1"}, {Currency::USD, "2"}}};
    positions = value(DATE, Currency::EUR, &rates);
    ASSERT_EQ(positions.size(), 2u);
    EXPECT_TRUE(positions[0].review_causes.empty());
    EXPECT_EQ(positions[0].sale_tax, 30) << "the group's gain is 300 + 50 EUR";
    EXPECT_EQ(positions[1].sale_tax, 10) << "5 EUR of tax is 10 USD";
    EXPECT_EQ(positions[1].display_sale_tax, 5);
}

// What a position shows, for comparing two valuations of the same holdings.
struct Shown {
    // Held by value, so the defaulted comparison looks at the ledger's content and not at whether
    // two positions share one.
    HoldingLedger ledger;
    std::optional<i128> sale_tax;
    std::optional<i128> net_value;
    std::optional<i128> display_net_profit;
    std::vector<std::string> reasons;
    bool operator==(const Shown&) const = default;
};

std::vector<Shown> shown(const std::vector<ValuedPosition>& positions) {
    std::vector<Shown> out;
    for (const ValuedPosition& p : positions) {
        out.push_back(Shown{*p.ledger, p.sale_tax, p.net_value, p.display_net_profit, reasons(p)});
    }
    return out;
}

// A load keeps each holding's ledger at its instrument's price; whatever
// changes afterwards, the valuation shows what a fresh replay gives.
TEST_F(Valuation, KeptLedgersValueAsAFreshReplay) {
    set_rule("10", "none", tax::Regime::PerSale);
    add_instrument("i", "30");
    add_holding("a", "i", {buy("100", "10"), valued_trade("s", TradeType::Sell, "2024-03-01", "40", "20")});
    add_holding("b", "i", {buy("5", "12", "2024-02-01")});
    // This holding and the next are dated after the valuation day and on a day that does not
    // exist. Keeping a ledger must succeed for them too.
    add_holding("late", "i", {buy("2", "12", "2024-06-15")});
    add_holding("misdated", "i", {buy("2", "12", "2024-02-30")});
    struct Case {
        const char* name;
        std::function<void(ValuationInputs&)> change;
    };
    const Case cases[] = {
        {"nothing", [](ValuationInputs&) {}},
        {"a trade edited", [](ValuationInputs& in) { in.portfolio.holdings[0].trades.edit(1).units = "10"; }},
        {"a trade added", [](ValuationInputs& in) { in.portfolio.holdings[1].trades.push_back(buy("1", "15")); }},
        {"trades replaced",
         [](ValuationInputs& in) { in.portfolio.holdings[0].trades = std::vector<Trade>{buy("3", "11")}; }},
        {"the holdings' trades swapped",
         [](ValuationInputs& in) { std::swap(in.portfolio.holdings[0].trades, in.portfolio.holdings[1].trades); }},
        {"a trade dated after the valuation",
         [](ValuationInputs& in) { in.portfolio.holdings[1].trades.edit(0).traded_on = "2024-07-01"; }},
        {"a trade of no valid date",
         [](ValuationInputs& in) { in.portfolio.holdings[1].trades.edit(0).traded_on = "2024-02-30"; }},
        {"a new price", [](ValuationInputs& in) { in.portfolio.instruments[0].extras.edit().current_price = "31"; }},
        {"the quote date gone",
         [](ValuationInputs& in) { in.portfolio.instruments[0].extras.edit().current_price_quoted_on.reset(); }},
    };
    for (const Case& c : cases) {
        // A copy for each case, so one change does not carry over to the next. The ledgers are
        // kept at 30 before the change, which is what can leave them out of date.
        ValuationInputs loaded = inputs;
        for (PortfolioHolding& holding : loaded.portfolio.holdings) ASSERT_TRUE(keep_ledger(holding.trades, "30"));
        c.change(loaded);
        // Copied after the change, so both sides value the same data. Assigning the trades as a
        // plain vector drops the ledger kept with them and so forces the replay to compare with.
        ValuationInputs fresh = loaded;
        for (PortfolioHolding& holding : fresh.portfolio.holdings) holding.trades = holding.trades.vector();
        EXPECT_EQ(shown(value_portfolio_positions(loaded, Currency::EUR, nullptr, DATE)),
                  shown(value_portfolio_positions(fresh, Currency::EUR, nullptr, DATE)))
            << c.name;
    }
}

// A position's ledger is the one the load kept with the holding's trades,
// in every display currency, rather than a copy per set of figures; at any
// other price it is replayed. It keeps what it points at alive: the
// figures may outlive the data they were valued from.
TEST_F(Valuation, FiguresShareTheKeptLedgerInEveryCurrency) {
    add_instrument("i", "30");
    add_holding("a", "i", {buy("100", "10"), valued_trade("s", TradeType::Sell, "2024-03-01", "40", "20")});
    // On the heap, so the loaded data can be destroyed while the positions valued from it are
    // still in use.
    auto loaded = std::make_unique<ValuationInputs>(inputs);
    ASSERT_TRUE(keep_ledger(loaded->portfolio.holdings[0].trades, "30"));
    const DatedRates rates{"2024-05-31", {{Currency::EUR, "1"}, {Currency::RON, "5"}}};

    const auto in_euros = value_portfolio_positions(*loaded, Currency::EUR, &rates, DATE);
    const auto in_lei = value_portfolio_positions(*loaded, Currency::RON, &rates, DATE);
    ASSERT_EQ(in_euros.size(), 1u);
    ASSERT_EQ(in_lei.size(), 1u);
    EXPECT_TRUE(in_euros[0].ledger.shares_with(in_lei[0].ledger));
    EXPECT_EQ(*in_euros[0].ledger, *holding_ledger(loaded->portfolio.holdings[0].trades, "30"));

    // The kept ledger was made at 30 and does not fit a price of 31, so the valuation has to
    // return another one.
    loaded->portfolio.instruments[0].extras.edit().current_price = "31";
    const auto repriced = value_portfolio_positions(*loaded, Currency::EUR, &rates, DATE);
    ASSERT_EQ(repriced.size(), 1u);
    EXPECT_FALSE(repriced[0].ledger.shares_with(in_euros[0].ledger)) << "replayed at the new price";
    EXPECT_EQ(*repriced[0].ledger, *holding_ledger(loaded->portfolio.holdings[0].trades, "31"));

    loaded.reset();
    ASSERT_EQ(in_lei[0].ledger->sales.size(), 1u);
    EXPECT_EQ(in_lei[0].ledger->sales[0].trade->id, "s") << "the sale's trade outlives the loaded data";
    EXPECT_EQ(in_lei[0].ledger->summary.units, "60");
}

TEST_F(Valuation, DisplayCurrency) {
    add_gain_holding("a", "13");
    auto same = value(DATE, Currency::EUR, nullptr);
    EXPECT_EQ(same[0].display_market_value, 1300);
    EXPECT_EQ(same[0].display_basis, 1000);

    // Without rates an EUR amount cannot be shown in RON, and the displayed net value goes with
    // its parts. The plain net value stays in the holding's own currency and is unaffected.
    auto other = value(DATE, Currency::RON, nullptr);
    EXPECT_FALSE(other[0].display_market_value);
    EXPECT_FALSE(other[0].display_basis);
    EXPECT_EQ(other[0].display_sale_fee, 0) << "a zero fee needs no rate";
    EXPECT_FALSE(other[0].display_sale_tax);
    EXPECT_FALSE(other[0].display_net_value);
    EXPECT_EQ(other[0].net_value, 1300 - 30);

    // At 5 RON per EUR, 1300 becomes 6500, the tax of 30 becomes 150 and the cost of 1000 becomes
    // 5000, so the net value is 6350 and the profit 1350.
    DatedRates rates{"2024-05-31", {{Currency::EUR, "1"}, {Currency::RON, "5"}}};
    auto converted = value(DATE, Currency::RON, &rates);
    EXPECT_EQ(converted[0].display_net_value, 6500 - 150);
    EXPECT_EQ(converted[0].display_net_profit, 6500 - 150 - 5000);
}

TEST(AllocateCents, SharesAddUpExactly) {
    struct Case {
        i128 total;
        std::vector<std::pair<std::string, i128>> weights;
        CentShares shares;
    };
    // 10 over three equal weights is 3 each with a spare cent, which goes to "a", the lowest id.
    // 100 over 1 and 2 is 33.33 and 66.67, so the spare cent goes to "y", whose fraction is
    // larger. Weights that sum to 0 give shares of 0, and the total is not handed out. In the last
    // row, total times weight does not fit 128 bits, so the split cannot rely on that product in
    // i128.
    const std::vector<Case> cases = {
        {10, {{"b", 1}, {"a", 1}, {"c", 1}}, {{"a", 4}, {"b", 3}, {"c", 3}}},
        {100, {{"x", 1}, {"y", 2}}, {{"x", 33}, {"y", 67}}},
        {7, {{"x", 0}, {"y", 0}}, {{"x", 0}, {"y", 0}}},
        {5, {{"ab", 1}, {"a", 1}}, {{"a", 3}, {"ab", 2}}},
        {3, {{"x", 1}, {"zero", 0}, {"y", 1}}, {{"x", 2}, {"y", 1}, {"zero", 0}}},
        {int128::MAX,
         {{"x", int128::MAX / 2}, {"y", int128::MAX / 2}},
         {{"x", int128::MAX / 2 + 1}, {"y", int128::MAX / 2}}},
    };
    for (const Case& c : cases) {
        auto shares = allocate_cents(c.total, c.weights);
        ASSERT_TRUE(shares);
        EXPECT_EQ(*shares, c.shares) << int128::to_string(c.total);
    }
    // Refused are a negative total, a negative weight, and weights whose sum passes the largest
    // 128-bit value, here by 1.
    EXPECT_FALSE(allocate_cents(-1, {{"x", 1}}));
    EXPECT_FALSE(allocate_cents(1, {{"x", -1}}));
    EXPECT_FALSE(allocate_cents(1, {{"x", int128::MAX}, {"y", 1}}));
}

TEST(ConvertWithRates, NeedsBothRatesReadable) {
    // 1000 at 4.97 is 4970. The USD rate is written with a comma and cannot be read, so it counts
    // as no rate, like GBP, which is not in the table.
    DatedRates rates{"2024-05-31", {{Currency::EUR, "1"}, {Currency::RON, "4.97"}, {Currency::USD, "1,08"}}};
    EXPECT_EQ(convert_with_rates(1000, Currency::EUR, Currency::RON, &rates), 4970);
    EXPECT_EQ(convert_with_rates(1000, Currency::EUR, Currency::EUR, nullptr), 1000);
    EXPECT_EQ(convert_with_rates(0, Currency::EUR, Currency::GBP, nullptr), 0);
    EXPECT_FALSE(convert_with_rates(1000, Currency::EUR, Currency::USD, &rates));
    EXPECT_FALSE(convert_with_rates(1000, Currency::EUR, Currency::GBP, &rates));
    EXPECT_FALSE(convert_with_rates(1000, Currency::EUR, Currency::RON, nullptr));
}

TEST_F(Valuation, PortfolioSummaryLine) {
    // No inputs, or inputs without holdings, give no line. With the third argument true there is a
    // line even for an empty portfolio, but without a total.
    EXPECT_FALSE(summarize_portfolio_asset(Locale::En, nullptr, false, Currency::EUR, nullptr, DATE));
    EXPECT_FALSE(summarize_portfolio_asset(Locale::En, &inputs, false, Currency::EUR, nullptr, DATE))
        << "no holdings: no line at all";
    auto unavailable = summarize_portfolio_asset(Locale::En, &inputs, true, Currency::EUR, nullptr, DATE);
    ASSERT_TRUE(unavailable);
    EXPECT_EQ(unavailable->text, "Portfolio unavailable");
    EXPECT_FALSE(unavailable->net_total);

    add_instrument("i", "12");
    // A sold-out holding is enough for a line to appear, yet it is not counted as open, neither
    // here nor in the 2/3 further down, and it adds 0 to the total.
    add_holding("sold", "i", {buy("1", "10"), valued_trade("s", TradeType::Sell, "2024-02-01", "1", "12")});
    auto closed = summarize_portfolio_asset(Locale::En, &inputs, false, Currency::EUR, nullptr, DATE);
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->net_total, 0);
    EXPECT_EQ(closed->text, "0 open holdings · after estimated sale tax and fees");

    add_gain_holding("a", "13");
    add_gain_holding("b", "11");
    // Without a price for "c", one of three open holdings has no net value. The total is then
    // absent, since the sum of the other two could be taken for the whole.
    add_instrument("unpriced", std::nullopt, Currency::EUR, "US");
    add_holding("c", "unpriced", {buy("1", "10")});
    auto partial = summarize_portfolio_asset(Locale::En, &inputs, false, Currency::EUR, nullptr, DATE);
    ASSERT_TRUE(partial);
    EXPECT_EQ(partial->text, "2/3 net values estimated · price, FX, tax or fee details missing");
    EXPECT_FALSE(partial->net_total);

    // Drops "c", the holding added last, so "a" and "b" give 1270 + 1090 = 2360.
    inputs.portfolio.holdings.pop_back();
    auto complete = summarize_portfolio_asset(Locale::En, &inputs, false, Currency::EUR, nullptr, DATE);
    ASSERT_TRUE(complete);
    EXPECT_EQ(complete->net_total, 1300 - 30 + 1100 - 10);
    EXPECT_EQ(complete->text, "2 open holdings · after estimated sale tax and fees");
}

}  // namespace
}  // namespace norvex::portfolio
