#pragma once
// The stress scenario of the doomsday estimate: monthly spending and income
// in one currency, kept encrypted on the server; how long three tiers of
// money last when the income it states is all there is, and the text of
// such a duration.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/int128.h"
#include "base/locale.h"
#include "base/result.h"
#include "json/fields.h"
#include "money/format.h"
#include "security/crypto.h"

namespace norvex::doomsday {

using format::Currency;
using int128::i128;

inline constexpr std::string_view SCENARIO_PATH = "settings/doomsday-scenario";
// The plaintext is filled with spaces to this many bytes before encryption.
inline constexpr std::size_t SCENARIO_WIDTH = 1024;
inline constexpr std::string_view INVALID_SCENARIO_MESSAGE = "Invalid saved doomsday scenario.";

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
// What the estimate reads of a scenario, in cents.
struct DoomsdayInputs {
    std::optional<i128> spending;
    std::optional<i128> active;
    std::optional<i128> passive;
    std::optional<i128> investment_passive;

    bool operator==(const DoomsdayInputs&) const = default;
};

// The money of the tiers in the scenario's currency; `investments` is the
// liquid investments whose yield is the investment passive income.
struct DoomsdayAmounts {
    std::optional<i128> cash;
    std::optional<i128> liquid;
    std::optional<i128> all;
    std::optional<i128> investments;

    bool operator==(const DoomsdayAmounts&) const = default;
};

// How long money lasts.
struct DoomsdayDuration {
    struct Covered {
        bool operator==(const Covered&) const = default;
    };
    struct Undetermined {
        bool operator==(const Undetermined&) const = default;
    };
    // A number of months, finite and not negative; covered: income pays for
    // the spending; undetermined: not computable.
    std::variant<Undetermined, Covered, double> value;

    static DoomsdayDuration months(double count) { return {count}; }
    static DoomsdayDuration covered() { return {Covered{}}; }
    static DoomsdayDuration undetermined() { return {Undetermined{}}; }

    bool is_covered() const { return std::holds_alternative<Covered>(value); }
    bool is_undetermined() const { return std::holds_alternative<Undetermined>(value); }
    const double* months_value() const { return std::get_if<double>(&value); }

    bool operator==(const DoomsdayDuration&) const = default;

    // "expenses covered", "—", "2.5 years", "<0.1 months" (translated).
    std::string label(Locale locale) const;
};

struct DoomsdayEstimate {
    std::optional<i128> gap;  // spending not covered by income, never below 0
    DoomsdayDuration cash;
    DoomsdayDuration liquid;
    DoomsdayDuration all;

    bool operator==(const DoomsdayEstimate&) const = default;
};

// Version 1, four plain amounts, and the investment part not above the
// passive income; otherwise the invalid-scenario message.
Result<void, std::string> validate_doomsday_scenario(const DoomsdayScenario& scenario);

// The encrypted field text of the scenario, its JSON filled to 1024 bytes.
Result<std::string, std::string> encode_doomsday_scenario(const crypto::PersonalKey& key, std::uint64_t account_id,
                                                          const DoomsdayScenario& scenario);

// Any fault gives the invalid-scenario message.
Result<DoomsdayScenario, std::string> decode_doomsday_scenario(const crypto::PersonalKey& key, std::uint64_t account_id,
                                                               std::string_view encrypted);

// Never fails: missing or inconsistent inputs leave durations undetermined.
DoomsdayEstimate estimate_doomsday(const DoomsdayInputs& inputs, const DoomsdayAmounts& amounts);

}  // namespace norvex::doomsday
