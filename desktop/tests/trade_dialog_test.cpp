// The trade dialog end to end: a purchase and a partial sale with its tax
// section, an edit, a deletion, the ledger's refusal, the server's refusal
// and a result that comes back after the dialog was opened again. Figures
// are compared with the core's own ledger and tax calculator.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dialogs/portfolio_dialogs.h"
#include "dialogs/portfolio_modals.h"
#include "dialogs/trade_dialog.h"
#include "dialogs/trade_preview.h"
#include "money/format.h"
#include "pages/portfolio/portfolio_page.h"
#include "portfolio/ledger.h"
#include "portfolio_dialogs_fixture.h"
#include "settings/i18n.h"
#include "support/answer_gate.h"
#include "tax/calculator.h"

namespace norvex {
namespace {

namespace pm = portfolio_modals;

// Drives the trade dialog through the real view and window against a faked server account, then
// checks the form's state, the texts shown and the account data loaded after a save. A test opens
// a form, registers the server's answer for that form's trade_id, types through set() and fill(),
// clicks, and reads the outcome with preview(), text_of() or ledger(). The order matters: the id
// exists once the form is open, and the answer has to be in place before the save is clicked. The
// form, the data and the request log are live state shared by all helpers.
class TradeDialogTest : public testing::UnlockedView {
protected:
    TradeDialogTest() : UnlockedView({.account = testing::dialogs_account()}) {}
    void SetUp() override {
        UnlockedView::SetUp();
        stand_in_ = std::make_unique<testing::PortfolioStandIn>(server_.http(), server_.account());
    }

    // Empty while the dialog is closed, so tests assert it before they read through it. This is
    // the view's own slot, not a copy: when another form is opened the same reference shows the
    // new form's fields.
    std::optional<TradeForm>& form() { return view().portfolio_dialogs->trade_form; }
    const portfolio::ValuationInputs& data() { return *view().dashboard->portfolio; }
    // The reference points into the account data the view holds now. A save or a reload loads
    // those data again, so look the holding up anew afterwards instead of keeping the reference.
    // An unknown id throws, which ends the test as a failure instead of handing back some other
    // holding.
    const portfolio::PortfolioHolding& holding(std::string_view id) {
        for (const portfolio::PortfolioHolding& h : data().portfolio.holdings) {
            if (h.id == id) return h;
        }
        throw std::runtime_error("no holding");
    }
    // Searches one holding's trades, so finding a trade here also proves which holding it belongs
    // to.
    const portfolio::Trade& trade(std::string_view holding_id, std::string_view id) {
        for (const portfolio::Trade& t : holding(holding_id).trades) {
            if (t.id == id) return t;
        }
        throw std::runtime_error("no trade");
    }
    // Without `edited` the form records a new transaction; with it the form edits that trade. The
    // assertion demands an open form, so a test in which the trade dialog must not appear calls
    // open_trade_modal itself, as the one without holdings does.
    void open(std::optional<std::string> holding_id, std::optional<portfolio::Trade> edited = std::nullopt) {
        act([&](NorvexView& v, NorvexView::Cx& cx) { open_trade_modal(v, holding_id, edited, cx); });
        ASSERT_TRUE(form());
    }
    // Replaces an input's text as typing would (its change handler runs).
    void set(NorvexView::Input TradeForm::*input, std::string_view text) {
        // The member pointer is applied to the form that is open when the action runs, so the same
        // call keeps working after the dialog was closed and opened again.
        act([&](NorvexView&, NorvexView::Cx& cx) { set_input_text((*form()).*input, text, cx.app()); });
    }
    void set_tax(NorvexView::Input pm::TaxSectionForm::*input, std::string_view text) {
        act([&](NorvexView&, NorvexView::Cx& cx) { set_input_text(form()->tax.*input, text, cx.app()); });
    }
    // Each field is set in an action of its own, so the change handlers also run on the
    // half-filled form, as they do for a user. An empty string leaves that field blank, which the
    // test of too large a sale uses for the price.
    void fill(std::string date, std::string units, std::string price) {
        set(&TradeForm::date_input, date);
        set(&TradeForm::units_input, units);
        set(&TradeForm::price_input, price);
    }
    // Computed afresh from the current data and form on each call, independently of what the
    // window last drew. Tests therefore check the drawn texts separately with text_of().
    std::optional<pm::TradePreview> preview() { return pm::trade_preview(data(), *form(), view().preferences.locale); }
    std::string money(std::optional<int128::i128> cents, format::Currency currency = format::Currency::EUR) {
        return format::money(view().preferences.locale, cents, currency);
    }
    // Counts over the whole request log, which keeps growing during a test: either expect 0 or
    // compare the counts before and after a step.
    std::size_t writes() {
        std::size_t count = 0;
        for (const auto& request : server_.http().requests()) count += request.method != "GET";
        return count;
    }
    // Rebuilds the ledger from the trades the view holds after loading, so it checks what was
    // saved and not what the dialog believed.
    portfolio::HoldingLedger ledger(std::string_view holding_id) {
        auto made = portfolio::holding_ledger(holding(holding_id).trades, std::nullopt);
        EXPECT_TRUE(made) << made.error();
        return *made;
    }

