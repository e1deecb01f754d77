// The doomsday scenario's automatic save, typed into the card of the sample
// account as a user does, against the stand-in server (which checks the
// revision as the real one does) on the fake clock: one save 0.75 s after
// the last valid edit, an edit within that time restarting the wait, an edit
// during a save sent right after it, the "scenario saved" mark for 3 s, a
// refused save keeping every typed value, and a save whose session ended
// meanwhile.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "dashboard_fixture.h"
#include "settings/i18n.h"

namespace norvex {
namespace {

using namespace std::chrono_literals;
using testing::sample_saved_scenario;
using testing::SAMPLE_SCENARIO_REVISION;

// Each test types into the card, moves the fake clock, then compares what saves() recorded with
// the page's state and with what the server holds, which stored_scenario() decrypts. An edit
// changes doomsday_draft at once, while saved_doomsday and doomsday_revision move only when a save
// is accepted or the account is loaded. The revision ties one save to the next, since an accepted
// save raises it by one and the next request must carry the new number. Where a test needs a
// request still unanswered, it moves t_.clock() alone and calls start_the_save(), because
// t_.advance() also lets the save finish.
class DashboardSaveTest : public testing::DashboardSampleTest {
protected:
    // What the server keeps now, opened with the account's key.
    doomsday::DoomsdayScenario stored_scenario() {
        // A copy, so the key, the id and the ciphertext come from the same moment. The scenario
        // must be present, as the next line dereferences it.
        const testing::FakeAccount held = server_.account();
        auto opened = doomsday::decode_doomsday_scenario(held.key, held.id, *held.doomsday_scenario.scenario_encrypted);
        // EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a
        // value. After a failure the caller compares against a default scenario.
        EXPECT_TRUE(opened);
        return opened ? *opened : doomsday::DoomsdayScenario{};
    }
};

TEST_F(DashboardSaveTest, AnEditIsSavedOnceAfterItsQuietTimeAndTheSavedMarkLastsThreeSeconds) {
    retype("dd-spending", "2000");
    EXPECT_EQ(page().doomsday_draft.spending, "2000");
    EXPECT_EQ(text_of("dd-status"), "unsaved scenario changes");
    // One millisecond short of the 750 ms wait, so this step and the next pin the limit from both
    // sides.
    t_.advance(749ms);
    EXPECT_TRUE(saves().empty()) << "four keystrokes, no request yet";
    t_.advance(1ms);
    ASSERT_EQ(saves().size(), 1u);
    EXPECT_EQ(saves()[0].scenario, page().doomsday_draft);
    EXPECT_EQ(saves()[0].revision, SAMPLE_SCENARIO_REVISION) << "the loaded revision";
    EXPECT_EQ(page().doomsday_revision, SAMPLE_SCENARIO_REVISION + 1) << "the server's answer";
    EXPECT_EQ(page().saved_doomsday, page().doomsday_draft);
    EXPECT_EQ(stored_scenario(), sample_saved_scenario("2000"));
    EXPECT_EQ(text_of("dd-status"), "scenario saved");
    EXPECT_FALSE(shown("dd-save-now")) << "nothing left to save";

    // The mark's time runs from the finished save, not from the edit: 2999 ms still shows it, and
    // 3000 ms clears it.
    t_.advance(2999ms);
    EXPECT_EQ(text_of("dd-status"), "scenario saved");
    t_.advance(1ms);
    EXPECT_EQ(text_of("dd-status"), "");
    EXPECT_EQ(saves().size(), 1u);
}

TEST_F(DashboardSaveTest, AnotherEditWithinTheQuietTimeRestartsIt) {
    retype("dd-spending", "2000");
    t_.advance(500ms);
    ui::testing::type(window(), "5");
    ASSERT_TRUE(t_.run_until_idle());
    // The first edit's timer falls due within this step, at 750 ms, but the later keystroke at 500
    // ms moved the save to 1250 ms.
    t_.advance(500ms);
    EXPECT_TRUE(saves().empty()) << "0.5 s after the last edit";
    t_.advance(250ms);
    ASSERT_EQ(saves().size(), 1u);
    EXPECT_EQ(saves()[0].scenario.spending, "20005");
    t_.advance(5s);
    EXPECT_EQ(saves().size(), 1u) << "the first edit's timer found a later edit";
}

TEST_F(DashboardSaveTest, AnEditDuringASaveIsSentRightAfterItWithTheNewRevision) {
    retype("dd-spending", "2000");
    t_.clock().advance(750ms);
    start_the_save();
    // Draws the saving state without running until idle, which would let the request complete.
    window().draw();
    EXPECT_EQ(text_of("dd-status"), "saving scenario…");
    EXPECT_FALSE(shown("dd-save-now"));
    ui::testing::type(window(), "5");  // while the request is out
    EXPECT_EQ(page().doomsday_draft.spending, "20005");
    // The clock stands still here, so the second save follows from the first one's answer and not
    // from the new edit's timer.
    ASSERT_TRUE(t_.run_until_idle());

    ASSERT_EQ(saves().size(), 2u);
    EXPECT_EQ(saves()[0].scenario.spending, "2000");
    EXPECT_EQ(saves()[1].scenario.spending, "20005");
    EXPECT_EQ(saves()[1].revision, SAMPLE_SCENARIO_REVISION + 1) << "the first save's answer";
    EXPECT_EQ(page().doomsday_revision, SAMPLE_SCENARIO_REVISION + 2);
    EXPECT_EQ(page().saved_doomsday->spending, "20005");
    EXPECT_EQ(stored_scenario().spending, "20005");
    EXPECT_TRUE(page().doomsday_saved_mark) << "set once nothing is left unsaved";
    t_.advance(750ms);
    EXPECT_EQ(saves().size(), 2u) << "the edit's own timer finds nothing to save";
}

// Another device saved the scenario since it was loaded: the stand-in
// refuses the stale revision. The card says so and keeps the edit; once the
// account is loaded again the retry sends it with the newer revision.
TEST_F(DashboardSaveTest, AConflictShowsTheServersMessageAndTheRetryAfterAReloadSavesTheEdit) {
    // Changes the server only; the page still holds the revision it loaded. The account's own key
    // and id are used so that the page and stored_scenario() can decode the result.
    server_.edit([](testing::FakeAccount& account) {
        account.doomsday_scenario = {
            *doomsday::encode_doomsday_scenario(account.key, account.id, sample_saved_scenario("1600")), 9};
    });
    retype("dd-spending", "2000");
    t_.advance(750ms);
    const std::string conflict = "This record was changed in the meantime. Reload and try again.";
    ASSERT_EQ(saves().size(), 1u);
    EXPECT_EQ(page().doomsday_save_error, conflict);
    EXPECT_EQ(text_of("dd-save-error"), conflict);
    EXPECT_EQ(page().doomsday_spending_input.read().text(), "2000");
    EXPECT_EQ(page().doomsday_draft.spending, "2000");
    EXPECT_EQ(text_of("dd-status"), "unsaved scenario changes");
    EXPECT_EQ(stored_scenario().spending, "1600") << "the other device's save stands";

    // The reload replaces the saved scenario and its revision, but not the draft, so the two
    // differ and there is still something to send.
    reload();
    EXPECT_EQ(page().saved_doomsday, sample_saved_scenario("1600"));
    EXPECT_EQ(page().doomsday_draft.spending, "2000") << "unsaved edits survive a reload";
    EXPECT_EQ(page().doomsday_spending_input.read().text(), "2000");
    click("retry-doomsday-save");
    EXPECT_FALSE(shown("dd-save-error"));
    ASSERT_EQ(saves().size(), 2u);
    // Revision 9 came with the reload; the one loaded at first would be refused again.
    EXPECT_EQ(saves()[1].revision, 9u);
    EXPECT_EQ(stored_scenario().spending, "2000");
    EXPECT_EQ(text_of("dd-status"), "scenario saved");
}

TEST_F(DashboardSaveTest, ARefusedSaveShowsItsMessageInTheCardAndKeepsEveryTypedValue) {
    struct Case {
        int status;
        std::string body;
        std::string message;
    };
    // An empty body gives the client's own message for the status, while a body with a message has
    // that message shown.
    const Case cases[] = {
        {503, "", "The service is unavailable. Please try again."},
        {401, R"({"message":"Unauthenticated."})", "Unauthenticated."},
    };
    // Each round types a new amount, 2000 and then 2001, so there is a fresh edit to save. The
    // counter ends at 2002, hence typed - 1 below.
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
        EXPECT_EQ(page().saved_doomsday, sample_saved_scenario("1450")) << c.status;
        EXPECT_EQ(text_of("dd-status"), "unsaved scenario changes") << c.status;
        EXPECT_TRUE(enabled("retry-doomsday-save")) << c.status;
    }

