/*
 * Describes the portfolio and broker records as field tables and reads JSON through them. Each
 * record function builds its table once, and outer tables nest the inner ones, so one call on the
 * portfolio or broker table reads the whole tree. Encrypted fields pass through as text; nothing
 * is decrypted or checked for meaning here. A portfolio answer can be read whole, or through a
 * sink that is offered each instrument and holding as it is read, with the leftovers returned as a
 * WirePortfolio. Instruments can also be counted ahead of either reading.
 */
#include "portfolio/wire.h"

#include <type_traits>
#include <utility>

#include "json/body.h"
#include "json/currency.h"
#include "json/reader.h"

namespace norvex::portfolio {

// The enumerator's value is the index, so TradeType and TRADE_TYPE_NAMES must keep the same order:
// Sell is 1 and gives "sell". The index is not checked, so the argument has to be one of the
// declared enumerators.
std::string_view trade_type_name(TradeType type) { return TRADE_TYPE_NAMES[static_cast<std::size_t>(type)]; }

// Uses the enumeration codec declared in the header, which is built from TRADE_TYPE_NAMES, so
// reading accepts the same spellings that trade_type_name writes.
json::JsonResult<TradeType> trade_type_from_json_value(json::Value value) {
    return json::from_json_value(std::move(value), json::default_codec<TradeType>());
}

const json::Record<Listing>& listing_record() {
    // A function-local static is built on the first call, and the language runs that once even
    // when several threads arrive together. It also lets one table refer to another without
    // depending on the order in which globals are set up. The returned reference stays valid until
    // the program ends. The other record functions follow the same pattern.
    static const json::Record<Listing> record("Listing", {
                                                             json::required("ticker", &Listing::ticker),
                                                             json::required("exchange", &Listing::exchange),
                                                             json::required("currency", &Listing::currency),
                                                         });
    return record;
}

const json::Record<WireInstrument>& wire_instrument_record() {
    using I = WireInstrument;
    // The listing is read through its own table, so a change to listing_record also changes what
    // an instrument accepts. The price texts and timestamps are taken as plain strings; a
    // malformed date or number passes this stage. A new required member here also belongs in
    // SHORTEST_INSTRUMENT_TEXT, whose length limits count_instruments.
    static const json::Record<I> record("WireInstrument",
                                        {
                                            json::required("id", &I::id),
                                            json::required("listing", &I::listing, listing_record()),
                                            json::required("asset_type", &I::asset_type),
                                            json::optional("isin", &I::isin),
                                            json::required("preferred_price", &I::preferred_price),
                                            json::required("details_revision", &I::details_revision),
                                            json::optional("issuer_country", &I::issuer_country),
                                            json::optional("income_country", &I::income_country),
                                            json::optional("name_encrypted", &I::name_encrypted),
                                            json::optional_defaulted("price_feed_encrypted", &I::price_feed_encrypted),
                                            json::optional("price_feed_provider", &I::price_feed_provider),
                                            json::defaulted("price_feed_revision", &I::price_feed_revision),
                                            json::defaulted("holdings_count", &I::holdings_count, json::usize),
                                            json::optional("public_name", &I::public_name),
                                            json::optional("current_price_history_id", &I::current_price_history_id),
                                            json::optional("current_price", &I::current_price),
                                            json::optional("current_price_quoted_on", &I::current_price_quoted_on),
                                            json::optional("current_price_quoted_at", &I::current_price_quoted_at),
                                            json::optional("current_price_type", &I::current_price_type),
                                            json::optional("current_price_provider", &I::current_price_provider),
                                            json::optional("current_price_source", &I::current_price_source),
                                            json::optional("current_price_updated_at", &I::current_price_updated_at),
                                            json::optional("current_price_fetched_at", &I::current_price_fetched_at),
                                            json::optional("current_price_source_url", &I::current_price_source_url),
                                        });
    return record;
}

const json::Record<WireTrade>& wire_trade_record() {
    using T = WireTrade;
    // The type goes through the TradeType codec, so a side outside TRADE_TYPE_NAMES fails the
    // reading. Execution currency, extra fee and their rates are independent optionals: an amount
    // without its rate still reads, and whoever decodes the trade has to deal with the
    // combination.
    static const json::Record<T> record("WireTrade",
                                        {
                                            json::required("id", &T::id),
                                            json::required("type", &T::type),
                                            json::required("revision", &T::revision),
                                            json::required("traded_on", &T::traded_on),
                                            json::optional("sequence", &T::sequence),
                                            json::optional("settled_on", &T::settled_on),
                                            json::required("units_encrypted", &T::units_encrypted),
                                            json::required("unit_price_encrypted", &T::unit_price_encrypted),
                                            json::required("commission_encrypted", &T::commission_encrypted),
                                            json::optional("reference_encrypted", &T::reference_encrypted),
                                            json::optional("tax_snapshot_encrypted", &T::tax_snapshot_encrypted),
                                            json::optional("withheld_encrypted", &T::withheld_encrypted),
                                            json::optional("execution_currency", &T::execution_currency),
                                            json::optional("execution_rate_encrypted", &T::execution_rate_encrypted),
                                            json::optional("extra_fee_currency", &T::extra_fee_currency),
                                            json::optional("extra_fee_encrypted", &T::extra_fee_encrypted),
                                            json::optional("extra_fee_rate_encrypted", &T::extra_fee_rate_encrypted),
                                        });
    return record;
}

const json::Record<WireDividend>& wire_dividend_record() {
    using D = WireDividend;
    // The currency stays readable while the amounts are encrypted text. The details member is
    // itself a JSON document once decrypted, which DividendDetailsJson::read_json then reads.
    static const json::Record<D> record(
        "WireDividend", {
                            json::required("id", &D::id),
                            json::required("revision", &D::revision),
                            json::required("received_on", &D::received_on),
                            json::required("currency", &D::currency),
                            json::required("amount_encrypted", &D::amount_encrypted),
                            json::required("dividend_details_encrypted", &D::dividend_details_encrypted),
                        });
    return record;
}

const json::Record<DividendDetailsJson>& dividend_details_record() {
    using D = DividendDetailsJson;
    // The order of these entries is part of the format: write_json emits the keys in this order,
    // and the array form has no keys, so there a value is known by its position alone. Inserting
    // or swapping an entry would change the meaning of texts already saved in that form.
    static const json::Record<D> record("DividendDetailsJson",
                                        {
                                            json::defaulted("gross", &D::gross),
                                            json::defaulted("withheld", &D::withheld),
                                            json::defaulted("fees", &D::fees),
                                            json::defaulted("rate", &D::rate),
                                            json::optional("credited", &D::credited),
                                            json::optional("tax", &D::tax, tax::tax_snapshot_record()),
                                        });
    return record;
}

const json::Record<WirePortfolioGroup>& wire_portfolio_group_record() {
    using G = WirePortfolioGroup;
    static const json::Record<G> record("WirePortfolioGroup", {
                                                                  json::required("id", &G::id),
                                                                  json::required("name_encrypted", &G::name_encrypted),
                                                                  json::required("revision", &G::revision),
                                                                  json::optional("sort_order", &G::sort_order),
                                                              });
    return record;
}

const json::Record<WirePortfolioHolding>& wire_portfolio_holding_record() {
    using H = WirePortfolioHolding;
    // Trades and dividends are nested lists, so one malformed trade fails the whole holding, and
    // with it the answer that contains it. The broker, group and instrument ids are not looked up
    // here; a holding may name an instrument that the answer does not list.
    static const json::Record<H> record(
        "WirePortfolioHolding",
        {
            json::required("id", &H::id),
            json::required("broker_id", &H::broker_id),
            json::optional("group_id", &H::group_id),
            json::required("instrument_id", &H::instrument_id),
            json::required("transactions", &H::transactions, json::list_of(wire_trade_record())),
            json::defaulted("dividends", &H::dividends, json::list_of(wire_dividend_record())),
            json::required("ledger_revision", &H::ledger_revision),
            json::required("details_revision", &H::details_revision),
        });
    return record;
}

const json::Record<WirePortfolio>& wire_portfolio_record() {
    using P = WirePortfolio;
    // Used by read_body and for writing. Reading with a sink goes through sink_portfolio_record
    // instead, so a member added or changed here must be changed there too, or the two readings
    // would accept different answers.
    static const json::Record<P> record(
        "WirePortfolio", {
                             json::defaulted("groups", &P::groups, json::list_of(wire_portfolio_group_record())),
                             json::required("instruments", &P::instruments, json::list_of(wire_instrument_record())),
                             json::required("holdings", &P::holdings, json::list_of(wire_portfolio_holding_record())),
                         });
    return record;
}

const json::Record<WireBrokerTreatment>& wire_broker_treatment_record() {
    using T = WireBrokerTreatment;
    // As treatments can also arrive in the array form, where position identifies the value, the
    // order of these entries matters as much as their keys.
    static const json::Record<T> record("WireBrokerTreatment",
                                        {
                                            json::required("revision", &T::revision),
                                            json::required("residence_encrypted", &T::residence_encrypted),
                                            json::required("withholding", &T::withholding),
                                            json::optional("effective_from", &T::effective_from),
                                            json::optional_defaulted("note_encrypted", &T::note_encrypted),
                                            json::required("recorded_on", &T::recorded_on),
                                        });
    return record;
}

const json::Record<WireBroker>& wire_broker_record() {
    using B = WireBroker;
    // The base currency is read as free text, unlike a listing's currency, so a broker with an
    // unfamiliar code does not fail the whole list of brokers.
    static const json::Record<B> record(
        "WireBroker", {
                          json::required("id", &B::id),
                          json::required("revision", &B::revision),
                          json::required("display_name_encrypted", &B::display_name_encrypted),
                          json::optional("account_name_encrypted", &B::account_name_encrypted),
                          json::optional_defaulted("account_label_encrypted", &B::account_label_encrypted),
                          json::optional_defaulted("sale_fee_rate_encrypted", &B::sale_fee_rate_encrypted),
                          json::optional("legal_entity", &B::legal_entity),
                          json::optional("entity_country", &B::entity_country),
                          json::required("base_currency", &B::base_currency),
                          json::defaulted("treatments", &B::treatments, json::list_of(wire_broker_treatment_record())),
                      });
    return record;
}

json::JsonResult<Listing> Listing::from_json_value(json::Value value) {
    return listing_record().from_json_value(std::move(value));
}

json::Value Listing::to_json_value() const { return listing_record().to_value(*this); }

json::JsonResult<WireInstrument> WireInstrument::from_json_value(json::Value value) {
    return wire_instrument_record().from_json_value(std::move(value));
}

// Takes members already split from their object instead of a whole JSON value, which lets an outer
// record that holds a trade's fields beside its own pass them on without building an object again.
json::JsonResult<WireTrade> WireTrade::from_kept_entries(std::vector<json::Member> entries) {
    return wire_trade_record().read_entries(std::move(entries));
}

json::JsonResult<WireDividend> WireDividend::from_kept_entries(std::vector<json::Member> entries) {
    return wire_dividend_record().read_entries(std::move(entries));
}

json::JsonResult<DividendDetailsJson> DividendDetailsJson::read_json(std::string_view text) {
    return dividend_details_record().read_json(text);
}

std::string DividendDetailsJson::write_json() const { return dividend_details_record().write_json(*this); }

json::JsonResult<WirePortfolio> WirePortfolio::read_body(std::string_view body) {
    return json::read_body(body, wire_portfolio_record());
}

namespace {

// The portfolio answer as a sink reads it: the instruments and holdings
// members carry the sink, so that their codecs can hand it what they read.
struct SinkInstruments {
    std::vector<WireInstrument> list;
    // Borrowed, not owned. When it is null, the codec keeps each element in the list, as the plain
    // list codec would.
    WireHoldingSink* sink = nullptr;
};
struct SinkHoldings {
    std::vector<WirePortfolioHolding> list;  // the holdings the sink did not take
    WireHoldingSink* sink = nullptr;
};
// Stands in for WirePortfolio during a reading with a sink. Groups are a plain list because the
// sink has no part in them.
struct SinkPortfolio {
    std::vector<WirePortfolioGroup> groups;
    SinkInstruments instruments;
    SinkHoldings holdings;
};

// A codec of a member that carries the sink: read through its read_into,
// written as its plain list.
template <class Derived, class Carrier>
struct SinkListCodec {
    using value_type = Carrier;
    // Starts from a fresh carrier, whose sink is null, so whatever is read by this route ends up
    // in the list. The sink comes into play only when read_into is called on a carrier that
    // already has one.
    template <class In>
    json::JsonResult<Carrier> read(In& in) const {
        Carrier value;
        // The derived codec is known at compile time, so the cast reaches its read_into without a
        // virtual call. Derived must therefore be the class that inherits from this one.
        auto done = static_cast<const Derived&>(*this).read_into(in, value);
        if (!done) return fail(std::move(done).error());
        return value;
    }
    // Only the list is written: elements that a sink took are gone from the carrier and do not
    // appear in the output.
    void write(json::Writer& out, const Carrier& value) const { Derived::list_codec().write(out, value.list); }
    json::Value to_value(const Carrier& value) const { return Derived::list_codec().to_value(value.list); }
};

// Differs from the holdings codec in its ending: once the list is complete, the sink is told which
// instruments were left.
struct SinkInstrumentsCodec : SinkListCodec<SinkInstrumentsCodec, SinkInstruments> {
    static auto list_codec() { return json::list_of(wire_instrument_record()); }
    // Element by element, each offered to the sink before the next is read.
    template <class In>
    json::JsonResult<void> read_into(In& in, SinkInstruments& value) const {
        auto begun = json::begin_sequence_of(in);
        if (!begun) return fail(std::move(begun).error());
        for (;;) {
            // The result has two layers: a failed result is a reading error, while a successful
            // one holding false means the end of the list. Testing only the inner value would
            // confuse the two.
            auto more = in.next_element();
            if (!more) return fail(std::move(more).error());
            if (!*more) break;
            // A new record for each element, so that an optional field set by one instrument
            // cannot linger in the next one that lacks it.
            WireInstrument instrument{};
            auto read = wire_instrument_record().read_into(in, instrument);
            if (!read) return fail(std::move(read).error());
            // The null test comes first and guards the call. The sink gets a mutable reference and
            // may move the contents out when it returns true. When it returns false, the same
            // object goes into the list, so the sink must then leave it intact.
            if (value.sink == nullptr || !value.sink->take_instrument(instrument)) {
                value.list.push_back(std::move(instrument));
            }
            // Comes after the element has been taken or stored, when its reading is finished. The
            // check is made at compile time, so other input types need no element_read member.
            if constexpr (std::is_same_v<In, json::Reader>) in.element_read();
        }
        // Runs after the last element, also for an empty array or when the sink took everything;
        // the list is then empty. A reading error returns earlier, so the sink must not count on
        // this call.
        if (value.sink != nullptr) value.sink->instruments_read(value.list);
        return {};
    }
};

// The holdings list element by element, as the list codec reads it, each
// offered to the sink before the next is read.
struct SinkHoldingsCodec : SinkListCodec<SinkHoldingsCodec, SinkHoldings> {
    static auto list_codec() { return json::list_of(wire_portfolio_holding_record()); }
    template <class In>
    json::JsonResult<void> read_into(In& in, SinkHoldings& value) const {
        auto begun = json::begin_sequence_of(in);
        if (!begun) return fail(std::move(begun).error());
        for (;;) {
            auto more = in.next_element();
            if (!more) return fail(std::move(more).error());
            // The end of the list returns directly, as the sink has no closing call for holdings.
            if (!*more) return {};
            WirePortfolioHolding holding{};
            auto read = wire_portfolio_holding_record().read_into(in, holding);
            if (!read) return fail(std::move(read).error());
            // The same agreement as for instruments: a refused holding is moved into the list just
            // as the sink left it, with its trades and dividends.
            if (value.sink == nullptr || !value.sink->take(holding)) value.list.push_back(std::move(holding));
            if constexpr (std::is_same_v<In, json::Reader>) in.element_read();
        }
    }
};

// The fields of wire_portfolio_record, with the same keys and kinds.
const json::Record<SinkPortfolio>& sink_portfolio_record() {
    using P = SinkPortfolio;
    // Keeps the record name "WirePortfolio", so both tables describe the answer under one name
    // although the C++ types differ.
    static const json::Record<P> record(
        "WirePortfolio", {
                             json::defaulted("groups", &P::groups, json::list_of(wire_portfolio_group_record())),
                             json::required("instruments", &P::instruments, SinkInstrumentsCodec{}),
                             json::required("holdings", &P::holdings, SinkHoldingsCodec{}),
                         });
    return record;
}

// Reads the answer with the sink set in the members that carry it.
struct SinkPortfolioCodec {
    using value_type = WirePortfolio;
    // Borrowed, and used by read without a null test, so it must point to a live sink for as long
    // as the codec is in use.
    WireHoldingSink* sink;

