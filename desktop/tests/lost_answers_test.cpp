// A new record whose save reached the server but whose answer did not reach
// the program, on the sample account against the stand-in server, which
// stores the record and then loses (or holds) its answer: every dialog that
// creates says only that the record may be saved, keeps what was typed, and
// its next save finds the record and ends as a save does, with the record
// there once. A look-up that fails claims nothing, and one that comes late
// speaks only to the form that started it. Values edited between the tries
// are saved onto the record found.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "api/jobs/creates.h"
#include "dialogs/dividend_dialog.h"
#include "dialogs/groups_dialog.h"
#include "dialogs/holding_dialog.h"
#include "dialogs/portfolio_dialogs.h"
#include "dialogs/portfolio_modals.h"
#include "dialogs/trade_dialog.h"
#include "main/task_outcomes.h"
#include "pages/brokers/brokers_page.h"
#include "pages/income/income_page.h"
#include "pages/inventory/inventory_page.h"
#include "pages/portfolio/portfolio_page.h"
#include "planning/income_report.h"
#include "planning/inventory.h"
#include "portfolio/decode.h"
#include "support/sample_portfolio.h"
#include "support/view_harness.h"

namespace norvex {
namespace {

namespace pm = portfolio_modals;

const std::string UNANSWERED(jobs::CREATE_UNANSWERED_MESSAGE);

template <class Records>
std::size_t count_id(const Records& records, const std::string& id) {
    return static_cast<std::size_t>(
        std::count_if(records.begin(), records.end(), [&](const auto& record) { return record.id == id; }));
}

class LostAnswersTest : public testing::SampleView {
protected:
    explicit LostAnswersTest(testing::HarnessOptions options = testing::sample_options())
        : SampleView(std::move(options)) {}
    void set(const NorvexView::Input& input, std::string_view text) {
        act([&](NorvexView&, NorvexView::Cx& cx) { set_input_text(input, text, cx.app()); });
    }
    PortfolioDialogs& dialogs() { return *view().portfolio_dialogs; }
    const portfolio::PortfolioHolding& first_holding() {
        return view().dashboard->portfolio->portfolio.holdings.front();
    }
    // Saves with `save` while the stand-in loses the answer of the create
    // (`method`, `route`): the dialog stays and says only that the record may
    // be saved; the next save finds it and ends as a save does, with `notice`.
    void save_through_lost_answer(const std::string& method, const std::string& route, std::string_view save,
                                  std::string_view error, std::string_view notice) {
        server_.lose_answer(method, route);
        click(save);
        ASSERT_EQ(text_of(error), UNANSWERED);
        ASSERT_TRUE(shown(save)) << "the dialog stays";
        click(save);
        EXPECT_EQ(view().notice, notice);
        EXPECT_FALSE(shown(save)) << "the dialog closed";
    }
    // How many records of that id the stand-in keeps in the holdings' lists.
    template <class List>
    std::size_t in_holdings(const std::string& id, List list) {
        std::size_t found = 0;
        for (const portfolio::WirePortfolioHolding& holding : server_.account().portfolio.holdings) {
            found += count_id(list(holding), id);
        }
        return found;
    }
};

// The case as it was met: a new debt saved while the answer went missing.
TEST_F(LostAnswersTest, ANewDebtWhoseAnswerWasLostIsSavedOnceBySavingAgain) {
    show_page(Page::Inventory);
    InventoryPage& page = *view().inventory_page;
    const std::size_t debts = server_.account().debts.size();
    server_.lose_answer("POST", "/api/v1/debts");
    press("inv-add-debt-btn");
    type_into("inv-modal-name", "Phone instalments");
    type_into("inv-modal-amount", "600");
    press("inv-modal-submit");
    ASSERT_TRUE(page.inventory_form);
    const std::string id = page.inventory_form->item.id;
    EXPECT_EQ(text_of("inv-modal-error"), UNANSWERED) << "no claim that nothing was saved";
    EXPECT_EQ(page.inventory_form->item.name, "Phone instalments") << "what was typed stays";
    EXPECT_FALSE(page.inventory_form->conflict);
    EXPECT_TRUE(enabled("inv-modal-submit"));
    EXPECT_EQ(count_id(server_.account().debts, id), 1u) << "the stand-in stored it all the same";

    press("inv-modal-submit");
    EXPECT_FALSE(page.inventory_form) << "the second save finds the debt and counts as done";
    EXPECT_EQ(text_of("inv-message"), "Debt saved.");
    EXPECT_EQ(view().notice, "Debt saved.");
    EXPECT_EQ(server_.account().debts.size(), debts + 1) << "one debt, not two";
    EXPECT_EQ(count_id(view().dashboard->debts, id), 1u) << "the page shows it";
}

// When the server refuses the new record and then cannot be asked whether
// it has it, nothing is claimed either way and the form may save again.
TEST_F(LostAnswersTest, ALookUpThatFailsLeavesTheFormToSaveAgain) {
    show_page(Page::Inventory);
    InventoryPage& page = *view().inventory_page;
    server_.fail_route("POST", "/api/v1/assets", 409);
    server_.fail_route("GET", "/api/v1/assets", 503);
    press("inv-add-asset-btn");
    type_into("inv-modal-name", "Gold coins");
    type_into("inv-modal-amount", "2500");
    press("inv-modal-submit");
    ASSERT_TRUE(page.inventory_form);
    EXPECT_EQ(text_of("inv-modal-error"), jobs::CREATE_UNCHECKED_MESSAGE);
    EXPECT_NE(text_of("inv-modal-error"), CREATE_CONFLICT_MESSAGE);
    EXPECT_FALSE(page.inventory_form->conflict);
    EXPECT_TRUE(enabled("inv-modal-submit"));

    press("inv-modal-submit");
    EXPECT_FALSE(page.inventory_form);
    EXPECT_EQ(text_of("inv-message"), "Asset saved.");
}

// The date of a new entry moved to another year after the lost try: the
// entry is looked for in both years, found in the first, and moved by the
// edit that brings the later date onto it.
TEST_F(LostAnswersTest, ANewIncomeEntryIsFoundUnderTheYearItWasFirstSentFor) {
    show_page(Page::Income);
    IncomePage& page = *view().income_page;
    server_.lose_answer("PUT", "/api/v1/income/*");
    press("inc-add-entry-btn");
    ASSERT_TRUE(page.income_form && page.income_form->draft);
    const std::string id = page.income_form->draft->id;
    type_into("inc-modal-source", "Consulting");
    type_into("inc-modal-amount", "250");
    set(page.income_date_input, "2024-05-02");
    press("inc-modal-submit-btn");
    ASSERT_TRUE(page.income_form);
    EXPECT_EQ(text_of("inc-modal-error"), UNANSWERED);

    set(page.income_date_input, "2025-03-02");
    press("inc-modal-submit-btn");
    EXPECT_FALSE(page.income_form) << "found under 2024";
    EXPECT_EQ(view().notice, "Changes saved.");
    const testing::FakeAccount stored = server_.account();
    std::size_t kept = 0;
    for (const auto& [year, response] : stored.income) kept += count_id(response.entries, id);
    EXPECT_EQ(kept, 1u);
    EXPECT_EQ(count_id(stored.income.at(2025).entries, id), 1u) << "under the date typed last";
}

// The look-up is held while the user cancels the dialog and opens another:
// the broker is there, so the page says it was added, and the form open now
// keeps its own state.
TEST_F(LostAnswersTest, ALateLookUpSpeaksOnlyToTheFormThatStartedIt) {
    click("nav-investments-toggle");
    click("nav-sub-brokers");
    BrokersPage& page = *view().brokers_page;
    server_.lose_answer("PUT", "/api/v1/brokers/*");
    click("brk-add-btn");
    type_into("brk-modal-name", "Harbor Trading");
    const std::string id = page.broker_form->broker.id;
    click("brk-modal-save");
    ASSERT_TRUE(page.broker_form);
    EXPECT_EQ(text_of("brk-modal-error"), UNANSWERED);

    ASSERT_TRUE(click_until_held("brk-modal-save", "GET", "/api/v1/brokers"));
    act_now([](NorvexView& v, NorvexView::Cx& cx) {
        v.brokers_page->cancel_broker_modal(v, cx);
        v.brokers_page->open_broker_modal(v, std::nullopt, cx);
    });
    ASSERT_TRUE(page.broker_form);
    const std::uint64_t reopened = page.broker_form->instance;
    release_held("GET", "/api/v1/brokers");
    ASSERT_TRUE(page.broker_form);
    EXPECT_EQ(page.broker_form->instance, reopened);
    EXPECT_TRUE(page.broker_form->error.empty()) << "nothing of the other save is said here";
    EXPECT_FALSE(page.broker_form->saving);
    EXPECT_EQ(page.brokers_message, "Broker added.");
    EXPECT_EQ(view().notice, "Broker added.");
    std::size_t stored = 0;
    for (const portfolio::Broker& broker : view().dashboard->portfolio->brokers) stored += broker.id == id;
    EXPECT_EQ(stored, 1u);
}

TEST_F(LostAnswersTest, ANewHoldingIsAddedOnce) {
    act([](NorvexView& v, NorvexView::Cx& cx) { open_holding_modal(v, std::nullopt, cx); });
    ASSERT_TRUE(dialogs().holding_form);
    HoldingForm& form = *dialogs().holding_form;
    const std::string id = form.holding_id;
    act([](NorvexView& v, NorvexView::Cx& cx) {
        choose_holding_option(v, static_cast<std::uint32_t>(pm::ModalSelect::HoldingBroker),
                              std::string(testing::SAMPLE_RO_BROKER), cx);
        choose_holding_option(v, static_cast<std::uint32_t>(pm::ModalSelect::HoldingIssuer), "IE", cx);
    });
    set(form.ticker_input, "IWDA");
    set(form.exchange_input, "AEX");
    set(form.name_input, "MSCI World");
    save_through_lost_answer("PUT", "/api/v1/portfolio/holdings/*", "hold-submit-save", "hold-error",
                             "Holding added. Record a buy to enter your units and cost.");
    EXPECT_EQ(view().portfolio_page->selected_holding, id) << "its page opens, as after any add";
    EXPECT_EQ(count_id(server_.account().portfolio.holdings, id), 1u);
}

TEST_F(LostAnswersTest, ANewTradeIsRecordedOnce) {
    const std::string holding_id = first_holding().id;
    act([&](NorvexView& v, NorvexView::Cx& cx) { open_trade_modal(v, holding_id, std::nullopt, cx); });
    ASSERT_TRUE(dialogs().trade_form);
    TradeForm& form = *dialogs().trade_form;
    const std::string id = form.trade_id;
    set(form.date_input, "2026-02-10");
    set(form.units_input, "3");
    set(form.price_input, "101");
    save_through_lost_answer("PUT", "/api/v1/portfolio/holdings/*/*/*", "trade-submit-save", "trade-modal-error",
                             "Portfolio updated.");
    EXPECT_EQ(in_holdings(id, [](const auto& h) { return h.transactions; }), 1u);
}

TEST_F(LostAnswersTest, ANewDividendIsRecordedOnce) {
    const std::string holding_id = first_holding().id;
    act([&](NorvexView& v, NorvexView::Cx& cx) { open_dividend_modal(v, holding_id, std::nullopt, cx); });
    ASSERT_TRUE(dialogs().dividend_form);
    DividendForm& form = *dialogs().dividend_form;
    const std::string id = form.dividend_id;
    set(form.gross_input, "100");
    set(form.withheld_input, "10");
    save_through_lost_answer("PUT", "/api/v1/income/*", "div-submit-save", "div-error", "Dividend updated.");
    EXPECT_EQ(in_holdings(id, [](const auto& h) { return h.dividends; }), 1u);
}

// A new group is made under one id for all its tries: the second save finds
// the first instead of adding a group of the same name.
TEST_F(LostAnswersTest, ANewGroupIsAddedOnce) {
    act([](NorvexView& v, NorvexView::Cx& cx) { open_groups_modal(v, cx); });
    ASSERT_TRUE(dialogs().groups_editor);
    const std::size_t groups = server_.account().portfolio.groups.size();
    click("grp-start-create-btn");
    set(dialogs().groups_editor->name_input, "Growth");
    server_.lose_answer("PUT", "/api/v1/portfolio/groups/*");
    click("grp-create-save");
    EXPECT_EQ(text_of("grp-error"), UNANSWERED);
    EXPECT_FALSE(dialogs().groups_editor->needs_reload);
    EXPECT_EQ(dialogs().groups_editor->name_input.read().text(), "Growth");

    click("grp-create-save");
    EXPECT_EQ(text_of("grp-status"), "Group added.");
    EXPECT_EQ(server_.account().portfolio.groups.size(), groups + 1) << "one group, not two";
    std::size_t named = 0;
    for (const portfolio::PortfolioGroup& group : view().dashboard->portfolio->portfolio.groups) {
        named += group.name == "Growth";
    }
    EXPECT_EQ(named, 1u);
}

const std::string ITEM_CHANGED =
    "This item changed or was removed in another browser. Close this form to load the latest inventory.";
const std::string TRADE_CHANGED = "This holding changed in another browser. Reload to see the latest trades.";
const std::string INCOME_CHANGED = "This record changed or was removed. Close the form to load the latest values.";

// The lost create, then an edit in the dialog before saving again: the
// server refuses the create (it has the first try), the record is found, and
// the later values are saved onto it, so the stored record holds what the
// dialog showed when it closed, once. Unchanged, nothing more is sent. An
// edit the server refuses keeps the dialog with every typed value and the
// dialog's message for a failed edit.
class LostAnswerEdits : public LostAnswersTest {
protected:
    InventoryPage& inventory() { return *view().inventory_page; }
    IncomePage& income() { return *view().income_page; }
    TradeForm* trade_form() {
        auto& form = dialogs().trade_form;
        return form ? &*form : nullptr;
    }

