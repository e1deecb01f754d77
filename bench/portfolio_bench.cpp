/*
 * Times three stages of work on one generated account: replaying the trades of each holding into a
 * ledger, valuing the positions, and decoding the encrypted form of the same data.
 * generated_inputs builds the plain account from counters, with no random source, so each run
 * works on equal data. The first two benchmarks read it directly. For the third, the wire
 * generators encrypt its personal fields under one key and account number, and the decoders are
 * given that same pair. The data is built before the timed loops start, and throughput is counted
 * in trades, so the three rates can be compared.
 */
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "portfolio/decode.h"
#include "portfolio/ledger.h"
#include "portfolio/portfolio.h"
#include "portfolio/valuation.h"
#include "security/crypto.h"

// A large account: 2,000 holdings of 50 trades each (100,000 trades), half of
// them taxed per sale and half once a year, priced, at brokers with fees.
namespace {

using namespace norvex;
using namespace norvex::portfolio;

// Both counts also scale the items reported by the benchmarks, 2,000 * 50 = 100,000 trades an
// iteration, so the generators and the rates change together.
constexpr int HOLDINGS = 2000;
// The dates depend on this count. With 50 trades the last possible date is 2023-08-28; a 61st
// trade (i = 60, day 1500) would fall after the valuation date of 2024-06-01.
constexpr int TRADES_PER_HOLDING = 50;

// Counts in months of 28 days and years of 12 * 28 = 336 days, so no day number gives a date
// missing from the calendar and a larger number always gives a later date. Day 1231, the largest
// used here, is year 2020 + 3, month 1 + 43 % 12 = 8 and day 1 + 27, hence 2023-08-28.
std::string date_of(int day) {
    // Days of 2020-2023, all valid dates.
    const int year = 2020 + day / 336;
    const int month = 1 + (day / 28) % 12;
    const int day_of_month = 1 + day % 28;
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day_of_month);
    return text;
}

// Builds an id in the shape of a UUID: the index in hex in front, the character code of the first
// letter of `kind` at the end. Kinds that share an index therefore still differ, and kinds with
// the same first letter would collide. id_of("t", 1) is 00000001-0000-4000-8000-000000000074.
std::string id_of(const char* kind, int index) {
    // 32 hex digits, four hyphens and the closing zero take exactly 37 bytes.
    char text[37];
    std::snprintf(text, sizeof text, "%08x-0000-4000-8000-%012x", index, static_cast<unsigned>(kind[0]));
    return text;
}

// Every fifth trade sells a fifth of what the previous four bought.
std::vector<Trade> trades_of(int holding) {
    std::vector<Trade> trades;
    trades.reserve(TRADES_PER_HOLDING);
    for (int i = 0; i < TRADES_PER_HOLDING; ++i) {
        Trade trade;
        // Numbers trades across the whole account, 0 to 99,999, so no two holdings share a trade
        // id. The encryption paths in generated_wire_portfolio contain this id.
        trade.id = id_of("t", holding * TRADES_PER_HOLDING + i);
        trade.revision = 1;
        // Trades of a holding are 25 days apart and the shift by holding is at most 6 days, so
        // dates rise strictly and no two fall on one day. That is why the same sequence number can
        // serve for each trade.
        trade.traded_on = date_of(i * 25 + holding % 7);
        trade.sequence = 1;
        const bool sell = i % 5 == 4;
        trade.type = sell ? TradeType::Sell : TradeType::Buy;
        // Four buys of 10.5 make 42 units and the sale takes 8.4, so a holding never sells more
        // than it has. Each group of five leaves 33.6 units, and the ten groups leave 336.
        trade.units = sell ? "8.4" : "10.5";
        char price[16];
        // Cycles from 90.125 to 129.125, so sales meet purchase prices both above and below their
        // own.
        std::snprintf(price, sizeof price, "%d.125", 90 + (i * 7 + holding) % 40);
        trade.unit_price = price;
        trade.commission = "1.99";
        trades.push_back(std::move(trade));
    }
    return trades;
}

