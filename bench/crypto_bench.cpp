#include "security/crypto.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// 100,000 fields of 40 characters (the padded size of an amount), encrypted
// and then decrypted under one key: 200,000 operations per iteration.
void BM_EncryptThenDecrypt100kFields(benchmark::State& state) {
    using namespace norvex::crypto;
    const PersonalKey key = *import_personal_key(std::string(64, 'a'));
    const std::string amount = std::string(33, ' ') + "1234.56";
    constexpr int FIELDS = 100'000;
    std::vector<std::string> fields(FIELDS);
    for (auto _ : state) {
        for (int i = 0; i < FIELDS; ++i) {
            fields[i] = *encrypt_field(key, 42, "portfolio/trades/units", amount);
        }
        for (int i = 0; i < FIELDS; ++i) {
            benchmark::DoNotOptimize(decrypt_field(key, 42, "portfolio/trades/units", fields[i]));
        }
    }
    state.SetItemsProcessed(state.iterations() * FIELDS * 2);
}
BENCHMARK(BM_EncryptThenDecrypt100kFields)->Unit(benchmark::kMillisecond);

}  // namespace
