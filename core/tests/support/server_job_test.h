#pragma once
// The fixture of tests whose jobs talk to the product's server: a loopback
// HTTPS server whose test authority the client trusts, a client signed in
// with the token "tok", and a job run to its end on the shared runtime.

#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <utility>

#include "net/client.h"
#include "net/http.h"
#include "support/https_test_server.h"
#include "support/job_testing.h"

namespace norvex::testing {

// A client of the test server, signed in with `token`.
inline api::NorvexClient test_client(const HttpsTestServer& server, std::string_view token) {
    auto made = api::NorvexClient::create(server.base_url(), SecretString(token), Locale::En);
    EXPECT_TRUE(made.has_value());
    return *made;
}

class ServerJobTest : public ::testing::Test {
protected:
    void SetUp() override { http::set_test_trust_anchors(server.ca_pem()); }
    void TearDown() override { http::set_test_trust_anchors(std::nullopt); }

    api::NorvexClient client() { return test_client(server, "tok"); }

    // The job's result; a job that does not end, or ends without one, fails
    // the test.
    template <class T>
    T run(asio::awaitable<T> job) {
        return job_result(std::move(job));
    }

    HttpsTestServer server;
};

}  // namespace norvex::testing