ValuationInputs generated_inputs() {
    ValuationInputs inputs;
    for (int b = 0; b < 4; ++b) {
        Broker broker;
        broker.id = id_of("b", b);
        broker.display_name = "Broker " + std::to_string(b);
        broker.account_name = "Main";
        broker.sale_fee_rate = "0.25";
        broker.sale_periods = {{"RO", "", b % 2 == 0 ? "yes" : "no"}};
        inputs.brokers.push_back(std::move(broker));
    }
    inputs.profile_residence = "RO";
    inputs.tax_settings.periods = {{"2019-01-01", "RO", format::Currency::RON, "8", "10"}};
    for (int b = 0; b < 4; ++b) {
        tax::BrokerRule rule;
        // Must be the id given to the broker above, as this is what ties the rule to it.
        rule.broker_id = id_of("b", b);
        rule.residence = "RO";
        rule.from = "2019-01-01";
        rule.kind = tax::TaxEventKind::Sale;
        rule.policy.rate = "10";
        rule.policy.withholding = b % 2 == 0 ? "domestic" : "none";
        rule.policy.withholding_rate = b % 2 == 0 ? "1" : "";
        // Brokers 0 and 2 tax each sale with domestic withholding, brokers 1 and 3 once a year
        // without it. Holdings go to brokers by h % 4, so 1,000 fall under each regime.
        rule.policy.regime = b % 2 == 0 ? tax::Regime::PerSale : tax::Regime::Annual;
        inputs.tax_settings.rules.push_back(std::move(rule));
    }
    for (int h = 0; h < HOLDINGS; ++h) {
        Instrument instrument;
        instrument.id = id_of("i", h);
        // Currency, asset type and income country follow remainders by 3, 4 and 5, so their
        // combinations repeat only after 60 holdings. The type shares its divisor with the broker:
        // the shares all sit at broker 0 and the ETFs at the other three.
        instrument.listing =
            Listing{"TICK" + std::to_string(h), "XETR", h % 3 == 0 ? format::Currency::EUR : format::Currency::RON};
        instrument.asset_type = h % 4 == 0 ? "share" : "ETF";
        instrument.preferred_price = "last_trade";
        instrument.extras.edit().income_country = h % 5 == 0 ? "US" : "DE";
        instrument.name = "Instrument " + std::to_string(h);
        char price[16];
        std::snprintf(price, sizeof price, "%d.5", 100 + h % 50);
        instrument.extras.edit().current_price = std::string(price);
        instrument.extras.edit().current_price_quoted_on = "2024-05-31";
        inputs.portfolio.instruments.push_back(std::move(instrument));

        PortfolioHolding holding;
        holding.id = id_of("h", h);
        // Links by rebuilding the ids from the same kind and index as above: one instrument per
        // holding, and 500 holdings per broker.
        holding.broker_id = id_of("b", h % 4);
        holding.instrument_id = id_of("i", h);
        holding.trades = trades_of(h);
        holding.ledger_revision = 1;
        holding.details_revision = 1;
        inputs.portfolio.holdings.push_back(std::move(holding));
    }
    return inputs;
}

const exchange_rates::DatedRates& rates() {
    // Amounts per one euro. The object is static because callers take its address, and it has to
    // outlive the call.
    static const exchange_rates::DatedRates rates{
        "2024-05-31",
        {{format::Currency::EUR, "1"}, {format::Currency::RON, "4.9750"}, {format::Currency::USD, "1.0812"}}};
    return rates;
}

// Every holding's ledger at its current price. Each ledger is dropped at
// once, so this shows the replay itself; the valuation below keeps all of
// them (about 100 MB of records) as its result does.
void BM_PortfolioLedgers(benchmark::State& state) {
    const ValuationInputs inputs = generated_inputs();
    for (auto _ : state) {
        for (const PortfolioHolding& holding : inputs.portfolio.holdings) {
            // Each holding gets the same price of 120.5 here, not that of its instrument.
            // DoNotOptimize keeps the compiler from dropping a ledger that nothing reads.
            benchmark::DoNotOptimize(holding_ledger(holding.trades, std::string("120.5")));
        }
    }
    state.SetItemsProcessed(state.iterations() * HOLDINGS * TRADES_PER_HOLDING);
}
BENCHMARK(BM_PortfolioLedgers)->Unit(benchmark::kMillisecond);

// What the investments page computes on every frame: ledger, fee, tax and
// display figures of every position.
void BM_ValuePortfolioPositions(benchmark::State& state) {
    const ValuationInputs inputs = generated_inputs();
    std::size_t valued = 0;
    for (auto _ : state) {
        auto positions = value_portfolio_positions(inputs, format::Currency::EUR, &rates(), "2024-06-01");
        // Reset in each iteration, so the counter reports the positions of one valuation and not a
        // sum that grows with the number of iterations.
        valued = 0;
        for (const ValuedPosition& position : positions) valued += position.display_net_value.has_value();
        benchmark::DoNotOptimize(positions);
    }
    state.counters["positions_with_net_value"] = static_cast<double>(valued);
    state.SetItemsProcessed(state.iterations() * HOLDINGS * TRADES_PER_HOLDING);
}
BENCHMARK(BM_ValuePortfolioPositions)->Unit(benchmark::kMillisecond);

// Passed to both seal and the decoders; the two sides have to agree on it.
constexpr std::uint64_t ACCOUNT = 4242;

const crypto::PersonalKey& bench_key() {
    // Imported on the first call and kept, so that sealing and decoding share one key object.
    static const crypto::PersonalKey key = *crypto::import_personal_key(std::string(64, 'b'));
    return key;
}

