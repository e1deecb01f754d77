/*
 * Times the text formatting of money and timestamps, and the wide integer arithmetic behind
 * amounts. DoNotOptimize keeps each unused result from being optimised away.
 */
#include <benchmark/benchmark.h>

#include "money/decimal.h"
#include "money/format.h"
#include "money/format_dates.h"

namespace {

using namespace norvex;

void BM_MoneyText(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(format::money(Locale::Hu, int128::i128(123456789), format::Currency::EUR));
    }
}
BENCHMARK(BM_MoneyText);

void BM_FormatTimestamp(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(format::format_timestamp(Locale::En, "2024-03-05T14:03:07.250+02:00", "%H:%M:%S"));
    }
}
BENCHMARK(BM_FormatTimestamp);

// The ledger's cent conversion: units x price at 10^16, divided by 10^16.
void BM_WideCents(benchmark::State& state) {
    // Multiplied once outside the loop, so only the division is timed: the product is about 1.2 x
    // 10^23, which gives about 12.19 million cents.
    const auto product = portfolio::wide_mul(portfolio::Wide320::from_u128(123'456'789'000), 987'654'321'000).value();
    for (auto _ : state) benchmark::DoNotOptimize(portfolio::wide_cents(product));
}
BENCHMARK(BM_WideCents);

// A divisor past 64 bits takes the bit-at-a-time division.
void BM_MulDivRoundWideDivisor(benchmark::State& state) {
    // The quotient is about 3/35 of MAX, so it fits in 128 bits although the product does not.
    const int128::i128 d = int128::MAX / 3;
    for (auto _ : state) benchmark::DoNotOptimize(portfolio::mul_div_round(int128::MAX / 5, int128::MAX / 7, d));
}
BENCHMARK(BM_MulDivRoundWideDivisor);

}  // namespace
