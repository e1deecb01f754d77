/*
 * Runs the import jobs (upload, load, save, approve, reject) against a local HTTPS server with
 * canned answers, then checks both the job's result and the requests the server logged. A test
 * routes its answers first, runs a job through the fixture's client, and decrypts what was sent to
 * see which revision it was sealed for. The fixture owns the server and a scratch folder; a
 * derived fixture adds a proposal that is already prepared for approval. Routing the same method
 * and path again replaces the earlier answer, which is how one test plays a failure and then a
 * success.
 */
#include "api/jobs/imports.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "imports/drafts.h"
#include "imports/imports.h"
#include "imports/validation.h"
#include "json/reader.h"
#include "settings/i18n.h"
#include "support/https_test_server.h"
#include "support/import_fixtures.h"
#include "support/job_testing.h"

namespace norvex {
namespace {

using api::ApiErrorKind;
using api::NorvexClient;
using imports::testing::ACCOUNT;
using ::norvex::testing::CannedResponse;
using ::norvex::testing::HttpsTestServer;
using ::norvex::testing::LoggedRequest;
using portfolio::testing::at;
using portfolio::testing::keys_of;
using portfolio::testing::test_key;
using ::testing::ElementsAre;

constexpr std::string_view IMPORT_ID = "66666666-6666-4666-8666-666666666666";

// Builds the server's JSON for one import. The extra text is spliced in raw straight after
// mapping_revision, so it must be empty or begin with a comma, as in ,"draft_hash":"h2". Without
// it the answer holds no draft hash, context snapshot or encrypted payloads, and several tests
// rely on those being absent.
std::string pending_json(std::string_view state, std::uint64_t draft_revision, std::uint64_t mapping_revision,
                         std::string extra = "") {
    return R"({"id":")" + std::string(IMPORT_ID) + R"(","state":")" + std::string(state) + R"(","draft_revision":)" +
           std::to_string(draft_revision) + R"(,"mapping_revision":)" + std::to_string(mapping_revision) + extra +
           R"(,"expires_at":"2027-01-01T00:00:00Z","created_at":"2026-12-01T00:00:00Z"})";
}

CannedResponse import_answer(std::string body, int status = 200) {
    CannedResponse response;
    response.status = status;
    response.body = std::move(body);
    return response;
}

// Goes through the same reader as a server answer, so the value has the shape a job would get. The
// result is dereferenced unchecked, so pending_json must stay readable by read_body.
pending_imports::PendingImport pending(std::uint64_t draft_revision, std::uint64_t mapping_revision) {
    return *pending_imports::PendingImport::read_body(pending_json("mapping", draft_revision, mapping_revision));
}

// The body must be valid JSON, because the parse result is dereferenced unchecked.
json::Value body_of(const LoggedRequest& request) { return *json::parse(request.body); }

class ImportJobs : public ::testing::Test {
protected:
    void SetUp() override {
        // The server's certificate comes from its own CA, so that CA has to be installed before a
        // client connects.
        http::set_test_trust_anchors(server.ca_pem());
        // The process id keeps test processes running side by side out of each other's folder.
        // Within one process the tests take turns, and TearDown empties the name for the next.
        folder = std::filesystem::temp_directory_path() / ("norvex-import-jobs-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // The locale is fixed to English because the tests compare whole messages.
    NorvexClient client() {
        return *NorvexClient::create(server.base_url(), SecretString(std::string_view("t")), Locale::En);
    }

    // An awaitable can be moved but not copied, so a job is handed over here and runs once. A test
    // that must not wait without limit spawns its job itself instead.
    template <class T>
    T run(asio::awaitable<T> job) {
        return ::norvex::testing::job_result(std::move(job));
    }

    // Binary mode keeps the bytes as given, which the size limit and broken encoding cases need.
    // The stream is a temporary, so the file is flushed and closed before the path is returned.
    std::filesystem::path write_file(const std::string& name, const std::string& bytes) {
        const std::filesystem::path path = folder / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // Copies the matching requests in the order they were logged, so an index means the nth such
    // call. The path must match exactly.
    std::vector<LoggedRequest> requests_to(std::string_view method, std::string_view path) const {
        std::vector<LoggedRequest> found;
        for (const LoggedRequest& request : server.requests()) {
            if (request.method == method && request.path == path) found.push_back(request);
        }
        return found;
    }

    HttpsTestServer server;
    std::filesystem::path folder;
    const std::string import_path = "/api/v1/imports/" + std::string(IMPORT_ID);
};

// The text comes from the same writer the production code offers, so the load test can compare it
// character for character with the draft text a job returns.
std::string proposal_text() {
    const imports::ImportProposal proposal =
        imports::testing::proposal_of({imports::testing::existing_position("p1")}, {imports::testing::buy("t1", "p1")});
    std::string text;
    proposal.write_json(text);
    return text;
}

// The message of a file that stops being JSON at that line and column.
std::string not_json_at(int line, int column) {
    return i18n::tr_params(Locale::En, jobs::INVALID_PROPOSAL_AT,
                           {{"line", std::to_string(line)}, {"column", std::to_string(column)}});
}
// The broken text {"schema_version": is 18 characters long: one brace, 16 for the quoted name and
// one colon. It ends there, and the column reported is that of the last character read.
constexpr int BROKEN_COLUMN = 18;
// On the third line, two spaces, "positions" with its quotes (11), the colon, a space and the
// bracket make 16 characters. The comma after them is what cannot be parsed, so the column again
// counts what came before it.
constexpr int LATER_COLUMN = 16;

// Takes a file of exactly the limit, refuses a range of bad files without sending anything, then
// takes one that starts with a byte order mark.
TEST_F(ImportJobs, UploadReadsAFileOfAtMostEightMebibytes) {
    server.route("POST", "/api/v1/imports", import_answer(pending_json("draft", 0, 0)));
    server.route("PUT", import_path + "/draft", import_answer(pending_json("draft", 1, 0)));
    std::string text = proposal_text();
    // Trailing spaces are valid JSON whitespace, so the padding changes the size and not the
    // proposal. The second file is one byte longer, which puts the two on either side of the
    // limit.
    text.resize(imports::PROPOSAL_FILE_LIMIT, ' ');
    const auto at_limit = write_file("at-limit.json", text);
    const auto above = write_file("above.json", text + " ");

    auto uploaded = run(jobs::upload_import_proposal(client(), at_limit, std::nullopt, test_key(), ACCOUNT));
    ASSERT_TRUE(uploaded.has_value()) << uploaded.error().message;
    ASSERT_EQ(requests_to("POST", "/api/v1/imports").size(), 1u);
    // Creating the import sends no proposal data; the content follows, encrypted, in the draft
    // request.
    EXPECT_THAT(keys_of(body_of(requests_to("POST", "/api/v1/imports")[0])), ElementsAre("request_id"));
    const auto drafts = requests_to("PUT", import_path + "/draft");
    ASSERT_EQ(drafts.size(), 1u);
    const json::Value draft = body_of(drafts[0]);
    // The request names the revision it builds on, 0, while the payload is sealed for the revision
    // it will create, 1. Decrypting below with 1 checks that pairing.
    EXPECT_EQ(at(draft, "draft_revision"), json::Value(0));
    auto opened = imports::decrypt_import_proposal(test_key(), ACCOUNT, IMPORT_ID, 1,
                                                   *at(draft, "payload_encrypted").as_string());
    ASSERT_TRUE(opened.has_value()) << opened.error();
    EXPECT_EQ(opened->positions.at(0).ref, "p1");

    struct Case {
        std::filesystem::path file;
        std::string message;
    };
    // The cases stop at different stages: size, reading, encoding, JSON syntax and import fields.
    // In latin1.json the byte E9 is followed by a quote, which is not valid UTF-8. In
    // marked-broken.json the byte order mark is not counted, so the column stays 18.
    const std::vector<Case> refused = {
        {above, std::string(jobs::PROPOSAL_FILE_TOO_LARGE)},
        {write_file("latin1.json", "{\"a\":\"\xE9\"}"), std::string(jobs::UNREADABLE_PROPOSAL_FILE)},
        {folder / "missing.json", std::string(jobs::UNREADABLE_PROPOSAL_FILE)},
        {write_file("broken.json", "{\"schema_version\":"), not_json_at(1, BROKEN_COLUMN)},
        {write_file("broken-later.json", "{\n  \"schema_version\": 1,\n  \"positions\": [,]\n}"),
         not_json_at(3, LATER_COLUMN)},
        {write_file("marked-broken.json", "\xEF\xBB\xBF{\"schema_version\":"), not_json_at(1, BROKEN_COLUMN)},
        {write_file("empty.json", R"({"schema_version":1})"), "Invalid or unexpected import fields."},
    };
    for (const Case& c : refused) {
        auto result = run(jobs::upload_import_proposal(client(), c.file, std::nullopt, test_key(), ACCOUNT));
        ASSERT_FALSE(result.has_value()) << c.file;
        EXPECT_EQ(result.error().kind, ApiErrorKind::Invalid) << c.file;
        EXPECT_EQ(result.error().message, c.message) << c.file;
    }
    // The two requests are the POST and PUT of the accepted upload at the start.
    EXPECT_EQ(server.requests().size(), 2u) << "a refused file sends nothing";

    // Editors may start the file with a byte order mark.
    const auto marked = write_file("marked.json", "\xEF\xBB\xBF" + proposal_text());
    auto taken = run(jobs::upload_import_proposal(client(), marked, std::nullopt, test_key(), ACCOUNT));
    ASSERT_TRUE(taken.has_value()) << taken.error().message;
    EXPECT_EQ(requests_to("PUT", import_path + "/draft").size(), 2u);
}

// Opening a FIFO for reading normally blocks until someone opens it for writing, which would tie
// up a worker for good. The job has to recognise that this is no regular file and refuse it.
TEST_F(ImportJobs, AFifoIsRefusedWithoutWaitingForAWriter) {
    const std::filesystem::path fifo = folder / "proposal.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Spawned and waited for with a limit, because a job that blocks would otherwise hang the
    // whole test run.
    auto handle = runtime::spawn(jobs::upload_import_proposal(client(), fifo, std::nullopt, test_key(), ACCOUNT));
    auto outcome = ::norvex::testing::wait_for(handle, std::chrono::minutes(1));
    if (!outcome) {
        // Frees the blocked worker before failing.
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
        FAIL() << "the job waited for a writer";
    }
    // The result is nested: the wait's optional, then the job's outcome, then the upload's own
    // result. The job must have finished normally and the upload must have failed.
    ASSERT_TRUE(outcome->has_value());
    ASSERT_FALSE((*outcome)->has_value());
    EXPECT_EQ((*outcome)->error().message, jobs::UNREADABLE_PROPOSAL_FILE);
    EXPECT_TRUE(server.requests().empty());
}

// Loads the same import twice: first as committed, where there is nothing left to review, then as
// open with an encrypted draft and mapping.
TEST_F(ImportJobs, LoadDecryptsAnOpenImportAndCompletesItsChoices) {
    server.route("GET", "/api/v1/imports", import_answer(R"({"imports":[],"next_cursor":null})"));
    server.route("GET", import_path, import_answer(pending_json("committed", 2, 1)));
    auto final_load =
        run(jobs::load_pending_import(client(), "2026-12-15", std::string(IMPORT_ID), test_key(), ACCOUNT));
    ASSERT_TRUE(final_load.has_value()) << final_load.error().message;
    ASSERT_TRUE(final_load->import);
    // A committed import comes back without context or proposal and with default choices, and the
    // context is not even requested.
    EXPECT_FALSE(final_load->import->context || final_load->import->proposal);
    EXPECT_EQ(final_load->import->choices, imports::ImportChoices{});
    EXPECT_TRUE(requests_to("GET", "/api/v1/context").empty());

    const imports::ImportProposal proposal = *imports::validate_proposal(*json::parse(proposal_text()));
    // Sealed for draft revision 2, the one the answer below states; the two must agree for the job
    // to open it.
    const std::string draft = *imports::encrypt_import_proposal(test_key(), ACCOUNT, IMPORT_ID, 2, proposal);
    imports::ImportChoices stored;
    // This position is not in the proposal, which holds only p1. It shows that stored choices
    // survive the load even when nothing matches them.
    stored.positions["gone"].exclude = true;
    // Bound to mapping revision 1, draft revision 2 and draft hash h2, which are the values the
    // answer below carries.
    const std::string mapping =
        *imports::encrypt_import_mapping(test_key(), ACCOUNT, IMPORT_ID, 1, 2, std::string("h2"), stored);
    server.route("GET", import_path,
                 import_answer(pending_json("mapping", 2, 1,
                                            R"(,"draft_hash":"h2","payload_encrypted":")" + draft +
                                                R"(","mapping_encrypted":")" + mapping + "\"")));
    // A full context with no holdings. Its key check is made from the same key and account the job
    // is given.
    server.route(
        "GET", "/api/v1/context",
        import_answer(R"({"schema_version":2,"area":"portfolio","detail":"full",)"
                      R"("scope":{"broker_id":null,"holding_id":null},"history_complete":true,"account_id":)" +
                      std::to_string(ACCOUNT) + R"(,"personal_key_check":")" +
                      *crypto::make_key_check(test_key(), ACCOUNT) +
                      R"(","snapshot_revision":"s1","financial_revision":"f1","next_cursor":null,"complete":true,)"
                      R"("pagination":{"offset":0,"total":0,"returned":0},"brokers":[],"groups":[],)"
                      R"("instruments":[],"holdings":[],"transactions":[],"dividends":[]})"));
    auto open_load =
        run(jobs::load_pending_import(client(), "2026-12-15", std::string(IMPORT_ID), test_key(), ACCOUNT));
    ASSERT_TRUE(open_load.has_value()) << open_load.error().message;
    const jobs::LoadedImport& loaded = *open_load->import;
    EXPECT_EQ(loaded.proposal, proposal);
    EXPECT_EQ(loaded.draft_text, proposal_text());
    ASSERT_TRUE(loaded.context);
    EXPECT_EQ(loaded.context->detail, "full");
    // One choice was stored, for gone, and the load adds a default one for p1, which makes two.
    EXPECT_EQ(loaded.choices.positions.size(), 2u);
    EXPECT_EQ(loaded.choices.positions.at("p1"), imports::PositionChoice{});
    EXPECT_TRUE(loaded.choices.positions.at("gone").exclude.value_or(false));
}

// Adds the state of a finished review: a proposal with one new position and its buy, default
// choices, and the prepared import built from them.
class ImportApproval : public ImportJobs {
protected:
    void SetUp() override {
        // GoogleTest calls just the most derived SetUp, so the base one has to be called by hand
        // for the trust anchors and the folder.
        ImportJobs::SetUp();
        proposal = imports::testing::proposal_of({imports::testing::new_position("p1", "NEW")},
                                                 {imports::testing::buy("t1", "p1")});
        prepared = *imports::prepare_import(proposal, imports::testing::account_context(), choices);
        // The proposal as last saved. A job that finds the current proposal writes the same text
        // has no draft to send.
        proposal.write_json(baseline);
        // The review starts at draft revision 3 and mapping revision 4. Saving the mapping leaves
        // the first alone and moves the second to 5.
        server.route("PUT", import_path + "/mapping", import_answer(pending_json("transactions", 3, 5)));
    }

