#pragma once
// The jobs of the import pages: list the pending imports, load one for
// review (its draft, mapping and the whole context decrypted), upload a
// proposal file, save the review's draft and choices, approve and reject.
// Each owns its inputs, its copy of the personal key among them, which is
// wiped when the job ends however it ends.

#include <asio/awaitable.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "api/jobs/requests.h"
#include "base/result.h"
#include "imports/commit.h"
#include "imports/context.h"
#include "imports/pending.h"
#include "imports/preparation.h"
#include "imports/records.h"
#include "json/value.h"
#include "net/client.h"
#include "security/crypto.h"

namespace norvex::jobs {

inline constexpr std::string_view UNREADABLE_PROPOSAL_FILE = "Could not read the selected file.";
inline constexpr std::string_view PROPOSAL_FILE_TOO_LARGE = "Choose a JSON proposal smaller than 8 MB.";
inline constexpr std::string_view INVALID_PROPOSAL_FILE = "Choose a valid JSON import proposal from your assistant.";
inline constexpr std::string_view INVALID_PROPOSAL_AT =
    "Choose a valid JSON import proposal from your assistant. The file stops being valid JSON at line {line}, column "
    "{column}.";

// A pending import opened for review. Imports that are final, or still
// without a proposal, come with nothing decrypted and empty choices.
struct LoadedImport {
    pending_imports::PendingImport pending;
    std::string draft_text;  // the proposal's compact text; the review's baseline
    std::optional<imports::DecryptedContext> context;
    std::optional<imports::ImportProposal> proposal;
    // One entry for every position of the proposal at least.
    imports::ImportChoices choices;
};

struct PendingImportLoad {
    pending_imports::ImportsPageResponse page;  // the first page of the list
    std::optional<LoadedImport> import;  // when an id was given
};

struct SavedImportReview {
    pending_imports::PendingImport pending;  // the mapping save's answer
    std::string draft_text;
    std::string position_choices;  // the canonical text of the position choices saved
};

// The commit body a failed commit request sent, with what it was built on.
// It is sent again only for the very same draft, choices and revisions, so
// an approval never resends what the user no longer approved.
struct RetainedCommit {
    json::Value body;
    std::string draft_text;
    imports::ImportChoices choices;
    std::uint64_t draft_revision = 0;
    std::uint64_t mapping_revision = 0;

    bool operator==(const RetainedCommit&) const = default;
};

struct ApproveImportFailure {
    api::ApiError error;
    // Set when the commit request itself failed: the view keeps it for the
    // next approval.
    std::optional<RetainedCommit> retained;
    // The import as the server answered last, when a save went through
    // before the failure; the view continues from these revisions.
    std::optional<pending_imports::PendingImport> pending;

    bool operator==(const ApproveImportFailure&) const = default;
};

asio::awaitable<ApiResult<pending_imports::ImportsPageResponse>> load_imports(api::NorvexClient client,
                                                                              std::optional<std::string> cursor);

// `reference_date` dates the decrypted context's residence and broker rules.
asio::awaitable<ApiResult<PendingImportLoad>> load_pending_import(api::NorvexClient client, std::string reference_date,
                                                                  std::optional<std::string> import_id,
                                                                  crypto::PersonalKey key, std::uint64_t account_id);

// Reads, checks and stores a proposal file; with `replacing`, as the new
// draft of that open import instead of a new import. Answers the import as
// the draft save left it.
asio::awaitable<ApiResult<pending_imports::PendingImport>> upload_import_proposal(
    api::NorvexClient client, std::filesystem::path file, std::optional<pending_imports::PendingImport> replacing,
    crypto::PersonalKey key, std::uint64_t account_id);

// The draft only when its text differs from `baseline_draft`; the mapping
// always.
asio::awaitable<ApiResult<SavedImportReview>> save_import_draft(
    api::NorvexClient client, imports::ImportProposal proposal, pending_imports::PendingImport pending,
    std::string baseline_draft, std::optional<std::string> context_snapshot, imports::ImportChoices choices,
    crypto::PersonalKey key, std::uint64_t account_id);

struct ApproveImportRequest {
    std::string import_id;
    pending_imports::PendingImport pending;
    imports::ImportProposal proposal;
    std::string baseline_draft;
    imports::ImportChoices choices;
    std::optional<std::string> context_snapshot;
    imports::PreparedImport prepared;  // prepared with these choices
    std::uint64_t context_account_id = 0;
    std::optional<RetainedCommit> retained;
};

// Builds the commit before any request, saves draft and mapping, then posts
// it; a retained commit built on the same draft, choices and revisions is
// sent again unchanged instead.
asio::awaitable<Result<void, ApproveImportFailure>> approve_import(api::NorvexClient client,
                                                                   ApproveImportRequest request,
                                                                   crypto::PersonalKey key, std::uint64_t account_id);

asio::awaitable<ApiResult<pending_imports::PendingImport>> reject_import(api::NorvexClient client,
                                                                         std::string import_id,
                                                                         std::uint64_t draft_revision);

// {"request_id","draft_revision","draft_hash","mapping_revision",
// "context_snapshot","brokers","groups","instruments","holdings","trades"}
// and "instrument_countries" only when there are any.
json::Value commit_body(std::string request_id, const pending_imports::PendingImport& pending,
                        const imports::ImportCommit& commit);

}  // namespace norvex::jobs
