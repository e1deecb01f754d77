// Server requests on the shared two-worker runtime against the loopback
// HTTPS test server: many slow requests at once (they must overlap, the two
// workers being no limit), and the per-request overhead of small requests
// over one pooled connection.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <latch>
#include <memory>
#include <vector>

#include "net/client.h"
#include "net/runtime.h"
#include "support/https_test_server.h"
#include "support/job_testing.h"

namespace {

using namespace std::chrono_literals;
using norvex::api::Method;
using norvex::api::NorvexClient;
using Clock = std::chrono::steady_clock;

// Created on first use and never deleted, so it outlives every client and job still around at
// exit. The server's certificate authority is registered as trusted here, before the address can
// reach any client.
norvex::testing::HttpsTestServer& server() {
    static norvex::testing::HttpsTestServer* const instance = [] {
        auto* made = new norvex::testing::HttpsTestServer();
        made->route("GET", "/api/v1/slow", norvex::testing::CannedResponse{200, "{}", "application/json", {}, 200ms});
        made->route("GET", "/api/v1/small",
                    norvex::testing::CannedResponse{200, R"({"ok":true})", "application/json", {}, {}});
        norvex::http::set_test_trust_anchors(made->ca_pem());
        return made;
    }();
    return *instance;
}

// The address comes from server(), so calling this starts the server and registers its certificate
// authority before the client exists.
NorvexClient make_client() {
    auto client = NorvexClient::create(server().base_url(), norvex::SecretString(std::string_view("bench-token")),
                                       norvex::Locale::En);
    return *client;
}

void BM_ThirtyTwoDelayedRequestsAtOnce(benchmark::State& state) {
    NorvexClient client = make_client();
    for (auto _ : state) {
        // The count must equal the number of requests spawned below, or the wait would never end
        // or end early. One after another, 32 requests of 200 ms would take 6.4 s, and two at a
        // time 3.2 s; overlapping, they come close to 200 ms.
        std::latch done(32);
        std::vector<norvex::runtime::JoinHandle<norvex::Result<norvex::SecretString, norvex::api::ApiError>>> handles;
        for (int i = 0; i < 32; ++i) {
            handles.push_back(norvex::runtime::spawn(client.send(Method::Get, "/api/v1/slow", std::nullopt)));
            // The callback holds a reference to the latch, which stays valid because the wait
            // below lasts until all 32 callbacks have counted down.
            handles.back().on_complete([&done] { done.count_down(); });
        }
        done.wait();
        for (auto& handle : handles) {
            auto outcome = handle.try_take();
            if (!outcome || !outcome->has_value() || !outcome->value().has_value())
                state.SkipWithError("request failed");
        }
    }
}
// Real time is measured because this thread spends the iteration waiting and uses hardly any CPU.
BENCHMARK(BM_ThirtyTwoDelayedRequestsAtOnce)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_SequentialSmallRequests(benchmark::State& state) {
    NorvexClient client = make_client();
    // The first request opens the pooled connection.
    (void)norvex::testing::run_job(client.send(Method::Get, "/api/v1/small", std::nullopt));
    std::vector<double> micros;
    micros.reserve(1000);
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            const Clock::time_point started = Clock::now();
            auto outcome = norvex::testing::run_job(client.send(Method::Get, "/api/v1/small", std::nullopt));
            // Times each request alone, from before the job is created until its outcome is back
            // on this thread.
            micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - started).count());
            if (!outcome || !outcome->has_value() || !outcome->value().has_value())
                state.SkipWithError("request failed");
        }
    }
    std::sort(micros.begin(), micros.end());
    // With the 1000 samples of the single iteration, the sorted entries 500 and 900 are taken.
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p90_us"] = micros[micros.size() * 9 / 10];
    // The server is shared by both benchmarks, so connections opened by the other one earlier in
    // the same run are in this count too.
    state.counters["connections"] = static_cast<double>(server().connections());
}
BENCHMARK(BM_SequentialSmallRequests)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
