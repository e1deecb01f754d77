/*
 * Resolves each position of an assistant proposal against the decrypted account context and the
 * choices made for it, giving a broker, group, instrument, holding and rows, plus the issues that
 * block it. prepare_import checks the proposal and the context first, then Preparation works in
 * two passes: it gathers what the positions propose per listing, then resolves them one at a time.
 * The first pass must be finished before the second, because positions can share an instrument and
 * have to agree on its countries. Correctable problems become issue texts on the position, while a
 * failed Result ends the whole preparation. Ids for new records are stored in the choices, so a
 * later run with the same choices reuses them.
 */
#include "imports/preparation.h"

#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/text.h"
#include "imports/steps.h"
#include "portfolio/decode.h"
#include "security/crypto.h"

namespace norvex::imports {
namespace {

using portfolio::Broker;
using portfolio::Instrument;
using portfolio::PortfolioGroup;
using portfolio::PortfolioHolding;
using steps::ContextIndex;

// This text and the next one end the whole preparation when they occur; they are returned as
// errors, not listed on a position.
constexpr std::string_view SOURCE_COUNTRY_CHOICE_MESSAGE = "Provide a valid two-letter source country code.";
constexpr std::string_view MISSING_BROKER_REF_MESSAGE = "An import broker reference is missing.";
// From here on the texts are added to a position's issues. One is enough to make that position not
// importable, while the other positions go on.
constexpr std::string_view SELECT_BROKER = "Select a broker from this account.";
constexpr std::string_view BROKER_COUNTRY = "Provide a valid two-letter broker country code.";
constexpr std::string_view NEW_BROKER_NEEDS = "Provide a broker name and base currency or select an existing broker.";
constexpr std::string_view SELECT_GROUP = "Select a group from this account.";
constexpr std::string_view NEW_GROUP_NEEDS = "Provide a group name or select an existing group.";
constexpr std::string_view SELECT_HOLDING = "Select a position from this account.";
constexpr std::string_view SELECT_INSTRUMENT = "Select an instrument from this account.";
constexpr std::string_view INSTRUMENT_NEEDS = "Provide instrument identifiers or select an existing instrument.";
constexpr std::string_view INVALID_LISTING = "Provide a valid ticker, exchange, currency and asset type.";
constexpr std::string_view ISIN_CONFLICTS_EXISTING = "The ISIN conflicts with the existing listing.";
constexpr std::string_view ISSUER_CONFLICTS_EXISTING = "The issuer country conflicts with the existing listing.";
constexpr std::string_view ISIN_CONFLICTS_PROPOSED = "The ISIN conflicts with another proposed listing.";
constexpr std::string_view ASSET_TYPE_CONFLICTS = "The asset type conflicts with another proposed listing.";
constexpr std::string_view ISSUER_CONFLICTS_PROPOSED = "The issuer country conflicts with another proposed listing.";
constexpr std::string_view SOURCE_CONFLICTS_PROPOSED = "The source country conflicts with another proposed listing.";
constexpr std::string_view KEEPS_SOURCE_COUNTRY = "An existing instrument keeps its current source country.";
constexpr std::string_view HOLDING_MISMATCH = "The selected position does not match the instrument and broker.";
constexpr std::string_view KEEPS_GROUP = "An existing position keeps its current group.";
constexpr std::string_view SOURCE_COUNTRY_REQUIRED = "A source country is required for securities.";

// An empty text counts as absent here, so a blank field in the proposal neither selects a record
// nor conflicts with a value.
bool non_empty(const std::optional<std::string>& text) { return text && !text->empty(); }

// The pointer leads into the caller's optional, so it holds only as long as that optional lives
// unchanged.
const std::string* non_empty_ptr(const std::optional<std::string>& text) { return non_empty(text) ? &*text : nullptr; }

// What the assistant proposes for one listing it wants created, over every
// non-excluded position that proposes it.
struct ProposedCountries {
    // Sets, so that positions repeating the same value agree: one entry is a usable value, two or
    // more are a conflict that apply_proposed_countries reports.
    std::set<std::string> isins;
    std::set<std::string> asset_types;
    std::set<std::string> issuer_countries;
    std::set<std::string> source_countries;
};

// The choice's id when it is not empty, else the proposal's when it is not.
const std::string* chosen_id(const std::optional<std::string>* choice, const std::optional<std::string>& proposal) {
    // Null means the position has no choice entry at all. An empty id in the choice does not clear
    // the proposed one; it falls through to it.
    if (choice != nullptr) {
        if (const std::string* id = non_empty_ptr(*choice)) return id;
    }
    return non_empty_ptr(proposal);
}

// The choice's country is a nested optional. Outer unset means nothing was chosen and the proposal
// decides; outer set with nothing inside means "no country" was chosen, and that answer is
// returned without trying the proposal. Within the proposal the instrument's country goes before
// the position's.
std::optional<std::string> position_source_country(const PositionChoice* choice, const ImportPosition& position) {
    if (choice != nullptr && choice->income_country) return *choice->income_country;
    if (position.instrument && position.instrument->income_country) return position.instrument->income_country;
    return position.income_country;
}

// Either country is enough: an instrument with only an issuer country does not count as lacking
// one.
bool has_no_country(const Instrument& instrument) {
    return !non_empty(instrument.extras->income_country) && !non_empty(instrument.extras->issuer_country);
}

// Tells when a country has to be supplied before import. Asset types that are not securities pass
// without one.
bool needs_source_country(const Instrument& instrument) {
    return steps::is_security_type(instrument.asset_type) && has_no_country(instrument);
}

// Punctuation is allowed only after the first character: "BRK.B" passes, ".B" does not. Lower-case
// letters are refused, so the text must be in its listing form before the check.
bool is_ticker_char(char c, bool first) {
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return !first && (c == '-' || c == '.' || c == '/' || c == ':' || c == '_');
}

// Unlike a ticker, an exchange may contain spaces after its first character, but no slash or
// colon.
bool is_exchange_char(char c, bool first) {
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return !first && (c == ' ' || c == '-' || c == '.' || c == '_');
}

// The length is counted in bytes, and the accepting function is told which character is the first
// because the rules differ there. Empty text is refused.
template <class Accepts>
bool valid_code_text(std::string_view text, std::size_t max_length, Accepts accepts) {
    if (text.empty() || text.size() > max_length) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!accepts(text[i], i == 0)) return false;
    }
    return true;
}

