/*
 * Maps the tax structs to and from JSON through one static description per struct, a table that
 * ties keys to member pointers. The read and write methods are thin calls into these tables, so
 * streamed text and built object values follow the same table. The descriptions nest: settings
 * hold residences and broker rules, a snapshot holds inputs and an event, an event holds
 * acquisitions, and both rules and inputs fold in the policy. The functions at the end, in the
 * json namespace, produce single members for code that assembles an enclosing object itself.
 */
#include "tax/tax.h"

#include "json/currency.h"

namespace norvex::tax {

namespace {

// Kept local to this file because the policy has no object of its own in the JSON: it is reached
// through the flattened entries of BrokerRule and TaxInputs, or through the three TaxPolicy
// methods below. No key is required, so a rule that names only "rate" still reads.
const json::Record<TaxPolicy>& policy_record() {
    // A function-local static is built once, on the first call, and that initialisation is
    // thread-safe. The defaults "gross" and "unknown" also stand as member initialisers in tax.h;
    // change both places together, or a default-built policy no longer equals one read from an
    // object without those keys.
    static const json::Record<TaxPolicy> record(
        "TaxPolicy", {
                         json::defaulted("rate", &TaxPolicy::rate),
                         json::defaulted_to("basis", &TaxPolicy::basis, "gross"),
                         json::defaulted_to("withholding", &TaxPolicy::withholding, "unknown"),
                         json::defaulted("withholdingRate", &TaxPolicy::withholding_rate),
                         json::defaulted_to("credit", &TaxPolicy::credit, "unknown"),
                         json::defaulted("creditRate", &TaxPolicy::credit_rate),
                         json::defaulted("regime", &TaxPolicy::regime),
                         json::defaulted("deductible", &TaxPolicy::deductible),
                         json::defaulted("bandDays", &TaxPolicy::band_days),
                         json::defaulted("longRate", &TaxPolicy::long_rate),
                     });
    return record;
}

}  // namespace

// Describes a rule whose policy keys share one object with its own keys, as in {"brokerId": ...,
// "kind": "sale", "rate": ...}. A new key here must therefore differ from the policy's ten. The
// keys are the stored form: renaming a required one makes rules saved earlier fail to read, and
// renaming a defaulted one loses its value without an error.
const json::Record<BrokerRule>& broker_rule_record() {
    static const json::Record<BrokerRule> record(
        "BrokerRule", {
                          json::required("brokerId", &BrokerRule::broker_id),
                          json::optional("entity", &BrokerRule::entity).omit_if_absent(),
                          json::optional("instrumentId", &BrokerRule::instrument_id).omit_if_absent(),
                          json::optional("assetType", &BrokerRule::asset_type).omit_if_absent(),
                          json::required("residence", &BrokerRule::residence),
                          json::defaulted("source", &BrokerRule::source),
                          json::required("from", &BrokerRule::from),
                          json::required("kind", &BrokerRule::kind),
                          json::flattened(&BrokerRule::policy, policy_record()),
                      });
    return record;
}

// Unlike in a broker rule, "source" is required here, although its text may be empty as far as
// this table goes. The flattened policy already uses "credit" and "creditRate", so "creditLimit"
// needs its own distinct name. "domesticPortion" has no omit_if_absent, so an absent value is
// written as null instead of being left out.
const json::Record<TaxInputs>& tax_inputs_record() {
    static const json::Record<TaxInputs> record("TaxInputs",
                                                {
                                                    json::flattened(&TaxInputs::policy, policy_record()),
                                                    json::required("residence", &TaxInputs::residence),
                                                    json::required("source", &TaxInputs::source),
                                                    json::required("filing", &TaxInputs::filing),
                                                    json::required("fx", &TaxInputs::fx),
                                                    json::defaulted("creditLimit", &TaxInputs::credit_limit),
                                                    json::optional("domesticPortion", &TaxInputs::domestic_portion),
                                                });
    return record;
}

// A period needs its start, country and currency, while the two rates may be missing and then stay
// empty texts. Nothing here checks the date or orders the periods.
const json::Record<Residence>& residence_record() {
    static const json::Record<Residence> record("Residence",
                                                {
                                                    json::required("from", &Residence::from),
                                                    json::required("country", &Residence::country),
                                                    json::required("currency", &Residence::currency),
                                                    json::defaulted("dividendRate", &Residence::dividend_rate),
                                                    json::defaulted("saleRate", &Residence::sale_rate),
                                                });
    return record;
}

// Both lists are defaulted, so the text {} reads as settings with no periods and no rules. Calling
// the two inner record functions while this static is being built is sound because the
// descriptions form no cycle; a record that led back to itself would re-enter its own
// initialisation, which is undefined behaviour.
const json::Record<TaxSettings>& tax_settings_record() {
    static const json::Record<TaxSettings> record(
        "TaxSettings", {
                           json::defaulted("periods", &TaxSettings::periods, json::list_of(residence_record())),
                           json::defaulted("rules", &TaxSettings::rules, json::list_of(broker_rule_record())),
                       });
    return record;
}

// Both members are required, so one incomplete purchase makes the read of the list holding it
// fail.
const json::Record<Acquisition>& acquisition_record() {
    static const json::Record<Acquisition> record("Acquisition", {
                                                                     json::required("date", &Acquisition::date),
                                                                     json::required("units", &Acquisition::units),
                                                                 });
    return record;
}

// Two forms of absence are used. "base" and "withheld" keep their key with null, while the four
// members marked omit_if_absent lose the key. A sale with an empty match list thus writes
// "matches": [], and an event without a list has no such key, which keeps the two cases apart when
// read back.
const json::Record<TaxEvent>& tax_event_record() {
    static const json::Record<TaxEvent> record(
        "TaxEvent", {
                        json::required("kind", &TaxEvent::kind),
                        json::required("date", &TaxEvent::date),
                        json::required("currency", &TaxEvent::currency),
                        json::optional("base", &TaxEvent::base),
                        json::required("cash", &TaxEvent::cash),
                        json::optional("withheld", &TaxEvent::withheld),
                        json::optional_defaulted("matches", &TaxEvent::matches, json::list_of(acquisition_record()))
                            .omit_if_absent(),
                        json::optional_defaulted("proceeds", &TaxEvent::proceeds).omit_if_absent(),
                        json::optional_defaulted("cost", &TaxEvent::cost).omit_if_absent(),
                        json::optional_defaulted("fees", &TaxEvent::fees).omit_if_absent(),
                    });
    return record;
}

// Inputs and event are nested under their own keys, not flattened. That is why "base" can appear
// both here and in the event, and "credit" both here as a result and in the inputs as a policy
// text, without clashing. The results without a value are written as null. The version is carried
// as a number and not compared with any known version here.
const json::Record<TaxSnapshot>& tax_snapshot_record() {
    static const json::Record<TaxSnapshot> record(
        "TaxSnapshot", {
                           json::required("version", &TaxSnapshot::version),
                           json::required("inputs", &TaxSnapshot::inputs, tax_inputs_record()),
                           json::required("event", &TaxSnapshot::event, tax_event_record()),
                           json::optional("base", &TaxSnapshot::base),
                           json::optional("calculated", &TaxSnapshot::calculated),
                           json::optional("domestic", &TaxSnapshot::domestic),
                           json::optional("credit", &TaxSnapshot::credit),
                           json::optional("due", &TaxSnapshot::due),
                           json::optional("income", &TaxSnapshot::income),
                           json::defaulted("review", &TaxSnapshot::review),
                       });
    return record;
}

// Takes the entries by value and moves them on, so a caller that moves its vector in should not
// use the contents afterwards.
json::JsonResult<TaxPolicy> TaxPolicy::read_flattened(std::vector<json::Member> entries) {
    return policy_record().read_entries(std::move(entries));
}
void TaxPolicy::write_json_keys(json::Writer& out) const { policy_record().write_keys(out, *this); }
void TaxPolicy::put_json_keys(json::Object& object) const { policy_record().put_keys(object, *this); }

json::JsonResult<BrokerRule> BrokerRule::read_json(json::Input& in) { return broker_rule_record().read(in); }
// The list codec wraps the same record as the single read, so a change to the rule's keys reaches
// both forms.
json::JsonResult<std::vector<BrokerRule>> BrokerRule::read_json_list(json::Input& in) {
    return json::list_of(broker_rule_record()).read(in);
}
void BrokerRule::write_json(json::Writer& out) const { broker_rule_record().write(out, *this); }
json::Value BrokerRule::to_json_value() const { return broker_rule_record().to_value(*this); }
json::Value BrokerRule::list_to_json_value(const std::vector<BrokerRule>& rules) {
    return json::list_of(broker_rule_record()).to_value(rules);
}

json::JsonResult<TaxInputs> TaxInputs::read_json(json::Input& in) { return tax_inputs_record().read(in); }
void TaxInputs::write_json(json::Writer& out) const { tax_inputs_record().write(out, *this); }
json::Value TaxInputs::to_json_value() const { return tax_inputs_record().to_value(*this); }

json::JsonResult<Residence> Residence::read_json(json::Input& in) { return residence_record().read(in); }
void Residence::write_json(json::Writer& out) const { residence_record().write(out, *this); }
json::Value Residence::to_json_value() const { return residence_record().to_value(*this); }

// Takes a whole text where most of the other reads take an Input already positioned inside a
// larger document; settings are stored as a document of their own.
json::JsonResult<TaxSettings> TaxSettings::read_json(std::string_view text) {
    return tax_settings_record().read_json(text);
}
std::string TaxSettings::write_json() const { return tax_settings_record().write_json(*this); }
json::Value TaxSettings::to_json_value() const { return tax_settings_record().to_value(*this); }

json::JsonResult<Acquisition> Acquisition::read_json(json::Input& in) { return acquisition_record().read(in); }
void Acquisition::write_json(json::Writer& out) const { acquisition_record().write(out, *this); }
json::Value Acquisition::to_json_value() const { return acquisition_record().to_value(*this); }

json::JsonResult<TaxEvent> TaxEvent::read_json(json::Input& in) { return tax_event_record().read(in); }
void TaxEvent::write_json(json::Writer& out) const { tax_event_record().write(out, *this); }
json::Value TaxEvent::to_json_value() const { return tax_event_record().to_value(*this); }

json::JsonResult<TaxSnapshot> TaxSnapshot::read_json(std::string_view text) {
    return tax_snapshot_record().read_json(text);
}
// For a snapshot held as a member of another record. It continues on the caller's Input, whereas
// read_json above starts from a separate text.
json::JsonResult<std::optional<TaxSnapshot>> TaxSnapshot::read_optional_json(json::Input& in) {
    return json::optional_of(tax_snapshot_record()).read(in);
}
std::string TaxSnapshot::write_json() const { return tax_snapshot_record().write_json(*this); }
// Streams the snapshot into a document the caller is already writing; the overload without
// arguments returns it as a complete text.
void TaxSnapshot::write_json(json::Writer& out) const { tax_snapshot_record().write(out, *this); }
json::Value TaxSnapshot::to_json_value() const { return tax_snapshot_record().to_value(*this); }

}  // namespace norvex::tax

