// The dashboard in the states its user meets beside the loaded page, each
// reached against the stand-in server: the first load failed; unlocked on a
// machine whose keyring keeps nothing; the pending-dividend and
// historical-rates notes; the runway as a surplus and as its three tiles;
// the doomsday estimator saving, saved and refused, its currency menu and
// "how this estimate works" open.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>

#include "api/jobs/account_data.h"
#include "dashboard_fixture.h"
#include "planning/income_wire.h"

namespace norvex {
namespace {

using namespace std::chrono_literals;
using format::Currency;

std::int32_t this_year() { return static_cast<std::int32_t>(int(jobs::local_today().year())); }

class DashboardLoadStates : public testing::DashboardPageTest {
protected:
    DashboardLoadStates() : DashboardPageTest({.account = testing::account_with_data(), .real_fonts = true}) {}
};

TEST_F(DashboardLoadStates, TheFirstLoadFailedWithItsRetry) {
    server_.http().route("GET", "/api/v1/income", testing::json_response(503, ""));
    unlock_without_data();
    ASSERT_TRUE(shown("retry-dash-load"));
    screenshot_each_language("dashboard_load-error");
}

// The sample account unlocked by its key on a machine whose keyring refuses
// to keep it.
class DashboardKeyringStates : public testing::ViewHarness {
protected:
    DashboardKeyringStates() : ViewHarness(testing::sample_options(true)) {}
};

TEST_F(DashboardKeyringStates, TheKeyringWarningAboveTheFigures) {
    store_token(server_.account().token);
    start();
    ASSERT_TRUE(shown("personal-key-input"));
    store_->fail_saves_with("The keyring is locked.");
    type_into("personal-key-input", testing::SAMPLE_PERSONAL_KEY);
    click("submit-key-btn");
    ASSERT_EQ(view().session_phase, SessionPhase::Unlocked);
    ASSERT_TRUE(shown("dash-keychain-warning"));
    screenshot_each_language("dashboard_keyring-warning");
}

class DashboardStates : public testing::DashboardSampleTest {
protected:
    DashboardStates() : DashboardSampleTest(testing::sample_options(true)) {}

    void scroll_to(std::string_view id, int further = 6) {
        bring_into_view(id);
        for (int i = 0; i < further; ++i) ASSERT_TRUE(ui::testing::wheel(window(), "workspace-main-scroll-0", 0, 120));
        ASSERT_TRUE(t_.run_until_idle());
    }
    void to_top() {
        ASSERT_TRUE(ui::testing::wheel(window(), "workspace-main-scroll-0", 0, -100000));
        ASSERT_TRUE(t_.run_until_idle());
    }
    // The account's monthly spending as the server keeps it, then loaded.
    void keep_spending(std::string_view amount) {
        server_.edit([amount](testing::FakeAccount& account) {
            account.monthly_spending->amount_encrypted =
                testing::seal(account, income::monthly_spending_path(Currency::EUR), amount);
            ++account.monthly_spending->revision;
        });
        reload();
    }
};

TEST_F(DashboardStates, TheIncomeNotesUnderTheCards) {
    // A dividend of this year announced, its amount not yet known.
    server_.edit([](testing::FakeAccount& account) {
        income::WireIncomeEntry pending;
        pending.id = "inc-dividend-pending";
        pending.revision = 1;
        pending.type = "dividend";
        pending.classification = income::IncomeClassification::Passive;
        pending.currency = Currency::EUR;
        pending.received_on = std::to_string(this_year()) + "-12-15";
        pending.source_encrypted =
            testing::seal(account, income::income_field_path(pending.id, "source"), "Alpine Trading");
        pending.amount_encrypted = testing::seal(account, income::income_field_path(pending.id, "amount"), "pending");
        account.income[this_year()].entries.push_back(pending);
    });
    reload();
    ASSERT_TRUE(shown("review-annual-tax-link"));
    screenshot_each_language("dashboard_pending-dividends");

    // The year's receipt-date rates are only the last ones the server had.
    server_.edit([](testing::FakeAccount& account) { account.rate_history[this_year()].using_fallback = true; });
    reload();
    ASSERT_TRUE(shown("retry-history-rates"));
    screenshot_each_language("dashboard_historical-rates");
}

TEST_F(DashboardStates, TheRunwayAsASurplusAndAsItsThreeTiles) {
    // Spending the income covers leaves a surplus; spending beyond it is
    // drawn from the tiers, each in its tile.
    keep_spending("400");
    scroll_to("rw-results", 2);
    ASSERT_TRUE(shown("rw-surplus"));
    screenshot("dashboard_runway-surplus_en");
    keep_spending("4000");
    scroll_to("rw-results", 2);
    for (const char* tile : {"rw-tile-0", "rw-tile-1", "rw-tile-2"}) ASSERT_TRUE(shown(tile)) << tile;
    screenshot_each_language("dashboard_runway-tiles");
}

TEST_F(DashboardStates, TheEstimatorSavingSavedRefusedAndItsMenus) {
    server_.hold_route("PUT", std::string(testing::SCENARIO_PATH));
    retype("dd-spending", "2000");
    scroll_to("dd-status-row", 2);
    // The quiet time passes; the save goes out and waits for its answer.
    t_.clock().advance(750ms);
    ASSERT_TRUE(run_until_held("PUT", testing::SCENARIO_PATH));
    ASSERT_EQ(text_of("dd-status"), "saving scenario…");
    screenshot_now("dashboard_estimator-saving_en");
    release_held("PUT", testing::SCENARIO_PATH);
    ASSERT_EQ(text_of("dd-status"), "scenario saved");
    screenshot("dashboard_estimator-saved_en");

    answer_saves(503);
    retype("dd-spending", "2100");
    t_.advance(750ms);
    scroll_to("dd-status-row", 0);
    ASSERT_TRUE(shown("retry-doomsday-save"));
    screenshot_each_language("dashboard_estimator-save-failed");

    answer_saves();
    scroll_to("doomsday-currency-select", 0);
    click("doomsday-currency-select");
    ASSERT_TRUE(shown("doomsday-currency-select-menu"));
    screenshot("dashboard_estimator-currency-menu_en");
    click("doomsday-currency-select");

    bring_into_view("toggle-doomsday-assumptions");
    click("toggle-doomsday-assumptions");
    scroll_to("dd-assumption-0", 2);
    screenshot_each_language("dashboard_estimator-assumptions");
}

}  // namespace
}  // namespace norvex
