#pragma once
// The tax records: the user's residence periods and broker rules, the
// policy a rule or a calculation applies, and the saved result of one
// calculation, with their JSON form. Amounts are cents texts, rates percent
// texts; these records carry them unchecked.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/fields.h"
#include "money/format.h"

namespace norvex::tax {

using format::Currency;

enum class TaxEventKind : std::uint8_t {
    Dividend = 0,
    Sale = 1,
};

enum class Regime : std::uint8_t {
    Annual = 0,
    PerSale = 1,
};

inline constexpr std::array<std::string_view, 2> TAX_EVENT_KIND_NAMES = {"dividend", "sale"};
inline constexpr std::array<std::string_view, 2> REGIME_NAMES = {"annual", "per-sale"};

// How one kind of event is taxed. A default-built policy is the default
// policy: empty rates, gross basis, unknown withholding and credit, annual
// regime, losses not deductible.
struct TaxPolicy {
    std::string rate;
    std::string basis = "gross";
    std::string withholding = "unknown";
    std::string withholding_rate;
    std::string credit = "unknown";
    std::string credit_rate;
    Regime regime = Regime::Annual;
    bool deductible = false;
    std::string band_days;
    std::string long_rate;

    bool operator==(const TaxPolicy&) const = default;

    // The policy from the entries its holding record set aside; entries with
    // other keys are dropped.
    static json::JsonResult<TaxPolicy> read_flattened(std::vector<json::Member> entries);
    // The ten policy members, into an object the caller opened and closes.
    void write_json_keys(json::Writer& out) const;
    void put_json_keys(json::Object& object) const;
};

// A policy the user set for one broker account and kind of event.
struct BrokerRule {
    std::string broker_id;
    std::optional<std::string> entity;
    std::optional<std::string> instrument_id;
    std::optional<std::string> asset_type;
    std::string residence;
    std::string source;
    std::string from;
    TaxEventKind kind = TaxEventKind::Dividend;
    TaxPolicy policy;

    bool operator==(const BrokerRule&) const = default;

    // Object form only; the policy keys stand among the rule's keys.
    static json::JsonResult<BrokerRule> read_json(json::Input& in);
    static json::JsonResult<std::vector<BrokerRule>> read_json_list(json::Input& in);
    // entity, instrumentId and assetType are left out when absent.
    void write_json(json::Writer& out) const;
    json::Value to_json_value() const;
    static json::Value list_to_json_value(const std::vector<BrokerRule>& rules);
};

// Everything a calculation used besides the event.
struct TaxInputs {
    TaxPolicy policy;
    std::string residence;
    std::string source;
    Currency filing = Currency::EUR;
    std::string fx;
    std::string credit_limit;
    std::optional<std::string> domestic_portion;

    bool operator==(const TaxInputs&) const = default;

    // Object form only; the policy keys stand among the inputs' keys.
    static json::JsonResult<TaxInputs> read_json(json::Input& in);
    void write_json(json::Writer& out) const;
    json::Value to_json_value() const;
};

// One period of tax residence, in force until the next later start.
struct Residence {
    std::string from;
    std::string country;
    Currency currency = Currency::EUR;
    std::string dividend_rate;
    std::string sale_rate;

    bool operator==(const Residence&) const = default;

    static json::JsonResult<Residence> read_json(json::Input& in);
    void write_json(json::Writer& out) const;
    json::Value to_json_value() const;
};

struct TaxSettings {
    std::vector<Residence> periods;
    std::vector<BrokerRule> rules;

    bool operator==(const TaxSettings&) const = default;

    // The whole text holds the settings and nothing else but whitespace.
    static json::JsonResult<TaxSettings> read_json(std::string_view text);
    std::string write_json() const;
    json::Value to_json_value() const;
};

// What a sale took from one purchase.
struct Acquisition {
    std::string date;
    std::string units;

    bool operator==(const Acquisition&) const = default;

