/*
 * Carries an import from proposal file to commit through encrypted saves on the server. A draft
 * (the proposal) and a mapping (the user's choices) have separate revisions, and their ciphertexts
 * are made for the revision about to be stored. The mapping is also bound to the draft's revision
 * and hash, so the draft is saved first and the import in the server's answer is what the mapping
 * save works from. Approval adds a commit body built on both revisions, which is handed back when
 * its request fails so that an unchanged approval can repeat it. Local failures are reported as
 * Invalid, request failures with the error they came with.
 */
#include "api/jobs/imports.h"

#include <limits>
#include <optional>
#include <utility>

#include "base/local_file.h"
#include "base/utf8.h"
#include "imports/drafts.h"
#include "imports/imports.h"
#include "imports/validation.h"
#include "settings/i18n.h"

namespace norvex::jobs {
namespace {

using api::ApiError;
using api::ApiErrorKind;
using api::Method;
using api::NorvexClient;
using api::url_encode;
using pending_imports::PendingImport;

ApiError invalid_import(std::string message) { return ApiError{ApiErrorKind::Invalid, std::move(message)}; }

// Where the text stops being JSON, so that the file can be mended by hand;
// a failure without a place (the file too large) has the plain message.
std::string not_json_message(const json::JsonError& error, Locale locale) {
    // Line and column are given only for a syntax error that knows its place; other failures have
    // nothing to point at.
    if (error.kind != json::ErrorKind::Syntax || !error.located()) return std::string(INVALID_PROPOSAL_FILE);
    return i18n::tr_params(locale, INVALID_PROPOSAL_AT,
                           {{"line", std::to_string(error.line)}, {"column", std::to_string(error.column)}});
}

// States in which load_one stops before fetching the context or decrypting anything.
bool is_final_state(std::string_view state) {
    return state == pending_imports::STATE_EXPIRED || state == pending_imports::STATE_REJECTED ||
           state == pending_imports::STATE_COMMITTED;
}

// The text by which drafts are compared. Baselines come from this same writer, so a proposal that
// was loaded and left alone gives an equal text; a baseline written in another way would make an
// unchanged draft look edited.
std::string draft_text_of(const imports::ImportProposal& proposal) {
    std::string text;
    proposal.write_json(text);
    return text;
}

// The revision a new draft or mapping is written for.
ApiResult<std::uint64_t> next_revision(std::uint64_t current) {
    // Adding one to the largest value would wrap round to 0, so it is refused: 4 gives 5, while
    // 18446744073709551615 gives an error.
    if (current == std::numeric_limits<std::uint64_t>::max()) {
        return fail(invalid_import(std::string(imports::INVALID_IMPORT_REVISION)));
    }
    return current + 1;
}

// An absent text is sent as an explicit null, so the member is present in the body either way.
json::Value optional_text(const std::optional<std::string>& text) {
    return text ? json::Value(*text) : json::Value(nullptr);
}

// The file as text: refused unread above the size limit, and when it is no
// regular file or not UTF-8. It is opened without blocking: opening a FIFO
// or a device would otherwise wait for a writer and hold one of the
// runtime's two workers.
ApiResult<std::string> read_proposal_file(const std::filesystem::path& path) {
    std::optional<local_file::LocalFile> file =
        local_file::read_regular_file(path, imports::PROPOSAL_FILE_LIMIT, local_file::Links::Follow);
    // Tested first, so that a file over the limit gets the message about its size and not the
    // general one for unreadable files.
    if (file && file->too_large) return fail(invalid_import(std::string(PROPOSAL_FILE_TOO_LARGE)));
    if (!file || !json::is_valid_utf8(file->bytes)) {
        return fail(invalid_import(std::string(UNREADABLE_PROPOSAL_FILE)));
    }
    return std::move(file->bytes);
}

// Writes the draft when its text differs from the baseline; gives the
// import to continue from and the draft text.
asio::awaitable<ApiResult<std::pair<PendingImport, std::string>>> save_changed_draft(
    NorvexClient client, const imports::ImportProposal& proposal, PendingImport pending, const std::string& baseline,
    const crypto::PersonalKey& key, std::uint64_t account_id) {
    std::string draft = draft_text_of(proposal);
    // An equal text sends no request, and the import keeps its draft revision and hash. Callers
    // can therefore tell whether a save took place by comparing the returned text with their
    // baseline.
    if (draft == baseline) co_return std::make_pair(std::move(pending), std::move(draft));
    ApiResult<std::uint64_t> revision = next_revision(pending.draft_revision);
    if (!revision) co_return fail(std::move(revision).error());
    // The ciphertext is made for the next revision while the request below names the current one:
    // at draft revision 3 it is encrypted for 4 and sent with 3. load_one decrypts with the
    // revision the server reports, so the two must match or the draft can't be opened again.
    auto encrypted = imports::encrypt_import_proposal(key, account_id, pending.id, *revision, proposal);
    if (!encrypted) co_return fail(invalid_import(std::move(encrypted).error()));
    ApiResult<PendingImport> saved =
        co_await requests::save_import_draft(client, pending.id, pending.draft_revision, std::move(*encrypted));
    if (!saved) co_return fail(std::move(saved).error());
    // From here on the server's answer stands in for the import passed in, since it carries the
    // revision and hash that the mapping must be bound to.
    co_return std::make_pair(std::move(*saved), std::move(draft));
}

asio::awaitable<ApiResult<PendingImport>> save_mapping(NorvexClient client, const PendingImport& pending,
                                                       const std::optional<std::string>& context_snapshot,
                                                       const imports::ImportChoices& choices,
                                                       const crypto::PersonalKey& key, std::uint64_t account_id) {
    ApiResult<std::uint64_t> revision = next_revision(pending.mapping_revision);
    if (!revision) co_return fail(std::move(revision).error());
    // Bound to its own next revision and to the draft's current revision and hash. The import must
    // therefore be the one left by the draft save; a mapping made for an older draft would not
    // match the values load_one decrypts it with.
    auto encrypted = imports::encrypt_import_mapping(key, account_id, pending.id, *revision, pending.draft_revision,
                                                     pending.draft_hash, choices);
    if (!encrypted) co_return fail(invalid_import(std::move(encrypted).error()));
    json::Object body;
    body.insert("draft_revision", pending.draft_revision);
    body.insert("draft_hash", optional_text(pending.draft_hash));
    // The revision being replaced, not the new one: with 5 here, the ciphertext was made for 6.
    body.insert("mapping_revision", pending.mapping_revision);
    body.insert("context_snapshot", optional_text(context_snapshot));
    body.insert("mapping_encrypted", std::move(*encrypted));
    json::Value payload(std::move(body));
    co_return co_await requests::save_import_mapping(client, pending.id, std::move(payload));
}

asio::awaitable<ApiResult<LoadedImport>> load_one(NorvexClient client, std::string reference_date, std::string id,
                                                  const crypto::PersonalKey& key, std::uint64_t account_id) {
    ApiResult<SecretString> answer =
        co_await client.send(Method::Get, "/api/v1/imports/" + url_encode(id), std::nullopt);
    ApiResult<PendingImport> pending = read_answer<PendingImport>(answer);
    if (!pending) co_return fail(std::move(pending).error());
    LoadedImport loaded;
    loaded.pending = std::move(*pending);
    // A final import, or one whose proposal has not been stored yet, is a successful result with
    // just the server's record, so callers must expect an empty context and proposal.
    if (is_final_state(loaded.pending.state) || !loaded.pending.payload_encrypted) co_return loaded;

    ApiResult<pending_imports::AgentContextPage> page = co_await requests::context_pages(client, "full");
    if (!page) co_return fail(std::move(page).error());
    auto context = imports::decrypt_context(key, account_id, reference_date, std::move(*page));
    if (!context) co_return fail(invalid_import(std::move(context).error()));
    // Refers into `loaded`, so loaded.pending has to stay in place until the decryption below is
    // done.
    const PendingImport& current = loaded.pending;
    auto proposal = imports::decrypt_import_proposal(key, account_id, current.id, current.draft_revision,
                                                     *current.payload_encrypted);
    if (!proposal) co_return fail(invalid_import(std::move(proposal).error()));
    // No mapping has been saved before the first review, and the choices then start out empty.
    if (current.mapping_encrypted) {
        auto choices =
            imports::decrypt_import_mapping(key, account_id, current.id, current.mapping_revision,
                                            current.draft_revision, current.draft_hash, *current.mapping_encrypted);
        if (!choices) co_return fail(invalid_import(std::move(choices).error()));
        loaded.choices = std::move(*choices);
    }
    // try_emplace adds a default choice for positions that have none and leaves decrypted choices
    // as they are. With choices saved for "a" and a proposal holding "a" and "b", "a" is kept and
    // "b" is added.
    for (const imports::ImportPosition& position : proposal->positions)
        loaded.choices.positions.try_emplace(position.ref);
    // Written before the proposal is moved into the result below; afterwards there would be
    // nothing left to write.
    loaded.draft_text = draft_text_of(*proposal);
    loaded.context = std::move(*context);
    loaded.proposal = std::move(*proposal);
    co_return loaded;
}

// Tells whether a retained commit still stands for what is being approved. All four parts must
// agree: a commit retained at mapping revision 6 no longer matches once a further save has taken
// the import to 7, even if the choices are equal again.
bool same_basis(const RetainedCommit& retained, const ApproveImportRequest& request, const std::string& draft) {
    return retained.draft_text == draft && retained.choices == request.choices &&
           retained.draft_revision == request.pending.draft_revision &&
           retained.mapping_revision == request.pending.mapping_revision;
}

asio::awaitable<Result<void, ApproveImportFailure>> post_commit(NorvexClient client, std::string import_id,
                                                                RetainedCommit commit) {
    // A copy is sent, so that `commit` is still whole when the request fails and can go back to
    // the caller.
    std::optional<json::Value> body = commit.body;
    ApiResult<SecretString> answer =
        co_await client.send(Method::Post, "/api/v1/imports/" + url_encode(import_id) + "/commit", std::move(body));
    // The body returned here still holds its request_id, so a repeat goes out under the same id as
    // the first attempt. The import is left unset, as this function has no newer one to give;
    // approve_import fills it in after its own saves.
    if (!answer) co_return fail(ApproveImportFailure{std::move(answer).error(), std::move(commit), std::nullopt});
    co_return Result<void, ApproveImportFailure>{};
}

}  // namespace

// `pending` must be the answer to the mapping save: the revisions, hash and snapshot written here
// tell the server which stored draft and mapping the records belong to.
json::Value commit_body(std::string request_id, const PendingImport& pending, const imports::ImportCommit& commit) {
    json::Object body;
    body.insert("request_id", std::move(request_id));
    body.insert("draft_revision", pending.draft_revision);
    body.insert("draft_hash", optional_text(pending.draft_hash));
    body.insert("mapping_revision", pending.mapping_revision);
    body.insert("context_snapshot", optional_text(pending.context_snapshot));
    body.insert("brokers", commit.brokers);
    body.insert("groups", commit.groups);
    body.insert("instruments", commit.instruments);
    body.insert("holdings", commit.holdings);
    body.insert("trades", commit.trades);
    if (!commit.instrument_countries.empty()) body.insert("instrument_countries", commit.instrument_countries);
    return json::Value(std::move(body));
}

asio::awaitable<ApiResult<pending_imports::ImportsPageResponse>> load_imports(NorvexClient client,
                                                                              std::optional<std::string> cursor) {
    co_return co_await requests::imports_page(std::move(client), std::move(cursor));
}

asio::awaitable<ApiResult<PendingImportLoad>> load_pending_import(NorvexClient client, std::string reference_date,
                                                                  std::optional<std::string> import_id,
                                                                  crypto::PersonalKey key, std::uint64_t account_id) {
    // The client is passed as a copy because load_one needs it for its own requests.
    ApiResult<pending_imports::ImportsPageResponse> page = co_await requests::imports_page(client, std::nullopt);
    if (!page) co_return fail(std::move(page).error());
    PendingImportLoad load;
    load.page = std::move(*page);
    if (!import_id) co_return load;
    // The key goes by reference and lives in this coroutine's frame, which outlasts the awaited
    // call. If the import fails to load, the whole job fails and the page already fetched is
    // dropped.
    ApiResult<LoadedImport> loaded =
        co_await load_one(std::move(client), std::move(reference_date), std::move(*import_id), key, account_id);
    if (!loaded) co_return fail(std::move(loaded).error());
    load.import = std::move(*loaded);
    co_return load;
}

asio::awaitable<ApiResult<PendingImport>> upload_import_proposal(NorvexClient client, std::filesystem::path file,
                                                                 std::optional<PendingImport> replacing,
                                                                 crypto::PersonalKey key, std::uint64_t account_id) {
    // Reading, parsing and validating all come before the first request, so a file that is refused
    // creates no import on the server and leaves the one being replaced untouched.
    ApiResult<std::string> text = read_proposal_file(file);
    if (!text) co_return fail(std::move(text).error());
    auto document = imports::parse_proposal_text(*text);
    if (!document) co_return fail(invalid_import(not_json_message(document.error(), client.locale())));
    auto proposal = imports::validate_proposal(*document);
    if (!proposal) co_return fail(invalid_import(std::move(proposal).error()));

    PendingImport pending;
    // The open import already has the id and draft revision that the encryption needs, so no new
    // one is created.
    if (replacing) {
        pending = std::move(*replacing);
    } else {
        auto request_id = crypto::new_uuid_v4();
        if (!request_id) co_return fail(invalid_import(std::string(crypto::error_message(request_id.error()))));
        json::Object body;
        // A new import is created with nothing but a fresh request id. The proposal can't go
        // along, because it is encrypted for the import's id, which is first known from the
        // answer.
        body.insert("request_id", std::move(*request_id));
        std::optional<json::Value> sent = json::Value(std::move(body));
        ApiResult<SecretString> answer = co_await client.send(Method::Post, "/api/v1/imports", std::move(sent));
        ApiResult<PendingImport> created = read_answer<PendingImport>(answer);
        if (!created) co_return fail(std::move(created).error());
        pending = std::move(*created);
    }
    // Counted from whichever import was chosen above, so a replacement becomes the next draft of
    // the open import.
    ApiResult<std::uint64_t> revision = next_revision(pending.draft_revision);
    if (!revision) co_return fail(std::move(revision).error());
    auto encrypted = imports::encrypt_import_proposal(key, account_id, pending.id, *revision, *proposal);
    if (!encrypted) co_return fail(invalid_import(std::move(encrypted).error()));
    ApiResult<PendingImport> saved =
        co_await requests::save_import_draft(client, pending.id, pending.draft_revision, std::move(*encrypted));
    if (!saved) co_return fail(std::move(saved).error());
    co_return std::move(*saved);
}

asio::awaitable<ApiResult<SavedImportReview>> save_import_draft(NorvexClient client, imports::ImportProposal proposal,
                                                                PendingImport pending, std::string baseline_draft,
                                                                std::optional<std::string> context_snapshot,
                                                                imports::ImportChoices choices, crypto::PersonalKey key,
                                                                std::uint64_t account_id) {
    // The draft goes first, and the mapping is then saved against drafted->first, the import as
    // that step left it. In the other order the mapping would be bound to a draft that is about to
    // be replaced.
    auto drafted = co_await save_changed_draft(client, proposal, std::move(pending), baseline_draft, key, account_id);
    if (!drafted) co_return fail(std::move(drafted).error());
    ApiResult<PendingImport> mapped =
        co_await save_mapping(client, drafted->first, context_snapshot, choices, key, account_id);
    if (!mapped) co_return fail(std::move(mapped).error());
    // The import comes from the mapping save, the later of the two answers, and the draft text
    // belongs to the draft now stored, which makes the pair fit to serve as the next baseline.
    co_return SavedImportReview{std::move(*mapped), std::move(drafted->second),
                                imports::write_position_choices_json(choices.positions)};
}

// Works in stages, and the failure tells how far it got: no import when nothing was saved, the
// latest one after a save, and the retained commit as well once the commit request was sent.
asio::awaitable<Result<void, ApproveImportFailure>> approve_import(NorvexClient client, ApproveImportRequest request,
                                                                   crypto::PersonalKey key, std::uint64_t account_id) {
    using Failure = ApproveImportFailure;
    const std::string draft = draft_text_of(request.proposal);
    // A match skips both saves. Saving the mapping again would ask for a new revision, and the
    // retained body names the old one.
    if (request.retained && same_basis(*request.retained, request, draft)) {
        co_return co_await post_commit(std::move(client), std::move(request.import_id), std::move(*request.retained));
    }
    // Built ahead of the saves, so that an import which can't be turned into records leaves the
    // server's draft and mapping as they were.
    auto commit = imports::build_import_commit(key, account_id, request.context_account_id, request.prepared);
    if (!commit) co_return fail(Failure{invalid_import(std::move(commit).error()), std::nullopt, std::nullopt});

    auto drafted =
        co_await save_changed_draft(client, request.proposal, request.pending, request.baseline_draft, key, account_id);
    if (!drafted) co_return fail(Failure{std::move(drafted).error(), std::nullopt, std::nullopt});
    std::optional<PendingImport> latest;
    // A differing text means the draft was really saved. Its import is kept in case the mapping
    // save fails, because the caller's revision is out of date by then; otherwise `latest` stays
    // empty and the caller's own import still holds.
    if (drafted->second != request.baseline_draft) latest = drafted->first;
    ApiResult<PendingImport> mapped =
        co_await save_mapping(client, drafted->first, request.context_snapshot, request.choices, key, account_id);
    if (!mapped) co_return fail(Failure{std::move(mapped).error(), std::nullopt, std::move(latest)});

    // A new id for a newly built body; the id of an earlier attempt is reused only along with its
    // unchanged body, in the branch above.
    auto request_id = crypto::new_uuid_v4();
    if (!request_id) {
        ApiError error = invalid_import(std::string(crypto::error_message(request_id.error())));
        // Both saves have gone through by now, so the caller gets the mapping save's answer to
        // continue from.
        co_return fail(Failure{std::move(error), std::nullopt, std::move(*mapped)});
    }
    // The revisions are those answered by the saves, not those of the request. If the answer says
    // draft 4 and mapping 6, the failure below returns that import too, so an unchanged second
    // approval arrives with 4 and 6 and same_basis accepts it.
    RetainedCommit built{commit_body(std::move(*request_id), *mapped, *commit), draft, request.choices,
                         mapped->draft_revision, mapped->mapping_revision};
    auto posted = co_await post_commit(std::move(client), std::move(request.import_id), std::move(built));
    if (!posted) {
        Failure failure = std::move(posted).error();
        // post_commit leaves this empty. Without it the caller would go on with the revisions from
        // before the saves, and the retained commit would not match them.
        failure.pending = std::move(*mapped);
        co_return fail(std::move(failure));
    }
    co_return Result<void, ApproveImportFailure>{};
}

asio::awaitable<ApiResult<PendingImport>> reject_import(NorvexClient client, std::string import_id,
                                                        std::uint64_t draft_revision) {
    // The rejection names the draft revision the caller was looking at, so the server is told
    // which draft is meant.
    json::Object body;
    body.insert("draft_revision", draft_revision);
    std::optional<json::Value> sent = json::Value(std::move(body));
    ApiResult<SecretString> answer =
        co_await client.send(Method::Post, "/api/v1/imports/" + url_encode(import_id) + "/reject", std::move(sent));
    // The answer is the import as the rejection left it; a failed request goes through the same
    // reader and comes out as the error.
    co_return read_answer<PendingImport>(answer);
}

}  // namespace norvex::jobs