    // Supplies the server's portfolio answers for this fixture. A trade's save or deletion
    // succeeds after accept_trade was called for its holding and trade id.
    std::unique_ptr<testing::PortfolioStandIn> stand_in_;
};

// h1 starts with 15 units in two lots, 10 and 5. Buying 4 makes 19; selling 12 takes the 10 and 2
// of the 5, which leaves open lots of 3 and 4, together 7. The second dialog works on the data
// loaded after the first save, so the sale depends on the purchase having gone through.
TEST_F(TradeDialogTest, RecordsAPurchaseThenAPartialSaleWithItsTax) {
    open("h1");
    EXPECT_EQ(text_of("trade-modal-title"), "record a transaction");
    EXPECT_FALSE(shown("trade-holding-dd")) << "opened from a holding";
    // The id is made with the form, so the answer can't be registered before open(). The last
    // argument is false for the purchases in these tests and true for the sales.
    stand_in_->accept_trade("h1", form()->trade_id, false);
    fill("2025-02-10", "4", "110");
    const auto bought = portfolio::value_single_buy("4", "110", "0");
    ASSERT_TRUE(bought);
    // The expected cost comes from the core, and both the preview's figure and the drawn label are
    // held against it. An error in the dialog's own wiring can't hide behind a constant copied
    // from its output.
    EXPECT_EQ(preview()->cost_added, bought->basis_cents);
    EXPECT_EQ(text_of("trade-cost-added"), "cost added" + money(bought->basis_cents));
    EXPECT_EQ(text_of("trade-position"), "position size15 → 19");
    click("trade-submit-save");
    EXPECT_FALSE(form()) << "a saved trade closes the dialog";
    EXPECT_EQ(view().notice, "Portfolio updated.");
    EXPECT_EQ(view().portfolio_page->portfolio_status, "Portfolio updated.");
    ASSERT_EQ(holding("h1").trades.size(), 3u) << "the account data were loaded again";
    EXPECT_EQ(ledger("h1").summary.units, "19");

    open("h1");
    click("trade-chip-sell");
    EXPECT_EQ(text_of("trade-modal-title"), "record a transaction");
    stand_in_->accept_trade("h1", form()->trade_id, true);
    fill("2025-03-01", "12", "150");
    // The sale takes the first lot whole and two units of the second.
    const std::optional<pm::TradePreview> sale = preview();
    ASSERT_TRUE(sale && sale->sale);
    // One acquisition per lot the sale draws on. The element ids count from 0, so trade-lot-1
    // below is the second lot, of which 2 units are sold.
    ASSERT_EQ(sale->sale->acquisitions.size(), 2u);
    EXPECT_EQ(text_of("trade-lot-1").find("2 units sold") != std::string::npos, true) << text_of("trade-lot-1");
    EXPECT_EQ(text_of("trade-realized"), "realized gain before tax" + money(sale->sale->realized_cents));

    // The broker withheld 10 % towards the resident tax: the suggestion
    // follows the core's own rate arithmetic.
    act([](NorvexView& v, NorvexView::Cx& cx) {
        edit_trade_tax(
            v, [](tax::TaxInputs& in) { in.policy.withholding = "domestic"; }, cx);
    });
    set_tax(&pm::TaxSectionForm::withholding_rate_input, "10");
    // The rate is applied to the realized gain, not to the proceeds of the sale.
    const auto expected = tax::tax_at_rate(sale->sale->realized_cents, "10");
    ASSERT_TRUE(expected);
    // Nobody typed an amount here, so the field must have been filled from the suggestion. It
    // holds a decimal amount, while the tax event checked below carries the same sum as a whole
    // number of cents.
    EXPECT_EQ(form()->withheld_input.read().text(), format::decimal_amount(*expected));
    const std::optional<pm::TradePreview> taxed = preview();
    ASSERT_TRUE(taxed && taxed->tax) << taxed->tax_error;
    EXPECT_EQ(taxed->tax->event.withheld, int128::to_string(*expected));
    EXPECT_EQ(text_of("tx-tax-due"),
              "still due" + pm::signed_money(view().preferences.locale, format::Currency::EUR, taxed->tax->due));
    EXPECT_EQ(text_of("tx-tax-income"),
              "net to Income" + pm::signed_money(view().preferences.locale, format::Currency::EUR, taxed->tax->income));

    click("trade-submit-save");
    EXPECT_FALSE(form());
    const portfolio::HoldingLedger after = ledger("h1");
    EXPECT_EQ(after.summary.units, "7") << "15 + 4 bought, 12 sold";
    ASSERT_EQ(after.sales.size(), 1u);
    EXPECT_EQ(after.sales[0].realized_cents, sale->sale->realized_cents);
    // Asserted before its inputs are read, because a trade may have no snapshot. The snapshot has
    // to keep the policy chosen in the dialog, and the withheld amount is stored beside it as
    // decimal text.
    ASSERT_TRUE(after.sales[0].trade->tax_snapshot) << "the tax calculation is saved with the sale";
    EXPECT_EQ(after.sales[0].trade->tax_snapshot->inputs.policy.withholding, "domestic");
    EXPECT_EQ(after.sales[0].trade->withheld, format::decimal_amount(*expected));
    ASSERT_EQ(after.open_lots.size(), 2u);
    // The second lot of 5 less the 2 units sold from it. The purchase of 4 made above is the other
    // open lot.
    EXPECT_EQ(after.open_lots[0].units(), "3");
}

// Both hints point to the wrong holding: the page has h2 selected and the dialog is opened with
// h2, yet t1 belongs to h1. The form must take the holding from the trade, or the save would be
// addressed to h2. The last checks see the new price and a raised revision in h1 and no trade in
// h2.
TEST_F(TradeDialogTest, AnEditGoesToTheTradesOwnHoldingWhicheverHoldingIsShown) {
    act([](NorvexView& v, NorvexView::Cx&) { v.portfolio_page->selected_holding = "h2"; });
    open("h2", trade("h1", "t1"));
    EXPECT_EQ(form()->holding_id, "h1");
    EXPECT_EQ(text_of("trade-modal-title"), "edit purchase");
    EXPECT_FALSE(shown("trade-chip-buy"));
    EXPECT_EQ(text_of("trade-submit-save"), "save changes");
    EXPECT_EQ(form()->price_input.read().text(), "100");
    stand_in_->accept_trade("h1", "t1", false);
    set(&TradeForm::price_input, "90");
    click("trade-submit-save");
    EXPECT_FALSE(form());
    EXPECT_EQ(trade("h1", "t1").unit_price, "90");
    EXPECT_EQ(trade("h1", "t1").revision, 2u);
    EXPECT_EQ(holding("h2").trades.size(), 0u);
}

// Deleting takes two steps within one dialog. The trigger turns the edit form into a question and
// hides the units field; cancel goes back to the edit form, and a second trigger followed by the
// submit sends the request.
TEST_F(TradeDialogTest, DeletesATradeAfterConfirmation) {
    open("h1", trade("h1", "t2"));
    stand_in_->accept_trade("h1", "t2", false);
    click("trade-delete-trigger");
    EXPECT_EQ(text_of("trade-modal-title"), "delete purchase");
    EXPECT_EQ(text_of("trade-delete-question"),
              "Delete this purchase from VWCE · XETR · Broker One? The remaining trades will be recalculated.");
    EXPECT_FALSE(shown("trade-units-input"));
    click("trade-cancel-btn");
    ASSERT_TRUE(form()) << "cancel first leaves the confirmation";
    EXPECT_EQ(text_of("trade-modal-title"), "edit purchase");
    click("trade-delete-trigger");
    click("trade-submit-delete");
    EXPECT_FALSE(form());
    // Held in a local copy, so the iterator found below and end() belong to the same container.
    const auto requests = server_.http().requests();
    const auto deletion =
        std::find_if(requests.begin(), requests.end(), [](const auto& r) { return r.method == "DELETE"; });
    ASSERT_NE(deletion, requests.end());
    // The path names the holding, the kind of trade and its id, so a deletion sent for the wrong
    // trade would fail here even if the remaining trades looked right.
    EXPECT_EQ(deletion->path, "/api/v1/portfolio/holdings/h1/purchases/t2");
    ASSERT_EQ(holding("h1").trades.size(), 1u);
    EXPECT_EQ(holding("h1").trades[0].id, "t1");
}

TEST_F(TradeDialogTest, ASaleOfMoreUnitsThanHeldShowsTheLedgersMessageAndSendsNothing) {
    open(std::nullopt);
    EXPECT_TRUE(shown("trade-holding-dd")) << "opened without a holding";
    click("trade-chip-sell");
    // 16 is one more than the 15 units held. With the price still missing the form is merely
    // incomplete, so the preview says nothing until the price is typed.
    fill("2025-03-01", "16", "");
    EXPECT_FALSE(shown("trade-preview-error")) << "no message while the price is empty";
    set(&TradeForm::price_input, "150");
    EXPECT_EQ(text_of("trade-preview-error"), "Insufficient units for sale.");
    EXPECT_FALSE(shown("trade-sale-preview"));
    click("trade-submit-save");
    ASSERT_TRUE(form());
    EXPECT_EQ(text_of("trade-modal-error"), "Insufficient units for sale.");
    // The refusal is decided in the program: the click on save puts its message into the dialog
    // and no request leaves.
    EXPECT_EQ(writes(), 0u);
}

// A refused save: the message shows once, its line is scrolled into the
// body's view however long the form is, and the dialog keeps its top edge, so
// the next click lands where the user aims.
TEST_F(TradeDialogTest, ARefusedSaveShowsItsMessageOnceInViewAndTheDialogStaysPut) {
    // Zero units are refused with the same message for a purchase and for a sale, while 16 units
    // fail against the 15 held. Both kinds are run because the sale form is longer, so its message
    // line lies elsewhere in the scrolled body.
    struct Case {
        bool sale;
        const char* units;
        std::string_view message;
    } cases[] = {
        {false, "0", portfolio::ZERO_QUANTITY_MESSAGE},
        {true, "0", portfolio::ZERO_QUANTITY_MESSAGE},
        {true, "16", "Insufficient units for sale."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.message) + (c.sale ? " (sale)" : " (purchase)"));
        open("h1");
        if (c.sale) click("trade-chip-sell");
        fill("2025-03-01", c.units, "150");
        // Copied before the click, because the message changes the layout and the old top edge is
        // needed for the comparison at the end.
        const ui::Bounds before = *window().bounds_of("trade-modal");
        click("trade-submit-save");
        ASSERT_TRUE(form());
        ASSERT_EQ(form()->error, c.message);

        const std::string shown_text = text_of("trade-modal");
        std::size_t times = 0;
        // Searches the text of the whole dialog, so a copy of the message in the preview would be
        // counted as well as the one in the error line. The search resumes one character after
        // each hit and ends when none is left.
        for (std::size_t at = shown_text.find(c.message); at != std::string::npos;
             at = shown_text.find(c.message, at + 1))
            ++times;
        EXPECT_EQ(times, 1u);
        const ui::Bounds error = *window().bounds_of("trade-modal-error");
        const ui::Bounds body = *window().bounds_of("trade-modal-scroll");
        // Both edges are checked: the line may be neither above the scrolled body's top nor below
        // its bottom. Checking one alone would accept a line that is cut off at the other end.
        EXPECT_GE(error.y, body.y);
        EXPECT_LE(error.bottom(), body.bottom()) << "the whole line is in view, none of it behind the footer";
        EXPECT_EQ(window().bounds_of("trade-modal")->y, before.y) << "the dialog keeps its top edge";
        // Closed at the end of each pass, so the next case starts from a new form without this
        // one's error or scroll position.
        act([](NorvexView& v, NorvexView::Cx& cx) { close_trade_modal(v, true, cx); });
    }
}

// h1 already has a trade numbered 1 on 2024-01-02. An empty field therefore yields 2, the next
// number, and typing 1 collides with the existing trade.
TEST_F(TradeDialogTest, SameDaySequenceTexts) {
    open("h1");
    fill("2024-01-02", "1", "100");
    struct Case {
        std::string typed;
        std::int64_t sequence;
        std::string error;
    };
    // Two kinds of bad input share one message. "0" is read as a number, kept in the trade and
    // then refused; text that is no usable number becomes INVALID_SEQUENCE. 4294967296 is 2 to the
    // power 32, one more than an unsigned 32-bit number can hold, so it must be refused and not
    // wrap round to 0.
    const Case cases[] = {
        {"", 2, ""},
        {"+2", 2, ""},
        {"1", 1, "Transaction sequence numbers must be distinct within a position and date."},
        {"0", 0, "Invalid transaction sequence."},
        {"-1", pm::INVALID_SEQUENCE, "Invalid transaction sequence."},
        {"1.5", pm::INVALID_SEQUENCE, "Invalid transaction sequence."},
        {"abc", pm::INVALID_SEQUENCE, "Invalid transaction sequence."},
        {"4294967296", pm::INVALID_SEQUENCE, "Invalid transaction sequence."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        set(&TradeForm::sequence_input, c.typed);
        const std::optional<pm::TradePreview> p = preview();
        // A bad sequence still gives a preview, with the reason in its error field, so these cases
        // must not be confused with an incomplete form that has no preview.
        ASSERT_TRUE(p);
        EXPECT_EQ(p->trade.sequence, c.sequence);
        EXPECT_EQ(p->error, c.error);
        // The note is there while the field is empty, that is, while the number is chosen for the
        // user.
        EXPECT_EQ(shown("trade-sequence-note"), c.typed.empty());
    }
}

TEST_F(TradeDialogTest, AStatementRateConvertsTheSuggestedWithholding) {
    open("h1");
    click("trade-chip-sell");
    fill("2025-03-01", "5", "150");
    act([](NorvexView& v, NorvexView::Cx& cx) {
        edit_trade_tax(
            v, [](tax::TaxInputs& in) { in.policy.withholding = "foreign"; }, cx);
    });
    set_tax(&pm::TaxSectionForm::withholding_rate_input, "15");
    const std::optional<pm::TradePreview> in_euro = preview();
    ASSERT_TRUE(in_euro && in_euro->sale);
    const auto tax = tax::tax_at_rate(in_euro->sale->realized_cents, "15");
    EXPECT_EQ(in_euro->withheld_suggestion, format::decimal_amount(*tax));
    EXPECT_FALSE(shown("trade-exec-rate-input")) << "sold in the trading currency";

    // Selling in another currency than the trading one needs a rate. The field appears empty, with
    // no rate carried over or assumed.
    act([](NorvexView& v, NorvexView::Cx& cx) { set_trade_currency(v, format::Currency::USD, cx); });
    EXPECT_EQ(form()->exec_rate_input.read().text(), "");
    EXPECT_TRUE(shown("trade-exec-rate-input"));
    set(&TradeForm::exec_rate_input, "2");
    const std::optional<pm::TradePreview> in_dollars = preview();
    ASSERT_TRUE(in_dollars && in_dollars->sale);
    const auto dollar_tax = tax::tax_at_rate(in_dollars->sale->realized_cents, "15");
    // At 2 euros to the dollar the euro tax is halved, and adding 1 first rounds a half cent up:
    // 2251 cents give 2252 / 2 = 1126, while 2250 give 2251 / 2 = 1125. The tax is taken from the
    // new preview because the rate also changes the gain in euros.
    EXPECT_EQ(form()->withheld_input.read().text(), format::decimal_amount((*dollar_tax + 1) / 2));

    // A typed amount wins until the recalculation link forgets it.
    set(&TradeForm::withheld_input, "12.34");
    // The typed text is kept apart from the suggestion, in the sale's currency. While it is set,
    // the preview uses it in place of the derived amount.
    EXPECT_EQ(form()->withheld_override, "12.34");
    // 1234 cents times 2 is 2468, so the tax event counts in euro cents although the field is in
    // dollars.
    EXPECT_EQ(preview()->tax->event.withheld, "2468") << "12.34 dollars at 2 euros each";
    EXPECT_TRUE(shown("trade-recalc-wh"));
    act([](NorvexView& v, NorvexView::Cx& cx) { recalculate_trade_withholding(v, cx); });
    // Both halves matter: the override is gone, and the field again shows the suggestion it had
    // before the typing.
    EXPECT_FALSE(form()->withheld_override);
    EXPECT_EQ(form()->withheld_input.read().text(), format::decimal_amount((*dollar_tax + 1) / 2));
}

// A purchase withholds nothing: a new one shows "0" in the field, also after
// a sale's empty suggestion, and an edited one keeps the text it was stored
// with whatever else the user changes.
TEST_F(TradeDialogTest, APurchaseShowsNoWithholdingAndAnEditedOneKeepsItsOwnText) {
    open("h1");
    EXPECT_EQ(form()->withheld_input.read().text(), "0");
    click("trade-chip-sell");
    act([](NorvexView& v, NorvexView::Cx& cx) {
        edit_trade_tax(
            v, [](tax::TaxInputs& in) { in.policy.withholding = "unknown"; }, cx);
    });
    fill("2025-03-01", "5", "150");
    // Empty and "0" mean different things: empty says that no amount could be suggested, "0" that
    // nothing was withheld. Going back to a purchase below must replace the empty text with "0".
    ASSERT_EQ(form()->withheld_input.read().text(), "") << "an unknown treatment suggests nothing";
    click("trade-chip-buy");
    EXPECT_EQ(form()->withheld_input.read().text(), "0");
    act([](NorvexView& v, NorvexView::Cx& cx) { close_trade_modal(v, true, cx); });

    // `shown` is the text in the field and `sent` is what the preview's trade carries. A trade
    // with nothing recorded shows an empty field but sends "0"; "0.00" keeps its two decimals in
    // both places.
    struct Case {
        std::optional<std::string> stored;
        std::string shown, sent;
    };
    const Case cases[] = {{"0.00", "0.00", "0.00"}, {"0", "0", "0"}, {std::nullopt, "", "0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.value_or("nothing recorded"));
        // A copy, so the stored text can be varied for each case without touching the account
        // data.
        portfolio::Trade edited = trade("h1", "t1");
        edited.withheld = c.stored;
        open("h1", edited);
        EXPECT_EQ(form()->withheld_input.read().text(), c.shown);
        set(&TradeForm::units_input, "3");
        set(&TradeForm::commission_input, "2");
        EXPECT_EQ(form()->withheld_input.read().text(), c.shown) << "never overwritten with the purchase's 0";
        EXPECT_EQ(preview()->trade.withheld, c.sent);
        act([](NorvexView& v, NorvexView::Cx& cx) { close_trade_modal(v, true, cx); });
    }
}

// A recorded sale keeps the withholding typed for it. Emptied, the field
// gives it back to the derivation: whether the save is asked for by Enter
// in the field or by the button, the field shows the amount the save sends,
// and that is never the stored one.
TEST_F(TradeDialogTest, AnEmptiedWithheldFieldShowsWhatTheSaveSends) {
    // Records a new sale of 5 units with a typed withholding and returns its id. Each pass adds
    // one, so the second sale is made from the 10 units the first left of the 15.
    const auto record_sale = [&](std::string_view withheld) {
        open("h1");
        click("trade-chip-sell");
        const std::string id = form()->trade_id;
        // Registered once for both saves of the pass: the edit further down keeps the trade's id,
        // so the same answer serves it.
        stand_in_->accept_trade("h1", id, true);
        fill("2025-03-01", "5", "150");
        act([](NorvexView& v, NorvexView::Cx& cx) {
            edit_trade_tax(
                v, [](tax::TaxInputs& in) { in.policy.withholding = "domestic"; }, cx);
        });
        set_tax(&pm::TaxSectionForm::withholding_rate_input, "10");
        set(&TradeForm::withheld_input, withheld);
        click("trade-submit-save");
        EXPECT_FALSE(form());
        return id;
    };
    for (const bool by_enter : {true, false}) {
        SCOPED_TRACE(by_enter ? "Enter in the field" : "the save button");
        const std::string id = record_sale("12.34");
        ASSERT_EQ(trade("h1", id).withheld, "12.34");
        open("h1", trade("h1", id));
        EXPECT_EQ(text_of("trade-modal-title"), "edit sale");
        EXPECT_EQ(form()->withheld_input.read().text(), "12.34");
        const std::optional<pm::TradePreview> edited = preview();
        ASSERT_TRUE(edited && edited->sale);
        // Worked out from the gain while the field still holds 12.34; the gain doesn't depend on
        // the amount withheld.
        const auto derived = tax::tax_at_rate(edited->sale->realized_cents, "10");
        ASSERT_TRUE(derived);
        const std::string sent = format::decimal_amount(*derived);
        // If the derived amount happened to equal the stored one, the checks below couldn't tell
        // which of the two was saved.
        ASSERT_NE(sent, "12.34");

        // Real clicks and keys are used instead of set(), because the case depends on the field
        // having the focus: select all, then Backspace, empties it while the user is still in it.
        ASSERT_TRUE(ui::testing::click(window(), "trade-withheld-input"));
        ui::testing::press_ctrl(window(), 'a');
        ui::testing::press(window(), ui::Key::Backspace);
        ASSERT_TRUE(t_.run_until_idle());
        EXPECT_EQ(form()->withheld_input.read().text(), "") << "nothing is written into the field being typed in";

        // Read while the save is on its way: its task has not run yet.
        if (by_enter) {
            ui::testing::press(window(), ui::Key::Enter);
        } else {
            // The fixture's own click() lets the save run to its end, as the closed forms after it
            // elsewhere show. This plain click stops earlier, with the form still saving.
            ASSERT_TRUE(ui::testing::click(window(), "trade-submit-save"));
        }
        ASSERT_TRUE(form() && form()->saving);
        // The field uses the locale's way of writing the number, whereas the trade stores the
        // plain decimal text, hence the conversion here and none in the check after the save.
        EXPECT_EQ(form()->withheld_input.read().text(), format::editable_decimal(sent, view().preferences.locale))
            << "the field shows what is being saved";
        ASSERT_TRUE(t_.run_until_idle());
        EXPECT_FALSE(form());
        EXPECT_EQ(trade("h1", id).withheld, sent) << "the derived amount, not the stored 12.34";
    }
}

// A 409 means the holding was changed elsewhere, so saving the same form again can't succeed. The
// dialog keeps what was typed for the user to read, turns its cancel button into a reload and
// disables save.
TEST_F(TradeDialogTest, AConflictKeepsTheDialogAndEveryTypedValue) {
    open("h1");
    server_.http().route("PUT", "/api/v1/portfolio/holdings/h1/purchases/" + form()->trade_id,
                         testing::json_response(409, R"({"error":"changed"})"));
    fill("2025-02-10", "3", "101");
    set(&TradeForm::reference_input, "ref-9");
    click("trade-submit-save");
    ASSERT_TRUE(form());
    EXPECT_FALSE(form()->saving);
    // The dialog explains the conflict in its own words; the server's "changed" isn't shown.
    EXPECT_EQ(text_of("trade-modal-error"),
              "This holding changed in another browser. Reload to see the latest trades.");
    EXPECT_EQ(form()->units_input.read().text(), "3");
    EXPECT_EQ(form()->reference_input.read().text(), "ref-9");
    EXPECT_EQ(text_of("trade-cancel-btn"), "reload");
    EXPECT_FALSE(enabled("trade-submit-save"));
    const std::size_t sent = writes();
    // Called directly, since the disabled button can't be clicked. save_trade itself has to
    // refuse, or another way of asking for a save would still send.
    act([](NorvexView& v, NorvexView::Cx& cx) { save_trade(v, cx); });
    EXPECT_EQ(writes(), sent) << "nothing more is sent after a conflict";
    const std::size_t loads = server_.http().requests().size();
    click("trade-cancel-btn");
    EXPECT_FALSE(form());
    EXPECT_GT(server_.http().requests().size(), loads) << "reload loads the account data again";
}

// Unlike the conflict, a 500 says nothing about the trade having changed: the form isn't marked
// stale and save stays enabled for another try.
TEST_F(TradeDialogTest, AServerFailureKeepsTheDialogWithTheMessage) {
    open("h1");
    server_.http().route("PUT", "/api/v1/portfolio/holdings/h1/purchases/" + form()->trade_id,
                         testing::json_response(500, R"({"error":"Server is down."})"));
    fill("2025-02-10", "3", "101");
    click("trade-submit-save");
    ASSERT_TRUE(form());
    EXPECT_FALSE(form()->stale);
    EXPECT_FALSE(form()->error.empty());
    EXPECT_EQ(form()->price_input.read().text(), "101");
    EXPECT_TRUE(enabled("trade-submit-save")) << "the user may correct and save again";
}

// A save of h1 is held back while the dialog is opened again for h2. Both outcomes are tried,
// because each could harm the new form in its own way: a late failure by writing its error there,
// a late success by closing it.
TEST_F(TradeDialogTest, ALateResultAppliesOnlyToTheFormThatStartedIt) {
    for (int status : {500, 200}) {
        SCOPED_TRACE(status);
        open("h1");
        testing::AnswerGate gate;
        // The gate withholds the answer until release(), which makes the order of events certain
        // without relying on timing.
        server_.http().route("PUT", "/api/v1/portfolio/holdings/h1/purchases/" + form()->trade_id,
                             gate.holding(testing::json_response(status, R"({"error":"late"})")));
        fill("2025-02-10", "3", "101");
        act_now([](NorvexView& v, NorvexView::Cx& cx) { save_trade(v, cx); });
        ASSERT_TRUE(form()->saving);
        // While it runs the kind and the dividend choice do nothing.
        act_now([](NorvexView& v, NorvexView::Cx& cx) { choose_trade_kind(v, true, cx); });
        act_now([](NorvexView& v, NorvexView::Cx& cx) { switch_trade_to_dividend(v, "h1", cx); });
        ASSERT_TRUE(form());
        EXPECT_FALSE(form()->is_sale);
        EXPECT_FALSE(view().portfolio_dialogs->dividend_form);
        // Opened over the form that is still saving. From here form() is the one for h2, and the
        // pending save belongs to a form that is gone.
        act_now([](NorvexView& v, NorvexView::Cx& cx) { open_trade_modal(v, std::string("h2"), std::nullopt, cx); });
        gate.release();
        ASSERT_TRUE(t_.run_until_idle());
        ASSERT_TRUE(form()) << "the other form stays open";
        EXPECT_EQ(form()->holding_id, "h2");
        EXPECT_TRUE(form()->error.empty());
        EXPECT_FALSE(form()->saving);
        act([](NorvexView& v, NorvexView::Cx& cx) { close_trade_modal(v, true, cx); });
    }
}

// The two dialogs have separate forms, so the trade form must go as the dividend form appears, and
// the holding has to be handed over.
TEST_F(TradeDialogTest, TheDividendChipLeavesForTheDividendDialogOfTheSameHolding) {
    open("h2");
    click("trade-chip-dividend");
    EXPECT_FALSE(form());
    ASSERT_TRUE(view().portfolio_dialogs->dividend_form);
    EXPECT_EQ(view().portfolio_dialogs->dividend_form->holding_id, "h2");
}

// The holding drop-down opened before a worker made its entries (right
// after the data or the language changed): the frame makes none and says
// the list is loading; once the entries come, the chosen holding is focused
// and the keys go on as ever. Screenshots: trade_holding_loading_{en,hu,ro}.
TEST_F(TradeDialogTest, AHoldingMenuOpenedBeforeItsEntriesSaysItLoadsThenFocusesTheChosenHolding) {
    open(std::nullopt);
    const std::vector<portfolio::PortfolioHolding>& holdings = data().portfolio.holdings;
    ASSERT_GE(holdings.size(), 2u);
    // With no holding given the first one is chosen. That is why entry 0 is expected to get the
    // focus below, and why two holdings are needed for the Down key.
    ASSERT_EQ(form()->holding_id, holdings.front().id);
    for (const auto& [locale, code] : {std::pair{Locale::En, "en"}, {Locale::Hu, "hu"}, {Locale::Ro, "ro"}}) {
        SCOPED_TRACE(code);
        ASSERT_TRUE(window().focus_element("trade-holding-dd"));
        // The entries are emptied and the menu opened in one action, so no worker can fill them in
        // between. The draw() that follows shows the single frame in which the menu is open
        // without entries.
        act_now([locale](NorvexView& v, NorvexView::Cx& cx) {
            v.portfolio_dialogs->trade_holding_choices = {};
            v.set_locale(locale, cx);
            v.open_popup = pm::modal_popup(pm::ModalSelect::TradeHolding);
            cx.notify();
        });
        window().draw();
        EXPECT_EQ(text_of("trade-holding-dd-loading"), i18n::tr(locale, "loading holdings…"));
        EXPECT_FALSE(shown("trade-holding-dd-opt-0")) << "the frame made no entry";

        // Lets the worker's entries arrive; the focus must move to the chosen one without another
        // key or click.
        ASSERT_TRUE(t_.run_until_idle());
        EXPECT_FALSE(shown("trade-holding-dd-loading"));
        EXPECT_EQ(window().focused_element(), "trade-holding-dd-opt-0") << "the chosen holding";
        ui::testing::press(window(), ui::Key::Down);
        ASSERT_TRUE(t_.run_until_idle());
        EXPECT_EQ(window().focused_element(), "trade-holding-dd-opt-1");
        ui::testing::press(window(), ui::Key::Escape);
        ASSERT_TRUE(t_.run_until_idle());
        EXPECT_FALSE(shown("trade-holding-dd-menu"));
        EXPECT_EQ(window().focused_element(), "trade-holding-dd") << "back on the select";
    }
    act([](NorvexView& v, NorvexView::Cx& cx) { v.set_locale(Locale::En, cx); });
}

// A trade needs a holding, so with none the user is led to create one first. The emptied account's
// answers must be in place before reload(), which makes the view take them over.
TEST_F(TradeDialogTest, WithoutHoldingsTheAddHoldingDialogOpensInstead) {
    testing::FakeAccount empty = server_.account();
    empty.portfolio.holdings.clear();
    testing::PortfolioStandIn none(server_.http(), empty);
    reload();
    act([](NorvexView& v, NorvexView::Cx& cx) { open_trade_modal(v, std::nullopt, std::nullopt, cx); });
    EXPECT_FALSE(form());
    EXPECT_TRUE(view().portfolio_dialogs->holding_form);
}

}  // namespace
}  // namespace norvex

namespace norvex {
namespace {

// The sale-tax section's selects through their menus, scrolled into view.
TEST_F(TradeDialogTest, TaxChoicesKeepTypedRatesAndSetTheFilingRate) {
    // Follows one typed rate through two choices of the filing currency. The sixth entry, HUF,
    // needs an exchange rate, so the rate is emptied and its field appears; the first entry needs
    // none, so the rate becomes 1 and the field hides.
    open("h1");
    click("trade-chip-sell");
    fill("2025-03-01", "5", "150");
    set_tax(&pm::TaxSectionForm::rate_input, "19");
    ASSERT_TRUE(ui::testing::wheel(window(), "trade-modal-scroll", 0, 900));
    ASSERT_TRUE(t_.run_until_idle());
    EXPECT_EQ(text_of("tx-tax-res-dd"), "Germany");
    click("tx-tax-filing-dd");
    ASSERT_TRUE(shown("tx-tax-filing-dd-menu"));
    click("tx-tax-filing-dd-opt-5");
    EXPECT_FALSE(shown("tx-tax-filing-dd-menu")) << "a choice closes the menu";
    EXPECT_EQ(form()->tax.inputs.filing, format::Currency::HUF);
    EXPECT_EQ(form()->tax.inputs.fx, "");
    // A choice rewrites the section's inputs, and text typed earlier must not be lost when that
    // happens.
    EXPECT_EQ(form()->tax.inputs.policy.rate, "19") << "a typed rate survives a choice";
    EXPECT_TRUE(shown("tx-tax-fx-input"));
    click("tx-tax-filing-dd");
    click("tx-tax-filing-dd-opt-0");
    EXPECT_EQ(form()->tax.inputs.fx, "1");
    EXPECT_FALSE(shown("tx-tax-fx-input"));
    // The hidden field's text follows too, so it agrees with the stored rate although nobody sees
    // it.
    EXPECT_EQ(form()->tax.fx_input.read().text(), "1");
}

}  // namespace
}  // namespace norvex