    // A new debt saved while the stand-in loses the create's answer: the
    // dialog stays, its id returned.
    std::string debt_saved_without_answer() {
        show_page(Page::Inventory);
        server_.lose_answer("POST", "/api/v1/debts");
        press("inv-add-debt-btn");
        type_into("inv-modal-name", "Phone instalments");
        type_into("inv-modal-amount", "600");
        press("inv-modal-submit");
        EXPECT_EQ(text_of("inv-modal-error"), UNANSWERED);
        return inventory().inventory_form ? inventory().inventory_form->item.id : std::string();
    }

    // The stored debts of that id, as the core decodes them.
    std::vector<inventory::Item> stored_debts(const std::string& id) {
        const testing::FakeAccount account = server_.account();
        std::vector<inventory::Item> found;
        for (const inventory::WireItem& wire : account.debts) {
            if (wire.id != id) continue;
            auto item = inventory::decode_item(account.key, account.id, inventory::ItemKind::Debt, wire);
            EXPECT_TRUE(item) << (item ? "" : item.error());
            if (item) found.push_back(*item);
        }
        return found;
    }

    std::string trade_saved_without_answer() {
        const std::string holding_id = first_holding().id;
        act([&](NorvexView& v, NorvexView::Cx& cx) { open_trade_modal(v, holding_id, std::nullopt, cx); });
        TradeForm& form = *trade_form();
        set(form.date_input, "2026-02-10");
        set(form.units_input, "3");
        set(form.price_input, "101");
        server_.lose_answer("PUT", "/api/v1/portfolio/holdings/*/*/*");
        click("trade-submit-save");
        EXPECT_EQ(text_of("trade-modal-error"), UNANSWERED);
        return trade_form() ? trade_form()->trade_id : std::string();
    }

