/*
 * Drives the imports page as a user would, clicking controls by id, and checks both what the page
 * shows and what it sends to a fake server. The page tests call serve_imports first and lay their
 * own routes over its answers afterwards. Handlers share state with the test through shared
 * pointers, so a commit or rejection the page posts changes what later GETs return. The upload
 * tests add a scratch folder and answer the file panel by hand. The last two tests open no page
 * and check the guide's example and the lookup functions directly.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>

#include "imports/drafts.h"
#include "imports/imports.h"
#include "imports/preparation.h"
#include "imports/validation.h"
#include "imports_fixture.h"
#include "json/reader.h"
#include "json/writer.h"
#include "page_kit/navigation.h"
#include "pages/imports/imports_page.h"
#include "pages/imports/imports_parts.h"
#include "settings/i18n.h"

namespace norvex::testing {
namespace {

class ImportsPageTest : public ImportsHarness {};

// The server's state of the review flow the tests drive: what each import
// answers now, and what was committed.
struct ServerImports {
    // Guards commit_body, which the commit handler writes and the portfolio handler reads. The two
    // counters are atomic because the GET handler for the import reads commits without taking the
    // lock.
    std::mutex lock;
    std::string commit_body;
    std::atomic<int> commits{0};
    // How many of the next commits are answered with 503. Each failure takes one off, and at zero
    // a commit goes through.
    std::atomic<int> commit_failures_left{0};
};

// Neither the object nor the key is checked before the dereference, so `object` must be a JSON
// object that holds `key`. The result refers into `object` and must not outlive it.
const json::Value& member(const json::Value& object, std::string_view key) { return *object.as_object()->find(key); }

// The revision the page sent with its mapping. The mapping handler answers with one more, so a
// request with 0 gets 1 back.
std::uint64_t mapping_revision_of(const LoggedRequest& request) {
    // The parsed document is a temporary that lives until the end of this statement, so the number
    // has to be copied out here rather than returned by reference.
    return *member(*json::parse(request.body), "mapping_revision").as_unsigned();
}

// The portfolio with the committed trades added to their holdings, as the
// server stores them.
portfolio::WirePortfolio with_committed_trades(portfolio::WirePortfolio held, const std::string& commit_body) {
    // Works on `held` by value, so the caller's portfolio stays as it was and repeated reloads do
    // not pile up the same trades.
    const json::Value commit = *json::parse(commit_body);
    for (const json::Value& entry : *member(commit, "trades").as_array()) {
        std::vector<json::Member> kept;
        for (const json::Member& m : *entry.as_object()) {
            // These two keys are left out of the stored trade. The holding's id is still needed
            // below, where it is read from the commit's entry and not from the trade.
            if (m.key != "holding_id" && m.key != "listing_currency") kept.push_back(m);
        }
        kept.push_back(json::Member{"revision", json::Value(1)});
        portfolio::WireTrade trade = *portfolio::WireTrade::from_kept_entries(std::move(kept));
        // A trade whose holding_id matches no holding here is dropped, since no holdings are
        // created. That is the case for the purchase of a new share, which has no holding in
        // `held` yet.
        for (portfolio::WirePortfolioHolding& holding : held.holdings) {
            if (holding.id == *member(entry, "holding_id").as_string()) holding.transactions.push_back(trade);
        }
    }
    return held;
}

// Copies the logged requests in the order of the log. The path must match in full, so
// "/api/v1/imports" does not pick up requests to a single import below it.
std::vector<LoggedRequest> requests(FakeNorvexServer& server, std::string_view method, std::string_view path) {
    std::vector<LoggedRequest> found;
    for (const LoggedRequest& request : server.http().requests()) {
        if (request.method == method && request.path == path) found.push_back(request);
    }
    return found;
}

TEST_F(ImportsPageTest, ListsThePendingImportsAndOpensOne) {
    serve_imports();
    open_imports_page();
    ASSERT_EQ(view().page, Page::Imports);
    EXPECT_EQ(text_of("page-title-11"), "imports");
    EXPECT_TRUE(view().account->has_pending_imports);
    EXPECT_TRUE(shown("import-proposal-row-0"));
    EXPECT_TRUE(shown("import-proposal-row-1"));
    EXPECT_FALSE(shown("imports-load-more"));
    EXPECT_NE(text_of("import-proposal-row-0").find("JSON file"), std::string::npos);
    EXPECT_NE(text_of("import-proposal-row-1").find("connected assistant"), std::string::npos);
    EXPECT_NE(text_of("import-proposal-row-0").find("review positions"), std::string::npos);

    click("import-open-link-0");
    // The import and its prepared review are asserted one after the other because each failure has
    // its own message: `error` for opening it, `review_error` for working out the review.
    ASSERT_TRUE(page().review.import) << page().review.error;
    ASSERT_TRUE(page().review.prepared) << page().review.review_error;
    EXPECT_EQ(text_of("imports-step-title"), "Broker statement 2025");
    EXPECT_TRUE(shown("imp-pos-card-0"));
    EXPECT_TRUE(shown("imp-pos-card-1"));
    EXPECT_EQ(text_of("imp-pos-title-0"), "VWCE");
    EXPECT_EQ(text_of("imp-pos-title-1"), "NEWT");
    EXPECT_TRUE(shown("imports-reject-toggle"));
    // The new share at the new broker offers its new records for checking.
    EXPECT_TRUE(shown("imp-new-details-toggle-1"));
    EXPECT_FALSE(shown("imp-new-details-toggle-0"));

    click("imports-back-to-list");
    EXPECT_FALSE(page().review.import);
    EXPECT_TRUE(shown("import-proposal-row-0"));
}

TEST_F(ImportsPageTest, ALockedKeyShowsTheUnlockHintInsteadOfLoading) {
    serve_imports();
    // The key is dropped and the load asked for in one step, without opening the page. The count
    // of zero list requests below then shows that the key is checked before anything is sent.
    act([](NorvexView& v, NorvexView::Cx& cx) {
        v.personal_key.reset();
        v.imports_page->load_pending_import(v, std::nullopt, cx);
    });
    EXPECT_EQ(page().review.error, "Unlock your personal key to review imports.");
    EXPECT_EQ(requests_to("GET", "/api/v1/imports"), 0u);
}

// Opens aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa, keeps the new share ungrouped, skips the repeated purchase,
// approves, and finds the two new purchases in the reloaded portfolio.
TEST_F(ImportsPageTest, ReviewsApprovesAndCommitsExactlyWhatWasApproved) {
    // The routes below repeat the method and path of some answers set here, so this call has to
    // come first for the test's own handlers to take over.
    serve_imports();
    // Held by a shared pointer because the handlers capture it by value: it stays alive as long as
    // any of them does, and the test sees what they record.
    auto state = std::make_shared<ServerImports>();
    const FakeAccount account = server_.account();
    const imports::ImportProposal a = proposal_a();
    server_.http().route(
        "PUT", "/api/v1/imports/aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa/mapping", [account](const LoggedRequest& request) {
            // The answer carries no draft, only the new state, the snapshot and the next revision.
            // The page therefore has to go on with the proposal it already has.
            return json_response(200,
                                 pending_body(account, "aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa", "transactions", nullptr,
                                              R"(,"context_snapshot":"s1")", mapping_revision_of(request) + 1));
        });
    server_.http().route("POST", "/api/v1/imports/aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa/commit",
                         [state](const LoggedRequest& request) {
                             std::lock_guard<std::mutex> hold(state->lock);
                             // Recorded before the failure is decided, so the bodies of failed
                             // attempts can be compared too.
                             state->commit_body = request.body;
                             if (state->commit_failures_left.load() > 0) {
                                 // A failure returns before `commits` is raised, so the other
                                 // handlers go on answering as if nothing had been saved. In this
                                 // test two commits fail, each after the counter is set to 1, and
                                 // the third raises `commits` to 1.
                                 --state->commit_failures_left;
                                 return json_response(503, "{}");
                             }
                             ++state->commits;
                             return json_response(200, "{}");
                         });
    server_.http().route(
        "GET", "/api/v1/imports/aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa", [state, account, a](const LoggedRequest&) {
            // The commit itself is answered with an empty object, so the committed state is served
            // here. Before it, the import comes with proposal `a`; afterwards it comes without a
            // draft.
            if (state->commits.load() > 0)
                return json_response(
                    200, pending_body(account, "aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa", "committed", nullptr));
            return json_response(200, pending_body(account, "aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa", "mapping", &a));
        });
    const portfolio::WirePortfolio held = account.portfolio;
    // Starts from the portfolio as it was before any commit and adds the trades of the latest
    // commit body on every request. The lock is taken because that body is read here.
    server_.http().route("GET", "/api/v1/portfolio", [state, held](const LoggedRequest&) {
        std::lock_guard<std::mutex> hold(state->lock);
        const portfolio::WirePortfolio now =
            state->commits.load() > 0 ? with_committed_trades(held, state->commit_body) : held;
        return json_response(200, portfolio::wire_portfolio_record().write_json(now));
    });

    open_imports_page();
    ASSERT_TRUE(view().dashboard->portfolio) << "the account's portfolio loads";
    click("import-proposal-row-0");
    ASSERT_TRUE(page().review.prepared) << page().review.review_error;

    // Step 1: the new share goes into no group.
    click("imp-pos-grp-1");
    ASSERT_TRUE(shown("imp-pos-grp-1-menu"));
    click("imp-pos-grp-1-opt-1");
    EXPECT_FALSE(view().open_popup);
    // Two optionals lie inside each other: the outer one says whether a choice was made, the inner
    // one holds the group or nothing. "No group" is thus told apart from "not chosen yet". The
    // reference points into the page's choices, so it is read before the next click can change
    // them.
    const imports::PositionChoice& chosen = page().review.choices.positions.at("pos_new");
    ASSERT_TRUE(chosen.group_id.has_value());
    EXPECT_FALSE(chosen.group_id->has_value()) << "no group is stored as null";
    EXPECT_EQ(text_of("imp-pos-grp-1"), "no group");

    click("imports-approve-positions-btn");
    ASSERT_EQ(page().review.step, 1) << page().review.error;
    // A choice of group is kept in the choices, apart from the proposal, so approving the
    // positions must save the mapping without sending a changed draft.
    EXPECT_EQ(requests(server_, "PUT", "/api/v1/imports/aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa/draft").size(), 0u)
        << "the draft was not edited";

    // Step 2: the repeated purchase is a possible duplicate, to be skipped.
    ASSERT_TRUE(shown("imp-tx-dup-0-0"));
    // Neither the decision on the duplicate nor the final consent has been given at this point.
    EXPECT_FALSE(enabled("imports-commit-btn"));
    click("imp-tx-dup-0-0");
    click("imp-tx-dup-0-0-opt-1");
    // The decision is stored under the transaction's ref, while the control's id is built from the
    // indexes of the position and its row.
    EXPECT_EQ(page().review.choices.duplicates.at("tx_dup"), imports::DuplicateDecision::Skip);
    EXPECT_EQ(text_of("imp-tx-dup-0-0"), "skip this transaction");

    // The totals are the core's own count for the same proposal and choices.
    imports::ImportChoices choices = page().review.choices;
    // Prepares the review again from the page's proposal, context and a copy of its choices.
    // Comparing the whole result shows that the page did not keep one made before the duplicate
    // was skipped.
    const imports::PreparedImport fresh =
        *imports::prepare_import(*page().review.proposal, *page().review.context, choices);
    EXPECT_EQ(fresh, *page().review.prepared);
    ASSERT_EQ(fresh.importable_transaction_count, 2u);
    EXPECT_EQ(text_of("imports-totals"), "Transactions to save: 2 · positions: 2.");

    // A failed commit is kept and sent again unchanged; a change drops it.
    // Its message, above the proposal, comes into view however far down the
    // commit was asked for.
    const ui::Size drawn = window().viewport();
    // The small window makes the page long enough for the commit button and the error line to be
    // out of sight of each other. The old size is restored once the error's place has been
    // checked.
    window().resize({960, 640});
    state->commit_failures_left = 1;
    press("imports-final-consent");
    bring_into_view("imports-commit-btn");
    // Without this the check of the error's place would prove nothing: in a tall window the
    // message would be in view with no scrolling.
    ASSERT_FALSE(ui::testing::center_of(window(), "page-title-11")) << "the commit lies below the fold";
    click("imports-commit-btn");
    EXPECT_EQ(page().review.error, "The service is unavailable. Please try again.");
    const std::optional<ui::Bounds> error_box = window().bounds_of("imports-error");
    const std::optional<ui::Bounds> area = window().bounds_of(page_kit::scroll_area_id(view()));
    // Both bounds are optional and are dereferenced below, so the test has to stop here if either
    // element was not drawn. The message must then lie wholly inside the scroll area, not merely
    // touch it.
    ASSERT_TRUE(error_box && area);
    EXPECT_GE(error_box->y, area->y);
    EXPECT_LE(error_box->bottom(), area->bottom());
    window().resize(drawn);
    ASSERT_TRUE(t_.run_until_idle());
    ASSERT_TRUE(page().review.failed_commit);
    EXPECT_TRUE(page().review.final_consent) << "a failure keeps the consent";
    // A copy, since the next commit overwrites the recorded body. It is compared twice: the resent
    // commit must equal it, and the one made after a change must differ.
    const std::string first_body = state->commit_body;
    // Counted before the resend rather than expected as a fixed number, so only mappings saved
    // because of the resend would show.
    const std::size_t mappings =
        requests(server_, "PUT", "/api/v1/imports/" + std::string(IMPORT_A) + "/mapping").size();
    // The resend has to fail as well. Had it succeeded, no kept commit would be left for the next
    // clicks to drop.
    state->commit_failures_left = 1;
    click("imports-commit-btn");
    EXPECT_EQ(requests(server_, "POST", "/api/v1/imports/" + std::string(IMPORT_A) + "/commit").size(), 2u);
    EXPECT_EQ(state->commit_body, first_body) << "the retained commit is resent as it was";
    EXPECT_EQ(requests(server_, "PUT", "/api/v1/imports/" + std::string(IMPORT_A) + "/mapping").size(), mappings)
        << "nothing is saved again before a resent commit";
    click("imp-tx-dup-0-0");
    click("imp-tx-dup-0-0-opt-1");  // the same decision again still counts as a change
    EXPECT_FALSE(page().review.failed_commit);
    EXPECT_FALSE(page().review.final_consent);

    // The change took the consent away along with the kept commit, so it has to be ticked again
    // before the new commit.
    click("imports-final-consent");
    click("imports-commit-btn");
    // Three commits have been posted by now, but only the last one was accepted and counted.
    ASSERT_EQ(state->commits.load(), 1) << page().review.error;
    EXPECT_NE(state->commit_body, first_body) << "a new commit after the change";
    EXPECT_EQ(member(*json::parse(state->commit_body), "trades").as_array()->size(),
              fresh.importable_transaction_count);
    EXPECT_EQ(page().review.notice, "Import saved. Your portfolio is up to date.");
    ASSERT_TRUE(page().review.import);
    EXPECT_EQ(page().review.import->state, "committed");
    EXPECT_EQ(text_of("imports-result-title"), "import complete");

    // The reloaded portfolio holds the recorded and the imported purchases.
    ASSERT_TRUE(view().dashboard && view().dashboard->portfolio) << view().account_error;
    const portfolio::Portfolio& loaded = view().dashboard->portfolio->portfolio;
    ASSERT_EQ(loaded.holdings.size(), 1u);
    // The recorded purchase and one imported one. The commit's other trade belongs to the new
    // share, for which with_committed_trades finds no holding, so the count is 2 and not 3.
    EXPECT_EQ(loaded.holdings[0].trades.size(), 2u);

    click("imports-view-portfolio");
    EXPECT_EQ(view().page, Page::Portfolio);
}

TEST_F(ImportsPageTest, ApprovingWithChangedPositionsReturnsToTheFirstStep) {
    serve_imports();
    const FakeAccount account = server_.account();
    // A fixed answer with revision 1 is enough, because the positions are approved only once in
    // this test.
    server_.http().route("PUT", "/api/v1/imports/bbbbbbbb-bbbb-4bbb-8bbb-bbbbbbbbbbbb/mapping",
                         json_response(200, pending_body(account, "bbbbbbbb-bbbb-4bbb-8bbb-bbbbbbbbbbbb",
                                                         "transactions", nullptr, R"(,"context_snapshot":"s1")", 1)));
    open_imports_page();
    click("import-proposal-row-1");
    click("imports-approve-positions-btn");
    ASSERT_EQ(page().review.step, 1) << page().review.error;
    // Excluding and including again leaves the key out, not false: no change.
    click("imports-step-1-pill");
    ASSERT_EQ(page().review.step, 0);
    click("import-pos-exclude-0");
    click("import-pos-exclude-0");
    // The approved choices had no such key. A stored false would make them differ from the current
    // ones and look like a changed assignment, although the user is back where they began.
    EXPECT_FALSE(page().review.choices.positions.at("pos_vwce").exclude.has_value());
    // A choice made after the approval of the positions.
    click("imp-pos-brk-0");
    click("imp-pos-brk-0-opt-1");
    // Sets the consent and calls approve_import directly instead of using the controls of the
    // second step. What is tested is the check inside the approval itself, which must hold however
    // it is called.
    act([](NorvexView& v, NorvexView::Cx& cx) {
        v.imports_page->review.final_consent = true;
        v.imports_page->approve_import(v, cx);
    });
    EXPECT_EQ(page().review.step, 0);
    ASSERT_TRUE(page().review.prepared) << page().review.review_error;
    // The purchase still counts as importable under the other broker, so the refusal comes from
    // the changed assignment and not from a review with nothing left to save.
    EXPECT_EQ(page().review.prepared->importable_transaction_count, 1u);
    EXPECT_EQ(page().review.error, "The position assignments changed. Approve them again before saving.");
    EXPECT_EQ(requests_to("POST", "/api/v1/imports/bbbbbbbb-bbbb-4bbb-8bbb-bbbbbbbbbbbb/commit"), 0u);
}

TEST_F(ImportsPageTest, RejectsAfterTheConsent) {
    serve_imports();
    const FakeAccount account = server_.account();
    // Set by the reject handler and read by the GET handler below, so that opening the import
    // again after the rejection finds it rejected and without a draft.
    auto rejected = std::make_shared<std::atomic<bool>>(false);
    server_.http().route("POST", "/api/v1/imports/bbbbbbbb-bbbb-4bbb-8bbb-bbbbbbbbbbbb/reject",
                         [account, rejected](const LoggedRequest&) {
                             *rejected = true;
                             return json_response(200, pending_body(account, "bbbbbbbb-bbbb-4bbb-8bbb-bbbbbbbbbbbb",
                                                                    "rejected", nullptr));
                         });
    const imports::ImportProposal b = proposal_b();
    server_.http().route(
        "GET", "/api/v1/imports/bbbbbbbb-bbbb-4bbb-8bbb-bbbbbbbbbbbb", [account, rejected, b](const LoggedRequest&) {
            return json_response(200, pending_body(account, "bbbbbbbb-bbbb-4bbb-8bbb-bbbbbbbbbbbb",
                                                   *rejected ? "rejected" : "mapping", *rejected ? nullptr : &b));
        });
    open_imports_page();
    click("import-proposal-row-1");
    EXPECT_FALSE(shown("imports-confirm-reject-btn"));
    click("imports-reject-toggle");
    // Unfolding shows the confirm button, but it stays disabled until the consent is ticked.
    EXPECT_FALSE(enabled("imports-confirm-reject-btn"));
    click("imports-reject-consent");
    // Folding keeps the tick.
    click("imports-reject-toggle");
    click("imports-reject-toggle");
    ASSERT_TRUE(enabled("imports-confirm-reject-btn"));
    click("imports-confirm-reject-btn");

    const auto sent = requests(server_, "POST", "/api/v1/imports/bbbbbbbb-bbbb-4bbb-8bbb-bbbbbbbbbbbb/reject");
    ASSERT_EQ(sent.size(), 1u);
    // The rejection names the draft revision the page was showing, which is the 1 that
    // pending_body serves, and sends nothing else.
    EXPECT_EQ(sent[0].body, R"({"draft_revision":1})");
    EXPECT_EQ(page().review.notice, "Import rejected. Your portfolio was not changed.");
    EXPECT_EQ(text_of("imports-result-title"), "rejected");
    // A rejected import is final, so the controls to reject it or to replace its file must be
    // gone.
    EXPECT_FALSE(shown("imports-reject-toggle"));
    EXPECT_FALSE(shown("imports-replace-file"));
}

class ImportsUploadTest : public ImportsHarness {
protected:
    void SetUp() override {
        ImportsHarness::SetUp();
        // The process id keeps test processes running side by side out of each other's folder.
        // Tests within one process share the name one after the other, as TearDown removes the
        // folder each time.
        folder = std::filesystem::temp_directory_path() / ("norvex-imports-upload-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    std::filesystem::path write_file(const std::string& name, const std::string& bytes) {
        const std::filesystem::path path = folder / name;
        // Binary mode writes the bytes exactly as given, which the cases on encoding and size
        // depend on. The stream is a temporary, so the file is closed and complete before its path
        // is handed to the panel.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // The list, and the server's answers to an upload of proposal_b as the
    // new import IMPORT_C; `valid` is that proposal's file, `large` the same a
    // byte over the limit. Then opens the page.
    void serve_upload() {
        // The order follows the upload: POST creates the import without a proposal, PUT of the
        // draft returns it with one, and a later GET finds the same. All of it has to be in place
        // before the page is opened.
        serve_imports();
        const FakeAccount account = server_.account();
        server_.http().route("POST", "/api/v1/imports",
                             json_response(200, pending_body(account, IMPORT_C, "draft", nullptr)));
        const imports::ImportProposal b = proposal_b();
        const std::string path = "/api/v1/imports/" + std::string(IMPORT_C);
        server_.http().route("PUT", path + "/draft",
                             json_response(200, pending_body(account, IMPORT_C, "mapping", &b)));
        serve(path, pending_body(account, IMPORT_C, "mapping", &b));
        b.write_json(valid);
        large = valid;
        // Padded with spaces, which JSON allows after the value. The content stays valid, so the
        // size alone can be the reason for the refusal.
        large.resize(imports::PROPOSAL_FILE_LIMIT + 1, ' ');
        open_imports_page();
    }
    std::filesystem::path folder;
    std::string valid, large;
};

TEST_F(ImportsUploadTest, UploadsAValidFileAndExplainsEachRefusal) {
    serve_upload();
    struct Case {
        std::string name;
        std::string bytes;
        std::string error;
    };
    // In the second case the byte E9 opens a multi-byte UTF-8 sequence, but a quote follows, so
    // the text is not valid UTF-8. In the third, the brace, the 16 characters of the quoted key
    // and the colon make 18, which is the column the message names.
    const Case cases[] = {
        {"too-large.json", large, "Choose a JSON proposal smaller than 8 MB."},
        {"latin1.json", "{\"a\":\"\xE9\"}", "Could not read the selected file."},
        {"broken.json", "{\"schema_version\":",
         "Choose a valid JSON import proposal from your assistant. The file stops being valid JSON at line 1, column "
         "18."},
    };
    for (const Case& c : cases) {
        click("imports-open-file-btn");
        ASSERT_FALSE(t_.panels().requests().empty());
        EXPECT_FALSE(page().review.busy) << "nothing is busy while the panel is open";
        // The answer is given only after the busy check above. The file is then read while the app
        // runs until idle, so the error is not looked at before that.
        t_.panels().requests().back().answer(write_file(c.name, c.bytes));
        ASSERT_TRUE(t_.run_until_idle());
        EXPECT_EQ(page().review.error, c.error) << c.name;
        // The error only has to start the line shown, as the element may hold more text after it.
        EXPECT_EQ(text_of("imports-error").find(c.error), 0u) << c.name;
    }
    EXPECT_EQ(requests_to("POST", "/api/v1/imports"), 0u) << "a refused file sends nothing";

    // Cancelling the panel changes nothing.
    click("imports-open-file-btn");
    t_.panels().requests().back().answer(std::nullopt);
    ASSERT_TRUE(t_.run_until_idle());
    EXPECT_FALSE(page().review.busy);

    click("imports-open-file-btn");
    t_.panels().requests().back().answer(write_file("valid.json", valid));
    ASSERT_TRUE(t_.run_until_idle());
    // The same page has just refused several files, so this also shows that a good file leaves no
    // earlier message behind.
    EXPECT_EQ(page().review.error, "");
    EXPECT_EQ(page().review.notice, "Your proposal is ready to review. Nothing has been added to your portfolio yet.");
    ASSERT_TRUE(page().review.import);
    EXPECT_EQ(page().review.import->id, "cccccccc-cccc-4ccc-8ccc-cccccccccccc");
    EXPECT_TRUE(shown("imports-notice"));
    EXPECT_TRUE(page().review.prepared) << page().review.review_error;
}

TEST_F(ImportsUploadTest, AFileStartingWithAByteOrderMarkIsTaken) {
    serve_upload();
    click("imports-open-file-btn");
    // The three bytes are the UTF-8 byte order mark. JSON does not count it as white space, so the
    // file is taken only if the mark is passed over before parsing.
    t_.panels().requests().back().answer(write_file("marked.json", "\xEF\xBB\xBF" + valid));
    ASSERT_TRUE(t_.run_until_idle());
    EXPECT_EQ(page().review.error, "");
    ASSERT_TRUE(page().review.import);
    EXPECT_TRUE(page().review.prepared) << page().review.review_error;
}

// The window gives up the focus to the open panel and takes it back around
// the choice; coming back is no reason to reload, which would void the file.
TEST_F(ImportsUploadTest, EveryFileChosenAfterARefusalIsTakenThoughTheWindowCameBackMeanwhile) {
    serve_upload();

    // Taken after the page has opened, so its own first load of the list is already in the number.
    const std::size_t list_loads = requests_to("GET", "/api/v1/imports");
    // Runs one whole choice: opens the panel, lets the window become active again while it is
    // open, then answers with a file, or cancels if there are no bytes. An ASSERT that fails in
    // here leaves only the lambda, not the test.
    auto choose = [&](const std::string& name, const std::optional<std::string>& bytes) {
        click("imports-open-file-btn");
        ASSERT_FALSE(t_.panels().requests().empty());
        // The same four seconds after which an awaited proposal is fetched again in the later test
        // on the window becoming active. With that wait passed, it is the open panel that has to
        // hold the reload back.
        t_.advance(std::chrono::seconds(4));
        t_.app().window_activation_changed(true);
        ASSERT_TRUE(t_.run_until_idle());
        t_.panels().requests().back().answer(bytes ? std::optional(write_file(name, *bytes)) : std::nullopt);
        ASSERT_TRUE(t_.run_until_idle());
        // Must hold after a cancelled panel too; a dialog still counted as open would stand in the
        // way of later choices and reloads.
        EXPECT_FALSE(page().has_open_dialog()) << name;
    };
    // Gives an empty text when no error is shown. Searching that for a message finds nothing, so
    // the comparison with position 0 fails instead of passing by chance.
    auto error_line = [&] { return shown("imports-error") ? text_of("imports-error") : std::string(); };
    choose("broken.json", "{\"schema_version\":");
    EXPECT_EQ(error_line().find("Choose a valid JSON import proposal from your assistant."), 0u);
    choose("cancelled", std::nullopt);
    choose("too-large.json", large);
    EXPECT_EQ(error_line().find("Choose a JSON proposal smaller than 8 MB."), 0u);
    EXPECT_EQ(requests_to("GET", "/api/v1/imports"), list_loads) << "no reload while a panel was open";

    choose("valid.json", valid);
    EXPECT_FALSE(shown("imports-error"));
    EXPECT_EQ(text_of("imports-notice"),
              "Your proposal is ready to review. Nothing has been added to your portfolio yet.");
    ASSERT_TRUE(page().review.import);
    EXPECT_EQ(page().review.import->id, IMPORT_C);
    EXPECT_TRUE(shown("imports-step-1-pill"));
}

TEST_F(ImportsPageTest, AnAwaitedProposalArrivesWhenTheWindowIsActiveAgain) {
    serve_imports();
    const FakeAccount account = server_.account();
    const std::string path = "/api/v1/imports/" + std::string(IMPORT_C);
    serve(path, pending_body(account, IMPORT_C, "draft", nullptr));
    open_imports_page();
    // Opened by its id because the served list holds only the other two imports. Its answer has no
    // proposal yet, which is what puts the page into waiting.
    act([](NorvexView& v, NorvexView::Cx& cx) { v.imports_page->open_import(v, std::string(IMPORT_C), cx); });
    ASSERT_TRUE(shown("imports-waiting"));
    EXPECT_TRUE(shown("imports-reject-toggle"));
    EXPECT_TRUE(shown("imports-replace-file"));

    const imports::ImportProposal b = proposal_b();
    // Replaces the answer for the same path, as if the assistant had delivered the proposal while
    // the window was in the background.
    serve(path, pending_body(account, IMPORT_C, "mapping", &b));
    t_.advance(std::chrono::seconds(4));
    act([](NorvexView& v, NorvexView::Cx& cx) { v.refresh_on_activate(cx); });
    ASSERT_TRUE(page().review.proposal) << page().review.error;
    EXPECT_FALSE(shown("imports-waiting"));
    EXPECT_TRUE(shown("imports-step-1-pill"));
}

TEST_F(ImportsPageTest, TheGuideCopiesItsExample) {
    serve_imports();
    open_imports_page();
    EXPECT_FALSE(shown("imports-guide-copy-json"));
    click("imports-guide-toggle");
    ASSERT_TRUE(shown("imports-guide-example-scroll"));
    EXPECT_EQ(text_of("imports-guide-copy-json"), "copy JSON example");
    click("imports-guide-copy-json");
    const std::string_view example = views::import_guide::example_proposal();
    EXPECT_EQ(t_.clipboard().text(), std::string(example));
    // The text on screen and the clipboard are both compared with the same source, so what is
    // copied is exactly what the user reads.
    EXPECT_EQ(text_of("imports-guide-example"), std::string(example));
    EXPECT_EQ(text_of("imports-guide-copy-json"), "copied");
    // The example scrolls in a box of its own with a limited height instead of stretching the page
    // by its full length.
    EXPECT_LE(ui::testing::find(window(), "imports-guide-example-scroll").rect().height, 360.0f);

    // Folding forgets the copy; another language shows its own texts.
    click("imports-guide-toggle");
    // The language changes while the guide is folded, so unfolding it has to build the texts anew
    // and show the copy button in its first state.
    set_locale(Locale::Hu);
    click("imports-guide-toggle");
    EXPECT_EQ(text_of("imports-guide-copy-json"), "JSON példa másolása");
    click("imports-guide-copy-json");
    EXPECT_EQ(text_of("imports-guide-copy-json"), "másolva");
}

// The size pins the exact text, so any edit to the example must change the number here. Writing
// the parsed value out again must give the same bytes, which fixes indentation and key order, and
// the last check makes sure the page would accept what it offers for copying.
TEST(ImportGuideExample, IsTheValidPrettyProposalOfExactly1937Bytes) {
    const std::string_view example = views::import_guide::example_proposal();
    EXPECT_EQ(example.size(), 1937u);
    EXPECT_NE(example.back(), '\n');
    const auto parsed = json::parse(example);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(json::to_pretty(*parsed), example);
    EXPECT_TRUE(imports::validate_proposal(*parsed).has_value());
}

TEST(ImportsLookups, StatusLabelsAndCurrencyIndexesCompareExactly) {
    using views::imports::proposal_status_label;
    EXPECT_EQ(proposal_status_label("mapping"), "review positions");
    EXPECT_EQ(proposal_status_label("transactions"), "review transactions");
    EXPECT_EQ(proposal_status_label("committed"), "saved");
    // States are matched with their case. Anything unknown, the empty text included, falls back to
    // the label for waiting.
    EXPECT_EQ(proposal_status_label("Committed"), "waiting for proposal");
    EXPECT_EQ(proposal_status_label(""), "waiting for proposal");
    EXPECT_TRUE(is_terminal_import_state("expired"));
    EXPECT_FALSE(is_terminal_import_state("Rejected"));
    EXPECT_EQ(views::currency_index("EUR"), 0);
    EXPECT_EQ(views::currency_index("HUF"), 5);
    // 255 stands for "not found". The inputs cover a wrong case, a longer text that begins with a
    // known code, an empty text and an unknown code.
    for (std::string_view other : {"eur", "EURO", "", "XYZ"}) EXPECT_EQ(views::currency_index(other), 255) << other;
}

}  // namespace
}  // namespace norvex::testing