namespace norvex::json {

// The key is spelled here, in value_field_periods and in tax_settings_record, and the three must
// stay equal for the output to read back as settings. The other member functions below repeat
// their records' keys in the same way.
void write_field_periods(Writer& out, const std::vector<tax::Residence>& periods) {
    write_field(out, "periods", list_of(tax::residence_record()), periods);
}
void write_field_rules(Writer& out, const std::vector<tax::BrokerRule>& rules) {
    write_field(out, "rules", list_of(tax::broker_rule_record()), rules);
}
void write_field_tax_inputs(Writer& out, const tax::TaxInputs& inputs) {
    write_field(out, "inputs", tax::tax_inputs_record(), inputs);
}
void write_field_event(Writer& out, const tax::TaxEvent& event) {
    write_field(out, "event", tax::tax_event_record(), event);
}
void write_field_review(Writer& out, const std::vector<std::string>& review) {
    write_field(out, "review", list_of(text), review);
}
// Differs from tax_event_record, which drops the key for an absent list. A caller that wants the
// key left out has to skip this call.
void write_field_matches(Writer& out, const std::optional<std::vector<tax::Acquisition>>& matches) {
    write_field(out, "matches", optional_of(list_of(tax::acquisition_record())), matches);
}

void value_field_periods(Object& object, const std::vector<tax::Residence>& periods) {
    value_field(object, "periods", list_of(tax::residence_record()), periods);
}
// Goes through the rule's own list conversion, which uses the same list codec as
// write_field_rules, so both give the same members for each rule.
void value_field_rules(Object& object, const std::vector<tax::BrokerRule>& rules) {
    object.insert("rules", tax::BrokerRule::list_to_json_value(rules));
}
void value_field_version(Object& object, std::uint8_t version) { value_field(object, "version", u8, version); }
void value_field_tax_inputs(Object& object, const tax::TaxInputs& inputs) {
    object.insert("inputs", inputs.to_json_value());
}
void value_field_event(Object& object, const tax::TaxEvent& event) { object.insert("event", event.to_json_value()); }
void value_field_review(Object& object, const std::vector<std::string>& review) {
    value_field(object, "review", list_of(text), review);
}
// An absent list still adds the key, with null, matching write_field_matches and not the event
// record.
void value_field_matches(Object& object, const std::optional<std::vector<tax::Acquisition>>& matches) {
    value_field(object, "matches", optional_of(list_of(tax::acquisition_record())), matches);
}
// The key comes from the caller, so the kind can be stored under a name other than "kind". The
// text is picked from TAX_EVENT_KIND_NAMES by enum value: Sale is 1 and gives "sale". The order of
// that array must follow the enum.
void value_field_tax_event_kind(Object& object, std::string_view key, tax::TaxEventKind kind) {
    value_field(object, key, default_codec<tax::TaxEventKind>(), kind);
}

}  // namespace norvex::json
