// Reading a 10 MB array of instrument-like records into typed records, the
// shape of the largest answers the server sends: through read_body (size
// check, UTF-8 check, typed read) as every answer is read, through the typed
// reader alone, and into dynamic values. The peers (simdjson, RapidJSON)
// read the same answer in norvex_peer_bench (peers/).

#include <benchmark/benchmark.h>

#include <string>

#include "json/body.h"
#include "json_instruments.h"

namespace {

using namespace norvex;
using bench::instrument_array;
using bench::instrument_record;

void BM_JsonReadBodyInstruments(benchmark::State& state) {
    const std::string body = instrument_array(bench::ANSWER_BYTES);
    const auto codec = json::list_of(instrument_record());
    std::size_t count = 0;
    for (auto _ : state) {
        auto instruments = json::read_body(body, codec);
        if (!instruments) {
            state.SkipWithError(instruments.error().description.c_str());
            return;
        }
        count = instruments->size();
        benchmark::DoNotOptimize(instruments->data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
    state.counters["records"] = static_cast<double>(count);
}
BENCHMARK(BM_JsonReadBodyInstruments)->Unit(benchmark::kMillisecond);

void BM_JsonReadInstruments(benchmark::State& state) {
    const std::string body = instrument_array(bench::ANSWER_BYTES);
    const auto codec = json::list_of(instrument_record());
    std::size_t count = 0;
    for (auto _ : state) {
        auto instruments = json::read_json(body, codec);
        if (!instruments) {
            state.SkipWithError(instruments.error().description.c_str());
            return;
        }
        count = instruments->size();
        benchmark::DoNotOptimize(instruments->data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
    state.counters["records"] = static_cast<double>(count);
}
BENCHMARK(BM_JsonReadInstruments)->Unit(benchmark::kMillisecond);

void BM_JsonParseValue(benchmark::State& state) {
    const std::string body = instrument_array(bench::ANSWER_BYTES);
    for (auto _ : state) {
        auto value = json::parse(body);
        benchmark::DoNotOptimize(value.has_value());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_JsonParseValue)->Unit(benchmark::kMillisecond);

}  // namespace
