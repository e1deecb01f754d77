#pragma once
// The stress scenario of the doomsday estimate: monthly spending and income
// in one currency, kept encrypted on the server.

#include <cstdint>
#include <string>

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

}  // namespace norvex::doomsday
