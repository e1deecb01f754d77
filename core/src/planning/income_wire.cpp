/*
 * Describes how the income answer's JSON maps onto the wire structs and reads response bodies
 * through those descriptions. Small records nest inside larger ones: a sale holding contains an
 * instrument, a broker and trades, and the full response contains lists of holdings, entries and
 * spendings. Each description is a function-local static, built on first use and then shared by
 * reference. Only the shape is handled here; encrypted fields and dates are passed on as texts.
 */
#include "planning/income_wire.h"

#include "json/body.h"
#include "json/currency.h"

namespace norvex::income {

// Indexes the name table that the JSON codec also uses, so the enum's values must follow the
// table's order. There is no range check; the value must be one of the three.
std::string_view classification_name(IncomeClassification classification) {
    return INCOME_CLASSIFICATION_NAMES[static_cast<std::size_t>(classification)];
}

// C++ initializes a local static once even when threads race to it, so loading jobs may call this
// at the same time. The returned reference stays valid until program exit.
const json::Record<WireIncomeEntry>& wire_income_entry_record() {
    using E = WireIncomeEntry;
    static const json::Record<E> record("WireIncomeEntry", {
                                                               json::required("id", &E::id),
                                                               json::required("revision", &E::revision),
                                                               json::optional("holding_id", &E::holding_id),
                                                               json::required("type", &E::type),
                                                               json::required("classification", &E::classification),
                                                               json::required("currency", &E::currency),
                                                               json::required("received_on", &E::received_on),
                                                               json::required("source_encrypted", &E::source_encrypted),
                                                               json::required("amount_encrypted", &E::amount_encrypted),
                                                           });
    return record;
}

const json::Record<WireSpending>& wire_spending_record() {
    static const json::Record<WireSpending> record(
        "WireSpending", {
                            json::required("revision", &WireSpending::revision),
                            json::required("currency", &WireSpending::currency),
                            json::required("amount_encrypted", &WireSpending::amount_encrypted),
                        });
    return record;
}

// The listing is read with the portfolio module's own record, so a change to that record also
// changes what is accepted here.
const json::Record<WireSaleInstrument>& wire_sale_instrument_record() {
    static const json::Record<WireSaleInstrument> record(
        "WireSaleInstrument", {
                                  json::required("id", &WireSaleInstrument::id),
                                  json::optional("name_encrypted", &WireSaleInstrument::name_encrypted),
                                  json::required("listing", &WireSaleInstrument::listing, portfolio::listing_record()),
                              });
    return record;
}

const json::Record<WireSaleBroker>& wire_sale_broker_record() {
    static const json::Record<WireSaleBroker> record(
        "WireSaleBroker", {
                              json::required("id", &WireSaleBroker::id),
                              json::required("display_name_encrypted", &WireSaleBroker::display_name_encrypted),
                              json::optional("account_name_encrypted", &WireSaleBroker::account_name_encrypted),
                          });
    return record;
}

// The nested records are fetched while this one is being built, so they are initialized first. A
// record must not refer back to one that contains it, since re-entering the initialization of a
// local static is undefined.
const json::Record<WireSaleHolding>& wire_sale_holding_record() {
    static const json::Record<WireSaleHolding> record(
        "WireSaleHolding",
        {
            json::required("id", &WireSaleHolding::id),
            json::required("instrument", &WireSaleHolding::instrument, wire_sale_instrument_record()),
            json::required("broker", &WireSaleHolding::broker, wire_sale_broker_record()),
            json::required("transactions", &WireSaleHolding::transactions,
                           json::list_of(portfolio::wire_trade_record())),
        });
    return record;
}

// The sale holdings are the one defaulted list: a response without that key still reads, with no
// holdings, while entries and spending are required.
const json::Record<WireIncomeResponse>& wire_income_response_record() {
    using R = WireIncomeResponse;
    static const json::Record<R> record(
        "WireIncomeResponse",
        {
            json::optional("first_received_on", &R::first_received_on),
            json::required("entries", &R::entries, json::list_of(wire_income_entry_record())),
            json::defaulted("sale_holdings", &R::sale_holdings, json::list_of(wire_sale_holding_record())),
            json::required("spending", &R::spending, json::list_of(wire_spending_record())),
        });
    return record;
}

// Reads a single entry, as a save answers it, with the same record that the yearly list uses, so
// both accept the same fields.
json::JsonResult<WireIncomeEntry> WireIncomeEntry::read_body(std::string_view body) {
    return json::read_body(body, wire_income_entry_record());
}

json::JsonResult<WireSpending> WireSpending::read_body(std::string_view body) {
    return json::read_body(body, wire_spending_record());
}

// Failures in nested records come back through this one result; there is no partial response to
// handle.
json::JsonResult<WireIncomeResponse> WireIncomeResponse::read_body(std::string_view body) {
    return json::read_body(body, wire_income_response_record());
}

}  // namespace norvex::income
