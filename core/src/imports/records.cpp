/*
 * Maps the import records to and from JSON through one descriptor for each struct, which lists the
 * keys, whether each must be present and how an absent one is written. A descriptor that nests
 * another calls its function while being built, so construction follows need and not the order of
 * globals. The structs' member functions mostly hand their descriptor to a few shared templates.
 * The proposal's document form, the choices and the mapping envelope are instead written with keys
 * spelled out by hand, so a new field there goes in both places. The helpers they use stand in the
 * json namespace at the end and call back into the structs.
 */
#include "imports/records.h"

#include <algorithm>

namespace norvex::imports {

// ---- the proposal ------------------------------------------------------------

const json::Record<ImportSource>& import_source_record() {
    // Built on the first call only. Concurrent first callers wait for that one construction, and
    // the reference stays valid until static objects are destroyed at exit. The descriptors below
    // work the same way.
    static const json::Record<ImportSource> record("ImportSource", {
                                                                       json::required("name", &ImportSource::name),
                                                                   });
    return record;
}

const json::Record<ImportBroker>& import_broker_record() {
    using B = ImportBroker;
    // Only ref must be given. The other fields are left out again when they hold nothing, so a
    // broker with just the ref "b1" is written as {"ref":"b1"}.
    static const json::Record<B> record(
        "ImportBroker", {
                            json::required("ref", &B::ref),
                            json::optional_defaulted("id", &B::id).omit_if_absent(),
                            json::optional_defaulted("name", &B::name).omit_if_absent(),
                            json::optional_defaulted("account_name", &B::account_name).omit_if_absent(),
                            json::optional_defaulted("account_label", &B::account_label).omit_if_absent(),
                            json::optional_defaulted("base_currency", &B::base_currency).omit_if_absent(),
                            json::optional_defaulted("legal_entity", &B::legal_entity).omit_if_absent(),
                            json::optional_defaulted("entity_country", &B::entity_country).omit_if_absent(),
                        });
    return record;
}

const json::Record<ImportGroup>& import_group_record() {
    using G = ImportGroup;
    // A group with only a ref passes, so code that uses one must be ready for both id and name to
    // be empty.
    static const json::Record<G> record("ImportGroup", {
                                                           json::required("ref", &G::ref),
                                                           json::optional_defaulted("id", &G::id).omit_if_absent(),
                                                           json::optional_defaulted("name", &G::name).omit_if_absent(),
                                                       });
    return record;
}

const json::Record<ImportInstrument>& import_instrument_record() {
    using I = ImportInstrument;
    // Required means that the key is there with a text, not that the text is usable: an empty
    // ticker gets through here.
    static const json::Record<I> record(
        "ImportInstrument", {
                                json::required("ticker", &I::ticker),
                                json::required("exchange", &I::exchange),
                                json::required("currency", &I::currency),
                                json::required("asset_type", &I::asset_type),
                                json::optional_defaulted("isin", &I::isin).omit_if_absent(),
                                json::optional_defaulted("issuer_country", &I::issuer_country).omit_if_absent(),
                                json::optional_defaulted("income_country", &I::income_country).omit_if_absent(),
                                json::optional_defaulted("name", &I::name).omit_if_absent(),
                                json::optional_defaulted("preferred_price", &I::preferred_price).omit_if_absent(),
                            });
    return record;
}

const json::Record<ImportPosition>& import_position_record() {
    using P = ImportPosition;
    // Calling import_instrument_record() here makes sure that the nested descriptor exists before
    // this one is finished. Nothing at this level ties instrument_id to instrument, so a position
    // may arrive with both or with neither. In issues an empty list is kept apart from no list: []
    // is written back as [], while no value leaves the key out.
    static const json::Record<P> record(
        "ImportPosition",
        {
            json::required("ref", &P::ref),
            json::optional_defaulted("holding_id", &P::holding_id).omit_if_absent(),
            json::optional_defaulted("instrument_id", &P::instrument_id).omit_if_absent(),
            json::required("broker_ref", &P::broker_ref),
            // Optional but not defaulted: the array form must hold it, null or not.
            json::optional("group_ref", &P::group_ref),
            json::optional_defaulted("instrument", &P::instrument, import_instrument_record()).omit_if_absent(),
            json::optional_defaulted("income_country", &P::income_country).omit_if_absent(),
            json::optional_defaulted("issues", &P::issues).omit_if_absent(),
        });
    return record;
}

const json::Record<ImportTransaction>& import_transaction_record() {
    using T = ImportTransaction;
    // Amounts, prices, rates and dates stay the texts they arrive as, so reading rounds nothing:
    // units of "0.10" are written back as "0.10", not as 0.1. Only five fields are required. A row
    // without units or a price therefore reads without error, whatever its type, and has to be
    // judged later.
    static const json::Record<T> record(
        "ImportTransaction",
        {
            json::required("ref", &T::ref),
            json::required("position_ref", &T::position_ref),
            json::required("source_row", &T::source_row),
            json::required("type", &T::type),
            json::required("traded_on", &T::traded_on),
            json::optional_defaulted("settled_on", &T::settled_on).omit_if_absent(),
            json::optional_defaulted("sequence", &T::sequence).omit_if_absent(),
            json::optional_defaulted("units", &T::units).omit_if_absent(),
            json::optional_defaulted("unit_price", &T::unit_price).omit_if_absent(),
            json::optional_defaulted("commission", &T::commission).omit_if_absent(),
            json::optional_defaulted("reference", &T::reference).omit_if_absent(),
            json::optional_defaulted("execution_currency", &T::execution_currency).omit_if_absent(),
            json::optional_defaulted("execution_rate", &T::execution_rate).omit_if_absent(),
            json::optional_defaulted("withheld", &T::withheld).omit_if_absent(),
            json::optional_defaulted("extra_fee_currency", &T::extra_fee_currency).omit_if_absent(),
            json::optional_defaulted("extra_fee", &T::extra_fee).omit_if_absent(),
            json::optional_defaulted("extra_fee_rate", &T::extra_fee_rate).omit_if_absent(),
            json::optional_defaulted("issues", &T::issues).omit_if_absent(),
        });
    return record;
}

const json::Record<ImportUnprocessed>& import_unprocessed_record() {
    using U = ImportUnprocessed;
    // position_ref lacks the omit_if_absent that the optional fields of a broker or transaction
    // carry. Adding it would drop the null from the text, and an unchanged proposal would no
    // longer match the bytes written for it before.
    static const json::Record<U> record("ImportUnprocessed",
                                        {
                                            json::required("source_row", &U::source_row),
                                            json::optional_defaulted("position_ref", &U::position_ref),
                                            json::required("event_type", &U::event_type),
                                            json::required("reason", &U::reason),
                                            json::required("affects_holdings", &U::affects_holdings),
                                        });
    return record;
}

const json::Record<ImportProposal>& import_proposal_record() {
    using P = ImportProposal;
    // The order of these lines is the order of the keys in the canonical text, so moving one
    // changes the bytes of every proposal. All seven keys are required: a proposal that has no
    // groups must still say so with an empty list.
    static const json::Record<P> record(
        "ImportProposal",
        {
            json::required("schema_version", &P::schema_version),
            json::required("source", &P::source, import_source_record()),
            json::required("brokers", &P::brokers, json::list_of(import_broker_record())),
            json::required("groups", &P::groups, json::list_of(import_group_record())),
            json::required("positions", &P::positions, json::list_of(import_position_record())),
            json::required("transactions", &P::transactions, json::list_of(import_transaction_record())),
            json::required("unprocessed", &P::unprocessed, json::list_of(import_unprocessed_record())),
        });
    return record;
}

namespace {

// The value is moved at each step from the public function down to the descriptor, so a large
// document need not be copied. A caller that passed its own value with std::move must not rely on
// its contents afterwards.
template <class R>
json::JsonResult<R> read_value(const json::Record<R>& record, json::Value value) {
    return record.from_json_value(std::move(value));
}

// Wraps the descriptor of one element in a list codec, so the elements of a list follow the same
// rules as a single value that goes through read_value.
template <class R>
json::JsonResult<std::vector<R>> read_list(const json::Record<R>& record, json::Value value) {
    return json::from_json_value(std::move(value), json::list_of(record));
}

// The counterpart of read_list: it uses the same list codec in the other direction, so both sides
// change together when the descriptor does.
template <class R>
json::Value list_value(const json::Record<R>& record, const std::vector<R>& items) {
    return json::list_of(record).to_value(items);
}

}  // namespace

// Sets the pattern for the structs below: reading and writing share one descriptor, so a key
// cannot be renamed in one direction only.
json::JsonResult<ImportSource> ImportSource::from_json_value(json::Value value) {
    return read_value(import_source_record(), std::move(value));
}
json::Value ImportSource::to_json_value() const { return import_source_record().to_value(*this); }

json::JsonResult<ImportBroker> ImportBroker::from_json_value(json::Value value) {
    return read_value(import_broker_record(), std::move(value));
}
json::JsonResult<std::vector<ImportBroker>> ImportBroker::list_from_json_value(json::Value value) {
    return read_list(import_broker_record(), std::move(value));
}
json::Value ImportBroker::to_json_value() const { return import_broker_record().to_value(*this); }
json::Value ImportBroker::list_to_json_value(const std::vector<ImportBroker>& brokers) {
    return list_value(import_broker_record(), brokers);
}

json::JsonResult<ImportGroup> ImportGroup::from_json_value(json::Value value) {
    return read_value(import_group_record(), std::move(value));
}
json::JsonResult<std::vector<ImportGroup>> ImportGroup::list_from_json_value(json::Value value) {
    return read_list(import_group_record(), std::move(value));
}
json::Value ImportGroup::to_json_value() const { return import_group_record().to_value(*this); }
json::Value ImportGroup::list_to_json_value(const std::vector<ImportGroup>& groups) {
    return list_value(import_group_record(), groups);
}

json::JsonResult<ImportInstrument> ImportInstrument::from_json_value(json::Value value) {
    return read_value(import_instrument_record(), std::move(value));
}
// The null case is a success that holds an empty optional. Callers have three outcomes to tell
// apart: an error, no instrument, and an instrument.
json::JsonResult<std::optional<ImportInstrument>> ImportInstrument::from_optional_json_value(json::Value value) {
    return json::from_json_value(std::move(value), json::optional_of(import_instrument_record()));
}
json::Value ImportInstrument::to_json_value() const { return import_instrument_record().to_value(*this); }

json::JsonResult<ImportPosition> ImportPosition::from_json_value(json::Value value) {
    return read_value(import_position_record(), std::move(value));
}
json::JsonResult<std::vector<ImportPosition>> ImportPosition::list_from_json_value(json::Value value) {
    return read_list(import_position_record(), std::move(value));
}
json::Value ImportPosition::to_json_value() const { return import_position_record().to_value(*this); }
json::Value ImportPosition::list_to_json_value(const std::vector<ImportPosition>& positions) {
    return list_value(import_position_record(), positions);
}

json::JsonResult<ImportTransaction> ImportTransaction::from_json_value(json::Value value) {
    return read_value(import_transaction_record(), std::move(value));
}
json::JsonResult<std::vector<ImportTransaction>> ImportTransaction::list_from_json_value(json::Value value) {
    return read_list(import_transaction_record(), std::move(value));
}
json::Value ImportTransaction::to_json_value() const { return import_transaction_record().to_value(*this); }
json::Value ImportTransaction::list_to_json_value(const std::vector<ImportTransaction>& transactions) {
    return list_value(import_transaction_record(), transactions);
}

json::JsonResult<ImportUnprocessed> ImportUnprocessed::from_json_value(json::Value value) {
    return read_value(import_unprocessed_record(), std::move(value));
}
json::JsonResult<std::vector<ImportUnprocessed>> ImportUnprocessed::list_from_json_value(json::Value value) {
    return read_list(import_unprocessed_record(), std::move(value));
}
json::Value ImportUnprocessed::to_json_value() const { return import_unprocessed_record().to_value(*this); }
json::Value ImportUnprocessed::list_to_json_value(const std::vector<ImportUnprocessed>& rows) {
    return list_value(import_unprocessed_record(), rows);
}

// Reads all parts but does not compare them with each other. A transaction whose position_ref
// names no position in the list reads just as well as one that matches.
json::JsonResult<ImportProposal> ImportProposal::from_json_value(json::Value value) {
    return read_value(import_proposal_record(), std::move(value));
}

// Goes through the descriptor and not through to_json_value, so key order and omitted keys follow
// the record lists above. Text already in the buffer is kept, and the proposal is added behind it.
void ImportProposal::write_json(std::string& buffer) const {
    // The records write straight into the writer's text; no document is built.
    json::Writer out(json::Style::Compact);
    import_proposal_record().write(out, *this);
    // An empty buffer takes over the writer's string, which saves copying the whole text. The
    // append serves a caller that has put something in front: a buffer holding "x=" ends up as
    // "x=" followed by the object.
    if (buffer.empty()) {
        buffer = out.take();
    } else {
        buffer += out.text();
    }
}

// Builds the document form with the same seven keys, in the same order, as import_proposal_record.
// The list is repeated by hand, so a field added to the descriptor must be added here too, or this
// form and the text of write_json would differ.
json::Value ImportProposal::to_json_value() const {
    json::Object object;
    // One place for each of the seven inserts below; raise it when a field is added.
    object.reserve(7);
    object.insert("schema_version", json::Value(schema_version));
    json::value_field_import_source(object, "source", source);
    json::value_field_import_brokers(object, "brokers", brokers);
    json::value_field_import_groups(object, "groups", groups);
    json::value_field_import_positions(object, "positions", positions);
    json::value_field_import_transactions(object, "transactions", transactions);
    json::value_field_import_unprocessed(object, "unprocessed", unprocessed);
    return json::Value(std::move(object));
}

// ---- the review choices --------------------------------------------------------

const json::Record<PositionChoice>& position_choice_record() {
    using C = PositionChoice;
    // group_id and income_country use present_if_key because their type has three states. {}
    // leaves the outer optional empty, {"group_id":null} sets it with nothing inside, and
    // {"group_id":"g1"} sets it with a text. With optional_defaulted, as on the other fields, a
    // deliberate choice of no group could not be told from no choice at all. omit_if_absent looks
    // at the outer state, so a chosen null is still written.
    static const json::Record<C> record(
        "PositionChoice", {
                              json::optional_defaulted("broker_id", &C::broker_id).omit_if_absent(),
                              json::present_if_key("group_id", &C::group_id).omit_if_absent(),
                              json::optional_defaulted("instrument_id", &C::instrument_id).omit_if_absent(),
                              json::optional_defaulted("holding_id", &C::holding_id).omit_if_absent(),
                              json::present_if_key("income_country", &C::income_country).omit_if_absent(),
                              json::optional_defaulted("exclude", &C::exclude).omit_if_absent(),
                          });
    return record;
}

namespace {

// A map of the mapping's text: like json::MapCodec, but a key given twice in
// one object is a duplicate-field error instead of keeping the later value.
template <json::Codec C, class Container>
struct UniqueKeyMap {
    using value_type = Container;
    // Reads one value of the map; the writing functions hand it on to json::MapCodec.
    C element;

