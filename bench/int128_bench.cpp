/*
 * Times turning the lowest 128-bit value into text, with DoNotOptimize keeping each result from
 * being discarded.
 */
#include "base/int128.h"

#include <benchmark/benchmark.h>

namespace {

void BM_Int128ToString(benchmark::State& state) {
    norvex::int128::i128 value = norvex::int128::MIN;
    for (auto _ : state) {
        benchmark::DoNotOptimize(norvex::int128::to_string(value));
    }
}
BENCHMARK(BM_Int128ToString);

}  // namespace
