// The income page and its dialog in the states a user meets beside the
// loaded year, on the sample account against the stand-in server: the
// first load in flight and failed; the year menu open, another year loading
// and failing; the notes and rate-status blocks; each filter chip with the
// realized-sale and dividend rows; the dialog's menus, saving and in
// conflict; and the modal frame of a dialog taller than the smallest window.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "api/jobs/account_data.h"
#include "pages/income/income_page.h"
#include "planning/income_wire.h"
#include "support/view_harness.h"

namespace norvex {
namespace {

using format::Currency;

constexpr std::string_view INCOME_PATH = "/api/v1/income";
constexpr std::string_view INCOME_SAVE_PATH = "/api/v1/income/*";

std::int32_t current_income_year() { return static_cast<std::int32_t>(int(jobs::local_today().year())); }

class IncomeStates : public testing::ViewHarness {
protected:
    explicit IncomeStates(testing::FakeAccount account = testing::sample_account())
        : ViewHarness({.account = std::move(account), .real_fonts = true}) {}

    void unlock_sample() {
        store_token(server_.account().token);
        remember_key(server_.account().key);
        start();
        ASSERT_EQ(view().session_phase, SessionPhase::Unlocked) << view().auth_error;
    }
    // A click while a request is held: the view's tasks run, the held one
    // stays out.
    void click_while_held(std::string_view id) {
        ASSERT_TRUE(ui::testing::click(window(), id)) << id;
        t_.run_ready();
    }
    void scroll_main(float dy) {
        ASSERT_TRUE(ui::testing::wheel(window(), "workspace-main-scroll-5", 0, dy));
        ASSERT_TRUE(t_.run_until_idle());
    }
    // Scrolls the page until `id` is drawn.
    void bring_into_view(std::string_view id) {
        scroll_main(-100000);
        for (int i = 0; i < 60 && !ui::testing::center_of(window(), id); ++i) scroll_main(120);
        ASSERT_TRUE(ui::testing::center_of(window(), id)) << id;
    }
    // The first row of the shown year whose type is `type`.
    std::optional<std::string> first_row_of(std::string_view type) {
        for (const income::ValuedReportEntry& row : view().income_page->figures(view()).rows) {
            if (row.entry.type == type) return row.entry.id;
        }
        return std::nullopt;
    }
};

TEST_F(IncomeStates, TheFirstLoadInFlightAndFailed) {
    server_.hold_route("GET", std::string(INCOME_PATH));
    store_token(server_.account().token);
    remember_key(server_.account().key);
    open();
    ASSERT_TRUE(run_until_held("GET", INCOME_PATH));
    click_while_held("nav-income");
    ASSERT_TRUE(shown("inc-loading"));
    screenshot_now("income_loading_en");
    server_.fail_route("GET", std::string(INCOME_PATH), 503);
    release_held("GET", INCOME_PATH);
    ASSERT_FALSE(view().account_error.empty());
    ASSERT_TRUE(shown("inc-load-error"));
    screenshot_each_language("income_load-error");
}

TEST_F(IncomeStates, TheYearMenuAnotherYearAndTheNotes) {
    unlock_sample();
    visit(Page::Income);
    const std::int32_t year = current_income_year();
    const std::string earlier = std::to_string(year - 1);

    click("inc-year-trigger");
    ASSERT_TRUE(shown("inc-year-menu"));
    screenshot("income_year-menu_en");

    ASSERT_TRUE(click_until_held("inc-year-opt-" + earlier, "GET", INCOME_PATH));
    ASSERT_TRUE(shown("inc-rate-status"));
    screenshot_now("income_year-loading_en");
    server_.fail_route("GET", std::string(INCOME_PATH), 422, R"({"message":"Income could not be loaded."})");
    release_held("GET", INCOME_PATH);
    ASSERT_TRUE(shown("inc-year-error"));
    screenshot_each_language("income_year-failed");

    // This year again, with a dividend announced whose amount is not yet
    // known, and receipt-date rates that are only the last the server had.
    server_.edit([year](testing::FakeAccount& account) {
        income::WireIncomeEntry pending;
        pending.id = "inc-dividend-announced";
        pending.revision = 1;
        pending.type = "dividend";
        pending.classification = income::IncomeClassification::Passive;
        pending.currency = Currency::EUR;
        pending.received_on = std::to_string(year) + "-12-15";
        pending.source_encrypted =
            testing::seal(account, income::income_field_path(pending.id, "source"), "Alpine Trading");
        pending.amount_encrypted = testing::seal(account, income::income_field_path(pending.id, "amount"), "pending");
        account.income[year].entries.push_back(pending);
        account.rate_history[year].using_fallback = true;
    });
    click("inc-year-trigger");
    click("inc-year-opt-" + std::to_string(year));
    reload();
    ASSERT_TRUE(shown("inc-notes"));
    ASSERT_TRUE(shown("inc-rate-status"));
    screenshot_each_language("income_notes-and-rates");
}

TEST_F(IncomeStates, EachFilterChipWithItsRows) {
    unlock_sample();
    visit(Page::Income);
    // Last year's: the sample's latest sales were made then.
    click("inc-year-trigger");
    click("inc-year-opt-" + std::to_string(current_income_year() - 1));
    const std::optional<std::string> sale = first_row_of("capital gain");
    const std::optional<std::string> dividend = first_row_of("dividend");
    ASSERT_TRUE(sale) << "the sample sold at a gain or loss last year";
    ASSERT_TRUE(dividend) << "the sample was paid a dividend last year";

    bring_into_view("inc-filter-active");
    click("inc-filter-active");
    screenshot("income_filter-active_en");
    click("inc-filter-passive");
    bring_into_view("inc-open-div-" + *dividend);
    screenshot("income_filter-passive_en");
    click("inc-filter-realized");
    bring_into_view("inc-open-asset-" + *sale);
    screenshot_each_language("income_filter-realized");
}

TEST_F(IncomeStates, TheDialogsMenusSavingAndConflict) {
    unlock_sample();
    visit(Page::Income);
    click("inc-add-entry-btn");
    const std::pair<const char*, const char*> menus[] = {{"inc-modal-type-trigger", "type"},
                                                         {"inc-modal-cls-trigger", "classification"},
                                                         {"inc-modal-curr-trigger", "currency"}};
    for (const auto& [trigger, name] : menus) {
        click(trigger);
        screenshot(std::string("income_dialog_") + name + "-menu_en");
        click(trigger);
    }
    type_into("inc-modal-source", "Harbour Books");
    type_into("inc-modal-amount", "640");
    ASSERT_TRUE(click_until_held("inc-modal-submit-btn", "PUT", INCOME_SAVE_PATH));
    ASSERT_TRUE(view().income_page->income_form && view().income_page->income_form->saving);
    screenshot_now("income_dialog_saving_en");
    release_held("PUT", INCOME_SAVE_PATH);
    ASSERT_FALSE(view().income_page->income_form);
    t_.advance(std::chrono::seconds(4));  // "Changes saved." has gone

    // Another device changed the entry since it was loaded.
    const std::optional<std::string> entry = first_row_of("salary");
    ASSERT_TRUE(entry);
    bring_into_view("inc-edit-entry-" + *entry);
    click("inc-edit-entry-" + *entry);
    server_.edit([&](testing::FakeAccount& account) {
        for (auto& [year, answer] : account.income) {
            for (income::WireIncomeEntry& stored : answer.entries) {
                if (stored.id == *entry) ++stored.revision;
            }
        }
    });
    type_into("inc-modal-amount", "0");
    click("inc-modal-submit-btn");
    ASSERT_TRUE(view().income_page->income_form && view().income_page->income_form->conflict);
    screenshot_each_language("income_dialog_conflict");
}

// An account that has recorded no income yet.
class IncomeEmptyStates : public IncomeStates {
protected:
    IncomeEmptyStates() : IncomeStates(testing::account_with_data()) {}
};

TEST_F(IncomeEmptyStates, AYearWithoutIncome) {
    unlock_sample();
    visit(Page::Income);
    ASSERT_TRUE(shown("inc-entries-empty"));
    screenshot_each_language("income_empty");
}

// A dialog whose body is taller than the smallest window: the frame keeps
// its header and footer in view and scrolls the body.
TEST_F(IncomeStates, AModalFrameTallerThanTheSmallestWindow) {
    unlock_sample();
    window().resize({960, 640});
    visit(Page::Portfolio);
    click("port-add-tx-btn");
    click("trade-chip-sell");
    ASSERT_TRUE(shown("trade-modal"));
    const ui::Bounds card = ui::testing::find(window(), "trade-modal").rect();
    EXPECT_EQ(card.y, 18);
    EXPECT_EQ(card.height, 640 - 36);
    screenshot("modal_frame_tall-body_960x640_en");
}

}  // namespace
}  // namespace norvex
