// The inventory page and its asset and debt dialog end to end: the tiles and
// tables against the core's own figures, the dialog's two faces, and how a
// save or deletion can end.

#include <gtest/gtest.h>

#include <string>

#include "money/format.h"
#include "pages/inventory/inventory_page.h"
#include "support/view_harness.h"

namespace norvex {
namespace {

// account_with_data (a HUF bank account and one holding) with a debt in EUR.
testing::FakeAccount inventory_account() {
    testing::FakeAccount account = testing::account_with_data();
    inventory::Item loan;
    loan.id = "d1";
    loan.type = "installment loan";
    loan.name = "Car loan";
    loan.amount = "1000";
    loan.payments_remaining = "12";
    loan.revision = 4;
    loan.currency = format::Currency::EUR;
    account.debts = {testing::sealed_item(account, inventory::ItemKind::Debt, loan)};
    account.exchange_rates =
        exchange_rates::ExchangeRates{"ECB", "EUR", "2026-03-01", {{format::Currency::HUF, "400"}}};
    return account;
}

class InventoryPageTest : public testing::UnlockedView {
protected:
    InventoryPageTest() : UnlockedView({.account = inventory_account()}) {}
    void SetUp() override {
        UnlockedView::SetUp();
        click("nav-inventory");
    }
    InventoryPage& page() { return *view().inventory_page; }
    std::string money(std::optional<int128::i128> cents) {
        return format::money(view().preferences.locale, cents, view().display_currency);
    }
    std::size_t writes() {
        std::size_t count = 0;
        for (const auto& request : server_.http().requests()) count += request.method != "GET";
        return count;
    }
};

TEST_F(InventoryPageTest, ShowsWhatTheCoreComputesInEveryDisplayCurrency) {
    for (format::Currency currency : {format::Currency::EUR, format::Currency::HUF, format::Currency::USD}) {
        SCOPED_TRACE(std::string(format::currency_code(currency)));
        click("inv-currency-select");
        click("inv-currency-select-opt-" + std::string(format::currency_code(currency)));
        EXPECT_EQ(view().display_currency, currency);
        const InventoryFigures fresh =
            compute_inventory_figures(*view().dashboard, view().preferences.locale, currency);
        EXPECT_EQ(page().figures(view()), fresh) << "the kept figures are what a fresh computation gives";
        EXPECT_NE(text_of("inv-tile-assets").find(money(fresh.balances.assets_total)), std::string::npos);
        EXPECT_NE(text_of("inv-tile-debts").find(money(fresh.balances.debts_total)), std::string::npos);
        EXPECT_NE(text_of("inv-tile-net").find(money(fresh.balances.net_worth)), std::string::npos);
        EXPECT_EQ(text_of("inv-debts-total"), money(fresh.balances.debts_total));
        EXPECT_TRUE(shown("inv-debt-row-d1"));
        EXPECT_TRUE(shown("inv-asset-row-a1"));
    }
}

TEST_F(InventoryPageTest, TheAssetDialogShowsTheFieldsOfItsType) {
    click("inv-add-asset-btn");
    ASSERT_TRUE(page().inventory_form);
    EXPECT_EQ(text_of("inv-modal-title"), "new asset");
    EXPECT_EQ(page().inventory_form->item.type, "bank account");
    EXPECT_FALSE(shown("inv-modal-qty")) << "a bank account holds money, not units";
    EXPECT_FALSE(shown("inv-modal-delete-trigger"));
    EXPECT_EQ(text_of("inv-modal-submit"), "add asset");
    click("inv-modal-type-trigger");
    click("inv-type-opt-vehicle");
    EXPECT_TRUE(shown("inv-modal-qty"));
    type_into("inv-modal-qty", "2");
    click("inv-modal-type-trigger");
    click("inv-type-opt-cash");
    EXPECT_FALSE(shown("inv-modal-qty"));
    EXPECT_EQ(page().inventory_form->item.quantity, "2") << "what was typed stays, unsent";
}

TEST_F(InventoryPageTest, AnInvalidItemIsNotSentAndKeepsWhatWasTyped) {
    click("inv-add-debt-btn");
    EXPECT_EQ(text_of("inv-modal-title"), "new debt");
    EXPECT_TRUE(shown("inv-modal-payments"));
    type_into("inv-modal-amount", "12.345");
    click("inv-modal-submit");
    EXPECT_EQ(writes(), 0u);
    ASSERT_TRUE(page().inventory_form);
    EXPECT_EQ(text_of("inv-modal-error"), "Check the name, value and optional fields.");
    click("inv-modal-curr-trigger");
    click("inv-modal-curr-USD");
    EXPECT_TRUE(page().inventory_form->error.empty()) << "a choice clears the message";
    EXPECT_EQ(page().inventory_form->item.currency, format::Currency::USD);
    EXPECT_EQ(page().inventory_form->item.amount, "12.345");
}

TEST_F(InventoryPageTest, DeletingAsksFirstAndShowsTheFormsValues) {
    click("edit-debt-d1");
    EXPECT_EQ(text_of("inv-modal-title"), "edit debt");
    type_into("inv-modal-amount", "abc");
    click("inv-modal-delete-trigger");
    EXPECT_EQ(text_of("inv-modal-title"), "delete debt");
    EXPECT_EQ(text_of("inv-confirm-name"), "Car loan");
    EXPECT_EQ(text_of("inv-confirm-amount"), std::string(format::ABSENT)) << "the edited, unreadable amount";
    click("inv-modal-cancel");
    EXPECT_EQ(text_of("inv-modal-title"), "edit debt") << "back returns to the form";
    click("inv-modal-cancel");
    EXPECT_FALSE(page().inventory_form);
}

TEST_F(InventoryPageTest, AConflictLocksTheDialogUntilItIsClosed) {
    server_.http().route("DELETE", "/api/v1/debts/d1", testing::json_response(409, R"({"message":"stale"})"));
    click("edit-debt-d1");
    click("inv-modal-delete-trigger");
    click("inv-modal-confirm-delete");
    ASSERT_TRUE(page().inventory_form);
    EXPECT_TRUE(page().inventory_form->conflict);
    EXPECT_EQ(text_of("inv-modal-error"),
              "This item changed or was removed in another browser. Close this form to load the latest inventory.");
    EXPECT_EQ(text_of("inv-modal-title"), "delete debt") << "a failed delete stays on the confirmation";
    EXPECT_FALSE(enabled("inv-modal-confirm-delete"));
    EXPECT_EQ(text_of("inv-modal-cancel"), "close");
    const std::size_t before = server_.http().requests().size();
    click("inv-modal-cancel");
    EXPECT_FALSE(page().inventory_form);
    EXPECT_GT(server_.http().requests().size(), before) << "closing loads the latest inventory";
}

TEST_F(InventoryPageTest, ALateResultChangesOnlyTheFormThatStartedIt) {
    testing::CannedResponse slow = testing::json_response(422, R"({"message":"Refused."})");
    slow.delay = std::chrono::milliseconds(300);
    server_.http().route("DELETE", "/api/v1/debts/d1", slow);
    click("edit-debt-d1");
    click("inv-modal-delete-trigger");
    act_now([](NorvexView& v, NorvexView::Cx& cx) { v.inventory_page->confirm_delete_item(v, cx); });
    ASSERT_TRUE(page().inventory_form->saving);
    act_now([](NorvexView& v, NorvexView::Cx& cx) {
        // A save in flight keeps the dialog; the result then finds another one open.
        v.inventory_page->inventory_form.reset();
        v.inventory_page->add_asset(v, cx);
    });
    ASSERT_TRUE(t_.run_until_idle());
    ASSERT_TRUE(page().inventory_form);
    EXPECT_TRUE(page().inventory_form->error.empty()) << "the debt's refusal is not the new asset's";
    EXPECT_FALSE(page().inventory_form->saving);
}

class InventoryScreenshots : public testing::ViewHarness {
protected:
    InventoryScreenshots() : ViewHarness({.account = inventory_account(), .real_fonts = true}) {}
};

TEST_F(InventoryScreenshots, PageAndDialog) {
    unlock();
    for (Locale locale : {Locale::En, Locale::Ro}) {
        const std::string suffix = locale == Locale::En ? "en" : "ro";
        act([locale](NorvexView& v, NorvexView::Cx& cx) { v.set_locale(locale, cx); });
        click("nav-inventory");
        screenshot("inventory_page_" + suffix);
        click("edit-asset-a1");
        click("inv-modal-type-trigger");
        screenshot("inventory_dialog_asset_" + suffix);
        act([](NorvexView& v, NorvexView::Cx& cx) { v.inventory_page->close_item_dialog(v, cx); });
        click("edit-debt-d1");
        click("inv-modal-delete-trigger");
        screenshot("inventory_dialog_delete_" + suffix);
        act([](NorvexView& v, NorvexView::Cx& cx) { v.inventory_page->close_item_dialog(v, cx); });
    }
}

}  // namespace
}  // namespace norvex