    std::vector<portfolio::Trade> stored_trades(const std::string& id) {
        const testing::FakeAccount account = server_.account();
        std::vector<portfolio::Trade> found;
        for (const portfolio::WirePortfolioHolding& holding : account.portfolio.holdings) {
            for (const portfolio::WireTrade& wire : holding.transactions) {
                if (wire.id != id) continue;
                auto trade = portfolio::decode_trade(account.key, account.id, wire);
                EXPECT_TRUE(trade) << (trade ? "" : trade.error());
                if (trade) found.push_back(*trade);
            }
        }
        return found;
    }

    std::string entry_saved_without_answer() {
        show_page(Page::Income);
        server_.lose_answer("PUT", "/api/v1/income/*");
        press("inc-add-entry-btn");
        const std::string id = income().income_form->draft->id;
        type_into("inc-modal-source", "Consulting");
        type_into("inc-modal-amount", "250");
        set(income().income_date_input, "2024-05-02");
        press("inc-modal-submit-btn");
        EXPECT_EQ(text_of("inc-modal-error"), UNANSWERED);
        return id;
    }

    // The stored entries of that id in every year, as the core decodes them.
    std::vector<income::ReportEntry> stored_entries(const std::string& id) {
        const testing::FakeAccount account = server_.account();
        std::vector<income::ReportEntry> found;
        for (const auto& [year, response] : account.income) {
            auto report = income::decode_income(account.key, account.id, year, response);
            EXPECT_TRUE(report) << (report ? "" : report.error());
            if (!report) continue;
            for (const income::ReportEntry& entry : report->entries) {
                if (entry.id == id) found.push_back(entry);
            }
        }
        return found;
    }
};

TEST_F(LostAnswerEdits, ADebtEditedAfterItsAnswerWasLostIsStoredAsEdited) {
    const std::string id = debt_saved_without_answer();
    set(inventory().inventory_name_input, "Phone and tablet instalments");
    set(inventory().inventory_amount_input, "650");
    press("inv-modal-submit");
    EXPECT_FALSE(inventory().inventory_form) << "the dialog closed";
    EXPECT_EQ(view().notice, "Debt saved.");
    const std::vector<inventory::Item> stored = stored_debts(id);
    ASSERT_EQ(stored.size(), 1u) << "one debt, not two";
    EXPECT_EQ(stored[0].name, "Phone and tablet instalments");
    EXPECT_EQ(stored[0].amount, "650");
    EXPECT_EQ(server_.count("PUT", "/api/v1/debts/*"), 1u) << "the later values went as an edit";
    EXPECT_EQ(count_id(view().dashboard->debts, id), 1u) << "the page shows it";
}

TEST_F(LostAnswerEdits, AnUnchangedDebtIsFoundAndNotSentAgain) {
    const std::string id = debt_saved_without_answer();
    press("inv-modal-submit");
    EXPECT_FALSE(inventory().inventory_form);
    EXPECT_EQ(view().notice, "Debt saved.");
    EXPECT_EQ(server_.count("PUT", "/api/v1/debts/*"), 0u) << "what the server has is what the form holds";
    const std::vector<inventory::Item> stored = stored_debts(id);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].amount, "600");
}

