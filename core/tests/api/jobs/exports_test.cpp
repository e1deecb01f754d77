/*
 * Checks the jobs that export an account's data: fetching and decrypting the takeout and the
 * context from a local HTTPS server, and writing the results to disk. The prepared answers are
 * encrypted with the same test key and account number that the jobs are given, so a mismatch in
 * either can be provoked on purpose. The file tests work in a folder that is made for each test
 * and removed after it. A takeout is written to a temporary file and moved into place in a second
 * step, while the context is written by a single job.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "api/jobs/exports.h"
#include "json/reader.h"
#include "security/crypto.h"
#include "support/https_test_server.h"
#include "support/job_testing.h"
#include "support/server_job_test.h"

namespace norvex::jobs {
namespace {

namespace fs = std::filesystem;

using api::ApiError;
using api::ApiErrorKind;
using api::NorvexClient;
using norvex::testing::CannedResponse;
using norvex::testing::HttpsTestServer;

// Also written out as 7 in the context page below; the two have to stay the same.
constexpr std::uint64_t ACCOUNT = 7;

crypto::PersonalKey test_key() {
    std::array<std::uint8_t, crypto::KEY_SIZE> bytes{};
    bytes.fill(0x5a);
    return crypto::PersonalKey(bytes);
}

// Only the outer account number follows the argument. The residence is always encrypted for
// ACCOUNT, so another number gives a well-formed takeout that belongs to someone else.
std::string takeout_answer(std::uint64_t account_id) {
    auto residence = crypto::encrypt_field(test_key(), ACCOUNT, "profile/tax-residence", "RO");
    return R"({"schema_version":1,"account_id":)" + std::to_string(account_id) +
           R"(,"profile":{"name":"Ann","email":"ann@example.com","locale":"en"},"assets":[],"debts":[],)"
           R"("brokers":[],"groups":[],"instruments":[],"holdings":[],"transactions":[],"income_entries":[],)"
           R"("monthly_spending":[],"broker_withholding":[],"tax_settings_encrypted":null,)"
           R"("tax_residence_encrypted":")" +
           *residence + R"(","doomsday_scenario_encrypted":null})";
}

CannedResponse answer(int status, std::string body) {
    CannedResponse response;
    response.status = status;
    response.body = std::move(body);
    return response;
}

// Read as binary so the bytes compare exactly. A file that cannot be opened gives an empty string.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class ExportJobs : public testing::ServerJobTest {
protected:
    void SetUp() override {
        ServerJobTest::SetUp();
        // The process id and the test's name keep tests that run at the same time out of each
        // other's folders.
        folder = fs::temp_directory_path() / ("norvex-export-jobs-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids are used again, so a folder left by an earlier run may still be there.
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override {
        // The folder goes first and the server last, the reverse of the set-up.
        fs::remove_all(folder);
        ServerJobTest::TearDown();
    }

    fs::path folder;
};

TEST_F(ExportJobs, TheTakeoutIsFetchedDecryptedAndNamedByItsTime) {
    server.route("GET", "/api/v1/account/takeout-data", answer(200, takeout_answer(ACCOUNT)));
    ApiResult<TakeoutExport> exported = run(export_financial_data(client(), test_key(), ACCOUNT));
    ASSERT_TRUE(exported) << exported.error().message;

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/api/v1/account/takeout-data");
    EXPECT_EQ(requests[0].body, "");

    // The export is parsed again rather than compared as text, since its time of export differs on
    // each run.
    auto document = json::parse(exported->document.view());
    ASSERT_TRUE(document);
    const json::Object& top = *document->as_object();
    EXPECT_EQ(*top.find("format"), json::Value("Norvex.takeout"));
    // Readable here although the answer held it encrypted, which shows that the field was
    // decrypted with the key.
    EXPECT_EQ(*top.find("tax")->as_object()->find("current_residence"), json::Value("RO"));
    const std::string exported_at = *top.find("exported_at")->as_string();
    // A time such as 2026-01-02T03:04:05Z has 20 characters: 10 for the date, the T, 8 for the
    // time and the Z.
    EXPECT_EQ(exported_at.size(), 20u);
    EXPECT_EQ(exported_at.back(), 'Z');
    // The file name has to come from the same moment as the one in the document, not from a second
    // reading of the clock.
    EXPECT_EQ(exported->suggested_name, takeout_file_name(exported_at));
}

TEST_F(ExportJobs, TakeoutFailuresReachTheCaller) {
    struct Case {
        CannedResponse response;
        ApiError expected;
    };
    // In turn: a complete takeout for account 8 instead of 7, JSON that breaks off, and a refusal
    // whose message is the server's own.
    const Case cases[] = {
        {answer(200, takeout_answer(ACCOUNT + 1)), {ApiErrorKind::Invalid, "Invalid takeout data."}},
        {answer(200, "[1,"), {ApiErrorKind::Invalid, "Unexpected server response."}},
        {answer(401, R"({"message":"Unauthenticated."})"), {ApiErrorKind::Unauthorized, "Unauthenticated."}},
    };
    for (const Case& c : cases) {
        server.route("GET", "/api/v1/account/takeout-data", c.response);
        ApiResult<TakeoutExport> exported = run(export_financial_data(client(), test_key(), ACCOUNT));
        ASSERT_FALSE(exported) << c.response.body;
        EXPECT_EQ(exported.error(), c.expected) << c.response.body;
    }
}

TEST(ExportNames, TimeAndSuggestedName) {
    using namespace std::chrono;
    const sys_seconds when = sys_days(year(2026) / January / 2) + hours(3) + minutes(4) + seconds(5);
    // Fractions are cut off, not rounded: 5.999 seconds stay 05.
    EXPECT_EQ(export_timestamp(when + milliseconds(999)), "2026-01-02T03:04:05Z");
    // The colons are left out of the name, so 03:04:05 becomes 030405.
    EXPECT_EQ(takeout_file_name("2026-01-02T03:04:05Z"), "norvex-takeout-2026-01-02T030405Z.json");
}

TEST_F(ExportJobs, TheWrittenTakeoutIsMovedIntoPlace) {
    const std::string destination = (folder / "export.json").string();
    Result<WrittenExport, std::error_code> written =
        run(write_export_file(destination, export_file::PlainText(std::string("{\"format\": 1}"))));
    ASSERT_TRUE(written) << written.error().message();
    EXPECT_EQ(written->destination, destination);
    // A temporary file beside its destination keeps the later move within one file system.
    EXPECT_EQ(fs::path(written->temp.path()).parent_path(), folder);
    EXPECT_EQ(read_file(written->temp.path()), "{\"format\": 1}");

    // The move takes over the temporary file, so `written->temp` must not be used after this line.
    ASSERT_TRUE(export_file::move_into_place(std::move(written->temp), destination));
    EXPECT_EQ(read_file(destination), "{\"format\": 1}");

    // A missing folder is not created; the system's error code comes back instead.
    Result<WrittenExport, std::error_code> nowhere =
        run(write_export_file((folder / "missing" / "export.json").string(), export_file::PlainText(std::string("x"))));
    ASSERT_FALSE(nowhere);
    EXPECT_EQ(nowhere.error(), std::make_error_code(std::errc::no_such_file_or_directory));
}

TEST_F(ExportJobs, TheContextIsFetchedDecryptedAndWritten) {
    // A last page without records. Its key check is made with the test key, and that is what the
    // job compares the given key with.
    const std::string page =
        R"({"schema_version":2,"area":"portfolio","detail":"reference","scope":{"broker_id":null,"holding_id":null},)"
        R"("history_complete":false,"account_id":7,"personal_key_check":")" +
        *crypto::make_key_check(test_key(), ACCOUNT) +
        R"(","snapshot_revision":"s1","financial_revision":"f1","next_cursor":null,"complete":true,)"
        R"("pagination":{"offset":0,"total":0,"returned":0},"brokers":[],"groups":[],"instruments":[],)"
        R"("holdings":[],"transactions":[],"dividends":[]})";
    server.route("GET", "/api/v1/context", answer(200, page));
    // The key is taken by value and moved on, so each run needs a key of its own.
    auto job = [&](crypto::PersonalKey key) {
        return run(export_context(client(), "reference", "2026-01-02", std::move(key), ACCOUNT, format::Currency::EUR));
    };

    ApiResult<export_file::PlainText> text = job(test_key());
    ASSERT_TRUE(text) << text.error().message;
    EXPECT_EQ(server.requests().at(0).target, "/api/v1/context?area=portfolio&detail=reference&limit=100");
    auto document = json::parse(text->view());
    ASSERT_TRUE(document);
    EXPECT_EQ(*document->as_object()->find("account_id"), json::Value(ACCOUNT));
    EXPECT_EQ(*document->as_object()->find("detail"), json::Value("reference"));

    // A key other than the one behind the page's check is refused with a message for the user, and
    // no text is produced.
    std::array<std::uint8_t, crypto::KEY_SIZE> other{};
    ApiResult<export_file::PlainText> refused = job(crypto::PersonalKey(other));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              (ApiError{ApiErrorKind::Invalid,
                        "This key does not unlock this account. Check your saved copy and try again."}));
}

TEST_F(ExportJobs, TheContextFileReplacesAnExistingOne) {
    const std::string destination = (folder / "norvex-context.json").string();
    // The stream is a temporary, so the file is closed before the job starts. The old content is
    // longer than the new, so any remainder of it would show.
    std::ofstream(destination) << "an older and longer context export";
    ApiResult<void> saved = run(write_context_file(destination, export_file::PlainText(std::string("{}"))));
    ASSERT_TRUE(saved);
    EXPECT_EQ(read_file(destination), "{}");
    // Only the export itself is in the folder: no temporary file was left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);

    // Unlike the takeout's job this one reports a general message and not the system's error code.
    ApiResult<void> failed =
        run(write_context_file((folder / "missing" / "c.json").string(), export_file::PlainText(std::string("{}"))));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), (ApiError{ApiErrorKind::Invalid, "Could not save the exported file."}));
}

}  // namespace
}  // namespace norvex::jobs