    // The initialisers are positional, so they must follow the order of the struct's fields.
    // Passing a retained commit turns the request into a repeat of an earlier approval.
    jobs::ApproveImportRequest request(std::optional<jobs::RetainedCommit> retained = std::nullopt) const {
        return jobs::ApproveImportRequest{std::string(IMPORT_ID), pending(3, 4), proposal, baseline,           choices,
                                          std::string("snap-1"),  prepared,      ACCOUNT,  std::move(retained)};
    }

    imports::ImportProposal proposal;
    imports::ImportChoices choices;
    imports::PreparedImport prepared;
    std::string baseline;
};

TEST_F(ImportApproval, SavingUnchangedProposalSendsOnlyTheMapping) {
    auto saved = run(jobs::save_import_draft(client(), proposal, pending(3, 4), baseline, std::string("snap-1"),
                                             choices, test_key(), ACCOUNT));
    ASSERT_TRUE(saved.has_value()) << saved.error().message;
    EXPECT_EQ(saved->pending.mapping_revision, 5u);
    EXPECT_EQ(saved->position_choices, imports::write_position_choices_json(choices.positions));
    ASSERT_EQ(server.requests().size(), 1u);
    const json::Value body = body_of(server.requests()[0]);
    // ElementsAre checks the exact keys and their order, so an added draft payload would fail
    // here.
    EXPECT_THAT(keys_of(body), ElementsAre("draft_revision", "draft_hash", "mapping_revision", "context_snapshot",
                                           "mapping_encrypted"));
    // As with drafts, the body names mapping revision 4 and the payload is sealed for 5, with
    // draft revision 3. The draft hash is empty because pending_json gave none.
    EXPECT_EQ(at(body, "mapping_revision"), json::Value(4));
    EXPECT_EQ(at(body, "context_snapshot"), json::Value("snap-1"));
    auto opened = imports::decrypt_import_mapping(test_key(), ACCOUNT, IMPORT_ID, 5, 3, std::nullopt,
                                                  *at(body, "mapping_encrypted").as_string());
    ASSERT_TRUE(opened.has_value()) << opened.error();
    EXPECT_EQ(*opened, choices);
}

// Approves three times: a commit answered with 503, a repeat that succeeds, and one with changed
// choices. The mapping is saved for the first and the third.
TEST_F(ImportApproval, AFailedCommitIsSentAgainUnchangedOnlyForTheSameReview) {
    server.route("POST", import_path + "/commit", import_answer(R"({"message":"Busy"})", 503));
    auto failed = run(jobs::approve_import(client(), request(), test_key(), ACCOUNT));
    ASSERT_FALSE(failed.has_value());
    // A failure hands back the commit it built and the import as the mapping save left it. The
    // caller needs both to repeat the approval.
    ASSERT_TRUE(failed.error().retained);
    ASSERT_TRUE(failed.error().pending);
    const json::Value first_body = body_of(requests_to("POST", import_path + "/commit").at(0));
    EXPECT_THAT(keys_of(first_body),
                ElementsAre("request_id", "draft_revision", "draft_hash", "mapping_revision", "context_snapshot",
                            "brokers", "groups", "instruments", "holdings", "trades"));
    EXPECT_TRUE(at(first_body, "draft_hash").is_null());
    // The request was made with snap-1, yet the commit carries null: it takes the snapshot from
    // the answer to the mapping save, not from the caller.
    EXPECT_TRUE(at(first_body, "context_snapshot").is_null()) << "the mapping answer holds none";
    EXPECT_EQ(at(first_body, "mapping_revision"), json::Value(5));
    EXPECT_EQ(at(first_body, "trades").as_array()->size(), 1u);

    // Again for the same review, from the revisions the failure handed back.
    server.route("POST", import_path + "/commit", import_answer("{}"));
    jobs::ApproveImportRequest again = request(failed.error().retained);
    // Moves the request from mapping revision 4 to 5, the revision the first attempt already
    // saved.
    again.pending = *failed.error().pending;
    auto committed = run(jobs::approve_import(client(), again, test_key(), ACCOUNT));
    ASSERT_TRUE(committed.has_value()) << committed.error().error.message;
    const auto commits = requests_to("POST", import_path + "/commit");
    ASSERT_EQ(commits.size(), 2u);
    // Equal bodies also mean the same request_id, so the repeat is the same commit and not a
    // second one.
    EXPECT_EQ(commits[1].body, commits[0].body);
    EXPECT_EQ(requests_to("PUT", import_path + "/mapping").size(), 1u) << "nothing saved again";

    // Changed choices are a new approval: saved again, a new request id.
    jobs::ApproveImportRequest changed = again;
    // Still carries the retained commit, so it is the different choice alone that makes the job
    // discard it and build another.
    changed.choices.duplicates["t1"] = imports::DuplicateDecision::Keep;
    auto rebuilt = run(jobs::approve_import(client(), changed, test_key(), ACCOUNT));
    ASSERT_TRUE(rebuilt.has_value());
    EXPECT_EQ(requests_to("PUT", import_path + "/mapping").size(), 2u);
    const json::Value third = body_of(requests_to("POST", import_path + "/commit").at(2));
    EXPECT_NE(at(third, "request_id"), at(first_body, "request_id"));
}

// The context belongs to one account and the job is asked to act for another. The check comes
// before the mapping save, so nothing is logged.
TEST_F(ImportApproval, RefusesACommitForAnotherAccountBeforeAnyRequest) {
    jobs::ApproveImportRequest foreign = request();
    foreign.context_account_id = ACCOUNT + 1;
    auto result = run(jobs::approve_import(client(), foreign, test_key(), ACCOUNT));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().error.kind, ApiErrorKind::Invalid);
    EXPECT_EQ(result.error().error.message, imports::OTHER_ACCOUNT_MESSAGE);
    EXPECT_TRUE(server.requests().empty());
}

// The whole body is compared, so the revision, 7, is the one thing a rejection sends.
TEST_F(ImportJobs, RejectSendsTheDraftRevision) {
    server.route("POST", import_path + "/reject", import_answer(pending_json("rejected", 7, 2)));
    auto rejected = run(jobs::reject_import(client(), std::string(IMPORT_ID), 7));
    ASSERT_TRUE(rejected.has_value());
    EXPECT_EQ(rejected->state, "rejected");
    EXPECT_EQ(server.requests().at(0).body, R"({"draft_revision":7})");
}

}  // namespace
}  // namespace norvex
