// The dashboard page against the stand-in server: what each account load
// does to the saved doomsday scenario and the draft, the figures computed
// from the loaded data (compared with the core's own computation), and the
// cards' inputs.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "pages/dashboard/dashboard_page.h"
#include "planning/doomsday.h"
#include "support/view_harness.h"

namespace norvex {
namespace {

using testing::sample_scenario;

class DashboardPageTest : public testing::ViewHarness {
protected:
    DashboardPageTest() : ViewHarness({.account = testing::account_with_data()}) {}

    DashboardPage& page() { return *view().dashboard_page; }
    void serve_scenario(const std::optional<doomsday::DoomsdayScenario>& saved, std::uint64_t revision) {
        doomsday::WireDoomsdayScenario wire;
        const testing::FakeAccount held = server_.account();
        if (saved) wire.scenario_encrypted = *doomsday::encode_doomsday_scenario(held.key, held.id, *saved);
        wire.revision = revision;
        serve("/api/v1/account/doomsday-scenario", doomsday::wire_doomsday_scenario_record().write_json(wire));
    }
};

TEST_F(DashboardPageTest, TheFirstLoadTakesTheSavedScenarioComputesTheFiguresAndWritesTheInputs) {
    unlock();
    EXPECT_EQ(view().display_currency, format::Currency::HUF) << "suggested while the preferences hold none";
    EXPECT_EQ(page().saved_doomsday, sample_scenario("1234.5"));
    EXPECT_EQ(page().doomsday_draft, sample_scenario("1234.5"));
    EXPECT_EQ(page().doomsday_revision, 3u);
    EXPECT_FALSE(page().doomsday_edited);
    EXPECT_EQ(page().doomsday_currency_error, "");
    const dashboard::DashboardSnapshot& snapshot = *view().dashboard;
    ASSERT_TRUE(page().dashboard_view);
    EXPECT_EQ(*page().dashboard_view,
              snapshot.compute_view(Locale::En, format::Currency::HUF, {}, sample_scenario("1234.5")));
    ASSERT_TRUE(snapshot.portfolio);
    EXPECT_EQ(snapshot.portfolio->portfolio.holdings.at(0).id, "h1");
    EXPECT_EQ(snapshot.assets.at(0).name, "Checking");

    EXPECT_EQ(page().doomsday_spending_input.read().text(), "1234.5");
    EXPECT_EQ(page().runway_spending_input.read().text(), page().dashboard_view->runway.spending_text);
    EXPECT_EQ(page().runway_spending_input.read().placeholder(), "0.00");
    EXPECT_EQ(page().runway_active_input.read().placeholder(), "—") << "the account has no active income";
    act([](NorvexView& v, NorvexView::Cx& cx) { v.set_locale(Locale::Hu, cx); });
    EXPECT_EQ(page().doomsday_spending_input.read().text(), "1234,5") << "rewritten for the language";
    EXPECT_EQ(*page().dashboard_view,
              snapshot.compute_view(Locale::Hu, format::Currency::HUF, {}, sample_scenario("1234.5")));

    // A runway override recomputes the figures at once.
    set_input_text(page().runway_spending_input, "100,5", t_.app());
    EXPECT_EQ(page().runway_scenario.spending, "100.5");
    EXPECT_EQ(page().dashboard_view->runway.spending_text, "100.5");
}

TEST_F(DashboardPageTest, WithoutASavedScenarioTheDraftIsTheDefaultOneAndAStoredCurrencyIsKept) {
    serve_scenario(std::nullopt, 0);
    unlock();
    EXPECT_FALSE(page().saved_doomsday);
    EXPECT_EQ(page().doomsday_draft, view().dashboard->default_doomsday_scenario(format::Currency::HUF));
    EXPECT_EQ(page().doomsday_draft.currency, format::Currency::HUF);

    view().preferences.display_currency = format::Currency::EUR;
    view().display_currency = format::Currency::EUR;
    reload();
    EXPECT_EQ(view().display_currency, format::Currency::EUR);
}

TEST_F(DashboardPageTest, AReloadReplacesTheDraftOnlyWhenNewerUnsavedAndUnedited) {
    unlock();
    struct Case {
        const char* name;
        std::uint64_t served_revision;
        bool saving;
        bool edited;
        std::uint64_t revision_after;
        std::string draft_spending_after;
    };
    const Case cases[] = {
        {"newer and untouched", 4, false, false, 4, "50"},
        {"an older revision", 2, false, false, 3, "1234.5"},
        {"a save in flight", 4, true, false, 3, "1234.5"},
        {"unsaved edits", 4, false, true, 4, "999"},
    };
    for (const Case& c : cases) {
        page().doomsday_revision = 3;
        page().saved_doomsday = sample_scenario("1234.5");
        page().doomsday_draft = sample_scenario(c.edited ? "999" : "1234.5");
        page().doomsday_edited = c.edited;
        page().doomsday_saving = c.saving;
        serve_scenario(sample_scenario("50"), c.served_revision);
        reload();
        EXPECT_EQ(page().doomsday_revision, c.revision_after) << c.name;
        EXPECT_EQ(page().doomsday_draft.spending, c.draft_spending_after) << c.name;
        EXPECT_EQ(page().saved_doomsday->spending, c.revision_after == 4 ? "50" : "1234.5") << c.name;
        EXPECT_EQ(page().doomsday_edited, c.edited) << c.name;
        EXPECT_TRUE(page().dashboard_view->doomsday_inputs.spending == format::cents(c.draft_spending_after)) << c.name;
    }
}

TEST_F(DashboardPageTest, AScenarioThatDoesNotOpenShowsOnTheCardAndLeavesTheDraft) {
    unlock();
    serve("/api/v1/account/doomsday-scenario", R"({"scenario_encrypted":"v1.broken","revision":8})");
    reload();
    EXPECT_EQ(page().doomsday_currency_error, doomsday::INVALID_SCENARIO_MESSAGE);
    EXPECT_EQ(page().doomsday_revision, 3u);
    EXPECT_EQ(page().doomsday_draft, sample_scenario("1234.5"));
    EXPECT_EQ(view().account_error, "") << "the rest of the load is applied";
}

}  // namespace
}  // namespace norvex
