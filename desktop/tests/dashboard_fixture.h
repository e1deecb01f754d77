#pragma once
// What the dashboard's tests share: an account with the figures a dashboard
// shows, the test base reaching the page's state, the stand-in's answers to
// the doomsday scenario's save, and the figures computed afresh.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pages/dashboard/dashboard_page.h"
#include "planning/doomsday.h"
#include "support/view_harness.h"

namespace norvex::testing {

inline constexpr std::string_view SCENARIO_PATH = "/api/v1/account/doomsday-scenario";

// account_with_data with current rates (a euro is 400 HUF), a monthly
// spending of €1,500 and this year's salary (€3,000) and interest (€250),
// received on 1 January.
FakeAccount account_with_figures();

class DashboardPageTest : public ViewHarness {
protected:
    explicit DashboardPageTest(HarnessOptions options = {.account = account_with_data()})
        : ViewHarness(std::move(options)) {}

    DashboardPage& page() { return *view().dashboard_page; }
    // As unlock(), for a first load that may fail.
    void unlock_without_data();
    // The scenario GET answers from now on.
    void serve_scenario(const std::optional<doomsday::DoomsdayScenario>& saved, std::uint64_t revision);
    // The scenario PUT answers `status` with `body`; a 200 without a body
    // keeps what was sent under the next revision (10, 11, ...).
    void answer_saves(int status = 200, std::string body = {});
    // The scenario PUTs the server received, their bodies decoded.
    struct SavedRequest {
        doomsday::DoomsdayScenario scenario;
        std::uint64_t revision = 0;
    };
    std::vector<SavedRequest> saves();
    // The figures as the core computes them now from the view's data.
    dashboard::DashboardView fresh_figures();
};

}  // namespace norvex::testing
