#pragma once
// What the dashboard's tests share: the test bases reaching the page's
// state (a small account for the load and error states, the sample account
// for the rest), the stand-in's answers to the doomsday scenario, the saves
// it received, and the figures computed afresh.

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

// The scenario the sample account has saved (revision 6), with `spending`:
// active income 0, passive 490, of it 180 from liquid investments, in euros.
doomsday::DoomsdayScenario sample_saved_scenario(std::string spending);
inline constexpr std::uint64_t SAMPLE_SCENARIO_REVISION = 6;

// A scenario PUT the server received, its body decoded.
struct SavedScenarioRequest {
    doomsday::DoomsdayScenario scenario;
    std::uint64_t revision = 0;
};
std::vector<SavedScenarioRequest> scenario_saves(FakeNorvexServer& server);
// The scenario PUT answers `status` with `body` from now on; a 200 without
// a body keeps what was sent under the next revision (10, 11, ...).
void answer_scenario_saves(FakeNorvexServer& server, int status = 200, std::string body = {});
// The scenario GET answers `saved` under `revision` from now on.
void serve_scenario(FakeNorvexServer& server, const std::optional<doomsday::DoomsdayScenario>& saved,
                    std::uint64_t revision);
// The figures as the core computes them now from the view's data.
dashboard::DashboardView fresh_figures(const NorvexView& view);

class DashboardPageTest : public ViewHarness {
protected:
    explicit DashboardPageTest(HarnessOptions options = {.account = account_with_data()})
        : ViewHarness(std::move(options)) {}

    DashboardPage& page() { return *view().dashboard_page; }
    // As unlock(), for a first load that may fail.
    void unlock_without_data();
    void serve_scenario(const std::optional<doomsday::DoomsdayScenario>& saved, std::uint64_t revision) {
        testing::serve_scenario(server_, saved, revision);
    }
};

// Signed into the sample account, unlocked, on the dashboard.
class DashboardSampleTest : public SampleView {
protected:
    explicit DashboardSampleTest(HarnessOptions options = sample_options()) : SampleView(std::move(options)) {}

    DashboardPage& page() { return *view().dashboard_page; }
    dashboard::DashboardView fresh_figures() { return testing::fresh_figures(view()); }
    std::vector<SavedScenarioRequest> saves() { return scenario_saves(server_); }
    void answer_saves(int status = 200, std::string body = {}) {
        answer_scenario_saves(server_, status, std::move(body));
    }
    // Scrolls the page until `id` is on screen.
    void bring_into_view(std::string_view id);
    // Replaces the input's text by typing, one character at a time.
    void retype(std::string_view id, std::string_view text);
    // Runs UI turns until the save has gone out, without waiting for it.
    void start_the_save();
};

}  // namespace norvex::testing