bool is_upper_letter(char c) { return c >= 'A' && c <= 'Z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Checks the form only: two capitals, nine capitals or digits, then one digit, 12 characters in
// all. The value of the last digit is not computed.
bool valid_isin(std::string_view isin) {
    if (isin.size() != 12 || !is_upper_letter(isin[0]) || !is_upper_letter(isin[1]) || !is_digit(isin[11])) {
        return false;
    }
    for (std::size_t i = 2; i < 11; ++i) {
        if (!is_upper_letter(isin[i]) && !is_digit(isin[i])) return false;
    }
    return true;
}

// Guards the creation of a new instrument. new_instrument dereferences the currency without
// testing it, so a proposal must pass here first.
bool valid_proposed_instrument(const ImportInstrument& proposed) {
    // The check runs on the same listing_part form that new_instrument stores, not on the raw
    // proposal text.
    const std::string ticker = steps::listing_part(proposed.ticker);
    const std::string exchange = steps::listing_part(proposed.exchange);
    if (!valid_code_text(ticker, 32, is_ticker_char) || !valid_code_text(exchange, 40, is_exchange_char)) return false;
    if (!steps::currency_from_code(proposed.currency) || !steps::is_accepted_asset_type(proposed.asset_type)) {
        return false;
    }
    // ISIN and preferred price are optional: missing or empty passes, and anything else must be
    // well formed.
    if (non_empty(proposed.isin) && !valid_isin(*proposed.isin)) return false;
    if (non_empty(proposed.preferred_price)) {
        const std::string& price = *proposed.preferred_price;
        if (price != "last_trade" && price != "bid" && price != "ask") return false;
    }
    return true;
}

// One set's single value; a conflict is reported and the position keeps its
// own value.
std::optional<std::string> unify(const std::set<std::string>& values, const std::optional<std::string>& own,
                                 std::string_view message, std::vector<std::string>& issues) {
    // Nobody proposed a value, so there is none to set. With {"DE"} every position of the listing
    // gets "DE"; with {"DE", "FR"} a position whose own value is "FR" keeps "FR" and gets the
    // message.
    if (values.empty()) return std::nullopt;
    if (values.size() == 1) return *values.begin();
    issues.emplace_back(message);
    return own;
}

void keep_distinct(std::vector<std::string>& texts) {
    std::unordered_set<std::string_view> seen;
    std::vector<std::string> distinct;
    distinct.reserve(texts.size());
    for (std::string& text : texts) {
        if (seen.insert(text).second) distinct.push_back(std::move(text));
    }
    texts = std::move(distinct);
}

// Holds the state of a single preparation. The proposal, context and choices are kept by reference
// and must outlive it; the choices are changed, since new ids are stored in them.
class Preparation {
public:
    Preparation(const ImportProposal& proposal, const DecryptedContext& context, ImportChoices& choices,
                std::string date_limit)
        : proposal_(proposal),
          context_(context),
          choices_(choices),
          index_(context),
          date_limit_(std::move(date_limit)) {
        // Groups row indices by position once, in proposal order, so that prepare_position need
        // not search all transactions for each position.
        for (std::size_t i = 0; i < proposal.transactions.size(); ++i) {
            rows_by_position_[proposal.transactions[i].position_ref].push_back(i);
        }
    }

    Result<PreparedImport, std::string> run() {
        // Must come before the loop: resolving the first position already needs what the later
        // ones propose for the same listing.
        collect_proposed_countries();
        PreparedImport prepared;
        prepared.positions.reserve(proposal_.positions.size());
        for (const ImportPosition& position : proposal_.positions) {
            auto done = prepare_position(position);
            // A failure here drops the positions prepared so far as well; the caller gets either
            // the whole import or an error.
            if (!done) return fail(std::move(done).error());
            prepared.positions.push_back(std::move(*done));
        }
        // Has to run before the counting, because the issue it adds turns an importable position
        // into a blocked one.
        mark_shared_holdings(prepared.positions);
        count(prepared);
        prepared.unprocessed = proposal_.unprocessed;
        return prepared;
    }

private:
    const PositionChoice* choice_for(const ImportPosition& position) const {
        auto found = choices_.positions.find(position.ref);
        return found == choices_.positions.end() ? nullptr : &found->second;
    }

    // An unset exclude flag means the position takes part.
    static bool excluded(const PositionChoice* choice) { return choice != nullptr && choice->exclude.value_or(false); }

    // Before any position is resolved: what every non-excluded position
    // proposes per new listing and per existing instrument without country.
    void collect_proposed_countries() {
        // Follows the same order as resolve_instrument: chosen or proposed instrument id, then the
        // holding's instrument, then a match by listing, then a new listing. If the two diverge,
        // countries are collected for a different instrument than the one the position ends up
        // with.
        for (const ImportPosition& position : proposal_.positions) {
            const PositionChoice* choice = choice_for(position);
            if (excluded(choice)) continue;
            const std::string* holding_id = chosen_id(choice ? &choice->holding_id : nullptr, position.holding_id);
            const PortfolioHolding* holding = holding_id ? index_.holding(*holding_id) : nullptr;
            const std::string* instrument_id =
                chosen_id(choice ? &choice->instrument_id : nullptr, position.instrument_id);
            // A known holding already fixes its instrument, so what the position proposes for a
            // listing is not collected.
            if (instrument_id == nullptr && holding != nullptr) instrument_id = &holding->instrument_id;
            const std::optional<std::string> source = position_source_country(choice, position);
            if (instrument_id != nullptr) {
                // An unknown id is passed over silently here; resolve_instrument reports it on the
                // position.
                if (const Instrument* existing = index_.instrument(*instrument_id)) note_existing(*existing, source);
                continue;
            }
            if (holding == nullptr && position.instrument && steps::currency_from_code(position.instrument->currency)) {
                if (const Instrument* existing =
                        index_.instrument_by_listing(steps::listing_key(*position.instrument))) {
                    note_existing(*existing, source);
                    continue;
                }
            }
            // Reached with a holding id only if the account has no such holding. That position
            // adds nothing to the listing, so its proposals cannot conflict with those of others.
            if (holding_id != nullptr || !position.instrument) continue;
            const ImportInstrument& proposed = *position.instrument;
            // Positions with the same listing key share one entry, and this is where their values
            // meet.
            ProposedCountries& proposals = proposed_[steps::listing_key(proposed)];
            // Blank values stay out of the sets, so a position that leaves the ISIN empty does not
            // conflict with one that gives it.
            if (non_empty(proposed.isin)) proposals.isins.insert(*proposed.isin);
            if (!proposed.asset_type.empty()) proposals.asset_types.insert(proposed.asset_type);
            if (non_empty(proposed.issuer_country)) proposals.issuer_countries.insert(*proposed.issuer_country);
            if (source) proposals.source_countries.insert(*source);
        }
    }

    // Only securities without any country are collected. The entry is made even when the position
    // names no source, which leaves an empty set that resolve_existing_countries treats as nothing
    // proposed.
    void note_existing(const Instrument& instrument, const std::optional<std::string>& source) {
        if (!needs_source_country(instrument)) return;
        std::set<std::string>& sources = existing_sources_[instrument.id];
        if (source) sources.insert(*source);
    }

    Result<PreparedPosition, std::string> prepare_position(const ImportPosition& position) {
        const PositionChoice* choice = choice_for(position);
        PreparedPosition prepared;
        prepared.position = position;
        prepared.ref = position.ref;
        prepared.excluded = excluded(choice);
        // Issues that came with the proposal count like those found here: a single one keeps the
        // position from being imported.
        if (position.issues) prepared.issues = *position.issues;

        // An unknown country code in the choice ends the whole preparation instead of becoming an
        // issue. A choice of "no country" has no inner value and passes.
        if (choice != nullptr && choice->income_country && *choice->income_country &&
            !portfolio::is_known_country_code(**choice->income_country)) {
            return fail(std::string(SOURCE_COUNTRY_CHOICE_MESSAGE));
        }
        const ImportBroker* proposed_broker = find_broker(position.broker_ref);
        if (proposed_broker == nullptr) return fail(std::string(MISSING_BROKER_REF_MESSAGE));
        // A group reference that matches nothing gives null, which resolve_group treats like a
        // position without a proposed group.
        const ImportGroup* proposed_group = position.group_ref ? find_group(*position.group_ref) : nullptr;

        // The order matters: resolve_holding looks up the pair of broker and instrument, so both
        // must be settled, and it may replace the group set by resolve_group.
        if (auto done = resolve_broker(prepared, choice, *proposed_broker); !done) return fail(std::move(done).error());
        if (auto done = resolve_group(prepared, choice, proposed_group); !done) return fail(std::move(done).error());
        const PortfolioHolding* chosen_holding = resolve_chosen_holding(prepared, choice, position);
        if (auto done = resolve_instrument(prepared, choice, position, chosen_holding); !done)
            return fail(std::move(done).error());
        // Must run before the source country check below, since a single proposed country fills
        // the gap that the check would report.
        resolve_existing_countries(prepared, choice, position);
        if (auto done = resolve_holding(prepared, choice, chosen_holding); !done) return fail(std::move(done).error());
        // Added before the replay, so an unprocessed row that affects holdings also stops the
        // ledger from being replayed.
        add_unprocessed_issues(prepared);
        if (prepared.holding && prepared.instrument && needs_source_country(*prepared.instrument)) {
            prepared.issues.emplace_back(SOURCE_COUNTRY_REQUIRED);
        }
        // Rows need both records. If either is missing, its resolver has already left an issue,
        // and the position is returned without prepared rows.
        if (prepared.broker && prepared.instrument) {
            auto rows = steps::prepare_rows(prepared, proposal_, rows_for(position.ref), choices_, date_limit_);
            if (!rows) return fail(std::move(rows).error());
            // Tested after prepare_rows, with the issues as they stand then; the ledger is
            // replayed only for a position that has none.
            if (prepared.issues.empty()) steps::replay_ledger(prepared, context_);
        }
        keep_distinct(prepared.issues);
        keep_distinct(prepared.tax_notes);
        return prepared;
    }

    const std::vector<std::size_t>& rows_for(const std::string& ref) const {
        // Static, so that a reference can be returned for a position without transactions.
        static const std::vector<std::size_t> none;
        auto found = rows_by_position_.find(ref);
        return found == rows_by_position_.end() ? none : found->second;
    }

    // The first broker with the reference wins. The pointer leads into the proposal and is null
    // when none matches.
    const ImportBroker* find_broker(const std::string& ref) const {
        for (const ImportBroker& broker : proposal_.brokers) {
            if (broker.ref == ref) return &broker;
        }
        return nullptr;
    }

    const ImportGroup* find_group(const std::string& ref) const {
        for (const ImportGroup& group : proposal_.groups) {
            if (group.ref == ref) return &group;
        }
        return nullptr;
    }

    Result<void, std::string> resolve_broker(PreparedPosition& prepared, const PositionChoice* choice,
                                             const ImportBroker& proposed) {
        // An id always means an existing broker. If the account lacks it, the position gets an
        // issue and no broker; a new one is not created from the proposal's name instead.
        if (const std::string* id = chosen_id(choice ? &choice->broker_id : nullptr, proposed.id)) {
            if (const Broker* existing = index_.broker(*id)) {
                prepared.broker = *existing;
            } else {
                prepared.issues.emplace_back(SELECT_BROKER);
            }
            return {};
        }
        const std::optional<format::Currency> currency =
            proposed.base_currency ? steps::currency_from_code(*proposed.base_currency) : std::nullopt;
        // A name made only of blanks becomes empty by trimming and counts as missing.
        const std::string_view name = proposed.name ? text::trim(*proposed.name) : std::string_view();
        if (!currency || name.empty()) {
            prepared.issues.emplace_back(NEW_BROKER_NEEDS);
            return {};
        }
        // The key uses the proposal's broker reference, so every position that points to the same
        // new broker gets the same id, in this run and in later ones with the same choices.
        auto id = stable_id(choices_.ids, "broker/" + proposed.ref);
        if (!id) return fail(std::move(id).error());
        Broker broker;
        broker.id = std::move(*id);
        broker.display_name = std::string(name);
        broker.account_name = proposed.account_name.value_or("");
        broker.account_label = proposed.account_label.value_or("");
        broker.legal_entity = proposed.legal_entity.value_or("");
        broker.entity_country = proposed.entity_country.value_or("");
        broker.sale_fee_rate.clear();
        broker.withholding = "unknown";
        broker.revision = 0;
        broker.base_currency = *currency;
        // The broker is kept in spite of the issue, so instrument, holding and rows are still
        // worked out and their problems show up in the same run.
        if (!broker.entity_country.empty() && !portfolio::is_known_country_code(broker.entity_country)) {
            prepared.issues.emplace_back(BROKER_COUNTRY);
        }
        prepared.broker = std::move(broker);
        prepared.creates_broker = true;
        return {};
    }

    Result<void, std::string> resolve_group(PreparedPosition& prepared, const PositionChoice* choice,
                                            const ImportGroup* proposed) {
        // The choice has four cases: unset or an empty id leaves the decision to the proposal, set
        // without a value means no group, and any other id must name an existing group.
        if (choice != nullptr && choice->group_id) {
            if (!*choice->group_id) return {};  // chosen: no group
            if (!(*choice->group_id)->empty()) {
                take_group(prepared, **choice->group_id);
                return {};
            }
        }
        if (proposed == nullptr) return {};
        if (non_empty(proposed->id)) {
            take_group(prepared, *proposed->id);
            return {};
        }
        const std::string_view name = proposed->name ? text::trim(*proposed->name) : std::string_view();
        if (name.empty()) {
            prepared.issues.emplace_back(NEW_GROUP_NEEDS);
            return {};
        }
        // Keyed by the group reference, so positions sharing a proposed group share its id.
        auto id = stable_id(choices_.ids, "group/" + proposed->ref);
        if (!id) return fail(std::move(id).error());
        prepared.group = PortfolioGroup{std::move(*id), std::string(name), 0, std::nullopt};
        prepared.creates_group = true;
        return {};
    }

    // An unknown id leaves the position without a group and adds an issue.
    void take_group(PreparedPosition& prepared, const std::string& id) {
        if (const PortfolioGroup* group = index_.group(id)) {
            prepared.group = *group;
        } else {
            prepared.issues.emplace_back(SELECT_GROUP);
        }
    }

    const PortfolioHolding* resolve_chosen_holding(PreparedPosition& prepared, const PositionChoice* choice,
                                                   const ImportPosition& position) {
        // Null is returned both when no holding was named and when the named one is unknown; only
        // the second adds an issue.
        const std::string* id = chosen_id(choice ? &choice->holding_id : nullptr, position.holding_id);
        if (id == nullptr) return nullptr;
        const PortfolioHolding* holding = index_.holding(*id);
        if (holding == nullptr) prepared.issues.emplace_back(SELECT_HOLDING);
        return holding;
    }

    Result<void, std::string> resolve_instrument(PreparedPosition& prepared, const PositionChoice* choice,
                                                 const ImportPosition& position,
                                                 const PortfolioHolding* chosen_holding) {
        const std::string* id = chosen_id(choice ? &choice->instrument_id : nullptr, position.instrument_id);
        // Without an instrument id of its own the position takes the one of the chosen holding,
        // before its proposed listing is considered.
        if (id == nullptr && chosen_holding != nullptr) id = &chosen_holding->instrument_id;
        if (id != nullptr) {
            if (const Instrument* existing = index_.instrument(*id)) {
                prepared.instrument = *existing;
            } else {
                prepared.issues.emplace_back(SELECT_INSTRUMENT);
            }
            return {};
        }
        if (!position.instrument) {
            prepared.issues.emplace_back(INSTRUMENT_NEEDS);
            return {};
        }
        const ImportInstrument& proposed = *position.instrument;
        if (!valid_proposed_instrument(proposed)) {
            prepared.issues.emplace_back(INVALID_LISTING);
            return {};
        }
        const std::string key = steps::listing_key(proposed);
        // The listing is already in the account, so no second instrument is made. ISIN and issuer
        // country are compared only where both sides have a value, and the existing record is used
        // unchanged even when they differ.
        if (const Instrument* existing = index_.instrument_by_listing(key)) {
            if (non_empty(existing->extras->isin) && non_empty(proposed.isin) && *existing->extras->isin != *proposed.isin) {
                prepared.issues.emplace_back(ISIN_CONFLICTS_EXISTING);
            }
            if (non_empty(existing->extras->issuer_country) && non_empty(proposed.issuer_country) &&
                *existing->extras->issuer_country != *proposed.issuer_country) {
                prepared.issues.emplace_back(ISSUER_CONFLICTS_EXISTING);
            }
            prepared.instrument = *existing;
            return {};
        }
        prepared.creates_instrument = true;
        // An excluded position gets an instrument for itself alone. It is not put into
        // new_instruments_, so its name, type or price setting cannot reach the positions that are
        // imported.
        if (prepared.excluded) {
            auto built = new_instrument(key, proposed);
            if (!built) return fail(std::move(built).error());
            prepared.instrument = std::move(*built);
            return {};
        }
        Instrument instrument;
        // Later positions start from the instrument made for the first one, so its name, asset
        // type and preferred price stand for the whole listing.
        if (auto made = new_instruments_.find(key); made != new_instruments_.end()) {
            instrument = made->second;
        } else {
            auto built = new_instrument(key, proposed);
            if (!built) return fail(std::move(built).error());
            instrument = std::move(*built);
        }
        apply_proposed_countries(prepared, instrument, key, position, choice);
        // Stored again after the countries were applied, so the next position with this listing
        // continues from the updated instrument.
        new_instruments_.insert_or_assign(key, instrument);
        prepared.instrument = std::move(instrument);
        return {};
    }

    // The id hangs on the listing key, so the same ticker, exchange and currency lead to one
    // instrument id. The caller must have run valid_proposed_instrument.
    Result<Instrument, std::string> new_instrument(const std::string& key, const ImportInstrument& proposed) {
        auto id = stable_id(choices_.ids, "instrument/" + key);
        if (!id) return fail(std::move(id).error());
        Instrument instrument;
        instrument.id = std::move(*id);
        instrument.listing =
            portfolio::Listing{steps::listing_part(proposed.ticker), steps::listing_part(proposed.exchange),
                               *steps::currency_from_code(proposed.currency)};
        instrument.name = proposed.name.value_or("");
        instrument.asset_type = proposed.asset_type;
        if (non_empty(proposed.isin)) instrument.extras.edit().isin = proposed.isin;
        // A missing or empty preference falls back to the last trade price.
        instrument.preferred_price = non_empty(proposed.preferred_price) ? *proposed.preferred_price : "last_trade";
        return instrument;
    }

    void apply_proposed_countries(PreparedPosition& prepared, Instrument& instrument, const std::string& key,
                                  const ImportPosition& position, const PositionChoice* choice) {
        // Stands in for a listing without collected proposals, which happens when the position
        // named an unknown holding id.
        static const ProposedCountries nothing;
        auto found = proposed_.find(key);
        const ProposedCountries& proposals = found == proposed_.end() ? nothing : found->second;
        // On a conflict the ISIN already on the instrument stays. A single ISIN goes to every
        // position of the listing, including those that did not give one.
        if (proposals.isins.size() > 1) {
            prepared.issues.emplace_back(ISIN_CONFLICTS_PROPOSED);
        } else if (proposals.isins.size() == 1) {
            instrument.extras.edit().isin = *proposals.isins.begin();
        }
        if (proposals.asset_types.size() > 1) prepared.issues.emplace_back(ASSET_TYPE_CONFLICTS);
        portfolio::InstrumentExtras& extras = instrument.extras.edit();
        // The position's own instrument can be dereferenced because resolve_instrument returns
        // earlier when there is none.
        extras.issuer_country = unify(proposals.issuer_countries, position.instrument->issuer_country,
                                      ISSUER_CONFLICTS_PROPOSED, prepared.issues);
        extras.income_country = unify(proposals.source_countries, position_source_country(choice, position),
                                      SOURCE_CONFLICTS_PROPOSED, prepared.issues);
    }

    void resolve_existing_countries(PreparedPosition& prepared, const PositionChoice* choice,
                                    const ImportPosition& position) {
        // New instruments got their countries from apply_proposed_countries; this part is for
        // those already in the account.
        if (!prepared.instrument || prepared.creates_instrument) return;
        Instrument& instrument = *prepared.instrument;
        const std::optional<std::string> source = position_source_country(choice, position);
        if (needs_source_country(instrument)) {
            if (prepared.excluded) return;
            auto found = existing_sources_.find(instrument.id);
            if (found == existing_sources_.end()) return;
            // If one position says "DE" and another says nothing for the same instrument, the set
            // is {"DE"} and both get "DE". The flag records that the country came from the import
            // and not from the stored instrument.
            if (found->second.size() == 1) {
                instrument.extras.edit().income_country = *found->second.begin();
                prepared.source_country_proposed = true;
            } else if (found->second.size() > 1) {
                prepared.issues.emplace_back(SOURCE_CONFLICTS_PROPOSED);
            }
            return;
        }
        if (!source) return;
        // The income country goes before the issuer country. With "US" as income and "IE" as
        // issuer country, a proposed "IE" is reported, because the stored "US" counts.
        const std::string* current = non_empty_ptr(instrument.extras->income_country);
        if (current == nullptr) current = non_empty_ptr(instrument.extras->issuer_country);
        if (current == nullptr || *current != *source) prepared.issues.emplace_back(KEEPS_SOURCE_COUNTRY);
    }

    Result<void, std::string> resolve_holding(PreparedPosition& prepared, const PositionChoice* choice,
                                              const PortfolioHolding* chosen) {
        if (!prepared.broker || !prepared.instrument) return {};
        // An account holding is found by its broker and instrument, whether or not the position
        // named one.
        const PortfolioHolding* found = index_.holding_of(prepared.broker->id, prepared.instrument->id);
        // Also reports a chosen holding when the pair has none at all, since found is null then.
        if (chosen != nullptr && chosen != found) prepared.issues.emplace_back(HOLDING_MISMATCH);
        if (found != nullptr) {
            prepared.creates_holding = false;
            // Only a group picked in the choices is reported. A group that came from the proposal
            // is replaced below without an issue.
            if (choice != nullptr && choice->group_id && *choice->group_id != found->group_id) {
                prepared.issues.emplace_back(KEEPS_GROUP);
            }
            // Overrides the outcome of resolve_group, and clearing creates_group keeps a proposed
            // group from being counted as new when the holding does not use it.
            const PortfolioGroup* group = found->group_id ? index_.group(*found->group_id) : nullptr;
            prepared.group = group ? std::optional<PortfolioGroup>(*group) : std::nullopt;
            prepared.creates_group = false;
            prepared.holding = *found;
            return {};
        }
        // Two positions with the same instrument and broker get the same new holding id, which is
        // how mark_shared_holdings finds them.
        auto id = stable_id(choices_.ids, "holding/" + prepared.instrument->id + "/" + prepared.broker->id);
        if (!id) return fail(std::move(id).error());
        PortfolioHolding holding;
        holding.id = std::move(*id);
        holding.broker_id = prepared.broker->id;
        holding.instrument_id = prepared.instrument->id;
        if (prepared.group) holding.group_id = prepared.group->id;
        prepared.holding = std::move(holding);
        prepared.creates_holding = true;
        return {};
    }

    void add_unprocessed_issues(PreparedPosition& prepared) const {
        for (const ImportUnprocessed& row : proposal_.unprocessed) {
            // A row without a position reference cannot be assigned, so it blocks every position.
            // Rows that do not affect holdings block none.
            if (row.affects_holdings && (!row.position_ref || *row.position_ref == prepared.ref)) {
                prepared.issues.push_back(row.reason);
            }
        }
    }

    static void mark_shared_holdings(std::vector<PreparedPosition>& positions) {
        // The keys are views of the holding ids inside the positions, so the positions must not be
        // moved or their ids changed while this map is in use; only issues are added below.
        std::unordered_map<std::string_view, std::size_t> per_holding;
        for (const PreparedPosition& position : positions) {
            if (position.holding) ++per_holding[position.holding->id];
        }
        for (PreparedPosition& position : positions) {
            if (!position.holding || per_holding[position.holding->id] < 2) continue;
            bool present = false;
            for (const std::string& issue : position.issues) present = present || issue == COMBINE_POSITIONS_MESSAGE;
            if (!present) position.issues.emplace_back(COMBINE_POSITIONS_MESSAGE);
        }
    }

    static void count(PreparedImport& prepared) {
        // Sets of ids, so a record shared by several positions counts once: three importable
        // positions on one new broker make one new broker.
        std::unordered_set<std::string_view> brokers;
        std::unordered_set<std::string_view> groups;
        std::unordered_set<std::string_view> instruments;
        std::unordered_set<std::string_view> holdings;
        for (const PreparedPosition& position : prepared.positions) {
            if (position.excluded) ++prepared.excluded_position_count;
            // Blocked means issues on a position that was not excluded. A position without issues
            // but also without importable rows is counted neither as blocked nor as excluded.
            if (!position.excluded && !position.issues.empty()) ++prepared.blocked_position_count;
            // New records and rows are counted only for positions that will really be imported.
            if (!position.importable()) continue;
            if (position.creates_broker && position.broker) brokers.insert(position.broker->id);
            if (position.creates_group && position.group) groups.insert(position.group->id);
            if (position.creates_instrument && position.instrument) instruments.insert(position.instrument->id);
            if (position.creates_holding && position.holding) holdings.insert(position.holding->id);
            for (const PreparedTransaction& row : position.transactions) {
                if (row.importable()) ++prepared.importable_transaction_count;
            }
        }
        prepared.new_broker_count = brokers.size();
        prepared.new_group_count = groups.size();
        prepared.new_instrument_count = instruments.size();
        prepared.new_holding_count = holdings.size();
    }

    const ImportProposal& proposal_;
    const DecryptedContext& context_;
    // Not const: stable_id adds the ids it creates here, and the caller keeps them for the next
    // run.
    ImportChoices& choices_;
    ContextIndex index_;
    std::string date_limit_;
    // Position reference to indices into the proposal's transactions.
    std::unordered_map<std::string, std::vector<std::size_t>> rows_by_position_;
    // By listing key, for listings the account does not have yet; filled by the first pass and
    // only read afterwards.
    std::unordered_map<std::string, ProposedCountries> proposed_;
    // By instrument id, for existing securities without a country; the sets hold the source
    // countries proposed for them.
    std::unordered_map<std::string, std::set<std::string>> existing_sources_;
    // By listing key, the instruments made so far for positions that are not excluded; grows
    // during the second pass.
    std::unordered_map<std::string, Instrument> new_instruments_;
};

// With a context narrowed to one broker or holding, or with pages or history lacking, records the
// account does have would look absent and be proposed as new.
bool complete_full_context(const DecryptedContext& context) {
    return context.detail == "full" && !context.scope.broker_id && !context.scope.holding_id &&
           context.history_complete && context.complete;
}

bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Checks the UUID text form of 8-4-4-4-12 hex digits with hyphens at 8, 13, 18 and 23. Either
// letter case passes, and version and variant are not looked at.
bool valid_record_id(std::string_view id) {
    if (id.size() != 36) return false;
    for (std::size_t i = 0; i < id.size(); ++i) {
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? id[i] != '-' : !is_hex(id[i])) return false;
    }
    return true;
}