    template <class In>
    json::JsonResult<WirePortfolio> read(In& in) const {
        // Must come before the first element is read. If the body is read a second time, this call
        // makes the sink drop what the first attempt delivered; without it, holdings would be
        // delivered twice.
        sink->begin();
        SinkPortfolio value;
        // Both pointers are set before the record is read, because the member codecs look at the
        // carrier they are given. Set afterwards, they would find null and keep the whole answer
        // in the lists.
        value.instruments.sink = sink;
        value.holdings.sink = sink;
        auto done = sink_portfolio_record().read_into(in, value);
        // By now the sink may already have taken elements from the part that read well. The error
        // does not undo that, so what the sink holds counts only if the whole reading succeeds.
        if (!done) return fail(std::move(done).error());
        // The values follow the member order of WirePortfolio: groups, instruments, holdings. The
        // last two hold just what the sink refused, so an empty list here does not mean the
        // account has none.
        return WirePortfolio{std::move(value.groups), std::move(value.instruments.list),
                             std::move(value.holdings.list)};
    }
    void write(json::Writer& out, const WirePortfolio& value) const { wire_portfolio_record().write(out, value); }
    json::Value to_value(const WirePortfolio& value) const { return wire_portfolio_record().to_value(value); }
};

}  // namespace

json::JsonResult<WirePortfolio> WirePortfolio::read_body_into(SecretString& body, WireHoldingSink& sink,
                                                              json::BodyText text) {
    // The codec keeps the address of the sink, which the caller must keep alive until this
    // returns. The body is handed over as a mutable SecretString because its text is given back
    // during the reading, so the caller cannot expect to read it again afterwards.
    return json::read_body_giving_back(body, SinkPortfolioCodec{&sink}, json::SERVER_BODY_LIMIT, text);
}

namespace {

// The shortest text an instrument can be read from: its required members
// with empty texts. No count exceeds what the body's length holds of them,
// so the room made for a count is never more than a genuine answer of that
// length takes.
constexpr std::size_t SHORTEST_INSTRUMENT_TEXT =
    std::string_view(R"({"id":"","listing":{"ticker":"","exchange":"","currency":"EUR"},)"
                     R"("asset_type":"","preferred_price":"","details_revision":0},)")
        .size();

}  // namespace

// Walks the text without building any records. Zero stands for an empty list as well as for any
// trouble, so callers can treat the result only as a size hint, not as proof that the answer is
// valid.
std::size_t WirePortfolio::count_instruments(std::string_view body) {
    // The shortest instrument takes 123 bytes with its comma, so a body of 1000 bytes gives 1000 /
    // 123 = 8. A ninth element then makes the result 0 instead of 9, which keeps a body of many
    // tiny objects from causing a large reservation.
    const std::size_t most = body.size() / SHORTEST_INSTRUMENT_TEXT;
    json::Reader in(body);
    // Handles the object form of the answer only; an answer in the array form gives 0 and simply
    // goes without the hint.
    if (!in.begin_object()) return 0;
    for (;;) {
        auto key = in.next_key();
        // Either the key could not be read, or the object ended without an "instruments" member.
        if (!key || !*key) return 0;
        if (**key != "instruments") {
            // Other members are skipped whole, so an "instruments" key nested inside one of them
            // is not mistaken for the top-level list.
            if (!in.skip_value()) return 0;
            continue;
        }
        if (!in.begin_array()) return 0;
        std::size_t count = 0;
        for (;;) {
            auto more = in.next_element();
            if (!more) return 0;
            // Returns at the closing bracket without looking at the rest of the body; broken text
            // further on does not change the count.
            if (!*more) return count;
            auto type = in.peek();
            // The limit is tested before the element is counted, so exactly `most` elements are
            // still accepted. Elements that are not objects give 0, because the shortest length
            // was worked out for the object form.
            if (!type || *type != json::Type::Object || count == most) return 0;
            if (!in.skip_value()) return 0;
            ++count;
        }
    }
}

json::JsonResult<WireBrokerTreatment> WireBrokerTreatment::from_json_value(json::Value value) {
    return wire_broker_treatment_record().from_json_value(std::move(value));
}

// One treatment that does not read fails the whole list; no partial list is returned.
json::JsonResult<std::vector<WireBrokerTreatment>> WireBrokerTreatment::list_from_json_value(json::Value value) {
    return json::from_json_value(std::move(value), json::list_of(wire_broker_treatment_record()));
}

json::JsonResult<WireBroker> WireBroker::from_json_value(json::Value value) {
    return wire_broker_record().from_json_value(std::move(value));
}

json::JsonResult<std::vector<WireBroker>> WireBroker::read_list_body(std::string_view body) {
    return json::read_body(body, json::list_of(wire_broker_record()));
}

}  // namespace norvex::portfolio

namespace norvex::json {

// The key has to go out before its value, as the writer produces the text in call order. The name
// comes from trade_type_name, so this text reads back through the TradeType codec.
void write_field_trade_type(Writer& out, std::string_view key, portfolio::TradeType type) {
    out.key(key);
    out.string(portfolio::trade_type_name(type));
}

// The counterpart for a JSON object held in memory. The key is copied into a string of its own, so
// the caller's view need not outlive the call.
void value_field_trade_type(Object& object, std::string_view key, portfolio::TradeType type) {
    object.insert(std::string(key), Value(portfolio::trade_type_name(type)));
}

}  // namespace norvex::json
