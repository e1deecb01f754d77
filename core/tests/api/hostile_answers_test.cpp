// Answers that cost the client more than they bring, as a misbehaving peer
// sends them through the stand-in server: a length announced and never
// sent, a body past the limit without a length, bytes that are not UTF-8,
// an answer that stops coming and one that comes slowly. Memory is the
// peak of what the process holds allocated beyond what it held before; the
// stand-in's pieces are views of one buffer, so it adds nothing of its own.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "api/jobs/session.h"
#include "api/jobs/updates.h"
#include "json/body.h"
#include "net/client.h"
#include "net/http.h"
#include "support/allocated_memory.h"
#include "support/https_test_server.h"
#include "support/job_testing.h"

namespace norvex {
namespace {

using namespace std::chrono_literals;
using http::TransportErrorKind;
using testing::CannedResponse;
using testing::HttpsTestServer;
using testing::StreamedBody;

constexpr std::size_t MiB = std::size_t{1} << 20;

// The bounds hold what the program allocates (heap blocks and the secrets'
// page mappings), counted in sanitized builds; elsewhere they are the
// memory benchmarks' to report.
void expect_within(const testing::AllocatedPeak& growth, double bound, std::string_view what) {
    if (!testing::AllocatedPeak::available()) return;
    EXPECT_LT(growth.bytes(), bound) << what;
}

// `size` bytes of `byte` in pieces of `piece` bytes (64 KiB at most), with
// `pause` before each piece after the first; `announced` is the length told.
StreamedBody filled(char byte, std::size_t size, std::optional<std::size_t> announced,
                    std::chrono::milliseconds pause = {}, std::size_t piece = 64 * 1024) {
    static const std::string invalid(64 * 1024, '\xFF');
    static const std::string plain(64 * 1024, 'x');
    const std::string& source = byte == '\xFF' ? invalid : plain;
    return StreamedBody{announced,
                        [&source, size, piece](std::size_t offset) {
                            if (offset >= size) return std::string_view();
                            return std::string_view(source).substr(0, std::min(piece, size - offset));
                        },
                        pause, false};
}

testing::StreamedResponse streamed(StreamedBody body) { return {200, "application/json", std::move(body)}; }

class HostileAnswers : public ::testing::Test {
protected:
    void SetUp() override {
        http::set_test_trust_anchors(testing::TestCertificateAuthority::shared().certificate_pem());
    }
    void TearDown() override { http::set_test_trust_anchors(std::nullopt); }

    static http::Client client(std::chrono::milliseconds stall, std::size_t limit, std::size_t least_pace = 0) {
        auto made = http::Client::create({"hostile-test/1", stall, limit, least_pace});
        EXPECT_TRUE(made.has_value());
        return *made;
    }
    http::Request get(std::string_view path) const {
        return {http::Method::Get, server.base_url() + std::string(path), {}, {}};
    }