    // Takes entries one by one until the input reports no further key. A failure at the opening,
    // at a key or at a value is returned at once and the entries gathered so far are dropped, so
    // the caller gets either the whole map or an error.
    json::JsonResult<Container> read(json::Input& in) const {
        auto begun = json::begin_map(in);
        if (!begun) return fail(std::move(begun).error());
        Container entries;
        for (;;) {
            auto key = in.next_key();
            if (!key) return fail(std::move(key).error());
            // A successful result without a key marks the end of the object, so {} gives an empty
            // map. A key that is an empty text still counts as a key.
            if (!*key) return entries;
            // The name gets a string of its own because it must outlive the reading of the value.
            // It goes into the map only after that, when the input has moved past the key.
            std::string name(**key);
            // Checked before the value is read, so {"a":"keep","a":"skip"} fails on the second "a"
            // whatever follows it. Without the check, emplace would keep "keep" and drop "skip"
            // without a word.
            if (entries.contains(name)) return fail(in.locate(json::JsonError::duplicate_field(name)));
            auto item = element.read(in);
            if (!item) return fail(std::move(item).error());
            entries.emplace(std::move(name), std::move(*item));
        }
    }
    // Writing needs no check for repeated keys, since the container cannot hold one twice. This
    // and to_value therefore borrow the plain map codec and give the same form as it does.
    void write(json::Writer& out, const Container& entries) const {
        json::MapCodec<C, Container>{element}.write(out, entries);
    }
    json::Value to_value(const Container& entries) const {
        return json::MapCodec<C, Container>{element}.to_value(entries);
    }
};

}  // namespace

const json::Record<ImportChoices>& import_choices_record() {
    using C = ImportChoices;
    // decltype ties each codec to the type of its member, so a map type changed in the struct
    // needs no edit here. The three key names must match those that ImportChoices::write_json and
    // its helpers spell out, or a saved mapping could not be read back in full.
    static const json::Record<C> record(
        "ImportChoices",
        {
            // The mapping is only ever text this program wrote: a key given twice
            // means the text was not, so it is refused rather than half read.
            json::defaulted(
                "positions", &C::positions,
                UniqueKeyMap<json::Record<PositionChoice>, decltype(C::positions)>{position_choice_record()}),
            json::defaulted("duplicates", &C::duplicates,
                            UniqueKeyMap<json::EnumCodec<DuplicateDecision>, decltype(C::duplicates)>{
                                json::default_codec<DuplicateDecision>()}),
            json::defaulted("ids", &C::ids, UniqueKeyMap<json::TextCodec, decltype(C::ids)>{json::TextCodec{}}),
        });
    return record;
}

const json::Record<MappingEnvelope>& mapping_envelope_record() {
    using E = MappingEnvelope;
    // The revision and hash are only carried here; comparing them with the current draft is left
    // to the caller. The choices are read through import_choices_record, so a key repeated in one
    // of their maps makes the whole envelope fail.
    static const json::Record<E> record("MappingEnvelope",
                                        {
                                            json::required("draft_revision", &E::draft_revision),
                                            json::optional("draft_hash", &E::draft_hash),
                                            json::required("choices", &E::choices, import_choices_record()),
                                        });
    return record;
}

json::JsonResult<PositionChoice> PositionChoice::read_json(std::string_view text) {
    return position_choice_record().read_json(text);
}
// Writes into a writer the caller already has open, which is how a choice becomes the value of a
// key in a larger map. The overload below gives the same object as a text of its own.
void PositionChoice::write_json(json::Writer& out) const { position_choice_record().write(out, *this); }
std::string PositionChoice::write_json() const { return position_choice_record().write_json(*this); }

// Sorts pointers to the entries instead of copies. They stay valid because the map is const and is
// not changed before the text is finished. Byte order is not the order a person would expect:
// "p10" comes before "p2", and "B" before "a".
std::string write_position_choices_json(const std::unordered_map<std::string, PositionChoice>& positions) {
    // The pair must be the map's own element type, const key included. Without that const it would
    // be a different type, and the address of an entry could not be stored.
    std::vector<const std::pair<const std::string, PositionChoice>*> sorted;
    sorted.reserve(positions.size());
    for (const auto& entry : positions) sorted.push_back(&entry);
    // std::string compares its characters as unsigned bytes.
    std::sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
    json::Writer out(json::Style::Compact);
    out.begin_object();
    for (const auto* entry : sorted) {
        out.key(entry->first);
        entry->second.write_json(out);
    }
    out.end_object();
    return out.take();
}

// The text is JSON, so the quotes belong to it: "skip" with its quotes gives Skip, while the bare
// word is an error.
json::JsonResult<DuplicateDecision> duplicate_decision_from_json_text(std::string_view text) {
    return json::read_json(text, json::default_codec<DuplicateDecision>());
}

json::JsonResult<ImportChoices> ImportChoices::read_json(std::string_view text) {
    return import_choices_record().read_json(text);
}
// Spells out what import_choices_record describes, so the two must agree on the key names. The
// positions and duplicates are written in hash order, and equal choices may thus give different
// texts. Compare the parsed values, or use write_position_choices_json for the positions, where
// equality matters.
void ImportChoices::write_json(json::Writer& out) const {
    out.begin_object();
    json::write_field_position_choices(out, positions);
    json::write_field_duplicate_decisions(out, duplicates);
    out.key("ids");
    // The plain codec is enough here, because refusing repeated keys concerns only the reading
    // side.
    json::default_codec<decltype(ids)>().write(out, ids);
    out.end_object();
}
std::string ImportChoices::write_json() const {
    json::Writer out(json::Style::Compact);
    write_json(out);
    return out.take();
}

json::JsonResult<MappingEnvelope> MappingEnvelope::read_json(std::string_view text) {
    return mapping_envelope_record().read_json(text);
}
// Reading goes through mapping_envelope_record while this writes by hand, so a renamed or added
// field has to be changed in both.
std::string MappingEnvelope::write_json() const {
    json::Writer out(json::Style::Compact);
    out.begin_object();
    out.key("draft_revision");
    out.number(draft_revision);
    out.key("draft_hash");
    // The key is already written, so a value must follow in both cases. Null keeps the text valid
    // JSON and reads back as no hash.
    if (draft_hash) {
        out.string(*draft_hash);
    } else {
        out.null();
    }
    // This helper writes the "choices" key itself; an out.key call in front of it would put two
    // keys in a row.
    json::write_field_import_choices(out, choices);
    out.end_object();
    return out.take();
}

// ---- the assistant context's records -------------------------------------------

const json::Record<ContextWireGroup>& context_wire_group_record() {
    using G = ContextWireGroup;
    // A group without a revision gets 1, the same value as the member's initialiser in the struct,
    // so change the two together. name_encrypted is carried as it comes; nothing is decrypted
    // while reading.
    static const json::Record<G> record("ContextWireGroup",
                                        {
                                            json::required("id", &G::id),
                                            json::required("name_encrypted", &G::name_encrypted),
                                            json::defaulted_to("revision", &G::revision, std::uint64_t{1}),
                                            json::optional("sort_order", &G::sort_order),
                                        });
    return record;
}

const json::Record<ContextWireHolding>& context_wire_holding_record() {
    using H = ContextWireHolding;
    // Both revisions are required, unlike a group's. After a successful read a 0 was therefore in
    // the text and is not the struct's initial value showing through.
    static const json::Record<H> record("ContextWireHolding",
                                        {
                                            json::required("id", &H::id),
                                            json::required("broker_id", &H::broker_id),
                                            json::optional("group_id", &H::group_id),
                                            json::required("instrument_id", &H::instrument_id),
                                            json::required("ledger_revision", &H::ledger_revision),
                                            json::required("details_revision", &H::details_revision),
                                        });
    return record;
}

const json::Record<ContextWireTrade>& context_wire_trade_record() {
    // The trade's keys share one object with holding_id, so portfolio::wire_trade_record must not
    // gain a key of that name. The rules for the trade's own fields stay with that descriptor, and
    // a change there takes effect here without an edit.
    static const json::Record<ContextWireTrade> record(
        "ContextWireTrade", {
                                json::required("holding_id", &ContextWireTrade::holding_id),
                                json::flattened(&ContextWireTrade::trade, portfolio::wire_trade_record()),
                            });
    return record;
}

const json::Record<ContextWireDividend>& context_wire_dividend_record() {
    // Joined in the same way as the trade above, so holding_id is equally taken as a key name for
    // portfolio::wire_dividend_record.
    static const json::Record<ContextWireDividend> record(
        "ContextWireDividend", {
                                   json::required("holding_id", &ContextWireDividend::holding_id),
                                   json::flattened(&ContextWireDividend::dividend, portfolio::wire_dividend_record()),
                               });
    return record;
}

// The context structs have a reader and no writing member of their own.
json::JsonResult<ContextWireGroup> ContextWireGroup::from_json_value(json::Value value) {
    return read_value(context_wire_group_record(), std::move(value));
}
json::JsonResult<ContextWireHolding> ContextWireHolding::from_json_value(json::Value value) {
    return read_value(context_wire_holding_record(), std::move(value));
}
json::JsonResult<ContextWireTrade> ContextWireTrade::from_json_value(json::Value value) {
    return read_value(context_wire_trade_record(), std::move(value));
}
json::JsonResult<ContextWireDividend> ContextWireDividend::from_json_value(json::Value value) {
    return read_value(context_wire_dividend_record(), std::move(value));
}

}  // namespace norvex::imports

