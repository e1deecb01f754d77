#pragma once
// The server's income records as they arrive: dates, ids, revisions and
// currency codes readable, sources, amounts and names still encrypted field
// texts. income::decode_income turns them into the year's report.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "format.h"
#include "income.h"
#include "portfolio_wire.h"

namespace norvex::income {

struct WireIncomeEntry {
    std::string id;
    std::uint64_t revision = 0;
    std::optional<std::string> holding_id;  // set on dividend entries
    std::string type;
    IncomeClassification classification = IncomeClassification::Active;
    Currency currency = Currency::EUR;
    std::string received_on;
    std::string source_encrypted;
    std::string amount_encrypted;

    bool operator==(const WireIncomeEntry&) const = default;
};

struct WireSpending {
    std::uint64_t revision = 0;
    Currency currency = Currency::EUR;
    std::string amount_encrypted;

    bool operator==(const WireSpending&) const = default;
};

// The small form of an instrument that the income answer carries.
struct WireSaleInstrument {
    std::string id;
    std::optional<std::string> name_encrypted;
    portfolio::Listing listing;

    bool operator==(const WireSaleInstrument&) const = default;
};

// The small form of a broker that the income answer carries.
struct WireSaleBroker {
    std::string id;
    std::string display_name_encrypted;
    std::optional<std::string> account_name_encrypted;

    bool operator==(const WireSaleBroker&) const = default;
};

// A holding with the trades whose sales make the realized income.
struct WireSaleHolding {
    std::string id;
    WireSaleInstrument instrument;
    WireSaleBroker broker;
    std::vector<portfolio::WireTrade> transactions;

    bool operator==(const WireSaleHolding&) const = default;
};

// The answer for one year.
struct WireIncomeResponse {
    std::optional<std::string> first_received_on;
    std::vector<WireIncomeEntry> entries;
    std::vector<WireSaleHolding> sale_holdings;
    std::vector<WireSpending> spending;  // only the first one is used

    bool operator==(const WireIncomeResponse&) const = default;
};

}  // namespace norvex::income
