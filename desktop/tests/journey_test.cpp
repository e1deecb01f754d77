// A user's whole journey through the program, against the stand-in server on
// the fake clock: a new account signs in, makes its personal key and
// confirms the saved copy; adds a tax residence, a broker and its tax rule,
// a group, a holding, a purchase and a partial sale, a dividend, an income
// entry and the monthly spending, an asset and a debt; sees the dashboard,
// the portfolio, the holding, the income year and the annual tax agree with
// the core's own calculations; exports the takeout and reads every value
// back from the file; locks, unlocks with the key, signs out, signs in again
// and finally starts again with the key remembered in the keyring. Every
// step is a click or typing on the elements a user sees.
//
// With NORVEX_TEST_SECRET_SERVICE=1 (scripts/test starts a private Secret
// Service session) the keyring is the system's; else the harness's memory.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "journey_steps.h"

namespace norvex {
namespace {

using testing::JourneyTest;

// Each step builds on the one before: the first failure ends the journey.
#define STEP(name)                     \
    do {                               \
        SCOPED_TRACE(#name);           \
        name();                        \
        if (HasFatalFailure()) return; \
    } while (false)

TEST_F(JourneyTest, ANewAccountFromItsFirstSignInToItsTakeoutAndBack) {
    STEP(sign_in_as_new_account);
    STEP(add_tax_residence);
    STEP(add_broker);
    STEP(add_broker_rule);
    STEP(add_group);
    STEP(add_holding);
    STEP(record_purchase_and_partial_sale);
    STEP(record_dividend);
    STEP(add_income_entry_and_spending);
    STEP(add_asset_and_debt);
    STEP(check_dashboard);
    STEP(check_portfolio_and_holding);
    STEP(check_income_year);
    STEP(check_annual_tax);
    STEP(check_takeout_export);
    STEP(lock_and_unlock_with_the_key);
    STEP(sign_out_and_in_again);
    STEP(restart_with_the_remembered_key);
}

}  // namespace
}  // namespace norvex