    static json::JsonResult<Acquisition> read_json(json::Input& in);
    void write_json(json::Writer& out) const;
    json::Value to_json_value() const;
};

// The sale or dividend that was taxed.
struct TaxEvent {
    TaxEventKind kind = TaxEventKind::Dividend;
    std::string date;
    Currency currency = Currency::EUR;
    std::optional<std::string> base;
    std::string cash;
    std::optional<std::string> withheld;
    std::optional<std::vector<Acquisition>> matches;  // present and empty differs from absent
    std::optional<std::string> proceeds;
    std::optional<std::string> cost;
    std::optional<std::string> fees;

    bool operator==(const TaxEvent&) const = default;

    // matches, proceeds, cost and fees are left out when absent; base and
    // withheld are written as null.
    static json::JsonResult<TaxEvent> read_json(json::Input& in);
    void write_json(json::Writer& out) const;
    json::Value to_json_value() const;
};

// One saved tax calculation.
struct TaxSnapshot {
    std::uint8_t version = 1;
    TaxInputs inputs;
    TaxEvent event;
    std::optional<std::string> base;
    std::optional<std::string> calculated;
    std::optional<std::string> domestic;
    std::optional<std::string> credit;
    std::optional<std::string> due;
    std::optional<std::string> income;
    std::vector<std::string> review;  // inputs that were missing; empty when complete

    bool operator==(const TaxSnapshot&) const = default;

    // The whole text holds the snapshot and nothing else but whitespace.
    static json::JsonResult<TaxSnapshot> read_json(std::string_view text);
    // Null is absent; any other value is read as a snapshot.
    static json::JsonResult<std::optional<TaxSnapshot>> read_optional_json(json::Input& in);
    std::string write_json() const;
    void write_json(json::Writer& out) const;
    json::Value to_json_value() const;
};

// The record descriptions, for records of other modules that hold these.
const json::Record<Residence>& residence_record();
const json::Record<TaxSettings>& tax_settings_record();
const json::Record<BrokerRule>& broker_rule_record();
const json::Record<TaxInputs>& tax_inputs_record();
const json::Record<Acquisition>& acquisition_record();
const json::Record<TaxEvent>& tax_event_record();
const json::Record<TaxSnapshot>& tax_snapshot_record();

}  // namespace norvex::tax

namespace norvex::json {

template <>
struct DefaultCodec<tax::TaxEventKind> {
    static EnumCodec<tax::TaxEventKind> get() { return enumeration<tax::TaxEventKind>(tax::TAX_EVENT_KIND_NAMES); }
};
template <>
struct DefaultCodec<tax::Regime> {
    static EnumCodec<tax::Regime> get() { return enumeration<tax::Regime>(tax::REGIME_NAMES); }
};

// Members of the tax records in compact or pretty text.
void write_field_periods(Writer& out, const std::vector<tax::Residence>& periods);
void write_field_rules(Writer& out, const std::vector<tax::BrokerRule>& rules);
void write_field_tax_inputs(Writer& out, const tax::TaxInputs& inputs);
void write_field_event(Writer& out, const tax::TaxEvent& event);
void write_field_review(Writer& out, const std::vector<std::string>& review);
// Null for an absent list.
void write_field_matches(Writer& out, const std::optional<std::vector<tax::Acquisition>>& matches);

// The same members added to an object being built.
void value_field_periods(Object& object, const std::vector<tax::Residence>& periods);
void value_field_rules(Object& object, const std::vector<tax::BrokerRule>& rules);
void value_field_version(Object& object, std::uint8_t version);
void value_field_tax_inputs(Object& object, const tax::TaxInputs& inputs);
void value_field_event(Object& object, const tax::TaxEvent& event);
void value_field_review(Object& object, const std::vector<std::string>& review);
void value_field_matches(Object& object, const std::optional<std::vector<tax::Acquisition>>& matches);
void value_field_tax_event_kind(Object& object, std::string_view key, tax::TaxEventKind kind);

}  // namespace norvex::json
