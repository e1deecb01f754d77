// The asset and debt dialog and the broker dialog while they save and when
// the record changed elsewhere meanwhile, on the sample account against the
// stand-in server, each opened from its page as a user opens it.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "pages/brokers/brokers_page.h"
#include "pages/inventory/inventory_page.h"
#include "support/sample_portfolio.h"
#include "support/view_harness.h"

namespace norvex {
namespace {

class DialogSaveStates : public testing::SampleView {
protected:
    DialogSaveStates() : SampleView(testing::sample_options(true)) {}

    // Scrolls the workspace until `id` is in the window, then clicks it.
    void reach_and_click(std::string_view id) {
        const std::string area = "workspace-main-scroll-" + std::to_string(static_cast<unsigned>(view().page));
        for (int i = 0; i < 4 && !ui::testing::center_of(window(), id); ++i) {
            const ui::testing::ElementRef element = ui::testing::find(window(), id);
            ASSERT_TRUE(element) << id;
            ASSERT_TRUE(ui::testing::wheel(window(), area, 0, element.rect().y - 300)) << id;
            ASSERT_TRUE(t_.run_until_idle());
        }
        click(id);
    }
    void overwrite(std::string_view id, std::string_view text) {
        ASSERT_TRUE(ui::testing::click(window(), id)) << id;
        ui::testing::press_ctrl(window(), 'a');
        ui::testing::type(window(), text);
        ASSERT_TRUE(t_.run_until_idle());
    }
};

TEST_F(DialogSaveStates, InventoryItemSavingDeletingAndInConflict) {
    click("nav-inventory");
    reach_and_click("edit-asset-asset-car");
    overwrite("inv-modal-amount", "13500");
    ASSERT_TRUE(click_until_held("inv-modal-submit", "PUT", "/api/v1/assets/*"));
    EXPECT_FALSE(enabled("inv-modal-cancel"));
    screenshot_now("inventory_dialog_saving_en");
    release_held("PUT", "/api/v1/assets/*");
    ASSERT_FALSE(view().inventory_page->inventory_form);

    server_.fail_route("PUT", "/api/v1/assets/*", 409);
    reach_and_click("edit-asset-asset-car");
    overwrite("inv-modal-amount", "14200");
    click("inv-modal-submit");
    ASSERT_TRUE(view().inventory_page->inventory_form);
    ASSERT_TRUE(view().inventory_page->inventory_form->conflict);
    screenshot_each_language("inventory_dialog_conflict");
    click("inv-modal-cancel");

    reach_and_click("edit-debt-debt-car");
    click("inv-modal-delete-trigger");
    ASSERT_TRUE(click_until_held("inv-modal-confirm-delete", "DELETE", "/api/v1/debts/*"));
    screenshot_now("inventory_dialog_deleting_en");
    release_held("DELETE", "/api/v1/debts/*");
    ASSERT_FALSE(view().inventory_page->inventory_form);

    // A deletion refused because the debt changed meanwhile stays on its
    // confirmation.
    server_.fail_route("DELETE", "/api/v1/debts/*", 409);
    reach_and_click("edit-debt-debt-mortgage");
    click("inv-modal-delete-trigger");
    click("inv-modal-confirm-delete");
    ASSERT_TRUE(view().inventory_page->inventory_form);
    ASSERT_TRUE(view().inventory_page->inventory_form->conflict);
    screenshot_each_language("inventory_dialog_delete_conflict");
}

TEST_F(DialogSaveStates, BrokerSavingAndInConflict) {
    const std::string bamberg(testing::SAMPLE_HU_BROKER);
    click("nav-investments-toggle");
    click("nav-sub-brokers");
    click("brk-edit-" + bamberg);
    overwrite("brk-modal-acct", "TBSZ 2023");
    ASSERT_TRUE(click_until_held("brk-modal-save", "PUT", "/api/v1/brokers/*"));
    screenshot_now("broker_dialog_saving_en");
    release_held("PUT", "/api/v1/brokers/*");
    ASSERT_FALSE(view().brokers_page->broker_form);

    server_.fail_route("PUT", "/api/v1/brokers/*", 409);
    click("brk-edit-" + bamberg);
    overwrite("brk-modal-acct", "TBSZ 2024");
    click("brk-modal-save");
    ASSERT_TRUE(view().brokers_page->broker_form);
    ASSERT_TRUE(view().brokers_page->broker_form->conflict);
    screenshot_each_language("broker_dialog_conflict");
}

// The sample account whose first load cannot finish: its inventory fails.
class PagesWithoutTheirData : public testing::ViewHarness {
protected:
    PagesWithoutTheirData() : ViewHarness(testing::sample_options(true)) {}
    void SetUp() override {
        server_.fail_route("GET", "/api/v1/assets", 503);
        store_token(server_.account().token);
        remember_key(server_.account().key);
        start();
    }
};

TEST_F(PagesWithoutTheirData, InventoryAndBrokersLoadingAndFailed) {
    click("nav-inventory");
    ASSERT_TRUE(shown("inv-retry-load"));
    screenshot_each_language("inventory_load_failed");

    // While the retry runs, the brokers page has nothing to list yet either.
    ASSERT_TRUE(click_until_held("inv-retry-load", "GET", "/api/v1/assets"));
    ASSERT_TRUE(shown("inv-loading"));
    screenshot_now("inventory_loading_en");
    // The answer is held: each click runs only what is ready.
    if (!shown("nav-sub-brokers")) {
        ASSERT_TRUE(ui::testing::click(window(), "nav-investments-toggle"));
        t_.run_ready();
    }
    ASSERT_TRUE(ui::testing::click(window(), "nav-sub-brokers"));
    t_.run_ready();
    ASSERT_TRUE(view().page == Page::Brokers);
    screenshot_now("brokers_loading_en");
    release_held("GET", "/api/v1/assets");
    ASSERT_TRUE(shown("brk-add-btn"));

    // A reload whose portfolio part fails leaves the brokers unknown.
    server_.fail_route("GET", "/api/v1/portfolio", 503);
    reload();
    ASSERT_TRUE(shown("brk-retry-btn"));
    screenshot_each_language("brokers_unavailable");
}

// A new account has no tax residence yet: the brokers page asks for it first.
class BrokersWithoutResidence : public testing::ViewHarness {
protected:
    BrokersWithoutResidence() : ViewHarness({.account = testing::account_with_key(), .real_fonts = true}) {}
    void SetUp() override { unlock(); }
};

TEST_F(BrokersWithoutResidence, AskForTheTaxResidence) {
    click("nav-investments-toggle");
    click("nav-sub-brokers");
    ASSERT_TRUE(shown("brk-open-tax-settings"));
    for (const auto& [locale, code] :
         {std::pair{Locale::En, "en"}, std::pair{Locale::Hu, "hu"}, std::pair{Locale::Ro, "ro"}}) {
        act([locale](NorvexView& v, NorvexView::Cx& cx) { v.set_locale(locale, cx); });
        screenshot(std::string("brokers_needs_residence_") + code);
    }
}

}  // namespace
}  // namespace norvex
