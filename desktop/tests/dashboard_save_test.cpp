// The doomsday scenario's automatic save, typed into the card as a user
// does, against the stand-in server on the fake clock: one save 0.75 s
// after the last valid edit, an edit within that time restarting the wait,
// an edit during a save sent right after it, the "scenario saved" mark for
// 3 s, a refused save keeping every typed value, and a save whose session
// ended meanwhile.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "dashboard_fixture.h"
#include "settings/i18n.h"

namespace norvex {
namespace {

using namespace std::chrono_literals;
using testing::sample_scenario;

class DashboardSaveTest : public testing::DashboardPageTest {
protected:
    // Scrolls the page until `id` is on screen.
    void bring_into_view(std::string_view id) {
        for (int i = 0; i < 40 && !ui::testing::center_of(window(), id); ++i) {
            ASSERT_TRUE(ui::testing::wheel(window(), "workspace-main-scroll-0", 0, 120));
            ASSERT_TRUE(t_.run_until_idle());
        }
        ASSERT_TRUE(ui::testing::center_of(window(), id)) << id;
    }
    // Replaces the input's text by typing, one character at a time.
    void retype(std::string_view id, std::string_view text) {
        bring_into_view(id);
        click(id);
        ui::testing::press_ctrl(window(), 'a');
        ui::testing::type(window(), text);
        ASSERT_TRUE(t_.run_until_idle());
    }
    // Runs UI turns until the save has gone out, without waiting for it.
    void start_the_save() {
        for (int i = 0; i < 10 && !page().doomsday_saving; ++i) t_.app().run_turn();
        ASSERT_TRUE(page().doomsday_saving);
    }
};

TEST_F(DashboardSaveTest, AnEditIsSavedOnceAfterItsQuietTimeAndTheSavedMarkLastsThreeSeconds) {
    unlock();
    answer_saves();
    retype("dd-spending", "2000");
    EXPECT_EQ(page().doomsday_draft.spending, "2000");
    EXPECT_EQ(text_of("dd-status"), "unsaved scenario changes");
    t_.advance(749ms);
    EXPECT_TRUE(saves().empty()) << "four keystrokes, no request yet";
    t_.advance(1ms);
    ASSERT_EQ(saves().size(), 1u);
    EXPECT_EQ(saves()[0].scenario, page().doomsday_draft);
    EXPECT_EQ(saves()[0].revision, 3u) << "the loaded revision";
    EXPECT_EQ(page().doomsday_revision, 10u) << "the server's answer";
    EXPECT_EQ(page().saved_doomsday, page().doomsday_draft);
    EXPECT_EQ(text_of("dd-status"), "scenario saved");
    EXPECT_FALSE(shown("dd-save-now")) << "nothing left to save";

    t_.advance(2999ms);
    EXPECT_EQ(text_of("dd-status"), "scenario saved");
    t_.advance(1ms);
    EXPECT_EQ(text_of("dd-status"), "");
    EXPECT_EQ(saves().size(), 1u);
}

TEST_F(DashboardSaveTest, AnotherEditWithinTheQuietTimeRestartsIt) {
    unlock();
    answer_saves();
    retype("dd-spending", "2000");
    t_.advance(500ms);
    ui::testing::type(window(), "5");
    ASSERT_TRUE(t_.run_until_idle());
    t_.advance(500ms);
    EXPECT_TRUE(saves().empty()) << "0.5 s after the last edit";
    t_.advance(250ms);
    ASSERT_EQ(saves().size(), 1u);
    EXPECT_EQ(saves()[0].scenario.spending, "20005");
}

TEST_F(DashboardSaveTest, AnEditDuringASaveIsSentRightAfterItWithTheNewRevision) {
    unlock();
    answer_saves();
    retype("dd-spending", "2000");
    t_.clock().advance(750ms);
    start_the_save();
    ui::testing::type(window(), "5");  // while the request is out
    EXPECT_EQ(page().doomsday_draft.spending, "20005");
    ASSERT_TRUE(t_.run_until_idle());

    ASSERT_EQ(saves().size(), 2u);
    EXPECT_EQ(saves()[0].scenario.spending, "2000");
    EXPECT_EQ(saves()[1].scenario.spending, "20005");
    EXPECT_EQ(saves()[1].revision, 10u) << "the first save's answer";
    EXPECT_EQ(page().doomsday_revision, 11u);
    EXPECT_EQ(page().saved_doomsday->spending, "20005");
    EXPECT_TRUE(page().doomsday_saved_mark) << "set once nothing is left unsaved";
    t_.advance(750ms);
    EXPECT_EQ(saves().size(), 2u) << "the edit's own timer finds nothing to save";
}

TEST_F(DashboardSaveTest, ARefusedSaveShowsItsMessageInTheCardAndKeepsEveryTypedValue) {
    struct Case {
        int status;
        std::string body;
        std::string message;
    };
    const Case cases[] = {
        {409, R"({"message":"This scenario changed in another browser."})",
         "This scenario changed in another browser."},
        {503, "", "The service is unavailable. Please try again."},
        {401, R"({"message":"Unauthenticated."})", "Unauthenticated."},
    };
    unlock();
    int typed = 2000;
    for (const Case& c : cases) {
        const std::string amount = std::to_string(typed++);
        answer_saves(c.status, c.body);
        retype("dd-spending", amount);
        t_.advance(750ms);
        EXPECT_EQ(view().session_phase, SessionPhase::Unlocked) << c.status << ": the card reports, nothing more";
        EXPECT_FALSE(page().doomsday_saving) << c.status;
        EXPECT_EQ(page().doomsday_save_error, c.message) << c.status;
        EXPECT_EQ(text_of("dd-save-error"), i18n::tr(Locale::En, c.message)) << c.status;
        EXPECT_EQ(page().doomsday_spending_input.read().text(), amount) << c.status;
        EXPECT_EQ(page().doomsday_draft.spending, amount) << c.status;
        EXPECT_EQ(page().saved_doomsday, sample_scenario("1234.5")) << c.status;
        EXPECT_EQ(text_of("dd-status"), "unsaved scenario changes") << c.status;
        EXPECT_TRUE(enabled("retry-doomsday-save")) << c.status;
    }

    answer_saves();
    click("retry-doomsday-save");
    EXPECT_FALSE(shown("dd-save-error"));
    EXPECT_EQ(page().saved_doomsday->spending, std::to_string(typed - 1));
    EXPECT_EQ(saves().back().revision, 3u) << "the refused saves changed no revision";
}

TEST_F(DashboardSaveTest, AnInvalidOrUnchangedScenarioIsNeverSaved) {
    unlock();
    answer_saves();
    retype("dd-inv-passive", "401");  // more than the passive income of 400
    EXPECT_EQ(text_of("dd-inv-passive-error"), "Investment income cannot exceed total passive income.");
    EXPECT_EQ(text_of("dd-status"), "Complete all amounts to save the scenario.");
    retype("dd-spending", "12.345");
    EXPECT_EQ(text_of("dd-spending-error"), "Enter a monthly amount with up to two decimals.");
    retype("dd-inv-passive", "300");
    retype("dd-spending", "1234.5");  // the saved values again
    t_.advance(2s);
    EXPECT_TRUE(saves().empty());
    EXPECT_EQ(text_of("dd-status"), "");
}

TEST_F(DashboardSaveTest, ASaveWhoseSessionEndedMeanwhileAppliesNothing) {
    unlock();
    answer_saves();
    retype("dd-spending", "2000");
    t_.clock().advance(750ms);
    start_the_save();
    act_now([](NorvexView& v, NorvexView::Cx& cx) { v.lock(cx); });
    ASSERT_TRUE(t_.run_until_idle());
    EXPECT_EQ(view().session_phase, SessionPhase::NeedsPersonalKey);
    EXPECT_FALSE(page().doomsday_saving);
    EXPECT_FALSE(page().saved_doomsday);
    EXPECT_EQ(page().doomsday_save_error, "");
    EXPECT_FALSE(page().doomsday_saved_mark);
}

}  // namespace
}  // namespace norvex