namespace norvex::json {

// Like the helpers below, this converts the struct and stores it under a key chosen by the caller.
// The key arrives as a view and is copied into a string, so the object does not depend on the
// caller's text.
void value_field_import_source(Object& object, std::string_view key, const imports::ImportSource& source) {
    object.insert(std::string(key), source.to_json_value());
}
void value_field_import_brokers(Object& object, std::string_view key,
                                const std::vector<imports::ImportBroker>& brokers) {
    object.insert(std::string(key), imports::ImportBroker::list_to_json_value(brokers));
}
void value_field_import_groups(Object& object, std::string_view key, const std::vector<imports::ImportGroup>& groups) {
    object.insert(std::string(key), imports::ImportGroup::list_to_json_value(groups));
}
void value_field_import_positions(Object& object, std::string_view key,
                                  const std::vector<imports::ImportPosition>& positions) {
    object.insert(std::string(key), imports::ImportPosition::list_to_json_value(positions));
}
void value_field_import_transactions(Object& object, std::string_view key,
                                     const std::vector<imports::ImportTransaction>& transactions) {
    object.insert(std::string(key), imports::ImportTransaction::list_to_json_value(transactions));
}
void value_field_import_unprocessed(Object& object, std::string_view key,
                                    const std::vector<imports::ImportUnprocessed>& rows) {
    object.insert(std::string(key), imports::ImportUnprocessed::list_to_json_value(rows));
}
// An absent instrument becomes null here, whereas import_position_record leaves the key out. The
// two forms are not interchangeable where the mere presence of the key counts.
void value_field_opt_import_instrument(Object& object, std::string_view key,
                                       const std::optional<imports::ImportInstrument>& instrument) {
    object.insert(std::string(key), instrument ? instrument->to_json_value() : Value());
}

// Writes the fixed key and its value together, so the writer must stand inside an open object at a
// point where a member may follow.
void write_field_import_choices(Writer& out, const imports::ImportChoices& choices) {
    out.key("choices");
    choices.write_json(out);
}

// Puts the map under its own key in the map's iteration order. The sorted text comes from
// write_position_choices_json, which writes the bare object without a key.
void write_field_position_choices(Writer& out,
                                  const std::unordered_map<std::string, imports::PositionChoice>& positions) {
    out.key("positions");
    out.begin_object();
    for (const auto& [key, choice] : positions) {
        out.key(key);
        choice.write_json(out);
    }
    out.end_object();
}

void write_field_duplicate_decisions(Writer& out,
                                     const std::unordered_map<std::string, imports::DuplicateDecision>& duplicates) {
    out.key("duplicates");
    out.begin_object();
    for (const auto& [key, decision] : duplicates) {
        out.key(key);
        // The enum value is the index into the name array: Keep is 0 and gives "keep", Skip is 1
        // and gives "skip". The reader is built from the same array, so a new decision needs its
        // name at the matching place, and reordering the names would change what saved mappings
        // mean.
        out.string(imports::DUPLICATE_DECISION_NAMES[static_cast<std::size_t>(decision)]);
    }
    out.end_object();
}

}  // namespace norvex::json
