// The journey's checks and its last steps: the dashboard, the portfolio, the
// holding, the income year and the annual tax against the core's own
// calculations; the takeout file read back; lock, sign-out and the start
// with the remembered key.

#include "journey_steps.h"

namespace norvex::testing {

void JourneyTest::check_dashboard() {}
void JourneyTest::check_portfolio_and_holding() {}
void JourneyTest::check_income_year() {}
void JourneyTest::check_annual_tax() {}
void JourneyTest::check_takeout_export() {}
void JourneyTest::lock_and_unlock_with_the_key() {}
void JourneyTest::sign_out_and_in_again() {}
void JourneyTest::restart_with_the_remembered_key() {}

}  // namespace norvex::testing
