#pragma once
// The records of an assistant's import proposal, of the user's review
// choices on a pending import (kept encrypted as its mapping), and of the
// assistant context's groups, holdings, trades and dividends, with their
// JSON form. The readers check the shape and the JSON types only; what the
// texts must look like is the proposal validator's and the preparation's.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "json/fields.h"
#include "portfolio/wire.h"

namespace norvex::imports {

using portfolio::TradeType;

// ---- the proposal ------------------------------------------------------------

struct ImportSource {
    std::string name;

    bool operator==(const ImportSource&) const = default;

    static json::JsonResult<ImportSource> from_json_value(json::Value value);
    json::Value to_json_value() const;
};

struct ImportBroker {
    std::string ref;
    std::optional<std::string> id;
    std::optional<std::string> name;
    std::optional<std::string> account_name;
    std::optional<std::string> account_label;
    std::optional<std::string> base_currency;
    std::optional<std::string> legal_entity;
    std::optional<std::string> entity_country;

    bool operator==(const ImportBroker&) const = default;

    static json::JsonResult<ImportBroker> from_json_value(json::Value value);
    static json::JsonResult<std::vector<ImportBroker>> list_from_json_value(json::Value value);
    // Absent keys are left out, never written as null.
    json::Value to_json_value() const;
    static json::Value list_to_json_value(const std::vector<ImportBroker>& brokers);
};

struct ImportGroup {
    std::string ref;
    std::optional<std::string> id;
    std::optional<std::string> name;

    bool operator==(const ImportGroup&) const = default;

    static json::JsonResult<ImportGroup> from_json_value(json::Value value);
    static json::JsonResult<std::vector<ImportGroup>> list_from_json_value(json::Value value);
    json::Value to_json_value() const;
    static json::Value list_to_json_value(const std::vector<ImportGroup>& groups);
};

struct ImportInstrument {
    std::string ticker;
    std::string exchange;
    std::string currency;  // any text here; the preparation checks the code
    std::string asset_type;
    std::optional<std::string> isin;
    std::optional<std::string> issuer_country;
    std::optional<std::string> income_country;
    std::optional<std::string> name;
    std::optional<std::string> preferred_price;

    bool operator==(const ImportInstrument&) const = default;

    static json::JsonResult<ImportInstrument> from_json_value(json::Value value);
    // Null is absent; any other value is read as an instrument.
    static json::JsonResult<std::optional<ImportInstrument>> from_optional_json_value(json::Value value);
    json::Value to_json_value() const;
};

struct ImportPosition {
    std::string ref;
    std::optional<std::string> holding_id;
    std::optional<std::string> instrument_id;
    std::string broker_ref;
    std::optional<std::string> group_ref;  // always written, null for no group
    std::optional<ImportInstrument> instrument;
    std::optional<std::string> income_country;
    std::optional<std::vector<std::string>> issues;  // an empty list is present

    bool operator==(const ImportPosition&) const = default;

    static json::JsonResult<ImportPosition> from_json_value(json::Value value);
    static json::JsonResult<std::vector<ImportPosition>> list_from_json_value(json::Value value);
    json::Value to_json_value() const;
    static json::Value list_to_json_value(const std::vector<ImportPosition>& positions);
};

struct ImportTransaction {
    std::string ref;
    std::string position_ref;
    std::string source_row;
    TradeType type = TradeType::Buy;
    std::string traded_on;
    std::optional<std::string> settled_on;
    std::optional<std::int64_t> sequence;
    std::optional<std::string> units;
    std::optional<std::string> unit_price;
    std::optional<std::string> commission;
    std::optional<std::string> reference;
    std::optional<std::string> execution_currency;
    std::optional<std::string> execution_rate;
    std::optional<std::string> withheld;
    std::optional<std::string> extra_fee_currency;
    std::optional<std::string> extra_fee;
    std::optional<std::string> extra_fee_rate;
    std::optional<std::vector<std::string>> issues;

    bool operator==(const ImportTransaction&) const = default;

