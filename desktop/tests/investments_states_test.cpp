// The investments pages in the states a user meets besides "loaded": the
// overview while the account loads, after the load failed and without its
// portfolio, a folded group, its pop-overs and the update-prices menu; the
// holding page without records, with a dividend's saved tax calculation and
// for a holding gone. Signed in to the sample account through the stand-in
// server, drawn with the program's fonts; each state's layout is checked.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "dialogs/dividend_dialog.h"
#include "dialogs/groups_dialog.h"
#include "dialogs/holding_dialog.h"
#include "dialogs/portfolio_dialogs.h"
#include "dialogs/portfolio_modals.h"
#include "dialogs/trade_dialog.h"
#include "pages/portfolio/portfolio_page.h"
#include "pages/portfolio/portfolio_parts.h"
#include "price_fixture.h"
#include "support/answer_gate.h"
#include "support/view_harness.h"

namespace norvex {
namespace {

// A plain substring search, so a match anywhere in the text counts and case matters.
bool has_text(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Drives the sample account through states that last only while a request is open or after it went
// wrong. A held state follows a fixed order: the route is held, the step runs until the request
// waits, the screen is drawn with screenshot_now, and release_held lets the answer through.
// Conflicts are made by raising a revision on the server while the window keeps the one it loaded.
class InvestmentsStates : public testing::ViewHarness {
protected:
    InvestmentsStates() : ViewHarness(testing::sample_options(true)) {}

    // Opens the program and lets the whole first load finish. A fatal assertion in a helper leaves
    // only that helper, so the message with account_error is the first thing to read when a later
    // step fails too.
    void unlock_sample() {
        open_sample();
        ASSERT_TRUE(t_.run_until_idle());
        ASSERT_TRUE(view().dashboard) << view().account_error;
    }
    // Fetched anew on every call. The form members in it also tell whether a dialog is open: the
    // tests expect them set after opening and empty after a successful save.
    PortfolioDialogs& dialogs() { return *view().portfolio_dialogs; }
    // Scrolls the overview until the holding's row is in view (only the
    // rows near the visible part are built), then opens the holding as a
    // user does.
    void open_holding_row(std::string_view holding_id) {
        const std::string title = "open-holding-" + std::string(holding_id);
        // Looks the row up again on every call, since scrolling moves it and builds other rows.
        // The whole row has to fit: with a viewport 880 high, a row at 860 that is 40 high ends at
        // 900 and counts as out of view, so the scrolling goes on.
        auto in_view = [&] {
            const ui::testing::ElementRef row = ui::testing::find(window(), title);
            return row && row.rect().y > 0 && row.rect().y + row.rect().height < window().viewport().height;
        };
        // At most 40 steps of 240, 9600 in all, so a row that never appears ends the loop rather
        // than hanging the test. Each step settles first, because the next lookup needs the rows
        // built for the new position.
        for (int i = 0; i < 40 && !in_view(); ++i) {
            ASSERT_TRUE(ui::testing::wheel(window(), "investments-overview-scroll", 0, 240));
            ASSERT_TRUE(t_.run_until_idle());
        }
        click(title);
    }
    // Scrolls the overview until the element is in view, then clicks it.
    void click_in_view(std::string_view id) {
        // Asks only for a centre point to click, not for the whole element to fit as
        // open_holding_row does. The steps are half as long, 120 each and 4800 at most, so that a
        // small element is less easily passed over.
        for (int i = 0; i < 40 && !ui::testing::center_of(window(), id); ++i) {
            ASSERT_TRUE(ui::testing::wheel(window(), "investments-overview-scroll", 0, 120));
            ASSERT_TRUE(t_.run_until_idle());
        }
        click(id);
    }
    // Opens a dialog's select and clicks its option at `index`.
    void choose(const std::string& select, int index) {
        // The options carry the select's id, so index 0 of "div-curr-dd" is "div-curr-dd-opt-0".
        // The first click opens the list; before it there is no option to click.
        click(select);
        click(select + "-opt-" + std::to_string(index));
    }
    // Saves with the request held: the saving state, then the answer.
    void screenshot_saving(std::string_view button, std::string_view method, std::string_view route,
                           const std::string& name) {
        // Method and route have to match in both calls, or the held request would not be the one
        // let go. The picture is taken between them, since the saving state ends with the answer.
        // Callers check afterwards that the form has closed.
        ASSERT_TRUE(click_until_held(button, method, route)) << button;
        screenshot_now(name);
        release_held(method, route);
    }
    // Another device changed the stored records meanwhile.
    void bump_ledger(std::string_view holding_id) {
        // Raises the stored revision, for example from 1 to 2, without telling the window. A trade
        // form opened before this still goes by the old number, so its save ends in a conflict. An
        // id that matches no holding changes nothing.
        server_.edit([&](testing::FakeAccount& account) {
            for (portfolio::WirePortfolioHolding& h : account.portfolio.holdings) {
                if (h.id == holding_id) ++h.ledger_revision;
            }
        });
    }
    // The details have a revision of their own, apart from the one for trades. This one makes the
    // holding dialog's save conflict; bump_ledger does the same for the trade dialog.
    void bump_details(std::string_view holding_id) {
        server_.edit([&](testing::FakeAccount& account) {
            for (portfolio::WirePortfolioHolding& h : account.portfolio.holdings) {
                if (h.id == holding_id) ++h.details_revision;
            }
        });
    }
    // Returns a reference into the dashboard now loaded, so it must not be used after a reload has
    // replaced that dashboard. Copy what has to live longer.
    const portfolio::PortfolioHolding& loaded_holding(std::string_view id) {
        for (const portfolio::PortfolioHolding& h : view().dashboard->portfolio->portfolio.holdings) {
            if (h.id == id) return h;
        }
        ADD_FAILURE() << "no holding " << id;
        // Being static, the empty holding outlives the call, so the reference stays valid after a
        // missing id. The failure is already recorded by then, and the caller finds no trades or
        // dividends in it.
        static const portfolio::PortfolioHolding none;
        return none;
    }

    // The sample's token stored and its key remembered, the window opened:
    // the session restore and the first load start as the program starts.
    void open_sample() {
        // Token and key go in before open(), because the restore looks for them as the window
        // starts. Nothing is waited for here: unlock_sample runs the load to its end, while the
        // loading test stops it at a held route.
        store_token(server_.account().token);
        remember_key(server_.account().key);
        open();
    }
    // A click while a request is held: runs only what is ready.
    void click_now(std::string_view id) {
        // Running until idle would be wrong here, as the held request is still open; run_ready
        // returns once nothing more can run without it.
        ASSERT_TRUE(ui::testing::click(window(), id)) << id;
        t_.run_ready();
    }
    // The toggle is pressed only when the entry is hidden, because a second press would fold the
    // menu again. Pass false while a request is held, so that the last click does not wait for
    // everything to settle.
    void go_to_overview(bool settle = true) {
        if (!shown("nav-sub-overview")) click_now("nav-investments-toggle");
        if (settle) {
            click("nav-sub-overview");
        } else {
            click_now("nav-sub-overview");
        }
    }
    // Laid out at once, so that the rows now in view can be clicked.
    void resize_to(float height) {
        // Only the height varies. The tests use 2400 to have a long holding page in view without
        // scrolling it, and 880 to see the dialogs at an ordinary height.
        window().resize({1320, height});
        window().draw();
    }
    // The line that tells why the dialog cannot save stands in the visible
    // part of its scrolling body, in each language.
    void expect_in_view_in_each_language(const std::string& line, const std::string& body) {
        // Kept so that the language is the same after the loop as before it; later steps compare
        // English texts.
        const Locale before = view().preferences.locale;
        for (Locale locale : {Locale::En, Locale::Hu, Locale::Ro}) {
            act([locale](NorvexView& v, NorvexView::Cx& cx) { v.set_locale(locale, cx); });
            SCOPED_TRACE(static_cast<int>(locale));
            ASSERT_TRUE(shown(line)) << line;
            const ui::Bounds shown_part = ui::testing::find(window(), body).rect();
            const ui::Bounds at = ui::testing::find(window(), line).rect();
            // Both edges are compared with the scrolling body, not with the window, and touching
            // an edge is allowed. A longer translation can wrap and push the line down, which is
            // why one language is not enough.
            EXPECT_GE(at.y, shown_part.y) << line;
            EXPECT_LE(at.bottom(), shown_part.bottom()) << line << " below the visible part";
        }
        act([before](NorvexView& v, NorvexView::Cx& cx) { v.set_locale(before, cx); });
    }
};

// Three states that build on each other: the load is held, then fails as a whole, then succeeds
// without the portfolio. The last click repairs that too.
TEST_F(InvestmentsStates, TheOverviewWhileLoadingAfterAFailureAndWithoutItsPortfolio) {
    // The first load waits for the portfolio; its income fails.
    server_.hold_route("GET", "/api/v1/portfolio");
    // Set before the window opens, since the first load starts with it. A failed income request
    // fails the whole account load, unlike a failed portfolio request, which is handled further
    // down.
    server_.fail_route("GET", "/api/v1/income", 500);
    open_sample();
    ASSERT_TRUE(run_until_held("GET", "/api/v1/portfolio"));
    // Must not settle: the portfolio request is still held, and the loading text is there only as
    // long as it is.
    go_to_overview(false);
    ASSERT_EQ(text_of("port-state"), "loading investments…");
    screenshot_now("portfolio_loading_en");
    release_held("GET", "/api/v1/portfolio");

    // No dashboard at all together with an error text marks the failed load. The page then offers
    // "inv-port-retry-load"; when only the portfolio is lacking it offers "inv-port-retry-failed".
    ASSERT_FALSE(view().dashboard);
    ASSERT_FALSE(view().account_error.empty());
    EXPECT_TRUE(shown("inv-port-retry-load"));
    screenshot_each_language("portfolio_failed");

    // Trying again loads the account, but not its portfolio.
    server_.fail_route("GET", "/api/v1/portfolio", 500);
    click("inv-port-retry-load");
    // The rest of the account has loaded, so the dashboard exists although its portfolio could not
    // be fetched.
    ASSERT_TRUE(view().dashboard);
    EXPECT_TRUE(shown("inv-port-retry-failed"));
    screenshot_each_language("portfolio_unavailable");

    click("inv-port-retry-failed");
    EXPECT_TRUE(shown("port-overview"));
}

TEST_F(InvestmentsStates, TheOverviewsFoldedGroupPopOversAndUpdatePricesMenu) {
    // One listing has no price yet, so the net value cannot be completed
    // and its review is offered.
    server_.edit([](testing::FakeAccount& account) {
        for (portfolio::WireInstrument& instrument : account.portfolio.instruments) {
            if (instrument.id != "instrument-OLTH") continue;
            // Price and date are cleared together, so that the listing looks like one that has
            // never been priced and no date is left without its price.
            instrument.current_price.reset();
            instrument.current_price_quoted_on.reset();
        }
    });
    unlock_sample();
    go_to_overview();

    click("port-grp-row-group-core");
    EXPECT_TRUE(has_text(text_of("port-grp-row-group-core"), "▸"));
    // A folded group drops its holdings' rows altogether. This also shows that MWEQ belongs to the
    // core group, whose fold the second click undoes because the next step needs that row.
    EXPECT_FALSE(shown("port-hold-row-holding-MWEQ"));
    screenshot("portfolio_group_folded_en");
    click("port-grp-row-group-core");

    click_in_view("quote-details-holding-MWEQ");
    screenshot("portfolio_price_popover_en");
    // The same button closes the pop-over, so that it does not cover what is clicked next.
    click("quote-details-holding-MWEQ");
    // Far more than the list is long, which brings it back to the top whatever distance
    // click_in_view scrolled. The total's review button is clicked without scrolling, so it has to
    // be in view.
    ASSERT_TRUE(ui::testing::wheel(window(), "investments-overview-scroll", 0, -1e7f));
    ASSERT_TRUE(t_.run_until_idle());

    click("portfolio-total-tax-review");
    // The list has to name the very listing whose price was taken away above, not merely be shown.
    EXPECT_TRUE(has_text(text_of("portfolio-total-tax-review-list"), "OLTH"));
    screenshot_each_language("portfolio_net_value_popover");
    click("portfolio-total-tax-review");

    click("port-update-prices-btn");
    EXPECT_TRUE(shown("port-update-prices-btn-item-0"));
    screenshot("portfolio_update_prices_menu_en");
    // The first item opens the dialog for typing prices in; the second, used by the provider tests
    // below, starts a sync without a dialog.
    click("port-update-prices-btn-item-0");
    ASSERT_TRUE(dialogs().price_form);
    type_into("price-row-inp-0", "101.5");
    screenshot_saving("price-modal-save", "PUT", "/api/v1/portfolio/prices", "price_dialog_saving_en");
    EXPECT_FALSE(dialogs().price_form);
}

// Opens the same history three times with a different answer each time. This works because every
// opening asks the server again, so the modal is closed between the states.
TEST_F(InvestmentsStates, ThePriceHistoryLoadingFailedAndEmpty) {
    unlock_sample();
    go_to_overview();
    open_holding_row("holding-MXSW");
    const std::string route = "/api/v1/portfolio/instruments/*/price-history";
    // The star stands for the instrument's id in the route, so the test need not spell it out. The
    // same pattern serves for holding, releasing and failing.
    ASSERT_TRUE(click_until_held("holding-price-history", "GET", route));
    screenshot_now("price_history_loading_en");
    release_held("GET", route);
    EXPECT_TRUE(shown("holding-price-history-list"));
    click("holding-price-history-modal-close");

    server_.fail_route("GET", route, 500);
    click("holding-price-history");
    EXPECT_TRUE(shown("holding-price-history-error"));
    screenshot_each_language("price_history_failed");
    click("holding-price-history-modal-close");

    // The history is stored by instrument, not by holding, hence "instrument-MXSW" although the
    // page is that of "holding-MXSW". The whole entry is erased, and the answer then shows as an
    // empty history rather than as an error.
    server_.edit([](testing::FakeAccount& account) { account.price_history.erase("instrument-MXSW"); });
    click("holding-price-history");
    EXPECT_TRUE(shown("holding-price-history-empty"));
    screenshot_each_language("price_history_empty");
}

// One page in three states. The first uses data loaded with the sample, the other two change the
// server's account and reload, because an edit there does not reach the open window by itself.
TEST_F(InvestmentsStates, TheHoldingPageWithATaxedDividendWithoutRecordsAndGone) {
    unlock_sample();
    go_to_overview();
    resize_to(2400);
    open_holding_row("holding-MXSW");
    const std::string dividend = "holding-MXSW-div-2026-09-15";
    click("hold-div-row-" + dividend);
    // The lines are those of the dividend's saved calculation.
    const portfolio::PortfolioHolding& mxsw = loaded_holding("holding-MXSW");
    const auto taxed = std::find_if(mxsw.dividends.begin(), mxsw.dividends.end(),
                                    [&](const portfolio::Dividend& d) { return d.id == dividend; });
    // Checked before the iterator is used, since the end iterator must not be dereferenced. Both
    // mxsw and taxed point into the loaded dashboard and are used only before the reload below.
    ASSERT_NE(taxed, mxsw.dividends.end());
    ASSERT_TRUE(taxed->tax_snapshot);
    // The expected lines come from the same rendering function as the core offers, fed with the
    // saved snapshot, so the test holds no copied figures. It asks for English, the language on
    // screen at this point.
    const investments::Lines lines = investments::render_tax_details(Locale::En, &*taxed->tax_snapshot);
    ASSERT_FALSE(lines.empty());
    const std::string section = text_of("hold-dividends");
    // Label and value are joined without a space, as the section's text runs them together.
    // Searching for the pair shows that each value stands beside its own label.
    for (const auto& [label, value] : lines) EXPECT_TRUE(has_text(section, label + value)) << label << value;
    screenshot_each_language("holding_dividend_tax");

    // A holding just added has no records yet.
    server_.edit([](testing::FakeAccount& account) {
        portfolio::WirePortfolioHolding added;
        // Only the ids and both revisions are set, so trades and dividends stay empty. Broker,
        // instrument and group refer to records the sample already has.
        added.id = "holding-new";
        added.broker_id = "broker-lakeshore";
        added.instrument_id = "instrument-MXSW";
        added.group_id = "group-dividends";
        added.ledger_revision = 1;
        added.details_revision = 1;
        account.portfolio.holdings.push_back(added);
    });
    reload();
    resize_to(880);
    // Opened through the page itself instead of by scrolling to a row; the state under test is the
    // page, not the way to it.
    act([](NorvexView& v, NorvexView::Cx& cx) { v.portfolio_page->open_holding(v, "holding-new", cx); });
    EXPECT_TRUE(shown("hold-open-positions"));
    screenshot_each_language("holding_empty");

    // Deleted on another device while its page is open.
    server_.edit([](testing::FakeAccount& account) { account.portfolio.holdings.pop_back(); });
    // The removed holding is the last one, which is the one pushed above. The page stays open over
    // the reload and then looks for an id that no longer exists.
    reload();
    EXPECT_TRUE(shown("holding-not-found"));
    screenshot_each_language("holding_not_found");
}

// Goes through one new sale up to its save, then reopens a recorded sale for the deletion question
// and the conflict. The window is tall to reach the row and lower again before the dialog opens.
TEST_F(InvestmentsStates, TheTradeDialogsFeeRateRecalculationDeletionSavingAndConflict) {
    unlock_sample();
    go_to_overview();
    // A sale at the Romanian broker, which withholds on sales.
    resize_to(2400);
    open_holding_row("holding-TCRD");
    resize_to(880);
    click("hold-add-tx-btn");
    ASSERT_TRUE(dialogs().trade_form);
    click("trade-chip-sell");
    type_into("trade-units-input", "10");
    type_into("trade-price-input", "30");
    click("trade-toggle-extra-fee");
    EXPECT_TRUE(shown("trade-extra-fee-input"));
    screenshot("trade_extra_fee_en");
    click("trade-toggle-extra-fee");

    // With option 0 the form asks for a rate. None is typed in, so the currency moves to option 1
    // before the sale is saved further down.
    choose("trade-exec-curr-dd", 0);
    EXPECT_TRUE(shown("trade-exec-rate-input"));
    screenshot("trade_statement_rate_en");
    choose("trade-exec-curr-dd", 1);

    // An amount typed by hand takes the place of the calculated one, and only then is there
    // something to recalculate; the link appears with it.
    type_into("trade-withheld-input", "1");
    EXPECT_TRUE(shown("trade-recalc-wh"));
    // The link stands under the preview, further down the dialog.
    ASSERT_TRUE(ui::testing::wheel(window(), "trade-modal-scroll", 0, 500));
    ASSERT_TRUE(t_.run_until_idle());
    screenshot("trade_recalc_en");

    // Three stars, as a trade's route has three variable parts after "holdings"; a holding's own
    // route has one.
    screenshot_saving("trade-submit-save", "PUT", "/api/v1/portfolio/holdings/*/*/*", "trade_saving_en");
    EXPECT_FALSE(dialogs().trade_form);

    // A recorded sale, to delete; then edited after another device changed
    // the holding's trades.
    {
        const portfolio::PortfolioHolding& tcrd = loaded_holding("holding-TCRD");
        const auto sale = std::find_if(tcrd.trades.begin(), tcrd.trades.end(),
                                       [](const portfolio::Trade& t) { return t.id == "holding-TCRD-t6"; });
        ASSERT_NE(sale, tcrd.trades.end());
        // A copy, so that the dialog does not depend on a reference into the loaded dashboard. The
        // block around it ends the life of tcrd and sale for the same reason.
        const portfolio::Trade recorded = *sale;
        // Passing a recorded trade opens the form for editing, which is what brings the delete
        // button; the add button above opened it for a new one.
        act([&](NorvexView& v, NorvexView::Cx& cx) { open_trade_modal(v, std::string("holding-TCRD"), recorded, cx); });
    }
    ASSERT_TRUE(dialogs().trade_form);
    click("trade-delete-trigger");
    EXPECT_TRUE(shown("trade-delete-question"));
    screenshot_each_language("trade_sale_delete");
    // Cancelling the deletion goes back to the form.
    click("trade-cancel-btn");
    ASSERT_TRUE(dialogs().trade_form);
    // Has to come after the dialog was opened. Raised earlier and reloaded, the form would hold
    // the new revision and the save would go through.
    bump_ledger("holding-TCRD");
    click("trade-submit-save");
    ASSERT_TRUE(dialogs().trade_form);
    // A refused save leaves the form open with its error set, so what the user typed is not lost.
    EXPECT_FALSE(dialogs().trade_form->error.empty());
    expect_in_view_in_each_language("trade-modal-error", "trade-modal-scroll");
    screenshot_each_language("trade_conflict");
}

// Covers a listing already held at the chosen broker, the same listing at another broker, and an
// edit overtaken by another device. Only the last two get as far as a save.
TEST_F(InvestmentsStates, TheHoldingDialogsNotesSavingAndConflict) {
    unlock_sample();
    go_to_overview();
    click("port-add-holding-btn");
    ASSERT_TRUE(dialogs().holding_form);
    // The Hungarian broker already holds this listing.
    act([](NorvexView& v, NorvexView::Cx& cx) {
        choose_holding_option(v, static_cast<std::uint32_t>(portfolio_modals::ModalSelect::HoldingBroker),
                              "broker-bamberg", cx);
    });
    // The duplicate needs all three to agree: broker, ticker and exchange. With "MWEQ" on "XETR"
    // typed in, the broker chosen above completes the match.
    type_into("hold-ticker-input", "MWEQ");
    type_into("hold-exch-input", "XETR");
    EXPECT_TRUE(shown("hold-duplicate"));
    expect_in_view_in_each_language("hold-duplicate", "holding-modal-scroll");
    screenshot_each_language("holding_duplicate");

    // At another broker the listing's instrument is reused.
    act([](NorvexView& v, NorvexView::Cx& cx) {
        close_holding_modal(v, true, cx);
        open_holding_modal(v, std::nullopt, cx);
        choose_holding_option(v, static_cast<std::uint32_t>(portfolio_modals::ModalSelect::HoldingBroker),
                              "broker-somes", cx);
        choose_holding_option(v, static_cast<std::uint32_t>(portfolio_modals::ModalSelect::HoldingInstrument),
                              "instrument-MWEQ", cx);
    });
    // An English sentence, so this relies on the language having been put back after the checks in
    // each language above.
    EXPECT_TRUE(has_text(text_of("holding-modal"), "The existing instrument details will be reused."));
    screenshot_each_language("holding_reused");
    screenshot_saving("hold-submit-save", "PUT", "/api/v1/portfolio/holdings/*", "holding_saving_en");
    EXPECT_FALSE(dialogs().holding_form);

    // The details of a holding changed on another device meanwhile.
    click("holding-back-btn");
    open_holding_row("holding-MWEQ");
    click("hold-edit-details-btn");
    ASSERT_TRUE(dialogs().holding_form);
    // The details revision, not the ledger one: this dialog saves broker, listing and group, not
    // trades.
    bump_details("holding-MWEQ");
    click("hold-submit-save");
    ASSERT_TRUE(dialogs().holding_form);
    EXPECT_FALSE(dialogs().holding_form->error.empty());
    expect_in_view_in_each_language("hold-error", "holding-modal-scroll");
    screenshot_each_language("holding_conflict");
}

// Follows the trade dialog's course, with the dividend's own route and revision. The dialog is
// opened twice, since the successful save in between closes it.
TEST_F(InvestmentsStates, TheDividendDialogsRateDeletionSavingAndConflict) {
    unlock_sample();
    go_to_overview();
    resize_to(2400);
    open_holding_row("holding-MXSW");
    const std::string dividend = "holding-MXSW-div-2026-09-15";
    click("hold-div-row-" + dividend);
    click("hold-edit-div-" + dividend);
    resize_to(880);
    ASSERT_TRUE(dialogs().dividend_form);
    click("div-delete-trigger");
    EXPECT_TRUE(shown("div-delete-question"));
    screenshot_each_language("dividend_delete");
    // Cancelling the deletion goes back to the form.
    click("div-cancel-btn");
    ASSERT_TRUE(dialogs().dividend_form);
    // Option 0 brings up the rate field, which stays empty; option 2 is chosen before the save so
    // that no rate is called for.
    choose("div-curr-dd", 0);
    EXPECT_TRUE(shown("div-rate-input"));
    screenshot("dividend_statement_rate_en");
    choose("div-curr-dd", 2);
    screenshot_saving("div-submit-save", "PUT", "/api/v1/income/*", "dividend_saving_en");
    EXPECT_FALSE(dialogs().dividend_form);

    resize_to(2400);
    click("hold-edit-div-" + dividend);
    ASSERT_TRUE(dialogs().dividend_form);
    server_.edit([&](testing::FakeAccount& account) {
        // Income is kept by year, so the entry is looked for under 2026, the year in the
        // dividend's id. Each entry has its own revision, and only this one is raised, after the
        // form was opened.
        for (auto& entry : account.income[2026].entries) {
            if (entry.id == dividend) ++entry.revision;
        }
    });
    resize_to(880);
    click("div-submit-save");
    ASSERT_TRUE(dialogs().dividend_form);
    EXPECT_FALSE(dialogs().dividend_form->error.empty());
    expect_in_view_in_each_language("div-error", "dividend-modal-scroll");
    screenshot_each_language("dividend_conflict");
}

// Creates one group, then renames and deletes another. The conflict here is settled inside the
// dialog by reloading, not by closing it, and the deletion afterwards depends on that reload.
TEST_F(InvestmentsStates, TheGroupsDialogCreatingRenamingDeletingAndReloading) {
    unlock_sample();
    go_to_overview();
    click("port-manage-groups-btn");
    ASSERT_TRUE(dialogs().groups_editor);
    click("grp-start-create-btn");
    type_into("grp-create-input", "Bonds");
    screenshot("groups_create_en");
    screenshot_saving("grp-create-save", "PUT", "/api/v1/portfolio/groups/*", "groups_saving_en");

    click("grp-actions-btn-group-local");
    click("grp-act-ren-group-local");
    EXPECT_TRUE(shown("grp-rename-input"));
    screenshot("groups_rename_en");
    // Renamed on another device meanwhile: the dialog asks for a reload.
    server_.edit([](testing::FakeAccount& account) {
        // Only the revision changes, not the name. That is enough for the rename to be refused, as
        // the dialog still holds the older number.
        for (auto& group : account.portfolio.groups) {
            if (group.id == "group-local") ++group.revision;
        }
    });
    click("grp-rename-save");
    EXPECT_TRUE(shown("grp-reload-btn"));
    screenshot_each_language("groups_conflict");
    click("grp-reload-btn");
    // The button goes once the dialog has taken in the stored groups. From then on it holds the
    // current revision, which the deletion below needs.
    EXPECT_FALSE(shown("grp-reload-btn"));
    screenshot("groups_reloaded_en");

    click("grp-actions-btn-group-local");
    click("grp-act-del-group-local");
    EXPECT_TRUE(shown("grp-del-question"));
    screenshot_each_language("groups_delete_confirm");
    screenshot_saving("grp-del-confirm", "DELETE", "/api/v1/portfolio/groups/*", "groups_deleting_en");
}

// The price views that take a provider: a listing with a Finnhub feed
// (price_account) and the providers on a loopback server.
class PriceStates : public testing::ViewHarness {
protected:
    // The account is a parameter so that a derived fixture can bring its own, as PriceLimitStates
    // does.
    explicit PriceStates(testing::FakeAccount account = price_account())
        : ViewHarness({.account = std::move(account), .real_fonts = true}) {}
    // Unlocks first, because the environment belongs to the view. Then every provider address is
    // pointed at the loopback server and that server's certificate authority is trusted; without
    // it the TLS connection would be refused.
    void SetUp() override {
        unlock();
        price_feeds::ProviderEnvironment providers;
        providers.endpoints = price_feeds::ProviderEndpoints::all_at(provider_server_.base_url());
        providers.trust_anchors_pem = provider_server_.ca_pem();
        view().environment->providers = providers;
    }
    // A test that stops early at a failed assertion may leave an answer waiting at the gate.
    // Letting it go here comes before the members are destroyed.
    void TearDown() override { gate_->release(); }
    void hold_quotes(std::string_view price) {
        // A fresh gate each time, since the one before may have been released already. The route
        // takes its handler from the new gate, so the gate is replaced first.
        gate_ = std::make_unique<testing::AnswerGate>();
        provider_server_.route("GET", std::string(FINNHUB_PATH), gate_->holding(finnhub_quote(price)));
    }
    void release_quotes() {
        // The answer has to be free before running until idle, otherwise there would be a request
        // still open to wait for.
        gate_->release();
        ASSERT_TRUE(t_.run_until_idle());
    }
    bool quote_fetching() { return view().portfolio_dialogs->price_work.quote_fetching; }
    void click_now(std::string_view id) {
        ASSERT_TRUE(ui::testing::click(window(), id)) << id;
        t_.run_ready();
    }
    void go_to_overview() {
        if (!shown("nav-sub-overview")) click("nav-investments-toggle");
        click("nav-sub-overview");
    }

    testing::HttpsTestServer provider_server_;
    // Never null, so TearDown can release it even in a test that holds no quote. Declared after
    // the server, it is destroyed before it.
    std::unique_ptr<testing::AnswerGate> gate_ = std::make_unique<testing::AnswerGate>();
};

// Takes one quote in the dialog, then a refusal, then a sync of the whole portfolio from the menu.
// Each held answer is set up before the click that asks for it.
TEST_F(PriceStates, FetchingAndFailingAQuoteAndSyncingPrices) {
    go_to_overview();
    click("open-holding-h1");
    click("hold-update-price-btn");
    click("hold-update-price-btn-item-0");
    ASSERT_TRUE(view().portfolio_dialogs->price_form);
    hold_quotes("101.25");
    click_now("price-modal-fetch-feed-btn");
    ASSERT_TRUE(quote_fetching());
    screenshot_now("price_dialog_fetching_en");
    release_quotes();
    EXPECT_TRUE(shown("price-modal-quote"));

    // The provider has no quote for the symbol.
    click("price-modal-enter-manually");
    // Replaces the held handler with a direct answer. The status is 200, so the failure has to be
    // read from the zero price and time in the body, not from the HTTP status.
    provider_server_.route("GET", std::string(FINNHUB_PATH), testing::json_response(200, R"({"c":0,"t":0})"));
    click("price-modal-fetch-feed-btn");
    EXPECT_TRUE(shown("price-modal-quote-error"));
    screenshot_each_language("price_dialog_fetch_failed");
    click("price-modal-close");

    click("holding-back-btn");
    hold_quotes("101.5");
    click("port-update-prices-btn");
    click_now("port-update-prices-btn-item-1");
    // The sync has its own flag, apart from quote_fetching, which belongs to the dialog's single
    // quote. Once the answers are in, a report takes the place of the syncing state.
    ASSERT_TRUE(view().portfolio_dialogs->price_work.syncing);
    screenshot_now("portfolio_syncing_en");
    release_quotes();
    EXPECT_TRUE(shown("price-report"));
}

// price_account with 501 more listings held, one more than a save takes.
testing::FakeAccount many_listings_account() {
    testing::FakeAccount account = price_account();
    // Runs from 0 to 500, which gives 501 listings "li0" to "li500" with tickers "L000" to "L500".
    // Ids and tickers differ for each, so none can be taken for a duplicate.
    for (int i = 0; i < 501; ++i) {
        char ticker[16];
        std::snprintf(ticker, sizeof ticker, "L%03d", i);
        portfolio::WireInstrument listing;
        listing.id = "li" + std::to_string(i);
        listing.listing = portfolio::Listing{ticker, "XETR", format::Currency::EUR};
        listing.asset_type = "share";
        listing.preferred_price = "close";
        // Agrees with the single holding pushed below for this listing; the two have to be kept in
        // step.
        listing.holdings_count = 1;
        account.portfolio.instruments.push_back(listing);
        portfolio::WirePortfolioHolding holding;
        holding.id = "lh" + std::to_string(i);
        holding.broker_id = "b1";
        holding.instrument_id = listing.id;
        account.portfolio.holdings.push_back(holding);
    }
    return account;
}

// Differs from its base only in the account, so the provider setup and the gate apply here as
// well.
class PriceLimitStates : public PriceStates {
protected:
    PriceLimitStates() : PriceStates(many_listings_account()) {}
};

TEST_F(PriceLimitStates, TheDialogOfMoreListingsThanASaveTakes) {
    go_to_overview();
    click("port-update-prices-btn");
    click("port-update-prices-btn-item-0");
    ASSERT_TRUE(view().portfolio_dialogs->price_form);
    // The dialog still opens with too many listings and says so itself, instead of the menu item
    // doing nothing.
    EXPECT_TRUE(shown("price-modal-limit"));
    screenshot_each_language("price_dialog_limit");
}

}  // namespace
}  // namespace norvex