// The edit is refused: the record changed after the look-up read it, or the
// service failed. The dialog stays with what was typed and says what an edit
// of a stored debt says; never that nothing was added.
TEST_F(LostAnswerEdits, ARefusedEditOfTheFoundDebtKeepsTheDialog) {
    struct Refusal {
        int status;
        std::string message;
        bool locked;  // closed and reloaded before anything more is sent
    };
    for (const Refusal& refusal : {Refusal{409, ITEM_CHANGED, true},
                                   Refusal{503, "The service is unavailable. Please try again.", false}}) {
        SCOPED_TRACE(refusal.status);
        const std::string id = debt_saved_without_answer();
        set(inventory().inventory_amount_input, "650");
        server_.fail_route("PUT", "/api/v1/debts/*", refusal.status);
        press("inv-modal-submit");
        ASSERT_TRUE(inventory().inventory_form) << "the dialog stays";
        EXPECT_EQ(text_of("inv-modal-error"), refusal.message);
        EXPECT_NE(text_of("inv-modal-error"), CREATE_CONFLICT_MESSAGE);
        EXPECT_EQ(inventory().inventory_form->conflict, refusal.locked);
        EXPECT_EQ(inventory().inventory_form->item.name, "Phone instalments");
        EXPECT_EQ(inventory().inventory_form->item.amount, "650");
        EXPECT_EQ(inventory().inventory_amount_input.read().text(), "650");
        EXPECT_EQ(stored_debts(id).at(0).amount, "600") << "the server kept the first try";
        if (!refusal.locked) {
            // Saved again, the record is looked up afresh and edited.
            press("inv-modal-submit");
            EXPECT_FALSE(inventory().inventory_form);
            EXPECT_EQ(stored_debts(id).at(0).amount, "650");
        }
        act([](NorvexView& v, NorvexView::Cx& cx) { v.inventory_page->close_item_dialog(v, cx); });
        act([](NorvexView& v, NorvexView::Cx& cx) { v.load_account_data(false, cx); });
    }
}

