// Checking the largest proposal the limits allow (1,000 positions, 10,000
// transactions and 10,000 unprocessed events), from its parsed value.

#include <benchmark/benchmark.h>

#include <string>

#include "imports/imports.h"

namespace {

using namespace norvex;

// Builds the proposal through the typed structs and returns it as a JSON value, so the benchmark
// starts after text parsing and covers the validation alone.
json::Value largest_proposal() {
    imports::ImportProposal proposal;
    proposal.source.name = "Statement";
    proposal.brokers.push_back(
        {"b", std::nullopt, "Broker", std::nullopt, std::nullopt, "EUR", std::nullopt, std::nullopt});
    for (int i = 0; i < 1000; ++i) {
        imports::ImportPosition position;
        position.ref = "p" + std::to_string(i);
        position.broker_ref = "b";
        position.instrument = imports::ImportInstrument{
            "T" + std::to_string(i), "XETR", "EUR", "ETF", std::nullopt, "IE", "IE", "Name", "last_trade"};
        position.income_country = "IE";
        proposal.positions.push_back(std::move(position));
    }
    for (int i = 0; i < 10000; ++i) {
        imports::ImportTransaction trade;
        trade.ref = "t" + std::to_string(i);
        // The remainder spreads trades and unprocessed events evenly, ten of each per position:
        // t1234 belongs to p234, which the loop above has defined.
        trade.position_ref = "p" + std::to_string(i % 1000);
        trade.source_row = "Trades row " + std::to_string(i);
        trade.traded_on = "2025-01-15";
        trade.units = "10";
        trade.unit_price = "128.40";
        // Starts at 1 and differs for every trade, although all of them share one date.
        trade.sequence = i + 1;
        proposal.transactions.push_back(std::move(trade));
        proposal.unprocessed.push_back({"Dividends row " + std::to_string(i), "p" + std::to_string(i % 1000),
                                        "dividend", "recorded separately", false});
    }
    return proposal.to_json_value();
}

void BM_ValidateLargestProposal(benchmark::State& state) {
    // Built once outside the loop; each pass validates the same document.
    const json::Value document = largest_proposal();
    for (auto _ : state) {
        auto proposal = imports::validate_proposal(document);
        // A rejected document is reported as an error, so a quick refusal cannot pass for a fast
        // validation.
        if (!proposal) state.SkipWithError("the proposal did not validate");
        benchmark::DoNotOptimize(proposal);
    }
}
BENCHMARK(BM_ValidateLargestProposal)->Unit(benchmark::kMillisecond);

}  // namespace
