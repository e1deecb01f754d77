// The dashboard page against the stand-in server with a small account: what
// each account load does to the saved doomsday scenario and the draft, and
// the page's empty, loading and error states. The sample account's figures,
// the currency menu and the scenario's save have files of their own.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "dashboard_fixture.h"
#include "page_kit/currency_menu.h"
#include "pages/dashboard/dashboard_cards.h"
#include "pages/dashboard/dashboard_page.h"
#include "planning/doomsday.h"
#include "planning/income_wire.h"
#include "settings/i18n.h"
#include "settings/preferences.h"

namespace norvex {
namespace {

using namespace std::chrono_literals;
using format::Currency;
using testing::DashboardPageTest;
using testing::sample_scenario;

// ---- loads and the saved scenario ------------------------------------------

TEST_F(DashboardPageTest, TheFirstLoadTakesTheSavedScenarioComputesTheFiguresAndWritesTheInputs) {
    // The small account is served with a scenario of 1234.5 under revision 3. Loading has to put
    // it in both the saved copy and the draft, and the draft does not count as edited.
    unlock();
    EXPECT_EQ(view().display_currency, Currency::HUF) << "suggested while the preferences hold none";
    EXPECT_EQ(page().saved_doomsday, sample_scenario("1234.5"));
    EXPECT_EQ(page().doomsday_draft, sample_scenario("1234.5"));
    EXPECT_EQ(page().doomsday_revision, 3u);
    EXPECT_FALSE(page().doomsday_edited);
    EXPECT_EQ(page().doomsday_currency_error, "");
    const dashboard::DashboardSnapshot& snapshot = *view().dashboard;
    ASSERT_TRUE(page().dashboard_view);
    // The empty braces stand for a runway scenario without overrides, so the page must show what
    // the snapshot alone gives.
    EXPECT_EQ(*page().dashboard_view, snapshot.compute_view(Locale::En, Currency::HUF, {}, sample_scenario("1234.5")));
    ASSERT_TRUE(snapshot.portfolio);
    EXPECT_EQ(snapshot.portfolio->portfolio.holdings.at(0).id, "h1");
    EXPECT_EQ(snapshot.assets.at(0).name, "Checking");

    EXPECT_EQ(page().doomsday_spending_input.read().text(), "1234.5");
    EXPECT_EQ(page().runway_spending_input.read().text(), page().dashboard_view->runway.spending_text);
    EXPECT_EQ(page().runway_spending_input.read().placeholder(), "0.00");
    EXPECT_EQ(page().runway_active_input.read().placeholder(), "—") << "the account has no active income";
    // A language change rewrites the input's text, not the amount: the field shows 1234,5 while
    // the figures are still computed from a draft holding 1234.5.
    act([](NorvexView& v, NorvexView::Cx& cx) { v.set_locale(Locale::Hu, cx); });
    EXPECT_EQ(page().doomsday_spending_input.read().text(), "1234,5") << "rewritten for the language";
    EXPECT_EQ(*page().dashboard_view, snapshot.compute_view(Locale::Hu, Currency::HUF, {}, sample_scenario("1234.5")));

    // A runway override recomputes the figures at once.
    set_input_text(page().runway_spending_input, "100,5", t_.app());
    // The comma typed under Hungarian is normalised before it is stored, so the scenario holds a
    // decimal point whatever the language.
    EXPECT_EQ(page().runway_scenario.spending, "100.5");
    EXPECT_EQ(page().dashboard_view->runway.spending_text, "100.5");
}

TEST_F(DashboardPageTest, WithoutASavedScenarioTheDraftIsTheDefaultOneAndAStoredCurrencyIsKept) {
    // Has to be in place before unlock(), whose first load fetches the scenario.
    serve_scenario(std::nullopt, 0);
    unlock();
    EXPECT_FALSE(page().saved_doomsday);
    EXPECT_EQ(page().doomsday_draft, view().dashboard->default_doomsday_scenario(Currency::HUF));
    EXPECT_EQ(page().doomsday_draft.currency, Currency::HUF);

    // Both the stored preference and the currency in use are set, as if the user had chosen euros
    // earlier. The reload must then leave them alone instead of suggesting HUF again.
    view().preferences.display_currency = Currency::EUR;
    view().display_currency = Currency::EUR;
    reload();
    EXPECT_EQ(view().display_currency, Currency::EUR);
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
    // The page holds revision 3 in each case. Serving 4 to an untouched draft replaces everything;
    // serving 2 changes nothing, and neither does 4 while a save is in flight. With unsaved edits
    // the revision and the saved copy move on to 4 and "50", but the draft keeps the user's "999".
    const Case cases[] = {
        {"newer and untouched", 4, false, false, 4, "50"},
        {"an older revision", 2, false, false, 3, "1234.5"},
        {"a save in flight", 4, true, false, 3, "1234.5"},
        {"unsaved edits", 4, false, true, 4, "999"},
    };
    for (const Case& c : cases) {
        // The cases share one page, so each sets the whole scenario state again before its reload.
        // The saving flag is simply set by hand; no request is behind it.
        page().doomsday_revision = 3;
        page().saved_doomsday = sample_scenario("1234.5");
        page().doomsday_draft = sample_scenario(c.edited ? "999" : "1234.5");
        page().doomsday_edited = c.edited;
        page().doomsday_saving = c.saving;
        serve_scenario(sample_scenario("50"), c.served_revision);
        reload();
        EXPECT_EQ(page().doomsday_revision, c.revision_after) << c.name;
        EXPECT_EQ(page().doomsday_draft.spending, c.draft_spending_after) << c.name;
        // Revision 4 after the reload means the served scenario was accepted, so the saved copy
        // must be the served "50"; with 3 it must still be the old one.
        EXPECT_EQ(page().saved_doomsday->spending, c.revision_after == 4 ? "50" : "1234.5") << c.name;
        EXPECT_EQ(page().doomsday_edited, c.edited) << c.name;
        // Checks that the figures were computed from the draft that survived the reload, not from
        // the scenario the server sent.
        EXPECT_TRUE(page().dashboard_view->doomsday_inputs.spending == format::cents(c.draft_spending_after)) << c.name;
    }
}

TEST_F(DashboardPageTest, AScenarioThatDoesNotOpenShowsOnTheCardAndLeavesTheDraft) {
    unlock();
    // Revision 8 is newer than the 3 held, so the reload would take this scenario if it could be
    // decoded. The revision must stay 3 all the same: moving it on without the content would make
    // the page claim a version it does not hold.
    serve(std::string(testing::SCENARIO_PATH), R"({"scenario_encrypted":"v1.broken","revision":8})");
    reload();
    EXPECT_EQ(page().doomsday_currency_error, doomsday::INVALID_SCENARIO_MESSAGE);
    EXPECT_EQ(page().doomsday_revision, 3u);
    EXPECT_EQ(page().doomsday_draft, sample_scenario("1234.5"));
    EXPECT_EQ(view().account_error, "") << "the rest of the load is applied";
    EXPECT_EQ(text_of("dd-error"), doomsday::INVALID_SCENARIO_MESSAGE);
}

// ---- the page's states -------------------------------------------------------

TEST_F(DashboardPageTest, AFailedFirstLoadOffersARetryAndALoadInFlightOrNoDataShowsNoCards) {
    // One failing request is enough to leave the first load without figures. The route is set
    // before unlocking so that the very first load meets it.
    server_.http().route("GET", "/api/v1/income", testing::json_response(503, ""));
    unlock_without_data();
    EXPECT_TRUE(shown("page-title-0"));
    // The text of the element includes that of the link inside it, which is why the message runs
    // straight into "try again".
    EXPECT_EQ(text_of("dash-load-error"), "The service is unavailable. Please try again.try again");
    EXPECT_FALSE(shown("dash-footer"));

    // Replaces the failing route with an empty but valid income response, so the retry succeeds
    // and the cards appear even for an account without income.
    serve("/api/v1/income", income::wire_income_response_record().write_json(income::WireIncomeResponse{}));
    click("retry-dash-load");
    EXPECT_TRUE(shown("runway-card"));
    EXPECT_TRUE(shown("doomsday-card"));

    // The loading state is set by hand, since a real load would be over before it could be looked
    // at. Without figures and with the loading flag up, the page shows the loading text in place
    // of the cards.
    act([](NorvexView& v, NorvexView::Cx& cx) {
        v.dashboard_page->dashboard_view.reset();
        v.account_loading = true;
        cx.notify();
    });
    EXPECT_EQ(text_of("dash-loading"), "unlocking your dashboard…");
    EXPECT_FALSE(shown("runway-card"));
    // Neither loading, nor failed, nor holding figures: the header remains, and no message or card
    // may appear.
    act([](NorvexView& v, NorvexView::Cx& cx) {
        v.account_loading = false;
        cx.notify();
    });
    EXPECT_TRUE(shown("dash-header"));
    EXPECT_FALSE(shown("dash-loading"));
    EXPECT_FALSE(shown("dash-load-error"));
    EXPECT_FALSE(shown("runway-card"));
}

// The historical-rates note: its text when the year's receipt-date rates
// are saved ones (its history could not be loaded) or a fallback history,
// and none with the year's own history or with income all in euros. The
// one entry is a realized gain received today, so the active and passive
// totals are known whatever the rates.
TEST_F(DashboardPageTest, TheHistoricalRatesNoteShowsWhileSavedRatesAreInUse) {
    unlock();
    // Totals are shown in euros, so an entry in euros needs no rate at all, while one in dollars
    // does.
    act([](NorvexView& v, NorvexView::Cx& cx) { v.set_display_currency(Currency::EUR, cx); });
    // Date and year come from the loaded snapshot, not from the clock, so the entry falls into the
    // year the dashboard reports on. They are copies because each case reloads the account.
    const std::string today = view().dashboard->today;
    const std::int32_t year = view().dashboard->year;
    struct Case {
        const char* name;
        Currency currency;
        std::optional<bool> history_fallback;  // none: the history is not served
        bool shown;
    };
    const Case cases[] = {
        {"saved rates: no history loaded", Currency::USD, std::nullopt, true},
        {"a fallback history", Currency::USD, true, true},
        {"the year's own history", Currency::USD, false, false},
        {"income in euros only, no history", Currency::EUR, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server_.edit([&](testing::FakeAccount& account) {
            income::WireIncomeEntry gain;
            gain.id = "inc-gain";
            gain.revision = 1;
            gain.type = "capital gain";
            gain.classification = income::IncomeClassification::Realized;
            gain.currency = c.currency;
            gain.received_on = today;
            // The encrypted fields are sealed under a path that contains the entry's id, so the id
            // has to be set first.
            gain.source_encrypted = testing::seal(account, income::income_field_path(gain.id, "source"), "Broker");
            gain.amount_encrypted = testing::seal(account, income::income_field_path(gain.id, "amount"), "250");
            // Assigning the list replaces the entry of the previous case, and clearing the history
            // keeps its rates from reaching a case that expects none.
            account.income[year].entries = {gain};
            account.rate_history.clear();
            if (c.history_fallback) {
                exchange_rates::RateHistory history;
                history.year = year;
                history.through = today;
                // A single day is enough, because the one entry was received on that day.
                history.days = {{today, {{Currency::EUR, "1"}, {Currency::USD, "1.08"}}}};
                history.using_fallback = *c.history_fallback;
                account.rate_history[year] = history;
            }
        });
        reload();
        ASSERT_TRUE(page().dashboard_view);
        ASSERT_TRUE(page().dashboard_view->income.active_total && page().dashboard_view->income.passive_total);
        EXPECT_EQ(shown("dash-history-note"), c.shown);
        // Reading the text only when the note is there keeps a missing note to the one failure
        // already reported above.
        if (c.shown && shown("dash-history-note")) {
            EXPECT_EQ(text_of("dash-history-note"), "Using saved historical rates.Retry");
        }
    }
}

}  // namespace
}  // namespace norvex