    HttpsTestServer server;
};

TEST_F(HostileAnswers, AnAnnouncedLengthTakesMemoryOnlyAsItsBytesArrive) {
    // Two answers of an account load announce 256 MiB each, send 128 bytes
    // and stall until the client gives up.
    server.route("GET", "/announced", streamed(filled('x', 128, 256 * MiB)));
    const http::Client shared = client(1s, json::SERVER_BODY_LIMIT);
    const testing::AllocatedPeak growth;
    std::vector<runtime::JoinHandle<Result<http::Response, http::TransportError>>> answers;
    for (int i = 0; i < 2; ++i) answers.push_back(runtime::spawn(shared.perform(get("/announced"))));
    for (auto& handle : answers) {
        auto outcome = testing::wait_for(handle);
        ASSERT_TRUE(outcome && outcome->has_value());
        ASSERT_FALSE(outcome->value());
        EXPECT_EQ(outcome->value().error().kind, TransportErrorKind::Failed);
    }
    expect_within(growth, 32.0 * MiB, "two announced answers");
}

TEST_F(HostileAnswers, TheBodyLimitCountsTheBytesThatArrive) {
    struct Case {
        std::string name;
        std::optional<std::size_t> announced;
        std::size_t sent;
        bool refused;
    };
    const std::vector<Case> cases = {
        {"announced past the limit", 2 * MiB, 2 * MiB, true},
        {"chunked past the limit", std::nullopt, 2 * MiB, true},
        {"chunked within the limit", std::nullopt, MiB, false},
    };
    for (const Case& c : cases) {
        server.route("GET", "/body", streamed(filled('x', c.sent, c.announced)));
        auto outcome = testing::run_job(client(1min, MiB).perform(get("/body")));
        ASSERT_TRUE(outcome && outcome->has_value()) << c.name;
        const auto& answer = outcome->value();
        if (c.refused) {
            ASSERT_FALSE(answer) << c.name;
            EXPECT_EQ(answer.error().kind, TransportErrorKind::BodyTooLarge) << c.name;
        } else {
            ASSERT_TRUE(answer) << c.name << ": " << answer.error().detail;
            EXPECT_EQ(answer->body.size(), c.sent) << c.name;
        }
    }
}

// Every byte of the answer is invalid, so its text with U+FFFD is three
// times its size: that is what it may cost, and no more.
TEST_F(HostileAnswers, AnAnswerThatIsNotUtf8CostsAtMostThreeTimesItsSize) {
    constexpr std::size_t SIZE = 24 * MiB;
    HttpsTestServer server({.plain_http = true});
    server.route("GET", "/api/v1/account", streamed(filled('\xFF', SIZE, SIZE)));
    server.route("GET", "/api/v1/desktop/release", streamed(filled('\xFF', SIZE, SIZE)));
    auto made = api::NorvexClient::create(server.base_url(), std::nullopt, Locale::En);
    ASSERT_TRUE(made);
    const api::NorvexClient norvex = *made;
    {
        const testing::AllocatedPeak growth;
        auto sent = testing::run_job(norvex.send(api::Method::Get, "/api/v1/account", std::nullopt));
        ASSERT_TRUE(sent && sent->has_value() && sent->value());
        const SecretString& text = *sent->value();
        ASSERT_EQ(text.size(), 3 * SIZE);
        EXPECT_EQ(text.view().substr(text.size() - 6), "\xEF\xBF\xBD\xEF\xBF\xBD");
        EXPECT_TRUE(json::is_valid_utf8(text.view()));
        expect_within(growth, 3.3 * SIZE, "the server's answer");
    }
    {
        const testing::AllocatedPeak growth;
        auto checked = testing::run_job(jobs::check_for_updates(norvex));
        ASSERT_TRUE(checked && checked->has_value());
        ASSERT_FALSE(checked->value());
        EXPECT_EQ(checked->value().error().message, "Invalid desktop update manifest.");
        expect_within(growth, 3.3 * SIZE, "the release manifest");
    }
}

constexpr std::size_t SLOW_SIZE = 16 * 1024;

// The limit is four seconds, ten times the pause between the pieces of the
// slow answers, which take six in all, and the least pace 1 KiB a second,
// under half theirs; the trickle would take twenty seconds, and the answer
// at under two thirds of the least pace, whose length is announced, as many:
// what it announced buys it no time. The cases run side by side.
TEST_F(HostileAnswers, TheTimeLimitStopsAnAnswerThatStopsComingOrTricklesNotOneStillArriving) {
    struct Case {
        std::string name;
        std::variant<testing::StreamedResponse, CannedResponse> response;
        bool answered;
        std::size_t size = SLOW_SIZE;
    };
    auto stops_after_a_piece = filled('x', SLOW_SIZE, SLOW_SIZE);
    stops_after_a_piece.piece = [](std::size_t offset) {
        return offset == 0 ? std::string_view("{\"partial\":") : std::string_view();
    };
    const std::vector<Case> cases = {
        {"slow and steady", streamed(filled('x', SLOW_SIZE, SLOW_SIZE, 400ms, 1024)), true},
        {"slow and chunked", streamed(filled('x', SLOW_SIZE, std::nullopt, 400ms, 1024)), true},
        {"stops after its first piece", streamed(stops_after_a_piece), false},
        {"never answers", CannedResponse{200, "late", "text/plain", {}, 10min}, false},
        {"trickles a byte at a time", streamed(filled('x', 48, 48, 400ms, 1)), false, 48},
        {"announced, under the least pace", streamed(filled('x', SLOW_SIZE, SLOW_SIZE, 400ms, 256)), false},
    };
    const http::Client limited = client(4s, MiB, 1024);
    std::vector<runtime::JoinHandle<Result<http::Response, http::TransportError>>> answers;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string path = "/answer-" + std::to_string(i);
        std::visit([&](const auto& response) { server.route("GET", path, response); }, cases[i].response);
        answers.push_back(runtime::spawn(limited.perform(get(path))));
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        auto outcome = testing::wait_for(answers[i]);
        ASSERT_TRUE(outcome && outcome->has_value()) << c.name;
        const auto& answer = outcome->value();
        if (c.answered) {
            ASSERT_TRUE(answer) << c.name << ": " << answer.error().detail;
            EXPECT_EQ(answer->body.size(), c.size) << c.name;
        } else {
            ASSERT_FALSE(answer) << c.name;
            EXPECT_EQ(answer.error().kind, TransportErrorKind::Failed) << c.name;
            EXPECT_EQ(answer.error().failure, http::TransportFailure::NoAnswerInTime) << c.name;
        }
    }
}

// The program's own client, with its own limits: a sign-in answer that
// announces a kilobyte and sends a byte every two seconds (over half an
// hour in all) ends as unavailable after one span of the request's limit,
// and says so in the usual words.
TEST_F(HostileAnswers, ATricklingSignInEndsAsUnavailable) {
    server.route("POST", "/api/v1/auth/login", streamed(filled('x', 1024, 1024, 2s, 1)));
    auto outcome = testing::run_job(jobs::login(server.base_url(), "a@example.com",
                                                std::make_shared<SecretString>("secret"), Locale::En));
    ASSERT_TRUE(outcome && outcome->has_value());
    ASSERT_FALSE(outcome->value());
    EXPECT_EQ(outcome->value().error().kind, api::ApiErrorKind::Unavailable);
    EXPECT_EQ(outcome->value().error().message, api::UNAVAILABLE_MESSAGE);
}

// The update's own exchanges keep the server's least pace too: a release
// manifest and an archive that announce their length and send a byte every
// two seconds (never long enough to stall) end after one span of the
// request's limit, told as not answered in time, where they would otherwise
// hold the check and the install for over half an hour. Side by side.
TEST_F(HostileAnswers, ATricklingUpdateCheckAndDownloadEndAsNotAnsweredInTime) {
    server.route("GET", "/api/v1/desktop/release", streamed(filled('x', 1024, 1024, 2s, 1)));
    server.route("GET", "/desktop/norvex.zip", streamed(filled('x', 1024, 1024, 2s, 1)));
    auto made = api::NorvexClient::create(server.base_url(), std::nullopt, Locale::En);
    ASSERT_TRUE(made);
    update_manifest::DesktopOtaAsset package;
    package.filename = "norvex.zip";
    package.size_bytes = 1024;
    auto checking = runtime::spawn(jobs::check_for_updates(*made));
    auto installing = runtime::spawn(jobs::install_update(*made, package, "9.0.0", "/nonexistent/norvex"));
    auto checked = testing::wait_for(checking);
    ASSERT_TRUE(checked && checked->has_value());
    ASSERT_FALSE(checked->value());
    EXPECT_EQ(checked->value().error().message,
              "Could not check for updates: " + std::string(jobs::UPDATE_NO_ANSWER_IN_TIME));
    auto installed = testing::wait_for(installing);
    ASSERT_TRUE(installed && installed->has_value());
    ASSERT_FALSE(installed->value());
    EXPECT_EQ(installed->value().error().message,
              "Update download failed: " + std::string(jobs::UPDATE_NO_ANSWER_IN_TIME));
}

}  // namespace
}  // namespace norvex