// An edit whose own answer is lost leaves the server with either values: the
// next save edits the record again, even back to the first try's values.
TEST_F(LostAnswerEdits, AnEditWhoseAnswerWasLostIsSentAgainWhateverTheForm) {
    const std::string id = debt_saved_without_answer();
    set(inventory().inventory_amount_input, "650");
    server_.lose_answer("PUT", "/api/v1/debts/*");
    press("inv-modal-submit");
    ASSERT_TRUE(inventory().inventory_form);
    EXPECT_EQ(stored_debts(id).at(0).amount, "650") << "the stand-in stored the edit";
    set(inventory().inventory_amount_input, "600");
    press("inv-modal-submit");
    EXPECT_FALSE(inventory().inventory_form);
    const std::vector<inventory::Item> stored = stored_debts(id);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].amount, "600");
}

// The entry's date moved to another year after the lost try: the edit moves
// it there with the new amount.
TEST_F(LostAnswerEdits, AnIncomeEntryEditedAfterItsAnswerWasLostIsStoredAsEdited) {
    const std::string id = entry_saved_without_answer();
    set(income().income_amount_input, "275");
    set(income().income_date_input, "2025-03-02");
    press("inc-modal-submit-btn");
    EXPECT_FALSE(income().income_form);
    EXPECT_EQ(view().notice, "Changes saved.");
    const std::vector<income::ReportEntry> stored = stored_entries(id);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].received_on, "2025-03-02");
    EXPECT_EQ(stored[0].amount, "275");
    EXPECT_EQ(stored[0].source, "Consulting");
}

