#pragma once
// The assistant imports page: the pending imports the server keeps, the
// review of one of them in two steps (positions, then transactions and the
// final approval), its rejection and the guide to the proposal file.
//
// The review's state is `ImportReview`. The proposal is prepared again at
// once whenever the proposal or a choice changes (never while drawing), so
// every frame draws the preparation of exactly what is on screen. Every task
// carries the review's generation: a load raises it, and a result of an
// earlier one is dropped untouched.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "api/jobs/imports.h"
#include "imports/context.h"
#include "imports/pending.h"
#include "imports/preparation.h"
#include "imports/records.h"
#include "main/norvex_view.h"
#include "pages/imports/transaction_rows.h"
#include "ui.h"

namespace norvex {

using pending_imports::PendingImport;

struct ImportReview {
    // The list, in the server's order, further pages appended.
    std::vector<PendingImport> pending_imports;
    std::optional<std::string> next_cursor;
    std::string error;  // the page's error line; English, translated when drawn
    std::string review_error;  // the last failed preparation
    std::string notice;  // the page's information line

    // The open import and what its load decrypted.
    std::optional<PendingImport> import;
    std::string draft_text;  // the proposal as its stored draft has it
    std::optional<imports::DecryptedContext> context;
    std::optional<imports::ImportProposal> proposal;  // edited in place by the new-record inputs
    imports::ImportChoices choices;
    std::optional<imports::PreparedImport> prepared;

    // The fingerprint of the position choices the positions step was saved
    // with; empty while it was not.
    std::string approved_choices;
    // The commit of a failed approval, sent again only for the same draft,
    // choices and revisions; dropped by every change.
    std::optional<jobs::RetainedCommit> failed_commit;

    std::uint64_t generation = 0;
    // The number of the open panel whose file is awaited (0: none). Kept
    // apart from `busy`: the page takes other actions while the user picks.
    std::uint64_t open_panel = 0;
    // Raised by each preparation and each details toggle: what the
    // transactions step's row heights are taken for.
    std::uint64_t rows_revision = 0;
    bool loading = false;  // a list reload or the opening of an import
    bool busy = false;  // a next page, upload, draft save, approval or rejection
    std::uint8_t step = 0;  // 0 positions, 1 transactions
    bool final_consent = false;
    bool reject_open = false;
    bool reject_consent = false;
    bool guide_open = false;
    bool guide_copied = false;

    std::unordered_set<std::string> expanded_new_records;  // position refs
    std::unordered_set<std::string> expanded_transactions;  // transaction refs
    // The new-record inputs: ticker, exchange, name by position ref; name,
    // account name by broker ref; name by group ref.
    std::unordered_map<std::string, std::array<NorvexView::Input, 3>> instrument_inputs;
    std::unordered_map<std::string, std::array<NorvexView::Input, 2>> broker_inputs;
    std::unordered_map<std::string, NorvexView::Input> group_inputs;
};

// "expired", "rejected" and "committed", exactly.
bool is_terminal_import_state(std::string_view state);

struct ImportsPage {
    ImportReview review;
    // The subscriptions of the review's inputs.
    std::vector<ui::Subscription> import_subscriptions;
    // The transactions step's card and row heights, for building only the
    // rows near the visible part.
    views::imports::TransactionRowHeights transaction_rows;

    static ImportsPage create(NorvexView& view, NorvexView::Cx& cx);
    ui::Element render(NorvexView& view, ui::Window& window, NorvexView::Cx& cx);
    void data_refreshed(NorvexView& view, NorvexView::Cx& cx);
    // The open panel counts as a dialog: the window's return from it must
    // not start a load, whose new generation would void the chosen file.
    bool has_open_dialog() const { return review.open_panel != 0; }
    // After the account data reloaded on window activation.
    void reloaded_on_activate(NorvexView& view, NorvexView::Cx& cx);