    static json::JsonResult<ImportTransaction> from_json_value(json::Value value);
    static json::JsonResult<std::vector<ImportTransaction>> list_from_json_value(json::Value value);
    json::Value to_json_value() const;
    static json::Value list_to_json_value(const std::vector<ImportTransaction>& transactions);
};

struct ImportUnprocessed {
    std::string source_row;
    std::optional<std::string> position_ref;  // always written, null when absent
    std::string event_type;
    std::string reason;
    bool affects_holdings = false;

    bool operator==(const ImportUnprocessed&) const = default;

    static json::JsonResult<ImportUnprocessed> from_json_value(json::Value value);
    static json::JsonResult<std::vector<ImportUnprocessed>> list_from_json_value(json::Value value);
    json::Value to_json_value() const;
    static json::Value list_to_json_value(const std::vector<ImportUnprocessed>& rows);
};

struct ImportProposal {
    std::uint32_t schema_version = 1;
    ImportSource source;
    std::vector<ImportBroker> brokers;
    std::vector<ImportGroup> groups;
    std::vector<ImportPosition> positions;
    std::vector<ImportTransaction> transactions;
    std::vector<ImportUnprocessed> unprocessed;

    bool operator==(const ImportProposal&) const = default;

    // Only the proposal validator reads proposals, after its own checks.
    static json::JsonResult<ImportProposal> from_json_value(json::Value value);
    json::Value to_json_value() const;
    // Appends the canonical compact text, written in one pass: keys in
    // declaration order, absent optional keys left out, nullable ones null.
    // Equal proposals give equal bytes, so a byte comparison detects change.
    void write_json(std::string& buffer) const;
};

// ---- the review choices (the mapping of a pending import) ----------------------

// Three states: the key left out (no choice), null (chosen as none), a text.
using Choice = std::optional<std::optional<std::string>>;

struct PositionChoice {
    std::optional<std::string> broker_id;
    Choice group_id;
    std::optional<std::string> instrument_id;
    std::optional<std::string> holding_id;
    Choice income_country;
    std::optional<bool> exclude;

    bool operator==(const PositionChoice&) const = default;

    static json::JsonResult<PositionChoice> read_json(std::string_view text);
    // Only the keys that hold a value; nothing set is "{}".
    void write_json(json::Writer& out) const;
    std::string write_json() const;
};

// The canonical text of a review's position choices: one object keyed by
// position, the keys in ascending byte order whatever order the table holds
// them in, so equal choices always give equal text.
std::string write_position_choices_json(const std::unordered_map<std::string, PositionChoice>& positions);

enum class DuplicateDecision : std::uint8_t {
    Keep = 0,
    Skip = 1,
};

inline constexpr std::array<std::string_view, 2> DUPLICATE_DECISION_NAMES = {"keep", "skip"};

// DuplicateDecision::from_json_text: one value of the duplicates map.
json::JsonResult<DuplicateDecision> duplicate_decision_from_json_text(std::string_view text);

// The maps have no order; their text lists them in the map's own order.
struct ImportChoices {
    std::unordered_map<std::string, PositionChoice> positions;
    std::unordered_map<std::string, DuplicateDecision> duplicates;
    std::unordered_map<std::string, std::string> ids;

    bool operator==(const ImportChoices&) const = default;

    static json::JsonResult<ImportChoices> read_json(std::string_view text);
    // Always all three keys, each map an object.
    void write_json(json::Writer& out) const;
    std::string write_json() const;
};

// The plaintext of a pending import's mapping: the choices and the draft
// they were made for.
struct MappingEnvelope {
    std::uint64_t draft_revision = 0;
    std::optional<std::string> draft_hash;  // written as null when absent
    ImportChoices choices;

    bool operator==(const MappingEnvelope&) const = default;

    static json::JsonResult<MappingEnvelope> read_json(std::string_view text);
    std::string write_json() const;
};

// ---- the assistant context's records -------------------------------------------

struct ContextWireGroup {
    std::string id;
    std::string name_encrypted;
    std::uint64_t revision = 1;
    std::optional<std::int64_t> sort_order;

    bool operator==(const ContextWireGroup&) const = default;