TEST_F(LostAnswerEdits, ARefusedEditOfTheFoundEntryKeepsTheDialog) {
    const std::string id = entry_saved_without_answer();
    set(income().income_amount_input, "275");
    // The create is refused as the server has it, then so is the edit.
    server_.fail_route("PUT", "/api/v1/income/*", 409, {}, 2);
    press("inc-modal-submit-btn");
    ASSERT_TRUE(income().income_form);
    EXPECT_EQ(text_of("inc-modal-error"), INCOME_CHANGED);
    EXPECT_EQ(income().income_form->draft->amount, "275");
    EXPECT_EQ(income().income_form->draft->source, "Consulting");
    EXPECT_EQ(stored_entries(id).at(0).amount, "250");
}

TEST_F(LostAnswerEdits, ATradeEditedAfterItsAnswerWasLostIsStoredAsEdited) {
    const std::string id = trade_saved_without_answer();
    set(trade_form()->units_input, "4");
    set(trade_form()->price_input, "99.5");
    click("trade-submit-save");
    EXPECT_FALSE(trade_form());
    EXPECT_EQ(view().notice, "Portfolio updated.");
    const std::vector<portfolio::Trade> stored = stored_trades(id);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].units, "4");
    EXPECT_EQ(stored[0].unit_price, "99.5");
}

