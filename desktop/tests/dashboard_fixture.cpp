/*
 * Builds the server's side of the doomsday scenario for the dashboard tests and drives the page's
 * inputs. A scenario is encoded under the fake account's key and id when the GET route is set up,
 * and the bodies of logged PUT requests are decoded with the same pair, so tests compare plain
 * scenarios. The PUT route either answers with a fixed status and body or echoes what was sent
 * under a rising revision. The remaining helpers compute figures from the view's present state and
 * scroll, type or run single turns in the sample window.
 */
#include "dashboard_fixture.h"

#include <atomic>
#include <memory>
#include <utility>

#include "json/body.h"

namespace norvex::testing {

namespace {

using format::Currency;

// The encrypted scenario and the revision of a PUT's body.
struct SentScenario {
    // Stays empty when the body has no such string, which scenario_saves reports as a failure.
    std::optional<std::string> encrypted;
    std::uint64_t revision = 0;
};

// Tolerates a body that is not a JSON object or lacks a field: whatever could not be read keeps
// its default, and the caller decides whether that is an error.
SentScenario read_sent(std::string_view body) {
    SentScenario sent;
    auto value = json::read_body_value(body);
    const json::Object* object = value ? value->as_object() : nullptr;
    if (object == nullptr) return sent;
    if (const json::Value* text = object->find("scenario_encrypted"); text && text->as_string()) {
        sent.encrypted = *text->as_string();
    }
    if (const json::Value* revision = object->find("revision"); revision && revision->as_unsigned()) {
        sent.revision = *revision->as_unsigned();
    }
    return sent;
}

}  // namespace

doomsday::DoomsdayScenario sample_saved_scenario(std::string spending) {
    doomsday::DoomsdayScenario scenario;
    scenario.currency = Currency::EUR;
    scenario.spending = std::move(spending);
    scenario.active = "0";
    scenario.passive = "490";
    scenario.investment_passive = "180";
    return scenario;
}

// Token and key are stored before start(), so the app comes up with both at hand. The check covers
// the session phase alone and says nothing about loaded data, which lets a test make a request of
// the first load fail.
void DashboardPageTest::unlock_without_data() {
    store_token(server_.account().token);
    remember_key();
    start();
    ASSERT_EQ(view().session_phase, SessionPhase::Unlocked) << view().auth_error;
}

void serve_scenario(FakeNorvexServer& server, const std::optional<doomsday::DoomsdayScenario>& saved,
                    std::uint64_t revision) {
    doomsday::WireDoomsdayScenario wire;
    const FakeAccount held = server.account();
    // With nothing saved the field stays unset, yet the revision is still sent. The reply is
    // written once here, so later changes to the account do not alter it.
    if (saved) wire.scenario_encrypted = *doomsday::encode_doomsday_scenario(held.key, held.id, *saved);
    wire.revision = revision;
    server.http().route("GET", std::string(SCENARIO_PATH),
                        json_response(200, doomsday::wire_doomsday_scenario_record().write_json(wire)));
}

void answer_scenario_saves(FakeNorvexServer& server, int status, std::string body) {
    // The handler outlives this call, so it shares ownership of the counter. Installing the route
    // again starts over at 10.
    auto next_revision = std::make_shared<std::atomic<std::uint64_t>>(10);
    server.http().route("PUT", std::string(SCENARIO_PATH), [status, body, next_revision](const LoggedRequest& request) {
        // A non-200 status is answered with the given body even when that is empty; a 200 with a
        // body sends that body as it stands. Neither uses up a revision.
        if (status != 200 || !body.empty()) return json_response(status, body);
        doomsday::WireDoomsdayScenario stored;
        stored.scenario_encrypted = read_sent(request.body).encrypted;
        stored.revision = (*next_revision)++;
        return json_response(status, doomsday::wire_doomsday_scenario_record().write_json(stored));
    });
}

std::vector<SavedScenarioRequest> scenario_saves(FakeNorvexServer& server) {
    std::vector<SavedScenarioRequest> out;
    const FakeAccount held = server.account();
    for (const LoggedRequest& request : server.http().requests()) {
        if (request.method != "PUT" || request.path != SCENARIO_PATH) continue;
        const SentScenario sent = read_sent(request.body);
        EXPECT_TRUE(sent.encrypted) << request.body;
        // A save that cannot be read fails the test but is skipped here, so the other saves are
        // still returned.
        if (!sent.encrypted) continue;
        auto scenario = doomsday::decode_doomsday_scenario(held.key, held.id, *sent.encrypted);
        EXPECT_TRUE(scenario) << request.body;
        if (scenario) out.push_back({*scenario, sent.revision});
    }
    return out;
}

// Takes the same language, currency, runway overrides and draft that the page holds at this
// moment, so the result can be compared with the figures the page kept.
dashboard::DashboardView fresh_figures(const NorvexView& view) {
    const DashboardPage& page = *view.dashboard_page;
    return view.dashboard->compute_view(view.preferences.locale, view.display_currency, page.runway_scenario,
                                        page.doomsday_draft);
}

void DashboardSampleTest::bring_into_view(std::string_view id) {
    // Every wheel step goes the same way, so an element already scrolled past is not found again.
    // Forty steps bound the search, and the check after the loop reports an id that never
    // appeared.
    for (int i = 0; i < 40 && !ui::testing::center_of(window(), id); ++i) {
        ASSERT_TRUE(ui::testing::wheel(window(), "workspace-main-scroll-0", 0, 120));
        ASSERT_TRUE(t_.run_until_idle());
    }
    ASSERT_TRUE(ui::testing::center_of(window(), id)) << id;
}

void DashboardSampleTest::retype(std::string_view id, std::string_view text) {
    bring_into_view(id);
    click(id);
    // Selecting everything first makes the typed characters replace the old text instead of
    // joining it. The input keeps the focus afterwards, which the focus tests rely on.
    ui::testing::press_ctrl(window(), 'a');
    ui::testing::type(window(), text);
    ASSERT_TRUE(t_.run_until_idle());
}

void DashboardSampleTest::start_the_save() {
    // Single turns are used because running until idle could carry the save to its end, and the
    // test wants to look at the page while it is still under way.
    for (int i = 0; i < 10 && !page().doomsday_saving; ++i) t_.app().run_turn();
    ASSERT_TRUE(page().doomsday_saving);
}

}  // namespace norvex::testing