    static json::JsonResult<ContextWireGroup> from_json_value(json::Value value);
};

struct ContextWireHolding {
    std::string id;
    std::string broker_id;
    std::optional<std::string> group_id;
    std::string instrument_id;
    std::uint64_t ledger_revision = 0;
    std::uint64_t details_revision = 0;

    bool operator==(const ContextWireHolding&) const = default;

    static json::JsonResult<ContextWireHolding> from_json_value(json::Value value);
};

// A trade of the context: its holding and, in the same object, the trade.
struct ContextWireTrade {
    std::string holding_id;
    portfolio::WireTrade trade;

    bool operator==(const ContextWireTrade&) const = default;

    // Objects only.
    static json::JsonResult<ContextWireTrade> from_json_value(json::Value value);
};

struct ContextWireDividend {
    std::string holding_id;
    portfolio::WireDividend dividend;

    bool operator==(const ContextWireDividend&) const = default;

    static json::JsonResult<ContextWireDividend> from_json_value(json::Value value);
};

// ---- record descriptions -------------------------------------------------------

const json::Record<ImportSource>& import_source_record();
const json::Record<ImportBroker>& import_broker_record();
const json::Record<ImportGroup>& import_group_record();
const json::Record<ImportInstrument>& import_instrument_record();
const json::Record<ImportPosition>& import_position_record();
const json::Record<ImportTransaction>& import_transaction_record();
const json::Record<ImportUnprocessed>& import_unprocessed_record();
const json::Record<ImportProposal>& import_proposal_record();
const json::Record<PositionChoice>& position_choice_record();
const json::Record<ImportChoices>& import_choices_record();
const json::Record<MappingEnvelope>& mapping_envelope_record();
const json::Record<ContextWireGroup>& context_wire_group_record();
const json::Record<ContextWireHolding>& context_wire_holding_record();
const json::Record<ContextWireTrade>& context_wire_trade_record();
const json::Record<ContextWireDividend>& context_wire_dividend_record();

}  // namespace norvex::imports

namespace norvex::json {

template <>
struct DefaultCodec<imports::DuplicateDecision> {
    static EnumCodec<imports::DuplicateDecision> get() {
        return enumeration<imports::DuplicateDecision>(imports::DUPLICATE_DECISION_NAMES);
    }
};

// Keys of the proposal added to an object being built; a value already held
// under the key is replaced.
void value_field_import_source(Object& object, std::string_view key, const imports::ImportSource& source);
void value_field_import_brokers(Object& object, std::string_view key,
                                const std::vector<imports::ImportBroker>& brokers);
void value_field_import_groups(Object& object, std::string_view key, const std::vector<imports::ImportGroup>& groups);
void value_field_import_positions(Object& object, std::string_view key,
                                  const std::vector<imports::ImportPosition>& positions);
void value_field_import_transactions(Object& object, std::string_view key,
                                     const std::vector<imports::ImportTransaction>& transactions);
void value_field_import_unprocessed(Object& object, std::string_view key,
                                    const std::vector<imports::ImportUnprocessed>& rows);
// Null for an absent instrument.
void value_field_opt_import_instrument(Object& object, std::string_view key,
                                       const std::optional<imports::ImportInstrument>& instrument);

// Members of the mapping envelope's text.
void write_field_import_choices(Writer& out, const imports::ImportChoices& choices);
void write_field_position_choices(Writer& out,
                                  const std::unordered_map<std::string, imports::PositionChoice>& positions);
void write_field_duplicate_decisions(Writer& out,
                                     const std::unordered_map<std::string, imports::DuplicateDecision>& duplicates);

// One section of the takeout document as a member of its top-level object,
// written in the pretty form: the section's own writer opens the object right
// after the key and indents its members one level deeper. Gives what the
// section's writer gives.
template <class Section>
auto write_field_pretty_takeout_income(Writer& out, const Section& income) {
    out.key("income");
    return income.write_json(out);
}
template <class Section>
auto write_field_pretty_takeout_inventory(Writer& out, const Section& inventory) {
    out.key("inventory");
    return inventory.write_json(out);
}
template <class Section>
auto write_field_pretty_takeout_portfolio(Writer& out, const Section& portfolio) {
    out.key("portfolio");
    return portfolio.write_json(out);
}

}  // namespace norvex::json
