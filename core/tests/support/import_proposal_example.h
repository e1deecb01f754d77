/*
 * Holds one and the same proposal twice, as compact JSON text and as records filled field by
 * field. A reader's result can be compared with the records and a writer's output with the text,
 * so a change to one form needs the same change in the other. Key order and number spelling matter
 * in the text, because it is meant to equal the writer's output character by character.
 */
#pragma once
// The example proposal of the imports page, shared by the tests of the
// proposal records and of their check.

#include <string_view>

#include "imports/records.h"

namespace norvex::imports::proposal_examples {

// The example proposal of the imports page, as the proposal writer emits it.
inline constexpr std::string_view EXAMPLE_PROPOSAL =
    R"({"schema_version":1,"source":{"name":"Interactive Brokers Activity Statement 2025"},)"
    R"("brokers":[{"ref":"ibkr_main","name":"Interactive Brokers","account_name":"U1234567","base_currency":"EUR",)"
    R"("legal_entity":"Interactive Brokers Ireland Limited","entity_country":"IE"}],)"
    R"("groups":[{"ref":"grp_etf","name":"Long-term ETFs"}],)"
    R"("positions":[{"ref":"pos_vwce","broker_ref":"ibkr_main","group_ref":"grp_etf",)"
    R"("instrument":{"ticker":"VWCE","exchange":"XETR","currency":"EUR","asset_type":"ETF","isin":"IE00BK5BQT80",)"
    R"("issuer_country":"IE","income_country":"IE","name":"Vanguard FTSE All-World UCITS ETF",)"
    R"("preferred_price":"last_trade"}}],)"
    R"("transactions":[{"ref":"tx_1","position_ref":"pos_vwce","source_row":"Trades row 4: BUY 10 VWCE @ 128.40 EUR",)"
    R"("type":"buy","traded_on":"2025-01-15","settled_on":"2025-01-17","units":"10","unit_price":"128.40",)"
    R"("commission":"1.25","reference":"ORD-1001"},)"
    R"({"ref":"tx_2","position_ref":"pos_vwce","source_row":"Trades row 19: SELL 4 VWCE @ 136.10 EUR","type":"sell",)"
    R"("traded_on":"2025-06-20","settled_on":"2025-06-24","sequence":1,"units":"4","unit_price":"136.10",)"
    R"("commission":"1.25","reference":"ORD-1042","execution_currency":"EUR","execution_rate":"1","withheld":"0"}],)"
    R"("unprocessed":[{"source_row":"Dividends row 2: Cash dividend","position_ref":"pos_vwce",)"
    R"("event_type":"dividend","reason":"Dividends are recorded separately on the holding page.",)"
    R"("affects_holdings":false}]})";

// Sets just the fields that have a key in EXAMPLE_PROPOSAL; optional ones without a key stay
// unset.
inline ImportProposal example_proposal() {
    ImportProposal proposal;
    proposal.schema_version = 1;
    proposal.source.name = "Interactive Brokers Activity Statement 2025";
    ImportBroker broker;
    broker.ref = "ibkr_main";
    broker.name = "Interactive Brokers";
    broker.account_name = "U1234567";
    broker.base_currency = "EUR";
    broker.legal_entity = "Interactive Brokers Ireland Limited";
    broker.entity_country = "IE";
    proposal.brokers = {broker};
    // The middle member is empty because the group in the text has only a ref and a name.
    proposal.groups = {{"grp_etf", std::nullopt, "Long-term ETFs"}};
    ImportPosition position;
    position.ref = "pos_vwce";
    position.broker_ref = "ibkr_main";
    position.group_ref = "grp_etf";
    // The members are filled by position, in the order of the keys in the text; the two "IE"
    // values are issuer_country and then income_country.
    position.instrument = ImportInstrument{
        "VWCE", "XETR", "EUR", "ETF", "IE00BK5BQT80", "IE", "IE", "Vanguard FTSE All-World UCITS ETF", "last_trade"};
    proposal.positions = {position};
    // The first row has no sequence, execution currency, execution rate or withheld amount in the
    // text, so these stay unset here and are set on the sale below.
    ImportTransaction buy;
    buy.ref = "tx_1";
    buy.position_ref = "pos_vwce";
    buy.source_row = "Trades row 4: BUY 10 VWCE @ 128.40 EUR";
    buy.type = TradeType::Buy;
    buy.traded_on = "2025-01-15";
    buy.settled_on = "2025-01-17";
    buy.units = "10";
    // Amounts are text on both sides, which keeps the final zero of "128.40"; a number would lose
    // it.
    buy.unit_price = "128.40";
    buy.commission = "1.25";
    buy.reference = "ORD-1001";
    ImportTransaction sell;
    sell.ref = "tx_2";
    sell.position_ref = "pos_vwce";
    sell.source_row = "Trades row 19: SELL 4 VWCE @ 136.10 EUR";
    sell.type = TradeType::Sell;
    sell.traded_on = "2025-06-20";
    sell.settled_on = "2025-06-24";
    // Unlike the amounts, the sequence is a bare number in the text, without quotes.
    sell.sequence = 1;
    sell.units = "4";
    sell.unit_price = "136.10";
    sell.commission = "1.25";
    sell.reference = "ORD-1042";
    sell.execution_currency = "EUR";
    sell.execution_rate = "1";
    sell.withheld = "0";
    // The order is that of the array in the text: 10 units bought, then 4 of them sold.
    proposal.transactions = {buy, sell};
    proposal.unprocessed = {{"Dividends row 2: Cash dividend", "pos_vwce", "dividend",
                             "Dividends are recorded separately on the holding page.", false}};
    return proposal;
}

}  // namespace norvex::imports::proposal_examples
