// The import review prepares the whole proposal again at every choice the
// user makes, on the UI thread: a proposal at its size limits (1,000
// positions, 10,000 rows) against an account that already holds half of
// them must stay well inside one frame budget of interaction.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "imports/context.h"
#include "imports/preparation.h"

namespace {

using namespace norvex;
using imports::ImportProposal;

// These sizes also set the count the benchmark checks: 1,000 x 10 rows. Positions 0 to 499 have a
// holding in the account, 500 to 999 do not.
constexpr int POSITIONS = 1000;
constexpr int ROWS_PER_POSITION = 10;
constexpr int EXISTING = POSITIONS / 2;

// The kind keeps the id ranges of brokers (1), instruments (2), holdings (3) and trades (4) apart,
// so equal numbers do not collide. uuid(4, 12) ends in 00c; the text is 36 characters and fits the
// buffer with its terminator.
std::string uuid(unsigned kind, unsigned n) {
    char text[40];
    std::snprintf(text, sizeof text, "%08x-0000-4000-8000-%012x", kind, n);
    return text;
}

// Used by both the account and the proposal, so position i below EXISTING names the same listing
// as instrument i.
std::string ticker(int n) { return "T" + std::to_string(n); }

// Days stop at 28, so the date exists in every month: 0 gives 2023-01-01 and 8 gives 2023-09-09.
std::string date(int n) {
    char text[16];
    std::snprintf(text, sizeof text, "2023-%02d-%02d", 1 + n % 12, 1 + n % 28);
    return text;
}

imports::DecryptedContext account() {
    imports::DecryptedContext context;
    context.detail = "full";
    context.history_complete = true;
    context.account_id = 7;
    context.tax_residence = "RO";
    portfolio::Broker broker;
    broker.id = uuid(1, 0);
    broker.display_name = "Broker";
    context.brokers.push_back(broker);
    for (int i = 0; i < EXISTING; ++i) {
        portfolio::Instrument instrument;
        instrument.id = uuid(2, i);
        instrument.listing = portfolio::Listing{ticker(i), "XETRA", format::Currency::EUR};
        instrument.asset_type = "share";
        instrument.preferred_price = "last_trade";
        instrument.extras.edit().income_country = "DE";
        context.instruments.push_back(instrument);
        portfolio::PortfolioHolding holding;
        holding.id = uuid(3, i);
        holding.broker_id = broker.id;
        holding.instrument_id = instrument.id;
        for (int t = 0; t < ROWS_PER_POSITION; ++t) {
            portfolio::Trade trade;
            // Numbered across all holdings so that no id repeats: trade 2 of holding 3 is number
            // 32.
            trade.id = uuid(4, i * ROWS_PER_POSITION + t);
            // The remainder keeps the month to one digit after the written 0; the tenth trade
            // falls in January again. All of these dates lie before the proposal's 2023 purchases.
            trade.traded_on = "2022-0" + std::to_string(1 + t % 9) + "-15";
            trade.units = "10";
            trade.unit_price = "100.5";
            trade.commission = "1";
            holding.trades.push_back(trade);
        }
        context.holdings.push_back(holding);
    }
    return context;
}

// Each position proposes its listing at the account's broker: the first
// half exist, the rest are new. Nine purchases and one sale per position.
ImportProposal proposal() {
    ImportProposal proposal;
    proposal.source.name = "Statement";
    imports::ImportBroker broker;
    broker.ref = "b";
    // The same id as the account's broker, which ties the proposal to it.
    broker.id = uuid(1, 0);
    proposal.brokers.push_back(broker);
    for (int i = 0; i < POSITIONS; ++i) {
        imports::ImportPosition position;
        position.ref = "p" + std::to_string(i);
        position.broker_ref = "b";
        imports::ImportInstrument instrument;
        instrument.ticker = ticker(i);
        instrument.exchange = "XETRA";
        instrument.currency = "EUR";
        instrument.asset_type = "share";
        instrument.income_country = "DE";
        position.instrument = instrument;
        proposal.positions.push_back(position);
        for (int t = 0; t < ROWS_PER_POSITION; ++t) {
            imports::ImportTransaction row;
            // Unique over the whole proposal, as r37 is row 7 of position 3, while source_row
            // starts again at 0 for each position.
            row.ref = "r" + std::to_string(i * ROWS_PER_POSITION + t);
            row.position_ref = position.ref;
            row.source_row = std::to_string(t);
            // The last row is the sale, dated after every purchase. The nine purchases add up to
            // 21.6 units (2.0 to 2.8), so selling 3 is covered even for a position the account
            // does not hold yet.
            const bool sale = t == ROWS_PER_POSITION - 1;
            row.type = sale ? portfolio::TradeType::Sell : portfolio::TradeType::Buy;
            row.traded_on = sale ? "2024-06-28" : date(t);
            row.units = sale ? "3" : "2." + std::to_string(t);
            row.unit_price = "101.25";
            row.commission = "0.5";
            row.reference = "ORD-" + row.ref;
            proposal.transactions.push_back(row);
        }
    }
    return proposal;
}

// The account and the proposal are built once before the loop, so their construction is not part
// of the time.
void BM_PrepareImport(benchmark::State& state) {
    const imports::DecryptedContext context = account();
    const ImportProposal proposed = proposal();
    // The review reruns with the choices the first run returned.
    imports::ImportChoices choices;
    auto first = imports::prepare_import(proposed, context, choices);
    // Every row must be importable, or the loop would time a smaller job than the 10,000 rows it
    // stands for.
    if (!first || first->importable_transaction_count != POSITIONS * ROWS_PER_POSITION) {
        state.SkipWithError("the proposal does not prepare cleanly");
        return;
    }
    for (auto _ : state) {
        // A fresh copy for each pass, so all of them start from the same choices; the copying is
        // inside the measured time.
        imports::ImportChoices rerun = choices;
        auto prepared = imports::prepare_import(proposed, context, rerun);
        benchmark::DoNotOptimize(prepared);
    }
}
BENCHMARK(BM_PrepareImport)->Unit(benchmark::kMillisecond);

}  // namespace
