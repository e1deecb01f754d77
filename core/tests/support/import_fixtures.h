/*
 * Builds an account in plain records and the import proposals that can be matched against it. The
 * two sides meet through the shared id constants: account_context() stores them in its records,
 * and existing_position() and proposal_of() put the same broker and instrument ids into the
 * proposal. Within a proposal, records point at each other by ref, so the refs "b1", "nb" and "g1"
 * used by the position builders resolve in what proposal_of() returns. buy() and sell() fill their
 * rows through row(), and position_of() finds a prepared position again by the ref the test gave
 * it.
 */
#pragma once
// A small account and proposals against it, shared by the tests of the
// import preparation and the import commit: one broker with one grouped
// holding of a German share bought once, and builders for proposal rows.

#include <chrono>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "imports/context.h"
#include "imports/preparation.h"
#include "imports/records.h"
#include "support/payload_test_support.h"

namespace norvex::imports::testing {

using portfolio::testing::ACCOUNT;

// Each id repeats one digit, so a mixed-up id is easy to spot in a failed comparison; the 4 and
// the 8 that open the third and fourth groups keep the form of a version 4 UUID.
inline constexpr std::string_view BROKER_ID = "11111111-1111-4111-8111-111111111111";
inline constexpr std::string_view INSTRUMENT_ID = "22222222-2222-4222-8222-222222222222";
inline constexpr std::string_view GROUP_ID = "33333333-3333-4333-8333-333333333333";
inline constexpr std::string_view HOLDING_ID = "44444444-4444-4444-8444-444444444444";
inline constexpr std::string_view RECORDED_BUY_ID = "55555555-5555-4555-8555-555555555555";

// Ten units are held from 2024-01-10, earlier than the default dates of buy() and sell(), so a
// default sale of 5 units is covered by this trade alone and leaves 5.
inline portfolio::Trade recorded_buy() {
    portfolio::Trade trade;
    trade.id = std::string(RECORDED_BUY_ID);
    trade.type = portfolio::TradeType::Buy;
    trade.revision = 1;
    trade.traded_on = "2024-01-10";
    trade.units = "10";
    trade.unit_price = "100";
    trade.commission = "1.5";
    trade.reference = "REF-1";
    return trade;
}

inline DecryptedContext account_context() {
    DecryptedContext context;
    context.detail = "full";
    context.history_complete = true;
    context.complete = true;
    context.account_id = ACCOUNT;
    context.tax_residence = "RO";

    portfolio::Broker broker;
    broker.id = std::string(BROKER_ID);
    broker.display_name = "Main broker";
    broker.revision = 3;
    broker.base_currency = format::Currency::EUR;
    context.brokers.push_back(broker);

    context.groups.push_back(portfolio::PortfolioGroup{std::string(GROUP_ID), "Core", 1, 1});

    portfolio::Instrument instrument;
    instrument.id = std::string(INSTRUMENT_ID);
    instrument.listing = portfolio::Listing{"ABC", "XETRA", format::Currency::EUR};
    instrument.asset_type = "share";
    instrument.extras.edit().isin = "DE0000000001";
    instrument.preferred_price = "last_trade";
    instrument.extras.edit().income_country = "DE";
    context.instruments.push_back(instrument);

    // The holding names its broker, instrument and group by id; these must stay the ids pushed
    // into the context above, or the holding points at nothing.
    portfolio::PortfolioHolding holding;
    holding.id = std::string(HOLDING_ID);
    holding.broker_id = std::string(BROKER_ID);
    holding.instrument_id = std::string(INSTRUMENT_ID);
    holding.group_id = std::string(GROUP_ID);
    holding.trades.push_back(recorded_buy());
    context.holdings.push_back(holding);
    return context;
}

// With an id the row stands for a broker of the account and needs no name; without one it
// describes a new broker by name and currency. The currency is plain text here, so a test can also
// pass one that does not exist.
inline ImportBroker import_broker(std::string ref, std::optional<std::string> id,
                                  std::optional<std::string> name = std::nullopt,
                                  std::optional<std::string> base_currency = std::nullopt) {
    ImportBroker broker;
    broker.ref = std::move(ref);
    broker.id = std::move(id);
    broker.name = std::move(name);
    broker.base_currency = std::move(base_currency);
    return broker;
}

// "b1" names the account's broker, "nb" a new one; "g1" a new group.
inline ImportProposal proposal_of(std::vector<ImportPosition> positions, std::vector<ImportTransaction> rows) {
    ImportProposal proposal;
    proposal.source.name = "Statement";
    proposal.brokers.push_back(import_broker("b1", std::string(BROKER_ID)));
    // The blanks around the name are passed on as they are, so the code under test receives it
    // untrimmed.
    proposal.brokers.push_back(import_broker("nb", std::nullopt, "  New broker ", "EUR"));
    proposal.groups.push_back(ImportGroup{"g1", std::nullopt, "Growth"});
    proposal.positions = std::move(positions);
    proposal.transactions = std::move(rows);
    return proposal;
}

// The account's share at its broker.
inline ImportPosition existing_position(std::string ref) {
    // Identifies the share by the account's instrument id alone: the instrument description and
    // the group stay unset.
    ImportPosition position;
    position.ref = std::move(ref);
    position.broker_ref = "b1";
    position.instrument_id = std::string(INSTRUMENT_ID);
    return position;
}

// A listing the account does not have, at the new broker in the new group.
inline ImportPosition new_position(std::string ref, std::string ticker) {
    // Only the ref and the ticker vary, so two calls with one ticker describe the same listing
    // under two refs.
    ImportPosition position;
    position.ref = std::move(ref);
    position.broker_ref = "nb";
    position.group_ref = "g1";
    ImportInstrument instrument;
    instrument.ticker = std::move(ticker);
    instrument.exchange = "XETRA";
    instrument.currency = "EUR";
    instrument.asset_type = "share";
    instrument.income_country = "DE";
    instrument.name = "New share";
    position.instrument = std::move(instrument);
    return position;
}

// Dates and amounts are taken as text and not checked, which lets a test hand in malformed ones.
// The source row is "1" for every row, so rows differ by their ref, not by their origin.
inline ImportTransaction row(std::string ref, std::string position_ref, portfolio::TradeType type,
                             std::string traded_on, std::string units, std::string unit_price) {
    ImportTransaction transaction;
    transaction.ref = std::move(ref);
    transaction.position_ref = std::move(position_ref);
    transaction.source_row = "1";
    transaction.type = type;
    transaction.traded_on = std::move(traded_on);
    transaction.units = std::move(units);
    transaction.unit_price = std::move(unit_price);
    transaction.commission = "0";
    return transaction;
}

inline ImportTransaction buy(std::string ref, std::string position_ref, std::string traded_on = "2024-03-01",
                             std::string units = "5", std::string unit_price = "110") {
    return row(std::move(ref), std::move(position_ref), portfolio::TradeType::Buy, std::move(traded_on),
               std::move(units), std::move(unit_price));
}

inline ImportTransaction sell(std::string ref, std::string position_ref, std::string traded_on = "2024-04-01",
                              std::string units = "5", std::string unit_price = "120") {
    return row(std::move(ref), std::move(position_ref), portfolio::TradeType::Sell, std::move(traded_on),
               std::move(units), std::move(unit_price));
}

// Today's UTC date moved by `days`, as "YYYY-MM-DD".
inline std::string utc_date_in(int days) {
    using namespace std::chrono;
    // The days are added to a day count, not to the day field, so month and year ends carry over:
    // 2024-02-28 moved by 2 is 2024-03-01. A negative count goes back.
    const year_month_day date(floor<std::chrono::days>(system_clock::now()) + std::chrono::days(days));
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return text;
}

// The result refers into `prepared`, so that must outlive it; do not pass a temporary. With a
// repeated ref the first position wins.
inline const PreparedPosition& position_of(const PreparedImport& prepared, std::string_view ref) {
    for (const PreparedPosition& position : prepared.positions) {
        if (position.ref == ref) return position;
    }
    // An unknown ref gives an empty position that lives as long as the program, so the caller's
    // checks of its fields can run without a null test.
    static const PreparedPosition missing;
    return missing;
}

}  // namespace norvex::imports::testing
