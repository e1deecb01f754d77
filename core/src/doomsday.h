#pragma once
// The stress scenario of the doomsday estimate: monthly spending and income
// in one currency, kept encrypted on the server.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "format.h"
#include "json/fields.h"

namespace norvex::doomsday {

using format::Currency;

// The four amounts are amount texts, carried unchecked by the JSON form.
struct DoomsdayScenario {
    std::uint8_t schema_version = 1;
    Currency currency = Currency::EUR;
    std::string spending;
    std::string active;
    std::string passive;
    std::string investment_passive;  // the part of passive that liquid investments yield

    bool operator==(const DoomsdayScenario&) const = default;

    // Object or array form; the version is the caller's to check.
    static json::JsonResult<DoomsdayScenario> from_json_value(json::Value value);
    // The compact text that is encrypted (before its padding).
    std::string write_json() const;
};

// The answer of GET and PUT /api/v1/account/doomsday-scenario: the scenario
// as encrypted field text, none while nothing is stored.
struct WireDoomsdayScenario {
    std::optional<std::string> scenario_encrypted;
    std::uint64_t revision = 0;

    bool operator==(const WireDoomsdayScenario&) const = default;

    static json::JsonResult<WireDoomsdayScenario> read_body(std::string_view body);
};

const json::Record<WireDoomsdayScenario>& wire_doomsday_scenario_record();

}  // namespace norvex::doomsday
