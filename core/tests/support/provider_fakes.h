#pragma once
// A loopback HTTPS server that impersonates every price provider at once,
// with the environment that points the fetches at it (its test authority
// trusted, certificate checks on) and a fixed wall clock.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "json/value.h"
#include "json/writer.h"
#include "market/provider_quotes.h"
#include "net/http.h"
#include "support/https_test_server.h"
#include "support/job_testing.h"
#include "support/server_job_test.h"

namespace norvex::testing {

// 2025-03-07T14:05:09.123Z, the wall clock of every fetch in these tests.
inline std::chrono::system_clock::time_point fake_now() {
    using namespace std::chrono;
    return system_clock::time_point(sys_days(year(2025) / March / 7) + hours(14) + minutes(5) + seconds(9) +
                                    milliseconds(123));
}
inline constexpr std::string_view FAKE_FETCHED_AT = "2025-03-07T14:05:09.123Z";
// Milliseconds since the epoch of fake_now().
inline constexpr std::int64_t FAKE_NOW_MILLIS = 1741356309123;

inline std::string percent_decode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// The query of a request target as decoded (key, value) pairs in order.
inline std::vector<std::pair<std::string, std::string>> query_pairs(std::string_view target) {
    std::vector<std::pair<std::string, std::string>> pairs;
    const std::size_t question = target.find('?');
    if (question == std::string_view::npos) return pairs;
    std::string_view rest = target.substr(question + 1);
    while (!rest.empty()) {
        const std::size_t amp = rest.find('&');
        std::string_view part = rest.substr(0, amp);
        const std::size_t eq = part.find('=');
        pairs.emplace_back(percent_decode(part.substr(0, eq)),
                           eq == std::string_view::npos ? std::string() : percent_decode(part.substr(eq + 1)));
        if (amp == std::string_view::npos) break;
        rest.remove_prefix(amp + 1);
    }
    return pairs;
}

inline std::optional<std::string> query_value(std::string_view target, std::string_view key) {
    for (auto& [name, value] : query_pairs(target)) {
        if (name == key) return value;
    }
    return std::nullopt;
}

class ProviderFake : public ::testing::Test {
protected:
    price_feeds::ProviderEnvironment environment() const {
        price_feeds::ProviderEnvironment env;
        env.endpoints = price_feeds::ProviderEndpoints::all_at(server.base_url());
        env.trust_anchors_pem = server.ca_pem();
        env.clock = clock;
        // Far past what loopback takes under the sanitizers on a loaded
        // machine; a test of the limit sets its own.
        env.timeout = std::chrono::minutes(1);
        return env;
    }

    // The wall clock of the fetches; tests may move it.
    std::function<std::chrono::system_clock::time_point()> clock = [] { return fake_now(); };

    price_feeds::ProviderQuotes fetch(std::vector<price_feeds::ProviderRequestItem> requests,
                                      price_feeds::ProviderId provider, std::string_view api_key = "key-1",
                                      std::uint64_t spacing_ms = 0,
                                      price_feeds::SyncCancelToken cancel = price_feeds::SyncCancelToken()) {
        return job_result(price_feeds::fetch_provider_quote(std::move(requests), provider, SecretString(api_key),
                                                            std::nullopt, spacing_ms, std::move(cancel),
                                                            environment()));
    }

    static price_feeds::ProviderRequestItem item(std::string key, std::string symbol,
                                                 std::string preferred_price = "last_trade", std::string venue = "",
                                                 format::Currency currency = format::Currency::USD) {
        price_feeds::ProviderRequestItem request;
        request.key = std::move(key);
        request.symbol = std::move(symbol);
        request.preferred_price = std::move(preferred_price);
        request.venue = std::move(venue);
        request.quote_currency = currency;
        return request;
    }

    // The targets (path and query) the server saw, in order.
    std::vector<std::string> targets() const {
        std::vector<std::string> seen;
        for (const auto& request : server.requests()) seen.push_back(request.target);
        return seen;
    }

    void answer(std::string path, int status, std::string body) {
        server.route("GET", std::move(path), CannedResponse{status, std::move(body), "application/json", {}, {}});
    }

    HttpsTestServer server;
};

// The fake server also answers as the product's server (the exchange
// snapshots), whose client checks the test authority process-wide.
class ServerProviderFake : public ProviderFake {
protected:
    void SetUp() override { http::set_test_trust_anchors(server.ca_pem()); }
    void TearDown() override { http::set_test_trust_anchors(std::nullopt); }

    // A client of the fake server, signed in with the token "t".
    api::NorvexClient signed_in_client() { return test_client(server, "t"); }
};

inline constexpr std::string_view BSE_SNAPSHOT_PATH = "/api/v1/market-data/bse/shares";
inline constexpr std::string_view BVB_SNAPSHOT_PATH = "/api/v1/market-data/bvb/shares";

// A BVB snapshot answer: `regulated_page` as the regulated market's page and
// an empty aero page.
inline std::string bvb_snapshot_body(std::string_view regulated_page, std::string_view fetched_at) {
    json::Object pages;
    pages.insert("regulated", std::string(regulated_page));
    pages.insert("aero", "");
    json::Object body;
    body.insert("source", "s");
    body.insert("source_url", "u");
    body.insert("fetched_at", std::string(fetched_at));
    body.insert("pages", std::move(pages));
    return json::to_compact(json::Value(std::move(body)));
}

}  // namespace norvex::testing