TEST_F(LostAnswerEdits, ARefusedEditOfTheFoundTradeKeepsTheDialog) {
    const std::string id = trade_saved_without_answer();
    set(trade_form()->units_input, "4");
    server_.fail_route("PUT", "/api/v1/portfolio/holdings/*/*/*", 409, {}, 2);
    click("trade-submit-save");
    ASSERT_TRUE(trade_form());
    EXPECT_EQ(text_of("trade-modal-error"), TRADE_CHANGED);
    EXPECT_EQ(trade_form()->units_input.read().text(), "4");
    EXPECT_EQ(stored_trades(id).at(0).units, "3");
}

TEST_F(LostAnswerEdits, AGroupNamedAnewAfterItsAnswerWasLostIsStoredUnderTheLaterName) {
    act([](NorvexView& v, NorvexView::Cx& cx) { open_groups_modal(v, cx); });
    const std::size_t groups = server_.account().portfolio.groups.size();
    click("grp-start-create-btn");
    set(dialogs().groups_editor->name_input, "Growth");
    server_.lose_answer("PUT", "/api/v1/portfolio/groups/*");
    click("grp-create-save");
    ASSERT_EQ(text_of("grp-error"), UNANSWERED);

    set(dialogs().groups_editor->name_input, "Long-term growth");
    click("grp-create-save");
    EXPECT_EQ(text_of("grp-status"), "Group added.");
    EXPECT_EQ(server_.account().portfolio.groups.size(), groups + 1) << "one group, not two";
    EXPECT_EQ(server_.count("PATCH", "/api/v1/portfolio/groups/*"), 1u);
    std::size_t later = 0, first = 0;
    for (const portfolio::PortfolioGroup& group : view().dashboard->portfolio->portfolio.groups) {
        later += group.name == "Long-term growth";
        first += group.name == "Growth";
    }
    EXPECT_EQ(later, 1u);
    EXPECT_EQ(first, 0u);
}

class LostAnswersScreenshots : public LostAnswersTest {
protected:
    LostAnswersScreenshots() : LostAnswersTest(testing::sample_options(true)) {}
};

// The message of a lost answer is longer than most: it wraps inside the
// dialogs' error room in every language, as a debt's, a trade's and a
// group's dialog show it.
TEST_F(LostAnswersScreenshots, TheMessageOfALostAnswerInTheDialogs) {
    show_page(Page::Inventory);
    server_.lose_answer("POST", "/api/v1/debts");
    press("inv-add-debt-btn");
    type_into("inv-modal-name", "Phone instalments");
    type_into("inv-modal-amount", "600");
    press("inv-modal-submit");
    ASSERT_EQ(text_of("inv-modal-error"), UNANSWERED);
    screenshot_each_language("lost_answer_debt_dialog");
    act([](NorvexView& v, NorvexView::Cx& cx) { v.inventory_page->close_item_dialog(v, cx); });

    show_page(Page::Portfolio);
    const std::string holding_id = first_holding().id;
    act([&](NorvexView& v, NorvexView::Cx& cx) { open_trade_modal(v, holding_id, std::nullopt, cx); });
    set(dialogs().trade_form->date_input, "2026-02-10");
    set(dialogs().trade_form->units_input, "3");
    set(dialogs().trade_form->price_input, "101");
    server_.lose_answer("PUT", "/api/v1/portfolio/holdings/*/*/*");
    click("trade-submit-save");
    ASSERT_EQ(text_of("trade-modal-error"), UNANSWERED);
    screenshot_each_language("lost_answer_trade_dialog");
    act([](NorvexView& v, NorvexView::Cx& cx) { close_trade_modal(v, true, cx); });

    act([](NorvexView& v, NorvexView::Cx& cx) { open_groups_modal(v, cx); });
    click("grp-start-create-btn");
    set(dialogs().groups_editor->name_input, "Growth");
    server_.lose_answer("PUT", "/api/v1/portfolio/groups/*");
    click("grp-create-save");
    ASSERT_EQ(text_of("grp-error"), UNANSWERED);
    screenshot_each_language("lost_answer_groups_dialog");
}

}  // namespace
}  // namespace norvex