std::string seal(const std::string& path, std::string text, std::size_t fill = 0) {
    // Pads with spaces up to `fill` and never shortens: "10.5" with a fill of 40 gains 36 spaces,
    // while the default of 0 leaves the text as it is.
    if (text.size() < fill) text.resize(fill, ' ');
    return *crypto::encrypt_field(bench_key(), ACCOUNT, path, text);
}

// The same account as the server sends it: every personal field encrypted,
// amounts filled to 40 characters.
WirePortfolio generated_wire_portfolio() {
    const ValuationInputs inputs = generated_inputs();
    WirePortfolio wire;
    for (const Instrument& instrument : inputs.portfolio.instruments) {
        WireInstrument out;
        out.id = instrument.id;
        out.listing = instrument.listing;
        out.asset_type = instrument.asset_type;
        out.preferred_price = instrument.preferred_price;
        out.details_revision = 1;
        out.income_country = instrument.extras->income_country;
        out.name_encrypted = seal("portfolio/instruments/" + instrument.id + "/name", instrument.name);
        out.current_price = instrument.extras->current_price;
        out.current_price_quoted_on = instrument.extras->current_price_quoted_on;
        wire.instruments.push_back(std::move(out));
    }
    for (const PortfolioHolding& holding : inputs.portfolio.holdings) {
        WirePortfolioHolding out;
        out.id = holding.id;
        out.broker_id = holding.broker_id;
        out.instrument_id = holding.instrument_id;
        out.ledger_revision = 1;
        out.details_revision = 1;
        for (const Trade& trade : holding.trades) {
            // The trade type is part of the path: buys are sealed under purchases/, sales under
            // sales/. A new trade type would need its own case here, as anything but Buy counts as
            // a sale.
            const std::string prefix =
                std::string("portfolio/") + (trade.type == TradeType::Buy ? "purchases/" : "sales/") + trade.id + "/";
            WireTrade t;
            t.id = trade.id;
            t.type = trade.type;
            t.revision = trade.revision;
            t.traded_on = trade.traded_on;
            t.sequence = trade.sequence;
            t.units_encrypted = seal(prefix + "units", trade.units, 40);
            t.unit_price_encrypted = seal(prefix + "unit_price", trade.unit_price, 40);
            t.commission_encrypted = seal(prefix + "commission", trade.commission, 40);
            out.transactions.push_back(std::move(t));
        }
        wire.holdings.push_back(std::move(out));
    }
    return wire;
}

std::vector<WireBroker> generated_wire_brokers() {
    std::vector<WireBroker> brokers;
    // Binding the loop to a member of the returned object keeps that whole temporary alive until
    // the loop ends. An accessor returning a reference in its place would not do so before C++23.
    for (const Broker& broker : generated_inputs().brokers) {
        WireBroker out;
        out.id = broker.id;
        out.revision = 1;
        out.display_name_encrypted = seal("brokers/" + broker.id + "/display_name", broker.display_name);
        out.account_name_encrypted = seal("brokers/" + broker.id + "/account_name", broker.account_name);
        out.sale_fee_rate_encrypted = seal("brokers/" + broker.id + "/sale_fee_rate", broker.sale_fee_rate, 40);
        out.base_currency = "RON";
        // The residence is sealed under the same path as the profile's own in BM_DecodePortfolio,
        // with the same value.
        out.treatments = {WireBrokerTreatment{1, seal("profile/tax-residence", "RO"), "yes", std::nullopt, std::nullopt,
                                              "2020-01-01"}};
        brokers.push_back(std::move(out));
    }
    return brokers;
}

// What the account load does with the server's portfolio and brokers:
// 300,000 fields decrypted, every holding replayed as a check.
void BM_DecodePortfolio(benchmark::State& state) {
    const WirePortfolio wire = generated_wire_portfolio();
    const std::vector<WireBroker> brokers = generated_wire_brokers();
    // Sealed ahead of the loop like the rest, so the time shows decoding without the cost of
    // encryption.
    const std::string residence = seal("profile/tax-residence", "RO");
    for (auto _ : state) {
        auto portfolio = decode_portfolio_positions(bench_key(), ACCOUNT, wire);
        if (!portfolio) state.SkipWithError(portfolio.error().c_str());
        auto decoded_brokers = decode_brokers(bench_key(), ACCOUNT, residence, std::nullopt, "2024-06-01", brokers);
        if (!decoded_brokers) state.SkipWithError(decoded_brokers.error().c_str());
        benchmark::DoNotOptimize(portfolio);
        benchmark::DoNotOptimize(decoded_brokers);
    }
    state.SetItemsProcessed(state.iterations() * HOLDINGS * TRADES_PER_HOLDING);
}
BENCHMARK(BM_DecodePortfolio)->Unit(benchmark::kMillisecond);

}  // namespace