// Today's UTC date plus one day: a trade entered late in the evening east
// of Greenwich may carry tomorrow's UTC date.
std::string future_date_limit() {
    using namespace std::chrono;
    // The day is added before the split into year, month and day, so 31 January becomes 1 February
    // without special handling.
    const auto tomorrow = floor<days>(system_clock::now()) + days(1);
    const year_month_day date(tomorrow);
    char text[16];
    // Zero padding gives a fixed width of ten characters, so such dates sort as text in calendar
    // order.
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return text;
}

}  // namespace

// One importable row is enough. A position without transactions is therefore never importable,
// even with no issues.
bool PreparedPosition::importable() const {
    if (excluded || !issues.empty()) return false;
    for (const PreparedTransaction& row : transactions) {
        if (row.importable()) return true;
    }
    return false;
}

// Returns the id stored under the key, or makes one and stores it. The key prefixes, such as
// "broker/" and "group/", keep ids of different record kinds apart in one map.
Result<std::string, std::string> stable_id(std::unordered_map<std::string, std::string>& ids, const std::string& key) {
    if (auto found = ids.find(key); found != ids.end()) {
        // Stored ids come in with the caller's choices, so their form is checked before they are
        // used for a record.
        if (!valid_record_id(found->second)) return fail(std::string(INVALID_RECORD_ID_MESSAGE));
        return found->second;
    }
    auto id = crypto::new_uuid_v4();
    // Nothing is stored when no id could be made, so a later call with the same key tries again.
    if (!id) return fail(std::string(crypto::error_message(id.error())));
    ids.emplace(key, *id);
    return std::move(*id);
}

Result<PreparedImport, std::string> prepare_import(const ImportProposal& proposal, const DecryptedContext& context,
                                                   ImportChoices& choices) {
    // Both checks come before any id is created, so a refused proposal or context leaves the
    // choices untouched. A failure further on can leave new ids in them, and the next run reuses
    // those.
    if (auto checked = steps::check_proposal_again(proposal); !checked) return fail(std::move(checked).error());
    if (!complete_full_context(context)) return fail(std::string(FULL_CONTEXT_REQUIRED_MESSAGE));
    return Preparation(proposal, context, choices, future_date_limit()).run();
}

}  // namespace norvex::imports
