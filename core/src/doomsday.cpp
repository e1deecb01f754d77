/*
 * Maps the scenario and its server answer to and from JSON through two field tables. One table
 * serves both reading and writing of DoomsdayScenario, so the text written has the members that
 * reading asks for; the wire form is only read here.
 */
#include "doomsday.h"

#include "json/body.h"
#include "json/currency.h"

namespace norvex::doomsday {

namespace {

const json::Record<DoomsdayScenario>& scenario_record() {
    // Built on the first call and kept for the rest of the run, so the returned reference stays
    // valid.
    static const json::Record<DoomsdayScenario> record("DoomsdayScenario", {
        json::required("schema_version", &DoomsdayScenario::schema_version),
        json::required("currency", &DoomsdayScenario::currency),
        json::required("spending", &DoomsdayScenario::spending),
        json::required("active", &DoomsdayScenario::active),
        json::required("passive", &DoomsdayScenario::passive),
        json::required("investmentPassive", &DoomsdayScenario::investment_passive),
    });
    return record;
}

}  // namespace

json::JsonResult<DoomsdayScenario> DoomsdayScenario::from_json_value(json::Value value) {
    return scenario_record().from_json_value(std::move(value));
}

std::string DoomsdayScenario::write_json() const { return scenario_record().write_json(*this); }

const json::Record<WireDoomsdayScenario>& wire_doomsday_scenario_record() {
    static const json::Record<WireDoomsdayScenario> record("WireDoomsdayScenario", {
        json::optional("scenario_encrypted", &WireDoomsdayScenario::scenario_encrypted),
        json::required("revision", &WireDoomsdayScenario::revision),
    });
    return record;
}

json::JsonResult<WireDoomsdayScenario> WireDoomsdayScenario::read_body(std::string_view body) {
    return json::read_body(body, wire_doomsday_scenario_record());
}

}  // namespace norvex::doomsday
