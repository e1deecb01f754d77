#include "doomsday.h"

#include "json/currency.h"

namespace norvex::doomsday {

namespace {

const json::Record<DoomsdayScenario>& scenario_record() {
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

}  // namespace norvex::doomsday