    answer_saves();
    click("retry-doomsday-save");
    EXPECT_FALSE(shown("dd-save-error"));
    EXPECT_EQ(page().saved_doomsday->spending, std::to_string(typed - 1));
    EXPECT_EQ(saves().back().revision, SAMPLE_SCENARIO_REVISION) << "the refused saves changed no revision";
}

TEST_F(DashboardSaveTest, AnInvalidOrUnchangedScenarioIsNeverSaved) {
    retype("dd-inv-passive", "491");  // more than the passive income of 490
    EXPECT_EQ(text_of("dd-inv-passive-error"), "Investment income cannot exceed total passive income.");
    EXPECT_EQ(text_of("dd-status"), "Complete all amounts to save the scenario.");
    retype("dd-spending", "12.345");
    EXPECT_EQ(text_of("dd-spending-error"), "Enter a monthly amount with up to two decimals.");
    retype("dd-inv-passive", "180");
    // Only now are both fields valid again and equal to the saved 180 and 1450. Amounts passed
    // through while typing send nothing, as the clock has not moved.
    retype("dd-spending", "1450");  // the saved values again
    t_.advance(2s);
    EXPECT_TRUE(saves().empty());
    EXPECT_EQ(text_of("dd-status"), "");
}

TEST_F(DashboardSaveTest, ASaveWhoseSessionEndedMeanwhileAppliesNothing) {
    retype("dd-spending", "2000");
    t_.clock().advance(750ms);
    start_the_save();
    // Locks while the request is still out, so its answer arrives after the page's account data is
    // gone. It must not bring back a saved scenario, an error or the saved mark.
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
