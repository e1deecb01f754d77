// The inventory page and its asset and debt dialog end to end on the sample
// account: the tiles and tables against the core's own figures, adding,
// editing and deleting items with the totals and the dashboard's net worth
// following, the dialog's two faces, and how a save or deletion can end.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "main/task_outcomes.h"
#include "api/jobs/timers.h"
#include "money/format.h"
#include "money/format_dates.h"
#include "pages/dashboard/dashboard_page.h"
#include "pages/inventory/inventory_page.h"
#include "support/view_harness.h"

namespace norvex {
namespace {

using format::Currency;

class InventoryPageTest : public testing::SampleView {
protected:
    // The options are a parameter so that a derived fixture can run the same set-up on a
    // differently configured sample.
    explicit InventoryPageTest(testing::HarnessOptions options = testing::sample_options())
        : SampleView(std::move(options)) {}
    void SetUp() override {
        SampleView::SetUp();
        click("nav-inventory");
    }
    // Fetched from the view at each call, so a test sees the page's current state after every
    // action.
    InventoryPage& page() { return *view().inventory_page; }
    // Scrolls the page until `id` lies in the window: the lists build only
    // their rows near it.
    void bring_into_view(std::string_view id) {
        // Scrolling may build further rows and shift the target, so the position is read again on
        // each pass, up to four times. The wheel distance aims the element's top at 300: an
        // element at y 900 scrolls by 600, one at y 100 scrolls back by 200. An element already in
        // the window is not scrolled at all.
        for (int i = 0; i < 4 && !ui::testing::center_of(window(), id); ++i) {
            const ui::testing::ElementRef element = ui::testing::find(window(), id);
            ASSERT_TRUE(element) << id;
            ASSERT_TRUE(ui::testing::wheel(window(), "workspace-main-scroll-1", 0, element.rect().y - 300)) << id;
            ASSERT_TRUE(t_.run_until_idle());
        }
    }
    // Hides the base class's click so that clicks made by these tests scroll to their target
    // first. When scrolling fails, the assertion returns before the click, and the failure names
    // the id that was not found.
    void click(std::string_view id) {
        ASSERT_NO_FATAL_FAILURE(bring_into_view(id));
        SampleView::click(id);
    }
    // Formats with the view's current locale and currency, so expected texts follow a test that
    // switches either one. The amount is optional, so a total that could not be valued is passed
    // on to the formatter as it is.
    std::string money(std::optional<int128::i128> cents) {
        return format::money(view().preferences.locale, cents, view().display_currency);
    }
    // Computed anew from the loaded dashboard data, never taken from the page, so it can show up
    // figures the page kept for too long.
    InventoryFigures fresh() {
        return compute_inventory_figures(*view().dashboard, view().preferences.locale, view().display_currency);
    }
    // The net worth the dashboard computes from the loaded data.
    std::optional<int128::i128> dashboard_net_worth() {
        // The scenario and the draft are taken from the dashboard page itself, so this is computed
        // from the same inputs that page currently holds.
        const DashboardPage& dash = *view().dashboard_page;
        return view()
            .dashboard
            ->compute_view(view().preferences.locale, view().display_currency, dash.runway_scenario,
                           dash.doomsday_draft)
            .balances.net_worth;
    }
    // The page's tiles and debts total read what the core computes now.
    void expect_tiles_match_core() {
        // Checks in two steps: first that the figures the page keeps equal a fresh computation,
        // then that the texts drawn show those figures. A stale cache fails the first step, a tile
        // bound to the wrong total fails the second. The debts total is checked twice because it
        // appears both in a tile and under the debts table.
        const InventoryFigures figures = fresh();
        ASSERT_NE(page().shown_figures(), nullptr);
        EXPECT_EQ(*page().shown_figures(), figures) << "the kept figures are what a fresh computation gives";
        EXPECT_EQ(text_of("inv-tile-assets-value"), money(figures.balances.assets_total));
        EXPECT_EQ(text_of("inv-tile-debts-value"), money(figures.balances.debts_total));
        EXPECT_EQ(text_of("inv-tile-net-value"), money(figures.balances.net_worth));
        EXPECT_EQ(text_of("inv-tile-liquid-value"), money(figures.balances.liquid_total));
        EXPECT_EQ(text_of("inv-debts-total"), money(figures.balances.debts_total));
    }
    // For fields that already hold text, as in an edit dialog: the click gives the field the
    // focus, Ctrl+A selects its content and the typing replaces it. Without the selection the new
    // text would be added to the old amount.
    void replace_text(std::string_view id, std::string_view text) {
        ASSERT_TRUE(ui::testing::click(window(), id)) << id;
        ui::testing::press_ctrl(window(), 'a');
        ui::testing::type(window(), text);
        ASSERT_TRUE(t_.run_until_idle());
    }
    // Counts the requests of the whole test that are not GET, so callers take the count just
    // before an action and compare it afterwards. An unchanged count proves that nothing was sent.
    std::size_t writes() {
        std::size_t count = 0;
        for (const auto& request : server_.http().requests()) count += request.method != "GET";
        return count;
    }
    // The stored item of that kind named `name`, decrypted as the page reads it.
    std::optional<inventory::Item> loaded(bool debt, std::string_view name) {
        // The first item with that name wins, so tests give the items they add names of their own.
        // A copy is returned, which stays valid when a later reload replaces the lists.
        for (const inventory::Item& item : debt ? view().dashboard->debts : view().dashboard->assets) {
            if (item.name == name) return item;
        }
        return std::nullopt;
    }
};

TEST_F(InventoryPageTest, ShowsWhatTheCoreComputesInEveryDisplayCurrency) {
    // The currency is changed through the page's own menu, so each round also covers the select
    // and the recomputation that follows it.
    for (Currency currency : {Currency::EUR, Currency::HUF, Currency::RON}) {
        SCOPED_TRACE(std::string(format::currency_code(currency)));
        click("inv-currency-select");
        click("inv-currency-select-opt-" + std::string(format::currency_code(currency)));
        EXPECT_EQ(view().display_currency, currency);
        expect_tiles_match_core();
        // Without a value on both sides, two absent totals would format alike and the comparison
        // above would pass without proving anything.
        ASSERT_TRUE(fresh().balances.net_worth) << "the sample values everything";
        // The lists build the rows near the view: each is scrolled to.
        for (const char* row : {"inv-debt-row-debt-mortgage", "inv-asset-row-asset-flat", "inv-portfolio-row"}) {
            ViewHarness::bring_into_view(row);
            EXPECT_TRUE(shown(row)) << row;
        }
        // The group is taken by position, the third in the figures, while the row is found by
        // name, so this also ties the order of the groups to the row drawn. The row holds more
        // than the total, hence the search inside its text.
        EXPECT_EQ(text_of("inv-grp-row-real estate").find(money(fresh().groups.at(2).total)) != std::string::npos,
                  true);
    }
    EXPECT_EQ(text_of("inv-tile-assets").find("6 items") != std::string::npos, true) << "five assets and the portfolio";
    // The expected time comes from the server's account, not from the page, so the note must
    // reflect what was loaded.
    const std::string updated =
        "· manual inventory updated " +
        format::format_timestamp(Locale::En, server_.account().inventory_updated_at.value(), "%H:%M");
    EXPECT_NE(text_of("inventory-page").find(updated), std::string::npos) << "the subtitle's update note";
}

TEST_F(InventoryPageTest, AddingAnAssetAndADebtMovesTheTotalsAndTheNetWorth) {
    // Taken before anything is added, since the later checks measure differences and not absolute
    // totals.
    const std::optional<int128::i128> net_before = dashboard_net_worth();
    ASSERT_TRUE(net_before);

    click("inv-add-asset-btn");
    type_into("inv-modal-name", "Gold coins");
    click("inv-modal-type-trigger");
    click("inv-type-opt-other");
    type_into("inv-modal-amount", "2500");
    click("inv-modal-submit");
    EXPECT_FALSE(page().inventory_form) << "the dialog closes";
    EXPECT_EQ(text_of("inv-message"), "Asset saved.");
    EXPECT_EQ(server_.account().assets.size(), 6u) << "the stand-in keeps it";
    ASSERT_TRUE(loaded(false, "Gold coins")) << "the reload brings it back decrypted";
    expect_tiles_match_core();
    const std::optional<int128::i128> net_with_asset = dashboard_net_worth();
    ASSERT_TRUE(net_with_asset);
    // 2500 typed is 250,000 cents. The difference is exact because a new item starts in the
    // display currency, so no exchange rate comes into it.
    EXPECT_EQ(*net_with_asset - *net_before, 250000) << "2,500.00 in the display currency";

    click("inv-add-debt-btn");
    type_into("inv-modal-name", "Phone instalments");
    type_into("inv-modal-amount", "600");
    type_into("inv-modal-payments", "10");
    click("inv-modal-submit");
    EXPECT_EQ(text_of("inv-message"), "Debt saved.");
    // The debt is looked up by name first because its row is identified by the stored id, which
    // the test learns only from the reloaded data.
    const std::optional<inventory::Item> debt = loaded(true, "Phone instalments");
    ASSERT_TRUE(debt);
    EXPECT_EQ(debt->payments_remaining, "10");
    // A row outside the built range would count as not shown, so the debts list is scrolled to
    // before its row is checked.
    ASSERT_NO_FATAL_FAILURE(bring_into_view("inv-debts"));
    EXPECT_TRUE(shown("inv-debt-row-" + debt->id));
    expect_tiles_match_core();
    ASSERT_TRUE(dashboard_net_worth());
    // A debt lowers the net worth, so the operands are the other way round: the value with the
    // asset less the value now is 600.00, or 60,000 cents.
    EXPECT_EQ(*net_with_asset - *dashboard_net_worth(), 60000);

    click("nav-dashboard");
    EXPECT_EQ(text_of("dash-net-worth"), money(dashboard_net_worth())) << "the dashboard shows the same net worth";
}

TEST_F(InventoryPageTest, EditingAndDeletingAnItemReachTheServerAndThePage) {
    click("edit-asset-asset-savings");
    EXPECT_EQ(text_of("inv-modal-title"), "edit asset");
    EXPECT_EQ(text_of("inv-modal-submit"), "save changes");
    replace_text("inv-modal-amount", "13000");
    click("inv-modal-submit");
    EXPECT_EQ(text_of("inv-message"), "Asset saved.");
    ASSERT_TRUE(loaded(false, "Emergency savings"));
    // Both sides are parsed to cents, so the check is on the value and does not depend on how the
    // amount is written in the stored item.
    EXPECT_EQ(format::cents(loaded(false, "Emergency savings")->amount), format::cents("13000"));
    expect_tiles_match_core();

    click("edit-debt-debt-car");
    // Deletion takes two steps: this button only turns the dialog into a confirmation, and the
    // request goes out with the confirming click.
    click("inv-modal-delete-trigger");
    EXPECT_EQ(text_of("inv-modal-title"), "delete debt");
    EXPECT_EQ(text_of("inv-modal-confirm-delete"), "permanently delete");
    click("inv-modal-confirm-delete");
    EXPECT_FALSE(page().inventory_form);
    EXPECT_EQ(text_of("inv-message"), "Debt deleted.");
    EXPECT_EQ(server_.account().debts.size(), 1u);
    // The order matters for the check on the deleted row: a list that is not built shows no rows
    // at all. Scrolling there and finding the mortgage first proves that the car loan is really
    // gone.
    ASSERT_NO_FATAL_FAILURE(bring_into_view("inv-debts"));
    EXPECT_TRUE(shown("inv-debt-row-debt-mortgage"));
    EXPECT_FALSE(shown("inv-debt-row-debt-car"));
    expect_tiles_match_core();
}

TEST_F(InventoryPageTest, TheAssetDialogShowsTheFieldsOfItsType) {
    // Follows one form through three types, bank account, vehicle and cash, to show that the type
    // decides whether the quantity field is drawn while the form keeps the value behind it.
    click("inv-add-asset-btn");
    ASSERT_TRUE(page().inventory_form);
    EXPECT_EQ(text_of("inv-modal-title"), "new asset");
    EXPECT_EQ(page().inventory_form->item.type, "bank account");
    EXPECT_EQ(page().inventory_form->item.currency, view().display_currency);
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

// The payments left are stored and checked as typed less the white space
// around them; white space inside the number is still refused.
TEST_F(InventoryPageTest, ThePaymentsLeftAreTakenWithoutTheWhiteSpaceAroundThem) {
    // An empty `saved` marks an input that must be refused; otherwise it is the exact text
    // expected in the stored item.
    struct Case {
        std::string name, typed;
        std::optional<std::string> saved;
    };
    const Case cases[] = {
        {"Phone", " 12 ", "12"},
        {"Laptop", "\t7", "7"},
        {"Bike", "1 2", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        click("inv-add-debt-btn");
        type_into("inv-modal-name", c.name);
        type_into("inv-modal-amount", "600");
        // The text is set on the input directly and not typed key by key, so the tab and the
        // spaces arrive in the field exactly as written in the table.
        act([&](NorvexView& v, NorvexView::Cx& cx) {
            set_input_text(v.inventory_page->inventory_payments_input, c.typed, cx.app());
        });
        // Counted after the form is filled in, so only the submit itself can change it. The cases
        // before this one have already written to the server.
        const std::size_t before = writes();
        click("inv-modal-submit");
        if (!c.saved) {
            EXPECT_EQ(writes(), before);
            EXPECT_EQ(text_of("inv-modal-error"), "Check the name, value and optional fields.");
            EXPECT_EQ(page().inventory_payments_input.read().text(), c.typed) << "what was typed stays";
            // A refused form stays open, so it is closed here for the next case to start from the
            // page with a new form.
            act([](NorvexView& v, NorvexView::Cx& cx) { v.inventory_page->close_inventory_modal(v, cx); });
            continue;
        }
        EXPECT_EQ(text_of("inv-message"), "Debt saved.");
        const std::optional<inventory::Item> debt = loaded(true, c.name);
        ASSERT_TRUE(debt);
        EXPECT_EQ(debt->payments_remaining, *c.saved);
    }
}

// The words after the number of payments left agree with it in each
// language: Hungarian keeps the singular after a number, Romanian puts "de"
// before the noun from twenty on.
TEST_F(InventoryPageTest, ThePaymentsLeftAgreeWithTheirNumber) {
    // Maps a number of payments to the row that shows it. The sample's car loan already has 14
    // left; the loop below adds loans with 1 and 20, so the three rows serve all the language
    // cases.
    std::map<std::string, std::string> row_of{{"14", "inv-debt-row-debt-car"}};
    for (const char* payments : {"1", "20"}) {
        const std::string name = std::string("Loan ") + payments;
        click("inv-add-debt-btn");
        type_into("inv-modal-name", name);
        type_into("inv-modal-amount", "600");
        act([&](NorvexView& v, NorvexView::Cx& cx) {
            set_input_text(v.inventory_page->inventory_payments_input, payments, cx.app());
        });
        click("inv-modal-submit");
        const std::optional<inventory::Item> debt = loaded(true, name);
        ASSERT_TRUE(debt);
        row_of[payments] = "inv-debt-row-" + debt->id;
    }
    // 1, 14 and 20 stand for the singular, the plain plural and the Romanian form with "de". The
    // rows are not edited between cases; only the locale changes, so the wording must be rebuilt
    // from the same stored number.
    struct Case {
        Locale locale;
        const char* payments;
        const char* shown;
    } cases[] = {
        {Locale::En, "1", "1 payment left"},        {Locale::En, "14", "14 payments left"},
        {Locale::Hu, "14", "14 hátralévő részlet"}, {Locale::Hu, "20", "20 hátralévő részlet"},
        {Locale::Ro, "1", "1 plată rămasă"},        {Locale::Ro, "14", "14 plăți rămase"},
        {Locale::Ro, "20", "20 de plăți rămase"},
    };
    ASSERT_NO_FATAL_FAILURE(bring_into_view("inv-debts"));
    for (const Case& c : cases) {
        act([&](NorvexView& v, NorvexView::Cx& cx) { v.set_locale(c.locale, cx); });
        const std::string row = text_of(row_of.at(c.payments));
        EXPECT_NE(row.find(std::string("· ") + c.shown), std::string::npos) << row;
        // The search above would also accept a plural, since "14 hátralévő részletek" contains "14
        // hátralévő részlet". Only this second check rules the plural ending out.
        if (c.locale == Locale::Hu) {
            EXPECT_EQ(row.find("részletek"), std::string::npos) << row;
        }
    }
}

TEST_F(InventoryPageTest, AnInvalidItemIsNotSentAndKeepsWhatWasTyped) {
    click("inv-add-debt-btn");
    EXPECT_EQ(text_of("inv-modal-title"), "new debt");
    EXPECT_EQ(page().inventory_form->item.type, "installment loan");
    EXPECT_TRUE(shown("inv-modal-payments"));
    // The amount stands as tall as the currency select beside it, on its line.
    const ui::Bounds amount = *window().bounds_of("inv-modal-amount");
    const ui::Bounds currency = *window().bounds_of("inv-modal-curr-trigger");
    EXPECT_EQ(amount.height, 46);
    EXPECT_EQ(amount.height, currency.height);
    EXPECT_EQ(amount.y, currency.y);
    // No name is typed and the amount has three decimals. The test asks only that the form is
    // refused as a whole, not which field caused it.
    type_into("inv-modal-amount", "12.345");
    const std::size_t before = writes();
    // The dialog's top edge is noted before the error appears. If the message took up new space, a
    // centred dialog would grow and its top would move.
    const float top = window().bounds_of("inv-modal")->y;
    click("inv-modal-submit");
    EXPECT_EQ(writes(), before);
    ASSERT_TRUE(page().inventory_form);
    EXPECT_EQ(text_of("inv-modal-error"), "Check the name, value and optional fields.");
    EXPECT_EQ(window().bounds_of("inv-modal")->y, top) << "the error line moves no field";
    // Changing one field clears the message but must leave the others alone: the amount still
    // reads 12.345 afterwards, ready to be corrected.
    click("inv-modal-curr-trigger");
    click("inv-modal-curr-USD");
    EXPECT_TRUE(page().inventory_form->error.empty()) << "a choice clears the message";
    EXPECT_EQ(page().inventory_form->item.currency, Currency::USD);
    EXPECT_EQ(page().inventory_form->item.amount, "12.345");
}

TEST_F(InventoryPageTest, DeletingAsksFirstAndShowsTheFormsValues) {
    click("edit-debt-debt-car");
    EXPECT_EQ(text_of("inv-modal-title"), "edit debt");
    // The edit is never saved. It makes the form differ from the stored debt, so the confirmation
    // shows which of the two it reads: the stored amount would be a number, the form's cannot be
    // parsed.
    replace_text("inv-modal-amount", "abc");
    click("inv-modal-delete-trigger");
    EXPECT_EQ(text_of("inv-modal-title"), "delete debt");
    EXPECT_EQ(text_of("inv-confirm-name"), "Car loan");
    EXPECT_EQ(text_of("inv-confirm-amount"), std::string(format::ABSENT)) << "the edited, unreadable amount";
    EXPECT_EQ(text_of("inv-modal-cancel"), "back");
    // The same button does two things. On the confirmation it goes back to the form, and on the
    // form it closes the dialog, so leaving from here takes two clicks. Neither sends a request,
    // and both debts remain.
    click("inv-modal-cancel");
    EXPECT_EQ(text_of("inv-modal-title"), "edit debt") << "back returns to the form";
    click("inv-modal-cancel");
    EXPECT_FALSE(page().inventory_form);
    EXPECT_EQ(server_.account().debts.size(), 2u);
}

TEST_F(InventoryPageTest, AFailedSaveKeepsTheDialogWithItsMessage) {
    // `error` is the text the dialog must show, and `conflict` says whether the form is beyond
    // saving and has to be closed.
    struct Case {
        const char* name;
        int status;
        std::string error;
        bool conflict;
    };
    const std::string conflict_text =
        "This item changed or was removed in another browser. Close this form to load the latest inventory.";
    // The same response body is sent in each case, so the table shows when it counts: 422 displays
    // the server's own "Refused.", while 409, 404 and 503 replace it with a fixed text.
    const Case cases[] = {
        {"changed elsewhere", 409, conflict_text, true},
        {"gone", 404, conflict_text, true},
        {"refused", 422, "Refused.", false},
        {"server down", 503, "The service is unavailable. Please try again.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server_.fail_route("PUT", "/api/v1/assets/*", c.status, R"({"message":"Refused."})");
        click("edit-asset-asset-car");
        replace_text("inv-modal-amount", "13500");
        click("inv-modal-submit");
        ASSERT_TRUE(page().inventory_form);
        EXPECT_EQ(text_of("inv-modal-error"), c.error);
        EXPECT_EQ(page().inventory_form->conflict, c.conflict);
        EXPECT_EQ(page().inventory_form->item.amount, "13500") << "what was typed stays";
        // After a conflict the form is based on an outdated item, so neither saving nor deleting
        // is offered and closing is the way out. After the other errors both stay enabled for
        // another try.
        EXPECT_EQ(enabled("inv-modal-submit"), !c.conflict);
        EXPECT_EQ(enabled("inv-modal-delete-trigger"), !c.conflict);
        EXPECT_EQ(text_of("inv-modal-cancel"), c.conflict ? "close" : "cancel");
        // Counted before the dialog closes. The comparison below works both ways: a conflict must
        // cause a further load, and any other error must not.
        const std::size_t loads = server_.count("GET", "/api/v1/assets");
        click("inv-modal-cancel");
        EXPECT_FALSE(page().inventory_form);
        EXPECT_EQ(server_.count("GET", "/api/v1/assets") > loads, c.conflict)
            << "closing after a conflict loads the latest inventory";
    }
    // Four saves failed and none may have added or removed an asset on the server.
    EXPECT_EQ(server_.account().assets.size(), 5u);
}

// "Debt deleted." is the page's: a dialog opened after it, here one that
// ends in a conflict, never shows it as its own result.
TEST_F(InventoryPageTest, ASavesNoticeStaysWithThePageAndNeverUnderTheNextDialog) {
    // A successful deletion is the simplest way to leave a real notice on the page before the next
    // dialog opens.
    click("edit-debt-debt-car");
    click("inv-modal-delete-trigger");
    click("inv-modal-confirm-delete");
    ASSERT_EQ(view().notice, "Debt deleted.");
    EXPECT_TRUE(shown("workspace-toast"));

    server_.fail_route("PUT", "/api/v1/assets/*", 409);
    click("edit-asset-asset-car");
    replace_text("inv-modal-amount", "13500");
    click("inv-modal-submit");
    ASSERT_TRUE(page().inventory_form && page().inventory_form->conflict);
    // The notice is still held by the view but drawn nowhere: not in the dialog, where it would
    // read as the result of the failed save, and not on the page behind it.
    EXPECT_EQ(view().notice, "Debt deleted.");
    EXPECT_FALSE(shown("inv-modal-toast"));
    EXPECT_FALSE(shown("workspace-toast"));
    click("inv-modal-cancel");
    EXPECT_TRUE(shown("workspace-toast")) << "back on the page that raised it";
}

// A new asset that the server refuses as a conflict does not exist: the
// form keeps what was typed, stays usable, and saving again adds it.
TEST_F(InventoryPageTest, AConflictOnANewAssetLeavesTheFormToSaveAgain) {
    // The failure answers one request only, so the first save meets the conflict and the second
    // reaches the account.
    server_.fail_route("POST", "/api/v1/assets", 409);
    click("inv-add-asset-btn");
    type_into("inv-modal-name", "Gold coins");
    type_into("inv-modal-amount", "2500");
    click("inv-modal-submit");
    ASSERT_TRUE(page().inventory_form);
    EXPECT_EQ(text_of("inv-modal-error"), CREATE_CONFLICT_MESSAGE);
    // For an edit the same status locks the form. Here there is no stored item to reload, so the
    // form must not be marked as in conflict, or the save button would be disabled.
    EXPECT_FALSE(page().inventory_form->conflict);
    EXPECT_TRUE(enabled("inv-modal-submit"));
    EXPECT_EQ(text_of("inv-modal-cancel"), "cancel");
    EXPECT_EQ(server_.account().assets.size(), 5u);

    click("inv-modal-submit");
    EXPECT_FALSE(page().inventory_form) << "the second save is taken";
    EXPECT_EQ(server_.account().assets.size(), 6u);
    EXPECT_TRUE(loaded(false, "Gold coins"));
}

// A page's notice raised while a dialog hides it waits unseen for as long
// as the dialog stays, then shows for its whole time once drawn.
TEST_F(InventoryPageTest, ANoticeRaisedBehindADialogShowsForItsWholeTimeOnceSeen) {
    // The dialog is opened first, so the notice is never drawn before the waiting starts.
    click("edit-asset-asset-car");
    act([](NorvexView& v, NorvexView::Cx& cx) { v.show_notice("New version available: v0.2.22", cx); });
    EXPECT_FALSE(shown("workspace-toast"));
    // Three times the normal duration: had the clock started when the notice was raised, it would
    // be long gone by now.
    t_.advance(jobs::NOTICE_DURATION * 3);
    ASSERT_TRUE(t_.run_until_idle());
    EXPECT_TRUE(view().notice) << "not seen, it is still waiting";
    click("inv-modal-cancel");
    EXPECT_TRUE(shown("workspace-toast"));
    // The end is bracketed closely: 100 ms before its time the notice must still show, and 200 ms
    // later, 100 ms past its time, it must be gone. A clock started any earlier than the first
    // drawing would fail the first check.
    t_.advance(jobs::NOTICE_DURATION - std::chrono::milliseconds(100));
    ASSERT_TRUE(t_.run_until_idle());
    EXPECT_TRUE(shown("workspace-toast")) << "its time runs from when it was drawn";
    t_.advance(std::chrono::milliseconds(200));
    ASSERT_TRUE(t_.run_until_idle());
    EXPECT_FALSE(view().notice);
    EXPECT_FALSE(shown("workspace-toast"));
}

TEST_F(InventoryPageTest, AConflictedDeleteStaysOnTheConfirmation) {
    server_.fail_route("DELETE", "/api/v1/debts/*", 409);
    click("edit-debt-debt-car");
    click("inv-modal-delete-trigger");
    click("inv-modal-confirm-delete");
    ASSERT_TRUE(page().inventory_form);
    EXPECT_TRUE(page().inventory_form->conflict);
    EXPECT_EQ(text_of("inv-modal-title"), "delete debt") << "a failed delete stays on the confirmation";
    EXPECT_FALSE(enabled("inv-modal-confirm-delete"));
    // Counted before closing, since the two ways out differ: the dialog's own close button reloads
    // after a conflict, while `close_item_dialog` just drops the form.
    const std::size_t loads = server_.count("GET", "/api/v1/debts");
    act([](NorvexView& v, NorvexView::Cx& cx) { v.inventory_page->close_item_dialog(v, cx); });
    EXPECT_FALSE(page().inventory_form);
    EXPECT_EQ(server_.count("GET", "/api/v1/debts"), loads) << "the frame's close control does not reload";
}

TEST_F(InventoryPageTest, WhileSavingTheDialogCannotBeClosedOrSavedAgain) {
    // Holding the answer keeps the form in its saving state for as long as the test needs to look
    // at it.
    server_.hold_route("PUT", "/api/v1/assets/*");
    click("edit-asset-asset-car");
    replace_text("inv-modal-amount", "13500");
    ASSERT_TRUE(ui::testing::click(window(), "inv-modal-submit"));
    ASSERT_TRUE(run_until_held("PUT", "/api/v1/assets/*"));
    EXPECT_EQ(text_of("inv-modal-submit"), "saving…");
    EXPECT_FALSE(enabled("inv-modal-cancel"));
    // Calls the methods directly because the disabled buttons would not let a click through. Both
    // must do nothing while the save is pending: the close would lose the result, and the submit
    // would send a second request.
    act_now([](NorvexView& v, NorvexView::Cx& cx) {
        v.inventory_page->close_item_dialog(v, cx);
        v.inventory_page->submit_inventory_item(v, cx);
    });
    EXPECT_TRUE(page().inventory_form) << "the frame's close waits for the result";
    server_.release_route("PUT", "/api/v1/assets/*");
    ASSERT_TRUE(t_.run_until_idle());
    EXPECT_FALSE(page().inventory_form);
    EXPECT_EQ(server_.count("PUT", "/api/v1/assets/*"), 1u) << "one save, not two";
}

TEST_F(InventoryPageTest, ALateResultChangesOnlyTheFormThatStartedIt) {
    // The route is both held and set to fail, so the refusal arrives only on release, after the
    // form that asked for it has been replaced.
    server_.fail_route("DELETE", "/api/v1/debts/*", 422, R"({"message":"Refused."})");
    server_.hold_route("DELETE", "/api/v1/debts/*");
    click("edit-debt-debt-car");
    click("inv-modal-delete-trigger");
    act_now([](NorvexView& v, NorvexView::Cx& cx) { v.inventory_page->confirm_delete_item(v, cx); });
    ASSERT_TRUE(page().inventory_form->saving);
    act_now([](NorvexView& v, NorvexView::Cx& cx) {
        // Only a session reset or a test can drop a saving form; the result
        // then finds another one open.
        v.inventory_page->inventory_form.reset();
        // The new form is open when the debt's answer comes in. A result applied to whichever form
        // is open would put "Refused." on this asset, so it must be matched to the form that sent
        // the request.
        v.inventory_page->add_asset(v, cx);
    });
    server_.release_route("DELETE", "/api/v1/debts/*");
    ASSERT_TRUE(t_.run_until_idle());
    ASSERT_TRUE(page().inventory_form);
    EXPECT_TRUE(page().inventory_form->error.empty()) << "the debt's refusal is not the new asset's";
    EXPECT_FALSE(page().inventory_form->saving);
}

// Runs on the sample options with their flag set and otherwise inherits the page set-up, so the
// tests below also start on the inventory page.
class InventoryScreenshots : public InventoryPageTest {
protected:
    InventoryScreenshots() : InventoryPageTest(testing::sample_options(true)) {}
};

TEST_F(InventoryScreenshots, PageAndDialogs) {
    for (Locale locale : {Locale::En, Locale::Ro}) {
        const std::string suffix = locale == Locale::En ? "en" : "ro";
        show_in(locale);
        visit(Page::Inventory);
        // A large wheel movement upwards brings the page back to its top, as the clicks of the
        // previous language may have left it scrolled down.
        ASSERT_TRUE(ui::testing::wheel(window(), "workspace-main-scroll-1", 0, -100000));
        ASSERT_TRUE(t_.run_until_idle());
        screenshot("inventory_page_" + suffix);
        click("inv-currency-select");
        screenshot("inventory_currency_menu_" + suffix);
        // A second click on the select closes its menu again, so it does not appear in the next
        // picture. The type menu below is closed the same way.
        click("inv-currency-select");
        click("edit-asset-asset-car");
        click("inv-modal-type-trigger");
        screenshot("inventory_dialog_asset_" + suffix);
        click("inv-modal-type-trigger");
        act([](NorvexView& v, NorvexView::Cx& cx) { v.inventory_page->close_item_dialog(v, cx); });
        click("inv-add-debt-btn");
        screenshot("inventory_dialog_new_debt_" + suffix);
        act([](NorvexView& v, NorvexView::Cx& cx) { v.inventory_page->close_item_dialog(v, cx); });
        click("edit-debt-debt-mortgage");
        click("inv-modal-delete-trigger");
        screenshot("inventory_dialog_delete_" + suffix);
        // On the confirmation the cancel button would only return to the form, so the dialog is
        // closed through the page's method, leaving the next language a page without a dialog.
        act([](NorvexView& v, NorvexView::Cx& cx) { v.inventory_page->close_item_dialog(v, cx); });
    }
}

// The four tiles stand in one line or two and two, never three and one, and
// their figures read in one size, stepped down together where the widest
// needs it: in each language, in euros and forints, in both windows.
TEST_F(InventoryScreenshots, TheTilesStandTwoAndTwoWithTheirFiguresInOneSize) {
    // The order matters to the checks below, which compare the first with the second tile and the
    // third with the fourth.
    const std::string tiles[] = {"inv-tile-assets", "inv-tile-debts", "inv-tile-net", "inv-tile-liquid"};
    for (Locale locale : {Locale::En, Locale::Hu, Locale::Ro}) {
        for (Currency currency : {Currency::EUR, Currency::HUF}) {
            act([locale, currency](NorvexView& v, NorvexView::Cx& cx) {
                v.set_locale(locale, cx);
                v.set_display_currency(currency, cx);
            });
            for (const ui::Size size : {ui::Size{1320, 880}, ui::Size{960, 640}}) {
                // Names both the trace and the image, as in "960x640_ro_HUF". Size, locale and
                // currency are all part of it, so the twelve combinations do not overwrite each
                // other's pictures.
                const std::string where = std::to_string(int(size.width)) + "x" + std::to_string(int(size.height)) +
                                          "_" +
                                          (locale == Locale::En   ? "en"
                                           : locale == Locale::Hu ? "hu"
                                                                  : "ro") +
                                          "_" + std::string(format::currency_code(currency));
                SCOPED_TRACE(where);
                // The new size has to be laid out and drawn before the tiles are measured,
                // otherwise the bounds would still be those of the previous size.
                window().resize(size);
                window().draw();
                std::vector<ui::Bounds> at;
                std::vector<float> sizes;
                for (const std::string& tile : tiles) {
                    at.push_back(ui::testing::find(window(), tile).rect());
                    // The size is read from the text inside the value element, its first child, as
                    // that is where the figure's own style is found.
                    sizes.push_back(ui::testing::find(window(), tile + "-value").child(0).text_style().size);
                }
                EXPECT_EQ(at[0].y, at[1].y) << "assets and debts side by side";
                EXPECT_EQ(at[2].y, at[3].y) << "net worth and liquid side by side";
                // Together with the two checks above this excludes three and one: there the third
                // tile shares the first line but the fourth does not, so the comparison of those
                // two fails.
                EXPECT_TRUE(at[2].y == at[0].y || at[2].y >= at[0].bottom()) << "one line, or two and two";
                for (std::size_t i = 1; i < sizes.size(); ++i) EXPECT_EQ(sizes[i], sizes[0]) << tiles[i];
                auto image = ui::render_window(window());
                ASSERT_TRUE(image) << image.error();
                ASSERT_TRUE(ui::save_png(*image, testing::screenshot_path("inventory_tiles_" + where)));
            }
        }
    }
    // Puts the window back to the larger of the two sizes after the loop has ended on the smaller
    // one.
    window().resize({1320, 880});
}

}  // namespace
}  // namespace norvex
