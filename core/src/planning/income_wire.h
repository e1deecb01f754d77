#pragma once
// A year of income as the server answers it: the income entries, the monthly
// spending and the holdings whose sales give the realized gains. Amounts and
// names stay encrypted field texts; dates stay texts.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/fields.h"
#include "money/format.h"
#include "planning/income.h"
#include "portfolio/wire.h"

namespace norvex::income {

inline constexpr std::array<std::string_view, 3> INCOME_CLASSIFICATION_NAMES = {"active", "passive", "realized"};

std::string_view classification_name(IncomeClassification classification);

struct WireIncomeEntry {
    std::string id;
    std::uint64_t revision = 0;
    std::optional<std::string> holding_id;  // set for a dividend received on a holding
    std::string type;
    IncomeClassification classification = IncomeClassification::Active;
    Currency currency = Currency::EUR;
    std::string received_on;
    std::string source_encrypted;
    std::string amount_encrypted;

    bool operator==(const WireIncomeEntry&) const = default;

    // The answer of PUT /api/v1/income/{id}.
    static json::JsonResult<WireIncomeEntry> read_body(std::string_view body);
};

struct WireSpending {
    std::uint64_t revision = 0;
    Currency currency = Currency::EUR;
    std::string amount_encrypted;

    bool operator==(const WireSpending&) const = default;

    // The answer of PUT /api/v1/monthly-spending/{key}.
    static json::JsonResult<WireSpending> read_body(std::string_view body);
};

// The small form of an instrument that the income answer carries.
struct WireSaleInstrument {
    std::string id;
    std::optional<std::string> name_encrypted;
    portfolio::Listing listing;

    bool operator==(const WireSaleInstrument&) const = default;
};

// The small form of a broker account that the income answer carries.
struct WireSaleBroker {
    std::string id;
    std::string display_name_encrypted;
    std::optional<std::string> account_name_encrypted;

    bool operator==(const WireSaleBroker&) const = default;
};

struct WireSaleHolding {
    std::string id;
    WireSaleInstrument instrument;
    WireSaleBroker broker;
    std::vector<portfolio::WireTrade> transactions;

    bool operator==(const WireSaleHolding&) const = default;
};

// The answer of GET /api/v1/income?year={year}.
struct WireIncomeResponse {
    std::optional<std::string> first_received_on;
    std::vector<WireIncomeEntry> entries;
    std::vector<WireSaleHolding> sale_holdings;  // empty when the key is left out
    std::vector<WireSpending> spending;  // only the first record is used

    bool operator==(const WireIncomeResponse&) const = default;

    static json::JsonResult<WireIncomeResponse> read_body(std::string_view body);
};

const json::Record<WireIncomeEntry>& wire_income_entry_record();
const json::Record<WireSpending>& wire_spending_record();
const json::Record<WireSaleInstrument>& wire_sale_instrument_record();
const json::Record<WireSaleBroker>& wire_sale_broker_record();
const json::Record<WireSaleHolding>& wire_sale_holding_record();
const json::Record<WireIncomeResponse>& wire_income_response_record();

}  // namespace norvex::income

namespace norvex::json {

template <>
struct DefaultCodec<income::IncomeClassification> {
    static EnumCodec<income::IncomeClassification> get() {
        return enumeration<income::IncomeClassification>(income::INCOME_CLASSIFICATION_NAMES);
    }
};

}  // namespace norvex::json
