// Opening an import for review, the new-record inputs that edit its proposal,
// and the review's choices. Every change of the proposal or of a choice
// withdraws the final consent, forgets a failed commit and prepares the import
// again at once, so the next frame draws exactly the current review.

#include <utility>

#include "forms/options.h"
#include "imports/steps.h"
#include "main/view_inputs.h"
#include "pages/imports/imports_page.h"

namespace norvex {

namespace {

using Cx = NorvexView::Cx;

// Names which proposal text a review input edits. The first three belong to a position's
// instrument, the next two to a broker and the last to a group, so the index stored next to the
// field counts in a different vector for each of these three sets.
enum class ProposalField : std::uint8_t { Ticker, Exchange, InstrumentName, BrokerName, AccountName, GroupName };

// Writes the input's trimmed text into field `field` of record `index` of
// the proposal; nothing when the record is gone.
void write_proposal_field(imports::ImportProposal& proposal, ProposalField field, std::size_t index, std::string text) {
    switch (field) {
    case ProposalField::Ticker:
    case ProposalField::Exchange:
    case ProposalField::InstrumentName: {
        // A position can come without an instrument of its own, and then there is nothing to write
        // to.
        if (index >= proposal.positions.size() || !proposal.positions[index].instrument) return;
        imports::ImportInstrument& instrument = *proposal.positions[index].instrument;
        if (field == ProposalField::Ticker) instrument.ticker = std::move(text);
        if (field == ProposalField::Exchange) instrument.exchange = std::move(text);
        // Clearing the input stores an empty string here, not an absent name. The same holds for
        // the broker, account and group names below.
        if (field == ProposalField::InstrumentName) instrument.name = std::move(text);
        return;
    }
    case ProposalField::BrokerName:
    case ProposalField::AccountName:
        if (index >= proposal.brokers.size()) return;
        if (field == ProposalField::BrokerName) proposal.brokers[index].name = std::move(text);
        if (field == ProposalField::AccountName) proposal.brokers[index].account_name = std::move(text);
        return;
    case ProposalField::GroupName:
        if (index < proposal.groups.size()) proposal.groups[index].name = std::move(text);
        return;
    }
}

// Makes one input filled with the record's current text and subscribes the page to its changes.
// The subscription holds the field and index by value, not a pointer to the record, so it stays
// usable when the proposal is moved into the review, but the order of the records must not change
// while the input is in use.
NorvexView::Input review_input(ImportsPage& page, std::string text, ProposalField field, std::size_t index,
                               NorvexView& view, Cx& cx) {
    NorvexView::Input input = make_input({}, view.preferences.locale, cx.app());
    input.update(cx.app(), [&](ui::TextInput& in, ui::Context<ui::TextInput>& icx) { in.set_text(text, icx); });
    page.import_subscriptions.push_back(
        cx.subscribe<ui::InputEvent>(input, [input, field, index](NorvexView& v, const ui::InputEvent& event, Cx& vcx) {
            // Changes made while the view suppresses input events are not edits by the user.
            // Letting them through would withdraw the consent and drop a failed commit without a
            // real change.
            if (event.kind != ui::InputEvent::Kind::Change || v.suppress_input_events) return;
            ImportsPage& p = *v.imports_page;
            if (p.review.proposal) write_proposal_field(*p.review.proposal, field, index, forms::read_trimmed(input));
            p.after_review_change(v, vcx);
        }));
    return input;
}

// Replaces all inputs and their subscriptions with ones for the given proposal. The old
// subscriptions go first, because their indexes count in the previous proposal and would write
// into the wrong records of the new one.
void build_review_inputs(ImportsPage& page, const imports::ImportProposal& proposal, NorvexView& view, Cx& cx) {
    ImportReview& review = page.review;
    page.import_subscriptions.clear();
    review.instrument_inputs.clear();
    review.broker_inputs.clear();
    review.group_inputs.clear();
    for (std::size_t i = 0; i < proposal.positions.size(); ++i) {
        const imports::ImportPosition& position = proposal.positions[i];
        // Only positions that bring their own instrument get inputs, so a lookup by ref in this
        // map can find nothing.
        if (!position.instrument) continue;
        const imports::ImportInstrument& instrument = *position.instrument;
        // The array order is ticker, exchange, name; readers of the map pick an input by its
        // place.
        review.instrument_inputs.insert_or_assign(
            position.ref,
            std::array{review_input(page, instrument.ticker, ProposalField::Ticker, i, view, cx),
                       review_input(page, instrument.exchange, ProposalField::Exchange, i, view, cx),
                       review_input(page, instrument.name.value_or(""), ProposalField::InstrumentName, i, view, cx)});
    }
    for (std::size_t k = 0; k < proposal.brokers.size(); ++k) {
        const imports::ImportBroker& broker = proposal.brokers[k];
        review.broker_inputs.insert_or_assign(
            broker.ref,
            std::array{review_input(page, broker.name.value_or(""), ProposalField::BrokerName, k, view, cx),
                       review_input(page, broker.account_name.value_or(""), ProposalField::AccountName, k, view, cx)});
    }
    for (std::size_t k = 0; k < proposal.groups.size(); ++k) {
        const imports::ImportGroup& group = proposal.groups[k];
        review.group_inputs.insert_or_assign(
            group.ref, review_input(page, group.name.value_or(""), ProposalField::GroupName, k, view, cx));
    }
}

// Decides the account's mark for pending imports. An empty list, or one with only expired,
// rejected or committed imports, gives false.
bool has_non_terminal(const std::vector<PendingImport>& imports) {
    for (const PendingImport& import : imports) {
        if (!is_terminal_import_state(import.state)) return true;
    }
    return false;
}

// An instrument of the context that takes a source country from the review:
// a security with neither an income nor an issuer country on record.
bool takes_source_country(const imports::DecryptedContext& context, std::string_view instrument_id) {
    for (const portfolio::Instrument& instrument : context.instruments) {
        if (instrument.id != instrument_id) continue;
        const bool security = instrument.asset_type == "share" || instrument.asset_type == "ETF" ||
                              instrument.asset_type == "bond" || instrument.asset_type == "fund";
        // An empty country counts as missing. A share with an empty income country and no issuer
        // country therefore takes a choice, while one with issuer country "US" does not.
        const bool no_income = !instrument.extras->income_country || instrument.extras->income_country->empty();
        const bool no_issuer = !instrument.extras->issuer_country || instrument.extras->issuer_country->empty();
        return security && no_income && no_issuer;
    }
    // An id the context does not hold, such as that of an instrument the import is about to
    // create, ends here. The caller has to test for new instruments separately.
    return false;
}

}  // namespace

void ImportsPage::on_load_pending_import_done(NorvexView& view, TaskOutcome<jobs::PendingImportLoad> outcome,
                                              std::uint64_t generation, Cx& cx) {
    // Comes before any write, including the loading flag: that flag now belongs to the newer load,
    // which may still be running.
    if (generation != review.generation) return;
    review.loading = false;
    if (view.end_session_if_unauthorized(outcome, cx)) return;
    // Two layers can fail, the task itself and the result it carries. Either way the list and the
    // open import stay as they were and only the error line changes.
    if (!outcome.succeeded() || !outcome.value()) {
        review.error = failure_message(outcome);
        cx.notify();
        return;
    }
    jobs::PendingImportLoad& load = *outcome.value();
    if (view.account) view.account->has_pending_imports = has_non_terminal(load.page.imports);
    review.pending_imports = std::move(load.page.imports);
    review.next_cursor = std::move(load.page.next_cursor);
    // A load without an import only renews the list; the fields of the open import are left alone.
    if (load.import) {
        jobs::LoadedImport& loaded = *load.import;
        const bool transactions = loaded.pending.state == pending_imports::STATE_TRANSACTIONS;
        // The positions step counts as done only if the portfolio still has the revision it was
        // saved against. This has to be worked out before the pending import and the context are
        // moved into the review below.
        const bool still_valid = transactions && loaded.context && loaded.pending.context_snapshot &&
                                 *loaded.pending.context_snapshot == loaded.context->snapshot_revision;
        // The notice needs a loaded context to compare with. Without one the review also returns
        // to the positions step, but silently.
        if (transactions && loaded.context && !still_valid)
            review.notice = "Your portfolio changed. Review the positions again before saving.";
        review.import = std::move(loaded.pending);
        review.context = std::move(loaded.context);
        review.draft_text = std::move(loaded.draft_text);
        review.choices = std::move(loaded.choices);
        review.expanded_new_records.clear();
        review.expanded_transactions.clear();
        if (loaded.proposal) {
            // Reads the loaded proposal, so it must run before the move on the next line leaves
            // that proposal emptied.
            build_review_inputs(*this, *loaded.proposal, view, cx);
            review.proposal = std::move(loaded.proposal);
        } else {
            review.proposal.reset();
            review.prepared.reset();
            import_subscriptions.clear();
        }
        // Runs after the context, choices and proposal are in place, since these are what the
        // preparation is made from.
        refresh_import_review(view, cx);
        review.step = still_valid ? 1 : 0;
        // The stored choices are the ones the step was saved with, so their fingerprint can be
        // taken from them directly. An empty string marks the step as not saved.
        review.approved_choices =
            still_valid ? imports::write_position_choices_json(review.choices.positions) : std::string();
    }
    cx.notify();
}

// ---- choices ------------------------------------------------------------------

void ImportsPage::toggle_import_exclude(NorvexView& view, std::string ref, Cx& cx) {
    if (review.busy) return;
    std::optional<bool>& exclude = review.choices.positions[ref].exclude;
    if (exclude == true) {
        exclude.reset();
    } else {
        exclude = true;
    }
    after_review_change(view, cx);
}

// The index counts in the proposal's positions, but the choice is kept under the position's ref.
// An empty id withdraws the choice.
void ImportsPage::choose_import_investment(NorvexView& view, std::size_t index, std::string id, Cx& cx) {
    view.open_popup.reset();
    if (!review.proposal || index >= review.proposal->positions.size()) return cx.notify();
    imports::PositionChoice& choice = review.choices.positions[review.proposal->positions[index].ref];
    choice.instrument_id = id.empty() ? std::nullopt : std::optional<std::string>(std::move(id));
    // The holding and the source country were picked for the previous instrument and would
    // otherwise carry over to the new one.
    choice.holding_id.reset();
    choice.income_country.reset();
    after_review_change(view, cx);
}

// Works like the investment choice, but drops only the holding: the instrument and its source
// country do not depend on the broker.
void ImportsPage::choose_import_broker(NorvexView& view, std::size_t index, std::string id, Cx& cx) {
    view.open_popup.reset();
    if (!review.proposal || index >= review.proposal->positions.size()) return cx.notify();
    imports::PositionChoice& choice = review.choices.positions[review.proposal->positions[index].ref];
    choice.broker_id = id.empty() ? std::nullopt : std::optional<std::string>(std::move(id));
    choice.holding_id.reset();
    after_review_change(view, cx);
}

// The group has three states. An empty id means no decision, "__none" means a decision for no
// group, and any other id names the group.
void ImportsPage::choose_import_group(NorvexView& view, std::size_t index, std::string id, Cx& cx) {
    view.open_popup.reset();
    if (!review.proposal || index >= review.proposal->positions.size()) return cx.notify();
    imports::PositionChoice& choice = review.choices.positions[review.proposal->positions[index].ref];
    if (id.empty()) {
        choice.group_id.reset();
    } else if (id == "__none") {
        // The typed empty optional sets the outer value and leaves the inner one empty. Assigning
        // std::nullopt would clear the outer one and turn "no group" into "no decision".
        choice.group_id = std::optional<std::string>();
    } else {
        choice.group_id = std::optional<std::string>(std::move(id));
    }
    choice.holding_id.reset();
    after_review_change(view, cx);
}

// The country belongs to the instrument, so the choice is written to each position that shares it,
// not just the clicked one. If positions A and B both lead to instrument X and the user picks "DE"
// at A, both get "DE"; an excluded position C on X keeps what it had. The index counts in the
// prepared positions here, because the resolved instrument is known only there.
void ImportsPage::choose_import_source_country(NorvexView& view, std::size_t index, std::string code, Cx& cx) {
    view.open_popup.reset();
    if (!review.prepared || !review.context || index >= review.prepared->positions.size() ||
        !review.prepared->positions[index].instrument) {
        return cx.notify();
    }
    const std::string instrument_id = review.prepared->positions[index].instrument->id;
    // An empty code becomes an explicit choice of no country, which differs from the unset state
    // that picking another investment leaves.
    const imports::Choice country =
        code.empty() ? imports::Choice(std::optional<std::string>()) : imports::Choice(std::optional(code));
    for (const imports::PreparedPosition& position : review.prepared->positions) {
        if (position.excluded || !position.instrument || position.instrument->id != instrument_id) continue;
        // An instrument already on record with a country keeps it, so no choice is stored for it.
        // New instruments are let through first because the context cannot know them.
        if (!position.creates_instrument && !takes_source_country(*review.context, instrument_id)) continue;
        review.choices.positions[position.ref].income_country = country;
    }
    after_review_change(view, cx);
}

// The currency is part of the proposal, not of the choices, so it is edited in place just as the
// text inputs do.
void ImportsPage::choose_import_instrument_currency(NorvexView& view, std::size_t index, std::string code, Cx& cx) {
    view.open_popup.reset();
    if (review.proposal && index < review.proposal->positions.size() && review.proposal->positions[index].instrument)
        review.proposal->positions[index].instrument->currency = std::move(code);
    after_review_change(view, cx);
}

// Changes the broker that the position refers to, so every position with the same broker ref is
// affected by the one selection.
void ImportsPage::choose_import_broker_currency(NorvexView& view, std::size_t index, std::string code, Cx& cx) {
    view.open_popup.reset();
    if (review.proposal && index < review.proposal->positions.size()) {
        const std::string& broker_ref = review.proposal->positions[index].broker_ref;
        for (imports::ImportBroker& broker : review.proposal->brokers) {
            if (broker.ref != broker_ref) continue;
            broker.base_currency = std::move(code);
            // The code has been moved away by now, so the loop must not reach a second broker with
            // the same ref.
            break;
        }
    }
    after_review_change(view, cx);
}

// Both indexes count in the prepared import, while the decision is stored under the transaction's
// ref and so outlasts the next preparation. A value other than "skip" or "keep" erases the
// decision, leaving the duplicate undecided.
void ImportsPage::choose_import_duplicate(NorvexView& view, std::size_t position, std::size_t transaction,
                                          std::string value, Cx& cx) {
    view.open_popup.reset();
    if (!review.prepared || position >= review.prepared->positions.size() ||
        transaction >= review.prepared->positions[position].transactions.size()) {
        return;  // the closed menu is the only change
    }
    const std::string ref = review.prepared->positions[position].transactions[transaction].ref;
    if (value == "skip") {
        review.choices.duplicates[ref] = imports::DuplicateDecision::Skip;
    } else if (value == "keep") {
        review.choices.duplicates[ref] = imports::DuplicateDecision::Keep;
    } else {
        review.choices.duplicates.erase(ref);
    }
    after_review_change(view, cx);
}

// ---- folding, steps and consents ------------------------------------------------

namespace {

// Erasing reports how many entries it removed, so a zero means the ref was folded and has to be
// added.
void toggle_in(std::unordered_set<std::string>& set, std::string ref) {
    if (!set.erase(ref)) set.insert(std::move(ref));
}

}  // namespace

void ImportsPage::toggle_import_new_records(NorvexView&, std::string ref, Cx& cx) {
    toggle_in(review.expanded_new_records, std::move(ref));
    cx.notify();
}

void ImportsPage::toggle_import_details(NorvexView&, std::string ref, Cx& cx) {
    toggle_in(review.expanded_transactions, std::move(ref));
    // Opening or closing details changes the row's height, so heights measured for the earlier
    // revision must not be used again.
    ++review.rows_revision;
    cx.notify();
}

// Changes only the step shown. The choices, the consent and the fingerprint of the saved positions
// stay.
void ImportsPage::back_to_positions(NorvexView& view, Cx& cx) {
    if (review.busy) return;
    review.step = 0;
    view.open_popup.reset();
    cx.notify();
}

void ImportsPage::toggle_final_consent(NorvexView&, Cx& cx) {
    // Without a preparation, or with zero importable transactions, there is nothing to consent to.
    // While an action runs, the consent it was started with stays fixed.
    if (review.busy || !review.prepared || review.prepared->importable_transaction_count == 0) return;
    review.final_consent = !review.final_consent;
    cx.notify();
}

// Only folds the section, so it works during a running action too, and a consent already given
// survives closing it.
void ImportsPage::toggle_reject_open(NorvexView&, Cx& cx) {
    review.reject_open = !review.reject_open;
    cx.notify();
}

void ImportsPage::toggle_reject_consent(NorvexView&, Cx& cx) {
    if (review.busy) return;
    review.reject_consent = !review.reject_consent;
    cx.notify();
}

}  // namespace norvex