    // ---- loads and server actions -----------------------------------------
    // Entering the page from a menu (the sidebar, "refresh" on the list;
    // page_kit::go_to_page asks it): the list again, no import open.
    void open_list(NorvexView& view, NorvexView::Cx& cx);
    void load_pending_import(NorvexView& view, std::optional<std::string> import_id, NorvexView::Cx& cx);
    void load_imports(NorvexView& view, NorvexView::Cx& cx);
    void upload_import_proposal(NorvexView& view, bool replace, NorvexView::Cx& cx);
    void refresh_import_review(NorvexView& view, NorvexView::Cx& cx);
    void save_import_draft(NorvexView& view, NorvexView::Cx& cx);
    void approve_import(NorvexView& view, NorvexView::Cx& cx);
    void reject_import(NorvexView& view, NorvexView::Cx& cx);
    // Row links and buttons that pass the import's id.
    void open_import(NorvexView& view, std::string import_id, NorvexView::Cx& cx);
    void reload_after_error(NorvexView& view, NorvexView::Cx& cx);

    // ---- results --------------------------------------------------------------
    void on_load_imports_done(NorvexView& view, TaskOutcome<pending_imports::ImportsPageResponse> outcome,
                              std::uint64_t generation, NorvexView::Cx& cx);
    void on_load_pending_import_done(NorvexView& view, TaskOutcome<jobs::PendingImportLoad> outcome,
                                     std::uint64_t generation, NorvexView::Cx& cx);
    bool on_proposal_file_chosen(std::uint64_t generation, NorvexView::Cx& cx);
    void on_upload_import_proposal_done(NorvexView& view, TaskOutcome<PendingImport> outcome, std::uint64_t generation,
                                        NorvexView::Cx& cx);
    void on_save_import_draft_done(NorvexView& view, TaskOutcome<jobs::SavedImportReview> outcome,
                                   std::uint64_t generation, NorvexView::Cx& cx);
    void on_approve_import_done(NorvexView& view, ui::JobOutcome<Result<void, jobs::ApproveImportFailure>> outcome,
                                std::uint64_t generation, NorvexView::Cx& cx);
    void on_reject_import_done(NorvexView& view, TaskOutcome<PendingImport> outcome, std::string import_id,
                               std::uint64_t generation, NorvexView::Cx& cx);

    // ---- the review's choices (each prepares the import again) --------------
    void toggle_import_exclude(NorvexView& view, std::string ref, NorvexView::Cx& cx);
    void choose_import_investment(NorvexView& view, std::size_t index, std::string id, NorvexView::Cx& cx);
    void choose_import_broker(NorvexView& view, std::size_t index, std::string id, NorvexView::Cx& cx);
    void choose_import_group(NorvexView& view, std::size_t index, std::string id, NorvexView::Cx& cx);
    void choose_import_source_country(NorvexView& view, std::size_t index, std::string code, NorvexView::Cx& cx);
    void choose_import_instrument_currency(NorvexView& view, std::size_t index, std::string code, NorvexView::Cx& cx);
    void choose_import_broker_currency(NorvexView& view, std::size_t index, std::string code, NorvexView::Cx& cx);
    void choose_import_duplicate(NorvexView& view, std::size_t position, std::size_t transaction, std::string value,
                                 NorvexView::Cx& cx);

    // ---- folding, steps and consents (no preparation) -----------------------
    void toggle_import_new_records(NorvexView& view, std::string ref, NorvexView::Cx& cx);
    void toggle_import_details(NorvexView& view, std::string ref, NorvexView::Cx& cx);
    void back_to_positions(NorvexView& view, NorvexView::Cx& cx);
    void back_to_list(NorvexView& view, NorvexView::Cx& cx);
    void view_portfolio(NorvexView& view, NorvexView::Cx& cx);
    void toggle_final_consent(NorvexView& view, NorvexView::Cx& cx);
    void toggle_reject_open(NorvexView& view, NorvexView::Cx& cx);
    void toggle_reject_consent(NorvexView& view, NorvexView::Cx& cx);
    void toggle_guide(NorvexView& view, NorvexView::Cx& cx);
    void copy_import_example(NorvexView& view, NorvexView::Cx& cx);

    // Clears the consent, drops a failed commit, prepares again, redraws.
    void after_review_change(NorvexView& view, NorvexView::Cx& cx);
    void set_busy(bool busy, ui::App& app);
};

}  // namespace norvex
